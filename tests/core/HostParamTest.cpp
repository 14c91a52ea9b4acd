#include "PluginProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <thread>

using namespace plkv;
using namespace plkv::test;

namespace
{
struct HostParamFixture : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    TestProduct proc;
    HostListener host;

    HostParamFixture() { proc.addListener (&host); }
    ~HostParamFixture() override
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        proc.removeListener (&host);
    }

    HostParam& slot (int i) { return *proc.hostParams[(size_t) i]; }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            proc.timerCallback();
    }

    double inputGain() const { return static_cast<double> (proc.params.getProperty (inputgainKey)); }
};

/** A range whose default maps outside 0..1 or to NaN, for the default clamp. */
struct OddRange : public ParameterRange
{
    explicit OddRange (float mapped) : ParameterRange ("", 0.0f, 1.0f), mappedTo (mapped) {}
    float convertTo0to1 (float) const noexcept override { return mappedTo; }
    float mappedTo;
};
} // namespace

TEST_F (HostParamFixture, UnboundSlotsAreNamedReservePlusIndexAndIgnoreHostWrites)
{
    auto& s7 = slot (7);
    EXPECT_EQ (s7.getName (0), "reserve7");
    EXPECT_EQ (s7.getName (100), "reserve7");
    EXPECT_EQ (s7.getName (5), "reser");
    EXPECT_EQ (s7.getValue(), 0.0f);
    EXPECT_EQ (s7.getNumSteps(), 2147483647);
    EXPECT_TRUE (s7.isMetaParameter());
    EXPECT_EQ (s7.getParameterIndex(), 7);

    hostWrite (s7, 0.75f);
    EXPECT_EQ (s7.value.load(), 0.0f);
    EXPECT_TRUE (proc.paramQueues->pendingHostWrites.empty());
}

TEST_F (HostParamFixture, BindingRejectsIndicesOutsideTheSlots)
{
    EXPECT_EQ (proc.bindHostParam (proc.params, inputgainKey, &testGain, "x", "x", TestProduct::numSlots), nullptr);
    EXPECT_EQ (proc.bindHostParam (proc.params, inputgainKey, &testGain, "x", "x", -1), nullptr);
    EXPECT_EQ (slot (1).name, "Input Gain");
}

TEST_F (HostParamFixture, NamesFollowTheHostsLengthLimit)
{
    auto* s = proc.bindHostParam (proc.params, inputgainKey, &testGain, "Input Gain1", "InGain12", 3);
    ASSERT_NE (s, nullptr);

    struct Case
    {
        int limit;
        const char* expected;
    };

    for (const auto& c : { Case { 0, "Input Gain1" }, Case { 11, "Input Gain1" }, Case { 40, "Input Gain1" },
                           Case { 8, "InGain12" }, Case { 5, "InGai" } })
        EXPECT_EQ (s->getName (c.limit), juce::String (c.expected)) << c.limit;

    auto* unnamed = proc.bindHostParam (proc.params, inputgainKey, &testGain, "", "", 4);
    EXPECT_EQ (unnamed->getName (0), "reserve");
    EXPECT_EQ (unnamed->getName (3), "reserve");
}

TEST_F (HostParamFixture, DefaultIsClampedIntoTheUnitRange)
{
    struct Case
    {
        float mapped;
        float expected;
    };

    for (const auto& c : { Case { 1.5f, 1.0f }, Case { -0.5f, 0.0f }, Case { std::nanf (""), 0.0f },
                           Case { INFINITY, 0.0f }, Case { 0.25f, 0.25f } })
    {
        OddRange range (c.mapped);
        auto* s = proc.bindHostParam (proc.params, inputgainKey, &range, "Odd", "", 5);
        EXPECT_EQ (s->getDefaultValue(), c.expected) << c.mapped;
        proc.bindHostParam (proc.params, inputgainKey, &testGain, "Reset", "", 5);
    }
}

TEST_F (HostParamFixture, BooleanDiscreteAndLabelComeFromTheRange)
{
    EXPECT_TRUE (slot (0).isBoolean());
    EXPECT_TRUE (slot (0).isDiscrete());
    EXPECT_EQ (slot (0).getNumSteps(), 2);
    EXPECT_FALSE (slot (1).isBoolean());
    EXPECT_EQ (slot (1).getLabel(), "dB");
    EXPECT_EQ (slot (1).getText (slot (1).getValueForText ("-6"), 0), "-6");
}

