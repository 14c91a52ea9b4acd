/*
 * Paints and measures the toolkit's JUCE widgets: buttons, toggles, scrollbars, menus, combo
 * boxes, labels, tooltips, tabs and table headers. Colours come from two places: JUCE colour ids
 * through findColour, with defaults set in the constructor, and scheme keys looked up from the
 * component being drawn. Shapes such as the button body, the toggle's disc and the scrollbar thumb
 * are computed apart from the painting, and the drawing methods call those helpers. Measuring
 * methods use the same fonts and layouts as their drawing partners, so a change to one side has to
 * be made on the other too. The two embedded typefaces are made in the constructor and handed out
 * whenever a font asks for the default or the interface typeface.
 */
#include "gui/toolkit/LookNFeel.h"

#include "core/Fonts.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/FieldKeys.h"
#include "gui/toolkit/KeyboardFocusReturn.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/UiFonts.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

using CK = ColourKeys;

namespace
{
    /** The colour with its 0..255 alpha times k, rounded and capped at 255. */
    juce::Colour alphaTimes (juce::Colour c, float k) noexcept
    {
        // With k = 1.5 an alpha of 200 gives 300 and ends at 255; a negative k ends at 0 on the
        // next line. Without both limits the cast to uint8 would wrap, 300 becoming 44. The cast
        // also picks the 0..255 overload of withAlpha instead of the one that takes 0..1.
        const auto a = std::min (255, juce::roundToInt (static_cast<float> (c.getAlpha()) * k));
        return c.withAlpha (static_cast<juce::uint8> (std::max (0, a)));
    }

    // Callers pass the widget being painted, not this look-and-feel, because the key is looked up
    // starting from that component.
    juce::Colour scheme (const juce::Component& c, const juce::Identifier& key)
    {
        return findSchemeColour (&c, key);
    }

    // Names no typeface, so the font carries JUCE's default sans-serif name, which
    // getTypefaceForFont then maps to the embedded regular or bold face.
    juce::Font interfaceFont (float height, bool bold = false)
    {
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    }
} // namespace

//==============================================================================
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    // Splits the text at each "**" and flips between plain and bold there: "Hold **Shift** to
    // snap" becomes a plain, a bold and a plain piece. A marker without a partner leaves the rest
    // of the text bold. Both getTooltipBounds and drawTooltip lay out through here, so the
    // measured size fits the lines that are drawn.
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);

    bool bold = false;
    int start = 0;

    for (;;)
    {
        // Without a further marker indexOf returns a negative value; the piece then runs to the
        // end of the text and the loop stops after it.
        const int marker = text.indexOf (start, "**");
        const auto piece = marker < 0 ? text.substring (start) : text.substring (start, marker);

        // A marker at the very start, or two in a row, gives an empty piece, which is left out
        // while the style still flips.
        if (piece.isNotEmpty())
            s.append (piece, interfaceFont (13.0f, bold), colour);

        if (marker < 0)
            break;

        bold = ! bold;
        // Steps over the two characters of the marker; otherwise the next search would find the
        // same one again and the loop would not end.
        start = marker + 2;
    }

    juce::TextLayout layout;
    // Lines wrap at 250 px, so a long tip grows in height rather than width.
    layout.createLayout (s, 250.0f);
    return layout;
}

//==============================================================================
LookNFeel::LookNFeel()
{
    // Both faces are kept for the life of this object because getTypefaceForFont returns them on
    // request. A face that is null there falls through to the base class.
    regularTypeface = EmbeddedFonts::createRegularTypeface();
    boldTypeface = EmbeddedFonts::createBoldTypeface();

    setUsingNativeAlertWindows (true);

    // These are defaults of the look-and-feel: findColour takes a colour set on the component
    // itself first and comes here only when there is none.
    setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xbf));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::green.interpolatedWith (juce::Colours::white, 0.5f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);
    setColour (juce::TextEditor::highlightColourId, juce::Colours::orange);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::orange);
    setColour (calloutBackgroundColourId, juce::Colour (0xffe7e7e7));
    setColour (calloutOutlineColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x40));
}

LookNFeel::~LookNFeel()
{
    folderImage.reset();
    regularTypeface = nullptr;
    boldTypeface = nullptr;
}

