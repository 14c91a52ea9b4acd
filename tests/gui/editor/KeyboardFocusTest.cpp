// The keyboard focus in a real window: the product's editor inside a window of the host's (a
// component that, like a plug-in wrapper's, passes no keys on), mouse and keys sent through that
// window. A key reaches the editor only while the focus lies inside it.

#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "gui/editor/PresetSection.h"
#include "gui/editor/SettingsPane.h"
#include "gui/editor/TornelGUI.h"
#include "gui/modulation/KnobView.h"
#include "gui/toolkit/PopupValueEditor.h"
#include "gui/toolkit/TextInputSheet.h"
#include "processor/KnobController.h"

#include "../../../tools/testhost/X11Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;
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
        ASSERT_TRUE (plkv::test::focusWindowOf (window));

        // The user's first click, on empty top-bar space.
        plkv::test::clickInWindow (h.view(), { 180.0f, 14.0f }, nextTime());
        ASSERT_TRUE (plkv::test::pumpUntil ([this] { return h.view().hasKeyboardFocus (true); }));
    }

    void TearDown() override { window.removeChildComponent (&h.outer()); }

    /** Whether the focused component is a popup value editor's field. */
    static bool valueEditorFieldHasTheKeys()
    {
        auto* field = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
        return field != nullptr && dynamic_cast<plkv::LabelPVE*> (field->getParentComponent()) != nullptr;
    }

    /** Keys through the host's window, as the window system hands them on. */
    void type (const juce::String& text)
    {
        for (auto c : text)
            window.getPeer()->handleKeyPress (juce::KeyPress (c, 0, c));
    }

    void press (const juce::KeyPress& key) { window.getPeer()->handleKeyPress (key); }

    juce::int64 nextTime() { return time += 1000; }

    /** A key as the window system hands it on: to the window of this process that holds the X
        focus; false when none does (the key reaches nobody here). */
    static bool pressWhereTheFocusIs (const juce::KeyPress& key)
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            {
                peer->handleKeyPress (key);
                return true;
            }
        }

        return false;
    }

    /** Runs the message loop until everything posted so far has been delivered. */
    static void drainMessages() { EXPECT_TRUE (plkv::test::drainMessages()) << "the message loop stalled"; }

    double inputGain() { return static_cast<double> (h.params()[PK::inputgain]); }

    enum class Close
    {
        returnKey,
        escape,
        clickElsewhere
    };

    static const char* nameOf (Close way)
    {
        return way == Close::returnKey ? "Return" : way == Close::escape ? "Escape" : "a click elsewhere";
    }

    /** Closes an open field the given way; `clickElsewhere` is the click for the third. */
    void close (Close way, const std::function<void()>& clickElsewhere)
    {
        if (way == Close::returnKey)
            press (juce::KeyPress (juce::KeyPress::returnKey));
        else if (way == Close::escape)
            press (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            clickElsewhere();
    }

    /** A text field of the editor: how a user opens it (its text editor, or null), the value it
        edits (none for fields that write nothing), how it closes, and where a click elsewhere lands. */
    struct TextField
    {
        const char* name;
        std::function<juce::TextEditor*()> open;
        std::function<juce::var()> value;
        std::vector<Close> closes;
        std::function<void()> clickElsewhere;
        bool isLabel;
    };

    /** Every text field of the editor. */
    std::vector<TextField> textFields()
    {
        auto& view = h.view();
        auto globals = h.processor().state.getChildWithName (GK::globalparams);
        auto knobs = h.processor().state.getChildWithName (plkv::KnobKeys::knobs);

        const auto settingsBox = [this] (juce::ComboBox& box) -> juce::TextEditor* {
            h.view().showGlobalSettings();
            plkv::test::clickInWindow (box, { 20.0f, 8.0f }, nextTime());

            for (auto* child : box.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    return label->getCurrentTextEditor();

            return nullptr;
        };

        const auto clickOnThePage = [this] { plkv::test::clickInWindow (*h.view().settingsPane, { 100.0f, 100.0f }, nextTime()); };
        const auto clickOnTheTopBar = [this] { plkv::test::clickInWindow (h.view(), { 180.0f, 14.0f }, nextTime()); };
        const std::vector<Close> allWays { Close::returnKey, Close::escape, Close::clickElsewhere };

        return {
            { "gui scale box", [&view, settingsBox] { return settingsBox (view.settingsPane->guiScaleBox); },
              [globals] { return globals[GK::guiscale]; }, allWays, clickOnThePage, true },
            { "redraw rate box", [&view, settingsBox] { return settingsBox (view.settingsPane->redrawRateBox); },
              [globals] { return globals[GK::guirate]; }, allWays, clickOnThePage, true },
            { "preset name",
              [&view] {
                  // Its first click opens the preset menu; the editing starts as the double-click's second.
                  view.presetBar.getNameLabel().showEditor();
                  return view.presetBar.getNameLabel().getCurrentTextEditor();
              },
              [this] { return h.params()[GK::progname]; }, allWays, clickOnTheTopBar, true },
            { "user knob name",
              [this, &view] {
                  h.params().setProperty (PK::visibleenvlfotab, 0, nullptr);
                  auto& label = *view.modulatorPanel.knobPage->labels[0];
                  const auto t = nextTime();
                  plkv::test::clickInWindow (label, { 30.0f, 20.0f }, t);
                  plkv::test::clickInWindow (label, { 30.0f, 20.0f }, t + 150);
                  return label.getCurrentTextEditor();
              },
              [knobs] { return knobs[plkv::KnobKeys::knob1name]; }, allWays, clickOnTheTopBar, true },
            { "preset description",
              [this, &view] {
                  // Return starts a new line: Escape or a click elsewhere closes it.
                  auto* info = view.presetBar.openDescriptionEditor();

                  if (info == nullptr)
                      return static_cast<juce::TextEditor*> (nullptr);

                  plkv::test::clickInWindow (info->getTextEditor(), { 20.0f, 20.0f }, nextTime());
                  return &info->getTextEditor();
              },
              [this] { return h.params()[GK::presetdesc]; }, { Close::escape, Close::clickElsewhere }, clickOnTheTopBar, false },
            { "save sheet",
              [&view] {
                  plkv::showTextInputSheet ("Add preset to menu.", "Edit the preset name here.", "Init", &view,
                                            [] (bool, const std::string&) {});

                  for (auto* c : view.getChildren())
                      if (auto* sheet = dynamic_cast<plkv::TextInputSheet*> (c); sheet != nullptr && sheet->isVisible())
                          return &sheet->textEditor();

                  return static_cast<juce::TextEditor*> (nullptr);
              },
              {}, { Close::returnKey, Close::escape }, {}, false },
        };
    }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
    juce::Component window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F (KeyboardFocus, CtrlZReachesTheEditorRightAfterThePopupValueEditorCloses)
{
    auto& knob = h.view().inputGainKnob;

    for (const auto way : { Close::returnKey, Close::escape, Close::clickElsewhere })
    {
        SCOPED_TRACE (nameOf (way));
        h.params().setProperty (PK::inputgain, 0.0, nullptr);
        h.undo().clearUndoHistory();

        const auto t = nextTime();
        plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t);
        plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t + 150);
        ASSERT_TRUE (plkv::test::pumpUntil (valueEditorFieldHasTheKeys)) << "the box opened";
        type ("-6");

        close (way, [this] { plkv::test::clickInWindow (h.view(), { 180.0f, 14.0f }, nextTime()); });

        // The popup closes through the message loop (a busy machine may take a while).
        EXPECT_TRUE (plkv::test::pumpUntil ([] { return plkv::PopupValueEditor::getNumLiveEditors() == 0; })) << "the box closed";
        EXPECT_TRUE (plkv::test::pumpUntil ([this] { return h.view().hasKeyboardFocus (true); })) << "the focus is back in the editor";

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

TEST_F (KeyboardFocus, CtrlZReachesTheEditorRightAfterAnyTextFieldCloses)
{
    // A field gives its focus away as it goes, and JUCE hands it to nobody: keys then reach the
    // window's top component, past the editor.
    auto& view = h.view();

    for (const auto& field : textFields())
    {
        for (const auto way : field.closes)
        {
            SCOPED_TRACE (juce::String (field.name) + ", closed by " + nameOf (way));

            // An earlier undo step, so that Ctrl+Z shows whether it arrived when the field wrote nothing.
            h.params().setProperty (PK::inputgain, 0.0, nullptr);
            h.undo().clearUndoHistory();
            h.params().setProperty (PK::inputgain, 3.0, &h.undo());
            h.closeUndoStep();

            const auto before = field.value ? field.value() : juce::var();
            auto* editor = field.open();
            ASSERT_NE (editor, nullptr) << "the field opened";
            ASSERT_TRUE (plkv::test::pumpUntil ([editor] { return editor->hasKeyboardFocus (false); })) << "the field has the keys";

            type ("25");

            close (way, field.clickElsewhere);

            // Written and closed through the message loop (a busy machine may take a while). The
            // description writes as it is typed, so Escape keeps that too.
            const bool writes = field.value != nullptr && (way != Close::escape || ! field.isLabel);

            if (writes)
            {
                EXPECT_TRUE (plkv::test::pumpUntil ([&] { return field.value() != before; })) << "the typed text was written";
            }

            EXPECT_TRUE (plkv::test::pumpUntil ([&view] { return view.hasKeyboardFocus (true); })) << "the focus is back in the editor";
            drainMessages();

            press (plkv::test::commandKey ('z'));

            if (field.value)
            {
                EXPECT_EQ (field.value(), before) << "Ctrl+Z undid the field's step, or it wrote none";
            }

            EXPECT_EQ (inputGain(), writes ? 3.0 : 0.0) << "Ctrl+Z undid one step";

            if (view.isSettingsPageShowing())
                view.settingsPane->close();
        }
    }
}

TEST_F (KeyboardFocus, ALabelsFieldKeepsTheKeysWhenTheWindowGetsTheFocusBackAfterItOpened)
{
    // What a window manager does to a plug-in's window: the click that opens the field moves the
    // X focus to the host's window and back. The window's notices arrive late, the gain after the
    // field opened, and JUCE then hands the focus to the component that had it before.
    auto& peer = *window.getPeer();

    for (const auto& field : textFields())
    {
        if (! field.isLabel)
            continue;

        SCOPED_TRACE (field.name);
        const auto before = field.value();

        peer.handleFocusLoss();
        auto* editor = field.open();
        ASSERT_NE (editor, nullptr) << "the field opened";
        peer.handleFocusGain();

        EXPECT_TRUE (plkv::test::pumpUntil ([editor] { return editor->hasKeyboardFocus (false); })) << "the field has the keys";

        type ("25");
        press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (plkv::test::pumpUntil ([&] { return field.value() != before; })) << "the typed text was written";

        if (h.view().isSettingsPageShowing())
            h.view().settingsPane->close();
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
    ASSERT_TRUE (plkv::test::pumpUntil (valueEditorFieldHasTheKeys)) << "the field has the focus";

    type ("-6");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    drainMessages();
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
    drainMessages();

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
    plkv::test::pumpUntil ([&answers] { return ! answers.empty(); });

    ASSERT_EQ (answers.size(), 1u) << "Return reached the sheet";
    EXPECT_FALSE (answers[0].first);
    EXPECT_EQ (answers[0].second, "Lead") << "the typed name replaced the selected default";
}

TEST_F (KeyboardFocus, AKeyRightBehindReturnOrEscapeFindsTheFieldClosed)
{
    // A message loop that is busy gets the window system's keys in one batch: Return (or Escape)
    // and Ctrl+Z arrive with no turn of the loop between them. The field has written (or dropped)
    // its text before Ctrl+Z is looked at, and Ctrl+Z undoes in the editor, not inside the field.
    auto fields = textFields();
    fields.erase (std::remove_if (fields.begin(), fields.end(), [] (const TextField& f) { return ! f.isLabel; }), fields.end());

    fields.push_back ({ "popup value editor",
                        [this] {
                            auto& knob = h.view().inputGainKnob;
                            const auto t = nextTime();
                            plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t);
                            plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t + 150);
                            plkv::test::pumpUntil (valueEditorFieldHasTheKeys);
                            return valueEditorFieldHasTheKeys() ? dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) : nullptr;
                        },
                        [this] { return h.params()[PK::inputgain]; }, {}, {}, true });

    const auto earlierStep = [this] { return static_cast<double> (h.params()[PK::outputgain]); };

    for (const auto& field : fields)
    {
        for (const auto way : { Close::returnKey, Close::escape })
        {
            SCOPED_TRACE (juce::String (field.name) + ", closed by " + nameOf (way));

            h.params().setProperty (PK::inputgain, 0.0, nullptr);
            h.params().setProperty (PK::outputgain, 0.0, nullptr);
            h.undo().clearUndoHistory();
            h.params().setProperty (PK::outputgain, 3.0, &h.undo());
            h.closeUndoStep();

            const auto before = field.value();
            auto* editor = field.open();
            ASSERT_NE (editor, nullptr) << "the field opened";
            ASSERT_TRUE (plkv::test::pumpUntil ([editor] { return editor->hasKeyboardFocus (false); })) << "the field has the keys";

            type ("-6");
            close (way, {});
            press (plkv::test::commandKey ('z'));
            drainMessages();

            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the field closed";
            EXPECT_EQ (field.value(), before) << (way == Close::returnKey ? "the typed text was written, then undone" : "nothing was written");
            EXPECT_EQ (earlierStep(), way == Close::returnKey ? 3.0 : 0.0) << "Ctrl+Z undid exactly one step of the editor";

            // The step that Ctrl+Z undid comes back: the typed text, or the earlier step.
            h.view().keyPressed (plkv::test::commandKey ('z', juce::ModifierKeys::shiftModifier));
            drainMessages();

            if (way == Close::returnKey)
                EXPECT_NE (field.value(), before) << "Ctrl+Z undid the typed text's step in the editor";
            else
                EXPECT_EQ (earlierStep(), 3.0) << "Ctrl+Z undid the earlier step in the editor";

            if (h.view().isSettingsPageShowing())
                h.view().settingsPane->close();
        }
    }
}

