#include "support/EditorFixture.h"

#include "gui/toolkit/LookNFeel.h"
#include "gui/toolkit/UiFonts.h"

#include <gtest/gtest.h>

namespace
{
using plkv::LookNFeel;

struct LookAndFeelTest : public ::testing::Test
{
    void SetUp() override { h.open(); }

    LookNFeel& lf() { return *plkv::PluginEditor::getSharedLookAndFeel(); }

    /** Adds the component to the main view, so scheme colours resolve, and renders it alone. */
    juce::Image renderInEditor (juce::Component& c)
    {
        h.inner().addAndMakeVisible (c);
        auto image = plkv::test::renderToImage (c);
        h.inner().removeChildComponent (&c);
        return image;
    }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
};

/** First and last column in which a pixel of the row matches. */
template <typename Match>
std::pair<int, int> columnsWhere (const juce::Image& image, int y, Match match)
{
    int first = -1, last = -1;

    for (int x = 0; x < image.getWidth(); ++x)
        if (match (image.getPixelAt (x, y)))
        {
            first = first < 0 ? x : first;
            last = x;
        }

    return { first, last };
}

//==============================================================================
TEST_F (LookAndFeelTest, IsTheDefaultWhileEditorsAreOpenAndOutlivesTheFirstOfTwo)
{
    auto* shared = plkv::PluginEditor::getSharedLookAndFeel();
    ASSERT_NE (shared, nullptr);
    EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), shared);

    plkv::test::EditorHarness second;
    second.open();
    EXPECT_EQ (plkv::PluginEditor::getSharedLookAndFeel(), shared);

    h.close();
    EXPECT_EQ (plkv::PluginEditor::getSharedLookAndFeel(), shared);
    EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), shared);

    second.close();
    EXPECT_EQ (plkv::PluginEditor::getSharedLookAndFeel(), nullptr);
    EXPECT_EQ (dynamic_cast<LookNFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);

    // Fonts resolved while it was installed are asked for again afterwards.
    EXPECT_EQ (juce::Font (13.0f).getTypefacePtr()->getName(), juce::Font::getDefaultTypefaceForFont (juce::Font (13.0f))->getName());
}

TEST_F (LookAndFeelTest, ServesTheEmbeddedTypefaceForOblaroAndFontsWithoutAFamily)
{
    ASSERT_NE (lf().getRegularTypeface(), nullptr);
    ASSERT_NE (lf().getBoldTypeface(), nullptr);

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
        EXPECT_EQ (lf().getTypefaceForFont (font).get(), face) << font.getTypefaceName() << " " << font.getTypefaceStyle();
        EXPECT_EQ (font.getTypefacePtr().get(), face) << "through JUCE's cache: " << font.getTypefaceStyle();
    }

    // Another family, even one differing only in case, goes to JUCE's own lookup.
    const juce::Font lower ("oblaro", "Regular", 12.0f);
    EXPECT_NE (lf().getTypefaceForFont (lower).get(), lf().getRegularTypeface().get());
    EXPECT_NE (lf().getTypefaceForFont (juce::Font ("DejaVu Serif", "Bold", 12.0f)).get(), lf().getBoldTypeface().get());

    EXPECT_EQ (plkv::defaultUiFont().getHeight(), 13.0f);
    EXPECT_EQ (plkv::makeUiFont().getHeight(), 15.0f);
    EXPECT_EQ (plkv::defaultUiFont().getTypefaceName(), "Oblaro");
}