//==============================================================================
juce::Path LookNFeel::scrollbarThumb (int x, int y, int width, int height, bool vertical, int thumbStart, int thumbSize)
{
    // Insets the thumb by a quarter of the bar's thickness on all sides and rounds it with half of
    // what remains. A vertical bar 12 px wide with a thumb of 40 at 10 gives a 6 px wide shape
    // from y = 13, 34 long, with radius 3, so its ends are half circles.
    juce::Path p;

    // The empty path is the signal for "nothing to draw" that drawScrollbar tests for.
    if (thumbSize <= 0)
        return p;

    const float t = static_cast<float> (vertical ? width : height);
    const float i = 0.25f * t;
    const float radius = 0.5f * (t - 2.0f * i);

    const auto r = vertical ? juce::Rectangle<float> ((float) x + i, (float) thumbStart + i, (float) width - 2.0f * i, (float) thumbSize - 2.0f * i)
                            : juce::Rectangle<float> ((float) thumbStart + i, (float) y + i, (float) thumbSize - 2.0f * i, (float) height - 2.0f * i);

    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius, true, true, true, true);
    return p;
}

void LookNFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                               bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    const auto thumb = scrollbarThumb (x, y, width, height, isScrollbarVertical, thumbStartPosition, thumbSize);

    if (thumb.isEmpty())
        return;

    // A thumb colour set on the scrollbar itself has priority over the scheme.
    auto colour = scrollbar.isColourSpecified (juce::ScrollBar::thumbColourId) ? scrollbar.findColour (juce::ScrollBar::thumbColourId)
                                                                                : scheme (scrollbar, CK::scrollbarinternal);

    // Hovering or dragging makes the thumb more opaque without changing its hue: an alpha of 100
    // becomes 150.
    if (isMouseOver || isMouseDown)
        colour = alphaTimes (colour, 1.5f);

    g.setColour (colour);
    g.fillPath (thumb);
}

juce::Typeface::Ptr LookNFeel::getTypefaceForFont (const juce::Font& font)
{
    // Answers from the embedded faces for two names, JUCE's default sans-serif and the interface
    // typeface; other names go to the base class.
    const auto& name = font.getTypefaceName();

    if (name == juce::Font::getDefaultSansSerifFontName() || name == uiTypefaceName)
    {
        // The style is searched for the word, not compared, so "Bold Italic" gets the bold face
        // too, and a plain italic gets the regular one.
        auto face = font.getTypefaceStyle().contains ("Bold") ? boldTypeface : regularTypeface;

        if (face != nullptr)
            return face;
    }

    return juce::LookAndFeel_V3::getTypefaceForFont (font);
}

//==============================================================================
juce::Path LookNFeel::buttonBody (const juce::Button& button, float width, float height, float inset, float grow)
{
    // Outline shared by the body and its glow. A button 60 by 20 with inset 1, joined on its
    // right, spans x 0.5 to 59.5 and y 1 to 19, with round corners at the left and square ones at
    // the right.
    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

    float insetX = inset, insetY = inset;

    // Along the joined direction the inset is fixed at 0.5, so two neighbours stay 1 px apart
    // whatever inset the hover or pressed state asks for. A button joined both sideways and
    // vertically is treated as joined sideways.
    if (left || right)
    {
        insetX = 0.5f;
        insetY = inset;
    }
    else if (top || bottom)
    {
        insetX = inset;
        insetY = 0.5f;
    }

    // A button smaller than its insets collapses to zero size instead of getting a negative one.
    const float w = std::max (0.0f, width - 2.0f * insetX);
    const float h = std::max (0.0f, height - 2.0f * insetY);
    // The radius grows with the outline, so a glow of width 1 has corners of 5 around the body's 4
    // and keeps an even width around them.
    const float corner = 4.0f + grow;

    juce::Path p;
    // A corner is rounded only when neither of the two sides that meet there touches a neighbour.
    p.addRoundedRectangle (insetX - grow, insetY - grow, w + 2.0f * grow, h + 2.0f * grow, corner, corner,
                           ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    return p;
}

void LookNFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                      bool isHighlighted, bool isDown)
{
    // The body swells by half a pixel under the mouse and shrinks by half a pixel when pressed. On
    // an unjoined button the glow's edge then falls at 1.0 - 1.0 = 0 at rest and 0.5 - 0.5 = 0
    // when hovered, so the two widths should change together to keep it within the bounds.
    const float inset = isDown ? 1.5f : (isHighlighted ? 0.5f : 1.0f);
    const float glowWidth = isHighlighted ? 0.5f : 1.0f;
    const auto w = static_cast<float> (button.getWidth()), h = static_cast<float> (button.getHeight());
    const auto body = buttonBody (button, w, h, inset, 0.0f);

    if (isDown || button.getToggleState())
    {
        auto onColour = scheme (button, CK::selectionmain);
        auto glowColour = scheme (button, CK::selectionglow);

        // An on-colour set on the button replaces the scheme's pair: the glow is derived from it
        // at 30 percent of its alpha, so that both keep one hue.
        if (button.isColourSpecified (juce::TextButton::buttonOnColourId))
        {
            onColour = button.findColour (juce::TextButton::buttonOnColourId);
            glowColour = alphaTimes (onColour, 0.3f);
        }

        // Comes after the choice of colours but before any drawing: a disabled button that is on
        // gets the scheme's disabled colour, even with an on-colour of its own, and no glow.
        if (! button.isEnabled())
        {
            g.setColour (scheme (button, CK::selectiondisabled));
            g.fillPath (body);
            return;
        }

        if (drawGlow)
        {
            // The larger shape goes down first, and the body painted over it leaves its rim to
            // show as the glow.
            g.setColour (glowColour);
            g.fillPath (buttonBody (button, w, h, inset, glowWidth));
        }

        g.setColour (onColour);
        g.fillPath (body);
        return;
    }

    g.setColour (backgroundColour);
    g.fillPath (body);
}

