// The main view: building a complete view (what a colour-scheme change costs) and writing the
// PDF snapshot of it.

#include "gui/editor/PdfSnapshot.h"
#include "gui/editor/TornelGUI.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
using benchSupport::juceRuntime;

/** A complete TornelGUI built and destroyed: the cost of a colour-scheme rebuild. */
void mainViewBuild (benchmark::State& state)
{
    juceRuntime();
    TornelAudioProcessor processor;

    for (auto _ : state)
    {
        auto view = std::make_unique<TornelGUI> (&processor);
        benchmark::DoNotOptimize (view.get());
    }
}

BENCHMARK (mainViewBuild)->Unit (benchmark::kMillisecond);

/** One PDF page of the view written to a scratch folder (Ctrl+S). */
void mainViewPdfSnapshot (benchmark::State& state)
{
    juceRuntime();
    TornelAudioProcessor processor;
    TornelGUI view (&processor);
    const auto folder = juce::File::createTempFile ("tornel-bench-pdf");
    folder.createDirectory();
    const auto target = folder.getChildFile ("Tornel.pdf");

    for (auto _ : state)
    {
        juce::File written;
        benchmark::DoNotOptimize (plkv::writeComponentPdf (view, target, written));
        written.deleteFile();
    }

    folder.deleteRecursively();
}

BENCHMARK (mainViewPdfSnapshot)->Unit (benchmark::kMillisecond);

} // namespace
