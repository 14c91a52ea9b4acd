#include "engines/TubeController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "engines/SaturatorStage.h"

#include <algorithm>
#include <cmath>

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

TubeController::TubeController() = default;

TubeController::~TubeController()
{
    // An editor's preview node is the controller's; a node in a graph is the graph's.
    if (node != nullptr && ! node->hasGraph())
        delete node;
}

void TubeController::attachToData (juce::ValueTree tree, PluginProcessor* processor,
                                   std::function<void()> onChangeCallback, std::function<void()> onChange2Callback)
{
    jassert (node != nullptr);

    data.setTree (tree, nullptr);
    onChange = std::move (onChangeCallback);
    onChange2 = std::move (onChange2Callback);

    const auto& table = bindingTable();

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& b = table[i];
        std::function<void (double)> callback;

        switch (i)
        {
            case 0:  callback = [this] (double v) { parameterChanged (TubeProc::distortion, v); }; break;
            case 1:  callback = [this] (double v) { parameterChanged (TubeProc::floorAmount, v); }; break;
            case 2:  callback = [this] (double v) { typeChanged (v); }; break;
            default: callback = [this] (double v) { kneeChanged (v); }; break;
        }

        bindings[i].attach (processor, data.tree, *b.key, b.range, b.name, b.shortName, b.hostIndex, std::move (callback));
    }
}

//==============================================================================
void TubeController::parameterChanged (int parameterIndex, double value)
{
    // Clamping and the ramp are the node's; a non-finite value keeps the parameter where it is.
    if (node != nullptr && std::isfinite (value))
        node->setParameter (parameterIndex, value);

    notifyChange2();
}

void TubeController::typeChanged (double value)
{
    // The saturator switches at the node's next prepare, which onChange asks for in the product.
    if (node != nullptr && std::isfinite (value))
    {
        const int t = saturatorTypeFromValue (value);

        if (t != node->outputStage.getRequestedType())
            node->outputStage.setRequestedType (t);
    }

    if (onChange)
        onChange();

    notifyChange2();
}

void TubeController::kneeChanged (double value)
{
    // The stage clamps to the knee range in single precision; limit first so the cast is defined.
    if (node != nullptr && std::isfinite (value))
        node->outputStage.setKneePoint (kneePointFromDb (static_cast<float> (std::clamp (value, -1.0e6, 1.0e6)), pr::knee.minimum, pr::knee.maximum));

    notifyChange2();
}

void TubeController::notifyChange2() const
{
    if (onChange2)
        onChange2();
}

} // namespace plkv
