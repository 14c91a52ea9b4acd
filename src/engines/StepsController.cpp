#include "engines/StepsController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "engines/EngineValues.h"

#include <cmath>

namespace plkv
{

const std::array<StepsController::Binding, StepsController::numBindings>& StepsController::bindingTable()
{
    using PK = ProcessorKeySet;
    using SK = StepsKeys;

    static const std::array<Binding, numBindings> table { {
        { &SK::steps_n,      &pr::stepsExponent, "Steps 2^n",       "Step2n",   43 },
        { &SK::stepsslope,   &pr::stepsSlope,    "Steps Slope",     "StepSlp",  44 },
        { &SK::stepsskew,    &pr::stepsSkew,     "Steps Skew",      "StepSkew", 45 },
        { &PK::clippostknee, &pr::knee,          "Steps Clip Knee", "StepClpK", 46 },
    } };

    return table;
}

StepsController::StepsController() = default;

StepsController::~StepsController()
{
    // An editor's preview node is the controller's; a node in a graph is the graph's.
    if (node != nullptr && ! node->hasGraph())
        delete node;
}

void StepsController::attachToData (juce::ValueTree tree, PluginProcessor* processor, std::function<void()> onChangeCallback)
{
    jassert (node != nullptr);

    data.setTree (tree, nullptr);
    onChange = std::move (onChangeCallback);

    attachSlotBindings (bindings, bindingTable(), processor, data.tree, {
        [this] (double v) { parameterChanged (StepsProc::levelExponent, v); },
        [this] (double v) { parameterChanged (StepsProc::slope, v); },
        [this] (double v) { parameterChanged (StepsProc::skew, v); },
        [this] (double v) { setKnee (v); },
    });
}

//==============================================================================
void StepsController::parameterChanged (int parameterIndex, double value)
{
    // Clamping, conversion and the ramp are the node's; a non-finite value keeps the parameter.
    if (node != nullptr && std::isfinite (value))
        node->setParameter (parameterIndex, value);

    notifyIfSet (onChange);
}

void StepsController::setKnee (double kneeDb)
{
    if (node != nullptr && std::isfinite (kneeDb))
        node->outputStage.setKneePoint (kneePointFromValue (kneeDb));

    notifyIfSet (onChange);
}

} // namespace plkv
