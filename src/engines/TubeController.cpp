/*
 * Ties four keys to one TubeProc: the two percent values travel as node parameters, while the clip
 * type and knee go straight to its output stage. Only the clip type has a handler of its own here,
 * because it must also set off onChange.
 */
#include "engines/TubeController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"

namespace plkv
{

const std::array<TubeController::Binding, TubeController::numBindings>& TubeController::bindingTable()
{
    using PK = ProcessorKeySet;
    using TK = TubeKeys;

    static const std::array<Binding, numBindings> table { {
        { &TK::tubedistortion,  &pr::percent,      "Tube Distortion", "TubeDist", 31 },
        { &TK::tubefloor,       &pr::percent,      "Tube Floor",      "TubeFlr",  32 },
        { &PK::clippostenabled, &pr::clipFunction, "Tube Clip",       "TubeClip", 33 },
        { &PK::clippostknee,    &pr::knee,         "Tube Clip Knee",  "TubeClKn", 34 },
    } };

    return table;
}

void TubeController::attachToData (juce::ValueTree tree, PluginProcessor* processor,
                                   std::function<void()> onChangeCallback, std::function<void()> onChange2Callback)
{
    // The lambdas follow the row order of bindingTable(); a change of order in one place needs the
    // same change in the other.
    bindKeys (tree, processor, bindingTable(), std::move (onChangeCallback), std::move (onChange2Callback), {
        [this] (double v) { parameterChanged (TubeProc::distortion, v); },
        [this] (double v) { parameterChanged (TubeProc::floorAmount, v); },
        [this] (double v) { typeChanged (v); },
        [this] (double v) { outputKneeChanged (v); },
    });
}

//==============================================================================
void TubeController::typeChanged (double value)
{
    // The saturator switches at the node's next prepare, which onChange asks for in the product.
    if (node != nullptr)
        requestStageType (node->outputStage, value);

    // Notified only after the request is stored, so a prepare started from onChange already finds
    // the new type.
    notifyIfSet (onChange);
    notifyIfSet (onChange2);
}

} // namespace plkv
