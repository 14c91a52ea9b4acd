#pragma once

// The product with everything on, as the product benchmarks and tornel_productrun's "heavy" cases
// set it up, so both measure and render the same thing.

#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "modulators/DynamicsController.h"
#include "processor/GraphNodeIds.h"
#include "processor/LFOController.h"

namespace productSetUp
{

/** Appends an enabled modulation rule from source to target (endpoints) with the amount. */
inline void addRule (TornelAudioProcessor& proc, int source, int target, double amount)
{
    using GK = plkv::GlobalKeySet;
    juce::ValueTree rule (GK::cable);
    rule.setProperty (GK::enabled, true, nullptr);
    rule.setProperty (GK::source, source, nullptr);
    rule.setProperty (GK::target, target, nullptr);
    rule.setProperty (GK::amp, amount, nullptr);
    proc.cableListBinding.tree.appendChild (rule, nullptr);
}

/** Everything on for the engine of shaperType: three bands (input low shelf, shaper-in peak,
    output high pass), both LFOs on rules (the engine's first parameter, band B's frequency) and
    dynamics A on a rule onto the engine with 5 ms of lookahead. */
inline void setUpHeavy (TornelAudioProcessor& proc, int shaperType)
{
    using GK = plkv::GlobalKeySet;
    using namespace GraphNodeIds;
    const int engineNode = engineNodeForShaperType (shaperType);
    auto filters = proc.state.getChildWithName (GK::filters);
    const int types[] = { 5, 2, 1 };
    const int positions[] = { FilterPosition::input, FilterPosition::shaperIn, FilterPosition::output };
    const double freqs[] = { 200.0, 2500.0, 40.0 };
    const double gains[] = { 4.0, -6.0, 0.0 };

    for (int k = 0; k < 3; ++k)
    {
        auto band = filters.getChild (k);
        band.setProperty (GK::enabled, true, nullptr);
        band.setProperty (GK::type, types[k], nullptr);
        band.setProperty (GK::position, positions[k], nullptr);
        band.setProperty (GK::freq, freqs[k], nullptr);
        band.setProperty (GK::gain, gains[k], nullptr);
    }

    auto lfos = proc.state.getChildWithName (plkv::LfoKeys::lfolist);
    lfos.getChild (0).setProperty (GK::freq, 3.0, nullptr);
    lfos.getChild (1).setProperty (GK::freq, 0.7, nullptr);
    addRule (proc, GraphEndpoint::make (lfoA, 0), GraphEndpoint::make (engineNode, 2), 30.0);
    addRule (proc, GraphEndpoint::make (lfoB, 0), GraphEndpoint::make (filterBandA + 1, 2), 40.0);

    proc.state.getChildWithName (plkv::DynamicsKeys::dynamics).setProperty (GK::lookahead, 5.0, nullptr);
    addRule (proc, GraphEndpoint::make (envFollowerA, 0), GraphEndpoint::make (engineNode, 2), -20.0);
}

} // namespace productSetUp
