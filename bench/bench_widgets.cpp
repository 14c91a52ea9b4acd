// Value-widget painting costs: a panel of 24 scaled knobs, a linear slider with read-out and
// numbered handle, and a drag label, each painted whole at the editor's usual scales; the preset
// name label with a short and a very long name.

#include "core/RangeTable.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/LinearSlider.h"
#include "gui/toolkit/PluginEditor.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <array>
#include <memory>

namespace
{
using benchSupport::juceRuntime;

/** An editor of the product's processor for the widgets to find their scheme colours in. */
struct Host
{
    Host() : editor (processor) { editor.setSize (800, 600); }

    void add (juce::Component& c) { editor.addAndMakeVisible (c); }

    TornelAudioProcessor processor;
    plkv::PluginEditor editor;
    juce::ValueTree scratch { "bench" };
};

Host& host()
{
    juceRuntime();
    static auto* h = new Host();
    return *h;
}

void paintAtScale (juce::Component& c, juce::Image& target, float scale)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
}

/** Paints `c` whole, per iteration, at the scale in percent of range(0). */
void paintLoop (benchmark::State& state, juce::Component& c)
{
    const float scale = static_cast<float> (state.range (0)) * 0.01f;
    juce::Image target (juce::Image::ARGB, juce::roundToInt (static_cast<float> (c.getWidth()) * scale),
                        juce::roundToInt (static_cast<float> (c.getHeight()) * scale), true);

    for (auto _ : state)
    {
        target.clear (target.getBounds());
        paintAtScale (c, target, scale);
        benchmark::DoNotOptimize (target.getPixelAt (1, 1));
    }
}

/** range(0): scale in percent. 24 knobs of 48 px in a 6 x 4 grid, each at another value. */
void knobs24 (benchmark::State& state)
{
    auto& h = host();
    juce::Component panel;
    panel.setSize (6 * 52, 4 * 52);
    std::array<std::unique_ptr<plkv::kvKnob2>, 24> knobs;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const juce::Identifier key ("k" + juce::String (i));
        h.scratch.setProperty (key, -60.0 + 80.0 * static_cast<double> (i) / 23.0, nullptr);
        knobs[i] = std::make_unique<plkv::kvKnob2> ("knob");
        knobs[i]->setBounds (52 * static_cast<int> (i % 6), 52 * static_cast<int> (i / 6), 48, 48);
        knobs[i]->attachWithParamRange (h.scratch, key, &plkv::pr::ioGain, nullptr);
        panel.addAndMakeVisible (*knobs[i]);
    }

    h.add (panel);
    paintLoop (state, panel);
    h.editor.removeChildComponent (&panel);
}

BENCHMARK (knobs24)->Arg (125)->Arg (200)->ArgName ("scale%")->Unit (benchmark::kMicrosecond);

/** range(0): scale in percent. A vertical harmonic-level slider, 28 x 150, read-out and handle "3". */
void linearSlider (benchmark::State& state)
{
    auto& h = host();
    plkv::kvSlider2VT slider ("h3 level");
    slider.setValueLabelVisible (true);
    slider.setHandleText ("3");
    slider.setBounds (0, 0, 28, 150);
    h.scratch.setProperty ("h3", -14.0, nullptr);
    slider.attachWithParamRange (h.scratch, "h3", &plkv::pr::harmonicLevel, nullptr);
    h.add (slider);
    paintLoop (state, slider);
    h.editor.removeChildComponent (&slider);
}

BENCHMARK (linearSlider)->Arg (125)->Arg (200)->ArgName ("scale%")->Unit (benchmark::kMicrosecond);

/** range(0): scale in percent. A 90 x 16 drag label showing a release time with its unit. */
void dragLabel (benchmark::State& state)
{
    auto& h = host();
    plkv::DragLabelVT label ("release");
    label.setBounds (0, 0, 90, 16);
    h.scratch.setProperty ("release", 120.0, nullptr);
    label.attachWithParamRange (h.scratch, "release", &plkv::pr::dynamicsRelease, "release", nullptr);
    h.add (label);
    paintLoop (state, label);
    h.editor.removeChildComponent (&label);
}

BENCHMARK (dragLabel)->Arg (125)->Arg (200)->ArgName ("scale%")->Unit (benchmark::kMicrosecond);

/** range(0): characters. The preset bar's 200 x 20 name label, painted with a name of that
    length that it must shorten from the left. */
void leftElidedName (benchmark::State& state)
{
    auto& h = host();
    juce::String name;

    while (name.length() < state.range (0))
        name << "Bank/";

    plkv::LabelLeftEllipses label ("preset", name.substring (0, static_cast<int> (state.range (0))));
    label.setBounds (0, 0, 200, 20);
    h.add (label);
    juce::Image target (juce::Image::ARGB, 200, 20, true);

    for (auto _ : state)
    {
        juce::Graphics g (target);
        label.paintEntireComponent (g, true);
    }

    h.editor.removeChildComponent (&label);
}

BENCHMARK (leftElidedName)->Arg (64)->Arg (4096)->ArgName ("chars")->Unit (benchmark::kMicrosecond);

} // namespace
