#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace plkv::engineIcons
{

/*  The 40 x 40 curve icons of the engine menu: each engine's one-channel shaper at fixed,
    typical settings, sampled over -1 .. 1 (outputs beyond +-1 run along the edges), stroked and
    clipped to a rounded frame. Message thread.
*/

inline constexpr int iconSize = 40;

/** The static curve of the icon of a "shapertype" (0 .. 4; others give the identity); the
    shaper is built and stood on its settings once, and lives in the returned function. */
std::function<double (double)> makeCurve (int shaperType);

/** The pixel row of an output: 40 below -1, else 20 - 20 min (y, 1); the centre for NaN. */
float rowOf (double y) noexcept;

/** The curve's centre line in icon pixels: 202 points from x = -1 in float steps of 0.01. */
juce::Path sampleCurve (const std::function<double (double)>& curve);

/** The icon: the frame (rounded, corner 4, filled with background, outlined 0.9 px in the ruler
    colour at alpha 128) and the curve's 1.9 px outline in signal, clipped to the frame. */
std::unique_ptr<juce::DrawableComposite> makeIcon (int shaperType, juce::Colour background, juce::Colour ruler, juce::Colour signal);

} // namespace plkv::engineIcons
