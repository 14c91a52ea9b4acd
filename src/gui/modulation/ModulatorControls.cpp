/*
 * Creates a preset knob or caption and passes its ownership to the caller, who still has to add it
 * to a parent.
 */
#include "gui/modulation/ModulatorControls.h"

namespace plkv::modulatorControls
{
std::unique_ptr<kvKnob2> makeKnob (const juce::String& name, const juce::String& tooltip)
{
    auto knob = std::make_unique<kvKnob2> (name);
    // An interval of 0 makes the knob continuous.
    knob->setRange (0.0, 1.0, 0.0);
    knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob->setTooltip (tooltip);
    return knob;
}

std::unique_ptr<juce::Label> makeCaption (const juce::String& name, const juce::String& text,
                                          juce::Justification justification, const juce::String& tooltip)
{
    auto label = std::make_unique<juce::Label> (name, text);
    label->setFont (juce::Font (13.0f, juce::Font::plain));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    // The order is top, left, bottom, right: a caption that is not centred keeps 2 px at its
    // right.
    label->setBorderSize (juce::BorderSize<int> (1, 0, 1, justification == juce::Justification::centred ? 0 : 2));
    label->setTooltip (tooltip);
    return label;
}
} // namespace plkv::modulatorControls
