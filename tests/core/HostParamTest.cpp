/*
 * Drives host parameter slots from two sides, as a host and as an editor, and checks what arrives
 * at the other end. A host write changes the slot's value at once and queues it; the property tree
 * follows later, from the timer callback or an explicit push, and the host hears no echo. A tree
 * write goes the opposite way: the slot takes the value and the host is told, normally inside a
 * gesture that later timer ticks close. Tests step that timer by hand, so the order of write, tick
 * and expectation is what gives each result its meaning.
 */
#include "PluginProcessorTestSupport.h"

#include "core/RangeTable.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

using namespace plkv;
using namespace plkv::test;

namespace
{
struct HostParamFixture : public ::testing::Test
{
    // Declared first so that JUCE is initialised before the processor is built and shut down only
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    TestProduct proc;
    // Destroyed before proc, because members go in reverse order. The destructor therefore has to
    // unregister it while both still exist: a dying processor ends its open gestures and would
    // call a dead listener.
    HostListener host;

    HostParamFixture() { proc.addListener (&host); }
    ~HostParamFixture() override
    {
        // The modifier state is a static of JUCE, shared by the whole test program. A test that
        // holds the mouse button and fails early must not leave it pressed for the next one.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        proc.removeListener (&host);
    }

    HostParam& slot (int i) { return *proc.hostParams[(size_t) i]; }

    // Runs the timer callback directly, without a message loop. The calls follow each other with
    // no waiting, so gesture timing depends on the number of ticks and not on the clock.
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            proc.timerCallback();
    }

    // Reads the tree, not the slot. Between a host write and the next tick or push the two differ,
    // and tests use this to see which side has moved.
    double inputGain() const { return static_cast<double> (proc.params.getProperty (inputgainKey)); }
};

/** Counts property changes below a tree while it lives: of one key, or of any key when none is given. */
struct PropertyChangeCounter : juce::ValueTree::Listener
{
    // The key is optional: a default-constructed Identifier is null, and the callback takes null
    // as "count everything".
    PropertyChangeCounter (juce::ValueTree treeToWatch, juce::Identifier keyToCount = {})
        : tree (std::move (treeToWatch)), key (std::move (keyToCount))
    {
        // Registers on the member and not on the argument, since a ValueTree keeps its listeners
        // per handle. The handle must live as long as the counting does.
        tree.addListener (this);
    }

    ~PropertyChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& k) override
    {
        // ValueTree reports a change only when the stored value really differs, so count is the
        // number of real changes and not of setProperty calls. Changes in child nodes are reported
        // here too.
        if (key.isNull() || k == key)
            ++count;
    }

    juce::ValueTree tree;
    juce::Identifier key;
    int count = 0;
};

/** A range whose default maps outside 0..1 or to NaN, for the default clamp. */
struct OddRange : public ParameterRange
{
    // The base gets an ordinary 0..1 range; only the conversion below is odd.
    explicit OddRange (float mapped) : ParameterRange ("", 0.0f, 1.0f), mappedTo (mapped) {}
    // Ignores its argument, so whatever default the slot asks about comes out as mappedTo.
    float convertTo0to1 (float) const noexcept override { return mappedTo; }
    float mappedTo;
};
} // namespace

TEST_F (HostParamFixture, UnboundSlotsAreNamedReservePlusIndexAndIgnoreHostWrites)
{
    auto& s7 = slot (7);
    // A limit of 0 means no limit. With 5, "reserve7" is cut to its first five characters,
    // "reser".
    EXPECT_EQ (s7.getName (0), "reserve7");
    EXPECT_EQ (s7.getName (100), "reserve7");
    EXPECT_EQ (s7.getName (5), "reser");
    EXPECT_EQ (s7.getValue(), 0.0f);
    // The largest 32-bit signed integer, which is JUCE's default step count for a parameter that
    // is not stepped.
    EXPECT_EQ (s7.getNumSteps(), 2147483647);
    EXPECT_TRUE (s7.isMetaParameter());
    EXPECT_EQ (s7.getParameterIndex(), 7);

    hostWrite (s7, 0.75f);
    // An unbound slot has no tree property to write to, so the value must stay at 0 and nothing
    // may enter the queue for the timer to push.
    EXPECT_EQ (s7.value.load(), 0.0f);
    EXPECT_TRUE (proc.paramQueues->pendingHostWrites.empty());
}

