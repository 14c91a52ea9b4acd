/*
 * Ties four keys to one StepsProc: the static table gives each key its range, names and host slot,
 * and attachToData supplies the matching setters, three for node parameters and one for the output
 * knee.
 */
#include "engines/StepsController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"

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

void StepsController::attachToData (juce::ValueTree tree, PluginProcessor* processor, std::function<void()> onChangeCallback)
{
    // The lambdas stand in the row order of bindingTable(), so a row moved there must move here
    // too. They capture this and must not run once the controller is gone.
    bindKeys (tree, processor, bindingTable(), {}, std::move (onChangeCallback), {
        [this] (double v) { parameterChanged (StepsProc::levelExponent, v); },
        [this] (double v) { parameterChanged (StepsProc::slope, v); },
        [this] (double v) { parameterChanged (StepsProc::skew, v); },
        [this] (double v) { outputKneeChanged (v); },
    });
}

} // namespace plkv
