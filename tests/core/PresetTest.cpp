/*
 * Checks how preset files are written, loaded and refused by a test processor, and how such a load
 * appears to undo, the host and the audio. Files come from a second processor's state; the
 * processor under test receives them through a direct loadPresetFile call or a request appended to
 * guiEvents. A posted load first raises the internal bypass and stores a pending path, then
 * processBlock runs the fade, timerCallback does the load, and a later block releases the bypass.
 * Tests of that path therefore depend on the exact sequence of blocks and ticks.
 */
#include "PluginProcessorTestSupport.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plkv;
using namespace plkv::test;

namespace
{
struct PresetFixture : public ::testing::Test
{
    // Declared first so that JUCE is up before the processor is built and is shut down after the
    // processor is gone.
    juce::ScopedJuceInitialiser_GUI juce;
    TestProduct proc;
    HostListener host;
    // The folder the processor itself reports, because preset names are taken relative to it. The
    // destructor deletes it with its whole content.
    juce::File presets = PluginProcessor::getDataSubfolder ("Presets");
    plkv::test::UniqueTempFolder scratch { "tornel-preset-test" };
    juce::File outside = scratch.get().getChildFile ("outside");

    PresetFixture()
    {
        proc.programChanged = false; // the construction's own name
        proc.addListener (&host);
        outside.createDirectory();
    }

    ~PresetFixture() override
    {
        // Members are destroyed in reverse order, so host goes before proc; detaching here keeps
        // proc from holding a dangling listener.
        proc.removeListener (&host);
        presets.deleteRecursively();
        outside.deleteRecursively();
    }

    /** Writes the test product's state, with `gain` as input gain, to `file`. */
    static void writePreset (const juce::File& file, double gain, const juce::String& version = "0.9.0")
    {
        // A separate instance produces the file, so proc keeps its own values, name and undo
        // history until the load under test.
        TestProduct other;
        other.params.setProperty (inputgainKey, gain, nullptr);
        juce::MemoryBlock bytes;
        other.getStateInformation (bytes);
        auto text = bytes.toString();

        // The search text has to match the serialised attribute exactly. If the product's state
        // carried another version, nothing would be replaced and the version argument would have
        // no effect.
        if (version != "0.9.0")
            text = text.replace ("version=\"0.9.0\"", "version=\"" + version + "\"");

        // Nested names such as Keys/Soft/Pad need their folders before the file can be written.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, "\r\n");
    }

    // The path is set before the request is appended, so whoever listens for the added child finds
    // it complete. Requests are handled during the append: tests look for an empty guiEvents right
    // after this call.
    void post (const juce::Identifier& type, const juce::String& path)
    {
        juce::ValueTree request (type);
        request.setProperty (GK::filepath, path, nullptr);
        proc.guiEvents.appendChild (request, nullptr);
    }

    double inputGain() const { return static_cast<double> (proc.params.getProperty (inputgainKey)); }
    juce::String progName() const { return proc.params.getProperty (GK::progname).toString(); }

    /** Runs blocks of 256 samples until the stage is fully dry (or a bound is reached). */
    void runUntilDry()
    {
        juce::AudioBuffer<double> buffer (4, 256);
        juce::MidiBuffer midi;

        // The bound is 100 * 256 = 25600 samples, about 0.58 s at 44.1 kHz. Reaching it raises no
        // failure here, so a test that relies on a dry stage has to assert that itself.
        for (int i = 0; i < 100 && ! proc.bypassStage.isFullyDry(); ++i)
        {
            // Processing happens in place, so the previous block's output has to be wiped before
            // the buffer serves as input again.
            buffer.clear();
            proc.processBlock (buffer, midi);
        }
    }

