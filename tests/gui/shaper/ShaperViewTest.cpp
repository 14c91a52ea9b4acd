#include "PanelFixture.h"

#include "gui/shaper/ShaperView.h"
#include "gui/toolkit/ColourKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using namespace plkv;
using plkv::test::pumpMessages;
using plkv::test::renderToImage;
using GK = GlobalKeySet;
using PK = ProcessorKeySet;
using CK = ColourKeys;

bool isSignal (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 90 && c.getBlue() < 90; }
bool isDark (juce::Colour c) { return c.getRed() < 190 && c.getGreen() < 190 && c.getBlue() < 190 && ! isSignal (c); }

/** Any pixel within one pixel of (x, y) that satisfies the test. */
template <typename Test>
bool near (const juce::Image& image, int x, int y, Test test)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (test (image.getPixelAt (x + dx, y + dy)))
                return true;

    return false;
}

int countPixels (const juce::Image& image, bool (*test) (juce::Colour))
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;

    return n;
}

class CountingView : public ShaperView
{
public:
    using ShaperView::ShaperView;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        ShaperView::paint (g);
    }

    int paints = 0;
};

/** A component that counts its paints. */
struct PaintCounter : public juce::Component
{
    void paint (juce::Graphics&) override { ++paints; }

    int paints = 0;
};

/** Asks `marker` to repaint and runs the message loop until it has painted: the window paints every
    region asked for until then in that pass, so a repaint asked for before it has happened too,
    however late the window's repaint timer ran. */
bool paintPassDone (PaintCounter& marker)
{
    const int before = marker.paints;
    marker.repaint();
    return plkv::test::pumpUntil ([&marker, before] { return marker.paints > before; });
}

struct ShaperViews : public ::testing::Test
{
    plkv::test::PanelBench bench;

    juce::ValueTree range()
    {
        auto minMax = bench.params().getChildWithName (PK::shaperminmax);

        if (! minMax.isValid())
        {
            minMax = juce::ValueTree (PK::shaperminmax);
            bench.params().appendChild (minMax, nullptr);
        }

        return minMax;
    }

    void setRange (double lo, double hi)
    {
        range().setProperty (GK::min, lo, nullptr);
        range().setProperty (GK::max, hi, nullptr);
    }
};
TEST (ShaperViewZeroLines, LieOnWholeDevicePixelsAtEveryEditorScale)
{
    plkv::test::ScopedGui gui;

    for (const int percent : { 100, 125, 150, 175, 200 })
    {
        SCOPED_TRACE (percent);
        plkv::test::EditorHarness h;
        h.setSetting (GK::guiscale, percent);
        h.params().setProperty (PK::shapertype, 0, nullptr);
        h.open();
        pumpMessages (20);

        std::vector<ShaperView*> views;
        plkv::test::collect (h.view().shaperSection, views);
        ASSERT_FALSE (views.empty());
        auto* view = views.front();

        const auto picture = h.render();
        const auto& outer = h.outer();
        const auto ground = h.view().getSchemeColour (CK::dispbackground);

        // Across each zero line, away from the curve, the diagonal, the circle and the ticks:
        // exactly one device pixel differs from the display's ground.
        const auto crossings = [&] (juce::Point<float> local, bool alongY) {
            const auto at = outer.getLocalPoint (view, local);
            int differing = 0;

            for (int d = -4; d <= 4; ++d)
            {
                const int x = alongY ? static_cast<int> (at.x) : static_cast<int> (std::floor (at.x)) + d;
                const int y = alongY ? static_cast<int> (std::floor (at.y)) + d : static_cast<int> (at.y);
                differing += picture.getPixelAt (x, y) != ground ? 1 : 0;
            }

            return differing;
        };

        const auto w = static_cast<float> (view->getWidth()), hgt = static_cast<float> (view->getHeight());
        EXPECT_EQ (crossings ({ 0.3f * w, 0.5f * hgt }, true), 1) << "the horizontal zero line";
        EXPECT_EQ (crossings ({ 0.5f * w, 0.3f * hgt }, false), 1) << "the vertical zero line";
    }
}

} // namespace

