/*
 * Checks how the processor base builds its state tree, applies shared settings, prepares for
 * playback and passes changes between host and tree, with TestProduct as the concrete product. The
 * tests call the processor directly and make timer ticks by calling timerCallback by hand, as the
 * message loop is not run here. A write to globalParams takes effect inside the call, so results
 * are read straight afterwards. GUI rate and tuning outlive an instance through the settings file,
 * so the fixture puts both back after each test.
 */
#include "PluginProcessorTestSupport.h"

#include "core/GlobalSettings.h"
#include "core/Tuning.h"

#include <gtest/gtest.h>

using namespace plkv;
using namespace plkv::test;

namespace
{
struct ProcessorFixture : public ::testing::Test
{
    // As a member it is destroyed after the destructor body, so JUCE is still initialised while
    // the body builds its TestProduct.
    juce::ScopedJuceInitialiser_GUI juce;

    ~ProcessorFixture() override
    {
        // Settings are shared through the file by every instance of the process: leave defaults.
        TestProduct p;
        p.globalParams.setProperty (GK::guirate, 30.0, nullptr);
        p.globalParams.setProperty (GK::tuning, 440.0, nullptr);
    }
};
} // namespace

TEST_F (ProcessorFixture, FreshInstanceHasTheSkeletonTheSixSettingDefaultsAnd33msTimer)
{
    TestProduct proc;

    ASSERT_TRUE (proc.state.hasType (GK::plugindata));
    // ValueTree equality compares the underlying node, not its content: guiEvents, params and
    // globalParams must be handles to these very children, in this order.
    EXPECT_EQ (proc.state.getChild (0), proc.guiEvents);
    EXPECT_EQ (proc.state.getChild (1), proc.params);
    EXPECT_EQ (proc.state.getChild (2), proc.globalParams);
    EXPECT_TRUE (proc.params.hasProperty (GK::wrappertype));
    EXPECT_EQ (proc.params.getProperty (GK::presetdesc).toString(), "");

    struct Default
    {
        const juce::Identifier& key;
        juce::var value;
    };

    for (const auto& d : { Default { GK::tooltips, true }, Default { GK::cycleallpresets, false },
                           Default { GK::guiscale, 125.0 }, Default { GK::tuning, 440.0 },
                           Default { GK::guicolorscheme, "bright" }, Default { GK::guirate, 30.0 } })
    {
        // Stops here if the key is missing, as getProperty would otherwise return a void value
        // that reads as empty text.
        ASSERT_TRUE (proc.globalParams.hasProperty (d.key)) << d.key.toString();
        // Values that came through the settings file are text: compare as text.
        EXPECT_EQ (proc.globalParams.getProperty (d.key).toString(), d.value.toString()) << d.key.toString();
    }

    EXPECT_TRUE (proc.isTimerRunning());
    // 1000 / 30 is 33.3 ms, cut to whole milliseconds.
    EXPECT_EQ (proc.getTimerInterval(), 33);
    EXPECT_EQ (proc.getName(), "Tornel");
    EXPECT_EQ (proc.getNumPrograms(), 1);
    // The full slot count is expected although the product binds only slots 0 to 2.
    EXPECT_EQ (proc.hostParams.size(), (size_t) TestProduct::numSlots);
    EXPECT_EQ (proc.getParameters().size(), TestProduct::numSlots);
}

TEST_F (ProcessorFixture, GuiRateSetsTheTimerPeriod)
{
    TestProduct proc;

    struct Case
    {
        juce::var rate;
        int periodMs;
    };

    // Periods are cut, not rounded: 1000 / 60 = 16.7 gives 16. Rate 0.5 would need 2000 ms and
    // stops at 1000; rate 1000 would need 1 ms and is held at 4, the period that 250 gives
    // exactly. The text "60" must work like the number, because settings read from the file are
    // text.
    for (const auto& c : { Case { 60.0, 16 }, Case { 20.0, 50 }, Case { 0.5, 1000 }, Case { 1000.0, 4 },
                           Case { 250.0, 4 }, Case { "60", 16 }, Case { 30.0, 33 } })
    {
        proc.globalParams.setProperty (GK::guirate, c.rate, nullptr);
        EXPECT_EQ (proc.getTimerInterval(), c.periodMs) << c.rate.toString();
        EXPECT_TRUE (proc.isTimerRunning());
    }
}

TEST_F (ProcessorFixture, TuningIsLimitedForTheProcessWhileTheStoredValueStays)
{
    TestProduct proc;

    struct Case
    {
        double setting;
        double reference;
    };

    for (const auto& c : { Case { 380.0, 400.0 }, Case { 520.0, 500.0 }, Case { 432.0, 432.0 }, Case { 440.0, 440.0 } })
    {
        proc.globalParams.setProperty (GK::tuning, c.setting, nullptr);
        EXPECT_DOUBLE_EQ (tuningReferenceA4.load(), c.reference) << c.setting;
        // The logarithm must follow the limited reference, not the setting: a stored 380 gives
        // log2 (400), about 8.644.
        EXPECT_NEAR (tuningReferenceA4Log2.load(), std::log2 (c.reference), 1e-12);
        EXPECT_DOUBLE_EQ (static_cast<double> (proc.globalParams.getProperty (GK::tuning)), c.setting);
    }
}

