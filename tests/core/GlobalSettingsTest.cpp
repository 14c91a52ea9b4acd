/*
 * Checks how GlobalSettings keeps the globalparams node of each processor tree in step with one
 * settings file. A change in one instance's node goes to the shared file object and comes back to
 * the nodes as text, by way of the message loop, so the tests pump messages until the effect
 * shows. Closing the last instance writes what is still pending. The instance count and the file
 * outlive a single test, so the fixture checks the one and deletes the other on both sides. The
 * last tests cover the limits put on tuning and GUI rate, without a file.
 */
#include "core/GlobalSettings.h"

#include "core/DataFolders.h"
#include "core/Keys.h"
#include "core/Tuning.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#if ! JUCE_MODAL_LOOPS_PERMITTED
namespace juce
{
// JUCE's own message-loop step (what runDispatchLoopUntil uses), for builds without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace
{
using GK = plkv::GlobalKeySet;

// Must run on the message thread, since it dispatches that thread's queue.
void pumpSettingsMessages (int milliseconds)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
#else
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    // Sleeps only when the queue is empty, so waiting messages are handled without a pause between
    // them.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
#endif
}

// Pumps the message loop until the condition holds; the bound only keeps a broken build from hanging.
bool pumpUntil (const std::function<bool()>& condition)
{
    // At most 500 rounds of 10 ms, about five seconds. The condition is tested before each round,
    // so one that already holds costs no time.
    for (int i = 0; i < 500 && ! condition(); ++i)
        pumpSettingsMessages (10);

    // Asked once more because the last round may have fulfilled it.
    return condition();
}

// The smallest tree the tests need: globalparams is the node that gets mirrored, and its siblings
// are there to show that they are not.
juce::ValueTree makeProcessorRoot()
{
    juce::ValueTree root { GK::plugindata };
    root.appendChild (juce::ValueTree { GK::params }, nullptr);
    root.appendChild (juce::ValueTree { GK::guievents }, nullptr);
    root.appendChild (juce::ValueTree { GK::globalparams }, nullptr);
    return root;
}

// What is on disk, read by a separate file object (which does not write unless changed).
juce::StringPairArray readSettingsOnDisk()
{
    return plkv::GlobalSettings::getPropertiesFile()->getAllProperties();
}

bool isWellFormedSettingsFile()
{
    // parseXML gives null for broken XML. The tag test also turns down sound XML of another kind.
    const auto xml = juce::parseXML (plkv::getSettingsFile());
    return xml != nullptr && xml->hasTagName ("PROPERTIES");
}

class GlobalSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the file is deleted: an instance left over from another test could still
        // hold old values and write them back.
        ASSERT_EQ (plkv::GlobalSettings::getInstanceCount(), 0);
        settingsFile = plkv::getSettingsFile();
        ASSERT_NE (settingsFile, juce::File());
        settingsFile.deleteFile();
    }

    void TearDown() override
    {
        EXPECT_EQ (plkv::GlobalSettings::getInstanceCount(), 0);
        // Deleted only after the instances are gone, because closing the last one can write the
        // file again.
        settingsFile.deleteFile();
    }

    void writeSettingsFile (const juce::String& content) { ASSERT_TRUE (settingsFile.replaceWithText (content)); }

    // As a member it is built before SetUp and destroyed after TearDown, so the message manager
    // outlives the instances in the test bodies.
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File settingsFile;
};
} // namespace

TEST_F (GlobalSettingsTest, SecondInstanceMirrorsAChangeThroughTheFileAsText)
{
    auto rootA = makeProcessorRoot();
    auto rootB = makeProcessorRoot();
    // The two roots share nothing, so whatever reaches B's node has passed through the settings.
    plkv::GlobalSettings a { rootA };
    plkv::GlobalSettings b { rootB };

    auto paramsA = rootA.getChildWithName (GK::globalparams);
    auto paramsB = rootB.getChildWithName (GK::globalparams);
    // ValueTree equality means the same underlying node, so the settings work on the processor's
    // own node and not on a copy.
    EXPECT_EQ (a.getTree(), paramsA);

    paramsA.setProperty (GK::guiscale, 150.0, nullptr);

    ASSERT_TRUE (pumpUntil ([&] { return paramsB.hasProperty (GK::guiscale); }));
    // A number written in one instance arrives as text in the other, so readers have to convert
    // it.
    EXPECT_TRUE (paramsB[GK::guiscale].isString());
    EXPECT_EQ (paramsB[GK::guiscale].toString().getDoubleValue(), 150.0);
    EXPECT_EQ (static_cast<double> (paramsA[GK::guiscale]), 150.0);

    // And back the other way.
    paramsB.setProperty (GK::guiscale, "175", nullptr);
    // Waits for the value and not for the property, which A has had since the first half of the
    // test.
    ASSERT_TRUE (pumpUntil ([&] { return paramsA[GK::guiscale].toString() == "175"; }));
}

