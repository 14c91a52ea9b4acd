// The modulation pane's rebuild: every rule added or removed deletes and rebuilds all rows, each
// refilling both of its menus (up to 90 items) and binding its controls.

#include "core/Keys.h"
#include "gui/modulation/ModulationView.h"
#include "gui/toolkit/PluginEditor.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchEditor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
using GK = plkv::GlobalKeySet;

using benchSupport::juceRuntime;

juce::ValueTree makeRule (int index)
{
    static const int sources[] { 28160, 28416, 30720, 70403, 32001 };
    static const int targets[] { 33282, 25858, 28161, 51204, 34564 };

    juce::ValueTree rule (GK::cable);
    rule.setProperty (GK::enabled, true, nullptr);
    rule.setProperty (GK::source, sources[index % 5], nullptr);
    rule.setProperty (GK::target, targets[index % 5], nullptr);
    rule.setProperty (GK::amp, 50.0, nullptr);
    return rule;
}

/** One iteration: a 16th rule added (16 rule rows) and removed again (15 and the empty row). */
void modulationPaneAddRemove (benchmark::State& state)
{
    juceRuntime();
    TornelAudioProcessor processor;
    auto root = processor.state;

    for (const auto& type : { GK::cablelist, GK::filters })
        if (! root.getChildWithName (type).isValid())
            root.appendChild (juce::ValueTree (type), nullptr);

    auto filters = root.getChildWithName (GK::filters);

    while (filters.getNumChildren() < 3)
        filters.appendChild (juce::ValueTree (GK::filter), nullptr);

    auto cables = root.getChildWithName (GK::cablelist);
    cables.removeAllChildren (nullptr);

    for (int i = 0; i < 15; ++i)
        cables.appendChild (makeRule (i), nullptr);

    benchSupport::FactoryEditor editor (processor, 700, 400);
    ModulationView pane (&editor);
    editor.addAndMakeVisible (pane);
    pane.setBounds (258, 181, 322, 131);

    for (auto _ : state)
    {
        cables.appendChild (makeRule (15), nullptr);
        cables.removeChild (15, nullptr);
        benchmark::DoNotOptimize (pane.getRows().size());
    }

    state.SetItemsProcessed (2 * state.iterations());
}

BENCHMARK (modulationPaneAddRemove)->Unit (benchmark::kMicrosecond);
} // namespace
