// The engine tabs' curves: one paint of a tab's curve view (the preview loaded from the running
// engine and prepared, every column evaluated, the curve stroked), and the load of an unchanged
// preview on its own.

#include "engines/HarmonicProc.h"
#include "gui/shaper/EngineTabSupport.h"
#include "gui/shaper/HarmonicTab.h"
#include "gui/shaper/SaturationTab.h"
#include "gui/shaper/StepsTab.h"
#include "gui/shaper/TubeTab.h"
#include "gui/toolkit/PluginEditor.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchEditor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
using benchSupport::juceRuntime;
using benchSupport::TabEditor;

// One overload per tab type, as the tabs hold their curve component under different names. This
// lets curvePaint stay a single template; a further tab needs its own overload here and, for
// previewLoad, in previewOf.
juce::Component& curveOf (HarmonicTab& tab) { return *tab.curveView; }
juce::Component& curveOf (TubeTab& tab) { return *tab.curveView; }
juce::Component& curveOf (SaturationTab& tab) { return *tab.curveEditor; }
juce::Component& curveOf (StepsTab& tab) { return *tab.curveView; }

/** One paint of the curve view, state.range (0) pixels square. */
template <typename Tab>
void curvePaint (benchmark::State& state)
{
    juceRuntime();
    // The order of these locals matters: they are destroyed in reverse, so the tab goes before the
    // editor it points to and the editor before its processor.
    TornelAudioProcessor processor;
    TabEditor editor (processor);
    Tab tab (&editor);
    editor.addAndMakeVisible (tab);
    tab.setBounds (0, 0, 202, 284);

    const int size = static_cast<int> (state.range (0));
    auto& view = curveOf (tab);
    // Comes after the tab's own setBounds, so that the tab's layout cannot override this size. At
    // 404 the view is wider than the 202 pixel tab, which does not clip it, since the view is
    // painted straight into the image.
    view.setBounds (0, 20, size, size);
    juce::Image image (juce::Image::ARGB, size, size, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        // Paints the view with its child components; false keeps the component's own alpha level
        // in effect.
        view.paintEntireComponent (g, false);
    }
}

plkv::HarmonicProc* previewOf (HarmonicTab& tab) { return tab.getPreview(); }
plkv::TubeProc* previewOf (TubeTab& tab) { return tab.getPreview(); }
plkv::SaturationProc* previewOf (SaturationTab& tab) { return tab.curveEditor->getPreview(); }
plkv::StepsProc* previewOf (StepsTab& tab) { return tab.getPreview(); }

/** Loading an unchanged preview from the running engine (values applied, prepared at 1000 Hz). */
template <typename Proc, typename Tab>
void previewLoad (benchmark::State& state, int shaperType)
{
    juceRuntime();
    TornelAudioProcessor processor;
    TabEditor editor (processor);
    Tab tab (&editor);
    // Null if there is no engine for shaperType or it is not a Proc, so Proc, Tab and shaperType
    // have to belong together.
    auto* running = dynamic_cast<Proc*> (plkv::engineTab::runningEngine (&editor, shaperType));
    auto* preview = previewOf (tab);

    if (running == nullptr || preview == nullptr)
    {
        // Reports the case as failed, and the return leaves before the timing loop.
        state.SkipWithError ("no engine");
        return;
    }

    // Nothing alters the running engine in the loop, so after the first pass the preview has
    // already been loaded with the same values.
    for (auto _ : state)
        preview->followCurveOf (*running);
}

// Each wrapper ties an engine class to its tab and shaper type, and gives BENCHMARK a function
// that takes the state alone.
void harmonicPreviewLoad (benchmark::State& state) { previewLoad<plkv::HarmonicProc, HarmonicTab> (state, plkv::shaperType::harmonic); }
void tubePreviewLoad (benchmark::State& state) { previewLoad<plkv::TubeProc, TubeTab> (state, plkv::shaperType::tube); }
void saturationPreviewLoad (benchmark::State& state) { previewLoad<plkv::SaturationProc, SaturationTab> (state, plkv::shaperType::saturation); }
void stepsPreviewLoad (benchmark::State& state) { previewLoad<plkv::StepsProc, StepsTab> (state, plkv::shaperType::steps); }

} // namespace

// The second size doubles the side, so it has four times the pixels of the first.
BENCHMARK_TEMPLATE (curvePaint, HarmonicTab)->Arg (202)->Arg (404)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (curvePaint, TubeTab)->Arg (202)->Arg (404)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (curvePaint, SaturationTab)->Arg (202)->Arg (404)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (curvePaint, StepsTab)->Arg (202)->Arg (404)->Unit (benchmark::kMicrosecond);
BENCHMARK (harmonicPreviewLoad)->Unit (benchmark::kMicrosecond);
BENCHMARK (tubePreviewLoad)->Unit (benchmark::kMicrosecond);
BENCHMARK (saturationPreviewLoad)->Unit (benchmark::kMicrosecond);
BENCHMARK (stepsPreviewLoad)->Unit (benchmark::kMicrosecond);