    void runBlock()
    {
        juce::AudioBuffer<double> buffer (4, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        proc.processBlock (buffer, midi);
    }

    /** One block of 256 samples of 1.0 on the main channels; the last output sample. */
    double runBlockOfOnes()
    {
        juce::AudioBuffer<double> buffer (4, 256);
        buffer.clear();

        // Channels 2 and 3 stay silent; the signal goes to the first two.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0, 256);

        juce::MidiBuffer midi;
        proc.processBlock (buffer, midi);
        return buffer.getSample (0, 255);
    }
};
} // namespace

TEST_F (PresetFixture, LoadNamesThePresetByItsPathBelowThePresetsFolder)
{
    struct Case
    {
        juce::File file;
        const char* name;
    };

    // Folders below the presets folder stay in the name, joined by forward slashes and without the
    // extension. A file from elsewhere is named by its bare file name.
    for (const auto& c : { Case { presets.getChildFile ("Bass/Warm.trnlpreset"), "Bass/Warm" },
                           Case { presets.getChildFile ("Keys/Soft/Pad.trnlpreset"), "Keys/Soft/Pad" },
                           Case { presets.getChildFile ("Plain.trnlpreset"), "Plain" },
                           Case { outside.getChildFile ("Lead.trnlpreset"), "Lead" } })
    {
        writePreset (c.file, -7.0);
        // Puts the gain back to 0, otherwise the -7 loaded in the previous round would satisfy the
        // check even if this load did nothing.
        proc.params.setProperty (inputgainKey, 0.0, nullptr);
        proc.loadPresetFile (c.file);
        EXPECT_EQ (progName(), c.name);
        EXPECT_DOUBLE_EQ (inputGain(), -7.0);
        EXPECT_FALSE (proc.loadingPreset.load());
    }
}

TEST_F (PresetFixture, PresetLoadKeepsUndoStampsTheTransactionAndKeepsTheBypass)
{
    proc.hostParams[0]->setValue (1.0f);
    proc.params.setProperty (GK::bypass, true, nullptr);
    const auto file = presets.getChildFile ("A.trnlpreset");
    writePreset (file, -3.0);

    // Passing the undo manager makes this edit undoable, so there is history before the load that
    // the load could wipe.
    proc.params.setProperty (drywetmixKey, 50.0, &proc.undoManager);
    proc.loadPresetFile (file);

    EXPECT_TRUE (proc.undoManager.canUndo());
    const auto stamp = static_cast<juce::int64> (proc.params.getProperty (GK::presetundotimestamp));
    EXPECT_EQ (stamp, proc.undoManager.getTimeOfUndoTransaction().toMilliseconds());
    EXPECT_GT (stamp, 0);
    EXPECT_TRUE (static_cast<bool> (proc.params.getProperty (GK::bypass)));

    // Values are announced without gestures while a preset loads.
    EXPECT_EQ (host.countGestures (1, true), 0);

    // The host's program change is counted after a timer tick, which is where the notification is
    // delivered.
    proc.timerCallback();
    EXPECT_EQ (host.programChanges, 1);

    // One undo takes the load back, name included.
    proc.undoManager.undo();
    EXPECT_DOUBLE_EQ (inputGain(), 0.0);
    EXPECT_EQ (progName(), "Init");
}

TEST_F (PresetFixture, RefusedPresetsKeepTheStateAndItsName)
{
    const auto otherProduct = presets.getChildFile ("Other.trnlpreset");
    writePreset (otherProduct, -5.0);
    // Starts from a valid file and changes the magic alone, so a refusal can't be due to anything
    // else in the content.
    otherProduct.replaceWithText (otherProduct.loadFileAsString().replace ("magic=\"Tornel\"", "magic=\"Other\""));

    const auto newer = presets.getChildFile ("Newer.trnlpreset");
    writePreset (newer, -5.0, "1.2.8");

    const auto truncated = presets.getChildFile ("Truncated.trnlpreset");
    writePreset (truncated, -5.0);
    truncated.replaceWithText (truncated.loadFileAsString().dropLastCharacters (40));

    const auto garbage = presets.getChildFile ("Garbage.trnlpreset");
    {
        juce::MemoryBlock junk;
        // The fixed seed gives the same 3000 bytes on each run, which keeps a failure
        // reproducible.
        juce::Random r (5);
        for (int i = 0; i < 3000; ++i)
        {
            const auto b = (char) r.nextInt (256);
            junk.append (&b, 1);
        }
        garbage.replaceWithData (junk.getData(), junk.getSize());
    }

    const auto oversized = presets.getChildFile ("Huge.trnlpreset");
    {
        // The inner scope closes the stream, and so flushes it, before the file is loaded. It ends
        // up 17 MiB long.
        juce::FileOutputStream out (oversized);
        juce::MemoryBlock zeros (1 << 20, true);
        for (int i = 0; i < 17; ++i)
            out.write (zeros.getData(), zeros.getSize());
    }

    const auto empty = presets.getChildFile ("Empty.trnlpreset");
    empty.create();
    const auto folder = presets.getChildFile ("Folder.trnlpreset");
    // A path that exists and has the right extension but is a directory.
    folder.createDirectory();

    for (const auto& file : { otherProduct, newer, truncated, garbage, oversized, empty, folder,
                              presets.getChildFile ("Missing.trnlpreset"), juce::File() })
    {
        proc.loadPresetFile (file);
        // A program change left pending by a refused load would reach the host on this tick, so
        // the zero count below covers it too.
        proc.timerCallback();
        EXPECT_EQ (progName(), "Init") << file.getFileName();
        EXPECT_DOUBLE_EQ (inputGain(), 0.0) << file.getFileName();
        EXPECT_EQ (host.programChanges, 0) << file.getFileName();
        EXPECT_FALSE (proc.loadingPreset.load());
    }
}

TEST_F (PresetFixture, ExportWritesTheStateAndRefreshesInitStateOnlyForTheInitPreset)
{
    proc.params.setProperty (inputgainKey, -11.0, nullptr);
    const auto target = outside.getChildFile ("Exported.trnlpreset");
    post (GK::exportprogram, target.getFullPathName());

    EXPECT_EQ (proc.guiEvents.getNumChildren(), 0);
    juce::MemoryBlock expected;
    proc.getStateInformation (expected);
    juce::MemoryBlock written;
    target.loadFileAsData (written);
    // The export is byte for byte what getStateInformation returns, line endings included.
    EXPECT_EQ (written, expected);
    EXPECT_EQ (progName(), "Init");
    // An export to an ordinary path leaves the gain in initState at 0; the export to the init
    // preset's path further down moves it to -11.
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.initState.getChildWithName (GK::params).getProperty (inputgainKey)), 0.0);

    const auto initPath = PluginProcessor::getInitPresetFile().getFullPathName();
    post (GK::exportprogram, initPath.replace ("Init.trnlpreset", "INIT.TRNLPRESET")); // letter case does not matter
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.initState.getChildWithName (GK::params).getProperty (inputgainKey)), -11.0);

    // An unwritable path fails quietly.
    post (GK::exportprogram, "/proc/tornel-cannot-write-here/x.trnlpreset");
    post (GK::exportprogram, "relative/path.trnlpreset");
    EXPECT_EQ (proc.guiEvents.getNumChildren(), 0);
}

