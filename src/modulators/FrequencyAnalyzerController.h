#pragma once

#include "core/DataTree.h"
#include "modulators/FrequencyAnalyzer.h"

#include <array>
#include <atomic>
#include <functional>

namespace plkv
{

/*  Owns the "analyzer" subtree: turns its settings into analyser settings and asks for a graph
    rewiring when an analyser is switched on or off. The graph owns the four analyser nodes (pre,
    post, dynamics A, dynamics B); a missing node is skipped.

    Message thread throughout; the audio side reads only the atomics.
*/
class FrequencyAnalyzerController
{
public:
    enum AnalyzerIndex
    {
        pre = 0,
        post,
        dyna,
        dynb,
        numAnalyzers
    };

    static inline const juce::Identifier analyzerType { "analyzer" };

    /** The curve children of the subtree: first engine, second engine, per analyser. */
    static const std::array<juce::Identifier, numAnalyzers> curveTreeKeys;
    static const std::array<juce::Identifier, numAnalyzers> secondCurveTreeKeys;

    FrequencyAnalyzerController();

    /** Finds or adds the "analyzer" child of parent, writes its defaults (without undo), binds
        the settings and calls each callback once. rerouteRequest asks the owner for a graph
        rewiring; it may be empty. */
    void setupData (juce::ValueTree parent, std::function<void()> rerouteRequest);

    /** The analysing part of the owner's periodic step: copies each switch into its analyser's
        `active`, then publishes pre, post, dyna and dynb over "freqrange" (read as floats). */
    void publishCurves();

    /** Curve tree of analyser k's first or second engine (invalid before setupData). */
    juce::ValueTree curveTree (int analyzer, bool second = false) const;

    std::array<FrequencyAnalyzerProc*, numAnalyzers> nodes {};
    DataTree data;
    std::array<std::atomic<bool>, numAnalyzers> enabled {};

private:
    void setResolution (const juce::var& value);
    void setDecay (const juce::var& value);

    std::function<void()> reroute;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencyAnalyzerController)
};

} // namespace plkv
