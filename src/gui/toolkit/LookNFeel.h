#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{

/** A tooltip's text laid out as the tooltip draws it: pieces between "**" markers alternate
    between the interface font at 13 (first piece) and its bold face, word-wrapped at 250 px. */
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

/*  The toolkit's look-and-feel: the stock JUCE widgets of the editor (buttons, toggle buttons,
    combo boxes, popup menus, labels, tooltips, scrollbars, tab bars, table headers, tree-view
    triangles, text editors, call-out boxes) in the colours of the active scheme, with the
    embedded Oblaro typeface for the Oblaro family and for every font without a family.

    One instance serves every editor of the process: the editor base installs it as JUCE's default
    look-and-feel while any editor exists. Message thread.
*/
class LookNFeel : public juce::LookAndFeel_V3,
                  public juce::ReferenceCountedObject
{
public:
    enum ColourIds
    {
        calloutBackgroundColourId = 0x70000000,
        calloutOutlineColourId = 0x70000001,
        tooltipBackgroundColourId = 0x70000002,
        tooltipTextColourId = 0x70000003
    };

    LookNFeel();
    ~LookNFeel() override;

    /** When true, pressed or toggled buttons draw a glow in "selectionglow"; knobs and sliders
        read it too. */
    bool drawGlow = false;

    juce::Typeface::Ptr getRegularTypeface() const noexcept { return regularTypeface; }
    juce::Typeface::Ptr getBoldTypeface() const noexcept { return boldTypeface; }

    //==============================================================================
    bool areScrollbarButtonsVisible() override { return false; }
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    juce::ImageEffectFilter* getScrollbarEffect() override { return nullptr; }
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override { return 20; }
    int getDefaultScrollbarWidth() override { return 16; }
    int getScrollbarButtonSize (juce::ScrollBar&) override { return 10; }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    int getTextButtonWidthToFitText (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isOpen, bool isMouseOver) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** A text field's caret: where JUCE puts it, except at the start of the text, where it stands
        left of the first character instead of over its first pixels. */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
    const juce::Drawable* getDefaultFolderImage() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override { return 0; }

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void preparePopupMenuWindow (juce::Component& newWindow) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    /** A combo box's text keeps what tells its items apart: it is squeezed down to its label's
        minimum horizontal scale (comboTextMinimumScale unless the owner sets another) and, where
        even that is too wide, loses its start instead of its end ("..level 5"). */
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    int getTabButtonSpaceAroundImage() override { return 0; }
    int getTabButtonOverlap (int) override { return -1; }
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea, juce::Component& extraComp) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    juce::Font getTabButtonFont (juce::TabBarButton&, float height) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override {}
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image& cachedImage) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 20; }

    //==============================================================================
    /** The shapes the look-and-feel fills, for tests and for widgets that match them. */
    static juce::Path scrollbarThumb (int x, int y, int width, int height, bool vertical, int thumbStart, int thumbSize);
    static juce::Path buttonBody (const juce::Button&, float width, float height, float inset, float grow);
    static juce::Rectangle<float> toggleIndicator (float buttonHeight);

    /** How far a combo box's text may be narrowed before it loses characters: the interface face
        is wider than the one the boxes were sized for. */
    static constexpr float comboTextMinimumScale = 0.7f;

private:
    std::unique_ptr<juce::Drawable> folderImage;
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr boldTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookNFeel)
};

} // namespace plkv