TEST_F (ShaperViews, TheCurveFunctionGetsAboutOnePointSevenInputsPerPixelAcrossTheAxis)
{
    setRange (0.0, 0.0);
    ShaperView view (&bench.editor());
    bench.add (view, { 0, 0, 200, 120 });

    std::vector<float> seen;
    int calls = 0;
    view.curveFunction = [&] (std::vector<float>& v) {
        seen = v;
        ++calls;
    };

    renderToImage (view);

    EXPECT_EQ (calls, 1);
    ASSERT_EQ (seen.size(), 346u);
    EXPECT_EQ (seen.front(), -1.1f);
    EXPECT_NEAR (static_cast<double> (seen.front()), -1.1000000238, 1e-9);
    EXPECT_LT (seen.back(), 1.1f);
    EXPECT_GT (seen.back(), 1.09f);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_EQ (view.sampleInputs (200), seen);

    // Nothing to sample in a view without width: the background alone.
    calls = 0;
    view.setBounds (0, 0, 0, 120);
    juce::Image image (juce::Image::ARGB, 4, 120, true);
    juce::Graphics g (image);
    view.paint (g);
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (view.sampleInputs (0).empty());
}

TEST_F (ShaperViews, TheInputRangeIsDrawnThickInSignalColourWithoutGapsAtItsEnds)
{
    setRange (-0.2, 0.5);
    ShaperView view (&bench.editor());
    bench.add (view, { 0, 0, 202, 202 });
    const auto image = renderToImage (view);

    const auto pixelOf = [&] (double input) { return static_cast<int> ((input + 1.1) / 2.2 * 202.0); };

    // Identity: input v at (x, 202 - x).
    EXPECT_TRUE (near (image, pixelOf (0.0), 202 - pixelOf (0.0), isSignal));
    EXPECT_TRUE (near (image, pixelOf (0.3), 202 - pixelOf (0.3), isSignal));
    EXPECT_FALSE (near (image, pixelOf (-0.8), 202 - pixelOf (-0.8), isSignal));
    EXPECT_TRUE (near (image, pixelOf (-0.8), 202 - pixelOf (-0.8), isDark));
    EXPECT_TRUE (near (image, pixelOf (0.9), 202 - pixelOf (0.9), isDark));

    // Every column between the frame's ticks carries the curve: no gap at either junction.
    for (int x = 12; x < 190; ++x)
        EXPECT_TRUE (near (image, x, 202 - x, [] (juce::Colour c) { return isSignal (c) || isDark (c); })) << "gap at column " << x;
}

TEST_F (ShaperViews, AnEmptyOrMissingRangeDrawsNoSignalColour)
{
    setRange (0.0, 0.0);
    {
        ShaperView view (&bench.editor());
        bench.add (view, { 0, 0, 202, 202 });
        const auto image = renderToImage (view);
        EXPECT_EQ (countPixels (image, isSignal), 0);
        EXPECT_TRUE (near (image, 50, 152, isDark));
    }

    bench.params().removeChild (range(), nullptr);
    ShaperView view (&bench.editor());
    bench.add (view, { 0, 0, 202, 202 });
    EXPECT_EQ (countPixels (renderToImage (view), isSignal), 0);
}

TEST_F (ShaperViews, NonFiniteOutputsAreDrawnAtHalfHeightAndFarOnesJustOutside)
{
    setRange (-1.0, 1.0);
    ShaperView view (&bench.editor());
    bench.add (view, { 0, 0, 202, 101 });

    view.curveFunction = [] (std::vector<float>& v) {
        for (auto& x : v)
            x = x < 0.0f ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    };

    auto image = renderToImage (view);

    for (int x : { 20, 60, 140, 180 })
        EXPECT_TRUE (isSignal (image.getPixelAt (x, 50))) << x;

    // Far outputs leave the frame: clamped 10 px beyond the top edge, nothing of them inside.
    view.curveFunction = [] (std::vector<float>& v) {
        for (auto& x : v)
            x = 1.0e6f;
    };

    image = renderToImage (view);
    EXPECT_EQ (countPixels (image, isSignal), 0);
}

TEST_F (ShaperViews, BadSignalAreaCoversOnlyTheOutsideOfTheUnitSquare)
{
    setRange (0.0, 0.0);
    ShaperView view (&bench.editor());
    bench.add (view, { 0, 0, 202, 202 });
    view.curveFunction = [] (std::vector<float>& v) { std::fill (v.begin(), v.end(), 100.0f); };
    const auto image = renderToImage (view);

    const auto background = bench.editor().getSchemeColour (ColourKeys::dispbackground);
    const auto outside = background.overlaidWith (bench.editor().getSchemeColour ("badsignalarea"));
    ASSERT_NE (outside, background);

    // Inside the square (away from lines, ticks and labels) the background, outside the mark.
    // (Blending rounds by one level.)
    const auto closeTo = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
            && std::abs (a.getBlue() - b.getBlue()) <= 1;
    };

    EXPECT_EQ (image.getPixelAt (60, 70), background);
    EXPECT_EQ (image.getPixelAt (150, 40), background);
    EXPECT_TRUE (closeTo (image.getPixelAt (4, 60), outside));
    EXPECT_TRUE (closeTo (image.getPixelAt (60, 4), outside));
    EXPECT_TRUE (closeTo (image.getPixelAt (198, 198), outside));
}

