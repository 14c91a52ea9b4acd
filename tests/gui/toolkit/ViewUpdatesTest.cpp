// The message-thread copy of a subtree that views and preview engines follow.

#include "support/EditorFixture.h"

#include "gui/toolkit/ViewUpdates.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** Counts what a listener attached to one node of the copy hears. */
struct Heard : public juce::ValueTree::Listener
{
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++added; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++removed; }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changed; }

    int added = 0, removed = 0, changed = 0;
};

juce::ValueTree item (double x)
{
    juce::ValueTree t ("item");
    t.setProperty ("x", x, nullptr);
    return t;
}
} // namespace

// A list inside the followed subtree whose items all go and come back (a preset's breakpoints):
// a listener attached to the copy's list keeps hearing it, and the copy ends equal to the live tree.
TEST (SubtreeMirror, AListWhoseItemsComeAndGoStaysTheSameNodeOfTheCopy)
{
    juce::Component owner;
    juce::ValueTree live ("engine");
    live.setProperty ("asym", 0, nullptr);
    juce::ValueTree list ("list");
    live.appendChild (list, nullptr);

    for (double x : { -0.5, 0.5 })
        list.appendChild (item (x), nullptr);

    plkv::SubtreeMirror mirror (owner);
    mirror.follow (live);
    auto copiedList = mirror.getCopy().getChildWithName ("list");
    Heard heard;
    copiedList.addListener (&heard);

    list.removeAllChildren (nullptr);
    live.setProperty ("asym", 1, nullptr);

    for (double x : { -0.6, -0.1, 0.35, 0.8 })
        list.appendChild (item (x), nullptr);

    list.getChild (2).setProperty ("x", 0.4, nullptr);

    EXPECT_TRUE (mirror.getCopy().getChildWithName ("list") == copiedList);
    EXPECT_TRUE (mirror.getCopy().isEquivalentTo (live));
    EXPECT_EQ (copiedList.getNumChildren(), 4);
    EXPECT_GE (heard.added, 4);
    EXPECT_GE (heard.removed, 2);
    EXPECT_GE (heard.changed, 1);
    copiedList.removeListener (&heard);
}

// Written on another thread, the copy changes only when the message loop runs.
TEST (SubtreeMirror, ChangesFromAnotherThreadReachTheCopyOnlyThroughTheMessageLoop)
{
    juce::Component owner;
    juce::ValueTree live ("engine");
    juce::ValueTree list ("list");
    live.appendChild (list, nullptr);
    list.appendChild (item (0.1), nullptr);

    plkv::SubtreeMirror mirror (owner);
    mirror.follow (live);

    std::thread writer ([&]
    {
        list.getChild (0).setProperty ("x", 0.9, nullptr);
        list.appendChild (item (0.2), nullptr);
    });
    writer.join();

    EXPECT_EQ (mirror.getCopy().getChildWithName ("list").getNumChildren(), 1);
    EXPECT_EQ (static_cast<double> (mirror.getCopy().getChildWithName ("list").getChild (0)["x"]), 0.1);

    plkv::test::pumpMessages (20);

    EXPECT_TRUE (mirror.getCopy().isEquivalentTo (live));
}
