/*
 * Paints with the look-and-feel that the open plug-in editors share, then reads back pixels, drawn
 * texts and returned geometry. The fixture opens an editor before a test body runs, because the
 * object under test is reached through the editor and scheme colours resolve through the editor's
 * main view. Whole components go through renderInEditor, which parents them for the length of one
 * render. Drawing functions called directly go through drawn or textsDrawn, which supply a blank
 * transparent image or a throwaway component. Opaque pixels are mostly compared exactly, while
 * translucent or antialiased ones get a tolerance.
 */
#include "support/EditorFixture.h"
#include "support/RenderedText.h"

#include "gui/toolkit/LookNFeel.h"
#include "gui/toolkit/UiFonts.h"

#include <gtest/gtest.h>

namespace
{
using plkv::LookNFeel;

// GoogleTest builds a new fixture object per test, so a test that closes the editor or changes a
// component leaves the next one a newly opened editor.
struct LookAndFeelTest : public ::testing::Test
{
    void SetUp() override { h.open(); }

    // Dereferences without a check, so it may be called only while an editor is open. Once the
    // last one closes the getter returns null, which is why the lifetime test works with the
    // pointer itself.
    LookNFeel& lf() { return *plkv::PluginEditor::getSharedLookAndFeel(); }

    /** Adds the component to the main view, so scheme colours resolve, and renders it alone. */
    juce::Image renderInEditor (juce::Component& c)
    {
        h.inner().addAndMakeVisible (c);
        auto image = plkv::test::renderToImage (c);
        // The caller still owns the component. Detaching it leaves the view as it was, and the
        // same component can be passed in again after a state change, as the button tests do.
        h.inner().removeChildComponent (&c);
        return image;
    }

    // Declared before the harness, so it is constructed first and destroyed last, and the editor
    // lives entirely within its lifetime.
    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
};

/** What a drawing function paints into a transparent image of the given size. */
template <typename Draw>
juce::Image drawn (int width, int height, Draw draw)
{
    // The last argument clears the image. Tests rely on this when they read alpha 0 as "nothing
    // was painted here".
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** The texts a drawing function draws (device pixels of an image of the given size). */
template <typename Draw>
std::vector<plkv::test::DrawnText> textsDrawn (int width, int height, Draw draw)
{
    // renderTexts takes a component, so this local one wraps the drawing function and runs it from
    // its paint callback.
    struct Canvas : public juce::Component
    {
        std::function<void (juce::Graphics&)> painter;
        void paint (juce::Graphics& g) override { painter (g); }
    } canvas;

    // Has to be set before the render, since calling an empty std::function throws.
    canvas.painter = draw;
    canvas.setSize (width, height);
    return plkv::test::renderTexts (canvas);
}

/** Whether two colours match within `tolerance` on every channel (alpha included). */
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    // The channel getters return 8-bit values that are promoted to int before the subtraction, so
    // a difference can go negative and std::abs works: 0x10 against 0x12 gives -2, which is
    // accepted at the default tolerance of 2.
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** First and last column in which a pixel of the row matches. */
template <typename Match>
std::pair<int, int> columnsWhere (const juce::Image& image, int y, Match match)
{
    // Both stay -1 when no pixel matches, so callers need a lower bound on the result to notice an
    // empty row.
    int first = -1, last = -1;

    for (int x = 0; x < image.getWidth(); ++x)
        if (match (image.getPixelAt (x, y)))
        {
            // Keeps the first match while the line below moves on with each later one. Gaps go
            // unnoticed: matches at 5, 6 and 18 give { 5, 18 }.
            first = first < 0 ? x : first;
            last = x;
        }

    return { first, last };
}

//==============================================================================
TEST_F (LookAndFeelTest, IsTheDefaultWhileEditorsAreOpenAndOutlivesTheFirstOfTwo)
{
    // Held as a plain address for comparison. It must not be dereferenced after the second editor
    // closes.
    auto* shared = plkv::PluginEditor::getSharedLookAndFeel();
    ASSERT_NE (shared, nullptr);
    EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), shared);

    plkv::test::EditorHarness second;
    second.open();
    EXPECT_EQ (plkv::PluginEditor::getSharedLookAndFeel(), shared);

    // The editor opened first is closed first, which shows that the object belongs to the group of
    // open editors and not to the one that was there when it appeared.
    h.close();
    EXPECT_EQ (plkv::PluginEditor::getSharedLookAndFeel(), shared);
    EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), shared);

    second.close();
    EXPECT_EQ (plkv::PluginEditor::getSharedLookAndFeel(), nullptr);
    // The cast gives null for a default of some other class, so this accepts whatever
    // look-and-feel JUCE falls back to.
    EXPECT_EQ (dynamic_cast<LookNFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);

    // Fonts resolved while it was installed are asked for again afterwards.
    EXPECT_EQ (juce::Font (13.0f).getTypefacePtr()->getName(), juce::Font::getDefaultTypefaceForFont (juce::Font (13.0f))->getName());
}