TEST_F (HostParamFixture, RepeatedHostWritesReachTheTreeOnceWithTheLastValueAndAreNotEchoed)
{
    int treeWrites = 0;
    struct Counter : juce::ValueTree::Listener
    {
        int* n;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& k) override
        {
            if (k == inputgainKey)
                ++*n;
        }
    } counter;
    counter.n = &treeWrites;
    auto paramsHandle = proc.params;
    paramsHandle.addListener (&counter);

    auto& s = slot (1);
    for (float v : { 0.2f, 0.4f, 0.6f })
        hostWrite (s, v);

    EXPECT_DOUBLE_EQ (inputGain(), 0.0); // nothing reaches the tree before the timer
    const auto messagesBefore = host.valueMessages.size();

    tick();

    EXPECT_EQ (treeWrites, 1);
    EXPECT_NEAR (inputGain(), testGain.convertFrom0to1 (0.6f), 1e-5);
    EXPECT_EQ (host.valueMessages.size(), messagesBefore); // not announced back
    EXPECT_TRUE (host.gestures.empty());
    EXPECT_TRUE (proc.undoManager.getNumActionsInCurrentTransaction() == 0 && ! proc.undoManager.canUndo());
    paramsHandle.removeListener (&counter);
}

TEST_F (HostParamFixture, HostWriteOfTheCurrentValueWritesNothing)
{
    int changes = 0;
    struct Counter : juce::ValueTree::Listener
    {
        int* n;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++*n; }
    } counter;
    counter.n = &changes;
    auto paramsHandle = proc.params;
    paramsHandle.addListener (&counter);

    hostWrite (slot (2), testPercent.convertTo0to1 (100.0f));
    tick();

    EXPECT_EQ (changes, 0);
    paramsHandle.removeListener (&counter);
}

TEST_F (HostParamFixture, EditorChangeOpensOneGestureThatClosesAfterReleaseAndIdleTime)
{
    // Mouse held while dragging for two seconds of timer time.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    for (int i = 0; i < 60; ++i)
    {
        proc.params.setProperty (inputgainKey, -1.0 - i * 0.1, &proc.undoManager);
        tick();
    }

    EXPECT_EQ (host.countGestures (1, true), 1);
    EXPECT_EQ (host.countGestures (1, false), 0);
    EXPECT_EQ (host.valueMessages.size(), 60u);

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();

    // 33 ms ticks: the last change came in the tick before, so the differences read 0.033,
    // 0.066, 0.099 and then 0.132 (closing).
    tick (2);
    EXPECT_EQ (host.countGestures (1, false), 0);
    tick();
    EXPECT_EQ (host.countGestures (1, false), 0);
    tick();
    EXPECT_EQ (host.countGestures (1, false), 1);
    EXPECT_TRUE (proc.paramQueues->openGestures.empty());
}

TEST_F (HostParamFixture, GestureEndsOnTheFifthTickAfterAChangeBetweenTicks)
{
    ASSERT_EQ (proc.getTimerInterval(), 33);
    proc.params.setProperty (inputgainKey, -3.0, &proc.undoManager);

    for (int t = 1; t <= 4; ++t)
    {
        tick();
        EXPECT_EQ (host.countGestures (1, false), 0) << "tick " << t;
    }

    tick();
    EXPECT_EQ (host.countGestures (1, false), 1);
}

TEST_F (HostParamFixture, OneActionOnTwoSlotsOpensTwoGesturesThatCloseTogether)
{
    proc.params.setProperty (inputgainKey, -2.0, &proc.undoManager);
    proc.params.setProperty (drywetmixKey, 50.0, &proc.undoManager);
    EXPECT_EQ (host.countGestures (1, true), 1);
    EXPECT_EQ (host.countGestures (2, true), 1);

    tick (5);
    EXPECT_EQ (host.countGestures (1, false), 1);
    EXPECT_EQ (host.countGestures (2, false), 1);
}

TEST_F (HostParamFixture, NoGesturesBeforeInitStateOrWhileAPresetLoads)
{
    proc.initState = juce::ValueTree();
    proc.params.setProperty (inputgainKey, -4.0, nullptr);
    EXPECT_TRUE (host.gestures.empty());
    EXPECT_EQ (host.valueMessages.size(), 1u);

    proc.initState = proc.state.createCopy();
    proc.loadingPreset = true;
    proc.params.setProperty (inputgainKey, -5.0, nullptr);
    proc.loadingPreset = false;
    EXPECT_TRUE (host.gestures.empty());
    EXPECT_EQ (host.valueMessages.size(), 2u);
}

