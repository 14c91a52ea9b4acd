#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "gui/toolkit/TextInputSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using plkv::TextInputSheet;
using MK = juce::ModifierKeys;

struct Answer
{
    bool cancelled;
    std::string text;
};

/** The editor open, a sheet asked for over its main view. */
struct TextInputSheets : public ::testing::Test
{
    TextInputSheets() { harness.open(); }

    TextInputSheet* show (const std::string& defaultText = "Init")
    {
        plkv::showTextInputSheet ("Save Preset", "Name of the preset in the folder:", defaultText, &harness.inner(),
                                  [this] (bool cancelled, const std::string& text) { answers.push_back ({ cancelled, text }); });
        return findSheet();
    }

    TextInputSheet* findSheet()
    {
        for (auto* c : harness.inner().getChildren())
            if (auto* sheet = dynamic_cast<TextInputSheet*> (c); sheet != nullptr && sheet->isVisible())
                return sheet;

        return nullptr;
    }

    /** The editor in a window with the keyboard focus and a sheet open over it: the window's peer. Other test
        processes share the display and may take the window's focus: it is taken back. */
    juce::ComponentPeer* showInAFocusedWindow (TextInputSheet*& sheet)
    {
        auto& outer = harness.outer();
        outer.addToDesktop (0);
        outer.setVisible (true);
        auto* peer = outer.getPeer();

        if (peer == nullptr)
            return nullptr;

        sheet = show ("Init");
        plkv::test::focusWindowOf (outer);
        return peer;
    }

    static bool press (juce::Component& c, const juce::KeyPress& key) { return c.keyPressed (key); }

    static void type (juce::TextEditor& field, const juce::String& text)
    {
        for (auto ch : text)
            field.keyPressed (juce::KeyPress (0, {}, ch));
    }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness harness;
    std::vector<Answer> answers;
};

TEST_F (TextInputSheets, TheSheetCoversTheEditorWithThePanelAtTheTop)
{
    auto* sheet = show();
    ASSERT_NE (sheet, nullptr);
    auto& editor = harness.inner();
    EXPECT_EQ (sheet->getBounds(), editor.getLocalBounds());
    EXPECT_EQ (sheet->panel().getBounds(), juce::Rectangle<int> ((editor.getWidth() - 400) / 8 * 4, 0, 400, 200));
    EXPECT_EQ (sheet->textEditor().getText(), "Init");
    EXPECT_EQ (sheet->textEditor().getHighlightedRegion(), juce::Range<int> (0, 4)) << "typing replaces the default";
    EXPECT_EQ (sheet->okButton().getButtonText(), "OK");
    EXPECT_EQ (sheet->cancelButton().getButtonText(), "Cancel");
    EXPECT_TRUE (answers.empty()) << "showing returns at once";

    // Everything else of the editor is behind it: clicks outside the panel land on the sheet.
    EXPECT_EQ (editor.getComponentAt (5, editor.getHeight() - 5), sheet);
    EXPECT_EQ (editor.getComponentAt (sheet->panel().getX() + 330, 170), &sheet->okButton());

    // It follows the editor's size.
    editor.setSize (800, 400);
    EXPECT_EQ (sheet->getBounds(), juce::Rectangle<int> (0, 0, 800, 400));
    EXPECT_EQ (sheet->panel().getX(), 200);
}

TEST_F (TextInputSheets, ReturnWithTheDefaultReportsItAndNonAsciiSurvives)
{
    auto* sheet = show ("Größe – naïve ✓");
    ASSERT_NE (sheet, nullptr);
    EXPECT_TRUE (press (sheet->textEditor(), juce::KeyPress (juce::KeyPress::returnKey)));

    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE (answers[0].cancelled);
    EXPECT_EQ (answers[0].text, "Größe – naïve ✓");

    // Gone from the screen at once, deleted from the message loop.
    EXPECT_EQ (findSheet(), nullptr);
    juce::Component::SafePointer<TextInputSheet> gone (sheet);
    plkv::test::pumpMessages (20);
    EXPECT_EQ (gone.getComponent(), nullptr);

    for (auto* c : harness.inner().getChildren())
        EXPECT_EQ (dynamic_cast<TextInputSheet*> (c), nullptr);
}