TEST_F (LookAndFeelTest, ServesTheEmbeddedTypefaceForOblaroAndFontsWithoutAFamily)
{
    // Fatal checks, because with a null face the table below would hold null as its expected value
    // and a lookup that returned null would pass.
    ASSERT_NE (lf().getRegularTypeface(), nullptr);
    ASSERT_NE (lf().getBoldTypeface(), nullptr);

    // Faces are compared by address, not by name. The bold italic rows expect the same face as
    // plain bold, so the italic flag must not send the lookup elsewhere.
    const std::pair<juce::Font, juce::Typeface*> cases[] {
        { juce::Font ("Oblaro", "Regular", 12.0f), lf().getRegularTypeface().get() },
        { juce::Font ("Oblaro", "Bold", 12.0f), lf().getBoldTypeface().get() },
        { juce::Font ("Oblaro", "Bold Italic", 12.0f), lf().getBoldTypeface().get() },
        { juce::Font (12.0f), lf().getRegularTypeface().get() },
        { juce::Font (12.0f, juce::Font::bold), lf().getBoldTypeface().get() },
        { juce::Font (12.0f, juce::Font::bold | juce::Font::italic), lf().getBoldTypeface().get() },
        { plkv::defaultUiFont(), lf().getRegularTypeface().get() },
        { plkv::makeUiFont(), lf().getRegularTypeface().get() },
    };

    for (const auto& [font, face] : cases)
    {
        // The first check asks the look-and-feel directly, the second takes the route ordinary
        // drawing code takes through juce::Font. A right answer in one does not prove the other.
        EXPECT_EQ (lf().getTypefaceForFont (font).get(), face) << font.getTypefaceName() << " " << font.getTypefaceStyle();
        EXPECT_EQ (font.getTypefacePtr().get(), face) << "through JUCE's cache: " << font.getTypefaceStyle();
    }

    // Another family, even one differing only in case, goes to JUCE's own lookup.
    const juce::Font lower ("oblaro", "Regular", 12.0f);
    // Only inequality can be checked, since the face JUCE picks instead depends on the fonts
    // installed on the machine.
    EXPECT_NE (lf().getTypefaceForFont (lower).get(), lf().getRegularTypeface().get());
    EXPECT_NE (lf().getTypefaceForFont (juce::Font ("DejaVu Serif", "Bold", 12.0f)).get(), lf().getBoldTypeface().get());

    EXPECT_EQ (plkv::defaultUiFont().getHeight(), 13.0f);
    EXPECT_EQ (plkv::makeUiFont().getHeight(), 15.0f);
    EXPECT_EQ (plkv::defaultUiFont().getTypefaceName(), "Oblaro");
}

//==============================================================================
TEST_F (LookAndFeelTest, ToggleButtonOf20PixelsHasItsIndicatorAndTextWhereExpected)
{
    // The right edge is 5.2375 + 14.025 = 19.2625 and the horizontal centre 12.25, which is where
    // the pixel checks below get their columns from.
    const auto indicator = LookNFeel::toggleIndicator (20.0f);
    EXPECT_FLOAT_EQ (indicator.getX(), 5.2375f);
    EXPECT_FLOAT_EQ (indicator.getWidth(), 14.025f);
    EXPECT_FLOAT_EQ (indicator.getY(), 1.75f + 1.2375f);

    juce::ToggleButton toggle ("Toggle");
    toggle.setSize (120, 20);
    toggle.setToggleState (true, juce::dontSendNotification);
    // Black makes the text findable by brightness in the search further down.
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colours::black);

    const auto image = renderInEditor (toggle);
    // The alpha limit drops columns covered by less than about half. In the centre row column 5 is
    // covered from 5.2375 on, about 0.76, and counts; column 19 is covered up to 19.2625, about
    // 0.26, and does not, so the extent is 5 to 18.
    const auto isAccent = [] (juce::Colour c) { return c.getAlpha() > 128 && c.getRed() > 0xf0 && c.getGreen() > 0x90 && c.getGreen() < 0xb8 && c.getBlue() < 0x60; };

    // The indicator's accent fill, crossed at its centre: its extent in the row a quarter down.
    const auto [left, right] = columnsWhere (image, 6, isAccent);
    EXPECT_GE (left, 5);
    EXPECT_LE (left, 8);
    EXPECT_GE (right, 16);
    EXPECT_LE (right, 19);

    const auto [centreLeft, centreRight] = columnsWhere (image, 10, isAccent);
    EXPECT_EQ (centreLeft, 5);
    EXPECT_EQ (centreRight, 18);

    // The text starts at x 22 or a little after (its first glyph's side bearing).
    int firstText = -1;

    // Starts right of the indicator, which ends at 19.2625. The break leaves just the inner loop;
    // the outer one ends through its own firstText condition. If no text is found, -1 fails the
    // lower bound below.
    for (int x = 20; x < 120 && firstText < 0; ++x)
        for (int y = 0; y < 20; ++y)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f && image.getPixelAt (x, y).getAlpha() > 128)
            {
                firstText = x;
                break;
            }

    EXPECT_GE (firstText, 22);
    EXPECT_LE (firstText, 24);

    // Off: the indicator takes the button colour instead of the accent.
    toggle.setToggleState (false, juce::dontSendNotification);
    // The scheme's button colour is translucent (alpha 0xbf), so an opaque colour is set on the
    // toggle itself to allow an exact comparison near the indicator's centre.
    toggle.setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
    const auto off = renderInEditor (toggle);
    EXPECT_EQ (off.getPixelAt (12, 10).getARGB(), 0xff0000ffu);
}

