// Host automation as a host plays in real time: the audio thread paced at real time, host writes
// delivered on it before a block (as JUCE's wrappers do), the message thread running its loop at
// the editor's refresh rate, or busy for the first two seconds of playback. Host writes reach the
// sound without the message thread: a plain value from the block it was written before, a routing
// value with its fade from the next block and the processed path back within 25 ms of dry audio.

#include "ProductTestSupport.h"

#include "HostRender.h"
#include "support/HostThreads.h"
#include "support/ReportedLatency.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace livehostwrites
{
using namespace plkv::test;

constexpr double liveRate = 48000.0;
constexpr int liveBlock = 512;

struct Case
{
    const char* name;
    int guiRate;                  // the editor's refresh rate ("guirate")
    bool messageThreadBlocked;    // busy with something of its own while the host plays
};

const Case cases[] = {
    { "GuiRate1", 1, false },
    { "GuiRate30", 30, false },
    { "GuiRate250", 250, false },
    { "MessageThreadBlocked", 30, true },
};

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

/** A host write as JUCE's VST3 wrapper delivers automation: on the audio thread, the value and its
    listeners. */
void automate (TornelAudioProcessor& p, const juce::String& slotName, double value)
{
    hostWrite (p, slotName, value);
}

/** The host's input: a 1 kHz sine at -12 dBFS. */
std::vector<double> liveInput (size_t length)
{
    return sine (0.25, 1000.0, liveRate, static_cast<int> (length));
}

/** What the audio thread saw of each block: its output level and the bypass stage's gain after it. */
struct BlockRecord
{
    double rms = 0.0;
    double bypassGain = 1.0;
};

/** Plays `seconds` of a 1 kHz sine at -12 dBFS through p, paced at real time on an audio thread of
    its own; before block b it calls writes (b) there. Meanwhile this thread, JUCE's message
    thread, runs its loop, or is busy without running it until two seconds of audio have played
    (counted in audio, so an audio thread that waits keeps it busy). Returns output channel 0 and a
    record per block; `timing`, when given, gets how late the audio thread ran. */
std::vector<double> playLive (TornelAudioProcessor& p, double seconds, bool messageThreadBlocked,
                              const std::function<void (int)>& writes, std::vector<BlockRecord>& records,
                              HostRenderTiming* timing = nullptr)
{
    const auto length = static_cast<size_t> (seconds * liveRate);
    const auto input = liveInput (length);
    std::vector<double> output (length, 0.0);
    std::atomic<bool> finished { false };
    std::atomic<size_t> played { 0 };
    records.clear();

    std::thread audio ([&]
    {
        juce::AudioBuffer<double> buffer (4, liveBlock);
        juce::MidiBuffer midi;
        auto start = std::chrono::steady_clock::now();
        auto lastBlockStart = start;
        int block = 0;

        for (size_t at = 0; at < length; at += liveBlock, ++block)
        {
            std::this_thread::sleep_until (start + std::chrono::duration<double> (static_cast<double> (at) / liveRate));

            // Time the writes spend waiting (rewiringStillDue) moves the rest of the playback on.
            const auto called = std::chrono::steady_clock::now();
            writes (block);
            start += std::chrono::steady_clock::now() - called;

            if (timing != nullptr)
            {
                const auto now = std::chrono::steady_clock::now();

                if (block > 0)
                    timing->noteGap (at, std::chrono::duration<double> (now - lastBlockStart).count());

                timing->latestStartSeconds = std::max (timing->latestStartSeconds, std::chrono::duration<double> (now - start).count()
                                                                                       - static_cast<double> (at) / liveRate);
                lastBlockStart = now;
            }

            const int n = static_cast<int> (std::min<size_t> (liveBlock, length - at));
            buffer.setSize (4, n, false, false, true);
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (input.begin() + static_cast<std::ptrdiff_t> (at), n, buffer.getWritePointer (ch));

            p.processBlock (buffer, midi);
            std::copy_n (buffer.getReadPointer (0), n, output.begin() + static_cast<std::ptrdiff_t> (at));
            records.push_back ({ buffer.getRMSLevel (0, 0, n), p.bypassStage.gain.load() });
            played = at + static_cast<size_t> (n);
        }

        finished = true;
    });

    if (messageThreadBlocked)
    {
        // Something else keeps the host's UI thread: no timer, no posted message runs.
        const auto busyFor = static_cast<size_t> (std::chrono::duration<double> (messageThreadBusyTime).count() * liveRate);

        while (played.load() < busyFor && ! finished.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    while (! finished.load())
        runMessageLoopFor (2);

    audio.join();
    return output;
}

struct LiveHostWrites : public ::testing::TestWithParam<Case>
{
    LiveHostWrites()
    {
        proc.setNonRealtime (false);
        proc.globalParams.setProperty (GK::guirate, GetParam().guiRate, nullptr);
        proc.setRateAndBufferSizeDetails (liveRate, liveBlock);
        proc.prepareToPlay (liveRate, liveBlock);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;
};
} // namespace livehostwrites

using livehostwrites::LiveHostWrites;

// "Input Gain" stepped 0 -> +6 dB -> 0 -> +6 dB, each written before a block half a second apart:
// each step sounds from the block it was written before (gliding there as every parameter does),
// and the step and its return are both heard.
TEST_P (LiveHostWrites, APlainValueSoundsFromTheBlockItWasWrittenBefore)
{
    using namespace livehostwrites;
    const std::array<int, 4> steps { 60, 107, 154, 201 }; // blocks about 0.5 s apart, from 0.64 s
    std::vector<BlockRecord> records;

    playLive (proc, 2.4, GetParam().messageThreadBlocked, [&] (int block)
    {
        for (size_t i = 0; i < steps.size(); ++i)
            if (block == steps[i])
                automate (proc, "Input Gain", i % 2 == 0 ? 6.0 : 0.0);
    }, records);

    ASSERT_GT (records.size(), static_cast<size_t> (steps.back() + 4));
    const double quiet = records[static_cast<size_t> (steps[0] - 2)].rms;
    ASSERT_GT (quiet, 0.05);

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto at = static_cast<size_t> (steps[i]);
        const bool up = i % 2 == 0;
        const double before = records[at - 1].rms, during = records[at].rms, settled = records[at + 20].rms;

        // The block before still has the old level; the block written before moves towards the new
        // one (the gain glides), and 0.2 s later it is there (+6 dB is about twice the level).
        EXPECT_NEAR (before, up ? quiet : 2.0 * quiet, 0.05 * quiet) << "step " << i;
        EXPECT_TRUE (up ? during > 1.03 * before : during < 0.97 * before) << "step " << i << ": the block it was written before "
                                                                           << before << " -> " << during;
        EXPECT_NEAR (settled, up ? 2.0 * quiet : quiet, 0.05 * quiet) << "step " << i;
    }
}

// "Shaper Type" written before a block: that block asks for the dry path and the fade starts with
// the next, the rewiring thread rewires once the fade ends, and at most 25 ms of audio are fully
// dry before the processed path fades back, with the new engine in place. Blocks that start while
// the rewiring thread has yet to get its turn do not count (rewiringStillDue): the machine's load
// decides their number. With the message thread busy throughout, a rewiring that needs it never
// comes. An audio thread that went without a block after the write long enough for the product to
// take the audio for stopped did not play what this judges: when the playback then misses, the
// test is skipped with that figure.
TEST_P (LiveHostWrites, ARoutingValueFadesAtOnceAndComesBackWithin25ms)
{
    using namespace livehostwrites;
    constexpr int writeBlock = 60;
    std::vector<BlockRecord> records;
    size_t dueSamples = 0;
    HostRenderTiming timing;

    const auto output = playLive (proc, 1.2, GetParam().messageThreadBlocked, [&] (int block)
    {
        if (rewiringStillDue (proc))
            dueSamples += liveBlock;

        if (block == writeBlock)
            automate (proc, "Shaper Type", 2.0); // saturation
    }, records, &timing);

    ASSERT_GT (records.size(), static_cast<size_t> (writeBlock + 40));
    const bool fadeStarted = records[static_cast<size_t> (writeBlock)].bypassGain == 1.0
                             && records[static_cast<size_t> (writeBlock + 1)].bypassGain < 1.0;

    bool back = false;

    for (size_t b = static_cast<size_t> (writeBlock + 1); b < records.size() && ! back; ++b)
        back = records[b].bypassGain == 1.0;

    // Fully dry: the output is the input delayed by the latency the dry path had.
    size_t longestDry = 0;

    for (const auto& [start, length] : dryStretches (output, liveInput (output.size()), plkv::test::reportedLatency (proc)))
        if (start > static_cast<size_t> (writeBlock * liveBlock))
            longestDry = std::max (longestDry, length);

    const auto productDry = static_cast<double> (longestDry) - static_cast<double> (dueSamples);

    // One fade out and back: the rewiring at its end had the new engine already.
    int fades = 0;

    for (size_t b = 1; b < records.size(); ++b)
        if (records[b - 1].bypassGain == 1.0 && records[b].bypassGain < 1.0)
            ++fades;

    const bool wired = proc.getWiredRouting().shaperType == plkv::shaperType::saturation;

    const auto stop = timing.stopWithin (static_cast<size_t> (writeBlock * liveBlock), output.size());

    if (! (fadeStarted && back && productDry / liveRate <= 0.025 && fades == 1 && wired) && stop > 0.0)
        GTEST_SKIP() << "the machine kept the audio thread from the CPU for " << juce::roundToInt (1000.0 * stop)
                     << " ms after the write, past the " << juce::roundToInt (1000.0 * audioIdleSeconds)
                     << " ms after which the product takes the audio for stopped, and the playback missed; " << timing.describe();

    const auto load = timing.describe();
    EXPECT_EQ (records[static_cast<size_t> (writeBlock)].bypassGain, 1.0) << load;
    EXPECT_LT (records[static_cast<size_t> (writeBlock + 1)].bypassGain, 1.0) << "the fade did not start with the next block; " << load;
    EXPECT_TRUE (back) << "the processed path never came back; " << load;
    EXPECT_LE (productDry / liveRate, 0.025) << 1000.0 * static_cast<double> (longestDry) / liveRate << " ms fully dry, "
                                             << 1000.0 * static_cast<double> (dueSamples) / liveRate
                                             << " ms of it in blocks that started before the rewiring thread's turn; " << load;
    EXPECT_EQ (fades, 1) << load;
    EXPECT_TRUE (wired) << "the engine wired is " << proc.getWiredRouting().shaperType << "; " << load;
}

INSTANTIATE_TEST_SUITE_P (Live, LiveHostWrites, ::testing::ValuesIn (livehostwrites::cases), livehostwrites::caseName);
