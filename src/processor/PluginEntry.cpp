#include "processor/TornelAudioProcessor.h"

// The factory that every JUCE plug-in wrapper calls to create the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TornelAudioProcessor();
}