juce::Font LookNFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Four fifths of the height, at most 13, in whole units: a button 14 high gets 11 (from 11.2),
    // one 20 high gets 13. Drawing and width measuring both take their font from here.
    return interfaceFont (static_cast<float> (juce::roundToInt (std::min (13.0f, 0.8f * static_cast<float> (buttonHeight)))));
}

void LookNFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    auto colour = button.findColour (isDown || button.getToggleState() ? juce::TextButton::textColourOnId
                                                                        : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = alphaTimes (colour, 0.5f);

    g.setColour (colour);

    const auto text = withLigatures (button.getButtonText());
    const auto area = button.getLocalBounds();

    // Text with its own line breaks goes to the fitted drawing with room for 100 lines; the
    // single-line handling below would not keep the breaks.
    if (text.containsChar ('\n'))
    {
        g.drawFittedText (text, area, juce::Justification::centred, 100, 0.0f);
        return;
    }

    // Inside the body (inset 1 px at the sides) with a pixel to spare: a text wider than that
    // narrows down as a closed menu's does rather than touching the body's edge ("4.5 dB").
    const auto inside = area.reduced (2, 0);
    // Measured after the ligature conversion, because that is the string that gets drawn.
    const auto width = g.getCurrentFont().getStringWidthFloat (text);

    // On a button 50 px wide, 46 px are inside: text up to that width is drawn unscaled and a
    // wider one is narrowed. At 4 px or less nothing is left inside, so the plain drawing with an
    // ellipsis takes over.
    if (width <= static_cast<float> (inside.getWidth()) || inside.getWidth() <= 0)
        g.drawText (text, area, juce::Justification::centred, true);
    else
        g.drawFittedText (text, inside, juce::Justification::centred, 1, comboTextMinimumScale);
}

int LookNFeel::getTextButtonWidthToFitText (juce::TextButton& button, int buttonHeight)
{
    // The 8 px are twice the 4 px that drawButtonText keeps free at the two sides together; the
    // cast drops the fraction, so a text of 40.6 gives 48.
    return static_cast<int> (getTextButtonFont (button, buttonHeight).getStringWidthFloat (button.getButtonText()) + 8.0f);
}

juce::Rectangle<float> LookNFeel::toggleIndicator (float buttonHeight)
{
    // Bounds of the disc inside a square box that starts 4 px from the left. For a height of 20
    // the font is 15, the box 16.5 at y 1.75 and the border about 1.24, which leaves a disc about
    // 14.0 across at x 5.24, y 2.99.
    const float fontH = std::min (0.8f * buttonHeight, 15.0f);
    const float box = 1.1f * fontH;
    const float boxY = 0.5f * (buttonHeight - box);
    const float border = 0.075f * box;
    const float d = std::max (0.0f, box - 2.0f * border);
    return { 4.0f + border, boxY + border, d, d };
}

void LookNFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto h = static_cast<float> (button.getHeight());
    // The same box arithmetic as in toggleIndicator, needed again to place the cross and the text.
    // Change both together, or the cross moves off the disc.
    const float fontH = std::min (0.8f * h, 15.0f);
    const float box = 1.1f * fontH;
    const float boxY = 0.5f * (h - box);
    const float border = 0.075f * box;
    const auto indicator = toggleIndicator (h);
    const bool on = button.getToggleState();

    if (drawGlow && on)
    {
        g.setColour (scheme (button, CK::selectionglow));
        g.fillEllipse (indicator.getX() - 1.0f, indicator.getY() - 1.0f, std::max (0.0f, indicator.getWidth() + 2.0f),
                       std::max (0.0f, indicator.getHeight() + 2.0f));
    }

    // The off state borrows the text button's background id, so toggles and text buttons share the
    // default from the constructor.
    g.setColour (on ? scheme (button, CK::selectionmain) : button.findColour (juce::TextButton::buttonColourId));
    g.fillEllipse (indicator);

    if (on)
    {
        // The cross keeps 0.275 of the box free on each side: with a box of 16.5 it runs from
        // about 8.5 to 16.0 horizontally, within the disc.
        const float m = 0.275f * box;
        juce::Path cross;
        cross.startNewSubPath (4.0f + m, boxY + m);
        cross.lineTo (4.0f + box - m, boxY + box - m);
        cross.startNewSubPath (4.0f + m, boxY + box - m);
        cross.lineTo (4.0f + box - m, boxY + m);

        juce::Path stroked;
        // The strokes are turned into an outline first so that the corners of their ends can be
        // rounded; half the stroke width as radius makes the ends round.
        juce::PathStrokeType (border).createStrokedPath (stroked, cross);

        g.setColour (button.isColourSpecified (juce::ToggleButton::tickColourId) ? button.findColour (juce::ToggleButton::tickColourId)
                                                                                  : scheme (button, CK::buttoncontent));
        g.fillPath (stroked.createPathWithRoundedCorners (0.5f * border));
    }

    auto textColour = button.findColour (juce::ToggleButton::textColourId);

    if (! button.isEnabled())
        textColour = textColour.withMultipliedAlpha (0.5f);

    g.setColour (textColour);
    // Changes just the height: the typeface and style are those of the font the context already
    // holds.
    g.setFont (g.getCurrentFont().withHeight (fontH));

    // With a height of 20 the box counts as 16, so the text starts at 22, past the box's edge at
    // 20.5. On a button 100 wide it gets 76 px and stops 2 px before the right edge.
    const int b = static_cast<int> (box);
    g.drawFittedText (withLigatures (button.getButtonText()), b + 6, 0, button.getWidth() - b - 8, button.getHeight(),
                      juce::Justification::centredLeft, 10);
}

//==============================================================================
void LookNFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                          bool isOpen, bool isMouseOver)
{
    // Drawn in a unit square and scaled at the end, pointing down for an open item and right for a
    // closed one.
    juce::Path p;

    if (isOpen)
        p.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        p.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // Chooses white on dark and black on light backgrounds, so the arrow shows on either; the
    // mouse makes it more opaque.
    const bool dark = backgroundColour.getPerceivedBrightness() < 0.5f;
    g.setColour (dark ? juce::Colours::white.withAlpha ((juce::uint8) (isMouseOver ? 0xcc : 0x99))
                      : juce::Colours::black.withAlpha ((juce::uint8) (isMouseOver ? 0x99 : 0x66)));

    // Works on a copy, since the area is const. An area of 16 by 16 loses 2 px at the left and a
    // quarter each at top and bottom, leaving 14 by 8; as proportions are kept, the triangle
    // becomes 8 by 8 in its middle.
    auto target = area;
    target.removeFromLeft (std::min (2.0f, target.getWidth()));
    const float quarter = target.getHeight() * 0.25f;
    target.removeFromTop (quarter);
    target.removeFromBottom (quarter);

    g.fillPath (p, p.getTransformToScaleToFit (target, true));
}

void LookNFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    const auto selection = scheme (editor, CK::selectionmain);
    // Written onto the editor at each paint, so the focus outline and the selection follow the
    // scheme, and values set for these two ids elsewhere are replaced. JUCE reports a colour
    // change just when the value differs, so repeated paints do not keep triggering repaints.
    editor.setColour (juce::TextEditor::focusedOutlineColourId, selection);
    editor.setColour (juce::TextEditor::highlightColourId, selection);
    g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
}

namespace
{
    // A caret that moves aside when it stands before the first character of a text editor; with
    // another kind of focus owner, or at other positions, it acts as JUCE's own.
    class FieldCaret : public juce::CaretComponent
    {
    public:
        explicit FieldCaret (juce::Component* keyFocusOwner)
            : juce::CaretComponent (keyFocusOwner),
              field (dynamic_cast<juce::TextEditor*> (keyFocusOwner))
        {
        }

        // The base class runs first because it sets the bounds that the shift then starts from: a
        // caret 2 px wide placed at x = 4 ends up at x = 2.
        void setCaretPosition (const juce::Rectangle<int>& characterArea) override
        {
            juce::CaretComponent::setCaretPosition (characterArea);

            // JUCE draws it from the character's left edge on: over the first glyph's first
            // pixels ("off" read "bff" with the whole text selected). Before the first character
            // it goes beside it; between characters their bearings leave it room.
            if (field != nullptr && field->getCaretPosition() == 0)
                setTopLeftPosition (getX() - getWidth(), getY());
        }