TEST_F (KeyboardFocus, AClickIntoAnotherApplicationWhileTheValueEditorIsOpenLeavesItTheFocus)
{
    // Another application's window takes the X focus, as a click into it does: the box commits
    // the typed value and closes, and nothing brings the editor's window back to the front.
    testhost::ForeignWindow otherApplication (window.getScreenBounds().getRight() + 20, window.getScreenY(), 200, 100);
    ASSERT_TRUE (otherApplication.isOpen());

    auto& knob = h.view().inputGainKnob;
    h.params().setProperty (PK::inputgain, 0.0, nullptr);
    const auto t = nextTime();
    plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t);
    plkv::test::clickInWindow (knob, { 19.0f, 19.0f }, t + 150);
    ASSERT_TRUE (plkv::test::pumpUntil (valueEditorFieldHasTheKeys)) << "the box's field has the keys";
    drainMessages();
    type ("-6");

    // The X server's focus moves for real; the window's notice of it is handed on as the other
    // tests here hand theirs (JUCE's loop may leave an event unread in Xlib's queue meanwhile).
    ASSERT_TRUE (otherApplication.takeFocus());
    window.getPeer()->handleFocusLoss();

    EXPECT_TRUE (plkv::test::pumpUntil ([] { return plkv::PopupValueEditor::getNumLiveEditors() == 0; }, 10000)) << "the box closed";
    drainMessages();
    EXPECT_EQ (inputGain(), -6.0) << "the focus loss committed the typed value";
    EXPECT_TRUE (otherApplication.hasFocus()) << "the other application kept the X focus";
}

