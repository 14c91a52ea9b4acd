#include "engines/SaturationController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "engines/SaturatorStage.h"

#include <cmath>

namespace plkv
{

const std::array<SaturationController::Binding, SaturationController::numBindings>& SaturationController::bindingTable()
{
    using GK = GlobalKeySet;
    using SK = SaturationKeys;

    static const std::array<Binding, numBindings> table { {
        { &GK::type,          &pr::saturationType,  "Saturation Type",       "SatType",  35 },
        { &GK::drive,         &pr::saturationDrive, "Saturation Drive",      "SatDrive", 36 },
        { &SK::floorpos,      &pr::saturationFloor, "Saturation Floor +",    "SatFlr+",  37 },
        { &SK::floorneg,      &pr::saturationFloor, "Saturation Floor -",    "SatFlr_",  38 },
        { &SK::floorlink,     &pr::onOff,           "Saturation Floor Link", "SatFlLnk", 39 },
        { &SK::softkneepos,   &pr::knee,            "Saturation Knee +",     "SatKnee+", 40 },
        { &SK::softkneeneg,   &pr::knee,            "Saturation Knee -",     "SatKnee-", 41 },
        { &SK::softkneelink,  &pr::onOff,           "Saturation Knee Link",  "SatKnLnk", 42 },
    } };

    return table;
}

SaturationController::SaturationController() = default;
SaturationController::~SaturationController() = default;

SaturationProc* SaturationController::createProcessor (NodeConnectionGraph* graph)
{
    if (graph != nullptr)
    {
        node = new SaturationProc (graph);
        return node;
    }

    ownedNode = std::make_unique<SaturationProc> (nullptr);
    node = ownedNode.get();
    return node;
}

void SaturationController::attachToData (juce::ValueTree tree, PluginProcessor* processor,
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
            case 0:  callback = [this] (double v) { typeChanged (v); }; break;
            case 1:  callback = [this] (double v) { parameterChanged (SaturationProc::drive, v); }; break;
            case 2:  callback = [this] (double v) { parameterChanged (SaturationProc::floorPositive, v); }; break;
            case 3:  callback = [this] (double v) { parameterChanged (SaturationProc::floorNegative, v); }; break;
            case 4:  callback = [this] (double v) { linkChanged (true, v); }; break;
            case 5:  callback = [this] (double v) { parameterChanged (SaturationProc::kneePositive, v); }; break;
            case 6:  callback = [this] (double v) { parameterChanged (SaturationProc::kneeNegative, v); }; break;
            default: callback = [this] (double v) { linkChanged (false, v); }; break;
        }

        bindings[i].attach (processor, data.tree, *b.key, b.range, b.name, b.shortName, b.hostIndex, std::move (callback));
    }
}

//==============================================================================
void SaturationController::typeChanged (double value)
{
    // A non-finite value (a "nan" text in a preset) keeps the type; anything else is limited to
    // the int range before truncation. Out-of-range types reach the node, which runs no curve.
    if (std::isfinite (value) && node != nullptr)
    {
        const int t = saturatorTypeFromValue (value);

        if (t != node->getRequestedType())
        {
            node->setRequestedType (t);

            // A preview has no graph to prepare it again: it switches now.
            if (! node->hasGraph())
                node->setTypeInUse (t);
        }
    }

    if (onChange)
        onChange();

    notifyChange2();
}

void SaturationController::parameterChanged (int parameterIndex, double value)
{
    // Clamping and the ramp are the node's; a non-finite value keeps the parameter where it is.
    if (node != nullptr && std::isfinite (value))
        node->setParameter (parameterIndex, value);

    notifyChange2();
}

void SaturationController::linkChanged (bool floor, double value)
{
    if (std::isfinite (value) && node != nullptr)
    {
        const bool on = value != 0.0;

        if (floor)
        {
            if (on != node->getFloorLink())
                node->setFloorLink (on);
        }
        else if (on != node->getKneeLink())
        {
            node->setKneeLink (on);
        }
    }

    notifyChange2();
}

void SaturationController::notifyChange2() const
{
    if (onChange2)
        onChange2();
}

} // namespace plkv
