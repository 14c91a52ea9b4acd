#include "engines/StepsProc.h"

#include "core/RangeTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace plkv
{

namespace
{
    // A value in single precision, clamped to the range's bounds (in whichever order they are).
    float clampToRange (double value, const ParameterRange& range) noexcept
    {
        const float lower = std::min (range.minimum, range.maximum);
        const float upper = std::max (range.minimum, range.maximum);
        const auto v = static_cast<float> (std::clamp (value, -static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX)));
        return v < lower ? lower : std::min (v, upper);
    }
} // namespace

StepsProc::StepsProc (NodeConnectionGraph* g)
    : ShaperEngineProc (g, numParameters)
{
    configureParameter (levelExponent, 24.0f, rampSeconds, 3.0f);
    configureParameter (slope, 5.0f, rampSeconds, 0.0f);
    configureParameter (skew, 1.0f, rampSeconds, 0.5f);

    // The staircase is always followed by the classic saturator.
    outputStage.setRequestedType (saturatorType::classic);

    for (auto& o : lastModulationOffset)
        o.store (0.0f, std::memory_order_relaxed);
}

StepsProc::~StepsProc() = default;

double StepsProc::shaperValue (int index, double value) noexcept
{
    switch (index)
    {
        case levelExponent: return std::pow (2.0, static_cast<double> (clampToRange (value, pr::stepsExponent)));
        case slope:         return static_cast<double> (clampToRange (value, pr::stepsSlope));
        case skew:          return static_cast<double> (clampToRange (value, pr::stepsSkew));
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
    if (graph != nullptr)
    {
        for (int i = 0; i < numParameters; ++i)
        {
            const auto& p = getModulatedParameter (i);
            applyParameter (i, static_cast<double> (p.target) + static_cast<double> (p.readoutTarget->last));
        }
    }

    for (auto& o : lastModulationOffset)
        o.store (0.0f, std::memory_order_relaxed);

    shaper.reset (true);
}

void StepsProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    ShaperEngineProc::processBlock (buffer, midi);

    for (int i = 0; i < numParameters; ++i)
        lastModulationOffset[static_cast<size_t> (i)].store (getModulatedParameter (i).readoutTarget->last, std::memory_order_relaxed);
}

void StepsProc::shapeSegment (int numChannels, int length, const double* segmentStart) noexcept
{
    const int factor = getOversamplingFactor();
    shaper.process (getAntialiasingMode(), workChannelsAt (segmentStart), numChannels, factor * length, factor, nullptr);
}

double StepsProc::getDisplayValue (int index) const noexcept
{
    if (index < 0 || index >= numParameters)
        return 0.0;

    return static_cast<double> (getModulatedParameter (index).getLatestTarget())
         + static_cast<double> (lastModulationOffset[static_cast<size_t> (index)].load (std::memory_order_relaxed));
}

void StepsProc::followCurveOf (const StepsProc& source)
{
    for (int i = 0; i < numParameters; ++i)
        applyParameter (i, source.getDisplayValue (i));

    prepareToPlay (1000.0, 128);
}

} // namespace plkv
