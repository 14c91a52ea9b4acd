/*
 * Checks a binding that calls one function whenever a parameter changes, whether a host writes the
 * slot or someone writes the tree. Attached with a processor, it takes its values from the slot,
 * in single precision; without one, or when the slot index is rejected, it follows the tree in
 * double precision. A host write and the tree write that follows it are one change, so the
 * function must run once for both. Bindings are locals of each test and end before the processor
 * does.
 */
#include "PluginProcessorTestSupport.h"

#include "core/HostParamValueTreeLL.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace plkv;
using namespace plkv::test;

namespace
{
const juce::Identifier levelKey { "level" };

struct BindingFixture : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    TestProduct proc;
    std::vector<double> calls;

    juce::ValueTree node() { return proc.params; }

    void attach (HostParamValueTreeLL& b, PluginProcessor* p, int index = 3)
    {
        // The function runs during attach() as well, with the starting value, so many tests clear
        // calls before the part they measure.
        b.attach (p, proc.params, levelKey, &testGain, "Level", "Lvl", index, [this] (double v) { calls.push_back (v); });
    }
};
} // namespace

TEST_F (BindingFixture, AttachWithAProcessorStartsFromTheSlotsSinglePrecisionValue)
{
    proc.params.setProperty (levelKey, 0.1, nullptr);
    HostParamValueTreeLL b;
    attach (b, &proc);

    ASSERT_EQ (calls.size(), 1u);
    // The slot holds a float: 0.1 becomes about 0.1000000015 when widened again. The next line
    // makes sure the difference is really there.
    EXPECT_EQ (calls[0], static_cast<double> (0.1f));
    EXPECT_NE (calls[0], 0.1);
    EXPECT_EQ (b.hostParam, proc.hostParams[3]);
}

TEST_F (BindingFixture, AttachWithoutAProcessorFollowsTheTreeAlone)
{
    proc.params.setProperty (levelKey, 0.1, nullptr);
    HostParamValueTreeLL b;
    attach (b, nullptr);

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], 0.1);
    EXPECT_EQ (b.hostParam, nullptr);
    // The unbound name shows that slot 3 was left alone, although its index was passed.
    EXPECT_EQ (proc.hostParams[3]->getName (0), "reserve3");
}

TEST_F (BindingFixture, RejectedSlotLeavesTheBindingOnTheTree)
{
    HostParamValueTreeLL b;
    attach (b, &proc, TestProduct::numSlots);
    EXPECT_EQ (b.hostParam, nullptr);
    proc.params.setProperty (levelKey, -3.0, nullptr);
    // The tree route must work without the slot, so a product with too few slots still follows its
    // controls.
    EXPECT_EQ (calls.back(), -3.0);
}

TEST_F (BindingFixture, HostWriteCallsTheFunctionOnceOnTheHostThreadAndNotAgainFromTheTree)
{
    HostParamValueTreeLL b;
    attach (b, &proc);
    calls.clear();

    std::thread::id callbackThread;
    // Replaced after attach(), so the starting call is not recorded here. The function runs on
    // whichever thread writes the value.
    b.callback = [&] (double v) { calls.push_back (v); callbackThread = std::this_thread::get_id(); };

    std::thread hostThread ([&] { hostWrite (*proc.hostParams[3], 0.5f); });
    // Read before join(), since a joined std::thread reports the ID of no thread.
    const auto hostId = hostThread.get_id();
    hostThread.join();

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (callbackThread, hostId);
    EXPECT_EQ (calls[0], static_cast<double> (testGain.convertFrom0to1 (0.5f)));

    proc.timerCallback(); // the tree write of the host value
    EXPECT_EQ (calls.size(), 1u);
}

TEST_F (BindingFixture, EditorWritesReachTheFunctionOnceAsTheSlotsValue)
{
    HostParamValueTreeLL b;
    attach (b, &proc);

    // The tree and the slot hand over the same (single-precision) value, so a value that a float
    // cannot hold exactly does not arrive twice.
    for (const double value : { -6.0, 0.1, -6.0 })
    {
        calls.clear();
        proc.params.setProperty (levelKey, value, &proc.undoManager);
        ASSERT_EQ (calls.size(), 1u) << value;
        EXPECT_EQ (calls[0], static_cast<double> (static_cast<float> (value))) << value;
    }

    calls.clear();
    proc.params.setProperty (levelKey, -6.0, &proc.undoManager); // unchanged: nothing
    EXPECT_TRUE (calls.empty());
}

TEST_F (BindingFixture, SameKeyOnANodeBelowIsTakenOtherKeysAreNot)
{
    HostParamValueTreeLL b;
    attach (b, nullptr);
    juce::ValueTree child ("child");
    proc.params.appendChild (child, nullptr);
    calls.clear();

    // ValueTree listeners also hear changes in nodes below, and the binding looks at the key and
    // not at the node. Nested nodes that reuse the key therefore reach the function.
    child.setProperty (levelKey, 5.0, nullptr);
    child.setProperty ("other", 6.0, nullptr);
    EXPECT_EQ (calls, std::vector<double> { 5.0 });
}

TEST_F (BindingFixture, DestroyedBindingIsNotReachedByLaterHostWrites)
{
    auto b = std::make_unique<HostParamValueTreeLL>();
    attach (*b, &proc);
    // Ends the binding while the slot and tree live on, so either one could still call it. Both
    // routes are tried below.
    b.reset();
    calls.clear();

    hostWrite (*proc.hostParams[3], 0.9f);
    proc.params.setProperty (levelKey, 1.0, nullptr);
    EXPECT_TRUE (calls.empty());
}

TEST_F (BindingFixture, SecondAttachLeavesTheEarlierSlot)
{
    HostParamValueTreeLL b;
    attach (b, &proc, 3);
    attach (b, &proc, 4);
    calls.clear();

    // No tick follows, so the tree is not written and the calls counted here come from the slots
    // alone.
    hostWrite (*proc.hostParams[3], 0.2f);
    EXPECT_TRUE (calls.empty());
    hostWrite (*proc.hostParams[4], 0.2f);
    EXPECT_EQ (calls.size(), 1u);
}
