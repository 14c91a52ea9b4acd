/*
 * Checks the geometry behind curves and icons by looking at the resulting juce::Path objects:
 * their bounds, their points, and whether chosen probe points lie inside. It starts with the
 * intersection of two segments and the offsetting of a polygon, then covers buildCurvePath, which
 * turns pairs of levels into a stroke, a fill and a centre line through a DisplayAxis. The icon
 * tests probe filled parts and gaps separately, since equal bounds alone would not reveal a closed
 * gap or a missing part.
 */
#include "gui/toolkit/CurvePaths.h"
#include "gui/toolkit/DisplayAxis.h"
#include "gui/toolkit/Icons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Pt = juce::Point<float>;

//==============================================================================
TEST (SegmentIntersection, ReportsThePointAndItsSignedDistanceBeyondTheFirstEnd)
{
    // The first segment runs from p1 to p2, the second from p3 to p4. The point and the distance
    // are expected on a miss too, because the function fills them in either way.
    struct Case
    {
        const char* name;
        Pt p1, p2, p3, p4;
        bool hit;
        Pt point;
        float distance;
    };

    // On a miss the distance is the squared length from p2 to the point, positive beyond p2 and
    // negative on the other side: (20 - 10)² = 100, -(10 + 5)² = -225, -(10 - 5)² = -25. A hit
    // gives 0. Without a usable crossing, as with parallel or zero-length segments, the point is
    // the middle between p2 and p3, so (10, 0) and (4, 4) give (7, 2), and the distance is 0.
    const Case cases[] {
        { "crossing", { 0, 0 }, { 10, 0 }, { 5, -5 }, { 5, 5 }, true, { 5, 0 }, 0.0f },
        { "beyond the end", { 0, 0 }, { 10, 0 }, { 20, -5 }, { 20, 5 }, false, { 20, 0 }, 100.0f },
        { "before the start", { 0, 0 }, { 10, 0 }, { -5, -5 }, { -5, 5 }, false, { -5, 0 }, -225.0f },
        { "second segment too short", { 0, 0 }, { 10, 0 }, { 5, 1 }, { 5, 5 }, false, { 5, 0 }, -25.0f },
        { "joined end to start", { 0, 0 }, { 3, 4 }, { 3, 4 }, { 9, 9 }, true, { 3, 4 }, 0.0f },
        { "parallel, no rule", { 0, 0 }, { 10, 0 }, { 10, 2 }, { 0, 2 }, false, { 10, 1 }, 0.0f },
        { "zero-length second", { 0, 0 }, { 10, 0 }, { 4, 4 }, { 4, 4 }, false, { 7, 2 }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pt point;
        // A start value that no case expects, so a distance left unwritten fails the comparison.
        float distance = 12345.0f;
        EXPECT_EQ (plkv::intersectSegments (c.p1, c.p2, c.p3, c.p4, point, distance), c.hit);
        EXPECT_NEAR (point.x, c.point.x, 1.0e-4f);
        EXPECT_NEAR (point.y, c.point.y, 1.0e-4f);
        EXPECT_NEAR (distance, c.distance, 1.0e-3f);
    }
}

//==============================================================================
juce::Path square (bool clockwise)
{
    // Both windings start at the same corner and enclose the same square, so only the direction of
    // travel can make the offset results differ.
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);

    if (clockwise) // on screen, y pointing down
    {
        p.lineTo (10.0f, 0.0f);
        p.lineTo (10.0f, 10.0f);
        p.lineTo (0.0f, 10.0f);
    }
    else
    {
        p.lineTo (0.0f, 10.0f);
        p.lineTo (10.0f, 10.0f);
        p.lineTo (10.0f, 0.0f);
    }

    p.closeSubPath();
    return p;
}

