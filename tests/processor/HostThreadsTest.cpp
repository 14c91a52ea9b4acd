// The product processor hosted the way hosts deadlocked older builds: the host's UI thread (JUCE's
// message thread) blocked on a worker that calls the plug-in, or busy with work of its own.

#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "support/HostThreads.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;
using SK = plkv::SaturationKeys;
using plkv::test::returnsWhileMessageThreadIsBlockedOnIt;
using plkv::test::returnsWhileMessageThreadIsBusy;

constexpr size_t driveSlot = 36; // "Saturation Drive"

struct ProductHostThreadsTest : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;

    double driveIn (TornelAudioProcessor& p)
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (p);
        return static_cast<double> (p.state.getChildWithName (SK::saturation).getProperty (GK::drive));
    }

    juce::MemoryBlock stateWithDrive (double dB)
    {
        TornelAudioProcessor other;
        other.state.getChildWithName (SK::saturation).setProperty (GK::drive, dB, nullptr);
        juce::MemoryBlock bytes;
        other.getStateInformation (bytes);
        return bytes;
    }

    void hostWrite (size_t slot, float normalised)
    {
        auto& p = *proc.hostParams[slot];
        p.setValue (normalised);
        p.sendValueChangedMessageToListeners (normalised);
    }
};
} // namespace

TEST_F (ProductHostThreadsTest, HostCallsReturnWhileTheMessageThreadIsBlockedOnThem)
{
    ASSERT_EQ (proc.hostParams[driveSlot]->getName (64), "Saturation Drive");
    proc.prepareToPlay (48000.0, 512);
    const auto saved = stateWithDrive (12.0);

    // A host write still queued for the timer loses to the state loaded after it.
    hostWrite (driveSlot, plkv::pr::saturationDrive.convertTo0to1 (30.0f));

    EXPECT_TRUE (returnsWhileMessageThreadIsBlockedOnIt ([&] { proc.setStateInformation (saved.getData(), static_cast<int> (saved.getSize())); }));
    EXPECT_DOUBLE_EQ (driveIn (proc), 12.0);
    EXPECT_FLOAT_EQ (proc.hostParams[driveSlot]->value.load(), 12.0f);

    hostWrite (driveSlot, plkv::pr::saturationDrive.convertTo0to1 (24.0f));
    juce::MemoryBlock resaved;
    EXPECT_TRUE (returnsWhileMessageThreadIsBlockedOnIt ([&] { proc.getStateInformation (resaved); }));
    TornelAudioProcessor restored;
    restored.setStateInformation (resaved.getData(), static_cast<int> (resaved.getSize()));
    EXPECT_NEAR (driveIn (restored), 24.0, 1.0e-4);

    EXPECT_TRUE (returnsWhileMessageThreadIsBlockedOnIt ([&] { proc.prepareToPlay (96000.0, 256); }));
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params[GK::samplerate]), 96000.0);

    EXPECT_TRUE (returnsWhileMessageThreadIsBlockedOnIt ([&] { proc.changeProgramName (0, "Drums|Room"); }));
    EXPECT_EQ (proc.params[GK::progname].toString(), "Drums/Room");
}

TEST_F (ProductHostThreadsTest, HostCallsReturnWhileTheMessageThreadIsBusy)
{
    proc.prepareToPlay (48000.0, 512);
    const auto saved = stateWithDrive (-6.0);

    EXPECT_TRUE (returnsWhileMessageThreadIsBusy ([&] { proc.setStateInformation (saved.getData(), static_cast<int> (saved.getSize())); }));
    EXPECT_DOUBLE_EQ (driveIn (proc), -6.0);
    EXPECT_FLOAT_EQ (proc.hostParams[driveSlot]->value.load(), -6.0f);

    juce::MemoryBlock resaved;
    EXPECT_TRUE (returnsWhileMessageThreadIsBusy ([&] { proc.getStateInformation (resaved); }));
    EXPECT_EQ (resaved, saved);

    EXPECT_TRUE (returnsWhileMessageThreadIsBusy ([&] { proc.prepareToPlay (44100.0, 64); }));
    EXPECT_DOUBLE_EQ (static_cast<double> (proc.params[GK::samplerate]), 44100.0);

    EXPECT_TRUE (returnsWhileMessageThreadIsBusy ([&] { proc.changeProgramName (0, "Lead"); }));
    EXPECT_EQ (proc.getProgramName (0), "Lead");
}

// A host writes every parameter the product binds and at once, without its message loop running,
// restores a saved state (a validator's state test): every slot reports the state's value, also
// after the timer has run. Slots bound to no node (breakpoints 3 to 8) go back to their defaults.
TEST_F (ProductHostThreadsTest, StateLoadedRightAfterWritesToEverySlotWinsOverThem)
{
    proc.prepareToPlay (48000.0, 512);

    juce::MemoryBlock saved;
    proc.getStateInformation (saved); // the present values: a merge alone would change nothing

    std::vector<float> before;
    int written = 0;

    for (size_t slot = 0; slot < proc.hostParams.size(); ++slot)
    {
        auto& p = *proc.hostParams[slot];
        before.push_back (p.getValue());

        if (p.processor() == nullptr)
            continue;

        hostWrite (slot, p.getValue() < 0.5f ? 0.9f : 0.1f);
        ++written;
    }

    ASSERT_GT (written, 8);
    proc.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (int tick = 0; tick < 2; ++tick)
    {
        for (size_t slot = 0; slot < proc.hostParams.size(); ++slot)
            EXPECT_FLOAT_EQ (proc.hostParams[slot]->getValue(), before[slot]) << "slot " << slot << (tick == 0 ? "" : " after the timer");

        proc.timerCallback();
    }
}