TEST_F (PresetFixture, DeferredLoadFadesIntoBypassLoadsOnceAndReleases)
{
    proc.prepareToPlay (44100.0, 256);
    const auto first = presets.getChildFile ("First.trnlpreset");
    const auto second = presets.getChildFile ("Second.trnlpreset");
    writePreset (first, -1.0);
    writePreset (second, -2.0);

    runBlock();
    post (GK::loadprogram, first.getFullPathName());
    // Arrives before the first load has run and replaces its path: one pending path is kept and
    // the latest request wins.
    post (GK::loadprogram, second.getFullPathName());
    EXPECT_EQ (proc.guiEvents.getNumChildren(), 0);
    EXPECT_TRUE (proc.bypassStage.internalBypass.load());
    EXPECT_EQ (proc.pendingPresetPath, second.getFullPathName());

    // Audio is running and the fade has not finished: the load waits.
    runBlock();
    proc.timerCallback();
    EXPECT_DOUBLE_EQ (inputGain(), 0.0);

    runUntilDry();
    ASSERT_TRUE (proc.bypassStage.isFullyDry());
    proc.timerCallback();
    EXPECT_DOUBLE_EQ (inputGain(), -2.0);
    EXPECT_EQ (progName(), "Second");
    EXPECT_TRUE (proc.pendingPresetPath.isEmpty());
    // The load merely asks for the release. The internal bypass is dropped inside a later
    // processBlock, once the product reports it is ready.
    EXPECT_TRUE (proc.bypassStage.releasePending.load());

    // The product holds the release until it is ready.
    proc.readyForBypassChange = false;
    runBlock();
    EXPECT_TRUE (proc.bypassStage.internalBypass.load());

    proc.readyForBypassChange = true;
    runBlock();
    EXPECT_FALSE (proc.bypassStage.internalBypass.load());
    EXPECT_FALSE (proc.bypassStage.releasePending.load());
    EXPECT_FALSE (proc.bypassStage.bypassed);
    EXPECT_GT (proc.bypassStage.fadeRemaining.load(), 0.0); // fading back in
}