TEST_F (TextInputSheets, CancelAndEscapeReportCancelledWithoutTheTypedText)
{
    for (int way = 0; way < 3; ++way)
    {
        answers.clear();
        auto* sheet = show();
        ASSERT_NE (sheet, nullptr);
        type (sheet->textEditor(), "My Preset");
        EXPECT_EQ (sheet->textEditor().getText(), "My Preset");

        if (way == 0)
            press (sheet->textEditor(), juce::KeyPress (juce::KeyPress::escapeKey));
        else if (way == 1)
            press (*sheet, juce::KeyPress (juce::KeyPress::escapeKey)); // the focus on a button
        else
            sheet->cancelButton().triggerClick();

        plkv::test::pumpMessages (20);
        ASSERT_EQ (answers.size(), 1u) << way;
        EXPECT_TRUE (answers[0].cancelled);
        EXPECT_EQ (answers[0].text, "");
    }

    // OK by its button reports the typed text.
    answers.clear();
    auto* sheet = show();
    type (sheet->textEditor(), "Crunch");
    sheet->okButton().triggerClick();
    plkv::test::pumpMessages (20);
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE (answers[0].cancelled);
    EXPECT_EQ (answers[0].text, "Crunch");
}

TEST_F (TextInputSheets, TheFieldHasTheUsualEditingKeys)
{
    auto* sheet = show ("Init");
    auto& field = sheet->textEditor();

    juce::SystemClipboard::copyTextToClipboard ("Fat Bass");
    press (field, juce::KeyPress ('v', MK::ctrlModifier, 0));
    EXPECT_EQ (field.getText(), "Fat Bass");

    press (field, juce::KeyPress ('z', MK::ctrlModifier, 0));
    EXPECT_EQ (field.getText(), "Init");

    press (field, juce::KeyPress ('z', MK::ctrlModifier | MK::shiftModifier, 0));
    EXPECT_EQ (field.getText(), "Fat Bass");

    press (field, juce::KeyPress ('a', MK::ctrlModifier, 0));
    press (field, juce::KeyPress ('x', MK::ctrlModifier, 0));
    EXPECT_EQ (field.getText(), "");
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Fat Bass");

    // Keys the field does not use stop at the sheet; Tab still moves the focus.
    EXPECT_TRUE (press (*sheet, juce::KeyPress ('s', MK::ctrlModifier, 0)));
    EXPECT_FALSE (press (*sheet, juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_TRUE (answers.empty());
}

TEST_F (TextInputSheets, ExactlyOneCallbackHoweverOftenItIsEnded)
{
    auto* sheet = show();
    press (sheet->textEditor(), juce::KeyPress (juce::KeyPress::returnKey));
    press (sheet->textEditor(), juce::KeyPress (juce::KeyPress::returnKey));
    sheet->cancelPressed();
    sheet->okButton().triggerClick();
    plkv::test::pumpMessages (20);
    EXPECT_EQ (answers.size(), 1u);
}

TEST_F (TextInputSheets, ClosingTheEditorTakesTheSheetAlongWithoutACallback)
{
    auto* sheet = show();
    juce::Component::SafePointer<TextInputSheet> watch (sheet);
    type (sheet->textEditor(), "unsaved");

    harness.close();
    EXPECT_EQ (watch.getComponent(), nullptr);
    plkv::test::pumpMessages (20);
    EXPECT_TRUE (answers.empty());

    // A sheet that had already answered and waits for its deletion goes the same way.
    harness.open();
    sheet = show();
    watch = sheet;
    press (sheet->textEditor(), juce::KeyPress (juce::KeyPress::returnKey));
    harness.close();
    EXPECT_EQ (watch.getComponent(), nullptr);
    plkv::test::pumpMessages (20);
    EXPECT_EQ (answers.size(), 1u);
}

TEST_F (TextInputSheets, WithoutAComponentTheRequestIsCancelledLater)
{
    plkv::showTextInputSheet ("t", "p", "d", nullptr, [this] (bool cancelled, const std::string& text) { answers.push_back ({ cancelled, text }); });
    EXPECT_TRUE (answers.empty());
    plkv::test::pumpMessages (20);
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_TRUE (answers[0].cancelled);
}

TEST_F (TextInputSheets, InAWindowTheFieldHasTheFocusAndTheKeysOfTheWindow)
{
    TextInputSheet* sheet = nullptr;
    auto* peer = showInAFocusedWindow (sheet);
    ASSERT_NE (peer, nullptr);
    ASSERT_NE (sheet, nullptr);
    ASSERT_TRUE (peer->isFocused()) << "the window did not get the X focus";

    // Once the window has the focus, the field the sheet chose must be the focused one.
    EXPECT_TRUE (sheet->textEditor().hasKeyboardFocus (false));
    EXPECT_EQ (sheet->textEditor().getHighlightedRegion(), juce::Range<int> (0, 4));

    // Tab goes round the sheet's own controls only.
    for (int i = 0; i < 4; ++i)
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);
        EXPECT_TRUE (sheet->isParentOf (focused)) << focused->getName();
    }

    sheet->textEditor().grabKeyboardFocus();
    sheet->textEditor().selectAll();

    for (auto ch : juce::String ("Lead"))
        peer->handleKeyPress (juce::KeyPress (0, {}, ch));

    EXPECT_EQ (sheet->textEditor().getText(), "Lead");
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE (answers[0].cancelled);
    EXPECT_EQ (answers[0].text, "Lead");

    plkv::test::pumpMessages (20);
    harness.outer().removeFromDesktop();
}

