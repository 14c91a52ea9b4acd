#pragma once

// Controls the modulator pages (envelope followers, LFOs) build alike.

#include "gui/toolkit/Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv::modulatorControls
{
/** A rotary knob over 0…1 without a text box; the binding sets its real range. */
std::unique_ptr<kvKnob2> makeKnob (const juce::String& name, const juce::String& tooltip);

/** A 13 px caption; its narrow side borders let "smooth" fit 50 px and "thresh" 40 px. */
std::unique_ptr<juce::Label> makeCaption (const juce::String& name, const juce::String& text,
                                          juce::Justification justification, const juce::String& tooltip = {});
} // namespace plkv::modulatorControls
