// The wavefold tab's curve editor: one paint with eight breakpoints (preview loaded from the
// running engine, the curve sampled with its breakpoint snapping and stroked, eight links and
// dots), at the base size and at 200 %.

#include "core/Keys.h"
#include "gui/shaper/WavefoldTab.h"
#include "gui/toolkit/PluginEditor.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchEditor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
using benchSupport::juceRuntime;

void wavefoldEditorPaint (benchmark::State& state)
{
    using PK = plkv::ProcessorKeySet;
    juceRuntime();
    TornelAudioProcessor processor;

    auto list = processor.state.getChildWithName (PK::wavefold).getChildWithName (PK::breakpointlist);
    list.removeAllChildren (nullptr);

    for (int i = 0; i < 8; ++i)
    {
        juce::ValueTree b (PK::breakpoint);
        b.setProperty (PK::xp, 0.1 + 0.12 * i, nullptr);
        b.setProperty (PK::yp, (i % 2) == 0 ? 0.8 : 0.2, nullptr);
        list.appendChild (b, nullptr);
    }

    benchSupport::TabEditor editor (processor);
    WavefoldTab tab (&editor);
    editor.addAndMakeVisible (tab);
    tab.setBounds (0, 0, 202, 280);

    const int size = static_cast<int> (state.range (0));
    tab.curveEditor->setBounds (0, 20, size, size);
    juce::Image image (juce::Image::ARGB, size, size, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        tab.curveEditor->paintEntireComponent (g, false);
    }
}
} // namespace

BENCHMARK (wavefoldEditorPaint)->Arg (202)->Arg (404)->Unit (benchmark::kMicrosecond);
