/*
 * Drives the tube shaper from two percent parameters, clamped on their way in, and runs it over
 * the oversampled work buffer segment by segment.
 */
#include "engines/TubeProc.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

TubeProc::TubeProc (NodeConnectionGraph* g)
    : ShaperEngineProc (g, numParameters)
{
    // The defaults mean 50 - 40 = 10 dB of input gain and a bias of 10^(1 - 0.04 * 25) = 1.
    configureParameter (distortion, modulationAmount, rampSeconds, defaultDistortion);
    configureParameter (floorAmount, modulationAmount, rampSeconds, defaultFloor);
}

TubeProc::~TubeProc() = default;

double TubeProc::clampPercent (double value) noexcept
{
    // A NaN would pass through std::clamp unchanged, hence the finite test in applyParameter.
    return std::clamp (value, 0.0, 100.0);
}

void TubeProc::applyParameter (int index, double value) noexcept
{
    // "nan" or "inf" in a preset: keep what the shaper has.
    if (! std::isfinite (value))
        return;

    if (index == distortion)
        shaper.setDistortion (clampPercent (value));
    else if (index == floorAmount)
        shaper.setFloor (clampPercent (value));
}

void TubeProc::prepareEngine()
{
    applyPresentValues();
    shaper.prepare();
}

void TubeProc::shapeSegment (int numChannels, int length, const double* segmentStart) noexcept
{
    const int factor = getOversamplingFactor();
    shaper.process (getAntialiasingMode(), workChannelsAt (segmentStart), numChannels, factor * length, factor);
}

void TubeProc::followCurveOf (const TubeProc& source)
{
    followDisplayedValuesOf (source);
}

} // namespace plkv
