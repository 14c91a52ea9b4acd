// Band overlays and spectrum drawing: one paint of the spectrum view with spectra, band curves
// and the summed curve, the band response per filter type, a frequency-span change, a band's
// layout with a short and a huge name, and the float clean-up of the drawing. Needs a display
// (run under xvfb-run).

#include "core/Keys.h"
#include "core/Sanitize.h"
#include "filters/FilterFactory.h"
#include "gui/spectrum/FrequencyView.h"
#include "gui/spectrum/FrequencyViewFilter.h"
#include "gui/toolkit/PluginEditor.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchEditor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;

using benchSupport::juceRuntime;

// The chain the overlay benchmarks need: a processor, an editor on it and a spectrum view in that
// editor, built in this order because each one is handed the one before. juceRuntime() has to be
// called before an instance is made, as the constructor already creates JUCE components.
struct OverlayBench
{
    OverlayBench() : processor (std::make_unique<TornelAudioProcessor>()), editor (std::make_unique<benchSupport::FactoryEditor> (*processor, 1100, 400))
    {
        view = std::make_unique<FrequencyView> (editor.get());
        view->makeBandOverlay = [] (FrequencyView& v) { return std::make_unique<FrequencyViewFilter> (v); };
        editor->addAndMakeVisible (*view);
    }

    // Tears the chain down from the far end: the view was given the editor, and the editor refers
    // to the processor. The fields are declared so that their implicit destruction would run in
    // this order too; keep both in step.
    ~OverlayBench()
    {
        view.reset();
        editor.reset();
        processor.reset();
    }

    // A ValueTree is a handle to shared data, so properties set on the returned copy change the
    // editor's own state.
    juce::ValueTree analyzer() { return editor->stateTree.getChildWithName ("analyzer"); }
    juce::ValueTree band (int k) { return editor->stateTree.getChildWithName (GK::filters).getChild (k); }

    std::unique_ptr<TornelAudioProcessor> processor;
    std::unique_ptr<benchSupport::FactoryEditor> editor;
    std::unique_ptr<FrequencyView> view;
};