TEST_F (KeyboardFocus, EscapeClosesTheDescriptionBeforeTheNextKeyIsLookedAt)
{
    auto* info = h.view().presetBar.openDescriptionEditor();
    ASSERT_NE (info, nullptr);
    drainMessages();

    plkv::test::clickInWindow (info->getTextEditor(), { 20.0f, 20.0f }, nextTime());
    ASSERT_TRUE (plkv::test::pumpUntil ([info] { return info->getTextEditor().hasKeyboardFocus (false); })) << "the field has the keys";
    type ("Dark");
    drainMessages();
    EXPECT_EQ (h.params()[GK::presetdesc].toString(), "Dark") << "the typed text replaced the selected prompt";

    // Escape closes the box before the next key is looked at, even with no turn of the message
    // loop between them: Ctrl+Z then undoes the typing in the editor.
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    press (plkv::test::commandKey ('z'));
    drainMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "Escape closed the description";
    EXPECT_EQ (h.params()[GK::presetdesc].toString(), plkv::PresetInfoEditor::promptText) << "Ctrl+Z undid the typing";
}

TEST_F (KeyboardFocus, APressIntoThePresetMenuThatClosesNothingLeavesTheKeysWithTheEditorOnceItCloses)
{
    // The preset menu is a window of its own. JUCE gives a window the X focus on every press into
    // it; a press on the separator closes nothing, Escape then closes the menu, and the next key
    // must reach the editor, not nobody.
    h.params().setProperty (PK::inputgain, 0.0, nullptr);
    h.undo().clearUndoHistory();
    h.params().setProperty (PK::inputgain, 3.0, &h.undo());
    h.closeUndoStep();

    const auto windowsBefore = juce::ComponentPeer::getNumPeers();
    auto& name = h.view().presetBar.getNameLabel();
    plkv::test::clickInWindow (name, { 40.0f, 8.0f }, nextTime());

    juce::ComponentPeer* menu = nullptr;
    ASSERT_TRUE (plkv::test::pumpUntil ([&] {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i); peer != window.getPeer() && peer->getComponent().isShowing())
                menu = peer;

        return juce::ComponentPeer::getNumPeers() > windowsBefore && menu != nullptr;
    }, 5000)) << "the preset menu opened";

    // The separator: the lowest row of the menu.
    juce::Component* separator = nullptr;

    for (auto* row : menu->getComponent().getChildren())
        if (row->isVisible() && row->getHeight() > 0 && (separator == nullptr || row->getHeight() < separator->getHeight()))
            separator = row;

    ASSERT_NE (separator, nullptr);
    ASSERT_TRUE (plkv::test::pumpUntil ([separator] { return separator->isShowing(); })) << "the menu shows its rows";

    // As JUCE handles a press from the X server: the window to the front with the focus, then the
    // press. The editor's window hears that it lost the focus (handed on as the other tests here do).
    menu->toFront (true);
    ASSERT_TRUE (plkv::test::pumpUntil ([menu] { return menu->isFocused(); })) << "the press gave the menu's window the X focus";
    window.getPeer()->handleFocusLoss();
    const auto at = menu->getComponent().getLocalPoint (separator, separator->getLocalBounds().getCentre()).toFloat();
    const auto t = nextTime();
    menu->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, plkv::test::leftButton(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
    menu->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, t + 80);
    drainMessages();
    ASSERT_EQ (juce::ComponentPeer::getNumPeers(), windowsBefore + 1) << "the press on the separator closed nothing";

    ASSERT_TRUE (pressWhereTheFocusIs (juce::KeyPress (juce::KeyPress::escapeKey))) << "Escape reached the menu";
    EXPECT_TRUE (plkv::test::pumpUntil ([windowsBefore] { return juce::ComponentPeer::getNumPeers() == windowsBefore; }, 5000))
        << "Escape closed the menu";
    drainMessages();

    EXPECT_TRUE (window.getPeer()->isFocused()) << "the editor's window has the X focus again";
    EXPECT_TRUE (pressWhereTheFocusIs (plkv::test::commandKey ('z'))) << "the key reached a window of the editor";
    EXPECT_EQ (inputGain(), 0.0) << "Ctrl+Z undid the last step";
}

} // namespace
