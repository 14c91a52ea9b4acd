/*
 * Turns pairs of level samples into three paths for drawing a curve: an outline, a fill and a
 * centre line. buildCurvePath cleans the levels, converts them to pixels in one call and traces
 * the fill and a closed band between the two curves. strokeCurveToPath then shifts each edge of
 * that band sideways and joins neighbours at the corners. intersectSegments supports the joining:
 * its result and signed squared distance decide whether a corner is kept, cut or bridged.
 */
#include "gui/toolkit/CurvePaths.h"

#include "gui/toolkit/DisplayAxis.h"
#include "gui/toolkit/GraphDisplay.h"

#include <cfloat>
#include <cmath>

namespace plkv
{

using Pt = juce::Point<float>;

bool intersectSegments (Pt p1, Pt p2, Pt p3, Pt p4, Pt& point, float& distance) noexcept
{
    // Offset edges on a straight run already share this point. Returning here also keeps such
    // parallel edges away from the zero divisor.
    if (p2 == p3)
    {
        point = p2;
        distance = 0.0f;
        return true;
    }

    const auto d1 = p2 - p1;
    const auto d2 = p4 - p3;
    const float divisor = d1.x * d2.y - d2.x * d1.y;

    if (divisor != 0.0f)
    {
        const float inverse = 1.0f / divisor;
        // a1 is the position along the first segment, 0 at p1 and 1 at p2. For (0,0)-(10,0)
        // against (12,-5)-(12,5) it is 120 / 100 = 1.2, so the lines cross at (12,0).
        const float a1 = ((p1.y - p3.y) * d2.x - (p1.x - p3.x) * d2.y) * inverse;
        point = p1 + d1 * a1;

        if (a1 >= 0.0f && a1 <= 1.0f)
        {
            const float a2 = ((p1.y - p3.y) * d1.x - (p1.x - p3.x) * d1.y) * inverse;

            if (a2 >= 0.0f && a2 <= 1.0f)
            {
                distance = 0.0f;
                return true;
            }
        }

        // Squared length from p2 to the crossing, positive beyond p2 and negative before it. With
        // a1 = 1.2 and a length of 10 it is 0.04 * 100 = 4. The caller must therefore compare it
        // with a squared limit.
        distance = (a1 - 1.0f) * (a1 - 1.0f) * (d1.x * d1.x + d1.y * d1.y);

        if (a1 < 1.0f)
            distance = -distance;

        return false;
    }

    const bool firstHasLength = d1.x != 0.0f || d1.y != 0.0f;
    const bool secondHasLength = d2.x != 0.0f || d2.y != 0.0f;

    // Two segments with length and a zero divisor are parallel, or their products were too small
    // for a float. The four branches handle the axis-aligned cases of the latter by dividing by a
    // single non-zero component.
    if (firstHasLength && secondHasLength)
    {
        if (d1.y == 0.0f && d2.y != 0.0f)
        {
            const float a = (p1.y - p3.y) / d2.y;
            point = { p3.x + a * d2.x, p1.y };
            distance = (point.x - p2.x) * (point.x - p2.x);

            if ((p2.x > p1.x) == (point.x < p2.x))
                distance = -distance;

            return a >= 0.0f && a <= 1.0f;
        }

        if (d2.y == 0.0f && d1.y != 0.0f)
        {
            const float a = (p3.y - p1.y) / d1.y;
            point = { p1.x + a * d1.x, p3.y };
            distance = ((a - 1.0f) * d1.x) * ((a - 1.0f) * d1.x);

            if (a < 1.0f)
                distance = -distance;

            return a >= 0.0f && a <= 1.0f;
        }

        if (d1.x == 0.0f && d2.x != 0.0f)
        {
            const float a = (p1.x - p3.x) / d2.x;
            point = { p1.x, p3.y + a * d2.y };
            distance = (point.y - p2.y) * (point.y - p2.y);

            if ((p2.y > p1.y) == (point.y < p2.y))
                distance = -distance;

            return a >= 0.0f && a <= 1.0f;
        }

        if (d2.x == 0.0f && d1.x != 0.0f)
        {
            const float a = (p3.x - p1.x) / d1.x;
            point = { p3.x, p1.y + a * d1.y };
            distance = ((a - 1.0f) * d1.y) * ((a - 1.0f) * d1.y);

            if (a < 1.0f)
                distance = -distance;

            return a >= 0.0f && a <= 1.0f;
        }
    }

    // For an edge that doubles straight back, p2 and p3 lie on opposite sides of the corner, so
    // their midpoint is the corner itself. Distance 0 makes strokeCurveToPath emit it as a plain
    // join.
    point = { 0.5f * (p2.x + p3.x), 0.5f * (p2.y + p3.y) };
    distance = 0.0f;
    return false;
}

void strokeCurveToPath (juce::Path& result, const juce::Path& source, float offset)
{
    std::vector<Pt> points;
    std::vector<Pt> normals;
    std::vector<Pt> directions;

    for (juce::PathFlatteningIterator it (source); it.next();)
    {
        const Pt start (it.x1, it.y1), end (it.x2, it.y2);

        // An edge without length has no direction, and dividing by its length below would give
        // NaN.
        if (start == end)
            continue;

        const auto delta = end - start;
        const float length = std::hypot (delta.x, delta.y);
        points.push_back (start);
        // Perpendicular to the edge and |offset| long. An edge running right with offset 2 moves
        // by (0,-2), up on the screen; a negative offset moves it down.
        normals.push_back (Pt (delta.y, -delta.x) * (offset / length));
        directions.push_back (delta / length);
    }

    // The source has been read completely by now, so result and source may be the same path. With
    // fewer than two edges the result stays empty.
    result.clear();
    const size_t k = points.size();

    if (k < 2)
        return;

    // Close the polygon: vertices 1 .. k-1 and then 0 are visited, each corner once.
    points.push_back (points[0]);
    // The last pass, i = k, reads points[k + 1] and normals[k], so two points but only one normal
    // are repeated.
    points.push_back (points[1]);
    normals.push_back (normals[0]);
    directions.push_back (directions[0]);

    // Corner k joins the last edge, taken as running back to point 0 (an open source path does
    // not end there), to the first one.
    {
        const auto delta = points[k] - points[k - 1];
        const float length = std::hypot (delta.x, delta.y);
        directions[k - 1] = length > 0.0f ? delta / length : directions[k - 1];
    }

    bool first = true;
    // Squared to match the distance from intersectSegments. At a right angle the offset edges run
    // on by |offset|, which lies just at the limit; sharper outer corners exceed it.
    const float limit = offset * offset;

    auto emit = [&] (Pt p)
    {
        if (first)
            result.startNewSubPath (p);
        else
            result.lineTo (p);

        first = false;
    };

    for (size_t i = 1; i <= k; ++i)
    {
        const auto aStart = points[i - 1] + normals[i - 1];
        const auto aEnd = points[i] + normals[i - 1];
        const auto bStart = points[i] + normals[i];
        const auto bEnd = points[i + 1] + normals[i];

        Pt p;
        float d = 0.0f;

        if (intersectSegments (aStart, aEnd, bStart, bEnd, p, d))
        {
            emit (p);
        }
        else if (d > limit)
        {
            // Cuts a sharp corner with two points instead of one long spike. For the negative
            // offset that buildCurvePath passes, subtracting moves forward past aEnd: offset -1
            // gives one pixel along the edge.
            emit (aEnd - directions[i - 1] * offset);
            emit (bStart + directions[i] * offset);
        }
        else if (d < 0.0f || std::isnan (d))
        {
            // The edges cross before aEnd or nowhere usable, so both ends are kept and bridged.
            // NaN fails every comparison and needs its own test.
            emit (aEnd);
            emit (bStart);
        }
        else
        {
            emit (p);
        }
    }

    result.closeSubPath();
}

namespace
{
    float cleanLevel (float v) noexcept
    {
        // Infinities of either sign and NaN all go to the floor, so no such level reaches the axis
        // conversion.
        if (! std::isfinite (v))
            return curveFloorDecibels;

        if (v != 0.0f && std::abs (v) < FLT_MIN)
            return 0.0f;

        return v < curveFloorDecibels ? curveFloorDecibels : v;
    }
} // namespace

void buildCurvePath (const std::vector<Pt>& samples, juce::Path& stroke, juce::Path& fill, juce::Path& centre,
                     const DisplayAxis& levelAxis, float width, float strokeWidth)
{
    const auto n = samples.size();

    // Returns before any path is touched: without samples the caller's three paths keep their
    // previous contents.
    if (n == 0)
        return;

    // The x levels fill the first half and the y levels the second, so one toPixels call converts
    // both curves; A and B then point at the halves.
    std::vector<float> levels (2 * n), pixels (2 * n);

    for (size_t i = 0; i < n; ++i)
    {
        levels[i] = cleanLevel (samples[i].x);
        levels[n + i] = cleanLevel (samples[i].y);
    }

    levelAxis.toPixels (levels.data(), pixels.data(), static_cast<int> (2 * n));
    const float* A = pixels.data();
    const float* B = pixels.data() + n;

    const float base = levelAxis.toPixel (0.0);
    // Samples sit at the left edge of their steps: 100 samples over 300 px are 3 px apart and the
    // last is at 297. The fill continues level from there to beyond the right edge.
    const float step = width / static_cast<float> (n);
    const auto x = [step] (size_t i) { return static_cast<float> (i) * step; };

    // Fill: level 0 up to the upper curve; above the top edge it follows the lower one, or the edge.
    auto fillLevel = [&] (size_t i)
    {
        // Pixel 0 is the top edge. A = -5 with B = 8 gives 0, and A = -5 with B = -2 gives -2.
        if (A[i] >= 0.0f)
            return A[i];

        return B[i] > 0.0f ? 0.0f : B[i];
    };

    fill.clear();
    fill.startNewSubPath (-1.0f, base);
    const float f0 = fillLevel (0);
    fill.lineTo (-1.0f, std::isfinite (f0) ? f0 : base);

    for (size_t i = 0; i < n; ++i)
        fill.lineTo (x (i), fillLevel (i));

    fill.lineTo (width + 1.0f, fillLevel (n - 1));
    fill.lineTo (width + 1.0f, base);
    fill.closeSubPath();

    juce::Path band;
    band.preallocateSpace (static_cast<int> (6 * n + 12));
    band.startNewSubPath (-1.0f, base);
    band.lineTo (-1.0f, A[0]);

    for (size_t i = 0; i < n; ++i)
        band.lineTo (x (i), A[i]);

    for (size_t i = n; i-- > 0;)
        band.lineTo (x (i), B[i]);

    band.lineTo (-1.0f, B[0]);
    band.closeSubPath();

    strokeCurveToPath (stroke, band, -0.5f * strokeWidth);

    centre.clear();
    centre.startNewSubPath (0.0f, 0.5f * (A[0] + B[0]));

    for (size_t i = 1; i < n; ++i)
        centre.lineTo (x (i), 0.5f * (A[i] + B[i]));
}

void buildCurvePath (const std::vector<Pt>& samples, juce::Path& stroke, juce::Path& fill, juce::Path& centre,
                     const GraphDisplay& display, float strokeWidth)
{
    jassert (display.yAxis != nullptr);

    // jassert stops nothing in a release build, so the test is repeated; without an axis the paths
    // stay unchanged.
    if (display.yAxis != nullptr)
        buildCurvePath (samples, stroke, fill, centre, *display.yAxis, static_cast<float> (display.getWidth()), strokeWidth);
}

} // namespace plkv
