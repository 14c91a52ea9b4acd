// When the keyboard focus drops to nothing, the editor takes it only where that cannot take the
// keys from something else: another application's window, or a modal component over the editor.
// (The editor's own text fields closing and opening: tests/gui/editor/KeyboardFocusTest.cpp.)

#include "support/EditorFixture.h"

#include "gui/toolkit/KeyboardFocusReturn.h"

#include <gtest/gtest.h>

namespace
{

/** A window whose editor has a focusable child, as a plug-in's window with its editor. */
struct EditorWindow : public juce::Component
{
    EditorWindow()
    {
        editor.setWantsKeyboardFocus (true);
        control.setWantsKeyboardFocus (true);
        editor.addAndMakeVisible (control);
        addAndMakeVisible (editor);
        setBounds (40, 40, 300, 200);
        editor.setBounds (getLocalBounds());
        control.setBounds (10, 10, 100, 20);
        addToDesktop (0);
        setVisible (true);
    }

    juce::Component editor, control;
};

class FocusReturn : public ::testing::Test
{
protected:
    plkv::test::ScopedGui gui;
    EditorWindow window;
    plkv::KeyboardFocusReturn focusReturn { [this] { return &window.editor; } };
};

TEST_F (FocusReturn, TheEditorTakesTheFocusThatDroppedToNothingInItsWindow)
{
    ASSERT_TRUE (plkv::test::focusWindowOf (window));
    window.control.grabKeyboardFocus();
    ASSERT_TRUE (window.control.hasKeyboardFocus (false));

    juce::Component::unfocusAllComponents();
    EXPECT_TRUE (plkv::test::pumpUntil ([this] { return window.editor.hasKeyboardFocus (false); }));
}

TEST_F (FocusReturn, FocusThatDroppedWhileAModalComponentBlocksTheEditorStaysWithNobody)
{
    ASSERT_TRUE (plkv::test::focusWindowOf (window));
    window.control.grabKeyboardFocus();

    // A modal box over the editor, as the preset description's call-out: keys go to it anyway.
    juce::Component box;
    box.setBounds (150, 100, 100, 60);
    window.addAndMakeVisible (box);
    box.enterModalState (false);

    juce::Component::unfocusAllComponents();
    ASSERT_TRUE (plkv::test::drainMessages());
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);

    box.exitModalState (0);
}

TEST_F (FocusReturn, FocusInAnotherApplicationsWindowIsNeverTaken)
{
    ASSERT_TRUE (plkv::test::focusWindowOf (window));
    window.control.grabKeyboardFocus();

    // Another window takes the window system's focus, as one the user turned to.
    juce::Component other;
    other.setBounds (400, 40, 200, 100);
    other.addToDesktop (0);
    other.setVisible (true);
    ASSERT_TRUE (plkv::test::focusWindowOf (other));

    juce::Component::unfocusAllComponents();
    ASSERT_TRUE (plkv::test::drainMessages());
    EXPECT_TRUE (other.getPeer()->isFocused()) << "the other window kept the window system's focus";
    EXPECT_FALSE (window.editor.hasKeyboardFocus (true));
}

} // namespace
