#include "processor/TornelAudioProcessor.h"

// The factory that every JUCE plug-in wrapper calls to create the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Construction writes the state tree, which the plug-in's own message thread (hosts without
    // an editor open give it one) also writes from the timer and the shared settings.
    const plkv::detail::MessageThreadExclusion exclusion;
    return new TornelAudioProcessor();
}
