// Re-binding a host slot: where a waiting host write lands, and on which thread the host hears of
// the slot's new value.

#include "PluginProcessorTestSupport.h"

#include "core/RangeTable.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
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
