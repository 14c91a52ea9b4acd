// Hosts call the plug-in from threads of their own while JUCE runs the plug-in's messages (timer,
// shared-settings changes) on its message thread, which on Linux becomes the host's UI thread once
// an editor is open. Both reach the state tree; and a host may block its UI thread on the very
// thread that calls the plug-in.

#include "PluginProcessorTestSupport.h"

#include "core/DataFolders.h"
#include "core/GlobalSettings.h"
#include "support/HostThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace plkv;
using namespace plkv::test;

namespace
{
/** Counts the property changes of a tree and notes when two threads were inside its
    notifications at the same time. */
struct OverlapSpy : public juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier&) override
    {
        if (changed.hasType (GK::globalparams))
            ++settingsChanges;

        if (++inside > 1)
            overlapped = true;

        // Widens the window in which a second thread would be caught.
        std::this_thread::sleep_for (std::chrono::microseconds (200));
        --inside;
    }

    std::atomic<int> inside { 0 };
    std::atomic<int> settingsChanges { 0 };
    std::atomic<bool> overlapped { false };
};

struct ThreadingFixture : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_EQ (GlobalSettings::getInstanceCount(), 0);
        settingsFile = getSettingsFile();
        ASSERT_NE (settingsFile, juce::File());
        settingsFile.deleteFile();
    }

    void TearDown() override { settingsFile.deleteFile(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File settingsFile;
};

float normalisedGain (double dB) { return testGain.convertTo0to1 (static_cast<float> (dB)); }

double gainIn (const TestProduct& p)
{
    const PluginProcessor::ScopedTreeLock locked (p);
    return static_cast<double> (p.params.getProperty (inputgainKey));
}
} // namespace

// Without settings file, construction writes the defaults into it; the file's change message then
// reaches every instance on the message thread. It must find nothing left to change in the new
// instance's tree, which the constructing thread may still be building.
TEST_F (ThreadingFixture, ConstructionLeavesNoSettingsChangeForTheMessageThread)
{
    TestProduct proc;
    OverlapSpy spy;
    auto root = proc.state;
    root.addListener (&spy);

    pumpMessages (50);

    EXPECT_EQ (spy.settingsChanges.load(), 0);
    root.removeListener (&spy);
}

// State saves and loads, prepares and program renames from a host thread never run while the
// message thread writes the same tree: both hold the processor's tree lock.
TEST_F (ThreadingFixture, HostThreadTreeCallsExcludeTheMessageThread)
{
    TestProduct proc;
    juce::MemoryBlock stateA, stateB;
    proc.params.setProperty (inputgainKey, -3.0, nullptr);
    proc.getStateInformation (stateA);
    proc.params.setProperty (inputgainKey, -6.0, nullptr);
    proc.getStateInformation (stateB);

    OverlapSpy spy;
    auto root = proc.state;
    root.addListener (&spy);
    std::atomic<bool> done { false };

    std::thread host ([&] {
        for (int i = 0; i < 60; ++i)
        {
            const auto& bytes = (i % 2) == 0 ? stateA : stateB;
            proc.setStateInformation (bytes.getData(), (int) bytes.getSize());

            juce::MemoryBlock saved;
            proc.getStateInformation (saved);
            proc.prepareToPlay (44100.0 + i, 256);
            proc.changeProgramName (0, "Program " + juce::String (i));
        }

        done = true;
    });

    // The message thread's own work on the tree (the product's timer writes a stamp every tick,
    // under the tree lock as every writer does), with the message loop running in between.
    for (int i = 0; ! done; ++i)
    {
        {
            const PluginProcessor::ScopedTreeLock locked (proc);
            proc.params.setProperty (GK::timestamp, (double) i, nullptr);
        }

        proc.timerCallback();
        pumpMessages (1);
    }

    host.join();

    EXPECT_FALSE (spy.overlapped.load());
    EXPECT_EQ (proc.getProgramName (0), "Program 59");
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params[inputgainKey]), -6.0);
    root.removeListener (&spy);
}

// The deadlock hosts ran into: the host's UI thread (JUCE's message thread) blocks joining a
// worker that restores the state. Every host call returns while the message thread is still
// blocked, and has done all of its work by then.
TEST_F (ThreadingFixture, HostCallsReturnWhileTheMessageThreadIsBlockedOnTheCallingThread)
{
    TestProduct proc;
    proc.prepareToPlay (44100.0, 256);

    TestProduct other;
    other.params.setProperty (inputgainKey, -12.0, nullptr);
    other.params.setProperty (drywetmixKey, 40.0, nullptr);
    juce::MemoryBlock saved;
    other.getStateInformation (saved);

    // A host write still queued for the timer: the load must win over it.
    hostWrite (*proc.hostParams[1], normalisedGain (-30.0));

    EXPECT_TRUE (returnsWhileMessageThreadIsBlockedOnIt ([&] { proc.setStateInformation (saved.getData(), (int) saved.getSize()); }));
    EXPECT_DOUBLE_EQ (gainIn (proc), -12.0);
    EXPECT_FLOAT_EQ (proc.hostParams[1]->value.load(), -12.0f);
    EXPECT_FLOAT_EQ (proc.hostParams[2]->value.load(), 40.0f);
    EXPECT_DOUBLE_EQ (proc.treeInputGain.load(), -12.0);

    // A save includes what the host wrote, though the timer has not run since.
    hostWrite (*proc.hostParams[1], normalisedGain (-24.0));
    juce::MemoryBlock resaved;
    EXPECT_TRUE (returnsWhileMessageThreadIsBlockedOnIt ([&] { proc.getStateInformation (resaved); }));
    other.setStateInformation (resaved.getData(), (int) resaved.getSize());
    EXPECT_NEAR (gainIn (other), -24.0, 1e-4);

    const int preparesBefore = proc.prepareHookCalls;
    EXPECT_TRUE (returnsWhileMessageThreadIsBlockedOnIt ([&] { proc.prepareToPlay (96000.0, 128); }));
    EXPECT_EQ (proc.prepareHookCalls, preparesBefore + 1);
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params[GK::samplerate]), 96000.0);

    EXPECT_TRUE (returnsWhileMessageThreadIsBlockedOnIt ([&] { proc.changeProgramName (0, "Bass|Warm"); }));
    EXPECT_EQ (proc.params[GK::progname].toString(), "Bass/Warm");
}

