#pragma once

#include "graph/LinearGainRamp.h"
#include "graph/SingleParameterNode.h"

namespace plkv
{

/** The body of one modulation rule: scales the source signal on input 0 (in place into output 0)
    by the rule's amount, itself modulated by input 1; each change point starts a 10 ms glide. */
class CableGainProc : public SingleParameterNode
{
public:
    explicit CableGainProc (NodeConnectionGraph* g);

    using SingleParameterNode::processBlock;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool isIdleWithoutConnections() const noexcept override { return true; }

    LinearGainRamp amountRamp;
};

} // namespace plkv
