// Graph-interaction costs inside the editor (scheme colours resolved through it, painted at the
// default scale of 125 %): a stereo meter with zones ticked and painted per frame at "guirate" 60,
// three mouse guides following 1000 mouse moves over a 400 x 200 display, the paint of the
// mouse-guide read-out and of the numbered badge handle, and a range slider dragged and painted.

#include "gui/toolkit/GrabRangeSlider.h"
#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/GraphDisplayMouseGuide.h"
#include "gui/toolkit/GraphDragHandle.h"
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/ScalablePluginEditor.h"
#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
using benchSupport::juceRuntime;

/** The product's editor, for the scheme colours of the components added to its main view. */
struct EditorHost
{
    EditorHost() : editor (processor.createEditorIfNeeded()) {}

    ~EditorHost() { editor.reset(); }

    plkv::PluginEditor& inner()
    {
        return *dynamic_cast<plkv::PluginEditor*> (dynamic_cast<plkv::ScalablePluginEditor&> (*editor).getInnerEditor());
    }

    juce::ScopedJuceInitialiser_GUI& runtime = juceRuntime();
    TornelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

constexpr float editorScale = 1.25f;

/** Paints the component into an image at the editor's scale, as its window would. */
void paintScaled (juce::Component& c, juce::Image& target)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (editorScale));
    c.paintEntireComponent (g, true);
}

juce::Image imageFor (const juce::Component& c)
{
    return { juce::Image::ARGB, juce::roundToInt (static_cast<float> (c.getWidth()) * editorScale),
             juce::roundToInt (static_cast<float> (c.getHeight()) * editorScale), true };
}

/** One frame at 60 Hz: two new levels, a tick and a repaint of a stereo meter, range(0) px wide and
    200 high, with three zones, five scale marks and a caption. At 125 % a width of 30 px is 37.5
    physical pixels: the cached layer (38 px) is then resampled on every blit; 32 px is 40 exactly. */
void meterStereoZonesFrame (benchmark::State& state)
{
    EditorHost host;
    double now = 0.0;
    const plkv::MeterClock::ScopedSource clock ([&now] { return now; });

    plkv::Meter meter;
    meter.stereo = true;
    meter.topLevel = 6.0f;
    meter.zones = true;
    meter.zoneLevel1 = -6.0f;
    meter.zoneLevel2 = 0.0f;
    meter.zoneColour1 = juce::Colours::green;
    meter.zoneColour2 = juce::Colours::yellow;
    meter.zoneColour3 = juce::Colours::red;
    meter.caption = "dB";

    for (int level = -50; level <= -10; level += 10)
        meter.addScaleLabel (juce::String (-level), static_cast<float> (level), 4.0f);

    meter.setBounds (0, 0, static_cast<int> (state.range (0)), 200);
    host.inner().addAndMakeVisible (meter);

    auto target = imageFor (meter);
    juce::Random random (3);

    for (auto _ : state)
    {
        now += 1.0 / 60.0;
        meter.setLevel (0, -40.0f + 45.0f * random.nextFloat());
        meter.setLevel (1, -40.0f + 45.0f * random.nextFloat());
        meter.tick();
        paintScaled (meter, target);
        benchmark::DoNotOptimize (target.getPixelAt (10, 10));
    }

    state.counters["layer renders"] = meter.getLayerRenderCount();

    host.inner().removeChildComponent (&meter);
}

BENCHMARK (meterStereoZonesFrame)->Arg (30)->Arg (32)->ArgName ("width")->Unit (benchmark::kMicrosecond);

/** 1000 mouse moves over a 400 x 200 frequency display with its three guides (left and right
    level, frequency), the owner's applyPending every 16 moves (a 60 Hz timer under a 1 kHz
    mouse). Time per 1000 moves. */