TEST (PolygonOffset, GrowsOrShrinksASquareByItsWinding)
{
    // A positive offset moves each edge to the left of its direction of travel as seen on screen.
    // Clockwise, the top edge runs to the right and moves up, so the square grows to 12 px;
    // counter-clockwise the same offset moves the edges inwards and leaves 8 px.
    const std::tuple<bool, float, juce::Rectangle<float>> cases[] {
        { true, 1.0f, { -1.0f, -1.0f, 12.0f, 12.0f } },
        { true, -1.0f, { 1.0f, 1.0f, 8.0f, 8.0f } },
        { false, 1.0f, { 1.0f, 1.0f, 8.0f, 8.0f } },
        { false, -1.0f, { -1.0f, -1.0f, 12.0f, 12.0f } },
    };

    for (const auto& [clockwise, offset, bounds] : cases)
    {
        juce::Path result;
        plkv::strokeCurveToPath (result, square (clockwise), offset);
        const auto b = result.getBounds();
        EXPECT_NEAR (b.getX(), bounds.getX(), 1.0e-4f) << clockwise << offset;
        EXPECT_NEAR (b.getY(), bounds.getY(), 1.0e-4f) << clockwise << offset;
        EXPECT_NEAR (b.getWidth(), bounds.getWidth(), 1.0e-4f) << clockwise << offset;
        EXPECT_NEAR (b.getHeight(), bounds.getHeight(), 1.0e-4f) << clockwise << offset;
    }
}

TEST (PolygonOffset, AHairpinBecomesABandAndDegenerateInputGivesNothing)
{
    juce::Path hairpin;
    hairpin.startNewSubPath (0.0f, 0.0f);

    // The line runs out to x = 100 and back over itself. The offset of -2 moves the way out to y =
    // 2 and the way back to y = -2, which encloses a band 4 px high.
    for (const float x : { 25.0f, 50.0f, 75.0f, 100.0f, 75.0f, 50.0f, 25.0f, 0.0f })
        hairpin.lineTo (x, 0.0f);

    juce::Path band;
    plkv::strokeCurveToPath (band, hairpin, -2.0f);
    EXPECT_NEAR (band.getBounds().getHeight(), 4.0f, 1.0e-4f);
    EXPECT_TRUE (band.contains (50.0f, 1.5f));
    EXPECT_TRUE (band.contains (50.0f, -1.5f));
    EXPECT_FALSE (band.contains (50.0f, 2.5f));

    // The first source has no points and the second a single line of zero length; neither has a
    // direction to offset from.
    for (const auto& source : { juce::Path(), [] { juce::Path p; p.startNewSubPath (1, 1); p.lineTo (1, 1); return p; }() })
    {
        juce::Path result;
        // The result starts filled, so the check also shows that the old contents are cleared when
        // there is nothing to draw.
        result.addRectangle (0, 0, 5, 5);
        plkv::strokeCurveToPath (result, source, 3.0f);
        EXPECT_TRUE (result.isEmpty());
    }
}

//==============================================================================
struct CurveCase : public ::testing::Test
{
    CurveCase()
    {
        // The factors are computed in update(), so it has to follow the four assignments. Larger
        // levels lie higher on screen: level L lands on pixel 50 - L, which puts -10 at 60 and
        // -200 at 250.
        axis.minimum = -250.0;
        axis.maximum = 50.0;
        axis.pixelStart = 300.0f; // 1 px per dB, 0 dB at 50
        axis.pixelEnd = 0.0f;
        axis.update();
    }

    plkv::DisplayAxisLinear axis;
    juce::Path stroke, fill, centre;
};

TEST_F (CurveCase, UnusableLevelsDrawAtTheFloor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One sample for each kind of unusable level, then a subnormal number and an ordinary level.
    // Positive infinity also goes to the floor and not to the top edge.
    const std::vector<Pt> samples { { nan, nan }, { -500.0f, -500.0f }, { inf, inf }, { -inf, -inf }, { 1.0e-40f, 1.0e-40f }, { -10.0f, -10.0f } };
    plkv::buildCurvePath (samples, stroke, fill, centre, axis, 60.0f, 2.0f);

    std::vector<float> ys;

    // For the start of a sub-path and for a line, the iterator holds the point in x1 and y1, so
    // this collects one y for each sample.
    for (juce::Path::Iterator it (centre); it.next();)
        ys.push_back (it.y1);

    // The floor is the level -200, not the axis minimum of -250: a level of -500 is drawn at pixel
    // 250, still 50 px above the bottom.
    const float floorPixel = axis.toPixel (-200.0);
    // Stops the test before the fixed indices below could read past the end.
    ASSERT_EQ (ys.size(), samples.size());
    EXPECT_EQ (ys[0], floorPixel);
    EXPECT_EQ (ys[1], floorPixel);
    EXPECT_EQ (ys[2], floorPixel);
    EXPECT_EQ (ys[3], floorPixel);
    EXPECT_EQ (ys[4], axis.toPixel (0.0));
    EXPECT_EQ (ys[5], axis.toPixel (-10.0));

    // One NaN or infinite coordinate would spoil the bounds of a whole path, so finite bounds show
    // that the bad samples reached none of the three.
    for (const auto& path : { stroke, fill, centre })
    {
        const auto b = path.getBounds();
        EXPECT_TRUE (std::isfinite (b.getX()) && std::isfinite (b.getBottom()) && std::isfinite (b.getRight()));
    }
}

