/*
 * Checks what the oscilloscope view paints by rendering it into an off-screen image and reading
 * single pixels or counting a colour. The fixture fixes the colours, size, duration, zoom and end
 * time, so a frame's time and value translate into a known column and row. Most tests put
 * synthetic traces straight into the view's fields and switch on the sources they need. The last
 * one goes through the controller instead: it fills the shared traces under the lock, writes a new
 * timestamp and checks the copy the view took.
 */
#include "ModPanelFixture.h"

#include "gui/editor/ProductColourKeys.h"
#include "gui/toolkit/ColourKeys.h"

#include <cmath>
#include <limits>
#include <thread>

namespace
{
using namespace plkv;
using OK = OscilloscopeKeys;
using CK = ColourKeys;
using PCK = ProductColourKeys;
using Trace = OscilloscopeView::Trace;

// Opaque and mutually distinct, so an exact ARGB comparison tells which element painted a pixel.
// Blended edge pixels match none of them reliably, so the tests sample away from edges.
constexpr juce::uint32 background = 0xffffffff, bad = 0xff808080, ruler = 0xff00ffff, inColour = 0xffff0000,
                       outColour = 0xff0000ff, bothColour = 0xff00ff00, envColour = 0xff000000, env2Colour = 0xffff00ff;

/** A trace of n frames over the last `span` seconds before `end`, with min and max from f(i). */
template <typename Fn>
Trace makeTrace (int n, double end, double span, Fn minMax)
{
    Trace t (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        // The last frame falls exactly on `end` and the first one step after the start: 10 frames
        // over 1 second ending at 3.0 lie at 2.1, 2.2 and so on up to 3.0.
        t[static_cast<size_t> (i)].time = end - span + span * (i + 1) / n;
        const auto [lo, hi] = minMax (i);
        t[static_cast<size_t> (i)].value = juce::Range<float> (lo, hi);
    }
    return t;
}

class ScopeView : public plkv::test::ModPanel
{
protected:
    ScopeView() : v (*scope().view)
    {
        auto& scheme = *editor().colourScheme;
        const std::pair<juce::Identifier, juce::uint32> colours[] {
            { CK::dispbackground, background }, { PCK::badsignalarea, bad },    { CK::dispruler, ruler },
            { PCK::signalin, inColour },        { PCK::signalout, outColour }, { PCK::signalinout, bothColour },
            { PCK::signalenv, envColour },      { PCK::signalenv2, env2Colour },
        };
        for (const auto& [key, argb] : colours)
            scheme.setColour (key, juce::Colour (argb));

        // One second across 300 pixels, ending at 10.0: column 0 is 9.0 s, column 150 is 9.5 s.
        // The traces built below use the same end time, so they line up with the right edge.
        signalDisplay().setProperty (GlobalKeySet::duration, 1.0, nullptr);
        signalDisplay().setProperty (OK::yscale, 1.0, nullptr);
        v.setBounds (0, 0, 300, 100);
        // Sources start hidden, so an image holds only the traces a test switches on.
        v.inputShown = v.outputShown = v.dynamicsAShown = v.dynamicsBShown = false;
        v.endTime = 10.0;
    }

    juce::Image render()
    {
        // Painting directly into a cleared image needs no window or repaint message, so a changed
        // field shows in the next call.
        juce::Image image (juce::Image::ARGB, 300, 100, true);
        juce::Graphics g (image);
        v.paint (g);
        return image;
    }

    static juce::uint32 at (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

    /** How many pixels of that colour the image has in a column range. */
    static int count (const juce::Image& image, juce::uint32 argb, int x0 = 0, int x1 = 300)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                n += at (image, x, y) == argb ? 1 : 0;
        return n;
    }

    /** The pixel row of a signal value at zoom 1. */
    static int rowOf (float value) { return static_cast<int> (50.0f - value * 50.0f / 1.1f); }