TEST_F (LookAndFeelTest, ButtonBodiesFollowStateGlowAndConnections)
{
    juce::TextButton button ("Go");
    button.setSize (60, 24);
    button.setClickingTogglesState (true);

    // Toggled, glow off: accent body, nothing outside it.
    lf().drawGlow = false;
    button.setToggleState (true, juce::dontSendNotification);
    auto image = renderInEditor (button);
    // Column 10 lies in the body, left of the short centred caption. Column 0 lies outside the
    // body, so it shows the glow and nothing else.
    EXPECT_EQ (image.getPixelAt (10, 12).getARGB(), 0xffffa52au);
    EXPECT_EQ (image.getPixelAt (0, 12).getAlpha(), 0);

    // With the glow the rim around the body is tinted.
    lf().drawGlow = true;
    image = renderInEditor (button);
    EXPECT_GT (image.getPixelAt (0, 12).getAlpha(), 0);
    // The flag lives on the shared object, not on the button, so it is cleared again before the
    // disabled state is rendered.
    lf().drawGlow = false;

    // Disabled and toggled: "selectiondisabled".
    button.setEnabled (false);
    image = renderInEditor (button);
    EXPECT_EQ (image.getPixelAt (10, 12).getARGB(), 0xff808080u);

    // Free: inset 1 with round corners. Connected left and right: square corners, 0.5 at the sides.
    const auto body = LookNFeel::buttonBody (button, 60.0f, 24.0f, 1.0f, 0.0f);
    // An inset of 1 on both sides leaves 60 - 2 = 58.
    EXPECT_NEAR (body.getBounds().getX(), 1.0f, 1.0e-4f);
    EXPECT_NEAR (body.getBounds().getWidth(), 58.0f, 1.0e-4f);
    // buttonBody reads the connected edges from the button, so they are changed between the two
    // calls. With 0.5 at either side the width becomes 60 - 1 = 59.
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    const auto connected = LookNFeel::buttonBody (button, 60.0f, 24.0f, 1.0f, 0.0f);
    EXPECT_NEAR (connected.getBounds().getX(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (connected.getBounds().getWidth(), 59.0f, 1.0e-4f);
    // Both probes sit 0.1 px in from their body's left edge at the same height: a square corner
    // contains such a point, while rounding cuts it off.
    EXPECT_TRUE (connected.contains (0.6f, 1.1f));
    EXPECT_FALSE (body.contains (1.1f, 1.1f));
}

TEST_F (LookAndFeelTest, ScrollbarThumbIsARoundedBarInsetByAQuarterOfItsThickness)
{
    // The last two arguments are the thumb's start and length along the bar. A quarter of the
    // thickness 16 is 4, so the bar runs from 40 + 4 = 44 with length 100 - 8 = 92, and is 16 - 8
    // = 8 thick.
    const auto thumb = LookNFeel::scrollbarThumb (0, 0, 200, 16, false, 40, 100);
    EXPECT_TRUE (thumb.getBounds() == juce::Rectangle<float> (44.0f, 4.0f, 92.0f, 8.0f));
    EXPECT_FALSE (thumb.contains (44.3f, 4.3f)); // rounded corner of radius 4
    // At x 48 = 44 + 4 the corner arc has ended, so a point just below the top edge is inside.
    EXPECT_TRUE (thumb.contains (48.0f, 4.3f));

    // A thumb of length 0 gives an empty path, not a rectangle with a negative width.
    EXPECT_TRUE (LookNFeel::scrollbarThumb (0, 0, 200, 16, false, 40, 0).isEmpty());
    // Vertical: a quarter of 12 is 3, so x is 3, y is 10 + 3 = 13, the width 12 - 6 = 6 and the
    // height 50 - 6 = 44.
    EXPECT_TRUE (LookNFeel::scrollbarThumb (0, 0, 12, 300, true, 10, 50).getBounds() == juce::Rectangle<float> (3.0f, 13.0f, 6.0f, 44.0f));
    EXPECT_FALSE (lf().areScrollbarButtonsVisible());
    EXPECT_EQ (lf().getDefaultScrollbarWidth(), 16);
}

TEST_F (LookAndFeelTest, LigaturesReplaceFiAndFlInDrawnTexts)
{
    // The literals are split after the escapes because a hex escape swallows the hex digits that
    // follow it, and the "f" of "fty" and the "a" of "at" are such digits. Upper-case pairs stay
    // as they are.
    EXPECT_EQ (plkv::withLigatures ("fifty flat FIFL fl"), juce::String (juce::CharPointer_UTF8 ("\xef\xac\x81" "fty \xef\xac\x82" "at FIFL \xef\xac\x82")));

    // Hides the template of the same name inside this test. It goes through a real button, so it
    // covers the text as a widget draws it and not just the string helper.
    auto drawn = [this] (const juce::String& text)
    {
        juce::TextButton button (text);
        button.setSize (80, 24);
        return renderInEditor (button);
    };

    // Walks the size of the first image only, so both must be equally large, as they are for
    // buttons of one size.
    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    const auto ligature = juce::String (juce::CharPointer_UTF8 ("\xef\xac\x81" "le"));
    // The second check guards the first: if no text were drawn, or if the comparison accepted
    // everything, "f ile" would match too.
    EXPECT_TRUE (same (drawn ("file"), drawn (ligature)));
    EXPECT_FALSE (same (drawn ("file"), drawn ("f ile")));
}

TEST_F (LookAndFeelTest, PopupMenuItemSizes)
{
    // Both are output parameters of the calls below. The height is h2 because h is the fixture's
    // editor.
    int w = 0, h2 = 0;
    lf().getIdealPopupMenuItemSize ({}, true, 0, w, h2);
    // A separator has no text, so its size depends on the standard height alone: 0 gives a height
    // of 10 and 24 gives 12, both 50 wide.
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h2, 10);
    lf().getIdealPopupMenuItemSize ({}, true, 24, w, h2);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h2, 12);

    const auto font = lf().getPopupMenuFont();
    lf().getIdealPopupMenuItemSize ("Load preset", false, 0, w, h2);
    // 15 × 1.3 is 19.5, right on a rounding boundary, so the expected height is computed with
    // juce::roundToInt instead of being written down.
    EXPECT_EQ (h2, juce::roundToInt (15.0f * 1.3f));
    EXPECT_EQ (w, static_cast<int> (std::ceil (font.getStringWidthFloat ("Load preset"))) + 2 * h2);

    // Section headers: the upper-cased text in the kerned interface font, less a fifth.
    lf().getIdealPopupMenuItemSize ("Bands", false, -1, w, h2);
    EXPECT_EQ (h2, 17);
    // Measured on the upper-cased text and with the extra kerning, since either changes the width.
    // The 17 added here equals the row height checked above.
    const int raw = static_cast<int> (std::ceil (plkv::defaultUiFont().withExtraKerningFactor (0.03f).getStringWidthFloat ("BANDS"))) + 17 + 8;
    // Integer division, so the fifth is rounded down: a raw width of 62 would give 62 - 12 = 50.
    EXPECT_EQ (w, raw - raw / 5);
}

