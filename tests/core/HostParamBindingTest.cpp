// Re-binding a host slot: where a waiting host write lands, what a dropped write leaves in what it
// drove, on which thread the host hears of the slot's new value, and when replaced bindings go.

#include "PluginProcessorTestSupport.h"

#include "core/RangeTable.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace plkv;
using namespace plkv::test;

namespace
{
constexpr int movingSlot = 3;

/** Every value announcement with the thread it was made on. */
struct ThreadedHostListener : public juce::AudioProcessorListener
{
    struct Message
    {
        int index;
        float value;
        std::thread::id thread;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        const std::lock_guard lock (mutex);
        messages.push_back ({ index, newValue, std::this_thread::get_id() });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<Message> of (int index)
    {
        const std::lock_guard lock (mutex);
        std::vector<Message> found;

        for (const auto& m : messages)
            if (m.index == index)
                found.push_back (m);

        return found;
    }

    void clear()
    {
        const std::lock_guard lock (mutex);
        messages.clear();
    }

    std::mutex mutex;
    std::vector<Message> messages;
};

struct HostParamBinding : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;

    static juce::ValueTree band (TestProduct& p, int k) { return p.state.getChildWithName (GK::filters).getChild (k); }

    static void bindToFrequency (TestProduct& p)
    {
        ASSERT_NE (p.bindHostParam (band (p, 0), GK::freq, &pr::filterFreq, "Freq", "Frq", movingSlot), nullptr);
    }
};
} // namespace

// A host write waiting for its push was made for the control the slot showed then. When the slot
// moves to another control before the push (not through a write of the same batch), the write is
// dropped: its position would mean something else there. The host learns the slot's value.
TEST_F (HostParamBinding, WriteWaitingWhileItsSlotMovesIsDroppedAndTheHostLearnsTheSlotsValue)
{
    struct Case
    {
        const char* name;
        int bandIndex;
        const juce::Identifier* key;
        const ParameterRange* range;
    };

    for (const auto& c : { Case { "another property of the node (a type change)", 0, &GK::gain, &pr::filterGain },
                           Case { "the property of another node (a breakpoint list change)", 1, &GK::freq, &pr::filterFreq } })
    {
        SCOPED_TRACE (c.name);
        TestProduct proc;
        ThreadedHostListener host;
        proc.addListener (&host);
        bindToFrequency (proc);

        auto from = band (proc, 0);
        auto to = band (proc, c.bandIndex);
        const auto freqBefore = static_cast<double> (from[GK::freq]);
        const auto targetBefore = static_cast<double> (to[*c.key]);

        hostWrite (*proc.hostParams[movingSlot], 0.8f);
        proc.bindHostParam (to, *c.key, c.range, "Moved", "Mvd", movingSlot);
        proc.timerCallback();

        EXPECT_EQ (static_cast<double> (from[GK::freq]), freqBefore);
        EXPECT_EQ (static_cast<double> (to[*c.key]), targetBefore);

        const auto heard = host.of (movingSlot);
        ASSERT_FALSE (heard.empty());
        EXPECT_FLOAT_EQ (heard.back().value, proc.hostParams[movingSlot]->getValue());
        EXPECT_FLOAT_EQ (proc.hostParams[movingSlot]->getValue(), c.range->convertTo0to1 (c.range->limitValue (targetBefore)));

        // A write made after the move lands in the new control.
        hostWrite (*proc.hostParams[movingSlot], 0.25f);
        proc.timerCallback();
        EXPECT_NEAR (static_cast<double> (to[*c.key]), c.range->convertFrom0to1 (0.25f), 1.0e-3);
        proc.removeListener (&host);
    }
}

