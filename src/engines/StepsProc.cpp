/*
 * Drives a staircase shaper from three parameters. Raw values come in through applyParameter,
 * which has shaperValue clamp and convert them before they reach the shaper; shapeSegment then
 * runs the shaper over one stretch of the work buffer.
 */
#include "engines/StepsProc.h"

#include "core/RangeTable.h"
#include "engines/EngineValues.h"

#include <cmath>

namespace plkv
{

StepsProc::StepsProc (NodeConnectionGraph* g)
    : ShaperEngineProc (g, numParameters)
{
    // The last argument is the default: exponent 3 gives 2^3 = 8 steps.
    configureParameter (levelExponent, 24.0f, rampSeconds, 3.0f);
    configureParameter (slope, 5.0f, rampSeconds, 0.0f);
    configureParameter (skew, 1.0f, rampSeconds, 0.5f);

    // The staircase is always followed by the classic saturator.
    outputStage.setRequestedType (saturatorType::classic);
}

StepsProc::~StepsProc() = default;

double StepsProc::shaperValue (int index, double value) noexcept
{
    switch (index)
    {
        // Clamping comes before the power, so with the range 0 to 24 a modulated exponent of 30
        // yields 2^24 = 16777216, not 2^30. Fractions pass: 2.5 gives about 5.66.
        case levelExponent: return std::pow (2.0, static_cast<double> (limitToRange (value, pr::stepsExponent)));
        case slope:         return static_cast<double> (limitToRange (value, pr::stepsSlope));
        case skew:          return static_cast<double> (limitToRange (value, pr::stepsSkew));
        default:            return value;
    }
}

void StepsProc::applyParameter (int index, double value) noexcept
{
    // "nan" or "inf" in a preset: keep what the shaper has.
    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case levelExponent: shaper.setN (shaperValue (index, value)); break;
        case slope:         shaper.setSlope (shaperValue (index, value)); break;
        case skew:          shaper.setSkew (shaperValue (index, value)); break;
        default: break;
    }
}

void StepsProc::prepareEngine()
{
    // Values go in before the reset, so that it already finds the present settings pending.
    applyPresentValues();
    shaper.reset (true);
}

void StepsProc::shapeSegment (int numChannels, int length, const double* segmentStart) noexcept
{
    const int factor = getOversamplingFactor();
    // length counts base-rate samples: at factor 4, a segment of 32 is 128 samples here.
    shaper.process (getAntialiasingMode(), workChannelsAt (segmentStart), numChannels, factor * length, factor, nullptr);
}

void StepsProc::followCurveOf (const StepsProc& source)
{
    followDisplayedValuesOf (source);
}

} // namespace plkv