    private:
        // Not owned, and null when the focus owner is not a text editor, hence the test before its
        // use.
        juce::TextEditor* field;
    };
} // namespace

juce::CaretComponent* LookNFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The caller takes ownership of the new caret.
    return new FieldCaret (keyFocusOwner);
}

const juce::Drawable* LookNFeel::getDefaultFolderImage()
{
    // Built on the first request and kept. The returned pointer remains owned by this object, so
    // it must not be deleted or used after it.
    if (folderImage == nullptr)
    {
        juce::Path outline;
        outline.startNewSubPath (0.0f, 0.0f);
        outline.lineTo (6.0f, 0.0f);
        outline.lineTo (8.0f, 2.0f);
        outline.lineTo (20.0f, 2.0f);
        outline.lineTo (20.0f, 16.0f);
        outline.lineTo (0.0f, 16.0f);
        outline.closeSubPath();

        auto drawable = std::make_unique<juce::DrawablePath>();
        drawable->setPath (outline.createPathWithRoundedCorners (1.0f));
        drawable->setFill (juce::Colours::black);
        folderImage = std::move (drawable);
    }

    return folderImage.get();
}

//==============================================================================
void LookNFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

void LookNFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options& options)
{
    // Without a parent component the menu fills its window edge to edge; inside a parent it is
    // drawn as a rounded panel with an outline.
    if (options.getParentComponent() == nullptr)
    {
        drawPopupMenuBackground (g, width, height);
        return;
    }

    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    // The rectangle is inset by 0.21, half the line width of 0.42, so that the stroke does not
    // cross the menu's edge and get cut off.
    g.drawRoundedRectangle (0.21f, 0.21f, std::max (0.0f, w - 0.42f), std::max (0.0f, h - 0.42f), 4.0f, 0.42f);
}

void LookNFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                   bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                   const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        const auto cy = static_cast<float> (area.getY() + area.getHeight() / 2);
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        g.drawLine (10.0f, cy, static_cast<float> (area.getWidth()) - 10.0f, cy, 0.57f);
        return;
    }

    // An item's own colour replaces the menu's text colour, except while the item is highlighted
    // and active: then the highlighted text colour applies, so that it contrasts with the
    // highlight.
    const auto baseColour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    const auto r = area.reduced (1);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (r.toFloat(), 3.0f);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        // Inactive items come here even under the mouse, so they show no highlight, just text at
        // half its alpha.
        g.setColour (alphaTimes (baseColour, isActive ? 1.0f : 0.5f));
    }

    auto font = getPopupMenuFont();
    // The inverse of the factor in getIdealPopupMenuItemSize, where a row is 1.3 times its font. A
    // row 13 high limits the font to 10.
    const float maxFontHeight = static_cast<float> (area.getHeight()) / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The column for icon or tick is 1.25 times the inner height: a row 20 high has 18 inside and
    // a column of 22, giving an icon area of 16 by 12. The limits keep its size from going
    // negative in very small rows.
    const int leftColumn = std::min (r.getWidth(), (5 * r.getHeight()) / 4);
    const juce::Rectangle<float> iconArea (static_cast<float> (area.getX() + 4), static_cast<float> (area.getY() + 4),
                                           static_cast<float> (std::max (leftColumn, 6) - 6),
                                           static_cast<float> (area.getHeight() >= 9 ? area.getHeight() - 8 : 0));

    // An icon takes the place of the tick, so a ticked item that has an icon shows no tick.
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    auto textArea = r.withTrimmedLeft (std::min (leftColumn, r.getWidth()));

    if (hasSubMenu)
    {
        const float arrowH = 0.6f * getPopupMenuFont().getAscent();
        // Frees a strip at the right before the arrow is drawn from the text's new right edge.
        // With an ascent of 12 the arrow is 7.2 high and 4.3 wide, which fits the 7 px taken off.
        textArea.removeFromRight (std::min (static_cast<int> (arrowH), textArea.getWidth()));

        const auto x = static_cast<float> (textArea.getRight());
        const auto cy = static_cast<float> (r.getY()) + 0.5f * static_cast<float> (r.getHeight());
        juce::Path arrow;
        arrow.addTriangle (x, cy - 0.5f * arrowH, x, cy + 0.5f * arrowH, x + 0.6f * arrowH, cy);
        g.fillPath (arrow);
    }

    textArea.removeFromRight (std::min (3, textArea.getWidth()));
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto small = font;
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        // Shares the text's rectangle and aligns to its right end, at three quarters of the item's
        // font height.
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void LookNFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    // Font, spacing and capitals match those measured for a negative item height in
    // getIdealPopupMenuItemSize; the two have to stay alike.
    g.setFont (defaultUiFont().withExtraKerningFactor (0.03f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName.toUpperCase(), area.getX() + 12, area.getY(), area.getWidth() - 16,
                      static_cast<int> (static_cast<float> (area.getHeight()) * 0.8f), juce::Justification::bottomLeft, 1);
}

