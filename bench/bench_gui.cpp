// Editor toolkit costs: the frequency display's background layer (rendered, then only blitted),
// the curve-path builder, axis conversions and one full repaint of the editor.

#include "gui/toolkit/CurvePaths.h"
#include "gui/toolkit/DisplayAxis.h"
#include "gui/toolkit/GraphDisplay.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace
{
using benchSupport::juceRuntime;

/** Paints the component into an image at `scale`, as the editor's window would at that scale. */
void paintAtScale (juce::Component& c, juce::Image& target, float scale)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
}

/** range(0): scale in percent; range(1): 1 drops the cached layer every time (render and blit),
    0 keeps it (blit only). */
void freqDisplayLayer (benchmark::State& state)
{
    juceRuntime();
    const float scale = static_cast<float> (state.range (0)) * 0.01f;
    const bool renderEveryTime = state.range (1) != 0;

    plkv::FreqDisplay display;
    display.setSize (400, 200);
    juce::Image target (juce::Image::RGB, juce::roundToInt (400 * scale), juce::roundToInt (200 * scale), true);
    paintAtScale (display, target, scale);

    for (auto _ : state)
    {
        if (renderEveryTime)
            display.invalidateBackground();

        paintAtScale (display, target, scale);
        benchmark::DoNotOptimize (target.getPixelAt (10, 10));
    }
}

BENCHMARK (freqDisplayLayer)->ArgsProduct ({ { 125, 200 }, { 1, 0 } })->ArgNames ({ "scale%", "render" })->Unit (benchmark::kMicrosecond);

void buildCurvePath400 (benchmark::State& state)
{
    plkv::DisplayAxisLinear axis;
    axis.minimum = -80.0;
    axis.maximum = 0.0;
    axis.pixelStart = 200.0f;
    axis.pixelEnd = 0.0f;
    axis.update();

    std::vector<juce::Point<float>> samples;
    juce::Random random (7);

    for (int i = 0; i < 400; ++i)
    {
        const float level = -60.0f + 20.0f * std::sin (0.03f * static_cast<float> (i)) + 3.0f * random.nextFloat();
        samples.push_back ({ level, level });
    }

    juce::Path stroke, fill, centre;

    for (auto _ : state)
    {
        plkv::buildCurvePath (samples, stroke, fill, centre, axis, 400.0f, 2.5f);
        benchmark::DoNotOptimize (stroke.getBounds());
    }
}

BENCHMARK (buildCurvePath400)->Unit (benchmark::kMicrosecond);

/** range(0): 0 linear, 1 logarithmic; double values to float pixels, 400 per call. */
void axisToPixels (benchmark::State& state)
{
    std::unique_ptr<plkv::DisplayAxis> axis;

    if (state.range (0) == 0)
        axis = std::make_unique<plkv::DisplayAxisLinear>();
    else
        axis = std::make_unique<plkv::DisplayAxisLogarithmic>();

    axis->minimum = 30.0;
    axis->maximum = 21000.0;
    axis->pixelStart = 0.0f;
    axis->pixelEnd = 400.0f;
    axis->update();

    std::vector<double> values (400);
    std::vector<float> pixels (400);

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 20.0 * std::pow (1000.0, static_cast<double> (i) / 400.0);

    for (auto _ : state)
    {
        axis->toPixels (values.data(), pixels.data(), 400);
        benchmark::DoNotOptimize (pixels.data());
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * 400);
    state.counters["time/point"] = benchmark::Counter (static_cast<double> (state.iterations()) * 400.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (axisToPixels)->Arg (0)->Arg (1)->ArgName ("log");

/** One full repaint of the editor as the host shows it at 125 %. */
void editorRepaint125 (benchmark::State& state)
{
    juceRuntime();
    TornelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    // The host's size at 125 % (without writing the shared "guiscale" setting).
    editor->setSize (855, 390);
    juce::Image target (juce::Image::ARGB, 855, 390, true);

    for (auto _ : state)
    {
        juce::Graphics g (target);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (100, 100));
    }

    editor.reset();
}

BENCHMARK (editorRepaint125)->Unit (benchmark::kMicrosecond);

} // namespace
