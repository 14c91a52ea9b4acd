/*
 * Draws the recent history of up to four signal sources, with the newest frame at the right edge.
 * A change of the timestamp property copies the traces from the processor under its lock and
 * requests a repaint, so painting works on the view's own copies and needs no lock. For each
 * trace, paint() has the frames converted to pixels and cleaned, then builds an outline from them.
 * All drawing passes share the same scratch vectors and paths, so each pass has to finish with
 * them before the next one starts.
 */
#include "gui/modulation/OscilloscopeView.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/CurvePaths.h"
#include "gui/toolkit/PluginEditor.h"
#include "processor/OscilloscopeController.h"
#include "processor/TornelAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using OK = plkv::OscilloscopeKeys;
using CK = plkv::ColourKeys;
using PCK = plkv::ProductColourKeys;

// Counts path elements rather than points: a triangle made of a start, two lines and a close gives
// 4.
int countVertices (const juce::Path& p)
{
    int count = 0;

    for (juce::Path::Iterator it (p); it.next();)
        ++count;

    return count;
}

/** Frames whose leader differs by less than this (pixels) count as the same. */
constexpr float sameEdge = 0.25f;
} // namespace

OscilloscopeView::OscilloscopeView (plkv::PluginEditor* owner) : plkv::PluginComponent (owner)
{
    cacheBackground = false;
    regionEdge.reserve (128);

    tree.setTree (getStateChild (OK::signaldisplay), nullptr);
    // The timestamp doubles as the signal that new traces are ready to be fetched.
    tree.propertyCallbacks[GK::timestamp] = [this] (const juce::var&) { copyTraces(); };
    tree.addPropertyCallback (OK::yscale, [this] (const juce::var& zoom) { setZoom (zoom); });
    tree.addPropertyCallback (GK::duration, [this] (const juce::var& stored) {
        duration = stored;
        repaint();
    });
}

OscilloscopeView::~OscilloscopeView() = default;

// Without an editor, or with a processor of another type, the view keeps the traces it copied
// last.
void OscilloscopeView::copyTraces()
{
    auto* owner = getEditor();
    auto* product = owner != nullptr ? dynamic_cast<TornelAudioProcessor*> (&owner->getPluginProcessor()) : nullptr;

    if (product == nullptr)
        return;

    using Source = plkv::OscilloscopeController;
    auto& scope = product->oscilloscopeController;

    {
        // Held only while copying; the repaint is requested after its release. Each source's
        // enabled flag is taken together with its trace, so paint() sees a matching pair.
        const juce::ScopedLock lock (scope.lock);
        const auto copy = [&scope] (int source, bool& shown, Trace& trace) {
            shown = scope.sourceEnabled[static_cast<size_t> (source)].load();
            trace = scope.traces[static_cast<size_t> (source)];
        };

        copy (Source::dynamicsA, dynamicsAShown, dynamicsATrace);
        copy (Source::dynamicsB, dynamicsBShown, dynamicsBTrace);
        copy (Source::input, inputShown, inputTrace);
        copy (Source::output, outputShown, outputTrace);
        // Frames are later placed at their time minus this value, which puts a frame stamped with
        // the end time at 0, the right end of the time axis.
        endTime = static_cast<double> (tree.tree.getProperty (GK::timestamp));
    }

    repaint();
}

void OscilloscopeView::setZoom (const juce::var& zoom)
{
    // As the slider shows it: a zoom of 0 or a NaN would leave no axis to draw on.
    const double z = static_cast<double> (zoom);
    // The axis range is the reciprocal of the zoom. A zoom of 2 gives g = 0.5, so the value axis
    // spans -0.55 to 0.55, including a tenth of headroom, and the envelope axis 0 to 0.5 without
    // any.
    const float g = 1.0f / (std::isnan (z) ? static_cast<float> (plkv::OscilloscopeController::defaultYScale) : plkv::pr::scopeYScale.limitValue (z));

    valueAxis.minimum = static_cast<double> (-1.1f * g);
    valueAxis.maximum = static_cast<double> (std::max (1.1f * g, -1.1f * g));

    // Keeps the span above zero, since an axis of no length cannot map values to pixels.
    if (! (valueAxis.maximum - valueAxis.minimum > 0.0))
        valueAxis.maximum = valueAxis.minimum + 0.01;

    envelopeAxis.minimum = 0.0;
    envelopeAxis.maximum = g > 0.0f ? static_cast<double> (g) : 0.01;

    valueAxis.update();
    envelopeAxis.update();
    repaint();
}

