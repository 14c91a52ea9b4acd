// The keyboard focus in a real window: the product's editor inside a window of the host's (a
// component that, like a plug-in wrapper's, passes no keys on), mouse and keys sent through that
// window. A key reaches the editor only while the focus lies inside it.

#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "gui/editor/TornelGUI.h"
#include "gui/toolkit/TextInputSheet.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using PK = plkv::ProcessorKeySet;

class KeyboardFocus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& editor = h.open();
        window.setSize (editor.getWidth(), editor.getHeight());
        window.addAndMakeVisible (editor);
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_TRUE (holdWindowFocus (window));

        // The user's first click, on empty top-bar space.
        plkv::test::clickInWindow (h.view(), { 180.0f, 14.0f }, nextTime());
        plkv::test::pumpMessages (20);
        ASSERT_TRUE (h.view().hasKeyboardFocus (true));
    }

    void TearDown() override { window.removeChildComponent (&h.outer()); }

    /** Gives the component's window the X focus (other windows on the display may hold it). */
    static bool holdWindowFocus (juce::Component& c)
    {
        auto* peer = c.getPeer();

        for (int i = 0; i < 50 && peer != nullptr && ! peer->isFocused(); ++i)
        {
            peer->grabFocus();
            plkv::test::pumpMessages (10);
        }

        plkv::test::pumpMessages (20);
        return peer != nullptr && peer->isFocused();
    }

    /** Keys through the host's window, as the window system hands them on. */
    void type (const juce::String& text)
    {
        for (auto c : text)
            window.getPeer()->handleKeyPress (juce::KeyPress (c, 0, c));
    }

    void press (const juce::KeyPress& key) { window.getPeer()->handleKeyPress (key); }

    juce::int64 nextTime() { return time += 1000; }

    double inputGain() { return static_cast<double> (h.params()[PK::inputgain]); }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
    juce::Component window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F (KeyboardFocus, CtrlZReachesTheEditorRightAfterThePopupValueEditorCloses)
{
    auto& knob = h.view().inputGainKnob;

    enum class Close
    {
        returnKey,
        escape,
        clickElsewhere
    };

    for (const auto way : { Close::returnKey, Close::escape, Close::clickElsewhere })
    {
        SCOPED_TRACE (static_cast<int> (way));
        h.params().setProperty (PK::inputgain, 0.0, nullptr);
        h.undo().clearUndoHistory();

        const auto t = nextTime();
        plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t);
        plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t + 150);
        plkv::test::pumpMessages (30);
        type ("-6");

        if (way == Close::returnKey)
            press (juce::KeyPress (juce::KeyPress::returnKey));
        else if (way == Close::escape)
            press (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            plkv::test::clickInWindow (h.view(), { 180.0f, 14.0f }, nextTime());

        // The popup closes through the message loop (a busy machine may take a while).
        EXPECT_TRUE (plkv::test::pumpUntil ([this] { return h.view().hasKeyboardFocus (true); })) << "the focus is back in the editor";
        plkv::test::pumpMessages (20);

        const double written = way == Close::escape ? 0.0 : -6.0;
        EXPECT_EQ (inputGain(), written);

        // An earlier step to undo when Escape wrote nothing.
        if (way == Close::escape)
        {
            h.params().setProperty (PK::inputgain, 3.0, &h.undo());
            h.closeUndoStep();
        }

        press (plkv::test::commandKey ('z'));
        EXPECT_EQ (inputGain(), 0.0) << "Ctrl+Z undid the last step";
    }
}

TEST_F (KeyboardFocus, ThePopupValueEditorsFieldKeepsTheKeysWhenTheWindowGetsTheFocusBackAfterItOpened)
{
    // What a window manager does to a plug-in's window: the first press of the double-click moves
    // the X focus to the host's window and back. The window's notices arrive late, the gain after
    // the box opened, and JUCE then hands the focus to the component that had it before.
    auto& peer = *window.getPeer();
    auto& knob = h.view().inputGainKnob;
    h.params().setProperty (PK::inputgain, 0.0, nullptr);

    peer.handleFocusLoss();
    const auto t = nextTime();
    plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t);
    plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t + 150);
    peer.handleFocusGain();
    plkv::test::pumpMessages (30);

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (focused, nullptr);
    EXPECT_NE (dynamic_cast<juce::TextEditor*> (focused), nullptr) << "the field has the focus";

    type ("-6");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    plkv::test::pumpMessages (20);
    EXPECT_EQ (inputGain(), -6.0);
}

TEST_F (KeyboardFocus, TheSheetsFieldTakesTheKeysWhenTheWindowGetsTheFocusBackFromTheMenuThatAskedForIt)
{
    // The window system's notices as a host's window meets them: the preset menu (a window of its
    // own) takes the focus; the sheet opens as its item is clicked; the focus comes back to the
    // editor's window only afterwards, and JUCE hands it to the component that had it before.
    auto& peer = *window.getPeer();
    peer.handleFocusLoss();

    std::vector<std::pair<bool, std::string>> answers;
    plkv::showTextInputSheet ("Add preset to menu.", "Edit the preset name here.", "Init", &h.view(),
                              [&answers] (bool cancelled, const std::string& text) { answers.emplace_back (cancelled, text); });
    plkv::test::pumpMessages (20);

    peer.handleFocusGain();

    // The window's focus notices reach the sheet through the message loop.
    plkv::TextInputSheet* sheet = nullptr;

    for (auto* c : h.view().getChildren())
        if (auto* s = dynamic_cast<plkv::TextInputSheet*> (c))
            sheet = s;

    ASSERT_NE (sheet, nullptr);
    EXPECT_TRUE (plkv::test::pumpUntil ([sheet] { return sheet->textEditor().hasKeyboardFocus (false); }));

    type ("Lead");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    plkv::test::pumpMessages (20);

    ASSERT_EQ (answers.size(), 1u) << "Return reached the sheet";
    EXPECT_FALSE (answers[0].first);
    EXPECT_EQ (answers[0].second, "Lead") << "the typed name replaced the selected default";
}

} // namespace