void mouseGuides1000Moves (benchmark::State& state)
{
    EditorHost host;
    plkv::FreqDisplay display;
    display.setBounds (0, 0, 400, 200);
    host.inner().addAndMakeVisible (display);

    std::array<std::unique_ptr<plkv::GraphDisplayMouseGuide>, 3> guides {
        std::make_unique<plkv::GraphDisplayMouseGuide> (display, display.levelAxisB, true),
        std::make_unique<plkv::GraphDisplayMouseGuide> (display, display.levelAxisA, true),
        std::make_unique<plkv::GraphDisplayMouseGuide> (display, display.frequencyAxis, false),
    };
    guides[0]->readout->setBounds (0, 0, 20, 12);
    guides[1]->readout->setBounds (380, 0, 20, 12);
    guides[2]->readout->setBounds (0, 187, 28, 13);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    std::vector<juce::MouseEvent> moves;

    for (int i = 0; i < 1000; ++i)
    {
        const juce::Point<float> p (200.0f + 180.0f * std::sin (0.013f * static_cast<float> (i)),
                                    100.0f + 90.0f * std::cos (0.007f * static_cast<float> (i)));
        moves.emplace_back (source, p, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, juce::Time(), p,
                            juce::Time(), 0, false);
    }

    for (auto& g : guides)
        g->mouseEnter (moves.front());

    for (auto _ : state)
    {
        for (size_t i = 0; i < moves.size(); ++i)
        {
            for (auto& g : guides)
                g->mouseMove (moves[i]);

            if (i % 16 == 15)
                for (auto& g : guides)
                    g->applyPending();
        }

        benchmark::DoNotOptimize (guides[2]->guideValue);
    }

    for (auto& g : guides)
        g.reset();

    host.inner().removeChildComponent (&display);
}

BENCHMARK (mouseGuides1000Moves)->Unit (benchmark::kMicrosecond);

/** range(0): the kind. 6: the two-line frequency read-out (48 x 24); 18: a selected numbered badge. */
void handlePaint (benchmark::State& state)
{
    EditorHost host;
    const int kind = static_cast<int> (state.range (0));
    plkv::DisplayAxisLogarithmic frequency;
    frequency.minimum = 30.0;
    frequency.maximum = 21000.0;
    frequency.pixelEnd = 400.0f;
    frequency.update();
    plkv::DisplayAxisLinear level;

    juce::Component area;
    area.setBounds (0, 0, 400, 200);
    host.inner().addAndMakeVisible (area);

    plkv::GraphDragHandle handle (&frequency, &level, kind);

    if (kind == 6)
    {
        handle.setBounds (0, 176, 48, 24);
        handle.offset = { 13.0f, 0.0f };
    }

    handle.value = { 1234.5, 0.5 };
    handle.selected = true;
    handle.labelText = "2";
    area.addAndMakeVisible (handle);
    handle.place();

    auto target = imageFor (handle);

    for (auto _ : state)
    {
        paintScaled (handle, target);
        benchmark::DoNotOptimize (target.getPixelAt (5, 5));
    }

    host.inner().removeChildComponent (&area);
}

BENCHMARK (handlePaint)->Arg (6)->Arg (18)->ArgName ("kind")->Unit (benchmark::kMicrosecond);

/** One drag step of the thumb and the repaint of a 400 x 10 range slider. */
void rangeSliderDragAndPaint (benchmark::State& state)
{
    EditorHost host;
    plkv::GrabRangeSlider slider;
    slider.setBounds (0, 0, 400, 10);
    host.inner().addAndMakeVisible (slider);
    slider.setMinAndMaxValues (0.3, 0.5, juce::dontSendNotification);
    slider.updateLayout();

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&] (float x)
    {
        return juce::MouseEvent (source, { x, 5.0f }, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider,
                                 &slider, juce::Time(), { 160.0f, 5.0f }, juce::Time(), 1, true);
    };

    slider.mouseDown (event (slider.thumbArea.getCentreX()));
    auto target = imageFor (slider);
    float x = slider.thumbArea.getCentreX();
    float step = 1.0f;

    for (auto _ : state)
    {
        // Back and forth within the rail, so the thumb never pins at an end.
        if ((step > 0.0f && slider.getMaxValue() > 0.9) || (step < 0.0f && slider.getMinValue() < 0.1))
            step = -step;

        x += step;
        slider.mouseDrag (event (x));
        paintScaled (slider, target);
        benchmark::DoNotOptimize (target.getPixelAt (100, 5));
    }

    slider.mouseUp (event (x));
    host.inner().removeChildComponent (&slider);
}

BENCHMARK (rangeSliderDragAndPaint)->Unit (benchmark::kMicrosecond);

} // namespace
