#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace plkv
{

/** Downmix modes of downmixToFloat. */
enum DownmixMode
{
    downmixFirstChannel = 1, // channel 0 alone
    downmixMeanOfTwo = 2     // (channel 0 + channel 1) / 2
};

/** One float channel from one or two double channels: mode 1 converts `first` alone, mode 2
    writes (first + second) summed in double, then halved in float. Any other mode writes
    nothing. The destination becomes one channel of numSamples (keeping its memory when large
    enough, so a prepared destination never reallocates) and is marked not clear. */
inline void downmixToFloat (const double* first, const double* second, int numSamples, int mode, juce::AudioBuffer<float>& destination)
{
    if (destination.getNumChannels() != 1 || destination.getNumSamples() != numSamples)
        destination.setSize (1, numSamples, false, false, true);

    auto* d = destination.getWritePointer (0); // marks the buffer as not clear

    if (mode == downmixFirstChannel)
    {
        for (int i = 0; i < numSamples; ++i)
            d[i] = static_cast<float> (first[i]);
    }
    else if (mode == downmixMeanOfTwo)
    {
        for (int i = 0; i < numSamples; ++i)
            d[i] = static_cast<float> (first[i] + second[i]);

        juce::FloatVectorOperations::multiply (d, 0.5f, numSamples);
    }
}

/** As above, from channels 0 and 1 of source over its whole length. Mode 2 needs two channels. */
inline void downmixToFloat (const juce::AudioBuffer<double>& source, int mode, juce::AudioBuffer<float>& destination)
{
    const int numChannels = source.getNumChannels();

    if (numChannels < 1 || (mode == downmixMeanOfTwo && numChannels < 2))
    {
        jassertfalse;
        return;
    }

    downmixToFloat (source.getReadPointer (0), source.getReadPointer (juce::jmin (1, numChannels - 1)),
                    source.getNumSamples(), mode, destination);
}

} // namespace plkv
