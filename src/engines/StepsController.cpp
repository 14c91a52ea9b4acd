#include "engines/StepsController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"

#include <algorithm>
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

    const auto& table = bindingTable();

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& b = table[i];
        std::function<void (double)> callback;

        switch (i)
        {
            case 0:  callback = [this] (double v) { parameterChanged (StepsProc::levelExponent, v); }; break;
            case 1:  callback = [this] (double v) { parameterChanged (StepsProc::slope, v); }; break;
            case 2:  callback = [this] (double v) { parameterChanged (StepsProc::skew, v); }; break;
            default: callback = [this] (double v) { setKnee (v); }; break;
        }

        bindings[i].attach (processor, data.tree, *b.key, b.range, b.name, b.shortName, b.hostIndex, std::move (callback));
    }
}

//==============================================================================
void StepsController::parameterChanged (int parameterIndex, double value)
{
    // Clamping, conversion and the ramp are the node's; a non-finite value keeps the parameter.
    if (node != nullptr && std::isfinite (value))
        node->setParameter (parameterIndex, value);

    notifyChange();
}

void StepsController::setKnee (double kneeDb)
{
    // The stage clamps to the knee range in single precision; limit first so the cast is defined.
    if (node != nullptr && std::isfinite (kneeDb))
        node->outputStage.setKneePoint (kneePointFromDb (static_cast<float> (std::clamp (kneeDb, -1.0e6, 1.0e6)), pr::knee.minimum, pr::knee.maximum));

    notifyChange();
}

void StepsController::notifyChange() const
{
    if (onChange)
        onChange();
}

} // namespace plkv
