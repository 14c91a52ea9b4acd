// Radio-button binding, bound buttons and labels, tab buttons.

#include "WidgetFixture.h"

#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/RadioButtonsEnumHelperVT.h"
#include "gui/toolkit/TabButton.h"
#include "gui/toolkit/UiFonts.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using namespace plkv;
using CK = ColourKeys;
using plkv::test::mouseEventOn;
using plkv::test::settle;

//==============================================================================
struct RadioBinding : public ::testing::Test
{
    // Each test starts from the same bound state: the tree holds 1, so buttons[2] is on, and the
    // undo history is empty.
    void SetUp() override
    {
        int x = 0;

        for (auto& b : buttons)
        {
            // Without this, a click on a JUCE button leaves its toggle state as it was.
            b.setClickingTogglesState (true);
            bench.add (b, { x, 0, 40, 20 });
            x += 42;
        }

        // No value equals its button's index, so a binding that mixed up the two would show:
        // stored 1 has to light buttons[2], not buttons[1].
        const int values[] { 3, 0, 1, 2 };

        for (size_t i = 0; i < buttons.size(); ++i)
            radio.addButton (&buttons[i], values[i]);

        // The value is in the tree before the binding attaches, so the tests also cover what the
        // buttons show from the first moment. The null undo manager keeps this write out of the
        // history.
        bench.scratch().setProperty ("mode", 1, nullptr);
        radio.attach (bench.scratch(), "mode", &bench.undo());
        // Leaves the history empty, so that an undo in a test can only take back what the test
        // itself did.
        bench.undo().clearUndoHistory();
    }

    // The result is ordered by button index, not by stored value: for the values 3, 0, 1, 2 the
    // third entry belongs to value 1.
    std::array<bool, 4> states() const
    {
        return { buttons[0].getToggleState(), buttons[1].getToggleState(), buttons[2].getToggleState(), buttons[3].getToggleState() };
    }

    // Members are destroyed in reverse order: the binding goes first, while the buttons it has
    // pointers to and the bench with its tree and undo manager still exist.
    plkv::test::WidgetBench bench;
    std::array<juce::TextButton, 4> buttons;
    RadioButtonsEnumHelperVT radio;
};

TEST_F (RadioBinding, TheButtonOfTheStoredValueIsOnAndAClickWritesItsValueWithUndo)
{
    EXPECT_EQ (states(), (std::array<bool, 4> { false, false, true, false }));

    // triggerClick only posts a message, so settle() has to run before the tree or the toggle
    // states are read. The same pair is used for the other triggered clicks.
    buttons[0].triggerClick();
    settle();
    EXPECT_EQ (static_cast<int> (bench.scratch()["mode"]), 3);
    EXPECT_EQ (states(), (std::array<bool, 4> { true, false, false, false }));

    // The click is the only step in the history. Undoing it puts 1 back in the tree, and that tree
    // change must move the lit button from index 0 back to index 2 without another click.
    bench.undo().undo();
    EXPECT_EQ (static_cast<int> (bench.scratch()["mode"]), 1);
    EXPECT_EQ (states(), (std::array<bool, 4> { false, false, true, false }));

    // No button stands for 7, so the whole group goes off instead of keeping the last lit button.
    bench.scratch().setProperty ("mode", 7, nullptr);
    EXPECT_EQ (states(), (std::array<bool, 4> { false, false, false, false }));

    // The lit button is buttons[1] because it was registered with value 0, not because it comes
    // first.
    bench.scratch().removeProperty ("mode", nullptr);
    EXPECT_EQ (states(), (std::array<bool, 4> { false, true, false, false })) << "missing reads as 0";
}

TEST_F (RadioBinding, ARefreshShowsHiddenButtonsAgainButOtherKeysAndChildNodesDoNotRefresh)
{
    // Hiding one button and disabling another makes a refresh visible: it would show and enable
    // them again, so as long as they stay this way none has happened.
    buttons[3].setVisible (false);
    buttons[2].setEnabled (false);

    bench.scratch().setProperty ("other", 5, nullptr);
    // A ValueTree listener also hears changes in child nodes. This child uses the bound key with a
    // value that belongs to buttons[3], so only a comparison of the node itself can tell the
    // change apart.
    juce::ValueTree child ("child");
    bench.scratch().appendChild (child, nullptr);
    child.setProperty ("mode", 2, nullptr);

    EXPECT_FALSE (buttons[3].isVisible());
    EXPECT_FALSE (buttons[2].isEnabled());
    EXPECT_EQ (states(), (std::array<bool, 4> { false, false, true, false }));

    // The same key and value as on the child, now on the bound node: this one counts, and both
    // markers are reset along with the toggle states.
    bench.scratch().setProperty ("mode", 2, nullptr);
    EXPECT_TRUE (buttons[3].isVisible());
    EXPECT_TRUE (buttons[2].isEnabled());
    EXPECT_EQ (states(), (std::array<bool, 4> { false, false, false, true }));
}

