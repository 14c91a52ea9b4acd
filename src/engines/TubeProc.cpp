#include "engines/TubeProc.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

TubeProc::TubeProc (NodeConnectionGraph* g)
    : ShaperEngineProc (g, numParameters)
{
    configureParameter (distortion, modulationAmount, rampSeconds, defaultDistortion);
    configureParameter (floorAmount, modulationAmount, rampSeconds, defaultFloor);

    for (auto& o : lastModulationOffset)
        o.store (0.0f, std::memory_order_relaxed);
}

TubeProc::~TubeProc() = default;

double TubeProc::clampPercent (double value) noexcept
{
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

    shaper.prepare();
}

void TubeProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    ShaperEngineProc::processBlock (buffer, midi);

    for (int i = 0; i < numParameters; ++i)
        lastModulationOffset[static_cast<size_t> (i)].store (getModulatedParameter (i).readoutTarget->last, std::memory_order_relaxed);
}

void TubeProc::shapeSegment (int numChannels, int length, const double* segmentStart) noexcept
{
    const int factor = getOversamplingFactor();
    shaper.process (getAntialiasingMode(), workChannelsAt (segmentStart), numChannels, factor * length, factor);
}

double TubeProc::getDisplayValue (int index) const noexcept
{
    if (index < 0 || index >= numParameters)
        return 0.0;

    return static_cast<double> (getModulatedParameter (index).getLatestTarget())
         + static_cast<double> (lastModulationOffset[static_cast<size_t> (index)].load (std::memory_order_relaxed));
}

void TubeProc::followCurveOf (const TubeProc& source)
{
    for (int i = 0; i < numParameters; ++i)
        applyParameter (i, source.getDisplayValue (i));

    prepareToPlay (1000.0, 128);
}

} // namespace plkv
