/*
 * Sets up the modulated parameter a node renders with: construction fixes its ramp time, and
 * preparation derives the control step and sample period that runBlockFrame passes on.
 */
#include "graph/SingleParameterNode.h"

#include "graph/AudioProcessorGraphTS.h"

namespace plkv
{

SingleParameterNode::SingleParameterNode (NodeConnectionGraph* g, int numInputChannels, int numOutputChannels)
    : NodeProc (g, numInputChannels, numOutputChannels)
{
    parameter.setRampTime (0.05f);
}

void SingleParameterNode::setParameter (int index, double value)
{
    if (index == 0)
        parameter.setTarget (value);
}

void SingleParameterNode::prepareCommon (double sampleRate, int maximumBlockSize)
{
    controlStep = ModulatedParameter::controlStepForSampleRate (sampleRate);
    samplePeriod = 1.0 / sampleRate;
    blockProcessed.store (false, std::memory_order_relaxed);
    // The control step must be known by now, as the room for change points is reserved with it.
    parameter.reservePoints (maximumBlockSize, controlStep);
    parameter.prepare();
}

bool SingleParameterNode::isStereoGraph() const noexcept
{
    return graph == nullptr || graph->isStereo.load (std::memory_order_relaxed);
}

} // namespace plkv