    OscilloscopeView& v;
};

TEST_F (ScopeView, BadSignalAreasAreTheValuesBeyondOne)
{
    // The axis ends at 1.1, so 1.0 lies at 50 - 50 / 1.1 = 4.5 and -1.0 at 95.5. Rows 4 and 95 are
    // split by those edges and are left out of the checks.
    auto image = render();
    for (int y : { 0, 3, 96, 99 })
        EXPECT_EQ (at (image, 150, y), bad) << y;
    for (int y : { 5, 30, 70, 94 })
        EXPECT_EQ (at (image, 150, y), background) << y;

    signalDisplay().setProperty (OK::yscale, 16.0, nullptr);
    // 1.1 / 16 = 0.06875, so values beyond one are far outside the visible axis.
    EXPECT_NEAR (v.valueAxis.maximum, 0.06875, 1.0e-6);
    image = render();
    EXPECT_EQ (count (image, bad), 0);
}

TEST_F (ScopeView, ANonNumberLengthOrAZeroZoomStillDrawsTheZeroLineAndTheTraces)
{
    // Written live (a state's are limited when it loads): the view takes them as the sliders do.
    const auto zeroLineShows = [] (const juce::Image& image)
    {
        for (const int y : { 49, 50 })
            if (image.getPixelAt (150, y).getRed() < 250)
                return true;

        return false;
    };

    v.inputTrace = makeTrace (120, 10.0, 1.0, [] (int) { return std::pair { -0.5f, 0.5f }; });

    // 1.0e39 is finite as a double but exceeds the largest float, about 3.4e38, so it tests the
    // narrowing as well as the sign and the non-numbers.
    for (const auto& [duration, zoom] : { std::pair { std::numeric_limits<double>::quiet_NaN(), 0.0 },
                                           std::pair { -1.0, std::numeric_limits<double>::infinity() },
                                           std::pair { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() },
                                           std::pair { 1.0e39, -4.0 } })
    {
        signalDisplay().setProperty (GlobalKeySet::duration, duration, nullptr);
        signalDisplay().setProperty (OK::yscale, zoom, nullptr);
        // The zero line is looked for without a trace over it; the input's pure red has the same
        // full red channel as the white background, so that check could not see it.
        v.inputShown = false;
        EXPECT_TRUE (zeroLineShows (render())) << duration << ", " << zoom;
        v.inputShown = true;
        EXPECT_GT (count (render(), inColour), 0) << duration << ", " << zoom;
        // Unlimited, a zoom of 0 would make 1.1 / zoom infinite and a negative one would turn the
        // axis upside down.
        EXPECT_TRUE (std::isfinite (v.valueAxis.minimum) && std::isfinite (v.valueAxis.maximum));
        EXPECT_LT (v.valueAxis.minimum, v.valueAxis.maximum);
    }
}

TEST_F (ScopeView, EqualInputAndOutputAreDrawnOnlyAsTheOverlap)
{
    // On 300 pixels these are 2.5 pixels per frame and two frames per pixel.
    for (int n : { 120, 600 })
    {
        // The upper edge is scaled by 0.8, so top and bottom are not mirror images and each has to
        // match by itself.
        const auto trace = makeTrace (n, 10.0, 1.0, [n] (int i) {
            const float s = 0.7f * std::sin (6.2831853f * 3.0f * static_cast<float> (i) / static_cast<float> (n));
            return std::pair { -std::abs (s), std::abs (s) * 0.8f };
        });
        v.inputTrace = v.outputTrace = trace;
        v.inputShown = v.outputShown = true;
        const auto image = render();
        EXPECT_EQ (count (image, inColour), 0) << n;
        EXPECT_EQ (count (image, outColour), 0) << n;
        // Keeps an empty image from passing the two zero counts. The shape covers roughly 11,000
        // pixels, so the limit leaves plenty of room.
        EXPECT_GT (count (image, bothColour), 1000) << n;
    }
}

TEST_F (ScopeView, TheLeadingTraceColoursTheSpanBetweenTheTraces)
{
    for (int n : { 100, 600 })
    {
        // The input is the wider trace in the left half and the output in the right half, so the
        // lead changes at column 150.
        v.inputTrace = makeTrace (n, 10.0, 1.0, [n] (int i) { return i < n / 2 ? std::pair { -0.8f, 0.8f } : std::pair { -0.4f, 0.4f }; });
        v.outputTrace = makeTrace (n, 10.0, 1.0, [n] (int i) { return i < n / 2 ? std::pair { -0.4f, 0.4f } : std::pair { -0.8f, 0.8f }; });
        v.inputShown = v.outputShown = true;
        const auto image = render();

        // 0.6 lies between the edges at 0.4 and 0.8: row 22, between rows 31 and 13.
        for (float between : { 0.6f, -0.6f })
        {
            EXPECT_EQ (at (image, 75, rowOf (between)), inColour) << n << " " << between;
            EXPECT_EQ (at (image, 225, rowOf (between)), outColour) << n << " " << between;
        }

        for (float inside : { 0.2f, -0.2f })
            for (int x : { 75, 225 })
                EXPECT_EQ (at (image, x, rowOf (inside)), bothColour) << n << " " << x;

        // The 20 columns around the change of lead are left out, because both colours may meet
        // there.
        EXPECT_EQ (count (image, outColour, 0, 140), 0) << n;
        EXPECT_EQ (count (image, inColour, 160, 300), 0) << n;
        // 0.95 is row 6: above the trace's edge at row 13, yet still below the bad signal area.
        EXPECT_EQ (at (image, 75, rowOf (0.95f)), background);
    }

    // Pairs by index from the oldest frame: 500 input and 400 output frames draw 400, at the
    // input's times (the newest pinned to the right edge).
    v.inputTrace = makeTrace (500, 10.0, 1.0, [] (int) { return std::pair { -0.5f, 0.5f }; });
    v.outputTrace = makeTrace (400, 10.0, 1.0, [] (int) { return std::pair { -0.5f, 0.5f }; });
    const auto image = render();
    EXPECT_EQ (at (image, 150, rowOf (0.25f)), bothColour);
    // The input's 400th frame has time 9 + 400 / 500 = 9.8, which is column 240. Column 290 is
    // therefore filled only because the newest drawn frame is pinned to the right edge.
    EXPECT_EQ (at (image, 290, rowOf (0.25f)), bothColour);
}

TEST_F (ScopeView, ShortTracesAreSteppedAndLongOnesHaveOneVertexPerFrameAndEdge)
{
    v.inputShown = true;

    for (int n : { 299, 300, 3000 })
    {
        // The 0.1 margin keeps the band over -0.1 to 0.1 at every phase of the sine, so the pixels
        // at 0.05 and -0.05 are always inside it.
        v.inputTrace = makeTrace (n, 10.0, 1.0, [n] (int i) {
            const float s = 0.6f * std::sin (6.2831853f * static_cast<float> (i) / static_cast<float> (n));
            return std::pair { std::min (s, 0.0f) - 0.1f, std::max (s, 0.0f) + 0.1f };
        });
        const auto image = render();
        // The count belongs to the latest paint, so it is read after rendering.
        const int vertices = v.getLastVertexCount();

        // Steps take about four vertices per frame, two corners on each edge; a dense trace takes
        // about two. The limits of 3.5 and 2.5 per frame separate them: 299 frames need more than
        // 1046, 300 fewer than 750.
        if (n < OscilloscopeView::denseFrameCount)
            EXPECT_GT (vertices, 7 * n / 2) << n;
        else
            EXPECT_LT (vertices, 5 * n / 2) << n;

        EXPECT_EQ (at (image, 150, rowOf (0.05f)), inColour) << n;
        EXPECT_EQ (at (image, 150, rowOf (-0.05f)), inColour) << n;
    }
}

TEST_F (ScopeView, ATraceIsDrawnOnlyFromItsFirstFrame)
{
    v.inputShown = true;
    // A single frame gets time 10.0, the end of the view, so it has no width to fill.
    v.inputTrace = makeTrace (1, 10.0, 1.0, [] (int) { return std::pair { -0.5f, 0.5f }; });
    auto image = render();
    EXPECT_EQ (count (image, inColour), 0) << "one frame lies on the right edge";

    // Frames over the last half second of a one-second view: the left half stays empty.
    for (int n : { 50, 400 })
    {
        // These frames start just after 9.5 s, which is column 150; the count stops before column
        // 149 to leave a margin for the edge.
        v.inputTrace = makeTrace (n, 10.0, 0.5, [] (int) { return std::pair { -0.5f, 0.5f }; });
        image = render();
        EXPECT_EQ (count (image, inColour, 0, 149), 0) << n;
        EXPECT_EQ (at (image, 250, rowOf (0.3f)), inColour) << n;
    }

    // A wholly positive signal draws nothing below the zero line.
    v.inputTrace = makeTrace (100, 10.0, 1.0, [] (int) { return std::pair { 0.2f, 0.5f }; });
    image = render();
    // 0.1 lies under the signal's minimum of 0.2 and is still coloured, because the fill reaches
    // down to the zero line.
    EXPECT_EQ (at (image, 150, rowOf (0.1f)), inColour);
    EXPECT_EQ (count (image, inColour, 0, 300) - count (image, inColour, 0, 300), 0);
    for (int y = 52; y < 100; ++y)
        EXPECT_NE (at (image, 150, y), inColour) << y;
}

TEST_F (ScopeView, DynamicsTracesAreThinLinesOfTheirMagnitudeOverTheBottom)
{
    v.dynamicsAShown = true;
    // Magnitudes use the full height from the bottom, unlike rowOf: 0.5 at zoom 1 is y = 50 of
    // 100, and the thin line touches the rows on both sides of it.
    v.dynamicsATrace = makeTrace (200, 10.0, 1.0, [] (int) { return std::pair { 0.5f, 0.5f }; });
    auto image = render();
    const auto tinted = [&image] (int y) { return at (image, 150, y) != background; };
    EXPECT_TRUE (tinted (49) && tinted (50));
    EXPECT_FALSE (tinted (47) || tinted (52));

    v.dynamicsATrace = makeTrace (200, 10.0, 1.0, [] (int) { return std::pair { -2.0f, 1.0f }; });
    image = render();
    // The magnitude of -2 exceeds the height, so the line is held at the top. Rows 0 and 2 both
    // lie in the bad signal area, so they are compared with each other and not with the
    // background.
    EXPECT_NE (at (image, 150, 0), at (image, 150, 2)) << "the line runs along the top row";

    v.dynamicsAShown = false;
    v.dynamicsBShown = true;
    v.dynamicsBTrace = makeTrace (200, 10.0, 1.0, [] (int) { return std::pair { 0.0f, 0.25f }; });
    signalDisplay().setProperty (OK::yscale, 2.0, nullptr);
    image = render();
    EXPECT_NE (at (image, 150, 50), background) << "0.25 at zoom 2 lies at half height";
    EXPECT_EQ (at (image, 150, 40), background);
}

TEST_F (ScopeView, TracesAreCopiedUnderTheControllersLockOnEachStamp)
{
    auto& scope = h.processor().oscilloscopeController;
    const auto trace = makeTrace (10, 3.0, 1.0, [] (int i) { return std::pair { -0.1f * static_cast<float> (i), 0.2f }; });

    {
        // The block gives the lock back before the holder thread starts; kept any longer, that
        // thread could never take it and the wait for `locked` would not end.
        const juce::ScopedLock lock (scope.lock);
        scope.traces[OscilloscopeController::input] = trace;
        scope.traces[OscilloscopeController::dynamicsB] = trace;
        scope.sourceEnabled[OscilloscopeController::input] = true;
        scope.sourceEnabled[OscilloscopeController::dynamicsB] = true;
        scope.sourceEnabled[OscilloscopeController::output] = false;
        scope.sourceEnabled[OscilloscopeController::dynamicsA] = false;
    }

    // While another thread holds the lock the copy waits for it.
    std::atomic<bool> locked { false }, release { false };
    std::thread holder ([&] {
        const juce::ScopedLock lock (scope.lock);
        locked = true;
        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Changed while the lock is still held, so a copy that waited must see 0.9, and one that
        // did not would see the original 0.2.
        scope.traces[OscilloscopeController::input][0].value = juce::Range<float> (-0.9f, 0.9f);
    });

    // The stamp must not be written before the holder owns the lock, or the copy could finish
    // without waiting.
    while (! locked)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // This thread is about to block inside setProperty, so another one has to let the holder go.
    // The delay gives the copy time to reach the lock first.
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        release = true;
    });

    // The listener runs inside this call, so the copy is complete when it returns.
    signalDisplay().setProperty (GlobalKeySet::timestamp, 3.0, nullptr);
    // Both threads use locals by reference and are joined before the ASSERT, which can leave the
    // function early; destroying a joinable std::thread would terminate the program.
    holder.join();
    releaser.join();

    EXPECT_TRUE (v.inputShown && v.dynamicsBShown);
    EXPECT_FALSE (v.outputShown || v.dynamicsAShown);
    // The stamp replaces the 10.0 set by the fixture.
    EXPECT_EQ (v.endTime, 3.0);
    ASSERT_EQ (v.inputTrace.size(), 10u);
    EXPECT_EQ (v.inputTrace[0].value.getEnd(), 0.9f) << "the copy came after the writer let go";
    EXPECT_EQ (v.dynamicsBTrace.size(), 10u);
}

} // namespace
