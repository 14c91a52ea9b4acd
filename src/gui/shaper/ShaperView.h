#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/DisplayAxis.h"
#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/PluginComponent.h"

#include <functional>
#include <vector>

namespace plkv
{
class PluginEditor;
}

/*  The static transfer curve of a shaper engine: input along x, output along y, both over
    -1.1 .. 1.1, on a frame of reference (the region outside [-1, 1]^2 marked as the bad-signal
    area, ticks, zero lines, the identity diagonal, a centre circle). The part of the curve that
    the current input signal uses, "min" .. "max" of "params"/"shaperminmax" as the processor
    publishes them, is drawn thick in "dispsignal", the rest thin in "dispruler".

    The view knows no engine: its tab sets `curveFunction`, which paint() calls once per paint
    with all sample inputs. The view repaints by itself only when "min" or "max" changes (and on
    resize); the tab repaints it when its curve changes. No mouse input. Message thread.
*/
class ShaperView : public plkv::GraphDisplay,
                   public plkv::PluginComponent
{
public:
    /** Overwrites every element (an input) with the curve's output for it; keeps the size. */
    using CurveFunction = std::function<void (std::vector<float>&)>;

    /** Sample spacing in pixels (about 1.726 samples per pixel column), in single precision. */
    static constexpr float sampleStep = 0.5793734f;
    static constexpr float samplesPerPixel = 1.7260026f;

    /** The owning editor must not be null. */
    explicit ShaperView (plkv::PluginEditor* owningEditor);
    ~ShaperView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void paintBackground (juce::Graphics& g) override;
    void paintGridLayer (juce::Graphics& g) override;

    /** The cached background layer, then the zero lines, the identity diagonal and the centre
        circle. */
    void paintGuides (juce::Graphics& g);

    /** Strokes the curve (pixel points in increasing x) in three pieces split at the input
        range: thin below and above, thick inside; neighbouring pieces share their junction. */
    void drawCurveSegments (juce::Graphics& g, const std::vector<juce::Point<float>>& points);

    /** The sample inputs of a view `width` pixels wide (what the curve function receives). */
    std::vector<float> sampleInputs (int width) const;

    CurveFunction curveFunction;

protected:
    plkv::ViewDataTree minMax { *this };
    double inputMinimum = 0.0, inputMaximum = 0.0; // copies of "min" and "max": painting reads these
    plkv::DisplayAxisLinear xAxisLinear;
    plkv::DisplayAxisLinear yAxisLinear;

private:
    std::vector<float> pixelColumns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaperView)
};
