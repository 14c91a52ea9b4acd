/*
 * Links one dynamics band's property tree to its envelope-follower node. Two static tables drive
 * the binding: one pairs tree keys with node parameters, the other pairs keys with host slots.
 * Defaults go into the tree, and property callbacks then carry values to the node or ask for a
 * rewiring. The meter level travels the other way, from the node's atomics into the tree. The
 * callbacks look up the node pointer when they run, so a value that arrives while it is null is
 * not kept for later.
 */
#include "modulators/DynamicsController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"

#include <cmath>

namespace plkv
{

// The enum has gaps, so each row names its parameter instead of relying on its position:
// "softknee" sends to index 7, although it is the sixth row.
const std::array<DynamicsController::Setting, DynamicsController::numSettings>& DynamicsController::settingTable()
{
    using GK = GlobalKeySet;
    using DK = DynamicsKeys;
    using P = EnvFollowerProc::Parameter;

    static const std::array<Setting, numSettings> table { {
        { &DK::dynamode,        P::mode },
        { &DK::windowtime,      P::window },
        { &GK::attack,          P::attack },
        { &GK::release,         P::release },
        { &GK::threshold,       P::threshold },
        { &GK::softknee,        P::knee },
        { &GK::amp,             P::amp },
        { &GK::lookahead,       P::lookahead },
        { &GK::sidechain,       -1 },
        { &GK::sidechainlisten, -1 },
        { &GK::range,           P::range },
    } };

    return table;
}

// Row order differs from slot order: threshold is fifth here but uses slot 68. The two side-chain
// switches and the range have no slot.
const std::array<DynamicsController::HostSlot, DynamicsController::numHostSlots>& DynamicsController::hostSlotTable()
{
    using GK = GlobalKeySet;
    using DK = DynamicsKeys;

    static const std::array<HostSlot, numHostSlots> table { {
        { 67, "Dynamics Mode",      "DynaMode", &DK::dynamode,   &pr::dynamicsMode },
        { 69, "Dynamics Window",    "DynaWin",  &DK::windowtime, &pr::dynamicsWindow },
        { 70, "Dynamics Attack",    "DynaAtk",  &GK::attack,     &pr::dynamicsAttack },
        { 71, "Dynamics Release",   "DynaRel",  &GK::release,    &pr::dynamicsRelease },
        { 68, "Dynamics Threshold", "DynaThrs", &GK::threshold,  &pr::dynamicsThreshold },
        { 72, "Dynamics Softknee",  "DynaSftK", &GK::softknee,   &pr::dynamicsSoftKnee },
        { 73, "Dynamics Amp",       "DynaAmp",  &GK::amp,        &pr::dynamicsAmp },
        { 74, "Dynamics Lookahead", "DynLkahd", &GK::lookahead,  &pr::dynamicsLookahead },
    } };

    return table;
}

void DynamicsController::initData (int bandIndex, juce::ValueTree bandTree, PluginProcessor* processor)
{
    using GK = GlobalKeySet;
    using DK = DynamicsKeys;

    band.setTree (bandTree, nullptr);

    auto& t = band.tree;
    // Unconditional writes: values already in the tree are lost. With these numbers a detected
    // level of 0 dB lies 20 dB above the threshold, past the knee's upper half of 5 dB, and gives
    // 20 * 0.025 = 0.5, if the range allows it.
    t.setProperty (DK::dynamode, 1, nullptr);
    t.setProperty (DK::windowtime, 20.0, nullptr);
    t.setProperty (GK::attack, 0.0, nullptr);
    t.setProperty (GK::release, 100.0, nullptr);
    t.setProperty (GK::threshold, -20.0, nullptr);
    t.setProperty (GK::softknee, 10.0, nullptr);
    t.setProperty (GK::amp, 1.0, nullptr);
    t.setProperty (GK::lookahead, 0.0, nullptr);
    t.setProperty (GK::sidechain, false, nullptr);
    t.setProperty (GK::sidechainlisten, false, nullptr);
    t.setProperty (GK::range, static_cast<double> (pr::dynamicsRange.maximum), nullptr);

    // Binding follows the writes above because the slots take their defaults from the tree.
    if (bandIndex == 0 && processor != nullptr)
        for (const auto& slot : hostSlotTable())
            processor->bindHostParam (t, *slot.key, slot.range, slot.name, slot.shortName, slot.index);
}

void DynamicsController::attachToData (juce::ValueTree bandTree, std::function<void()> onReroute, juce::ValueTree paramsTree)
{
    // Tree and reroute are set before any registration, since each callback runs at once. The node
    // should be set by now too, or it misses these first values.
    band.setTree (bandTree, nullptr);
    reroute = std::move (onReroute);

    for (const auto& setting : settingTable())
    {
        const int index = setting.nodeParameter;

        if (index < 0)
        {
            // Both switches run this during registration, so onReroute must already be callable
            // inside attachToData.
            band.addPropertyCallback (*setting.key, [this] (const juce::var&)
            {
                if (reroute)
                    reroute();
            });
        }
        else
        {
            band.addPropertyCallback (*setting.key, [this, index] (const juce::var& value)
            {
                // Passed unchanged, in the units of the table; the node limits and ignores.
                if (node != nullptr)
                    node->setParameter (index, static_cast<double> (value));
            });
        }
    }

    params.setTree (paramsTree, nullptr);
    // Needed before the page callback is added, because its immediate first run compares against
    // this value.
    bandPage = band.tree.hasType (DynamicsKeys::dynamics) ? pageBandA : pageBandB;
    params.addPropertyCallback (ProcessorKeySet::visibleenvlfotab, [this] (const juce::var& value) { pageChanged (value); });
}

void DynamicsController::pageChanged (const juce::var& value)
{
    // The page number, truncated; a non-finite value shows no band.
    const auto page = static_cast<double> (value);
    // Comparing as doubles avoids converting an out-of-range page to int. For band A, 1.9
    // truncates to 1 and shows the band; 0.9 gives 0 and hides it.
    const bool shown = std::isfinite (page) && std::trunc (page) == static_cast<double> (bandPage);

    // While hidden, a node with connected outputs goes on processing; one without them skips its
    // blocks.
    if (node != nullptr)
        node->pageVisible.store (shown, std::memory_order_relaxed);

    // Listening to the detector only makes sense while its page is shown.
    if (! shown && band.tree.isValid())
        band.tree.setProperty (GlobalKeySet::sidechainlisten, false, nullptr);
}

void DynamicsController::updateMeter()
{
    if (node == nullptr)
        return;

    // Re-arming leaves the held level in place until a block replaces it: after a read of 0.8, a
    // next block peaking at 0.3 brings it down to 0.3.
    node->holdRearm.store (true, std::memory_order_relaxed);
    const double level = node->heldInputLevel.load (std::memory_order_relaxed);
    band.tree.setProperty (GlobalKeySet::insignal, level, nullptr);
}

} // namespace plkv