TEST_F (ShaperViews, TicksAreLabelledAtHalfAndOneAndNothingIsDrawnBeyondTheUnitRange)
{
    ShaperView view (&bench.editor());
    bench.add (view, { 0, 0, 202, 202 });
    renderToImage (view);

    std::map<juce::String, int> labels;

    for (const auto& l : view.labels)
        ++labels[l.text];

    EXPECT_EQ (labels, (std::map<juce::String, int> { { "0.5", 4 }, { "1", 2 } }));

    // Ticks on the left edge (horizontal) by their rows; the y axis puts +1 above -1.
    std::map<int, float> leftTicks;

    for (const auto& r : view.gridRects)
        if (r.area.getX() == 0.0f && r.area.getHeight() < 1.0f)
            leftTicks[static_cast<int> (r.area.getY())] = r.area.getWidth();

    const auto row = [] (double v) { return static_cast<int> (std::floor ((1.1 - v) / 2.2 * 202.0)); };

    EXPECT_EQ (leftTicks.size(), 19u); // +-0.1 .. +-0.9 and +1
    EXPECT_EQ (leftTicks[row (1.0)], 10.0f);
    EXPECT_EQ (leftTicks.count (row (-1.0)), 0u);
    EXPECT_EQ (leftTicks[row (0.5)], 8.0f);
    EXPECT_EQ (leftTicks[row (-0.5)], 8.0f);
    EXPECT_EQ (leftTicks[row (0.3)], 2.0f);
}

TEST_F (ShaperViews, OnlyTheInputRangeRepaintsTheView)
{
    setRange (0.0, 0.0);
    CountingView view (&bench.editor());
    bench.add (view, { 0, 0, 202, 202 });
    PaintCounter marker, witness;
    bench.add (marker, { 300, 0, 10, 10 });
    bench.add (witness, { 400, 0, 10, 10 });
    bench.editor().addToDesktop (0);
    bench.editor().setVisible (true);

    // The processor's timer writes the range it measured (none: no audio plays) and the editor's
    // timer ticks: a quiet stretch holds a tick of both and then a pass of the window's painting.
    const auto tickAndPaint = [&] {
        const int period = std::max (bench.editor().getTimerInterval(), bench.processor().getTimerInterval());
        return plkv::test::pumpPastTimersDueWithin (period + 1) && paintPassDone (marker);
    };

    // Waited for: a quiet stretch in which the view paints no more (its first showing, the
    // processor's write of the range it measured are behind it).
    const auto settled = [&] {
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 10000.0;

        while (juce::Time::getMillisecondCounterHiRes() < giveUp)
        {
            view.paints = 0;

            if (tickAndPaint() && view.paints == 0)
                return true;
        }

        return false;
    };
    ASSERT_TRUE (settled());

    range().setProperty (GK::min, -0.3, nullptr);
    EXPECT_TRUE (plkv::test::pumpUntil ([&view] { return view.paints >= 1; })) << "the input range repaints";

    // Other values must not repaint it: judged on a pass that painted no more than was asked for.
    // A witness that nobody asks to repaint stays unpainted then; an exposure of the whole window
    // that a loaded X server sends late paints it too and voids the pass (the values change anew).
    ASSERT_TRUE (settled());
    bool judged = false;

    for (int attempt = 1; attempt <= 20 && ! judged; ++attempt)
    {
        view.paints = witness.paints = 0;
        bench.params().setProperty ("drywetmix", 0.2 + 0.01 * attempt, nullptr);
        range().setProperty ("other", attempt, nullptr);
        ASSERT_TRUE (tickAndPaint());

        if (witness.paints == 0)
        {
            judged = true;
            EXPECT_EQ (view.paints, 0) << "other values repaint";
        }
    }

    EXPECT_TRUE (judged) << "every pass painted the whole window";

    view.paints = 0;
    range().setProperty (GK::max, 0.3, nullptr);
    EXPECT_TRUE (plkv::test::pumpUntil ([&view] { return view.paints >= 1; })) << "the input range repaints";

    bench.editor().removeFromDesktop();
}
