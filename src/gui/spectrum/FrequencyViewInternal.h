#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Shared by the spectrum view's source files only.
namespace frequencyViewDetail
{
/** The "analyzer" switches of the four spectra: input, output, dynamics A and B. */
const std::array<juce::Identifier, 4>& analyserSwitches();
} // namespace frequencyViewDetail