TEST_F (GlobalSettingsTest, ChangeRightBeforeTheLastInstanceCloses_IsWritten)
{
    {
        auto root = makeProcessorRoot();
        plkv::GlobalSettings settings { root };
        // The settings object is declared after the root and so destroyed first, while the changed
        // node still exists.
        root.getChildWithName (GK::globalparams).setProperty (GK::guicolorscheme, "dark", nullptr);
        // Destroyed long before the save delay runs out.
    }

    ASSERT_TRUE (settingsFile.existsAsFile());
    EXPECT_TRUE (isWellFormedSettingsFile());
    EXPECT_EQ (readSettingsOnDisk()["guicolorscheme"], "dark");

    // A new first instance loads it again.
    auto root = makeProcessorRoot();
    // Loading happens in the constructor: the value is checked below without any pumping.
    plkv::GlobalSettings settings { root };
    EXPECT_EQ (root.getChildWithName (GK::globalparams)[GK::guicolorscheme].toString(), "dark");
}

TEST_F (GlobalSettingsTest, ClosingOneOfTwoInstancesKeepsTheFileObjectForTheOther)
{
    auto rootA = makeProcessorRoot();
    auto rootB = makeProcessorRoot();
    plkv::GlobalSettings a { rootA };

    {
        plkv::GlobalSettings b { rootB };
        EXPECT_EQ (plkv::GlobalSettings::getInstanceCount(), 2);
    }

    // Stored as an int. It turns into a string only when it comes back from the file object, so
    // waiting for isString proves that the round trip still works after b has closed.
    rootA.getChildWithName (GK::globalparams).setProperty (GK::midich, 3, nullptr);
    EXPECT_EQ (plkv::GlobalSettings::getInstanceCount(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return rootA.getChildWithName (GK::globalparams)[GK::midich].isString(); }));
}

TEST_F (GlobalSettingsTest, HostMayCreateAndDestroyInstancesOnAnotherThread)
{
    writeSettingsFile (R"(<?xml version="1.0"?><PROPERTIES><VALUE name="guiscale" val="150"/></PROPERTIES>)");

    auto rootA = makeProcessorRoot();
    plkv::GlobalSettings a { rootA };

    std::atomic<bool> finished { false };
    // A plain String is enough: the worker alone writes it, and this thread reads it only after
    // the join.
    juce::String seenByWorker;

    std::thread worker ([&] {
        // Instance a stays open throughout, so each round takes the count from 1 to 2 and back; a
        // lost update would show in the final count.
        for (int i = 0; i < 20; ++i)
        {
            auto root = makeProcessorRoot();
            plkv::GlobalSettings b { root };
            seenByWorker = root.getChildWithName (GK::globalparams)[GK::guiscale].toString();
        }
        finished = true;
    });

    // The worker's construction and destruction wait for the message-manager lock, which this
    // (message) thread grants while it dispatches.
    const bool done = pumpUntil ([&] { return finished.load(); });
    // Joining without pumping first would deadlock, as the worker waits for a lock that only this
    // dispatching thread can grant.
    worker.join();

    ASSERT_TRUE (done);
    EXPECT_EQ (seenByWorker, "150");
    EXPECT_EQ (plkv::GlobalSettings::getInstanceCount(), 1);
}