// Where a re-bound slot's announcement is made: JUCE's VST3 wrapper reaches the host's values only
// from the message thread, so one made elsewhere is made again from the timer; JUCE's LV2 wrapper
// sends at its next block and drops what arrives while it delivers a host write, so an LV2
// instance announces on the audio thread, at the start of the next block.
TEST_F (HostParamBinding, MovedSlotIsAnnouncedWhereTheWrapperPassesItToTheHost)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool onWorker;
    };

    for (const auto& c : { Case { juce::AudioProcessor::wrapperType_VST3, false }, Case { juce::AudioProcessor::wrapperType_VST3, true },
                           Case { juce::AudioProcessor::wrapperType_LV2, false }, Case { juce::AudioProcessor::wrapperType_LV2, true } })
    {
        const bool lv2 = c.wrapper == juce::AudioProcessor::wrapperType_LV2;
        SCOPED_TRACE (juce::String (lv2 ? "LV2" : "VST3") + (c.onWorker ? " on a worker" : " on the message thread"));

        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        TestProduct proc;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        proc.prepareToPlay (44100.0, 64);
        bindToFrequency (proc);

        ThreadedHostListener host;
        proc.addListener (&host);

        const auto messageThread = std::this_thread::get_id();
        std::thread::id worker;

        auto move = [&]
        {
            const PluginProcessor::ScopedTreeLock locked (proc);
            proc.bindHostParam (band (proc, 0), GK::gain, &pr::filterGain, "Gain", "Gn", movingSlot);
        };

        if (c.onWorker)
        {
            std::thread t ([&] { worker = std::this_thread::get_id(); move(); });
            t.join();
        }
        else
        {
            move();
        }

        const auto moved = proc.hostParams[movingSlot]->getValue();
        const auto atOnce = host.of (movingSlot);
        host.clear();
        proc.timerCallback();
        const auto fromTimer = host.of (movingSlot);

        std::thread::id audio;
        std::thread block ([&] {
            audio = std::this_thread::get_id();
            juce::AudioBuffer<float> buffer (4, 64);
            buffer.clear();
            juce::MidiBuffer midi;
            proc.processBlock (buffer, midi);
        });
        block.join();

        const auto fromBlock = host.of (movingSlot);
        proc.removeListener (&host);

        if (lv2)
        {
            EXPECT_TRUE (atOnce.empty());
            ASSERT_EQ (fromBlock.size(), 1u);
            EXPECT_EQ (fromBlock[0].thread, audio);
            EXPECT_FLOAT_EQ (fromBlock[0].value, moved);
            continue;
        }

        ASSERT_EQ (atOnce.size(), 1u);
        EXPECT_EQ (atOnce[0].thread, c.onWorker ? worker : messageThread);
        EXPECT_FLOAT_EQ (atOnce[0].value, moved);

        if (c.onWorker)
        {
            ASSERT_EQ (fromTimer.size(), 1u);
            EXPECT_EQ (fromTimer[0].thread, messageThread);
            EXPECT_FLOAT_EQ (fromTimer[0].value, moved);
        }
        else
        {
            EXPECT_TRUE (fromTimer.empty());
        }

        EXPECT_EQ (fromBlock.size(), fromTimer.size());
    }
}

// A host write that took the slot's binding just before the slot moved is still calling that
// binding's target after the move. The push drops the write; the target must end at the tree's
// value of its property, not at the write's.
TEST_F (HostParamBinding, WriteStillCallingTheLeftBindingsTargetLeavesNoTraceThere)
{
    TestProduct proc;
    auto from = band (proc, 0);
    const auto testThread = std::this_thread::get_id();
    std::atomic<bool> writeInside { false }, release { false };
    std::atomic<double> driven { std::numeric_limits<double>::quiet_NaN() };

    // Stands in for a node's parameter; the host's write stops inside it until released.
    proc.setDirectTarget (from, GK::freq, [&] (double hz)
    {
        if (std::this_thread::get_id() != testThread)
        {
            writeInside = true;

            while (! release.load())
                std::this_thread::yield();
        }

        driven = hz;
    });

    bindToFrequency (proc);
    auto& slot = *proc.hostParams[movingSlot];
    const auto freqBefore = static_cast<double> (from[GK::freq]);

    std::thread host ([&] { hostWrite (slot, 0.8f); });

    while (! writeInside.load())
        std::this_thread::yield();

    {
        const PluginProcessor::ScopedTreeLock locked (proc);
        proc.bindHostParam (from, GK::gain, &pr::filterGain, "Gain", "Gn", movingSlot);
    }

    release = true;
    host.join();
    proc.timerCallback();

    EXPECT_EQ (static_cast<double> (from[GK::freq]), freqBefore);
    EXPECT_EQ (driven.load(), static_cast<double> (pr::filterFreq.limitValue (freqBefore)));
    EXPECT_EQ (slot.replacedBindingsHeld(), 0u);
}

// Host threads read slots all the time (a UI thread its names and texts, an audio thread its
// values), so a slot is rarely without a reader. A replaced binding goes once the readers that
// could hold it have left, whoever came after them.
TEST_F (HostParamBinding, ReplacedBindingsGoOnceTheirReadersHaveLeftWhileOthersKeepReading)
{
    TestProduct proc;
    bindToFrequency (proc);
    auto& slot = *proc.hostParams[movingSlot];
    auto from = band (proc, 0);

    std::array<std::optional<HostParam::BindingRef>, 2> readers;
    std::size_t most = 0;

    for (int round = 0; round < 1000; ++round)
    {
        // A reader comes before the last one leaves: the slot always has one inside.
        readers[static_cast<size_t> (round % 2)].emplace (slot);
        readers[static_cast<size_t> ((round + 1) % 2)].reset();

        const PluginProcessor::ScopedTreeLock locked (proc);

        if (round % 2 == 0)
            proc.bindHostParam (from, GK::gain, &pr::filterGain, "Gain", "Gn", movingSlot);
        else
            proc.bindHostParam (from, GK::freq, &pr::filterFreq, "Freq", "Frq", movingSlot);

        most = std::max (most, slot.replacedBindingsHeld());
    }

    // Only the binding the reader inside may hold.
    EXPECT_EQ (most, 1u);

    // Without readers the next push frees it.
    for (auto& r : readers)
        r.reset();

    hostWrite (slot, 0.5f);
    proc.timerCallback();
    EXPECT_EQ (slot.replacedBindingsHeld(), 0u);
}