TEST_F (CurveCase, ASingleCurveIsStrokedItsWidthAndFilledDownToLevelZero)
{
    std::vector<Pt> samples;

    for (int i = 0; i < 40; ++i)
        samples.push_back ({ -20.0f, -20.0f }); // a flat curve 20 dB below 0

    plkv::buildCurvePath (samples, stroke, fill, centre, axis, 400.0f, 4.0f);

    // Pixel 70. A stroke 4 px wide covers 2 px to either side, so 1.8 lies inside and 2.5 outside.
    const float y = axis.toPixel (-20.0);
    EXPECT_TRUE (stroke.contains (200.0f, y + 1.8f));
    EXPECT_TRUE (stroke.contains (200.0f, y - 1.8f));
    EXPECT_FALSE (stroke.contains (200.0f, y + 2.5f));
    EXPECT_FALSE (stroke.contains (200.0f, y - 2.5f));

    // The fill spans from the curve to the pixel of 0 dB, one pixel past both sides.
    const auto fb = fill.getBounds();
    EXPECT_FLOAT_EQ (fb.getX(), -1.0f);
    EXPECT_FLOAT_EQ (fb.getRight(), 401.0f);
    // The fill is 20 px high, from pixel 50 at level 0 down to the curve at 70.
    EXPECT_FLOAT_EQ (fb.getY(), axis.toPixel (0.0));
    EXPECT_FLOAT_EQ (fb.getBottom(), y);

    // Centre: sample i at x = i * 400 / 40.
    EXPECT_FLOAT_EQ (centre.getBounds().getRight(), 390.0f);
}

TEST_F (CurveCase, AboveTheViewTheFillStopsAtTheTopEdgeOrFollowsTheLowerCurve)
{
    // Upper level 100 dB lies above the top edge (pixel -50). While the lower level is in view
    // the fill stops at the edge; when it is above the view too, the fill follows it.
    const std::vector<Pt> samples { { 100.0f, 20.0f }, { 100.0f, 60.0f }, { -30.0f, -30.0f } };
    plkv::buildCurvePath (samples, stroke, fill, centre, axis, 30.0f, 1.0f);

    std::vector<Pt> points;

    for (juce::Path::Iterator it (fill); it.next();)
        points.push_back ({ it.x1, it.y1 });

    // Only the upper outline is compared; the path goes on after it, so the size is a lower bound.
    ASSERT_GE (points.size(), 6u);
    EXPECT_EQ (points[0], Pt (-1.0f, axis.toPixel (0.0)));
    // Level 100 would be pixel -50. The lower level 20 is at pixel 30, in view, so the fill is
    // held at the edge, pixel 0.
    EXPECT_EQ (points[1], Pt (-1.0f, 0.0f));
    EXPECT_EQ (points[2], Pt (0.0f, 0.0f));
    // The lower level 60 is at pixel -10, above the view, and the fill takes that pixel instead of
    // 0.
    EXPECT_EQ (points[3], Pt (10.0f, axis.toPixel (60.0)));
    EXPECT_EQ (points[4], Pt (20.0f, axis.toPixel (-30.0)));
    // The last level is carried on to one pixel beyond the width, 30 + 1.
    EXPECT_EQ (points[5], Pt (31.0f, axis.toPixel (-30.0)));
}