TEST_F (GlobalSettingsTest, UnknownKeyInTheFileReachesTheTreeAndStaysInTheFile)
{
    writeSettingsFile (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="futureoption" val="abc"/>
  <VALUE name="guirate" val="60"/>
</PROPERTIES>
)");

    {
        auto root = makeProcessorRoot();
        plkv::GlobalSettings settings { root };
        auto globalParams = root.getChildWithName (GK::globalparams);

        EXPECT_EQ (globalParams[juce::Identifier ("futureoption")].toString(), "abc");
        EXPECT_EQ (globalParams[GK::guirate].toString(), "60");

        // Called while the settings are listening, so the defaults it adds are saved too. That is
        // how "tooltips" gets to disk, with true stored as "1".
        plkv::GlobalSettings::writeMissingDefaults (globalParams);
        EXPECT_EQ (globalParams[GK::guirate].toString(), "60") << "defaults fill only missing keys";

        // Overwrites the default of 125 added just before; the file must end with the later value.
        globalParams.setProperty (GK::guiscale, 200.0, nullptr);
    }

    // Read after the scope has ended, because closing the instance is what surely brings the
    // changes to disk.
    const auto onDisk = readSettingsOnDisk();
    EXPECT_EQ (onDisk["futureoption"], "abc");
    EXPECT_EQ (onDisk["guirate"], "60");
    EXPECT_EQ (onDisk["guiscale"].getDoubleValue(), 200.0);
    EXPECT_EQ (onDisk["tooltips"], "1");
}

TEST_F (GlobalSettingsTest, UnreadableFileStartsEmptyAndIsWrittenSoundOnTheNextChange)
{
    // The cases fail at different stages: XML that breaks off, text that is no XML, an empty file,
    // stray bytes, and sound XML with the wrong root tag, whose guiscale must not be picked up.
    const juce::String unreadable[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="guiscale" val="15)", // cut off mid-write
        "this is not a settings file",
        "",
        juce::String::fromUTF8 ("\x01\x02\x03\xc3\xa9<<>>&&"),
        "<?xml version=\"1.0\"?><SOMETHINGELSE><VALUE name=\"guiscale\" val=\"150\"/></SOMETHINGELSE>",
    };

    for (const auto& content : unreadable)
    {
        SCOPED_TRACE (content);
        writeSettingsFile (content);

        {
            auto root = makeProcessorRoot();
            plkv::GlobalSettings settings { root };
            auto globalParams = root.getChildWithName (GK::globalparams);
            // Nothing may be salvaged, neither the cut-off 15 nor the 150 under the foreign root.
            EXPECT_EQ (globalParams.getNumProperties(), 0);

            // A single change has to replace the whole broken file with a sound one.
            globalParams.setProperty (GK::tuning, 442.0, nullptr);
        }

        EXPECT_TRUE (isWellFormedSettingsFile());
        EXPECT_EQ (readSettingsOnDisk()["tuning"].getDoubleValue(), 442.0);
        settingsFile.deleteFile();
    }
}

TEST_F (GlobalSettingsTest, WritesOnlyRealChangesOfItsOwnNode)
{
    auto root = makeProcessorRoot();
    plkv::GlobalSettings settings { root };
    auto globalParams = root.getChildWithName (GK::globalparams);

    // A property elsewhere in the processor's tree is no setting.
    root.getChildWithName (GK::params).setProperty (GK::progname, "Init", nullptr);
    auto child = juce::ValueTree { "sub" };
    globalParams.appendChild (child, nullptr);
    // The key is a real setting and a listener on globalparams hears its descendants too, so only
    // a check of the changed node keeps this value out.
    child.setProperty (GK::guiscale, 300.0, nullptr);

    // There is no event to wait for when nothing should happen, so a wrong mirror gets 20 ms to
    // show itself.
    pumpSettingsMessages (20);
    EXPECT_FALSE (globalParams.hasProperty (GK::progname));
    EXPECT_FALSE (globalParams.hasProperty (GK::guiscale));
}

TEST_F (GlobalSettingsTest, RootWithoutGlobalParamsMirrorsNothing)
{
    writeSettingsFile (R"(<?xml version="1.0"?><PROPERTIES><VALUE name="guiscale" val="150"/></PROPERTIES>)");

    // Without a globalparams child the settings stay inert: they do not add the node, even though
    // the file has a value to load.
    juce::ValueTree root { GK::plugindata };
    plkv::GlobalSettings settings { root };

    EXPECT_FALSE (settings.getTree().isValid());
    EXPECT_EQ (root.getNumChildren(), 0);
}