void OscilloscopeView::resized()
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    // Values run from the bottom edge up to 0, because pixel rows count downwards; time runs from
    // left to right. The zero line and all edges depend on these spans.
    valueAxis.setPixelSpan (h, 0.0f);
    envelopeAxis.setPixelSpan (h, 0.0f);
    timeAxis.setPixelSpan (0.0f, w);
}

void OscilloscopeView::paintBackground (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.fillAll (getSchemeColour (CK::dispbackground));

    // Pixel rows of +1 and -1, beyond which the background is marked. At zoom 1 both lie just
    // inside the view. At zoom 2 the axis ends at 0.55, so both rows fall outside and neither band
    // is drawn. The extra pixel on each side keeps the borders of the bands out of sight.
    const float a = valueAxis.toPixel (1.0), b = valueAxis.toPixel (-1.0);
    g.setColour (getSchemeColour (PCK::badsignalarea));

    if (a >= 0.0f)
        g.fillRect (-1.0f, -1.0f, w + 2.0f, a + 1.0f);

    if (h >= b)
        g.fillRect (-1.0f, b, w + 2.0f, h - b + 1.0f);
}

void OscilloscopeView::paint (juce::Graphics& g)
{
    const double stored = duration;
    // A NaN is caught before limiting and replaced by the default. The axis then covers -d to 0: a
    // duration of 2 shows the last two seconds.
    const double d = std::isnan (stored) ? plkv::OscilloscopeController::defaultDuration : static_cast<double> (plkv::pr::scopeDuration.limitValue (stored));
    timeAxis.minimum = -d;
    timeAxis.maximum = std::max (0.0, -d);

    if (! (timeAxis.maximum - timeAxis.minimum > 0.0))
        timeAxis.maximum = -d + 0.01;

    timeAxis.update();
    timeRange[0] = timeAxis.minimum;
    timeRange[1] = timeAxis.maximum;

    paintBackground (g);

    const auto w = static_cast<float> (getWidth());
    const float y0 = valueAxis.toPixel (0.0);
    g.setColour (getSchemeColour (CK::dispruler));
    // Drawn before the traces, which therefore cover it.
    g.drawLine (0.0f, y0, w, y0, 0.25f);

    // With both signals on, one combined pass colours their shared and separate areas. A single
    // signal is simply filled in its own colour. The envelopes follow as lines on top, on their
    // own axis with zero at the bottom.
    if (inputShown && outputShown)
    {
        paintDualSignal (g, endTime, inputTrace, outputTrace, getSchemeColour (PCK::signalin), getSchemeColour (PCK::signalout),
                         getSchemeColour (PCK::signalinout));
    }
    else if (inputShown)
    {
        g.setColour (getSchemeColour (PCK::signalin));
        paintSignal (g, inputTrace, false, valueAxis, endTime);
    }
    else if (outputShown)
    {
        g.setColour (getSchemeColour (PCK::signalout));
        paintSignal (g, outputTrace, false, valueAxis, endTime);
    }

    if (dynamicsAShown)
    {
        g.setColour (getSchemeColour (PCK::signalenv));
        paintSignal (g, dynamicsATrace, true, envelopeAxis, endTime);
    }

    if (dynamicsBShown)
    {
        g.setColour (getSchemeColour (PCK::signalenv2));
        paintSignal (g, dynamicsBTrace, true, envelopeAxis, endTime);
    }
}

//==============================================================================
void OscilloscopeView::prepareFrames (const Trace& trace, int n, double end, const plkv::DisplayAxis& axis, float* lower,
                                      float* upper, bool magnitude, bool convertTimes)
{
    // Turns each frame's value range into two pixel edges, written to the arrays the caller has
    // already sized.
    for (int i = 0; i < n; ++i)
    {
        const auto& frame = trace[static_cast<size_t> (i)];
        const float lo = frame.value.getStart(), hi = frame.value.getEnd();

        // Folds the range about zero: a frame from -0.8 to 0.3 becomes 0.3 to 0.8.
        if (magnitude)
        {
            lower[i] = std::min (std::abs (lo), std::abs (hi));
            upper[i] = std::max (std::abs (lo), std::abs (hi));
        }
        else
        {
            lower[i] = lo;
            upper[i] = hi;
        }
    }

    // Skipped for the second of two traces, which is drawn at the first one's positions in xs.
    if (convertTimes)
    {
        // The times in double precision: a stamp of hours must not lose the frame spacing.
        for (int i = 0; i < n; ++i)
            xs[static_cast<size_t> (i)] = timeAxis.toPixel (trace[static_cast<size_t> (i)].time - end);

        // Pins the newest frame to the right edge whatever its stamp. This needs n of at least 1,
        // which the callers check.
        xs[static_cast<size_t> (n - 1)] = static_cast<float> (getWidth());
    }

    // Converts in place. From here on "lower" means lower on the screen and thus the larger pixel
    // row.
    axis.toPixels (upper, upper, n);
    axis.toPixels (lower, lower, n);
}

