// Editor-less hosts call the plug-in from their own thread while JUCE runs the plug-in's messages
// (timer, shared-settings changes) on its message thread; both reach the state tree.

#include "PluginProcessorTestSupport.h"

#include "core/DataFolders.h"
#include "core/GlobalSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
// message thread works on the same tree.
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

    // The message thread's own work on the tree (the product's timer writes a stamp every tick),
    // with the message loop running in between so the host thread can take its turn.
    for (int i = 0; ! done; ++i)
    {
        proc.params.setProperty (GK::timestamp, (double) i, nullptr);
        pumpMessages (1);
    }

    host.join();

    EXPECT_FALSE (spy.overlapped.load());
    EXPECT_EQ (proc.getProgramName (0), "Program 59");
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params[inputgainKey]), -6.0);
    root.removeListener (&spy);
}