TEST_F (GlobalSettingsTest, MissingDefaultsAreWrittenInOrder)
{
    // A free-standing node will do, since writeMissingDefaults is static and needs no instance.
    juce::ValueTree globalParams { GK::globalparams };
    plkv::GlobalSettings::writeMissingDefaults (globalParams);

    const juce::Identifier order[] = { GK::tooltips, GK::cycleallpresets, GK::guiscale, GK::tuning, GK::guicolorscheme, GK::guirate };
    // Fatal on a mismatch, because the loop below uses the property count to index the array.
    ASSERT_EQ (globalParams.getNumProperties(), static_cast<int> (std::size (order)));

    for (int i = 0; i < globalParams.getNumProperties(); ++i)
        EXPECT_EQ (globalParams.getPropertyName (i), order[i]);

    EXPECT_TRUE (static_cast<bool> (globalParams[GK::tooltips]));
    EXPECT_FALSE (static_cast<bool> (globalParams[GK::cycleallpresets]));
    EXPECT_EQ (static_cast<double> (globalParams[GK::guiscale]), 125.0);
    EXPECT_EQ (static_cast<double> (globalParams[GK::tuning]), 440.0);
    EXPECT_EQ (globalParams[GK::guicolorscheme].toString(), "bright");
    EXPECT_EQ (static_cast<double> (globalParams[GK::guirate]), 30.0);
}

// applyTuning returns the limited pitch and also publishes it, with its base-2 logarithm, in two
// process-wide atomics. A setting of 380 must give 400 in both the result and the first atomic,
// and log2(400), about 8.64, in the second.
TEST (GlobalSettingsLimits, TuningIsUsedLimitedTo400To500Hz)
{
    struct Case
    {
        juce::var setting;
        double a4;
    };

    const Case cases[] = {
        { 440.0, 440.0 },
        { 380.0, 400.0 },
        { 520.0, 500.0 },
        { 400.0, 400.0 },
        { 500.0, 500.0 },
        { "432", 432.0 },                                         // as the file gives it back
        { 441.3, static_cast<double> (441.3f) },                  // read in single precision
        { "not a number", 400.0 },                                // reads as 0
        { std::numeric_limits<double>::infinity(), 500.0 },
        { std::numeric_limits<double>::quiet_NaN(), 440.0 },      // never a NaN pitch
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting.toString());
        EXPECT_EQ (plkv::GlobalSettings::applyTuning (c.setting), c.a4);
        EXPECT_EQ (plkv::tuningReferenceA4.load(), c.a4);
        EXPECT_DOUBLE_EQ (plkv::tuningReferenceA4Log2.load(), std::log2 (c.a4));
    }

    // The atomics outlive this test, so concert pitch is restored whatever the last case was.
    plkv::GlobalSettings::applyTuning (440.0);
}

TEST (GlobalSettingsLimits, GuiRateGivesTheTimerInterval)
{
    struct Case
    {
        juce::var setting;
        int intervalMs;
    };

    // The interval is 1000 divided by the rate, cut to whole milliseconds: 60 gives 16.67 and so
    // 16. The rate is held between 1 and 250, so 0.99 gives 1000 ms and 1000 gives 4 ms. Text that
    // is empty reads as 0 and, like NaN, ends at the slowest rate, which also rules out a division
    // by zero.
    const Case cases[] = {
        { 30.0, 33 }, { 60.0, 16 }, { 20.0, 50 }, { 1.0, 1000 }, { 250.0, 4 }, { 1000.0, 4 },
        { 0.99, 1000 }, { 0.0, 1000 }, { -30.0, 1000 }, { "60", 16 }, { "", 1000 },
        { std::numeric_limits<double>::quiet_NaN(), 1000 },
        { std::numeric_limits<double>::infinity(), 4 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (plkv::GlobalSettings::timerIntervalForGuiRate (c.setting), c.intervalMs) << c.setting.toString();
}
