#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace plkv
{

/** A value (a gain factor, a knob) that glides linearly to each new target over a fixed number
    of samples. The first ramped sample already carries one increment; the sample on which the
    ramp ends carries the target exactly. Audio thread only. */
struct LinearGainRamp
{
    double current = 0.0;
    double target = 0.0;
    double increment = 0.0;   // per sample
    double remaining = 0.0;   // samples left; <= 0 means steady
    double length = 256.0;    // samples per glide

    /** A glide of `seconds` at the sample rate in whole samples, at least one. */
    static double lengthFor (double seconds, double sampleRate) noexcept
    {
        return std::max (1.0, std::trunc (seconds * sampleRate));
    }

    /** Starts a glide to g unless g is already the target (a running glide then continues). */
    void retarget (double g) noexcept
    {
        if (g != target)
        {
            target = g;
            increment = (g - current) / length;
            remaining = length;
        }
    }

    bool isRamping() const noexcept { return remaining > 0.0; }

    /** Advances one sample and returns the factor for it. */
    double next() noexcept
    {
        if (remaining > 0.0)
        {
            remaining -= 1.0;
            current = target - remaining * increment;
        }

        return current;
    }

    /** Scales numChannels channels of numSamples samples in place. */
    void apply (double* const* channels, int numChannels, int numSamples) noexcept
    {
        if (! isRamping())
        {
            if (current == 1.0)
                return; // x * 1 is x

            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (channels[ch], current, numSamples);

            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const double g = next();

            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= g;
        }
    }
};

} // namespace plkv