TEST_F (LookAndFeelTest, TooltipsMarkBoldRunsAndOpenAwayFromTheScreenCorner)
{
    const auto layout = plkv::layoutTooltipText ("**Bold** rest of the tip", juce::Colours::black);
    ASSERT_GE (layout.getNumLines(), 1);
    const auto& line = layout.getLine (0);
    // Fatal, because the next lines index the first two runs.
    ASSERT_GE (line.runs.size(), 2);
    EXPECT_TRUE (line.runs[0]->font.isBold());
    // Four characters are the word without its asterisks, so the markers are stripped before the
    // run's range is counted.
    EXPECT_EQ (line.runs[0]->stringRange.getLength(), 4);
    EXPECT_FALSE (line.runs[1]->font.isBold());
    EXPECT_LE (layout.getWidth(), 250.0f);

    const auto plain = plkv::layoutTooltipText ("No markers", juce::Colours::black);
    for (auto* run : plain.getLine (0).runs)
        EXPECT_FALSE (run->font.isBold());

    // Long texts wrap at 250 px.
    const auto longTip = plkv::layoutTooltipText (juce::String::repeatedString ("word ", 80), juce::Colours::black);
    // 80 repeats make 400 characters, far too wide for one line, so this shows real wrapping and
    // not a text that happens to fit.
    EXPECT_GT (longTip.getNumLines(), 3);
    EXPECT_LE (longTip.getWidth(), 250.0f);

    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    // (1500, 900) lies right of and below the screen's centre (960, 540), so the tip has to open
    // to the left and upwards, clear of the pointer.
    const auto bottomRight = lf().getTooltipBounds ("Tip", { 1500, 900 }, screen);
    EXPECT_LT (bottomRight.getRight(), 1500);
    EXPECT_LT (bottomRight.getBottom(), 900);

    const auto topLeft = lf().getTooltipBounds ("Tip", { 100, 100 }, screen);
    // In the other half of the screen the tip opens right and down: 100 + 24 = 124 and 100 + 6 =
    // 106.
    EXPECT_EQ (topLeft.getX(), 124);
    EXPECT_EQ (topLeft.getY(), 106);
    // The cast cuts off the fraction, so the width is the laid-out text plus 12, rounded down.
    EXPECT_EQ (topLeft.getWidth(), static_cast<int> (plkv::layoutTooltipText ("Tip", juce::Colours::black).getWidth() + 12.0f));
}