TEST_F (RadioBinding, TheLastAddedButtonsColourBecomesEveryButtonsColour)
{
    juce::TextButton odd;
    odd.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff336699));
    radio.addButton (&odd, 9);

    // This has to be a real change, here from 1 to 0, because a ValueTree sends no notification
    // when a property is set to the value it already has.
    bench.scratch().setProperty ("mode", 0, nullptr);

    for (auto& b : buttons)
        EXPECT_EQ (b.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff336699));
}

//==============================================================================
TEST (IconButtons, TheIconSitsThreePixelsPlusTheInsetInsideShiftedByTheOffset)
{
    using B = juce::DrawableButton;

    // The margin on each side is 3 + 1.5 = 4.5, which leaves 20 - 2 * 4.5 = 11 in both directions.
    EXPECT_EQ (IconButtonVT::iconArea (20, 20, B::ImageOnButtonBackground, 1.5f, {}), juce::Rectangle<float> (4.5f, 4.5f, 11.0f, 11.0f));
    // The offset moves the area without resizing it: y becomes 4.5 + 0.25 = 4.75 and the size
    // stays 11 by 11.
    EXPECT_EQ (IconButtonVT::iconArea (20, 20, B::ImageOnButtonBackground, 1.5f, { 0.0f, 0.25f }),
               juce::Rectangle<float> (4.5f, 4.75f, 11.0f, 11.0f));
    EXPECT_EQ (IconButtonVT::iconArea (40, 20, B::ImageOnButtonBackground, 0.0f, {}), juce::Rectangle<float> (3.0f, 3.0f, 34.0f, 14.0f))
        << "the inset does not grow with the button";
    // A stretched image takes the whole button; both the inset and the offset are ignored.
    EXPECT_EQ (IconButtonVT::iconArea (20, 20, B::ImageStretched, 1.5f, { 1.0f, 1.0f }), juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 20.0f));
    // Margins of 3 + 1 = 4 on both sides of a 4 pixel button would give a size of -4, so the size
    // stops at 0.
    EXPECT_EQ (IconButtonVT::iconArea (4, 4, B::ImageOnButtonBackground, 1.0f, {}), juce::Rectangle<float> (4.0f, 4.0f, 0.0f, 0.0f));

    // Above a text label: the label's share (a quarter, at most 16) comes off first.
    EXPECT_EQ (IconButtonVT::iconArea (40, 40, B::ImageAboveTextLabel, 0.0f, {}), juce::Rectangle<float> (3.0f, 3.0f, 34.0f, 24.0f));
    // A quarter of 100 would be 25, so the cap of 16 applies and 78 remain. At height 40 the
    // quarter is 10, below the cap, which gives the 24 above.
    EXPECT_EQ (IconButtonVT::iconArea (100, 100, B::ImageAboveTextLabel, 0.0f, {}).getHeight(), 100.0f - 16.0f - 6.0f);

    IconButtonVT button ("delta");
    button.setSize (20, 20);
    button.iconInset = 1.5f;
    button.iconOffset = { 0.0f, 0.25f };
    // The button's own fields must lead to the same area as the static function does with the same
    // numbers.
    EXPECT_EQ (button.getImageBounds(), juce::Rectangle<float> (4.5f, 4.75f, 11.0f, 11.0f));
}

TEST (IconButtons, TheDeltaButtonWritesItsStateAndHoverAddsNoUndoStep)
{
    plkv::test::WidgetBench bench;
    IconButtonVT button ("delta");
    std::unique_ptr<juce::Drawable> icon;
    makeDeltaIcon (icon, juce::Colours::black);
    button.setImages (icon.get());
    bench.add (button, { 0, 0, 32, 24 });

    // Stored as true before attaching, so that a button which waited for the first change would
    // still be off at the check below.
    bench.scratch().setProperty ("deltamode", true, nullptr);
    button.attachToProperty (bench.scratch(), "deltamode", &bench.undo());
    EXPECT_TRUE (button.getToggleState()) << "shows the stored state at once";

    bench.undo().clearUndoHistory();

    // JUCE reports hover and press through the same state callback as a toggle. The binding must
    // write only when the toggle state differs, or moving the pointer would fill the undo history.
    button.setState (juce::Button::buttonOver);
    button.setState (juce::Button::buttonDown);
    button.setState (juce::Button::buttonNormal);
    EXPECT_FALSE (bench.undo().canUndo());

    button.triggerClick();
    settle();
    EXPECT_EQ (bench.scratch()["deltamode"], juce::var (false));

    // Keeps the second click in a step of its own. If both clicks shared a step, the undo below
    // would go back past the first one, to true instead of false.
    bench.undo().beginNewTransaction();
    button.triggerClick();
    settle();
    EXPECT_EQ (bench.scratch()["deltamode"], juce::var (true));

    bench.undo().undo();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (bench.scratch()["deltamode"], juce::var (false));

    // The toggled button paints on the "on" colour.
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2050a0));
    button.setToggleState (true, juce::dontSendNotification);
    const auto picture = plkv::test::renderToImage (button);
    // The sample is at half height near the left edge, where the background shows and not the
    // icon.
    EXPECT_EQ (picture.getPixelAt (2, 12), juce::Colour (0xff2050a0));
}