TEST_F (CurveCase, AnEmptyCurveLeavesThePathsAsTheyWere)
{
    // Three different sizes, so that paths swapped with each other would be noticed as well as
    // cleared ones. This differs from strokeCurveToPath, which empties its result when the source
    // has nothing to draw.
    stroke.addEllipse (0, 0, 3, 3);
    fill.addEllipse (0, 0, 4, 4);
    centre.addEllipse (0, 0, 5, 5);
    plkv::buildCurvePath ({}, stroke, fill, centre, axis, 100.0f, 2.0f);

    EXPECT_EQ (stroke.getBounds().getWidth(), 3.0f);
    EXPECT_EQ (fill.getBounds().getWidth(), 4.0f);
    EXPECT_EQ (centre.getBounds().getWidth(), 5.0f);
}

//==============================================================================
TEST (Icons, PowerIconIsARingOpenAtTheTopWithABar)
{
    const auto path = plkv::powerIconPath();
    const auto b = path.getBounds();
    EXPECT_NEAR (b.getX(), 3.0f, 0.05f);
    EXPECT_NEAR (b.getY(), 2.0f, 0.05f);
    EXPECT_NEAR (b.getRight(), 17.0f, 0.05f);
    EXPECT_NEAR (b.getBottom(), 17.0f, 0.05f);

    EXPECT_TRUE (path.contains (10.0f, 16.0f));  // ring, bottom
    EXPECT_TRUE (path.contains (4.0f, 10.0f));   // ring, left
    EXPECT_TRUE (path.contains (10.0f, 6.0f));   // bar
    // This point is about 6 px from (10, 10), as far as the ring probes at the bottom and on the
    // left. It would be filled if the ring were closed.
    EXPECT_FALSE (path.contains (8.2f, 4.3f));   // the opening, left of the bar
    EXPECT_FALSE (path.contains (11.8f, 4.3f));  // the opening, right of the bar
    EXPECT_FALSE (path.contains (10.0f, 12.5f)); // inside the ring

    auto drawable = plkv::makePowerIcon (juce::Colours::red);
    // The drawable has to carry the very same outline, so its bounds are compared exactly.
    EXPECT_EQ (drawable->getPath().getBounds(), b);
    EXPECT_EQ (drawable->getFill().colour, juce::Colours::red);
}

TEST (Icons, SpeakerWavesLieRightOfTheBody)
{
    const auto path = plkv::speakerIconPath();
    // All five probes lie on the row y = 10 and alternate between filled and empty, which
    // separates the body from the two waves.
    EXPECT_TRUE (path.contains (5.0f, 10.0f));   // body
    EXPECT_FALSE (path.contains (10.9f, 10.0f)); // gap
    EXPECT_TRUE (path.contains (12.8f, 10.0f));  // inner wave
    EXPECT_TRUE (path.contains (15.2f, 10.0f));  // outer wave
    EXPECT_FALSE (path.contains (14.0f, 10.0f)); // between the waves
    EXPECT_NEAR (path.getBounds().getX(), 3.6f, 0.05f);
}

TEST (Icons, RedoIsUndoMirroredAboutTheMiddle)
{
    const auto undo = plkv::undoRedoIconPath (false);
    auto mirrored = undo;
    // The matrix maps x to 40 - x and leaves y alone, a mirror about x = 20.
    mirrored.applyTransform (juce::AffineTransform (-1.0f, 0.0f, 40.0f, 0.0f, 1.0f, 0.0f));
    const auto redo = plkv::undoRedoIconPath (true);

    EXPECT_TRUE (redo.getBounds().toNearestInt() == mirrored.getBounds().toNearestInt());
    int inside = 0;

    // Probes the centres of a 40 by 40 grid. The point at x = 10.5 in one icon has to match x =
    // 29.5 in the other.
    for (float y = 0.5f; y < 40.0f; y += 1.0f)
        for (float x = 0.5f; x < 40.0f; x += 1.0f)
        {
            EXPECT_EQ (redo.contains (x, y), undo.contains (40.0f - x, y)) << x << ", " << y;
            inside += redo.contains (x, y) ? 1 : 0;
        }

    // Two empty paths would also agree at every probe; this rules them out.
    EXPECT_GT (inside, 100);
    // An icon that is its own mirror image would pass the comparison too, so the two must differ.
    EXPECT_FALSE (redo.getBounds() == undo.getBounds());

    std::unique_ptr<juce::Drawable> icon;
    plkv::makeUndoRedoIcon (icon, true, juce::Colours::black);
    ASSERT_NE (dynamic_cast<juce::DrawablePath*> (icon.get()), nullptr);
}

