#include "gui/toolkit/BoundButtons.h"

namespace plkv
{

//==============================================================================
IconButtonVT::IconButtonVT (const juce::String& name)
    : juce::DrawableButton (name, juce::DrawableButton::ImageOnButtonBackground)
{
    addListener (this);
}

IconButtonVT::~IconButtonVT()
{
    removeListener (this);
}

void IconButtonVT::attachToProperty (const juce::ValueTree& tree, const juce::Identifier& newKey, juce::UndoManager* undoManager)
{
    setClickingTogglesState (true);

    dataTree.propertyCallbacks.clear();
    dataTree.setTree (tree, undoManager);
    key = newKey;

    dataTree.addPropertyCallback (key, [this] (const juce::var& value) {
        setToggleState (static_cast<bool> (value), juce::dontSendNotification);
    });
}

juce::Rectangle<float> IconButtonVT::iconArea (float width, float height, ButtonStyle style, float inset,
                                               juce::Point<float> offset) noexcept
{
    if (style == juce::DrawableButton::ImageStretched)
        return { 0.0f, 0.0f, width, height };

    const float i = 3.0f + inset;

    if (style == juce::DrawableButton::ImageAboveTextLabel)
        height = std::max (0.0f, height - static_cast<float> (std::min (16, juce::roundToInt (0.25f * height))));

    return { i + offset.x, i + offset.y, std::max (width - 2.0f * i, 0.0f), std::max (height - 2.0f * i, 0.0f) };
}

juce::Rectangle<float> IconButtonVT::getImageBounds() const
{
    return iconArea (static_cast<float> (getWidth()), static_cast<float> (getHeight()), getStyle(), iconInset, iconOffset);
}

void IconButtonVT::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto colour = findColour (getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    getLookAndFeel().drawButtonBackground (g, *this, colour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void IconButtonVT::buttonStateChanged (juce::Button*)
{
    // Hover and press write the unchanged state, which the tree ignores (no undo step).
    const EditorTreeLock lock (this);

    if (dataTree.tree.isValid())
        dataTree.tree.setProperty (key, getToggleState(), dataTree.undoManager);
}

//==============================================================================
TextButtonVT::TextButtonVT (const juce::String& name)
    : juce::TextButton (name)
{
    tree.addListener (this);
    addListener (this);
}

TextButtonVT::~TextButtonVT()
{
    removeListener (this);
    tree.removeListener (this);
}

void TextButtonVT::buttonStateChanged (juce::Button*)
{
    const EditorTreeLock lock (this);

    if (tree.isValid())
        tree.setProperty (key, getToggleState(), undoManager);
}

void TextButtonVT::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (changed == tree && property == key)
        treeValueUpdate.request();
}

//==============================================================================
LabelLeftEllipses::LabelLeftEllipses (const juce::String& name, const juce::String& initialText)
    : juce::Label (name, initialText)
{
}

namespace
{
    float lineWidth (const juce::String& text, const juce::Font& font)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }
} // namespace

std::pair<juce::String, bool> LabelLeftEllipses::shownText (const juce::String& text, const juce::Font& font, float width)
{
    // Only the end of a long text can show, so only its last maxMeasuredCharacters are laid out,
    // once: the width of every tail is then read off that one arrangement, and the longest tail
    // that fits after ".." is found by bisection (the widths fall as the tail shortens). A stored
    // name of any length costs the same.
    const int length = text.length();
    const int first = std::max (0, length - maxMeasuredCharacters);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, first > 0 ? text.substring (first) : text, 0.0f, 0.0f);
    const int n = glyphs.getNumGlyphs();

    const auto tailWidth = [&glyphs] (int k) { return glyphs.getBoundingBox (k, -1, true).getWidth(); };

    if (first == 0 && (n == 0 || tailWidth (0) <= width))
        return { text, false };

    // One glyph per character; should a text lay out otherwise, it is measured as it is shown.
    if (n != length - first)
        return { text, false };

    const float room = width - lineWidth ("..", font) - 0.5f;

    // The first tail start that fits: at least one character is dropped.
    int lo = first > 0 ? 0 : 1, hi = n;

    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;

        if (tailWidth (mid) <= room)
            hi = mid;
        else
            lo = mid + 1;
    }

    if (lo >= n)
        return { text, false };

    return { ".." + text.substring (first + lo), true };
}

void LabelLeftEllipses::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    g.fillAll (findColour (juce::Label::backgroundColourId));

    if (! isBeingEdited())
    {
        const float alpha = isEnabled() ? 1.0f : 0.5f;
        const auto labelFont = lf.getLabelFont (*this);
        g.setColour (findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (labelFont);

        const auto borders = getBorderSize();
        const auto textArea = borders.subtractedFrom (getLocalBounds());
        const auto width = static_cast<float> (getWidth() - borders.getLeft() - borders.getRight());
        const auto [text, shortened] = shownText (getText(), labelFont, width);

        // A shortened text keeps its end in view: right-aligned, at the label's own height.
        const auto placement = shortened ? juce::Justification (juce::Justification::right
                                                                     | getJustificationType().getOnlyVerticalFlags())
                                             : getJustificationType();

        g.drawFittedText (text, textArea, placement, 1, getMinimumHorizontalScale());
        g.setColour (findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (isEnabled())
    {
        g.setColour (findColour (juce::Label::outlineColourId));
    }

    g.drawRect (getLocalBounds());
}

} // namespace plkv