//==============================================================================
TEST_F (LookAndFeelTest, ToggleButtonOf20PixelsHasItsIndicatorAndTextWhereExpected)
{
    const auto indicator = LookNFeel::toggleIndicator (20.0f);
    EXPECT_FLOAT_EQ (indicator.getX(), 5.2375f);
    EXPECT_FLOAT_EQ (indicator.getWidth(), 14.025f);
    EXPECT_FLOAT_EQ (indicator.getY(), 1.75f + 1.2375f);

    juce::ToggleButton toggle ("Toggle");
    toggle.setSize (120, 20);
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colours::black);

    const auto image = renderInEditor (toggle);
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
    EXPECT_EQ (image.getPixelAt (10, 12).getARGB(), 0xffffa52au);
    EXPECT_EQ (image.getPixelAt (0, 12).getAlpha(), 0);

    // With the glow the rim around the body is tinted.
    lf().drawGlow = true;
    image = renderInEditor (button);
    EXPECT_GT (image.getPixelAt (0, 12).getAlpha(), 0);
    lf().drawGlow = false;

    // Disabled and toggled: "selectiondisabled".
    button.setEnabled (false);
    image = renderInEditor (button);
    EXPECT_EQ (image.getPixelAt (10, 12).getARGB(), 0xff808080u);

    // Free: inset 1 with round corners. Connected left and right: square corners, 0.5 at the sides.
    const auto body = LookNFeel::buttonBody (button, 60.0f, 24.0f, 1.0f, 0.0f);
    EXPECT_NEAR (body.getBounds().getX(), 1.0f, 1.0e-4f);
    EXPECT_NEAR (body.getBounds().getWidth(), 58.0f, 1.0e-4f);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    const auto connected = LookNFeel::buttonBody (button, 60.0f, 24.0f, 1.0f, 0.0f);
    EXPECT_NEAR (connected.getBounds().getX(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (connected.getBounds().getWidth(), 59.0f, 1.0e-4f);
    EXPECT_TRUE (connected.contains (0.6f, 1.1f));
    EXPECT_FALSE (body.contains (1.1f, 1.1f));
}

TEST_F (LookAndFeelTest, ScrollbarThumbIsARoundedBarInsetByAQuarterOfItsThickness)
{
    const auto thumb = LookNFeel::scrollbarThumb (0, 0, 200, 16, false, 40, 100);
    EXPECT_TRUE (thumb.getBounds() == juce::Rectangle<float> (44.0f, 4.0f, 92.0f, 8.0f));
    EXPECT_FALSE (thumb.contains (44.3f, 4.3f)); // rounded corner of radius 4
    EXPECT_TRUE (thumb.contains (48.0f, 4.3f));

    EXPECT_TRUE (LookNFeel::scrollbarThumb (0, 0, 200, 16, false, 40, 0).isEmpty());
    EXPECT_TRUE (LookNFeel::scrollbarThumb (0, 0, 12, 300, true, 10, 50).getBounds() == juce::Rectangle<float> (3.0f, 13.0f, 6.0f, 44.0f));
    EXPECT_FALSE (lf().areScrollbarButtonsVisible());
    EXPECT_EQ (lf().getDefaultScrollbarWidth(), 16);
}

TEST_F (LookAndFeelTest, LigaturesReplaceFiAndFlInDrawnTexts)
{
    EXPECT_EQ (plkv::withLigatures ("fifty flat FIFL fl"), juce::String (juce::CharPointer_UTF8 ("\xef\xac\x81" "fty \xef\xac\x82" "at FIFL \xef\xac\x82")));

    auto drawn = [this] (const juce::String& text)
    {
        juce::TextButton button (text);
        button.setSize (80, 24);
        return renderInEditor (button);
    };

    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    const auto ligature = juce::String (juce::CharPointer_UTF8 ("\xef\xac\x81" "le"));
    EXPECT_TRUE (same (drawn ("file"), drawn (ligature)));
    EXPECT_FALSE (same (drawn ("file"), drawn ("f ile")));
}

TEST_F (LookAndFeelTest, PopupMenuItemSizes)
{
    int w = 0, h2 = 0;
    lf().getIdealPopupMenuItemSize ({}, true, 0, w, h2);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h2, 10);
    lf().getIdealPopupMenuItemSize ({}, true, 24, w, h2);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h2, 12);

    const auto font = lf().getPopupMenuFont();
    lf().getIdealPopupMenuItemSize ("Load preset", false, 0, w, h2);
    EXPECT_EQ (h2, juce::roundToInt (15.0f * 1.3f));
    EXPECT_EQ (w, static_cast<int> (std::ceil (font.getStringWidthFloat ("Load preset"))) + 2 * h2);

    // Section headers: the upper-cased text in the kerned interface font, less a fifth.
    lf().getIdealPopupMenuItemSize ("Bands", false, -1, w, h2);
    EXPECT_EQ (h2, 17);
    const int raw = static_cast<int> (std::ceil (plkv::defaultUiFont().withExtraKerningFactor (0.03f).getStringWidthFloat ("BANDS"))) + 17 + 8;
    EXPECT_EQ (w, raw - raw / 5);
}