TEST_F (HostParamFixture, BindingRejectsIndicesOutsideTheSlots)
{
    // numSlots is one past the last valid index, so this and -1 below test both edges.
    EXPECT_EQ (proc.bindHostParam (proc.params, inputgainKey, &testGain, "x", "x", TestProduct::numSlots), nullptr);
    EXPECT_EQ (proc.bindHostParam (proc.params, inputgainKey, &testGain, "x", "x", -1), nullptr);
    // A rejected call leaves existing bindings alone: slot 1, bound to the same key, keeps its
    // name.
    EXPECT_EQ (slot (1).name(), "Input Gain");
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

    // The long name has 11 characters, so limits 11 and 40 let it through. At 8 it no longer fits
    // and the short name, exactly 8 long, is taken; at 5 even that is cut, to "InGai".
    for (const auto& c : { Case { 0, "Input Gain1" }, Case { 11, "Input Gain1" }, Case { 40, "Input Gain1" },
                           Case { 8, "InGain12" }, Case { 5, "InGai" } })
        EXPECT_EQ (s->getName (c.limit), juce::String (c.expected)) << c.limit;

    auto* unnamed = proc.bindHostParam (proc.params, inputgainKey, &testGain, "", "", 4);
    // Two empty names give the bare placeholder without an index, unlike a slot that was never
    // bound. It is not shortened either: a limit of 3 still returns all of "reserve".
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

    // Finite values go to the nearer end, so 1.5 becomes 1 and -0.5 becomes 0. Positive infinity
    // gives 0 and not 1, so a plain clamp would not be enough: non-finite values need their own
    // case.
    for (const auto& c : { Case { 1.5f, 1.0f }, Case { -0.5f, 0.0f }, Case { std::nanf (""), 0.0f },
                           Case { INFINITY, 0.0f }, Case { 0.25f, 0.25f } })
    {
        OddRange range (c.mapped);
        auto* s = proc.bindHostParam (proc.params, inputgainKey, &range, "Odd", "", 5);
        EXPECT_EQ (s->getDefaultValue(), c.expected) << c.mapped;
        // The slot was given the address of a range that lives for one pass of the loop, so it is
        // bound to testGain again before that range goes out of scope.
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
    // Goes from text to normalised position and back. The text has no unit, since the label
    // carries "dB" separately.
    EXPECT_EQ (slot (1).getText (slot (1).getValueForText ("-6"), 0), "-6");
}

TEST_F (HostParamFixture, RepeatedHostWritesReachTheTreeOnceWithTheLastValueAndAreNotEchoed)
{
    PropertyChangeCounter counter { proc.params, inputgainKey };
    // A reference, so later reads see the running count and not the value at this point.
    const int& treeWrites = counter.count;

    auto& s = slot (1);
    for (float v : { 0.2f, 0.4f, 0.6f })
        hostWrite (s, v);

    EXPECT_DOUBLE_EQ (inputGain(), 0.0); // nothing reaches the tree before the timer
    // Taken after the three writes, so that messages caused by the host's own calls are not
    // counted and only an echo from the tick would show.
    const auto messagesBefore = host.valueMessages.size();

    tick();

    EXPECT_EQ (treeWrites, 1);
    EXPECT_NEAR (inputGain(), testGain.convertFrom0to1 (0.6f), 1e-5);
    EXPECT_EQ (host.valueMessages.size(), messagesBefore); // not announced back
    EXPECT_TRUE (host.gestures.empty());
    // Host automation must not fill the user's undo history, so the timer's tree write adds no
    // undoable action.
    EXPECT_TRUE (proc.undoManager.getNumActionsInCurrentTransaction() == 0 && ! proc.undoManager.canUndo());
}

// A slot's value is always finite and within its range: a NaN or infinite host position names no
// value and is ignored, a position outside 0..1 is limited to it, and a tree value the slot cannot
// hold (written by product code) reaches the host limited as a state value would be.
TEST_F (HostParamFixture, NonFiniteHostWritesAreIgnoredAndValuesStayWithinTheRange)
{
    auto& s = slot (1);
    hostWrite (s, 0.25f);
    // Later bad writes are compared with this value, which is not at an end of the range. Had they
    // been clamped or reset instead of ignored, the value would move away from it.
    const auto written = s.value.load();

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        s.setValue (bad);
        EXPECT_FLOAT_EQ (s.value.load(), written);
    }

    // The queue must still hold the good 0.25 write after the three bad ones. The tree then gets
    // the slot's float widened to double, hence the tight tolerance.
    tick();
    EXPECT_NEAR (inputGain(), (double) written, 1e-9);

    // Finite positions outside 0..1 are limited rather than ignored: 1.5 acts as 1 and gives the
    // upper end, 20, and -0.5 acts as 0 and gives -60.
    s.setValue (1.5f);
    EXPECT_FLOAT_EQ (s.value.load(), 20.0f);
    s.setValue (-0.5f);
    EXPECT_FLOAT_EQ (s.value.load(), -60.0f);

    // From the tree, NaN cannot simply be ignored, because the property has already changed; the
    // slot falls back to the default. Infinities have a direction and go to the end they point to,
    // as the last case shows.
    proc.params.setProperty (inputgainKey, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_FLOAT_EQ (s.value.load(), 0.0f); // the range's default
    EXPECT_FLOAT_EQ (s.getValue(), testGain.convertTo0to1 (0.0f));

    proc.params.setProperty (inputgainKey, 1.0e9, nullptr);
    EXPECT_FLOAT_EQ (s.value.load(), 20.0f);
    EXPECT_FLOAT_EQ (s.getValue(), 1.0f);

    proc.params.setProperty (inputgainKey, -std::numeric_limits<double>::infinity(), nullptr);
    EXPECT_FLOAT_EQ (s.value.load(), -60.0f);
    EXPECT_FLOAT_EQ (s.getValue(), 0.0f);
}

TEST_F (HostParamFixture, HostWriteOfTheCurrentValueWritesNothing)
{
    // No key is given, so a change of any property below params would be counted.
    PropertyChangeCounter counter { proc.params };
    const int& changes = counter.count;

    // 100 is what slot 2 holds after construction, so this write repeats the current value.
    hostWrite (slot (2), testPercent.convertTo0to1 (100.0f));
    tick();

    EXPECT_EQ (changes, 0);
}

TEST_F (HostParamFixture, HostWritesOfTheHeldValueQueueNothing)
{
    // Slot 0 is a switch: every position above 0 is the value 1.
    struct Case
    {
        int slot;
        float held;     // normalised position written first (and pushed)
        float repeated; // normalised position written again
    };

    // The third case is the subtle one: 0.7 differs from the held position 1.0, but both mean the
    // switch value 1. The comparison therefore has to be made on converted values, not on raw
    // positions.
    for (const auto& c : { Case { 0, 0.0f, 0.0f }, Case { 0, 1.0f, 1.0f }, Case { 0, 1.0f, 0.7f },
                           Case { 1, 0.25f, 0.25f }, Case { 2, 1.0f, 1.0f } })
    {
        SCOPED_TRACE ("slot " + std::to_string (c.slot) + ", " + std::to_string (c.repeated));
        auto& s = slot (c.slot);
        hostWrite (s, c.held);
        // Moves the held value into the tree and empties the queue. Without it the checks below
        // could not tell an old entry from a new one.
        tick();
        ASSERT_TRUE (proc.paramQueues->pendingHostWrites.empty());
        const auto treeBefore = s.tree().getProperty (s.key());

        s.setValue (c.repeated);

        EXPECT_TRUE (proc.paramQueues->pendingHostWrites.empty());
        // The flag is separate from the queue and is checked too: left set over an empty queue, it
        // would still announce work.
        EXPECT_FALSE (proc.paramQueues->hostWritesPending.load());
        EXPECT_EQ (s.tree().getProperty (s.key()), treeBefore);
    }
}

// What JUCE's LV2 wrapper does on every block: write the bypass from its "enabled" port, then
// process. An unchanged value must not make an offline block hand a batch to the message thread.
TEST_F (HostParamFixture, OfflineBlocksWithAnUnchangedBypassWriteLeaveNothingPending)
{
    proc.setNonRealtime (true);
    // Preparation comes before the first block and on this thread; the render thread only
    // processes.
    proc.prepareToPlay (44100.0, 64);
    PropertyChangeCounter counter { proc.state, GK::bypass };
    const int& treeChanges = counter.count;

    // Written by the render thread and read after join(), so it needs no lock or atomic.
    bool leftPending = false;

    std::thread render ([&] {
        juce::AudioBuffer<double> buffer (4, 64);
        juce::MidiBuffer midi;

        for (int block = 0; block < 20; ++block)
        {
            proc.hostParams[0]->setValueNotifyingHost (0.0f);
            // Looked at between the write and the block, because a block that emptied the queue
            // would hide the entry. The result is kept over all 20 blocks, so one slip is enough
            // to fail.
            leftPending = leftPending || ! proc.paramQueues->pendingHostWrites.empty();
            buffer.clear();
            proc.processBlock (buffer, midi);
        }
    });
    render.join();

    EXPECT_FALSE (leftPending);
    EXPECT_EQ (treeChanges, 0);
}

TEST_F (HostParamFixture, AWriteBackToTheTreeValueWhilePendingStillWinsAndChangesNothing)
{
    PropertyChangeCounter counter { proc.params, inputgainKey };
    const int& treeWrites = counter.count;

    auto& s = slot (1);
    const auto original = s.getValue();
    hostWrite (s, 0.9f);
    // The tree still holds the original value here, so comparing with the tree alone would drop
    // this write and let 0.9 win at the next tick.
    hostWrite (s, original); // differs from the pending 0.9, so it is queued and wins

    // The slot has one entry for both writes: the second replaces the first instead of queueing
    // behind it.
    EXPECT_EQ (proc.paramQueues->pendingHostWrites.size(), 1u);
    EXPECT_FLOAT_EQ (s.getValue(), original);

    tick();

    // The tick does write, but the value equals the one in the tree, so no change is reported.
    EXPECT_EQ (treeWrites, 0);
    EXPECT_DOUBLE_EQ (inputGain(), 0.0);
}

TEST_F (HostParamFixture, SlotsCarryFixedZeroPaddedParameterIds)
{
    struct Case
    {
        int index;
        const char* id;
    };

    // Three digits are a minimum width and not a limit: 7 is padded to "p007", while 1000 keeps
    // all four digits.
    for (const auto& c : { Case { 0, "p000" }, Case { 7, "p007" }, Case { 10, "p010" }, Case { 99, "p099" },
                           Case { 111, "p111" }, Case { 1000, "p1000" } })
        EXPECT_EQ (HostParam::parameterIdForSlot (c.index), juce::String (c.id));

    // JUCE's wrappers take the ID from AudioProcessorParameterWithID; without it they use the index.
    for (int i = 0; i < TestProduct::numSlots; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (proc.getParameters()[i]);
        ASSERT_NE (withId, nullptr) << i;
        EXPECT_EQ (withId->paramID, HostParam::parameterIdForSlot (i));
        EXPECT_EQ (withId->getParameterID(), withId->paramID);
        EXPECT_EQ (withId->getVersionHint(), 1);
    }

    // A re-bind changes names and ranges, never the ID.
    proc.bindHostParam (proc.params, drywetmixKey, &testPercent, "Other", "Oth", 5);
    // Hosts store automation and sessions by this ID, so it depends on the slot index alone and
    // must survive any re-bind.
    EXPECT_EQ (slot (5).getParameterID(), "p005");
}

TEST (HostParamIds, AreDistinctSymbolsInSlotOrderForEveryProductSlot)
{
    // Larger than the test product needs. The ID function is static, so the full count can be
    // checked without building a processor.
    constexpr int productSlots = 112;
    std::vector<juce::String> ids;
    std::set<juce::uint32> vst3Ids;

    for (int i = 0; i < productSlots; ++i)
    {
        const auto id = HostParam::parameterIdForSlot (i);
        SCOPED_TRACE (id.toStdString());

        // An LV2 symbol: a letter or '_' first, then letters, digits and '_'.
        EXPECT_TRUE (juce::CharacterFunctions::isLetter (id[0]));
        EXPECT_TRUE (id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"));

        if (! ids.empty())
        {
            // Works because of the padding: "p009" sorts before "p010", whereas "p9" would sort
            // after "p10".
            EXPECT_LT (ids.back().compare (id), 0); // sorting by ID keeps slot order
        }

        ids.push_back (id);

        // JUCE's VST3 wrapper uses the string's hash, with the top bit cleared.
        vst3Ids.insert (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
    }

    // A set drops duplicates, so two IDs whose masked hashes collide would make it smaller than
    // the number of slots.
    EXPECT_EQ (vst3Ids.size(), (size_t) productSlots);
}

TEST_F (HostParamFixture, FrequencyTextsStayInTheLabelsUnitAndReadBack)
{
    auto* s = proc.bindHostParam (proc.params, inputgainKey, &pr::filterFreq, "Freq", "", 3);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getLabel(), "Hz");

    struct Case
    {
        float value;
        const char* text;
    };

    // The label stays "Hz" over the whole range, so thousands are marked in the text itself: 999
    // is "999" and 1000 is "1k".
    for (const auto& c : { Case { 10.0f, "10" }, Case { 999.0f, "999" }, Case { 1000.0f, "1k" },
                           Case { 1500.0f, "1.5k" }, Case { 12345.0f, "12.3k" }, Case { 25000.0f, "25k" } })
    {
        SCOPED_TRACE (c.value);
        const auto normalised = pr::filterFreq.convertTo0to1 (c.value);
        const auto text = s->getText (normalised, 0);
        EXPECT_EQ (text, juce::String::fromUTF8 (c.text));

        // Read back as the host hands it over: the text alone, or followed by the label.
        for (const auto& typed : { text, text + " " + s->getLabel() })
        {
            const auto back = pr::filterFreq.convertFrom0to1 (s->getValueForText (typed));
            // The text is rounded, so an exact round trip is impossible. 12345 is shown as "12.3k"
            // and reads back as 12300, off by 45, within the allowed 0.5 % (about 62).
            EXPECT_NEAR (back, c.value, 0.005f * c.value) << typed;
        }
    }

    // The limit cuts plain characters: "1.5k" at length 3 loses its "k", so a shortened text may
    // no longer read back as the same value.
    EXPECT_EQ (s->getText (pr::filterFreq.convertTo0to1 (1500.0f), 3), "1.5");
}

TEST_F (HostParamFixture, TextsOfRangesWithOneUnitAndWordsAreTheRangesOwn)
{
    ParameterRangeFrequency withWords ("Hz", juce::Range<float> (10.0f, 25000.0f));
    // A special value replaces the number with a word at that point only; 2000 in the same range
    // still reads "2k".
    withWords.addSpecialValue (25000.0f, "max");

    struct Case
    {
        const ParameterRange* range;
        float value;
        const char* text;
    };

    // The local range is used in the first two cases. The later ones bind slot 4 again, so its
    // last binding is to a range that outlives this test body.
    for (const auto& c : { Case { &withWords, 25000.0f, "max" }, Case { &withWords, 2000.0f, "2k" },
                           Case { &pr::ioGain, -6.0f, "-6" }, Case { &pr::dcKillFreq, 0.4f, "off" },
                           Case { &pr::dcKillFreq, 10.0f, "10" }, Case { &pr::lfoFreq, 50.0f, "50" } })
    {
        auto* s = proc.bindHostParam (proc.params, inputgainKey, c.range, "T", "", 4);
        EXPECT_EQ (s->getText (c.range->convertTo0to1 (c.value), 0), juce::String (c.text)) << c.value;
    }
}

TEST_F (HostParamFixture, EditorChangeOpensOneGestureThatClosesAfterReleaseAndIdleTime)
{
    // Mouse held while dragging for two seconds of timer time.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    for (int i = 0; i < 60; ++i)
    {
        // Each pass writes a different value, as an unchanged one would not be reported. Sixty
        // passes at 33 ms make about two seconds.
        proc.params.setProperty (inputgainKey, -1.0 - i * 0.1, &proc.undoManager);
        tick();
    }

    EXPECT_EQ (host.countGestures (1, true), 1);
    EXPECT_EQ (host.countGestures (1, false), 0);
    // Each change is announced by itself; only the gesture around them is shared.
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
    // The tick counts below hold for this interval only. With another one the idle limit would be
    // reached on a different tick.
    ASSERT_EQ (proc.getTimerInterval(), 33);
    proc.params.setProperty (inputgainKey, -3.0, &proc.undoManager);

    // Idle time at tick t is (t - 1) * 0.033, because the first tick after the change reads 0. The
    // fourth reads 0.099, still too short, and the fifth 0.132.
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
    // An invalid tree stands for a processor that has not captured its initial state yet. The
    // value must still reach the host, but without a gesture.
    proc.initState = juce::ValueTree();
    proc.params.setProperty (inputgainKey, -4.0, nullptr);
    EXPECT_TRUE (host.gestures.empty());
    EXPECT_EQ (host.valueMessages.size(), 1u);

    // A valid initial state is put back first, so that loadingPreset is the one condition left
    // that can suppress the gesture.
    proc.initState = proc.state.createCopy();
    proc.loadingPreset = true;
    proc.params.setProperty (inputgainKey, -5.0, nullptr);
    proc.loadingPreset = false;
    EXPECT_TRUE (host.gestures.empty());
    EXPECT_EQ (host.valueMessages.size(), 2u);
}

TEST_F (HostParamFixture, DestroyingTheProcessorEndsOpenGestures)
{
    // Outlives the inner block, because the gesture end is sent while p is being destroyed. No
    // tick runs, so the timer cannot have sent it.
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
    // The push has only been posted, so the tree must still hold its old value until messages are
    // pumped.
    EXPECT_DOUBLE_EQ (inputGain(), 0.0);
    pumpMessages (50);
    EXPECT_NEAR (inputGain(), testGain.convertFrom0to1 (0.5f), 1e-5);

    // The posted write outlives its processor; the tree does too (held here), and stays untouched.
    juce::ValueTree orphanedParams;
    {
        TestProduct p;
        // Shares the node with the processor's own handle and keeps it alive, so a late write
        // would be visible here.
        orphanedParams = p.params;
        hostWrite (*p.hostParams[1], 0.3f);
        p.pushHostParameterChangesToPluginData (true);
    }
    pumpMessages (50);
    EXPECT_DOUBLE_EQ (static_cast<double> (orphanedParams[inputgainKey]), 0.0);
}

// Any thread, without a message loop: the push writes at once on the calling thread (the state
// call or offline render that needs it), under the tree lock.
TEST_F (HostParamFixture, SynchronousPushWritesAtOnceOnTheCallingThread)
{
    hostWrite (slot (1), 0.25f);

    // Starts as the ID of no thread, so the comparison below also fails if the listener is never
    // called.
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
    // A second handle on the same node. The spy is registered on it and must be removed through it
    // too.
    auto paramsHandle = proc.params;
    paramsHandle.addListener (&spy);

    const auto messagesBefore = host.valueMessages.size();
    std::thread::id pusher;
    std::thread audio ([&] {
        pusher = std::this_thread::get_id();
        proc.pushHostParameterChangesToPluginData (false);
    });
    audio.join();

    EXPECT_EQ (writer, pusher);
    EXPECT_NEAR (inputGain(), testGain.convertFrom0to1 (0.25f), 1e-5);
    paramsHandle.removeListener (&spy);

    // The write was not announced back, and nothing is left for the timer.
    EXPECT_EQ (host.valueMessages.size(), messagesBefore);
    // Created after the push, so it counts only what the timer would write again.
    PropertyChangeCounter changes (proc.params, inputgainKey);
    tick (3);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (HostParamFixture, ProductDefaultsEqualTheValuesAfterConstruction)
{
    // The stored default is in the parameter's own unit, 100, while getDefaultValue() gives the
    // normalised position, 1.
    EXPECT_EQ (slot (2).defaultValue.load(), 100.0f);
    EXPECT_FLOAT_EQ (slot (2).getDefaultValue(), 1.0f);
}
