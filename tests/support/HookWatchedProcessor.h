#pragma once

#include "processor/TornelAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plkv::test
{

/*  The product processor with the output of its processing hook watched: the output channels as
    the graph leaves them, before the base cleans and clamps them for the host. Checks of what
    processBlock hands back cannot see a non-finite sample or an overload there; these figures
    can. Watching allocates nothing and takes no lock (the real-time tests run it on the audio
    thread); read and reset the figures between blocks.
*/
class HookWatchedProcessor : public TornelAudioProcessor
{
public:
    void processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override
    {
        TornelAudioProcessor::processDoubleHook (buffer, midi);

        // The hook's view holds the output channels first, then the side chain.
        const int outputs = std::min (buffer.getNumChannels(), getMainBusNumOutputChannels());

        for (int ch = 0; ch < outputs; ++ch)
        {
            const double* samples = buffer.getReadPointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                if (! std::isfinite (samples[i]))
                    ++nonFiniteSamples;
                else
                    peak = std::max (peak, std::abs (samples[i]));
            }
        }

        ++hookBlocks;
    }

    void resetWatch() noexcept
    {
        nonFiniteSamples = 0;
        peak = 0.0;
        hookBlocks = 0;
    }

    /** Since the last resetWatch: non-finite output samples of the hook, the largest magnitude of
        the finite ones, and the blocks the hook processed. */
    std::int64_t nonFiniteSamples = 0;
    double peak = 0.0;
    std::int64_t hookBlocks = 0;
};

} // namespace plkv::test
