#pragma once

#include "graph/LinearGainRamp.h"
#include "graph/SingleParameterNode.h"

namespace plkv
{

/** Dry/wet mixer: outputs 0 and 1 = (1 - w) * direct (inputs 0, 1) + w * shaped (inputs 2, 3),
    w the parameter (limited to 0..1; input 4 modulates it), both factors gliding over 10 ms.
    The shaped inputs are only read. In a mono graph only channel 0 is mixed (from 0 and 2). */
class NLPassthroughMixerProc : public SingleParameterNode
{
public:
    explicit NLPassthroughMixerProc (NodeConnectionGraph* g);

    using SingleParameterNode::processBlock;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    LinearGainRamp directRamp;
    LinearGainRamp shapedRamp;

private:
    void processSegment (juce::AudioBuffer<double>& view, bool stereo) noexcept;
};

} // namespace plkv
