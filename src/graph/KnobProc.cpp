#include "graph/KnobProc.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

KnobProc::KnobProc (NodeConnectionGraph* g) : NodeProc (g, 0, numKnobs) {}

void KnobProc::prepareToPlay (double sampleRate, int)
{
    // Values set before preparation start their glide with the length they were set under; a
    // glide in progress keeps its increment, only later glides use the new length.
    takeNewValues();

    const double length = LinearGainRamp::lengthFor (0.1, sampleRate);

    for (auto& k : knobs)
        k.length = length;
}

void KnobProc::setKnobValue (int knob, double value) noexcept
{
    if (juce::isPositiveAndBelow (knob, numKnobs))
        newValues[static_cast<size_t> (knob)].post (value);
}

void KnobProc::takeNewValues() noexcept
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        double value = 0.0;

        if (newValues[i].take (value))
            knobs[i].retarget (value);
    }
}

void KnobProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    takeNewValues();

    if (numConnectedOutputs.load (std::memory_order_relaxed) < 1 || buffer.getNumChannels() < numKnobs)
        return;

    const int numSamples = buffer.getNumSamples();

    for (int i = 0; i < numKnobs; ++i)
    {
        if (! isOutputConnected (i))
            continue;

        buffer.setNotClear();
        auto& k = knobs[static_cast<size_t> (i)];
        auto* out = buffer.getWritePointer (i);

        if (! k.isRamping())
        {
            juce::FloatVectorOperations::fill (out, k.current, numSamples);
            continue;
        }

        for (int s = 0; s < numSamples; ++s)
            out[s] = k.next();
    }
}

} // namespace plkv