juce::Font LookNFeel::getPopupMenuFont()
{
    return interfaceFont (15.0f);
}

void LookNFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                           int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight >= 1 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    // A negative standard height selects the measure for a section header.
    if (standardMenuItemHeight < 0)
    {
        const auto font = defaultUiFont().withExtraKerningFactor (0.03f);
        idealHeight = juce::roundToInt (font.getHeight() * 1.3f);
        idealWidth = static_cast<int> (std::ceil (font.getStringWidthFloat (text.toUpperCase()))) + idealHeight + idealHeight / 2;
        // Takes a fifth off the sum: with a text of 100 and a height of 20 the line above gives
        // 130, and 104 remains.
        idealWidth -= idealWidth / 5;
        return;
    }

    auto font = getPopupMenuFont();

    // Zero means no fixed height, so the row follows the font: 15 times 1.3, rounded. With a fixed
    // height the font shrinks instead, to 10 for a row of 13, as drawPopupMenuItem does.
    if (standardMenuItemHeight == 0)
        standardMenuItemHeight = juce::roundToInt (font.getHeight() * 1.3f);
    else if (font.getHeight() > static_cast<float> (standardMenuItemHeight) / 1.3f)
        font.setHeight (static_cast<float> (standardMenuItemHeight) / 1.3f);

    idealHeight = standardMenuItemHeight;
    // Two row heights are added for the columns beside the text: a text of 80 in a row of 20 asks
    // for 120.
    idealWidth = static_cast<int> (std::ceil (font.getStringWidthFloat (text))) + 2 * idealHeight;
}

//==============================================================================
void LookNFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW, int buttonH,
                              juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 4.0f);

    juce::Path arrows;
    // The pair of triangles has coordinates of its own; just their relative places count, since
    // the path is stretched to the button area below.
    arrows.addTriangle (8.0f, 4.8f, 12.0f, 10.8f, 4.0f, 10.8f);
    arrows.addTriangle (8.0f, 19.2f, 12.0f, 13.2f, 4.0f, 13.2f);
    arrows = arrows.createPathWithRoundedCorners (1.0f);

    auto colour = box.findColour (juce::ComboBox::arrowColourId);

    if (! box.isEnabled())
        colour = alphaTimes (colour, 0.3f);

    // The middle half of the button's width and 60 percent of its height: a button area 20 by 24
    // gives 10 by 14.4. The fit does not keep proportions, so the arrows follow the shape of that
    // area.
    const juce::Rectangle<float> target (static_cast<float> (buttonX) + 0.25f * static_cast<float> (buttonW),
                                         static_cast<float> (buttonY) + 0.2f * static_cast<float> (buttonH),
                                         0.5f * static_cast<float> (buttonW), 0.6f * static_cast<float> (buttonH));
    g.setColour (colour);
    g.fillPath (arrows, arrows.getTransformToScaleToFit (target, false));
}

juce::Font LookNFeel::getComboBoxFont (juce::ComboBox& box)
{
    return interfaceFont (std::min (0.9f * static_cast<float> (box.getHeight()), 15.0f));
}

juce::Label* LookNFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = new juce::Label (juce::String(), juce::String());
    label->setBorderSize (juce::BorderSize<int> (2, 2, 2, 0));
    // drawLabel reads this limit back to decide how far the text may narrow before its front is
    // cut.
    label->setMinimumHorizontalScale (comboTextMinimumScale);
    // The label draws its own text and background, so colours set on the box have to be copied to
    // it to show.
    box.copyAllExplicitColoursTo (*label);
    actOnFieldKeysAtOnce (*label);
    return label;
}

void LookNFeel::preparePopupMenuWindow (juce::Component& newWindow)
{
    juce::LookAndFeel_V3::preparePopupMenuWindow (newWindow);
    KeyboardFocusReturn::watchMenuWindow (newWindow);
}

void LookNFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves roughly a square at the right for the arrows: a box 100 by 20 gives a label from x =
    // 1 to 84.
    label.setBounds (1, 0, box.getWidth() - box.getHeight() + 3, box.getHeight());

    const auto font = getComboBoxFont (box);

    if (label.getFont() != font)
        label.setFont (font);
}

void LookNFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is being edited, its editor shows the text, so here just the background and
    // the outline are painted.
    if (! label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        auto text = withLigatures (label.getText());
        auto justification = label.getJustificationType();
        auto minimumScale = label.getMinimumHorizontalScale();

        if (dynamic_cast<const juce::ComboBox*> (label.getParentComponent()) != nullptr)
        {
            // Items of one menu often share their start ("harmonic level 3", "harmonic level 5"):
            // what does not fit even narrowed goes from the front, so the end stays readable.
            if (minimumScale <= 0.0f)
                minimumScale = juce::Font::getDefaultMinimumHorizontalScaleFactor();

            // Text may be as wide as the area divided by the smallest scale: 80 px at a scale of
            // 0.8 hold 100 px of unnarrowed text. The division needs a positive scale, which is
            // why zero is replaced by JUCE's default beforehand.
            const auto [shown, shortened] = LabelLeftEllipses::shownText (text, font, static_cast<float> (textArea.getWidth()) / minimumScale);
            text = shown;

            // A shortened text is aligned to the right, so its kept end sits against the edge; the
            // vertical alignment remains as the label has it.
            if (shortened)
                justification = juce::Justification (juce::Justification::right | justification.getOnlyVerticalFlags());

            g.drawFittedText (text, textArea, justification, 1, minimumScale);
        }
        else
        {
            // Allows as many lines as fit in the height, at least one: 40 px with a font of 13
            // give three.
            g.drawFittedText (text, textArea, justification,
                              std::max (1, static_cast<int> (static_cast<float> (textArea.getHeight()) / font.getHeight())),
                              minimumScale);
        }

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    // Draws in the outline colour that the branches above set last, so nothing that changes the
    // colour may come in between.
    g.drawRect (label.getLocalBounds());
}

juce::Font LookNFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();

    // Spreads small bold text slightly. A label that has spacing of its own keeps it, and so does
    // bold text from a height of 22 on.
    if (font.getTypefaceStyle().contains ("Bold") && font.getHeight() < 22.0f && font.getExtraKerningFactor() == 0.0f)
        font.setExtraKerningFactor (0.03f);

    return font;
}

juce::Label* LookNFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V3::createSliderTextBox (slider);
    const auto font = interfaceFont (13.0f);

    if (label->getFont() != font)
        label->setFont (font);

    return label;
}

//==============================================================================
juce::Rectangle<int> LookNFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    // The colour has no effect on the size. A layout of 100 by 16 gives a tip of 112 by 26, the
    // margins that drawTooltip counts on.
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    const int w = static_cast<int> (layout.getWidth() + 12.0f);
    const int h = static_cast<int> (layout.getHeight() + 10.0f);

    // Opens towards the larger part of the parent. In a parent from 0 to 1000 a tip 112 wide goes
    // to 676 for a pointer at 800, and to 224 for a pointer at 200.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - 12 - w : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - 6 - h : screenPos.y + 6;

    // A tip that would still cross an edge is moved inside, and made smaller if the parent has no
    // room for it.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookNFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto background = findColour (tooltipBackgroundColourId);
    const float w = std::max (0.0f, static_cast<float> (width) - 1.0f);
    const float h = std::max (0.0f, static_cast<float> (height) - 1.0f);
    // The half pixel puts the outline on pixel centres, and the size is reduced by one so that the
    // far edges stay within the bounds.
    const juce::Rectangle<float> rect (0.5f, 0.5f, w, h);

    g.setColour (background);
    g.fillRoundedRectangle (rect, 4.0f);
    g.setColour (background.darker (0.4f));
    g.drawRoundedRectangle (rect, 4.0f, 0.5f);

    // Half of the 12 px added in getTooltipBounds goes before the text; the vertical margin needs
    // no offset, as the layout centres itself in the height.
    const float x0 = std::min (6.0f, w);
    layoutTooltipText (text, findColour (tooltipTextColourId)).draw (g, { 0.5f + x0, 0.5f, w - x0, h });
}

//==============================================================================
int LookNFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // The same share of the tab's depth as in drawTabButton, so that the measured text is the
    // drawn one.
    const auto font = interfaceFont (0.55f * static_cast<float> (tabDepth));
    int width = static_cast<int> (std::ceil (font.getStringWidthFloat (button.getButtonText().trim())))
                + 2 * getTabButtonOverlap (tabDepth);

    // A tab's length runs downwards on a vertical bar, so the extra component's height counts
    // there instead of its width.
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();

    width += 12 + 2;
    // Between two and eight times the depth: a bar 30 deep has tabs from 60 to 240 long, and
    // longer texts must wrap or be cut within that.
    return juce::jlimit (2 * tabDepth, 8 * tabDepth, width);
}