TEST_F (ProcessorFixture, SettingsFromTheFileAreKeptAndApplied)
{
    {
        // The inner scope destroys this instance before the next one is built, so the values can
        // only come back through the file.
        TestProduct first;
        first.globalParams.setProperty (GK::guirate, 60.0, nullptr);
        first.globalParams.setProperty (GK::tuning, 450.0, nullptr);
    }

    // The last instance wrote the file; a new one reads it and keeps the values.
    TestProduct proc;
    EXPECT_EQ (proc.globalParams.getProperty (GK::guirate).toString(), "60.0");
    // Shows that the loaded rate is applied during construction, not merely stored.
    EXPECT_EQ (proc.getTimerInterval(), 16);
    EXPECT_DOUBLE_EQ (tuningReferenceA4.load(), 450.0);
}

TEST_F (ProcessorFixture, PrepareLimitsTheBlockSizeAndWritesHostInformation)
{
    TestProduct proc;
    proc.prepareToPlay (48000.0, 4096);

    EXPECT_EQ (proc.preparedBlockSize, 1024);
    EXPECT_EQ (proc.prepareHookCalls, 1);
    // The hook must receive the limited size, not the 4096 the host announced.
    EXPECT_EQ (proc.lastPreparedBlock, 1024);
    EXPECT_DOUBLE_EQ (proc.lastPreparedRate, 48000.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params.getProperty (GK::samplerate)), 48000.0);
    EXPECT_EQ (static_cast<int> (proc.params.getProperty (GK::numinch)), 2);
    EXPECT_EQ (static_cast<int> (proc.params.getProperty (GK::numoutch)), 2);

    proc.prepareToPlay (44100.0, 256);
    EXPECT_EQ (proc.preparedBlockSize, 256);
    EXPECT_EQ (proc.prepareHookCalls, 2);

    proc.prepareToPlay (44100.0, 0); // no usable size announced
    EXPECT_EQ (proc.preparedBlockSize, 1024);
}

TEST_F (ProcessorFixture, ProgramNameShowsSlashesAsBarsAndAnnouncesTheChange)
{
    TestProduct proc;
    HostListener host;
    // The listener is declared after the processor and so destroyed first; it has to be removed
    // before the test ends or the processor would keep a dangling pointer.
    proc.addListener (&host);

    proc.changeProgramName (0, "Bass|Warm");
    EXPECT_EQ (proc.params.getProperty (GK::progname).toString(), "Bass/Warm");
    EXPECT_EQ (proc.getProgramName (0), "Bass|Warm");
    // The constructor cleared the undo history, so an undoable step here could only come from the
    // rename.
    EXPECT_FALSE (proc.undoManager.canUndo());

    // The rename itself only marks the change; the next tick tells the host, and the tick after
    // that must not repeat it.
    proc.timerCallback();
    EXPECT_EQ (host.programChanges, 1);
    proc.timerCallback();
    EXPECT_EQ (host.programChanges, 1);
    proc.removeListener (&host);
}

// What the host wrote before it prepares is in the state once the preparation is done, before any
// timer has run: the product prepares the processing those values ask for.
TEST_F (ProcessorFixture, PrepareTakesInTheHostWritesMadeBeforeIt)
{
    TestProduct proc;
    // With the timer stopped, only prepareToPlay can carry the host write into the tree.
    proc.stopTimer();
    hostWrite (*proc.hostParams[1], 0.5f);
    // The host write has reached the slot but not yet the tree property.
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params.getProperty (inputgainKey)), 0.0);

    proc.prepareToPlay (48000.0, 256);
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params.getProperty (inputgainKey)),
                      static_cast<double> (proc.hostParams[1]->range()->convertFrom0to1 (0.5f)));
    EXPECT_FALSE (proc.paramQueues->hostWritesPending.load());
}

TEST_F (ProcessorFixture, TickWhilePresetLoadsDoesNothing)
{
    TestProduct proc;
    HostListener host;
    proc.addListener (&host);

    // Queues one piece of work of each kind: a host write bound for the tree, a tree change bound
    // for the host, and a program change to announce.
    hostWrite (*proc.hostParams[1], 0.5f);
    proc.params.setProperty (drywetmixKey, 50.0, &proc.undoManager);
    proc.changeProgramName (0, "X");

    proc.loadingPreset = true;
    // Several ticks in a row, though a single one delivers everything once loading has ended.
    proc.timerCallback();
    proc.timerCallback();
    proc.timerCallback();
    proc.timerCallback();
    proc.timerCallback();
    EXPECT_EQ (host.programChanges, 0);
    EXPECT_EQ (host.countGestures (2, false), 0);
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params.getProperty (inputgainKey)), 0.0);

    proc.loadingPreset = false;
    // The work held back during the load is kept, not dropped: one tick now delivers all three
    // changes.
    proc.timerCallback();
    EXPECT_EQ (host.programChanges, 1);
    EXPECT_EQ (host.countGestures (2, false), 1);
    EXPECT_NE (static_cast<double> (proc.params.getProperty (inputgainKey)), 0.0);
    proc.removeListener (&host);
}

TEST_F (ProcessorFixture, TimerClockAdvancesByNominalPeriods)
{
    TestProduct proc;

    for (int i = 0; i < 10; ++i)
        proc.timerCallback();

    // Ten ticks of the whole 33 ms period make 0.33 s, not the 0.333 s that 10 / 30 would give.
    // The calls follow each other at once, so the clock must count periods rather than measure
    // elapsed time.
    EXPECT_NEAR (proc.timerClock, 0.33, 1e-12);
}

TEST_F (ProcessorFixture, NegativeSlotCountFailsConstruction)
{
    struct Bad : PluginProcessor
    {
        // The exception has to come from the base constructor, before any of the overrides below
        // could matter; they exist only to make the type instantiable.
        Bad() : PluginProcessor (-1) {}
        void releaseResources() override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool hasEditor() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    };

    EXPECT_THROW (Bad(), std::length_error);
}
