// The oscilloscope's work per "timestamp": copying the processor's traces under the controller's
// lock and painting them into a 300 x 100 view, for single traces (input only), dual traces
// (input and output, the input leading throughout) and dual traces whose leader flips at every
// frame, at 300, 3,000 and 30,000 frames.

#include "core/Keys.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/modulation/OscilloscopeView.h"
#include "gui/toolkit/PluginEditor.h"
#include "processor/OscilloscopeController.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
using PCK = plkv::ProductColourKeys;
using Controller = plkv::OscilloscopeController;

using benchSupport::juceRuntime;

// Editor the view is built on, with colours for the four keys listed below. The benchmark declares
// it before the view, so it outlives the pointer the view is given.
class ScopeEditor : public plkv::PluginEditor
{
public:
    explicit ScopeEditor (plkv::PluginProcessor& owner) : plkv::PluginEditor (owner)
    {
        // All four colours are translucent (alpha 0xa0 is 160 of 255, 0x14 is 20), so drawing with
        // them has to blend.
        for (const auto& [key, argb] : std::initializer_list<std::pair<juce::Identifier, juce::uint32>> {
                 { PCK::signalin, 0xa014c80f }, { PCK::signalout, 0xa0ff1e28 }, { PCK::signalinout, 0xa0f56e00 },
                 { PCK::badsignalarea, 0x14808080 } })
            colourScheme->setColour (key, juce::Colour (argb));
        setSize (400, 200);
    }
};

// Unscoped on purpose: the values travel as plain integers through the benchmark's second argument
// and come back as an int.
enum Mode
{
    single = 0,
    dual = 1,
    crossing = 2
};

// Writes both traces whatever the mode; in single mode the output is merely disabled, so the
// stored data has the same size in all modes.
void fill (Controller& scope, int frames, int mode)
{
    const juce::ScopedLock lock (scope.lock);
    auto& in = scope.traces[Controller::input];
    auto& out = scope.traces[Controller::output];
    in.resize (static_cast<size_t> (frames));
    out.resize (static_cast<size_t> (frames));

    for (int i = 0; i < frames; ++i)
    {
        // Times run from 0.1 / frames up to exactly 0.1 s, the end of the displayed window: with
        // 300 frames, from about 0.00033 to 0.1.
        const double t = 0.1 * (i + 1) / frames;
        const float s = 0.8f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t));
        // The output's gain over the input: when crossing, 0.8 on even and 1.2 on odd frames, so
        // the wider trace alternates; otherwise a constant 0.7.
        const float o = mode == crossing ? ((i & 1) != 0 ? 1.2f : 0.8f) : 0.7f;
        // Each range reaches at least 0.05 to both sides of zero (s = 0.8 gives -0.05 to 0.85), so
        // it is never empty and the gain moves both ends outwards or inwards.
        in[static_cast<size_t> (i)] = { t, juce::Range<float> (std::min (s, 0.0f) - 0.05f, std::max (s, 0.0f) + 0.05f) };
        out[static_cast<size_t> (i)] = { t, juce::Range<float> (in[static_cast<size_t> (i)].value.getStart() * o,
                                                                in[static_cast<size_t> (i)].value.getEnd() * o) };
    }

    scope.sourceEnabled[Controller::input] = true;
    scope.sourceEnabled[Controller::output] = mode != single;
    scope.sourceEnabled[Controller::dynamicsA] = false;
    scope.sourceEnabled[Controller::dynamicsB] = false;
}

void oscilloscopeCopyAndPaint (benchmark::State& state)
{
    juceRuntime();
    TornelAudioProcessor processor;
    ScopeEditor editor (processor);
    OscilloscopeView view (&editor);
    view.setBounds (0, 0, 300, 100);

    const auto frames = static_cast<int> (state.range (0));
    const auto mode = static_cast<int> (state.range (1));
    fill (processor.oscilloscopeController, frames, mode);

    auto display = processor.state.getChildWithName (plkv::OscilloscopeKeys::signaldisplay);
    display.setProperty (plkv::GlobalKeySet::duration, 0.1, nullptr);
    juce::Image image (juce::Image::ARGB, 300, 100, true);
    double stamp = 0.1;

    const auto paintOnce = [&] {
        // A ValueTree notifies its listeners only when a value changes, so the stamp must differ
        // on every call.
        stamp += 1.0e-6; // a new stamp copies again
        display.setProperty (plkv::GlobalKeySet::timestamp, stamp, nullptr);
        // Set after the timestamp, so the painted window ends where the traces do although the
        // stamp creeps past 0.1.
        view.endTime = 0.1;
        juce::Graphics g (image);
        view.paint (g);
    };

    // An untimed paint lets the work arrays reach their size first; the timed paints should then
    // reuse that storage.
    paintOnce();
    const auto capacity = view.xs.capacity() + view.firstLower.capacity() + view.secondUpper.capacity();

    for (auto _ : state)
        paintOnce();

    // A changed capacity means that a timed paint reallocated, so the run is reported as an error.
    if (view.xs.capacity() + view.firstLower.capacity() + view.secondUpper.capacity() != capacity)
        state.SkipWithError ("the work arrays grew after the first paint");

    // Items are frames, not paints, which makes the rates comparable across trace lengths.
    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["vertices"] = view.getLastVertexCount();
}

BENCHMARK (oscilloscopeCopyAndPaint)
    ->ArgNames ({ "frames", "mode" })
    ->ArgsProduct ({ { 300, 3000, 30000 }, { single, dual, crossing } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
