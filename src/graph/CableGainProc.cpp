/*
 * Scales a signal in place by a gliding amount: preparation derives the glide length from the
 * sample rate, and each block hands the ramp's scaling and retargeting to runBlockFrame as
 * callbacks.
 */
#include "graph/CableGainProc.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

CableGainProc::CableGainProc (NodeConnectionGraph* g) : SingleParameterNode (g, 2, 1)
{
    parameter.configure (1, 0, 1.0f, 0.0f);
}

void CableGainProc::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    amountRamp.length = LinearGainRamp::lengthFor (0.01, sampleRate);
    prepareCommon (sampleRate, maximumBlockSize);
}

void CableGainProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const int k = isStereoGraph() ? 2 : 1;

    // A new value only retargets the ramp, so the gain glides there instead of jumping.
    runBlockFrame (
        buffer, k,
        [this] (juce::AudioBuffer<double>& view)
        {
            // Only the signal channel is scaled.
            amountRamp.apply (view.getArrayOfWritePointers(), 1, view.getNumSamples());
        },
        [this] (double value) { amountRamp.retarget (value); });
}

} // namespace plkv
