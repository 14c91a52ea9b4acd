/*
 * Binds the analyser settings in a value tree to the analyser nodes. setupData builds the subtree
 * and registers callbacks, which check the resolution and decay values and store them in atomics
 * that the nodes read at their next block. publishCurves, called repeatedly by the owner, copies
 * the switches to the nodes and has each write its curves back into the same subtree. Nodes,
 * switches and tree keys share one index order, that of AnalyzerIndex.
 */
#include "modulators/FrequencyAnalyzerController.h"

#include "core/Keys.h"

#include <cmath>
#include <limits>

namespace plkv
{

namespace
{
using GK = GlobalKeySet;
using PK = ProcessorKeySet;

juce::ValueTree getOrAddChild (juce::ValueTree& parent, const juce::Identifier& type)
{
    auto child = parent.getChildWithName (type);

    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.appendChild (child, nullptr);
    }

    return child;
}

/** A finite number from a tree value, or nothing. */
bool finiteNumber (const juce::var& value, double& out)
{
    // Void, arrays, objects and binary data are refused here. A string is converted, and text
    // without a leading number gives 0.
    if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool() || value.isString()))
        return false;

    out = static_cast<double> (value);
    return std::isfinite (out);
}

/** A double as float, NaN when it lies beyond the float range. */
float narrowToFloat (double v) noexcept
{
    // The bound sits just under the largest float, about 3.4e38, because converting a double
    // beyond that is undefined. A NaN input fails the comparison and also gives NaN, which the
    // callers' finite checks then reject.
    return std::abs (v) < 3.0e38 ? static_cast<float> (v) : std::numeric_limits<float>::quiet_NaN();
}
} // namespace

const std::array<juce::Identifier, FrequencyAnalyzerController::numAnalyzers> FrequencyAnalyzerController::curveTreeKeys {
    GK::anlzdatapre, GK::anlzdatapost, PK::anlzdatadyna, PK::anlzdatadynb
};

const std::array<juce::Identifier, FrequencyAnalyzerController::numAnalyzers> FrequencyAnalyzerController::secondCurveTreeKeys {
    GK::anlzdatapre1, GK::anlzdatapost1, PK::anlzdatadyna1, PK::anlzdatadynb1
};

FrequencyAnalyzerController::FrequencyAnalyzerController()
{
    for (auto& e : enabled)
        e = false;
}

void FrequencyAnalyzerController::setupData (juce::ValueTree parent, std::function<void()> rerouteRequest)
{
    // Stored before the bindings below, because each callback runs once while it is being bound
    // and may already ask for a rewiring.
    reroute = std::move (rerouteRequest);

    auto tree = getOrAddChild (parent, analyzerType);
    data.setTree (tree, nullptr);

    tree.setProperty (GK::analyzertilt, 0, nullptr);
    tree.setProperty (GK::filterviewrange, 20.0, nullptr);
    data.setPropertyWithCallback (GK::analyzerresolution, 1, [this] (const juce::var& v) { setResolution (v); });

    const juce::Identifier* switchKeys[] = { &GK::analyzerpreenabled, &GK::analyzerpostenabled, &PK::analyzerdynaenabled, &PK::analyzerdynbenabled };

    for (size_t k = 0; k < enabled.size(); ++k)
    {
        // Only the post analyser defaults to on. The switch is stored before reroute is called, so
        // a rewiring done inside that call sees the new state.
        data.setPropertyWithCallback (*switchKeys[k], k == post, [this, k] (const juce::var& v)
        {
            enabled[k].store (static_cast<bool> (v), std::memory_order_relaxed);

            if (reroute)
                reroute();
        });
    }

    data.setPropertyWithCallback (GK::analyzerdecay, 10.0, [this] (const juce::var& v) { setDecay (v); });

    auto freqRange = getOrAddChild (tree, GK::freqrange);
    freqRange.setProperty (GK::min, 50.0, nullptr);
    freqRange.setProperty (GK::max, 15000.0, nullptr);

    auto gainRange = getOrAddChild (tree, GK::gainrange);
    gainRange.setProperty (GK::min, -80.0, nullptr);
    gainRange.setProperty (GK::max, 0.0, nullptr);
    gainRange.setProperty (GK::minwidth, 0.2, nullptr);

    for (size_t k = 0; k < curveTreeKeys.size(); ++k)
    {
        getOrAddChild (tree, curveTreeKeys[k]);
        getOrAddChild (tree, secondCurveTreeKeys[k]);
    }
}

void FrequencyAnalyzerController::setResolution (const juce::var& value)
{
    double d = 0.0;

    // A void value passes with d still at 0, so it selects the smallest size instead of being
    // ignored.
    if (! finiteNumber (value, d) && ! value.isVoid())
        return; // a corrupt value leaves the resolution as it was

    // Limited first, then truncated: 1 gives 4096 << 1 = 8192, 1.9 gives the same, and 7 is
    // limited to 3, giving 32768.
    const int index = static_cast<int> (juce::jlimit (0.0, 3.0, d));

    for (auto* node : nodes)
        if (node != nullptr)
            node->analyzer->fftSize.store (4096 << index, std::memory_order_relaxed);
}

void FrequencyAnalyzerController::setDecay (const juce::var& value)
{
    double d = 0.0;

    if (! finiteNumber (value, d) && ! value.isVoid())
        return;

    const auto decay = narrowToFloat (d);

    if (! std::isfinite (decay) || decay < 0.0f)
        return; // a fall rate must be finite and not negative; the setting stays as it was

    // Only nodes registered at this moment receive the value; a later one is not updated from here
    // until the setting changes again.
    for (auto* node : nodes)
        if (node != nullptr)
            node->analyzer->decay.store (decay, std::memory_order_relaxed);
}

juce::ValueTree FrequencyAnalyzerController::curveTree (int analyzer, bool second) const
{
    if (analyzer < 0 || analyzer >= numAnalyzers)
        return {};

    const auto& keys = second ? secondCurveTreeKeys : curveTreeKeys;
    return data.tree.getChildWithName (keys[static_cast<size_t> (analyzer)]);
}

void FrequencyAnalyzerController::publishCurves()
{
    // Before setupData the range tree is invalid and both limits read as 0, which the analyser
    // refuses, so nothing is published.
    const auto range = data.tree.getChildWithName (GK::freqrange);
    const auto minFrequency = narrowToFloat (static_cast<double> (range.getProperty (GK::min)));
    const auto maxFrequency = narrowToFloat (static_cast<double> (range.getProperty (GK::max)));

    for (int k = 0; k < numAnalyzers; ++k)
    {
        auto* node = nodes[static_cast<size_t> (k)];

        if (node == nullptr)
            continue;

        // Copied on every pass, so a node registered after its switch was set still picks it up.
        node->analyzer->active.store (enabled[static_cast<size_t> (k)].load (std::memory_order_relaxed), std::memory_order_relaxed);
        node->analyzer->publishCurves (curveTree (k), curveTree (k, true), GK::vd, minFrequency, maxFrequency);
    }
}

} // namespace plkv
