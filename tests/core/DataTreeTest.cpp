/*
 * Pins down which callbacks a DataTree calls for a change in its juce::ValueTree, in what order
 * and how often. The tests write through the DataTree or straight to the tree, and the callbacks
 * record what they hear in captured locals. Registering a per-key callback already calls it once,
 * so several tests reset their record between registration and the change they examine.
 */
#include "core/DataTree.h"

#include <gtest/gtest.h>

#include <vector>

using plkv::DataTree;

namespace
{
const juce::Identifier nodeType { "node" };
const juce::Identifier childType { "child" };
const juce::Identifier keyA { "a" };
const juce::Identifier keyB { "b" };
} // namespace

TEST (DataTree, PropertyCallbackOnAMissingKeyIsCalledOnceWithVoid)
{
    DataTree dt (nodeType, nullptr);
    std::vector<juce::var> seen;
    dt.addPropertyCallback (keyA, [&] (const juce::var& v) { seen.push_back (v); });

    ASSERT_EQ (seen.size(), 1u);
    EXPECT_TRUE (seen[0].isVoid());
}

TEST (DataTree, SetPropertyWithCallbackOnAnInvalidNodeRegistersAndCallsOnceWithoutWriting)
{
    DataTree dt;
    std::vector<juce::var> seen;
    // There is no node to store the 3, yet the callback still receives it and stays registered for
    // a later node.
    dt.setPropertyWithCallback (keyA, 3, [&] (const juce::var& v) { seen.push_back (v); });

    EXPECT_FALSE (dt.tree.isValid());
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (static_cast<int> (seen[0]), 3);

    // A node assigned later is heard without a further registration.
    juce::ValueTree node (nodeType);
    // Attaching a node without the key makes no call: the count of two below is the registration
    // plus the write of 4.
    dt.setTree (node, nullptr);
    node.setProperty (keyA, 4, nullptr);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (static_cast<int> (seen[1]), 4);
}

TEST (DataTree, ReplacingACallbackLetsTheOldOneHearTheWriteAndCallsTheNewOneOnce)
{
    juce::UndoManager undo;
    DataTree dt (nodeType, &undo);
    std::vector<std::pair<char, int>> calls;

    dt.addPropertyCallback (keyA, [&] (const juce::var& v) { calls.push_back ({ 'o', (int) v }); });
    // Drops the registration call, which was recorded as ('o', 0) because a void var converts to
    // 0.
    calls.clear();
    dt.setPropertyWithCallback (keyA, 7, [&] (const juce::var& v) { calls.push_back ({ 'n', (int) v }); });

    // The write comes first, while the old callback is still registered, so 'o' hears 7. Only then
    // does the new one take its place and get its single registration call, also with 7.
    const std::vector<std::pair<char, int>> expected { { 'o', 7 }, { 'n', 7 } };
    EXPECT_EQ (calls, expected);
    EXPECT_TRUE (undo.canUndo()); // the write went through the undo manager

    dt.tree.setProperty (keyA, 8, nullptr);
    EXPECT_EQ (calls.back(), std::make_pair ('n', 8));
    // Two calls from the replacement plus one for the 8: the old callback stayed silent.
    EXPECT_EQ (calls.size(), 3u);
}

TEST (DataTree, ChildPropertyChangesReachTheGeneralCallbackOnly)
{
    DataTree dt (nodeType, nullptr);
    juce::ValueTree child (childType);
    dt.tree.appendChild (child, nullptr);

    std::vector<juce::ValueTree> changedNodes;
    int perKey = 0;
    dt.onPropertyChanged = [&] (juce::ValueTree& t, juce::Identifier) { changedNodes.push_back (t); };
    dt.addPropertyCallback (keyA, [&] (const juce::var&) { ++perKey; });
    perKey = 0;

    // A ValueTree listener also hears changes in descendants, so the key alone does not show that
    // the node's own property changed.
    child.setProperty (keyA, 1, nullptr);
    ASSERT_EQ (changedNodes.size(), 1u);
    EXPECT_EQ (changedNodes[0], child);
    EXPECT_EQ (perKey, 0);

    // On the node itself the general callback runs first, then the per-key one.
    std::vector<char> order;
    dt.onPropertyChanged = [&] (juce::ValueTree&, juce::Identifier) { order.push_back ('g'); };
    dt.addPropertyCallback (keyA, [&] (const juce::var&) { order.push_back ('k'); });
    // Registering the new callback has just pushed a 'k', which would spoil the order.
    order.clear();
    dt.tree.setProperty (keyA, 2, nullptr);
    EXPECT_EQ (order, (std::vector<char> { 'g', 'k' }));
}

TEST (DataTree, ChildAddedTwoLevelsDownReportsItsDirectParentAndRemovalsTheFormerIndex)
{
    DataTree dt (nodeType, nullptr);
    juce::ValueTree middle (childType);
    dt.tree.appendChild (middle, nullptr);

    juce::ValueTree parentSeen, childSeen;
    int removedIndex = -1;
    dt.onChildAdded = [&] (juce::ValueTree& p, juce::ValueTree& c) { parentSeen = p; childSeen = c; };
    dt.onChildRemoved = [&] (juce::ValueTree&, juce::ValueTree&, int i) { removedIndex = i; };

    juce::ValueTree leaf (childType);
    // An older sibling puts leaf at index 1, so a removal index of 1 cannot be mistaken for a
    // default of 0.
    middle.appendChild (juce::ValueTree (childType), nullptr);
    middle.appendChild (leaf, nullptr);
    EXPECT_EQ (parentSeen, middle);
    EXPECT_EQ (childSeen, leaf);

    middle.removeChild (leaf, nullptr);
    EXPECT_EQ (removedIndex, 1);
}

TEST (DataTree, ACallbackMayReplaceItselfWhileRunning)
{
    DataTree dt (nodeType, nullptr);
    int second = 0;
    // Registration passes void, which reads as 0, so the swap waits for the write of 1. The
    // function is then replaced during its own call, so the DataTree must keep it alive until it
    // returns.
    dt.addPropertyCallback (keyA, [&] (const juce::var& v) {
        if ((int) v == 1)
            dt.addPropertyCallback (keyA, [&] (const juce::var&) { ++second; });
    });

    dt.tree.setProperty (keyA, 1, nullptr);
    EXPECT_EQ (second, 1); // called once on registration
    dt.tree.setProperty (keyA, 2, nullptr);
    EXPECT_EQ (second, 2);
}

TEST (DataTree, DestroyedDataTreeHearsNothing)
{
    juce::ValueTree node (nodeType);
    int calls = 0;
    {
        // The node outlives this DataTree, so the destructor has to detach from it; otherwise the
        // write below would call into a dead object.
        DataTree dt (node, nullptr);
        dt.onPropertyChanged = [&] (juce::ValueTree&, juce::Identifier) { ++calls; };
    }
    node.setProperty (keyB, 1, nullptr);
    EXPECT_EQ (calls, 0);
}
