#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  The toolkit's tab: a text button with its own painting for page selection in radio groups. The
    selected tab (toggle state on) fills its whole area in "backgroundtop"; an unselected tab fills
    "backgroundmiddle", inset on the sides its owner chose (2 px while pressed, 1 px while hovered,
    1.5 px otherwise) and shows its text dimmed. Corners are square where the button is connected.
    Selection and grouping are the ordinary juce::Button mechanisms. Message thread.
*/
class kvKettaTabButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    /** The filled area for a size, toggle state, insets and pointer state. */
    static juce::Rectangle<float> fillArea (juce::Rectangle<float> bounds, bool on, bool left, bool top, bool right,
                                            bool bottom, bool over, bool down) noexcept;

    /** The text font for a tab height: plain, height × 14 / 24, extra kerning 0.03. */
    static juce::Font fontForHeight (float height);

    void paint (juce::Graphics&) override;

    bool insetLeft = false;
    bool insetTop = false;
    bool insetRight = false;
    bool insetBottom = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (kvKettaTabButton)
};

} // namespace plkv
