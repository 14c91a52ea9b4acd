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
    const double length = std::max (1.0, std::trunc (0.01 * sampleRate));
    directRamp.length = length;
    shapedRamp.length = length;
    prepareCommon (sampleRate, maximumBlockSize);
}

void NLPassthroughMixerProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const bool stereo = isStereoGraph();

    runBlockFrame (
        buffer, stereo ? 4 : 3,
        [this, stereo] (juce::AudioBuffer<double>& view) { processSegment (view, stereo); },
        [this] (double value)
        {
            const double w = value < 0.0 ? 0.0 : std::min (1.0, value);
            directRamp.retarget (1.0 - w);
            shapedRamp.retarget (w);
        });
}

void NLPassthroughMixerProc::processSegment (juce::AudioBuffer<double>& view, bool stereo) noexcept
{
    const int numSamples = view.getNumSamples();
    const int pairs = (stereo && view.getNumChannels() >= 4) ? 2 : 1;

    if (view.getNumChannels() < 3)
        return;

    // out[c] = direct[c] * dg + shaped[c] * sg; the shaped channels (inputs beyond the outputs,
    // possibly shared with other nodes) are never written.
    double* out[2] = { view.getWritePointer (0), pairs > 1 ? view.getWritePointer (1) : nullptr };
    const double* shaped[2] = { view.getReadPointer (2), pairs > 1 ? view.getReadPointer (3) : nullptr };

    if (! directRamp.isRamping() && ! shapedRamp.isRamping())
    {
        for (int p = 0; p < pairs; ++p)
        {
            juce::FloatVectorOperations::multiply (out[p], directRamp.current, numSamples);
            juce::FloatVectorOperations::addWithMultiply (out[p], shaped[p], shapedRamp.current, numSamples);
        }

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const double dg = directRamp.next();
        const double sg = shapedRamp.next();

        for (int p = 0; p < pairs; ++p)
            out[p][i] = out[p][i] * dg + shaped[p][i] * sg;
    }
}

} // namespace plkv
