/*
 * Crossfades a direct signal with a shaped one, in place on the direct channels, giving the direct
 * one the factor 1 - w and the shaped one w. processBlock first works out how far back the dry
 * source is read, then hands runBlockFrame two callbacks: one mixes a segment, the other turns a
 * parameter value into new ramp targets. ignoresDryPath answers from the ramps, the parameter and
 * the delay that the latest block left behind.
 */
#include "graph/MixerProc.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

NLPassthroughMixerProc::NLPassthroughMixerProc (NodeConnectionGraph* g) : SingleParameterNode (g, 5, 2)
{
    parameter.configure (4, 0, 1.0f, 0.0f);
}

void NLPassthroughMixerProc::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // 10 ms, for example 480 samples at 48 kHz. Equal lengths let both factors start and end a
    // glide together.
    const double length = LinearGainRamp::lengthFor (0.01, sampleRate);
    directRamp.length = length;
    shapedRamp.length = length;
    // -1 means no block has run since preparation; ignoresDryPath wants exactly 0 and so answers
    // false until then.
    dryPathDelay = -1;
    prepareCommon (sampleRate, maximumBlockSize);
}

bool NLPassthroughMixerProc::ignoresDryPath() const noexcept
{
    if (directRamp.isRamping() || directRamp.current != 0.0 || directRamp.target != 0.0)
        return false;

    // The mix in use and the one waiting: w = 1 (the direct factor 1 - w = 0) from 1 upwards.
    if (parameter.current != parameter.target || parameter.current < 1.0f)
        return false;

    // Written as a negated comparison so that a NaN also counts as needing the dry path.
    if (float pending = 0.0f; parameter.peekPublishedTarget (pending) && ! (pending >= 1.0f))
        return false;

    // A connected modulation input could pull the mix below 1, so it rules out ignoring the dry
    // path.
    const int ch = parameter.modulationChannel;
    return dryPathDelay == 0 && (ch == ModulatedParameter::noModulation || ! isInputConnected (ch));
}

void NLPassthroughMixerProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const bool stereo = isStereoGraph();
    bool hold = false;
    dryPathDelay = 0;

    if (dryPathSource != nullptr)
    {
        // This block reads the source's output from dryPathDelay samples back on.
        dryPathDelay = std::max (0, sequenceInputLatency - dryPathSource->sequenceOutputLatency);
        // With an input latency of 96 and a source latency of 32 the delay is 64, so a block of
        // 512 asks about 576 samples.
        hold = ! dryPathSource->isAlignedThrough (buffer.getNumSamples() + dryPathDelay);
    }

    runBlockFrame (
        buffer, stereo ? 4 : 3,
        [this, stereo] (juce::AudioBuffer<double>& view) { processSegment (view, stereo); },
        [this] (double value)
        {
            // The argument order matters for NaN: both comparisons fail and std::min returns its
            // first argument, 1.0. A value of 0.25 gives the direct factor 0.75 and the shaped
            // factor 0.25.
            const double w = value < 0.0 ? 0.0 : std::min (1.0, value);
            directRamp.retarget (1.0 - w);
            shapedRamp.retarget (w);
        },
        hold);
}

void NLPassthroughMixerProc::processSegment (juce::AudioBuffer<double>& view, bool stereo) noexcept
{
    const int numSamples = view.getNumSamples();
    // A stereo graph with only three channels in view falls back to one pair, channels 0 and 2.
    const int pairs = (stereo && view.getNumChannels() >= 4) ? 2 : 1;

    if (view.getNumChannels() < 3)
        return;

    // out[c] = direct[c] * dg + shaped[c] * sg; the shaped channels (inputs beyond the outputs,
    // possibly shared with other nodes) are never written.
    double* out[2] = { view.getWritePointer (0), pairs > 1 ? view.getWritePointer (1) : nullptr };
    const double* shaped[2] = { view.getReadPointer (2), pairs > 1 ? view.getReadPointer (3) : nullptr };

    if (! directRamp.isRamping() && ! shapedRamp.isRamping())
    {
        // Fully shaped: direct * 0 + shaped * 1 is the shaped signal (the direct one is finite).
        if (directRamp.current == 0.0 && shapedRamp.current == 1.0)
        {
            for (int p = 0; p < pairs; ++p)
                juce::FloatVectorOperations::copy (out[p], shaped[p], numSamples);

            return;
        }

        for (int p = 0; p < pairs; ++p)
        {
            // The direct signal is scaled first because the sum is built in its own channel.
            juce::FloatVectorOperations::multiply (out[p], directRamp.current, numSamples);
            juce::FloatVectorOperations::addWithMultiply (out[p], shaped[p], shapedRamp.current, numSamples);
        }

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Advanced once per sample, outside the channel loop, so both sides get the same factors
        // and the glide keeps its length in stereo.
        const double dg = directRamp.next();
        const double sg = shapedRamp.next();

        for (int p = 0; p < pairs; ++p)
            out[p][i] = out[p][i] * dg + shaped[p][i] * sg;
    }
}

} // namespace plkv
