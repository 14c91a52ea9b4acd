// Spectrum and filter GUI costs: the hand-over of a published analyser curve into the spectrum
// view, one frame of the filter-view range glide (axis, cached grid dropped and painted again) and
// the band panel's rebinding on a type change. Needs a display (run under xvfb-run).

#include "core/Keys.h"
#include "gui/spectrum/FilterView.h"
#include "gui/spectrum/FrequencyView.h"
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

struct Bench
{
    // The editor is built on the processor, so the processor member must stay declared first:
    // members are initialised in the order of their declaration.
    Bench() : processor (std::make_unique<TornelAudioProcessor>()), editor (std::make_unique<benchSupport::FactoryEditor> (*processor, 700, 400)) {}
    ~Bench()
    {
        // The editor refers to the processor and has to go first.
        editor.reset();
        processor.reset();
    }

    juce::ValueTree analyzer() { return editor->stateTree.getChildWithName ("analyzer"); }

    std::unique_ptr<TornelAudioProcessor> processor;
    std::unique_ptr<benchSupport::FactoryEditor> editor;
};

// Each iteration writes a 400-float block to the tree and reads the view's curve back. The view is
// declared after the bench, so it is destroyed before the editor it points to.
void spectrumCurveHandOff400 (benchmark::State& state)
{
    juceRuntime();
    Bench b;
    FrequencyView view (b.editor.get());
    auto child = b.analyzer().getOrCreateChildWithName (GK::anlzdatapost, nullptr);
    juce::MemoryBlock blocks[2] { juce::MemoryBlock (400 * sizeof (float), true), juce::MemoryBlock (400 * sizeof (float), true) };
    // The blocks must differ in content: a ValueTree compares values and tells its listeners
    // nothing when an equal one is set, so two all-zero blocks would leave only the first write to
    // measure.
    static_cast<float*> (blocks[1].getData())[0] = 1.0f;
    int i = 0;

    for (auto _ : state)
    {
        child.setProperty (GK::vd, blocks[i ^= 1], nullptr);
        benchmark::DoNotOptimize (view.getCurve (2).data()[0]);
    }
}

BENCHMARK (spectrumCurveHandOff400)->Unit (benchmark::kMicrosecond);

/** range(0): scale in percent. */
void rangeGlideFrame (benchmark::State& state)
{
    juceRuntime();
    Bench b;
    FrequencyView view (b.editor.get());
    double now = 0.0;
    // Replaces the view's clock by a variable that advances 16 ms per iteration, so how far a
    // glide gets depends on the number of frames and not on the machine's speed.
    view.clockMs = [&now] { return now; };
    b.editor->addAndMakeVisible (view);
    view.setBounds (0, 0, 310, 115);

    const float scale = static_cast<float> (state.range (0)) * 0.01f;
    // The image has the scaled size while the view keeps its 310 by 115 bounds: at 200 % it is 620
    // by 230 pixels, filled through the transform below.
    juce::Image target (juce::Image::RGB, juce::roundToInt (310 * scale), juce::roundToInt (115 * scale), true);
    bool up = true;

    for (auto _ : state)
    {
        // Restart a glide now and then; every frame lies inside one.
        if (! view.animating)
        {
            // Alternates between 40 and 10, since setting the range it already has would start no
            // new glide.
            b.analyzer().setProperty (GK::filterviewrange, up ? 40.0 : 10.0, nullptr);
            up = ! up;
        }

        now += 16.0;
        view.updateRangeAnimation();

        // A new context for every frame, because addTransform accumulates and a kept one would
        // scale the view further each time.
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (5, 5));
    }
}

BENCHMARK (rangeGlideFrame)->Arg (125)->Arg (200)->ArgName ("scale%")->Unit (benchmark::kMicrosecond);

void bandPanelTypeChange (benchmark::State& state)
{
    juceRuntime();
    Bench b;
    FilterView panel (b.editor.get());
    b.editor->addAndMakeVisible (panel);
    panel.setBounds (0, 0, 198, 125);
    auto band = b.editor->stateTree.getChildWithName (GK::filters).getChild (0);
    int type = 0;

    for (auto _ : state)
    {
        // Steps through 1 to 12 and then 0, so each write differs from the one before and reaches
        // the listeners. The time is a mean over the 13 types, whose rebinding costs may differ.
        band.setProperty (GK::type, type = (type + 1) % 13, nullptr);
        benchmark::DoNotOptimize (panel.typeMenu.getNumItems());
    }
}

BENCHMARK (bandPanelTypeChange)->Unit (benchmark::kMicrosecond);

} // namespace