TEST_F (LookAndFeelTest, TakesPopupAndTooltipColoursFromTheScheme)
{
    EXPECT_EQ (lf().findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff7fbf7fu);
    EXPECT_EQ (lf().findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xfcffffffu);
    EXPECT_EQ (lf().findColour (LookNFeel::tooltipBackgroundColourId).getARGB(), 0xffffe8beu);
    EXPECT_EQ (lf().findColour (LookNFeel::tooltipTextColourId).getARGB(), 0xff000000u);
    EXPECT_EQ (lf().findColour (LookNFeel::calloutBackgroundColourId).getARGB(), 0xffe7e7e7u);
    // The cast picks the 8-bit overload of withAlpha. A bare int would be ambiguous between that
    // one and the float overload.
    EXPECT_EQ (lf().findColour (juce::TextButton::buttonColourId).getARGB(), juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xbf).getARGB());

    // A tooltip is drawn on its background colour.
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        // The inner scope ends the graphics context before the pixel is read, so drawing is
        // finished by then.
        juce::Graphics g (image);
        lf().drawTooltip (g, "**Hi** there", 120, 30);
    }
    // Near the right end, past the short text, so the pixel shows the bare background.
    EXPECT_EQ (image.getPixelAt (110, 4).getARGB(), 0xffffe8beu);
}

TEST_F (LookAndFeelTest, StockWidgetsPaintWithoutTrouble)
{
    // A smoke pass over the widgets the look-and-feel draws: each paints something in its bounds.
    juce::ComboBox box;
    box.addItem ("One", 1001);
    box.setSelectedId (1001);
    box.setSize (120, 24);

    juce::Label label ("l", "fine flow");
    label.setSize (100, 20);

    // The tabs' own colours are fully transparent, so the opaque greys checked at the end cannot
    // come from them.
    juce::TabbedButtonBar tabs (juce::TabbedButtonBar::TabsAtTop);
    tabs.addTab ("First", juce::Colours::transparentBlack, 0);
    tabs.addTab ("Second", juce::Colours::transparentBlack, 1);
    tabs.setSize (200, 30);

    juce::TableHeaderComponent header;
    header.addColumn ("Name", 1, 100);
    header.setSize (200, 20);

    // The element type is spelled out because the four pointers have different types and share
    // only this base.
    for (auto* c : std::initializer_list<juce::Component*> { &box, &label, &tabs, &header })
    {
        const auto image = renderInEditor (*c);
        int painted = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                painted += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        EXPECT_GT (painted, 20) << c->getName();
    }

    // The front tab is drawn in "backgroundtop", the other in "backgroundmiddle".
    const auto image = renderInEditor (tabs);
    // The first tab added to an empty bar becomes the current one, so index 0 is the front tab.
    // The probes sit near the top of one and near the left edge of the other to stay clear of the
    // captions.
    const auto frontX = tabs.getTabButton (0)->getBounds().getCentreX();
    const auto otherX = tabs.getTabButton (1)->getBounds().getX() + 4;
    EXPECT_EQ (image.getPixelAt (frontX, 4).getARGB(), 0xffdcdcdcu);
    EXPECT_EQ (image.getPixelAt (otherX, 15).getARGB(), 0xffbebebeu);
}