TEST (TextButtons, MirrorTheirToggleStateWhenTheOwnerBindsThem)
{
    plkv::test::WidgetBench bench;
    TextButtonVT button ("phase");
    button.setClickingTogglesState (true);
    bench.add (button, { 0, 0, 40, 20 });

    // The click still switches the button on, although nothing is bound yet. The next click
    // depends on that state.
    button.triggerClick();
    settle();
    EXPECT_FALSE (bench.scratch().hasProperty ("phase")) << "unbound: writes nothing";

    // The undo manager and the key are set before the tree, so the binding is complete from the
    // moment the button has a tree.
    button.undoManager = &bench.undo();
    button.key = "phase";
    button.tree = bench.scratch();

    button.triggerClick();
    settle();
    // False, because the unbound click had left the button on and binding to a node without the
    // property did not reset it. Had it been reset, this click would have written true.
    EXPECT_EQ (bench.scratch()["phase"], juce::var (false));

    // The opposite direction: a change made in the tree reaches the button.
    bench.scratch().setProperty ("phase", true, nullptr);
    EXPECT_TRUE (button.getToggleState());
}

TEST (PushToggleButtons, ToggleOnThePressAndKeepTheNewStateWhenReleasedOutside)
{
    PushToggleButton<juce::TextButton> button ("phase");
    button.setSize (40, 20);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    // The press alone flips the state and calls onClick; the count is already 1 before any
    // release.
    button.mouseDown (mouseEventOn (button, { 5.0f, 5.0f }, plkv::test::leftButton()));
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (clicks, 1);
    EXPECT_NE (button.getState(), juce::Button::buttonDown);

    // x = 100 lies outside the 40 pixel wide button. An ordinary button would drop the click
    // there; this one has already acted, and the release must neither revert the toggle nor count
    // a second click.
    button.mouseDrag (mouseEventOn (button, { 100.0f, 5.0f }, plkv::test::leftButton()));
    button.mouseUp (mouseEventOn (button, { 100.0f, 5.0f }));
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (clicks, 1);

    button.mouseDown (mouseEventOn (button, { 5.0f, 5.0f }, plkv::test::leftButton()));
    EXPECT_FALSE (button.getToggleState());
}

//==============================================================================
TEST (LeftElidingLabels, ShowTheEndOfATooWideTextAfterTwoDotsWithHalfAPixelToSpare)
{
    plkv::test::WidgetBench bench; // the look-and-feel's typeface
    const auto font = defaultUiFont();
    const juce::String name = "Factory/Bass/Warm tube drive with gentle fold";
    const float width = 150.0f;

    // Measures the box around all glyphs (-1 takes every one). The last argument includes white
    // space, so a space at either end adds to the width.
    const auto measure = [&font] (const juce::String& s) {
        juce::GlyphArrangement g;
        g.addLineOfText (font, s, 0.0f, 0.0f);
        return g.getBoundingBox (0, -1, true).getWidth();
    };

    const auto [shown, shortened] = LabelLeftEllipses::shownText (name, font, width);
    ASSERT_TRUE (shortened);
    ASSERT_TRUE (shown.startsWith (".."));

    // Drops the two dots, leaving the part that must be an unchanged end of the name.
    const auto tail = shown.substring (2);
    EXPECT_TRUE (name.endsWith (tail));
    // Tail and dots are measured apart and added, then half a pixel is kept free.
    EXPECT_LE (measure (tail) + measure ("..") + 0.5f, width);

    // One more character would not fit.
    const auto longer = name.getLastCharacters (tail.length() + 1);
    EXPECT_GT (measure (longer) + measure ("..") + 0.5f, width);

    // A text that fits, and a single character that does not, stay as they are.
    EXPECT_EQ (LabelLeftEllipses::shownText ("Init", font, width), (std::pair<juce::String, bool> { "Init", false }));
    // Shortening needs at least one character to drop and one to keep, so a single character is
    // returned whole even when it is wider than the space.
    EXPECT_EQ (LabelLeftEllipses::shownText ("W", font, 2.0f), (std::pair<juce::String, bool> { "W", false }));
}