juce::Rectangle<int> LookNFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton& button, juce::Rectangle<int>& textArea,
                                                                 juce::Component& extraComp)
{
    auto r = juce::LookAndFeel_V3::getTabButtonExtraComponentBounds (button, textArea, extraComp);
    r.removeFromTop (std::min (4, r.getHeight()));
    r.removeFromBottom (std::min (4, r.getHeight()));
    return r;
}

void LookNFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    auto& bar = button.getTabbedButtonBar();
    auto body = button.getActiveArea().toFloat();
    const bool front = button.getToggleState();

    if (! front)
    {
        // Tabs behind the front one are drawn smaller, growing by half a pixel under the mouse and
        // shrinking by as much when pressed. Half the body's size is the upper limit, so a tiny
        // tab becomes empty, not negative.
        const float by = isMouseDown ? 2.0f : (isMouseOver ? 1.0f : 1.5f);
        body = body.reduced (std::min (by, 0.5f * body.getWidth()), std::min (by, 0.5f * body.getHeight()));
    }

    // Setting y moves the rectangle without resizing it, so the 3 px taken off next leave 1.5 at
    // either end: 0 to 30 becomes 1.5 to 28.5.
    body.setY (body.getY() + 1.5f);
    body.setHeight (std::max (0.0f, body.getHeight() - 3.0f));

    g.setColour (scheme (button, front ? CK::backgroundtop : CK::backgroundmiddle));
    g.fillRect (body);

    // Black or white by the brightness of the tab's background is a fallback. A text colour set on
    // the bar, or else on this look-and-feel, replaces it along with the alpha chosen for the
    // tab's state.
    auto colour = bar.getTabBackgroundColour (button.getIndex()).getPerceivedBrightness() >= 0.5f ? juce::Colours::black
                                                                                                   : juce::Colours::white;
    colour = colour.withAlpha ((juce::uint8) (! button.isEnabled() ? 0x4c : (isMouseOver || isMouseDown ? 0xff : 0xcc)));

    const auto id = front ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;

    if (bar.isColourSpecified (id))
        colour = bar.findColour (id);
    else if (isColourSpecified (id))
        colour = findColour (id);

    const auto area = button.getTextArea().toFloat();
    float length = area.getWidth(), depth = area.getHeight();

    // From here on, length runs along the text and depth across it, whichever way the bar stands.
    if (bar.isVertical())
        std::swap (length, depth);

    auto font = interfaceFont (0.55f * depth);
    // The underline marks the tab that has the keyboard focus.
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (button.getButtonText().trim(), font, colour);

    juce::TextLayout layout;
    layout.createLayout (s, length);

    juce::AffineTransform t;

    // The text is laid out horizontally at the origin and then turned into place. On a left bar it
    // turns anticlockwise and starts at the bottom, reading upwards; on a right bar it turns
    // clockwise and starts at the top right, reading downwards.
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtLeft:  t = t.rotated (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom()); break;
        case juce::TabbedButtonBar::TabsAtRight: t = t.rotated (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY()); break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
        default:                                 t = t.translated (area.getX(), area.getY()); break;
    }

    // Brings back the context's transform when the method returns, so the rotation does not reach
    // what is drawn afterwards.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (t);
    layout.draw (g, { length, depth });
}

juce::Font LookNFeel::getTabButtonFont (juce::TabBarButton&, float)
{
    return makeUiFont().boldened();
}

//==============================================================================
void LookNFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (scheme (header, CK::backgroundtop));
    // Set for the columns: drawTableHeaderColumn chooses no colour itself, and JUCE's header
    // paints the background first in the same context.
    g.setColour (scheme (header, CK::textmain));
}

void LookNFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName, int,
                                       int width, int height, bool, bool, int)
{
    g.setFont (interfaceFont (13.0f, true));
    // Keeps 4 px free on both sides, so a column 100 wide has 92 for its name before it is cut
    // with an ellipsis.
    g.drawText (withLigatures (columnName), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

void LookNFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    // Asks the box, not this object, so a single call-out can carry its own colours over the
    // defaults from the constructor.
    g.setColour (box.findColour (calloutBackgroundColourId));
    g.fillPath (path);
    g.setColour (box.findColour (calloutOutlineColourId).withAlpha ((juce::uint8) 0x99));
    g.strokePath (path, juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace plkv