//==============================================================================
TEST_F (LookAndFeelTest, PopupMenuItemsPlaceHighlightTickTextAndSubmenuArrow)
{
    const auto highlight = lf().findColour (juce::PopupMenu::highlightedBackgroundColourId);
    const auto highlightedText = lf().findColour (juce::PopupMenu::highlightedTextColourId);
    const auto text = lf().findColour (juce::PopupMenu::textColourId);
    // If the two colours were equal, the tick and arrow could not be told from the body, and the
    // pixel checks below would mean nothing.
    ASSERT_NE (highlight, highlightedText);

    const juce::Rectangle<int> area (0, 0, 200, 24);
    // The fixed arguments are: not a separator, no shortcut text, no icon, and no text colour of
    // the item's own, so the scheme's colours apply.
    const auto item = [&] (juce::Graphics& g, bool active, bool highlighted, bool ticked, bool submenu) {
        lf().drawPopupMenuItem (g, area, false, active, highlighted, ticked, submenu, "Preset", {}, nullptr, nullptr);
    };

    // Highlighted: a rounded body inset by 1 in the highlight colour, the item in its own text colour.
    const auto lit = drawn (200, 24, [&] (juce::Graphics& g) { item (g, true, true, true, true); });
    EXPECT_EQ (lit.getPixelAt (0, 12).getAlpha(), 0) << "the body is inset by 1";
    EXPECT_EQ (lit.getPixelAt (150, 2).getARGB(), highlight.getARGB());
    EXPECT_LT (lit.getPixelAt (1, 1).getAlpha(), highlight.getAlpha()) << "rounded corner";

    // The tick fills the left column (4, 4, 21, 16) in the text colour, nothing beyond it.
    int tickPixels = 0;

    // Stops at x 28, where the text begins, so glyph pixels are not counted as tick. The tolerance
    // of 24 lets through nearly full coverage and leaves out the tick's faint edges.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 28; ++x)
            if (near (lit.getPixelAt (x, y), highlightedText, 24))
            {
                ++tickPixels;
                EXPECT_TRUE (juce::Rectangle<int> (4, 4, 21, 16).contains (x, y)) << x << ", " << y;
            }

    // Without a minimum count the loop above would also pass if no tick were drawn.
    EXPECT_GT (tickPixels, 20);

    // The submenu arrow: a triangle at the right end, pointing right, centred on the row.
    const float arrowH = 0.6f * lf().getPopupMenuFont().getAscent();
    // The arrow is as wide as the whole part of arrowH and ends at 199. With an ascent of 12 px,
    // arrowH is 7.2 and the base lies at 192.
    const int arrowX = 199 - static_cast<int> (arrowH);
    EXPECT_TRUE (near (lit.getPixelAt (arrowX + 1, 12), highlightedText, 40)) << "arrow base";
    EXPECT_TRUE (near (lit.getPixelAt (arrowX + 1, 12 - static_cast<int> (arrowH)), highlight)) << "above the arrow";

    // The text: one run in the menu font at 15 px, from the end of the left column.
    const auto runs = textsDrawn (200, 24, [&] (juce::Graphics& g) { item (g, true, true, true, true); });
    // Exactly one run also shows that the empty shortcut text adds none and that tick and arrow
    // are not drawn as characters.
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_EQ (runs[0].text, "Preset");
    EXPECT_FLOAT_EQ (runs[0].area.getX(), 28.0f);
    EXPECT_FLOAT_EQ (runs[0].height, 15.0f);
    EXPECT_LT (runs[0].area.getRight(), static_cast<float> (arrowX));

    // A short row shrinks the font to 1/1.3 of its height.
    const auto small = textsDrawn (200, 13, [&] (juce::Graphics& g) {
        // The item lambda is tied to the 24 px area, so the short row is drawn directly. 13 / 1.3
        // gives a 10 px font.
        lf().drawPopupMenuItem (g, { 0, 0, 200, 13 }, false, true, false, false, false, "Preset", {}, nullptr, nullptr);
    });
    ASSERT_EQ (small.size(), 1u);
    EXPECT_NEAR (small[0].height, 10.0f, 1.0e-4f);

    // Not highlighted: no body; inactive: the text at half its alpha.
    const auto plain = drawn (200, 24, [&] (juce::Graphics& g) { item (g, true, false, false, false); });
    const auto inactive = drawn (200, 24, [&] (juce::Graphics& g) { item (g, false, false, false, false); });
    EXPECT_EQ (plain.getPixelAt (150, 2).getAlpha(), 0);
    // Glyph edges are antialiased, so the strongest alpha in the text area is taken: a fully
    // covered pixel there carries the text colour's own alpha.
    int strongest = 0, strongestInactive = 0;

    for (int y = 0; y < 24; ++y)
        for (int x = 28; x < 80; ++x)
        {
            strongest = std::max (strongest, static_cast<int> (plain.getPixelAt (x, y).getAlpha()));
            strongestInactive = std::max (strongestInactive, static_cast<int> (inactive.getPixelAt (x, y).getAlpha()));
        }

    EXPECT_EQ (strongest, text.getAlpha());
    EXPECT_NEAR (strongestInactive, text.getAlpha() / 2, 2);
}