TEST (LeftElidingLabels, TheShownTailIsTheLongestThatFitsForAnyLengthAndWidth)
{
    plkv::test::WidgetBench bench;
    const auto font = defaultUiFont();

    const auto measure = [&font] (const juce::String& s) {
        juce::GlyphArrangement g;
        g.addLineOfText (font, s, 0.0f, 0.0f);
        return g.getBoundingBox (0, -1, true).getWidth();
    };

    // Every tail, longest first: the first that fits after "..".
    const auto byEveryTail = [&measure] (const juce::String& text, float width) -> std::pair<juce::String, bool> {
        // A text that fits needs neither dots nor the spare half pixel, so it may fill the width
        // exactly.
        if (measure (text) <= width)
            return { text, false };

        // k runs from 1 to length - 1: at least one character is dropped and at least one is left.
        // A smaller k means a longer tail, so the first hit is the longest.
        for (int k = 1; k < text.length(); ++k)
            if (measure (text.substring (k)) + measure ("..") + 0.5f <= width)
                return { ".." + text.substring (k), true };

        // When not even the last character fits after the dots, the full text comes back and is
        // not marked as shortened.
        return { text, false };
    };

    const juce::String texts[] = { "Init", "Factory/Bass/Warm tube drive with gentle fold", "iiiiiiiiiiWWWWWWWWWW iiii WWW",
                                   juce::String::repeatedString ("Bank/", 40) + "Lead" };

    // Four texts at seven widths give 28 comparisons with the slow search, from too narrow for
    // anything to very wide.
    for (const auto& text : texts)
        for (const float width : { 2.0f, 12.0f, 40.0f, 90.0f, 150.0f, 333.0f, 2000.0f })
            EXPECT_EQ (LabelLeftEllipses::shownText (text, font, width), byEveryTail (text, width)) << text << " in " << width;

    // A name of 100,000 characters: the tail that fits after "..", and one more does not.
    const auto huge = juce::String::repeatedString ("Warm tube/", 10000);
    // Trying every tail would mean measuring nearly 100,000 long strings here, so only the two
    // sides of the limit are checked: the returned tail fits, and one character more does not.
    const auto [shown, shortened] = LabelLeftEllipses::shownText (huge, font, 150.0f);
    ASSERT_TRUE (shortened);
    const auto tail = shown.substring (2);
    EXPECT_TRUE (huge.endsWith (tail));
    EXPECT_LE (measure (tail) + measure ("..") + 0.5f, 150.0f);
    EXPECT_GT (measure (huge.getLastCharacters (tail.length() + 1)) + measure ("..") + 0.5f, 150.0f);
}

TEST (LeftElidingLabels, AShortenedTextIsRightAlignedAndADisabledOneDrawsAtHalfAlpha)
{
    plkv::test::WidgetBench bench;
    LabelLeftEllipses label ("preset", "Factory/Bass/Warm tube drive with gentle fold");
    // Left justification is set so that ink at the right end can only come from the shortening.
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    bench.add (label, { 0, 0, 150, 20 });

    // Returns the first and last column with clearly visible ink, or -1 for both when there is
    // none. The alpha limit of 100 skips faint antialiased edges.
    const auto inkColumns = [] (const juce::Image& picture) {
        int first = -1, last = -1;

        for (int x = 0; x < picture.getWidth(); ++x)
            for (int y = 0; y < picture.getHeight(); ++y)
                if (picture.getPixelAt (x, y).getAlpha() > 100)
                {
                    first = first < 0 ? x : first;
                    last = x;
                }

        return std::pair<int, int> { first, last };
    };

    // The label's border keeps 5 px free on either side.
    const auto [first, last] = inkColumns (plkv::test::renderToImage (label));
    EXPECT_GE (last, 140);
    EXPECT_GE (first, 5);

    label.setText ("Init", juce::dontSendNotification);
    const auto [shortFirst, shortLast] = inkColumns (plkv::test::renderToImage (label));
    // This text fits, so the label's own left justification applies again.
    EXPECT_LE (shortFirst, 8);
    EXPECT_LT (shortLast, 60);

    int darkest = 0;
    label.setEnabled (false);
    const auto picture = plkv::test::renderToImage (label);

    // Takes the highest alpha in the picture, since glyph edges are lighter than their cores.
    // Opaque black at half alpha gives about 128.
    for (int x = 0; x < picture.getWidth(); ++x)
        for (int y = 0; y < picture.getHeight(); ++y)
            darkest = std::max (darkest, static_cast<int> (picture.getPixelAt (x, y).getAlpha()));

    EXPECT_NEAR (darkest, 128, 2);
}