// range(0) and range(1) are the view's width and height. The state, the curves and the overlays
// are all prepared before the loop, so only painting is timed.
void spectrumViewPaint (benchmark::State& state)
{
    juceRuntime();
    OverlayBench b;
    const int w = static_cast<int> (state.range (0)), h = static_cast<int> (state.range (1));
    b.view->setBounds (0, 0, w, h);

    auto a = b.analyzer();
    for (const auto& key : { GK::analyzerpreenabled, GK::analyzerpostenabled })
        a.setProperty (key, true, nullptr);
    a.setProperty ("analyzerdynaenabled", true, nullptr);
    a.setProperty ("analyzerdynbenabled", true, nullptr);
    a.setProperty (GK::analyzertilt, 2, nullptr);

    // Input and output cross every 5 points.
    for (size_t c = 0; c < 8; c += 2)
    {
        // Only curves 0, 2, 4 and 6 get points, 400 each.
        auto& curve = b.view->curves[c];
        curve.setCount (400);

        for (int i = 0; i < 400; ++i)
        {
            const float wave = ((i / 5) % 2 == 0 ? 1.0f : -1.0f) * 6.0f;
            // Curves 0 and 2 get the wave with opposite signs, which makes them cross: at point 0
            // they are at -34 and -46, at point 5 at -46.25 and -34.25. Curves 4 and 6 get half
            // the wave, and all fall by 0.05 per point.
            curve.data()[i] = -40.0f + (c == 0 ? wave : c == 2 ? -wave : 0.5f * wave) - static_cast<float> (i) * 0.05f;
        }
    }

    const int types[] { 2, 0, 5 };

    for (int k = 0; k < 3; ++k)
    {
        auto band = b.band (k);
        band.setProperty (GK::type, types[k], nullptr);
        band.setProperty (GK::enabled, true, nullptr);
        // Spreads the bands over the axis at 200, 1000 and 5000.
        band.setProperty (GK::freq, 200.0 * std::pow (5.0, k), nullptr);
        band.setProperty (GK::gain, 6.0, nullptr);
        band.setProperty (GK::selected, true, nullptr);
    }

    b.view->rebuildBandOverlays (true);
    juce::Image image (juce::Image::ARGB, w, h, true);

    for (auto _ : state)
    {
        // The image is not cleared between iterations, so each paint goes over the previous one.
        juce::Graphics g (image);
        b.view->paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (spectrumViewPaint)->Args ({ 310, 115 })->Args ({ 620, 230 })->Unit (benchmark::kMicrosecond);

// range(0) is the filter type, range(1) the wanted number of table points, which is turned into a
// view width below.
void bandComputeResponse (benchmark::State& state)
{
    juceRuntime();
    OverlayBench b;
    const auto type = static_cast<int> (state.range (0));
    const auto points = static_cast<int> (state.range (1));
    // The table holds one point per 1.03 px.
    b.view->setBounds (0, 0, static_cast<int> (std::ceil (static_cast<double> (points) / FrequencyView::tableDensity)), 200);

    // The table follows the span: touch it so the table is rebuilt for this width.
    auto span = b.analyzer().getChildWithName (GK::freqrange);
    span.setProperty (GK::min, 20.0, nullptr);
    span.setProperty (GK::max, 20000.0, nullptr);
    // JUCE reports a property change only if the value differs. As min was just set to 20, writing
    // 30 is a real change whatever the state held before.
    span.setProperty (GK::min, 30.0, nullptr);

    auto band = b.band (0);
    band.setProperty (GK::type, type, nullptr);
    band.setProperty (GK::enabled, true, nullptr);
    b.view->rebuildBandOverlays (true);
    // The cast is unchecked and relies on makeBandOverlay, set in OverlayBench, making this type.
    auto& overlay = static_cast<FrequencyViewFilter&> (*b.view->bandOverlays[0]);

    for (auto _ : state)
    {
        overlay.computeResponse (true);
        benchmark::DoNotOptimize (overlay.curveLevels.data());
    }

    // The width was rounded up to whole pixels, so the real table size is reported and not the one
    // asked for.
    state.counters["points"] = static_cast<double> (b.view->getFrequencyTable().size());
}

// Pairs each filter type below numTypes with three table sizes, so a type added to the factory is
// measured without a change here.
void responseArgs (benchmark::internal::Benchmark* bm)
{
    for (int type = 0; type < plkv::TornelFilterFactory::numTypes; ++type)
        for (const int n : { 301, 388, 971 })
            bm->Args ({ type, n });
}
BENCHMARK (bandComputeResponse)->Apply (responseArgs)->Unit (benchmark::kMicrosecond);

void frequencySpanChange (benchmark::State& state)
{
    juceRuntime();
    OverlayBench b;
    b.view->setBounds (0, 0, 310, 115);
    b.view->rebuildBandOverlays (true);
    auto span = b.analyzer().getChildWithName (GK::freqrange);
    bool wide = false;
    juce::Image image (juce::Image::ARGB, 310, 115, true);

    for (auto _ : state)
    {
        // Flipped before use, so the first pass sets 20 to 20000 and the next 40 to 16000. Both
        // ends differ between the two spans, so from the second pass on each pass makes two
        // property changes.
        wide = ! wide;
        span.setProperty (GK::min, wide ? 20.0 : 40.0, nullptr);
        span.setProperty (GK::max, wide ? 20000.0 : 16000.0, nullptr);
        juce::Graphics g (image);
        b.view->paintCachedBackground (g); // the grid is rendered again
    }
}
BENCHMARK (frequencySpanChange)->Unit (benchmark::kMicrosecond);

/** range(0): "|"-separated lines of the band's name. One layout of band A's handles and label. */
void bandNameLayout (benchmark::State& state)
{
    juceRuntime();
    OverlayBench b;
    b.view->setBounds (0, 0, 310, 115);
    juce::String name;

    for (int i = 0; i < state.range (0); ++i)
        name << "a|";

    // The name is in the state before the overlays are built, so the loop times the layout alone.
    b.band (0).setProperty (GK::nam, name, nullptr);
    b.view->rebuildBandOverlays (true);
    auto& overlay = static_cast<FrequencyViewFilter&> (*b.view->bandOverlays[0]);

    for (auto _ : state)
        overlay.layoutHandles();
}
// Each line adds two characters: 2 gives "a|a|", 32000 a name of 64000 characters.
BENCHMARK (bandNameLayout)->Arg (2)->Arg (32000)->ArgName ("lines")->Unit (benchmark::kMicrosecond);

void sanitizeAndClampValues (benchmark::State& state)
{
    const auto n = static_cast<int> (state.range (0));
    std::vector<float> source (static_cast<size_t> (n)), work (static_cast<size_t> (n));

    // Index 0 and every seventh after it are NaN, so the 7-value case has exactly one. The others
    // rise by 3.7 from -2000, turning positive at index 541, which only the 4096-value case
    // reaches.
    for (int i = 0; i < n; ++i)
        source[static_cast<size_t> (i)] = (i % 7 == 0) ? std::nanf ("") : static_cast<float> (i) * 3.7f - 2000.0f;

    for (auto _ : state)
    {
        // The clean-up works in place, so the input is restored for each pass; otherwise later
        // passes would find no NaN left. The copy is part of the measured time.
        work = source;
        plkv::sanitizeAndClamp (work.data(), n, plkv::SanitizeSettings {});
        benchmark::DoNotOptimize (work.data());
    }
}
BENCHMARK (sanitizeAndClampValues)->Arg (7)->Arg (64)->Arg (4096);

} // namespace
