#pragma once

#include <juce_core/juce_core.h>

namespace plkv
{

/** Keys of the "signaldisplay" subtree. */
struct OscilloscopeKeys
{
    OscilloscopeKeys() = delete;

    static inline const juce::Identifier signaldisplay { "signaldisplay" }; // node type of the subtree
    static inline const juce::Identifier preenabled { "preenabled" };       // input trace
    static inline const juce::Identifier postenabled { "postenabled" };     // output trace
    static inline const juce::Identifier envenabled { "envenabled" };       // dynamics A trace
    static inline const juce::Identifier env2enabled { "env2enabled" };     // dynamics B trace
    static inline const juce::Identifier yscale { "yscale" };
};

} // namespace plkv