TEST (Icons, DeltaIsAnOutlinedTriangle)
{
    const auto path = plkv::deltaIconPath();
    EXPECT_FALSE (path.contains (16.0f, 16.0f)); // the hollow middle
    EXPECT_TRUE (path.contains (16.0f, 24.0f));  // the base
    EXPECT_NEAR (path.getBounds().getCentreX(), 16.0f, 0.01f);
}

TEST (Icons, BadgeTextIsCentredWithOpticalCorrections)
{
    const Pt centre (20.0f, 30.0f);
    // The correction belongs to the whole text and not to its digits: "1" alone moves 0.25 to the
    // left, while "10" and "12" stay centred. With the centre at (20, 30), "7" ends up at (20.5,
    // 30.25).
    const std::pair<const char*, Pt> cases[] {
        { "10", { 0.0f, 0.0f } }, { "1", { -0.25f, 0.0f } }, { "5", { -0.25f, 0.0f } },
        { "4", { -0.5f, 0.0f } }, { "7", { 0.5f, 0.25f } }, { "12", { 0.0f, 0.0f } },
    };

    for (const auto& [text, shift] : cases)
    {
        const auto c = plkv::numberBadgeTextPath (text, centre).getBounds().getCentre();
        EXPECT_NEAR (c.x, centre.x + shift.x, 1.0e-3f) << text;
        EXPECT_NEAR (c.y, centre.y + shift.y, 1.0e-3f) << text;
    }

    // A transparent fill draws only ring and text, in the current colour.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        // The inner scope ends the Graphics object before the pixels are read, so that its drawing
        // is complete.
        juce::Graphics g (image);
        g.setColour (juce::Colours::blue);
        plkv::drawNumberBadge (g, "", juce::Colours::transparentBlack, { 20.0f, 20.0f });
    }
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
    // The ring's edge is antialiased, so the pixel's own alpha is put into the expected colour and
    // only the hue is compared. The next check makes sure the pixel is not almost transparent.
    EXPECT_EQ (image.getPixelAt (20, 14).getARGB(), juce::Colours::blue.withAlpha ((juce::uint8) image.getPixelAt (20, 14).getAlpha()).getARGB());
    EXPECT_GT (image.getPixelAt (20, 14).getAlpha(), 100);
}

TEST (Icons, HandleShapesByShapeNumber)
{
    juce::Path p;
    Pt anchor;
    const Pt centre (50.0f, 50.0f);

    plkv::makeHandleShape (p, anchor, centre, 2.5f, 0.0f, 1.25f);
    EXPECT_NEAR (p.getBounds().getWidth(), 2.0f * (1.25f + 3.0f), 1.0e-3f); // circle
    EXPECT_EQ (anchor, centre);

    juce::Path square37, square3;
    // The fraction of the shape number is dropped here: 3.7 gives the same square as 3.0.
    plkv::makeHandleShape (square37, anchor, centre, 3.7f, 0.0f, 1.25f);
    plkv::makeHandleShape (square3, anchor, centre, 3.0f, 0.0f, 1.25f);
    EXPECT_EQ (square37.getBounds(), square3.getBounds());
    EXPECT_NEAR (square3.getBounds().getWidth(), 2.0f * 0.25f + 7.0f, 1.0e-4f);

    juce::Path bar0, barNegative;
    Pt anchor0, anchorNegative;
    plkv::makeHandleShape (bar0, anchor0, centre, 0.0f, 1.0f, 0.25f);
    // A negative shape number is drawn as shape 0, with the same bar and the same anchor.
    plkv::makeHandleShape (barNegative, anchorNegative, centre, -1.0f, 1.0f, 0.25f);
    EXPECT_EQ (bar0.getBounds(), barNegative.getBounds());
    EXPECT_EQ (anchor0, anchorNegative);

    // The bar's anchor lies 2 + 0.2 R from the centre towards the angle (R = 8.5 for shape 0).
    EXPECT_NEAR (anchor0.getDistanceFrom (centre), 2.0f + 1.7f, 1.0e-4f);
    // The sine gives the x part, so the angle is measured from the vertical: 3.7 * sin (1) is
    // about 3.11 px to the right.
    EXPECT_NEAR (anchor0.x - centre.x, 3.7f * std::sin (1.0f), 1.0e-4f);
}

} // namespace