TEST_F (LookAndFeelTest, TooltipsMarkBoldRunsAndOpenAwayFromTheScreenCorner)
{
    const auto layout = plkv::layoutTooltipText ("**Bold** rest of the tip", juce::Colours::black);
    ASSERT_GE (layout.getNumLines(), 1);
    const auto& line = layout.getLine (0);
    ASSERT_GE (line.runs.size(), 2);
    EXPECT_TRUE (line.runs[0]->font.isBold());
    EXPECT_EQ (line.runs[0]->stringRange.getLength(), 4);
    EXPECT_FALSE (line.runs[1]->font.isBold());
    EXPECT_LE (layout.getWidth(), 250.0f);

    const auto plain = plkv::layoutTooltipText ("No markers", juce::Colours::black);
    for (auto* run : plain.getLine (0).runs)
        EXPECT_FALSE (run->font.isBold());

    // Long texts wrap at 250 px.
    const auto longTip = plkv::layoutTooltipText (juce::String::repeatedString ("word ", 80), juce::Colours::black);
    EXPECT_GT (longTip.getNumLines(), 3);
    EXPECT_LE (longTip.getWidth(), 250.0f);

    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    const auto bottomRight = lf().getTooltipBounds ("Tip", { 1500, 900 }, screen);
    EXPECT_LT (bottomRight.getRight(), 1500);
    EXPECT_LT (bottomRight.getBottom(), 900);

    const auto topLeft = lf().getTooltipBounds ("Tip", { 100, 100 }, screen);
    EXPECT_EQ (topLeft.getX(), 124);
    EXPECT_EQ (topLeft.getY(), 106);
    EXPECT_EQ (topLeft.getWidth(), static_cast<int> (plkv::layoutTooltipText ("Tip", juce::Colours::black).getWidth() + 12.0f));
}

TEST_F (LookAndFeelTest, TakesPopupAndTooltipColoursFromTheScheme)
{
    EXPECT_EQ (lf().findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff7fbf7fu);
    EXPECT_EQ (lf().findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xfcffffffu);
    EXPECT_EQ (lf().findColour (LookNFeel::tooltipBackgroundColourId).getARGB(), 0xffffe8beu);
    EXPECT_EQ (lf().findColour (LookNFeel::tooltipTextColourId).getARGB(), 0xff000000u);
    EXPECT_EQ (lf().findColour (LookNFeel::calloutBackgroundColourId).getARGB(), 0xffe7e7e7u);
    EXPECT_EQ (lf().findColour (juce::TextButton::buttonColourId).getARGB(), juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xbf).getARGB());

    // A tooltip is drawn on its background colour.
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (image);
        lf().drawTooltip (g, "**Hi** there", 120, 30);
    }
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

    juce::TabbedButtonBar tabs (juce::TabbedButtonBar::TabsAtTop);
    tabs.addTab ("First", juce::Colours::transparentBlack, 0);
    tabs.addTab ("Second", juce::Colours::transparentBlack, 1);
    tabs.setSize (200, 30);

    juce::TableHeaderComponent header;
    header.addColumn ("Name", 1, 100);
    header.setSize (200, 20);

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
    const auto frontX = tabs.getTabButton (0)->getBounds().getCentreX();
    const auto otherX = tabs.getTabButton (1)->getBounds().getX() + 4;
    EXPECT_EQ (image.getPixelAt (frontX, 4).getARGB(), 0xffdcdcdcu);
    EXPECT_EQ (image.getPixelAt (otherX, 15).getARGB(), 0xffbebebeu);
}

} // namespace