TEST_F (HostParamFixture, DestroyingTheProcessorEndsOpenGestures)
{
    HostListener other;
    {
        TestProduct p;
        p.addListener (&other);
        p.params.setProperty (inputgainKey, -7.0, &p.undoManager);
        EXPECT_EQ (other.countGestures (1, true), 1);
    }
    EXPECT_EQ (other.countGestures (1, false), 1);
}

TEST_F (HostParamFixture, AsyncPushWritesFromTheMessageLoopAndAfterDestructionDoesNothing)
{
    hostWrite (slot (1), 0.5f);
    proc.pushHostParameterChangesToPluginData (true);
    EXPECT_DOUBLE_EQ (inputGain(), 0.0);
    pumpMessages (50);
    EXPECT_NEAR (inputGain(), testGain.convertFrom0to1 (0.5f), 1e-5);

    {
        TestProduct p;
        hostWrite (*p.hostParams[1], 0.3f);
        p.pushHostParameterChangesToPluginData (true);
    }
    pumpMessages (50); // the posted write finds no processor
    SUCCEED();
}

TEST_F (HostParamFixture, OfflinePushFromAnotherThreadIsWrittenOnTheMessageThread)
{
    hostWrite (slot (1), 0.25f);

    std::atomic<bool> done { false };
    std::thread::id writer;
    struct Spy : juce::ValueTree::Listener
    {
        std::thread::id* id;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& k) override
        {
            if (k == inputgainKey)
                *id = std::this_thread::get_id();
        }
    } spy;
    spy.id = &writer;
    auto paramsHandle = proc.params;
    paramsHandle.addListener (&spy);

    std::thread audio ([&] {
        proc.pushHostParameterChangesToPluginData (false);
        done = true;
    });

    // The audio thread waits for the message thread to write the batch.
    while (! done)
        pumpMessages (5);

    audio.join();
    EXPECT_EQ (writer, std::this_thread::get_id());
    EXPECT_NEAR (inputGain(), testGain.convertFrom0to1 (0.25f), 1e-5);
    paramsHandle.removeListener (&spy);
}

TEST_F (HostParamFixture, OfflinePushDoesNotHangWithoutAMessageLoop)
{
    hostWrite (slot (1), 0.75f);

    std::thread audio ([&] { proc.pushHostParameterChangesToPluginData (false); });
    audio.join(); // returns after its bounded wait

    EXPECT_DOUBLE_EQ (inputGain(), 0.0);
    pumpMessages (50);
    EXPECT_NEAR (inputGain(), testGain.convertFrom0to1 (0.75f), 1e-5);
}

TEST_F (HostParamFixture, OfflineRenderingWritesHostValuesIntoTheTreeOnlyOnTheMessageThread)
{
    proc.setNonRealtime (true);
    proc.prepareToPlay (44100.0, 256);

    const auto messageThread = std::this_thread::get_id();
    std::atomic<int> writesOffTheMessageThread { 0 };

    struct Spy : juce::ValueTree::Listener
    {
        std::thread::id messageThreadId;
        std::atomic<int>* offThread;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            if (std::this_thread::get_id() != messageThreadId)
                ++*offThread;
        }
    } spy;
    spy.messageThreadId = messageThread;
    spy.offThread = &writesOffTheMessageThread;
    auto root = proc.state;
    root.addListener (&spy);

    std::atomic<bool> done { false };
    float lastWritten = 0.0f;

    // The render thread writes automation and renders; meanwhile the message thread keeps writing
    // the tree itself (timer ticks, editor-less product work).
    std::thread render ([&] {
        juce::AudioBuffer<double> buffer (4, 256);
        juce::MidiBuffer midi;

        for (int block = 0; block < 40; ++block)
        {
            lastWritten = (float) (block + 1) / 41.0f;
            proc.hostParams[1]->setValue (lastWritten);
            buffer.clear();
            proc.processBlock (buffer, midi);
        }

        done = true;
    });

    for (int i = 0; ! done; ++i)
    {
        proc.params.setProperty (GK::timestamp, (double) i, nullptr);
        proc.timerCallback();
        pumpMessages (1);
    }

    render.join();
    pumpMessages (20);

    EXPECT_EQ (writesOffTheMessageThread.load(), 0);
    EXPECT_NEAR (inputGain(), testGain.convertFrom0to1 (lastWritten), 1e-5);
    root.removeListener (&spy);
}

TEST_F (HostParamFixture, ProductDefaultsEqualTheValuesAfterConstruction)
{
    EXPECT_EQ (slot (2).defaultValue.load(), 100.0f);
    EXPECT_FLOAT_EQ (slot (2).getDefaultValue(), 1.0f);
}