// The same while the message thread is busy with work of its own for two seconds.
TEST_F (ThreadingFixture, HostCallsReturnWhileTheMessageThreadIsBusy)
{
    TestProduct proc;
    proc.prepareToPlay (44100.0, 256);

    TestProduct other;
    other.params.setProperty (inputgainKey, -9.0, nullptr);
    juce::MemoryBlock saved;
    other.getStateInformation (saved);

    hostWrite (*proc.hostParams[2], 0.25f);
    juce::MemoryBlock before;
    EXPECT_TRUE (returnsWhileMessageThreadIsBusy ([&] { proc.getStateInformation (before); }));
    EXPECT_NE (before.toString().indexOf ("drywetmix=\"25"), -1) << before.toString();

    EXPECT_TRUE (returnsWhileMessageThreadIsBusy ([&] { proc.setStateInformation (saved.getData(), (int) saved.getSize()); }));
    EXPECT_DOUBLE_EQ (gainIn (proc), -9.0);
    EXPECT_FLOAT_EQ (proc.hostParams[1]->value.load(), -9.0f);

    EXPECT_TRUE (returnsWhileMessageThreadIsBusy ([&] { proc.prepareToPlay (48000.0, 64); }));
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params[GK::samplerate]), 48000.0);

    EXPECT_TRUE (returnsWhileMessageThreadIsBusy ([&] { proc.changeProgramName (0, "Lead"); }));
    EXPECT_EQ (proc.getProgramName (0), "Lead");
}

// Offline rendering is what a user exports: a host write before block k is in effect in block k,
// in the tree and in everything that follows the tree, with the message thread blocked throughout.
TEST_F (ThreadingFixture, OfflineRenderTakesEachHostWriteInItsOwnBlockWhileTheMessageThreadIsBlocked)
{
    TestProduct proc;
    proc.hookMode = HookMode::treeGain;
    proc.setNonRealtime (true);
    proc.prepareToPlay (44100.0, 64);

    constexpr int numBlocks = 50;
    std::vector<float> written (numBlocks);
    std::vector<double> inTree (numBlocks), heard (numBlocks);

    const bool rendered = returnsWhileMessageThreadIsBlockedOnIt ([&] {
        juce::AudioBuffer<double> buffer (4, 64);
        juce::MidiBuffer midi;

        for (int k = 0; k < numBlocks; ++k)
        {
            hostWrite (*proc.hostParams[1], normalisedGain (-40.0 + 0.75 * k));
            written[(size_t) k] = proc.hostParams[1]->value.load();

            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0, 64);

            proc.processBlock (buffer, midi);
            heard[(size_t) k] = buffer.getSample (0, 63);
            inTree[(size_t) k] = gainIn (proc);
        }
    });

    ASSERT_TRUE (rendered);

    for (int k = 0; k < numBlocks; ++k)
    {
        SCOPED_TRACE ("block " + std::to_string (k));
        EXPECT_DOUBLE_EQ (inTree[(size_t) k], static_cast<double> (written[(size_t) k]));
        EXPECT_NEAR (heard[(size_t) k], juce::Decibels::decibelsToGain (static_cast<double> (written[(size_t) k])), 1e-12);
    }
}

// The render thread's tree writes and the message thread's own (timer ticks, product work) take
// turns: never two writers inside the tree at once, and every write lands in its block.
TEST_F (ThreadingFixture, OfflineRenderAndMessageThreadTakeTurnsWritingTheTree)
{
    TestProduct proc;
    proc.setNonRealtime (true);
    proc.prepareToPlay (44100.0, 256);

    OverlapSpy spy;
    auto root = proc.state;
    root.addListener (&spy);

    constexpr int numBlocks = 40;
    std::vector<float> written (numBlocks);
    std::vector<double> inTree (numBlocks);
    std::atomic<bool> done { false };

    std::thread render ([&] {
        juce::AudioBuffer<double> buffer (4, 256);
        juce::MidiBuffer midi;

        for (int k = 0; k < numBlocks; ++k)
        {
            hostWrite (*proc.hostParams[1], (float) (k + 1) / (numBlocks + 1));
            written[(size_t) k] = proc.hostParams[1]->value.load();
            buffer.clear();
            proc.processBlock (buffer, midi);
            inTree[(size_t) k] = gainIn (proc);
        }

        done = true;
    });

    for (int i = 0; ! done; ++i)
    {
        {
            const PluginProcessor::ScopedTreeLock locked (proc);
            proc.params.setProperty (GK::timestamp, (double) i, nullptr);
        }

        proc.timerCallback();
        pumpMessages (1);
    }

    render.join();
    root.removeListener (&spy);

    EXPECT_FALSE (spy.overlapped.load());

    for (int k = 0; k < numBlocks; ++k)
        EXPECT_DOUBLE_EQ (inTree[(size_t) k], static_cast<double> (written[(size_t) k])) << "block " << k;
}