// A host that prepares again during the fade of a deferred load: the load survives the reset and
// completes within one fade after it; the new values are in the tree and in the audio.
TEST_F (PresetFixture, DeferredLoadSurvivesAPrepareDuringItsFade)
{
    // Makes the output follow the input gain in the tree, so the last check can read the loaded
    // value from the audio.
    proc.hookMode = HookMode::treeGain;
    proc.prepareToPlay (44100.0, 256);
    const auto file = presets.getChildFile ("Quiet.trnlpreset");
    writePreset (file, -20.0);

    runBlockOfOnes();
    post (GK::loadprogram, file.getFullPathName());
    runBlockOfOnes();
    proc.timerCallback();
    ASSERT_DOUBLE_EQ (inputGain(), 0.0); // still fading: the load waits
    ASSERT_FALSE (proc.bypassStage.isFullyDry());

    // Resets the stage at a new sample rate while the load is still pending, so the fade has to be
    // completed at 48 kHz.
    proc.prepareToPlay (48000.0, 256);

    // Audio runs on, the timer ticking between blocks.
    const int fadeLength = 2400; // 50 ms at 48 kHz
    int samplesSincePrepare = 0;

    while (std::abs (inputGain() + 20.0) > 1e-9 && samplesSincePrepare < 100 * fadeLength)
    {
        runBlockOfOnes();
        samplesSincePrepare += 256;
        proc.timerCallback();
    }

    EXPECT_DOUBLE_EQ (inputGain(), -20.0);
    // Time advances in whole blocks: nine blocks are 2304 samples and pass, a tenth would make
    // 2560 and fail.
    EXPECT_LE (samplesSincePrepare, fadeLength);
    EXPECT_EQ (progName(), "Quiet");
    EXPECT_TRUE (proc.pendingPresetPath.isEmpty());

    // The internal bypass is released and the processed signal fades back in, at the new gain.
    double last = 0.0;

    for (int i = 0; i < 100 && (proc.bypassStage.internalBypass.load() || proc.bypassStage.fadeRemaining.load() > 0.0); ++i)
        last = runBlockOfOnes();

    // The loop may stop on a block that still held the end of the fade, so one more block is run.
    // With an input of 1.0, its last sample is the gain itself: -20 dB gives 0.1.
    last = runBlockOfOnes();
    EXPECT_FALSE (proc.bypassStage.internalBypass.load());
    EXPECT_NEAR (last, juce::Decibels::decibelsToGain (-20.0), 1e-12);
}

// Without prepareToPlay or any block there is no fade to wait for, so the first tick loads. The
// release stays pending because no block comes to carry it out.
TEST_F (PresetFixture, DeferredLoadRunsOnTheNextTickWhenNoAudioRuns)
{
    const auto file = presets.getChildFile ("Idle.trnlpreset");
    writePreset (file, -4.0);

    post (GK::loadprogram, file.getFullPathName());
    proc.timerCallback();
    EXPECT_DOUBLE_EQ (inputGain(), -4.0);
    EXPECT_TRUE (proc.bypassStage.releasePending.load());
}

// A failed load has to ask for the release as well, or the processor would stay in its internal
// bypass.
TEST_F (PresetFixture, DeferredLoadOfAMissingFileReleasesTheBypass)
{
    proc.prepareToPlay (44100.0, 256);
    post (GK::loadprogram, presets.getChildFile ("Nowhere.trnlpreset").getFullPathName());
    runUntilDry();
    proc.timerCallback();

    EXPECT_EQ (progName(), "Init");
    EXPECT_TRUE (proc.bypassStage.releasePending.load());
    runBlock();
    EXPECT_FALSE (proc.bypassStage.internalBypass.load());
}

TEST_F (PresetFixture, EmptyFilePathIsANoOpThatLeavesNoBypass)
{
    proc.prepareToPlay (44100.0, 256);
    post (GK::loadprogram, "");

    EXPECT_FALSE (proc.bypassStage.internalBypass.load());
    EXPECT_TRUE (proc.pendingPresetPath.isEmpty());
    runBlock();
    EXPECT_FALSE (proc.bypassStage.bypassed);
    EXPECT_EQ (proc.guiEvents.getNumChildren(), 0);
}

TEST_F (PresetFixture, UnknownRequestsAreRemovedWithoutEffect)
{
    // A deep copy is needed, since a plain ValueTree assignment would share the data and compare
    // equal whatever happened.
    const auto before = proc.state.createCopy();
    juce::ValueTree request ("somethingelse");
    request.setProperty (GK::val, 3, nullptr);
    proc.guiEvents.appendChild (request, nullptr);

    EXPECT_EQ (proc.guiEvents.getNumChildren(), 0);
    EXPECT_TRUE (proc.state.isEquivalentTo (before));
}
