/*
 * Turns value changes in the saturation subtree into actions on one SaturationProc. The binding
 * table gives each key its range and host slot, and attachToData hands over one handler for each
 * row. Drive, floors and knees are passed on as parameters, while the type and the links are
 * written only when they differ from what the node holds. The node must exist before attaching,
 * because attaching already delivers the first values.
 */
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

    // Row order is a contract with the handler list in attachToData, which is matched by position.
    // Both floors share one range, as do both knees.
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
    return createEngineNode (graph, node, ownedNode);
}

void SaturationController::attachToData (juce::ValueTree tree, PluginProcessor* processor,
                                         std::function<void()> onChangeCallback, std::function<void()> onChange2Callback)
{
    // Handlers follow the table's rows, not the parameter indices: softkneepos is row 5 but drives
    // parameter 3, since type and floorlink occupy rows without having an index.
    bindKeys (tree, processor, bindingTable(), std::move (onChangeCallback), std::move (onChange2Callback), {
        [this] (double v) { typeChanged (v); },
        [this] (double v) { parameterChanged (SaturationProc::drive, v); },
        [this] (double v) { parameterChanged (SaturationProc::floorPositive, v); },
        [this] (double v) { parameterChanged (SaturationProc::floorNegative, v); },
        [this] (double v) { linkChanged (true, v); },
        [this] (double v) { parameterChanged (SaturationProc::kneePositive, v); },
        [this] (double v) { parameterChanged (SaturationProc::kneeNegative, v); },
        [this] (double v) { linkChanged (false, v); },
    });
}

//==============================================================================
void SaturationController::typeChanged (double value)
{
    // A non-finite value (a "nan" text in a preset) keeps the type; anything else is limited to
    // the int range before truncation. Out-of-range types reach the node, which runs no curve.
    if (std::isfinite (value) && node != nullptr)
    {
        const int t = saturatorTypeFromValue (value);

        // Compares with the requested type, not the one in use, so a type still waiting for a
        // prepare is not requested twice.
        if (t != node->getRequestedType())
        {
            node->setRequestedType (t);

            // A preview has no graph to prepare it again: it switches now.
            if (! node->hasGraph())
                node->setTypeInUse (t);
        }
    }

    // Both callbacks run even when the value was ignored or changed nothing.
    notifyIfSet (onChange);
    notifyIfSet (onChange2);
}

void SaturationController::linkChanged (bool floor, double value)
{
    // Without the finite check a NaN would switch the link on, because NaN != 0.0 is true.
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

    // No onChange here: the node reads the link flags whenever it applies a floor or knee value,
    // so a link needs no new prepare.
    notifyIfSet (onChange2);
}

} // namespace plkv