//==============================================================================
TEST (TabButtons, FillTheirAreaByToggleStateInsetsAndPointer)
{
    const juce::Rectangle<float> bounds (0.0f, 0.0f, 60.0f, 24.0f);
    using T = kvKettaTabButton;

    // Selected: the whole area, whatever the insets and the pointer.
    EXPECT_EQ (T::fillArea (bounds, true, true, true, true, true, true, true), bounds);

    // Unselected, inset at the top, right and bottom.
    EXPECT_EQ (T::fillArea (bounds, false, false, true, true, true, false, false), juce::Rectangle<float> (0.0f, 1.5f, 58.5f, 21.0f));
    // The first pointer flag alone reduces the inset from 1.5 to 1: the width is 60 - 1 = 59, and
    // the height 24 - 2 * 1 = 22.
    EXPECT_EQ (T::fillArea (bounds, false, false, true, true, true, true, false), juce::Rectangle<float> (0.0f, 1.0f, 59.0f, 22.0f));
    // With both pointer flags set the inset grows to 2, giving 60 - 2 = 58 and 24 - 2 * 2 = 20.
    EXPECT_EQ (T::fillArea (bounds, false, false, true, true, true, true, true), juce::Rectangle<float> (0.0f, 2.0f, 58.0f, 20.0f));

    // No insets: the full area; a tiny tab never goes negative.
    EXPECT_EQ (T::fillArea (bounds, false, false, false, false, false, false, false), bounds);
    // Insets of 1.5 at the left and right of a 2 pixel tab would leave -1, so the width stops at
    // 0.
    EXPECT_EQ (T::fillArea ({ 0.0f, 0.0f, 2.0f, 2.0f }, false, true, true, true, true, false, false).getWidth(), 0.0f);

    EXPECT_FLOAT_EQ (T::fontForHeight (24.0f).getHeight(), 14.0f);
}

TEST (TabButtons, PaintSelectedAndUnselectedInTheirSchemeColours)
{
    plkv::test::WidgetBench bench;
    kvKettaTabButton tab ("new button");
    tab.setButtonText ("KNOBS");
    tab.insetTop = tab.insetRight = tab.insetBottom = true;
    bench.add (tab, { 0, 0, 60, 24 });

    const auto top = bench.gallery().getSchemeColour (CK::backgroundtop);
    const auto middle = bench.gallery().getSchemeColour (CK::backgroundmiddle);

    tab.setToggleState (true, juce::dontSendNotification);
    // Rendered at four times the size, so that half pixels of the 1.5 pixel inset can be sampled.
    // Factors of 4 below turn tab coordinates into picture coordinates.
    auto picture = plkv::test::renderToImage (tab, 4.0f);
    EXPECT_EQ (picture.getPixelAt (4 * 30, 2), top) << "the selected tab fills up to its top edge";
    // x = 238 in the picture is 59.5 in the tab, beyond the 58.5 where an unselected tab's fill
    // ends.
    EXPECT_EQ (picture.getPixelAt (4 * 59 + 2, 4 * 12), top);

    tab.setToggleState (false, juce::dontSendNotification);
    picture = plkv::test::renderToImage (tab, 4.0f);
    EXPECT_EQ (picture.getPixelAt (4 * 30, 2).getAlpha(), 0) << "inset at the top";
    // Picture row 8 is 2 pixels down in the tab, just below the inset of 1.5; row 2, at half a
    // pixel, is still inside it.
    EXPECT_EQ (picture.getPixelAt (4 * 30, 4 * 2), middle);
    EXPECT_EQ (picture.getPixelAt (4 * 59 + 2, 4 * 12).getAlpha(), 0) << "inset at the right";

    // Connected on the left: the left corners are square.
    tab.setConnectedEdges (juce::Button::ConnectedOnLeft);
    tab.setToggleState (true, juce::dontSendNotification);
    picture = plkv::test::renderToImage (tab, 4.0f);
    // The very corner pixel tells square from rounded: filled at the connected left, empty at the
    // right.
    EXPECT_EQ (picture.getPixelAt (0, 0), top);
    EXPECT_EQ (picture.getPixelAt (4 * 60 - 1, 0).getAlpha(), 0);
}

} // namespace