TEST_F (LookAndFeelTest, PopupMenuSeparatorsHeadersAndBackgrounds)
{
    const auto text = lf().findColour (juce::PopupMenu::textColourId);

    // A separator: a 0.57 px line across the middle, 10 px short of each end, faint.
    const auto separator = drawn (200, 24, [&] (juce::Graphics& g) {
        lf().drawPopupMenuItem (g, { 0, 0, 200, 24 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    });
    EXPECT_EQ (separator.getPixelAt (5, 12).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (195, 12).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (100, 8).getAlpha(), 0);
    // The line is centred on y 12, the border between two rows, so it covers about 0.285 of each.
    // The sum brings back the full 0.57: 76 × 0.57 is about 43.
    const int line = separator.getPixelAt (100, 11).getAlpha() + separator.getPixelAt (100, 12).getAlpha();
    EXPECT_NEAR (line, 0x4c * 0.57, 4.0);

    // A section header: upper case, bold-spaced interface font, from x 12, standing on 0.8 of the row.
    const auto header = textsDrawn (200, 24, [&] (juce::Graphics& g) { lf().drawPopupMenuSectionHeader (g, { 0, 0, 200, 24 }, "Bands"); });
    ASSERT_EQ (header.size(), 1u);
    EXPECT_EQ (header[0].text, "BANDS");
    EXPECT_FLOAT_EQ (header[0].area.getX(), 12.0f);
    EXPECT_FLOAT_EQ (header[0].height, 13.0f);
    // 0.8 of a 24 px row is 19.2, so the text's bottom has to come out between 18 and 19.5.
    EXPECT_LE (header[0].area.getBottom(), 19.5f);
    EXPECT_GE (header[0].area.getBottom(), 18.0f);

    // Inside the editor: a rounded, outlined body; on the desktop a plain fill.
    const auto background = lf().findColour (juce::PopupMenu::backgroundColourId);
    EXPECT_EQ (background.getAlpha(), 0xfc);
    juce::Component parent;
    // A parent component in the options marks a menu shown inside the editor; an empty component
    // is enough for that here.
    const auto inEditor = drawn (100, 60, [&] (juce::Graphics& g) {
        lf().drawPopupMenuBackgroundWithOptions (g, 100, 60, juce::PopupMenu::Options().withParentComponent (&parent));
    });
    const auto onDesktop = drawn (100, 60, [&] (juce::Graphics& g) {
        lf().drawPopupMenuBackgroundWithOptions (g, 100, 60, juce::PopupMenu::Options());
    });

    // (Translucent pixels read back through premultiplied alpha: within a step or two.)
    EXPECT_TRUE (near (inEditor.getPixelAt (50, 30), background, 3));
    EXPECT_EQ (inEditor.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_LT (inEditor.getPixelAt (50, 0).getBrightness(), background.getBrightness() - 0.1f) << "the outline";
    EXPECT_TRUE (near (onDesktop.getPixelAt (0, 0), background, 3));
    EXPECT_TRUE (near (onDesktop.getPixelAt (50, 0), background, 3));
    EXPECT_NE (text.getARGB(), background.getARGB());
}

TEST_F (LookAndFeelTest, ComboBoxesDrawTheirBodyArrowsAndText)
{
    juce::ComboBox box ("box");
    box.addItem ("classic", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setSize (120, 24);
    // Opaque colours far apart in brightness: the body's is 0xa0 / 255, about 0.63, and the
    // arrows' is 1, so a limit of 0.8 separates them.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff3060a0));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));

    // The body: a rounded rectangle in the background colour; the arrows in the button area
    // (x 100 .. 120): up above y 10.8, down below 13.2, body colour between and above them.
    auto image = renderInEditor (box);
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80) << "rounded corner";
    EXPECT_EQ (image.getPixelAt (110, 2).getARGB(), 0xff3060a0u);
    EXPECT_EQ (image.getPixelAt (110, 12).getARGB(), 0xff3060a0u);
    EXPECT_GT (image.getPixelAt (110, 9).getBrightness(), 0.8f);
    EXPECT_GT (image.getPixelAt (110, 15).getBrightness(), 0.8f);
    // The middle half of the button area 100 to 120 is 105 to 115, so column 104 still shows the
    // body.
    EXPECT_EQ (image.getPixelAt (104, 9).getARGB(), 0xff3060a0u) << "the arrows take the middle half of the button";

    // Disabled: the arrows at 0.3 of their alpha.
    box.setEnabled (false);
    image = renderInEditor (box);
    // White at 0.3 over the body gives a brightness of about 0.63 + 0.3 × 0.37 = 0.74, which lies
    // between the plain body and the 0.8 limit.
    const auto dim = image.getPixelAt (110, 9);
    EXPECT_LT (dim.getBrightness(), 0.8f);
    EXPECT_GT (dim.getBrightness(), juce::Colour (0xff3060a0).getBrightness());
    box.setEnabled (true);

    // The text: in the label (1, 0, w - h + 3, h) past its 2 px border, at min (0.9 h, 15) px.
    h.inner().addAndMakeVisible (box);
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // The width is 120 - 24 + 3 = 99. The text then starts at 1 + 2 = 3, and its size is min
    // (21.6, 15) = 15.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (1, 0, 99, 24));
    auto runs = plkv::test::renderTexts (box);
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_EQ (runs[0].text, "classic");
    EXPECT_FLOAT_EQ (runs[0].area.getX(), 3.0f);
    EXPECT_FLOAT_EQ (runs[0].height, 15.0f);
    EXPECT_EQ (runs[0].horizontalScale, 1.0f);

    // Narrow boxes: a text that fits narrowed is narrowed, whole; a longer one keeps its end.
    box.setSize (42, 14);
    runs = plkv::test::renderTexts (box);
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_EQ (runs[0].text, "classic");
    EXPECT_LT (runs[0].horizontalScale, 1.0f);
    EXPECT_GE (runs[0].horizontalScale, LookNFeel::comboTextMinimumScale);
    // The label now spans 1 to 1 + (42 - 14 + 3) = 32, and half a pixel is allowed for rounding.
    EXPECT_LE (runs[0].area.getRight(), 32.5f) << "inside the text area, clear of the arrows";

    box.clear (juce::dontSendNotification);
    box.addItem ("harmonic level 5", 2);
    box.setSelectedId (2, juce::dontSendNotification);
    box.setSize (60, 16);
    runs = plkv::test::renderTexts (box);
    ASSERT_EQ (runs.size(), 1u);
    // Shortening drops the front of the text, so the part that tells similar entries apart, here
    // the number, stays readable. The collected text has no space between the words.
    EXPECT_TRUE (runs[0].text.startsWith ("..")) << runs[0].text;
    EXPECT_TRUE (runs[0].text.endsWith ("level5")) << runs[0].text;
    EXPECT_GE (runs[0].horizontalScale, LookNFeel::comboTextMinimumScale);
    // The same reckoning for 60 x 16: 1 + (60 - 16 + 3) = 48, plus half a pixel.
    EXPECT_LE (runs[0].area.getRight(), 48.5f);
    h.inner().removeChildComponent (&box);
}

TEST_F (LookAndFeelTest, TreeTrianglesPointByStateAndContrastWithTheBackground)
{
    // In (0, 0, 20, 20): 2 px off the left, a quarter off top and bottom: a 10 x 10 triangle at (6, 5).
    const juce::Rectangle<float> area (0.0f, 0.0f, 20.0f, 20.0f);
    const auto triangle = [&] (juce::Colour background, bool open, bool over) {
        // Closed, the corners are (6, 5), (6, 15) and (16, 10); open, they are (6, 5), (16, 5) and
        // (11, 15). The probes sit well inside or well outside these, so antialiasing does not
        // affect the exact alphas.
        return drawn (20, 20, [&] (juce::Graphics& g) { lf().drawTreeviewPlusMinusBox (g, area, background, open, over); });
    };

    const auto closed = triangle (juce::Colours::white, false, false);
    EXPECT_EQ (closed.getPixelAt (7, 10).getAlpha(), 0x66) << "the left edge's middle";
    EXPECT_EQ (closed.getPixelAt (15, 6).getAlpha(), 0) << "right of the upper edge";
    EXPECT_EQ (closed.getPixelAt (4, 10).getAlpha(), 0);
    EXPECT_EQ (closed.getPixelAt (7, 10).getRed(), 0) << "black on a light background";

    const auto open = triangle (juce::Colours::white, true, false);
    EXPECT_EQ (open.getPixelAt (11, 6).getAlpha(), 0x66) << "the top edge's middle";
    EXPECT_EQ (open.getPixelAt (7, 13).getAlpha(), 0) << "left of the tip";

    // Hovered: stronger. Dark background: white.
    EXPECT_EQ (triangle (juce::Colours::white, false, true).getPixelAt (7, 10).getAlpha(), 0x99);
    // Dark backgrounds use stronger values than light ones: 0x99 against 0x66 at rest, 0xcc
    // against 0x99 under the mouse.
    const auto dark = triangle (juce::Colour (0xff202020), false, false);
    EXPECT_EQ (dark.getPixelAt (7, 10).getAlpha(), 0x99);
    EXPECT_GE (dark.getPixelAt (7, 10).getRed(), 0xf8) << "white (read back through premultiplied alpha)";
    EXPECT_EQ (triangle (juce::Colour (0xff202020), false, true).getPixelAt (7, 10).getAlpha(), 0xcc);
}

TEST_F (LookAndFeelTest, CallOutBoxesFillAndOutlineTheirShapeWithoutAShadow)
{
    juce::Component content;
    content.setSize (60, 30);
    // The constructor adds the box to the given parent, which is why the test takes it out again
    // at the end. The content is declared first so that it outlives the box.
    juce::CallOutBox box (content, { 100, 100, 10, 10 }, &h.inner());
    box.setColour (LookNFeel::calloutBackgroundColourId, juce::Colour (0xff204080));
    box.setColour (LookNFeel::calloutOutlineColourId, juce::Colour (0xffff0000));

    juce::Path shape;
    shape.addRectangle (10.0f, 10.0f, 80.0f, 40.0f);
    // Stands in for the image a look-and-feel may cache a shadow in. If it is still invalid
    // afterwards, none was made.
    juce::Image unused;
    const auto image = drawn (100, 60, [&] (juce::Graphics& g) { lf().drawCallOutBoxBackground (box, g, shape, unused); });

    EXPECT_EQ (image.getPixelAt (50, 30).getARGB(), 0xff204080u);
    EXPECT_EQ (image.getPixelAt (5, 30).getAlpha(), 0) << "no shadow";
    EXPECT_EQ (image.getPixelAt (95, 55).getAlpha(), 0) << "no shadow";

    // The outline: 0.8 px centred on the edge, red at alpha 0x99: 0.4 px of it outside the fill.
    const auto outside = image.getPixelAt (9, 30);
    EXPECT_GT (outside.getRed(), 0);
    EXPECT_EQ (outside.getGreen(), 0);
    // The stroke covers x 9.6 to 10.4, so column 9 gets 0.4 of it: 153 × 0.4 is about 61.
    EXPECT_NEAR (outside.getAlpha(), 0x99 * 0.4, 4.0);
    EXPECT_FALSE (unused.isValid()) << "the cached image is not touched";

    h.inner().removeChildComponent (&box);
}

} // namespace
