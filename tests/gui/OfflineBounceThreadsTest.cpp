// A bounce as a host renders it: offline, on a rendering thread of the host's own, with routing
// automation of every kind a host can write, while the message thread runs its loop with the
// editor open or closed and other work loads the machine. Offline only the rendering thread
// rewires, so the same session bounced again is the same to the sample, however slowly the host
// renders, and every host write lands.

#include "support/EditorFixture.h"

#include "core/Keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace offlinebounce
{
using PK = plkv::ProcessorKeySet;

constexpr double bounceRate = 48000.0;
constexpr int bounceBlock = 512;
constexpr int bounceBlocks = 140;

struct Write
{
    int block;
    const char* slot;
    double value; // in the slot's range units
};

/*  Routing automation of every kind a host can write (engine, quality, phase switches, an engine's
    stage type, a band's position and type), plain values between them, and a band's type and one
    of the controls it moves written in one block: the control first, so that a push of the host's
    writes between the two (another thread's, while the host stalls) would land it in the control
    it leaves, where one push of the block's writes lands it in the one the type gives it. */
const Write automation[] = {
    { 0, "Shaper Type", 2.0 },          // saturation
    { 0, "Quality", 1.0 },               // high
    { 0, "Filter A Enabled", 1.0 },
    { 0, "Filter A Pos", 1.0 },
    { 12, "Input Gain", 4.0 },
    { 20, "Quality", 3.0 },              // max
    { 35, "Shaper Type", 0.0 },          // harmonic
    { 35, "Harmonic Pre-Clip", 1.0 },
    { 50, "Input Phase", 1.0 },
    { 50, "Filter A Pos", 3.0 },
    { 65, "Output Phase", 1.0 },
    { 80, "Quality", 2.0 },              // naive
    { 95, "Shaper Type", 4.0 },          // wavefold
    { 110, "Filter A Pos", 0.0 },
    { 110, "Input Gain", -3.0 },
    { 125, "Filter A Freq", 2000.0 },
    { 125, "Filter A Type", 9.0 },        // the first tone stack: Freq becomes Bass
};

plkv::HostParam* slotNamed (TornelAudioProcessor& p, const juce::String& name)
{
    for (auto* slot : p.hostParams)
        if (slot->getName (128) == name)
            return slot;

    return nullptr;
}

struct Bounce
{
    std::vector<float> audio;
    juce::MemoryBlock state;
    std::map<int, float> finalValues; // each automated slot's value after the bounce, by index
};

/** Bounces the automation through `p` on a rendering thread of the host's own while this (the
    message) thread runs its loop. stallAfter: blocks whose automation the host delivers slowly
    and after which it stalls for 0.3 s (a slow render: longer than a real-time host's pause that
    counts as stopped). */
Bounce bounce (TornelAudioProcessor& p, const std::vector<int>& stallAfter)
{
    Bounce result;
    std::atomic<bool> finished { false };
    std::set<plkv::HostParam*> automated;

    std::thread renderer ([&]
    {
        p.setNonRealtime (true);
        p.setRateAndBufferSizeDetails (bounceRate, bounceBlock);
        p.prepareToPlay (bounceRate, bounceBlock);

        juce::AudioBuffer<float> buffer (4, bounceBlock);
        juce::MidiBuffer midi;

        for (int block = 0; block < bounceBlocks; ++block)
        {
            const bool stalling = std::find (stallAfter.begin(), stallAfter.end(), block) != stallAfter.end();

            for (const auto& w : automation)
            {
                if (w.block != block)
                    continue;

                if (auto* slot = slotNamed (p, w.slot))
                {
                    automated.insert (slot);

                    // As JUCE's VST3 wrapper delivers automation: the value, then its listeners.
                    const auto position = slot->range()->convertTo0to1 (static_cast<float> (w.value));
                    slot->setValue (position);
                    slot->sendValueChangedMessageToListeners (position);
                }

                // A slow host: preempted between two writes of one block, for longer than a timer
                // period of the editor's.
                if (stalling)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < bounceBlock; ++i)
                    buffer.setSample (ch, i, ch < 2 ? 0.5f * std::sin (0.031f * static_cast<float> (block * bounceBlock + i)) : 0.0f);

            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                result.audio.insert (result.audio.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + bounceBlock);

            if (stalling)
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }

        p.getStateInformation (result.state);
        finished = true;
    });

    while (! finished.load())
        plkv::test::pumpMessages (2);

    renderer.join();

    for (auto* slot : automated)
        result.finalValues[slot->index] = slot->value.load();

    return result;
}

void removeDisplayData (juce::XmlElement& e)
{
    for (const auto* key : { "insignal", "timestamp" })
        e.removeAttribute (key);

    for (auto* child : e.getChildIterator())
        removeDisplayData (*child);
}

/** A saved state as XML text without what the displays wrote (meters, redraw stamps). */
std::string withoutDisplayData (const juce::MemoryBlock& state)
{
    auto xml = juce::parseXML (state.toString());

    if (xml == nullptr)
        return "(not XML)";

    removeDisplayData (*xml);
    return xml->toString().toStdString();
}

/** Busy threads that keep the machine loaded while alive. */
class Load
{
public:
    explicit Load (int numThreads)
    {
        for (int i = 0; i < numThreads; ++i)
            threads.emplace_back ([this]
            {
                volatile double x = 1.0;

                while (! stop.load (std::memory_order_relaxed))
                    x = std::sqrt (x + 1.0);
            });
    }

    ~Load()
    {
        stop = true;

        for (auto& t : threads)
            t.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};
} // namespace offlinebounce

// Ten bounces of one session: the editor open in half of them, the host stalling now and then in
// some, the machine loaded throughout. Every bounce is the first to the sample, saves the same
// state, and ends with every automated slot at the value last written. (An open editor's engine
// menu once wrote its stale choice back over the host's later write; the timer once took offline
// host writes in at moments of its own.)
TEST (OfflineBounceThreads, TheSameSessionBouncesTheSameEveryTimeAndEveryHostWriteLands)
{
    using namespace offlinebounce;
    const Load load (4);
    std::vector<Bounce> bounces;

    for (int run = 0; run < 10; ++run)
    {
        plkv::test::EditorHarness h;

        if (run % 2 == 0)
        {
            h.open();
            h.show();
        }

        const auto stalls = run % 3 == 1 ? std::vector<int> { 0, 20, 80, 95, 125 } : std::vector<int> {};
        bounces.push_back (bounce (h.processor(), stalls));

        std::map<std::string, double> lastWritten;

        for (const auto& w : automation)
            lastWritten[w.slot] = w.value;

        // A slot that its band's type moved to another control is compared with the first bounce.
        for (const auto& [name, value] : lastWritten)
        {
            if (auto* slot = slotNamed (h.processor(), name))
            {
                EXPECT_NEAR (bounces.back().finalValues[slot->index], value, 1.0e-4) << name << " in bounce " << run;
            }
        }

        EXPECT_EQ (bounces.back().finalValues, bounces.front().finalValues) << "bounce " << run;
    }

    for (size_t run = 1; run < bounces.size(); ++run)
    {
        const auto& first = bounces.front().audio;
        const auto& other = bounces[run].audio;
        ASSERT_EQ (other.size(), first.size());
        const auto mismatch = std::mismatch (first.begin(), first.end(), other.begin());

        EXPECT_TRUE (mismatch.first == first.end())
            << "bounce " << run << " differs from the first from sample "
            << (mismatch.first - first.begin()) % bounceBlock << " of block " << (mismatch.first - first.begin()) / (2 * bounceBlock);

        // The editor keeps a little of its own in the state (the selected band), and what its
        // displays last showed depends on when the timer ran: like with like, displays aside.
        EXPECT_EQ (withoutDisplayData (bounces[run].state), withoutDisplayData (bounces[run % 2].state)) << "bounce " << run << " saved another state";
    }
}