// Stretches every frame to the zero line and clamps it to the view. Afterwards lower lies between
// y0 and the bottom, and upper between 0 and y0. With y0 = 47, a positive frame with edges at 30
// and 20 becomes lower 47 and upper 20, so its area is filled down to the zero line.
void OscilloscopeView::cleanEdges (float* lower, float* upper, int n, float y0) const noexcept
{
    const auto bottom = static_cast<float> (getHeight());
    // A value that is not finite would spoil the whole path, so it collapses onto the zero line; a
    // subnormal one becomes plain 0.
    const auto fix = [y0] (float v) {
        if (! std::isfinite (v))
            return y0;

        return std::fpclassify (v) == FP_SUBNORMAL ? 0.0f : v;
    };

    for (int i = 0; i < n; ++i)
    {
        const float a = fix (lower[i]), b = fix (upper[i]);
        lower[i] = std::min (std::max (std::max (a, b), y0), bottom);
        upper[i] = std::max (std::min (std::min (a, b), y0), 0.0f);
    }
}

void OscilloscopeView::paintSignal (juce::Graphics& g, const Trace& trace, bool magnitude, const plkv::DisplayAxis& axis,
                                    double end)
{
    const int n = static_cast<int> (trace.size());

    if (n <= 0)
        return;

    const auto size = static_cast<size_t> (n);
    xs.resize (size);
    firstLower.resize (size);
    firstUpper.resize (size);

    const float y0 = axis.toPixel (0.0);
    prepareFrames (trace, n, end, axis, firstLower.data(), firstUpper.data(), magnitude, true);

    // An infinite first position gives the outline no place to start, so nothing is drawn.
    if (std::isinf (xs[0]))
        return;

    cleanEdges (firstLower.data(), firstUpper.data(), n, y0);

    // Dense traces join the frames with slanted lines, one vertex per frame and edge. Sparser ones
    // are drawn as steps that hold each value until the next frame, which takes two.
    const bool dense = n >= denseFrameCount;
    const float w = static_cast<float> (getWidth());
    const float* x = xs.data();
    const float* lower = firstLower.data();
    const float* upper = firstUpper.data();

    path.clear();
    // A path stores three floats per line: a marker and two coordinates.
    path.preallocateSpace (3 * (dense ? 2 * n : 4 * n) + 12);

    if (magnitude)
    {
        // Only the upper edge is stroked, as an open line. It starts at the left border with the
        // first value, so a trace that begins inside the view has a level line before it.
        path.startNewSubPath (0.0f, upper[0]);
        float previous = upper[0];

        for (int i = 0; i < n; ++i)
        {
            if (! dense)
                path.lineTo (x[i], previous);

            path.lineTo (x[i], upper[i]);
            previous = upper[i];
        }

        lastVertexCount = countVertices (path);

        if (! g.getClipBounds().isEmpty())
            g.strokePath (path, juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        return;
    }

    // The outline starts and closes on the zero line at the first frame: a trace that begins
    // inside the view leaves the part before it empty.
    path.startNewSubPath (x[0], y0);
    float previous = y0;

    // Runs left to right along the lower edge; the loop below returns along the upper one, so the
    // two enclose the area.
    for (int i = 0; i < n; ++i)
    {
        if (! dense)
            path.lineTo (x[i], previous);

        path.lineTo (x[i], lower[i]);
        previous = lower[i];
    }

    // One pixel past the border, so that the closing side stays out of view.
    path.lineTo (w + 1.0f, y0);
    // Holds the position of the frame to the right. Walking backwards, a step has to span from
    // there to x[i] to cover the same stretch as the lower edge did.
    float p = x[n - 1];

    for (int i = n; --i >= 0;)
    {
        if (! dense)
            path.lineTo (p, upper[i]);

        path.lineTo (x[i], upper[i]);
        p = x[i];
    }

    path.closeSubPath();

    const juce::Path* shape = &path;

    if (dense)
    {
        // Thin bands stay visible: the outline grows by a quarter pixel on every side.
        plkv::strokeCurveToPath (grownPath, path, -0.25f);
        shape = &grownPath;
    }

    lastVertexCount = countVertices (*shape);

    if (! g.getClipBounds().isEmpty())
        g.fillPath (*shape);
}

//==============================================================================
void OscilloscopeView::paintDualSignal (juce::Graphics& g, double end, const Trace& in, const Trace& out, juce::Colour inColour,
                                        juce::Colour outColour, juce::Colour bothColour)
{
    // If the lengths differ, the surplus frames at the end of the longer trace are left out.
    const int n = static_cast<int> (std::min (in.size(), out.size()));

    if (n < 1)
        return;

    const auto size = static_cast<size_t> (n);

    for (auto* v : { &xs, &firstLower, &firstUpper, &secondLower, &secondUpper })
        v->resize (size);

    const float y0 = valueAxis.toPixel (0.0);
    prepareFrames (in, n, end, valueAxis, firstLower.data(), firstUpper.data(), false, true);
    // Passes false for the times, so the output is drawn at the input's frame positions and its
    // own stamps are not read.
    prepareFrames (out, n, end, valueAxis, secondLower.data(), secondUpper.data(), false, false);
    cleanEdges (firstLower.data(), firstUpper.data(), n, y0);
    cleanEdges (secondLower.data(), secondUpper.data(), n, y0);

    // Reset here because both half passes and each filled region add to it.
    lastVertexCount = 0;
    halfPass (g, n, firstLower.data(), secondLower.data(), true, y0, inColour, outColour, bothColour);
    halfPass (g, n, firstUpper.data(), secondUpper.data(), false, y0, inColour, outColour, bothColour);
}

// Completes one coloured region. The path already holds the edge nearer the zero line from left to
// right; appending the farther edge in reverse makes a closed outline. Both are emptied at the
// end, so the next region must start its own sub-path.
void OscilloscopeView::fillRegion (juce::Graphics& g, juce::Colour colour)
{
    for (auto it = regionEdge.rbegin(); it != regionEdge.rend(); ++it)
        path.lineTo (*it);

    path.closeSubPath();
    lastVertexCount += countVertices (path);

    if (! g.getClipBounds().isEmpty())
    {
        g.setColour (colour);
        g.fillPath (path);
    }

    path.clear();
    regionEdge.clear();
}

void OscilloscopeView::halfPass (juce::Graphics& g, int n, const float* inputEdge, const float* outputEdge, bool lowerHalf,
                                 float y0, juce::Colour inColour, juce::Colour outColour, juce::Colour bothColour)
{
    // Handles one side of the zero line. The area up to the nearer trace belongs to both signals
    // and gathers in overlapPath; the area between the nearer and the farther trace gathers in
    // path and regionEdge and takes the leader's colour. In the lower half with y0 = 47, input 60
    // and output 55, rows 47 to 55 get the shared colour and 55 to 60 the input's. A region is
    // filled as soon as its leader changes.
    const float* x = xs.data();

    if (std::isinf (x[0]))
        return;

    const bool dense = n >= denseFrameCount;
    const float w = static_cast<float> (getWidth());

    // The leading trace lies further from the zero line: +1 the output, -1 the input, 0 neither.
    const auto signOf = [lowerHalf] (float input, float output) {
        // Keeps nearly equal traces from producing slivers: rows 60 and 60.2 count as equal and
        // open no region.
        if (std::abs (output - input) < sameEdge)
            return 0;

        // Farther from zero means a larger row in the lower half and a smaller one in the upper.
        return (lowerHalf ? output > input : output < input) ? 1 : -1;
    };
    const auto trailingOf = [lowerHalf] (float a, float b) { return lowerHalf ? std::min (a, b) : std::max (a, b); };
    const auto leadingOf = [lowerHalf] (float a, float b) { return lowerHalf ? std::max (a, b) : std::min (a, b); };
    const auto colourOf = [&] (int sign) { return sign > 0 ? outColour : inColour; };

    path.clear();
    overlapPath.clear();
    regionEdge.clear();
    path.preallocateSpace (3 * (dense ? 2 * n : 4 * n) + 12);
    overlapPath.preallocateSpace (3 * (dense ? 2 * n : 4 * n) + 12);

    int sign = signOf (inputEdge[0], outputEdge[0]);
    float t = trailingOf (inputEdge[0], outputEdge[0]);
    float l = leadingOf (inputEdge[0], outputEdge[0]);
    float xPrevious = x[0];
    float crossIn = inputEdge[0], crossOut = outputEdge[0];

    // Extends the first shared value to the left, past the border.
    overlapPath.startNewSubPath (-1.0f, y0);
    overlapPath.lineTo (-1.0f, t);
    overlapPath.lineTo (x[0], t);

    if (sign != 0)
    {
        path.startNewSubPath (x[0], t);
        regionEdge.push_back ({ x[0], l });
    }

    for (int i = 1; i < n; ++i)
    {
        const float xi = x[i];
        const int newSign = signOf (inputEdge[i], outputEdge[i]);
        const float newT = trailingOf (inputEdge[i], outputEdge[i]);
        const float newL = leadingOf (inputEdge[i], outputEdge[i]);

        // While the leader stays the same, both edges of its region just grow; with no leader
        // there is nothing to collect. Stepped traces first hold the old values up to xi.
        if (newSign == sign)
        {
            if (sign != 0)
            {
                if (! dense)
                {
                    path.lineTo (xi, t);
                    regionEdge.push_back ({ xi, l });
                }

                path.lineTo (xi, newT);
                regionEdge.push_back ({ xi, newL });
            }
        }
        else if (newSign == 0)
        {
            // The region ends.
            if (! dense)
            {
                // A stepped region ends in a vertical side at xi that reaches the last collected
                // leading value.
                path.lineTo (xi, t);
                path.lineTo (xi, newT);

                if (! regionEdge.empty())
                    path.lineTo (xi, regionEdge.back().y);
            }
            else
            {
                // A dense region tapers to a single point, as the traces are less than a quarter
                // pixel apart here.
                path.lineTo (xi, newT);
            }

            fillRegion (g, colourOf (sign));
        }
        else if (sign == 0)
        {
            // A region begins.
            path.startNewSubPath (xPrevious, l);

            if (! dense)
            {
                path.lineTo (xi, t);
                regionEdge.push_back ({ xi, l });
            }

            path.lineTo (xi, newT);
            regionEdge.push_back ({ xi, newL });
        }
        else
        {
            // The leader flips: dense traces meet at the crossing of the two segments, stepped
            // ones (and segments without a crossing) at the frame border.
            juce::Point<float> crossing;
            float beyond = 0.0f;
            // If the input goes from row 60 to 50 while the output goes from 50 to 60, they cross
            // halfway at row 55. The input's region ends in that point and the output's begins
            // there.
            const bool crossed = dense
                                 && plkv::intersectSegments ({ xPrevious, crossIn }, { xi, inputEdge[i] }, { xPrevious, crossOut },
                                                             { xi, outputEdge[i] }, crossing, beyond);

            if (crossed)
            {
                overlapPath.lineTo (crossing);
                path.lineTo (crossing);
                fillRegion (g, colourOf (sign));
                path.startNewSubPath (crossing);
            }
            else
            {
                overlapPath.lineTo (xi, t);
                path.lineTo (xi, t);

                if (! regionEdge.empty())
                    path.lineTo (xi, regionEdge.back().y);

                fillRegion (g, colourOf (sign));
                // The new region opens at xi with the new values, right where the old one was
                // closed.
                path.startNewSubPath (xi, newT);
            }

            path.lineTo (xi, newT);
            regionEdge.push_back ({ xi, newL });
        }

        if (! dense)
            overlapPath.lineTo (xi, t);

        // Runs for every frame whichever branch was taken, so the shared area follows the nearer
        // trace through all changes of leader.
        overlapPath.lineTo (xi, newT);

        // Updated only now, because the branches above compare the new frame with the previous
        // one.
        t = newT;
        l = newL;
        xPrevious = xi;
        sign = newSign;

        if (newSign == 0)
            crossIn = crossOut = 0.5f * (inputEdge[i] + outputEdge[i]);
        else
        {
            crossIn = inputEdge[i];
            crossOut = outputEdge[i];
        }
    }

    // A region still open after the last frame is carried past the right border and filled;
    // otherwise it would be lost.
    if (sign != 0)
    {
        path.lineTo (w + 1.0f, t);
        path.lineTo (w + 1.0f, l);
        fillRegion (g, colourOf (sign));
    }

    overlapPath.lineTo (w + 1.0f, y0);
    overlapPath.closeSubPath();
    lastVertexCount += countVertices (overlapPath);

    if (! g.getClipBounds().isEmpty())
    {
        // Filled after all coloured regions, so the shared area covers their common borders.
        g.setColour (bothColour);
        g.fillPath (overlapPath);
    }
}
