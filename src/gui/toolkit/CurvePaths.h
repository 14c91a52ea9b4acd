#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace plkv
{

class DisplayAxis;
class GraphDisplay;

/*  Turning sampled curves into the paths a display fills and strokes. Message thread. */

/** Intersects the segment p1-p2 with p3-p4. `point` receives the intersection of the two lines
    (the midpoint of p2 and p3 when they are parallel in a way no rule covers); `distance` the
    squared distance of that point beyond p2 along the first segment, negative when it lies before
    p2. True when both segments contain the point (or p2 == p3 exactly). */
bool intersectSegments (juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3, juce::Point<float> p4,
                        juce::Point<float>& point, float& distance) noexcept;

/** The closed polygon of `source` (flattened) with every edge moved by `offset` along its normal
    (y2 - y1, x1 - x2) / length: a square grows or shrinks by its winding; a curve and its way back
    become a band 2 |offset| wide. Fewer than two distinct points give an empty path. */
void strokeCurveToPath (juce::Path& result, const juce::Path& source, float offset);

/** The paths of a band curve: samples (a, b) are two levels in dB per x step (a == b for a
    single curve), mapped through `levelAxis` over `width` pixels (sample i at i * width / n).
    - stroke: the band's outline offset by -strokeWidth / 2 (a single curve drawn strokeWidth wide);
    - fill: the area between level 0 and the upper curve, clipped at the top edge;
    - centre: the open line through the middle of each sample pair.
    NaN and infinite levels and anything below -200 dB count as -200 dB; denormals as 0. An empty
    curve leaves the three paths as they were. */
void buildCurvePath (const std::vector<juce::Point<float>>& samples, juce::Path& stroke, juce::Path& fill, juce::Path& centre,
                     const DisplayAxis& levelAxis, float width, float strokeWidth);

/** The same with the display's width and its y axis (which must be set). */
void buildCurvePath (const std::vector<juce::Point<float>>& samples, juce::Path& stroke, juce::Path& fill, juce::Path& centre,
                     const GraphDisplay& display, float strokeWidth);

/** Level limits of the curve paths. */
inline constexpr float curveFloorDecibels = -200.0f;

} // namespace plkv
