#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/DisplayAxis.h"
#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/PluginComponent.h"
#include "modulators/SignalCapture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace plkv
{
class PluginEditor;
}

/*  The oscilloscope: the last "duration" seconds of the input and output (bands filled from the
    zero line out to each frame's minimum and maximum) and of the two dynamics outputs (lines of
    their magnitude over a zero at the bottom), as the processor's oscilloscope controller
    prepares them. On every change of "timestamp" of "signaldisplay" the view copies the traces
    and the source switches under the controller's lock and repaints; painting works on the
    copies only (and on a copy of "duration"). With input and output both shown, their shared
    part is drawn in "signalinout" and the part where one exceeds the other in that one's colour
    ("signalin", "signalout").
    "yscale" zooms all traces. Traces of 300 frames or more are drawn with one vertex per frame
    and edge ("dense"), shorter ones as steps. The work arrays and paths are members that only
    grow. Message thread.
*/
class OscilloscopeView : public plkv::GraphDisplay,
                         public plkv::PluginComponent
{
public:
    using Frame = plkv::LocatedData<juce::Range<float>>;
    using Trace = std::vector<Frame>;

    /** Traces of this many frames or more are drawn dense. */
    static constexpr int denseFrameCount = 300;

    explicit OscilloscopeView (plkv::PluginEditor* owner);
    ~OscilloscopeView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void paintBackground (juce::Graphics&) override;

    /** Copies the processor's traces, switches and the stamp (under the controller's lock) and
        repaints; what a "timestamp" change runs. Nothing without the product processor. */
    void copyTraces();

    /** One trace: symmetric (a band around the zero line, input and output) or magnitude (a
        0.8 px line of the frames' larger absolute value, dynamics), in the current colour. */
    void paintSignal (juce::Graphics& g, const Trace& trace, bool magnitude, const plkv::DisplayAxis& axis, double endTime);

    /** Input and output together, paired by index over the shorter trace at the input's times. */
    void paintDualSignal (juce::Graphics& g, double endTime, const Trace& in, const Trace& out, juce::Colour inColour,
                          juce::Colour outColour, juce::Colour bothColour);

    plkv::ViewDataTree tree { *this };
    std::vector<float> xs, firstLower, firstUpper, secondLower, secondUpper;
    plkv::DisplayAxisLinear timeAxis, valueAxis, envelopeAxis;
    Trace dynamicsATrace, dynamicsBTrace, inputTrace, outputTrace;
    bool dynamicsAShown = false, dynamicsBShown = false, inputShown = false, outputShown = false;
    double endTime = 0.0;
    double duration = 0.0; // "duration" as stored, copied when it changes
    double timeRange[2] { 0.0, 1.0 };

    /** The vertices of the last path filled or stroked (tests and benchmarks look at it). */
    int getLastVertexCount() const noexcept { return lastVertexCount; }

private:
    void setZoom (const juce::var& zoom);
    void prepareFrames (const Trace& trace, int n, double end, const plkv::DisplayAxis& axis, float* lower, float* upper,
                        bool magnitude, bool convertTimes);
    void cleanEdges (float* lower, float* upper, int n, float y0) const noexcept;
    void halfPass (juce::Graphics& g, int n, const float* inputEdge, const float* outputEdge, bool lowerHalf, float y0,
                   juce::Colour inColour, juce::Colour outColour, juce::Colour bothColour);
    void fillRegion (juce::Graphics& g, juce::Colour colour);

    // Paths and point list reused by every paint, so painting allocates nothing once grown.
    juce::Path path, grownPath, overlapPath;
    std::vector<juce::Point<float>> regionEdge;
    int lastVertexCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopeView)
};
