// Preset tree costs: building the preset menu and one stepping scan (the list the preset bar's
// arrows search) over 10,000 presets in 500 folders three levels deep, and the scan of one
// folder of 20. Each runs on the file system, as every click does (no cache).

#include "core/Keys.h"
#include "gui/editor/PresetFiles.h"
#include "gui/editor/PresetManager.h"
#include "gui/editor/PresetSection.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
using GK = plkv::GlobalKeySet;

using benchSupport::juceRuntime;

/** 5 x 10 x 10 folders, three levels deep, with 20 presets in each of the 500 leaves; made once. */
const juce::File& presetTree()
{
    static const juce::File root = [] {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tornel-bench-presets");

        if (! folder.getChildFile ("complete").existsAsFile())
        {
            folder.deleteRecursively();

            for (int a = 0; a < 5; ++a)
                for (int b = 0; b < 10; ++b)
                    for (int c = 0; c < 10; ++c)
                    {
                        const auto leaf = folder.getChildFile ("Bank " + juce::String (a)).getChildFile ("Group " + juce::String (b))
                                              .getChildFile ("Set " + juce::String (c));
                        leaf.createDirectory();

                        for (int i = 0; i < 20; ++i)
                            leaf.getChildFile ("Preset " + juce::String (i) + ".trnlpreset").create();
                    }

            folder.getChildFile ("complete").create();
        }

        return folder;
    }();

    return root;
}

void presetMenu10k (benchmark::State& state)
{
    juceRuntime();
    const auto& presets = presetTree();

    juce::ValueTree stateRoot (GK::plugindata);
    plkv::PresetManager manager (stateRoot, {}, "trnlpreset", presets, GK::loadprogram, GK::exportprogram);

    for (auto _ : state)
    {
        auto menu = manager.createPresetMenu ({});
        benchmark::DoNotOptimize (menu);
    }

    state.counters["presets"] = static_cast<double> (manager.getMenuItemPaths().size());
}

void steppingScan10k (benchmark::State& state)
{
    const auto& presets = presetTree();
    juce::Array<juce::String> paths;

    for (auto _ : state)
    {
        paths.clearQuick();
        paths.ensureStorageAllocated (256);
        plkv::PresetSection::collectPresetFiles (paths, presets, "trnlpreset", 0);
        benchmark::DoNotOptimize (paths.size());
    }

    state.counters["presets"] = paths.size();
}

void steppingScanOneFolder (benchmark::State& state)
{
    const auto folder = presetTree().getChildFile ("Bank 2/Group 5/Set 5");
    juce::Array<juce::String> paths;

    for (auto _ : state)
    {
        paths.clearQuick();
        plkv::PresetSection::collectPresetFiles (paths, folder, "trnlpreset", plkv::presetTreeMaxDepth);
        benchmark::DoNotOptimize (paths.size());
    }

    state.counters["presets"] = paths.size();
}
} // namespace

BENCHMARK (presetMenu10k)->Unit (benchmark::kMillisecond);
BENCHMARK (steppingScan10k)->Unit (benchmark::kMillisecond);
BENCHMARK (steppingScanOneFolder)->Unit (benchmark::kMicrosecond);