TEST_F (TextInputSheets, KeysThatReachTheEditorBeforeTheFieldTakesTheFocusBackGoToTheField)
{
    TextInputSheet* sheet = nullptr;
    auto* peer = showInAFocusedWindow (sheet);
    ASSERT_NE (peer, nullptr);
    ASSERT_NE (sheet, nullptr);
    ASSERT_TRUE (peer->isFocused());

    // A window that gets the focus back from the menu hands it to the component that had it (the
    // editor behind the sheet); the sheet hears of it only from the message loop, and the user's
    // keys may come first: they go to the field, not to the editor's shortcuts.
    harness.inner().grabKeyboardFocus();
    ASSERT_TRUE (harness.inner().hasKeyboardFocus (false));
    sheet->textEditor().setText ("", false);

    for (const auto& key : { juce::KeyPress ('z', MK::commandModifier, 0), juce::KeyPress ('L', MK::shiftModifier, 'L'),
                             juce::KeyPress ('e', {}, 'e'), juce::KeyPress ('a', {}, 'a'), juce::KeyPress ('d', {}, 'd') })
        EXPECT_TRUE (peer->handleKeyPress (key));

    EXPECT_TRUE (sheet->textEditor().hasKeyboardFocus (false));
    EXPECT_EQ (sheet->textEditor().getText(), "Lead");
    EXPECT_TRUE (answers.empty());

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0].text, "Lead");

    plkv::test::pumpMessages (20);
    harness.outer().removeFromDesktop();
}

TEST (TextInputSheetOutline, TheFieldsFocusOutlineIsSharpOnEverySideAtEveryEditorScale)
{
    plkv::test::ScopedGui gui;

    for (const int percent : { 100, 125, 150, 200 })
    {
        SCOPED_TRACE (percent);
        plkv::test::EditorHarness harness;
        harness.setSetting (plkv::GlobalKeySet::guiscale, percent);
        harness.show();
        plkv::showTextInputSheet ("Add preset to menu.", "Name:", "Init", &harness.inner(), [] (bool, const std::string&) {});

        TextInputSheet* sheet = nullptr;

        for (auto* c : harness.inner().getChildren())
            if (auto* s = dynamic_cast<TextInputSheet*> (c))
                sheet = s;

        ASSERT_NE (sheet, nullptr);
        auto& field = sheet->textEditor();
        ASSERT_TRUE (plkv::test::focusWindowOf (harness.outer())) << "the window did not get the X focus";
        ASSERT_TRUE (plkv::test::pumpUntil ([&field] {
            if (! field.hasKeyboardFocus (false))
                field.grabKeyboardFocus();

            return field.hasKeyboardFocus (false);
        }));
        const auto outline = field.findColour (juce::TextEditor::focusedOutlineColourId);
        const auto image = plkv::test::renderToImage (harness.outer());
        const auto area = harness.outer().getLocalArea (&field, field.getLocalBounds().toFloat());
        const int cx = juce::roundToInt (area.getCentreX()), cy = juce::roundToInt (area.getCentreY());

        // From the panel inwards, the first pixel that is not the panel's is the outline's own
        // colour: an edge between two device pixels would blend it with the panel.
        const auto firstInward = [&image] (int x, int y, int dx, int dy) {
            const auto panel = image.getPixelAt (x, y);

            for (int i = 0; i < 8; ++i, x += dx, y += dy)
                if (image.getPixelAt (x, y) != panel)
                    return image.getPixelAt (x, y);

            return panel;
        };

        EXPECT_EQ (firstInward (cx, static_cast<int> (area.getY()) - 3, 0, 1), outline) << "top";
        EXPECT_EQ (firstInward (cx, static_cast<int> (area.getBottom()) + 3, 0, -1), outline) << "bottom";
        EXPECT_EQ (firstInward (static_cast<int> (area.getX()) - 3, cy, 1, 0), outline) << "left";
        EXPECT_EQ (firstInward (static_cast<int> (area.getRight()) + 3, cy, -1, 0), outline) << "right";
    }
}

} // namespace
