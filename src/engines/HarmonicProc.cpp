#include "engines/HarmonicProc.h"

#include "core/RangeTable.h"
#include "dsp/FastPow2.h"
#include "engines/EngineValues.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

namespace
{
    // Harmonics 2 .. 8 start below the range, so that a fresh node carries the fundamental only.
    constexpr float initialLevelDb (int index) noexcept { return index == 0 ? 0.0f : -100.0f; }

    // The level range's lower bound, in whichever order the range holds its bounds.
    double levelLowerBound() noexcept { return static_cast<double> (std::min (pr::harmonicLevel.minimum, pr::harmonicLevel.maximum)); }
} // namespace

//==============================================================================
HarmonicProc::HarmonicProc (NodeConnectionGraph* g)
    : ShaperEngineProc (g, numParameters)
{
    for (int i = 0; i < numParameters; ++i)
        configureParameter (i, modulationAmountDb, rampSeconds, initialLevelDb (i));

    for (auto& p : requestedPhase)
        p.store (false, std::memory_order_relaxed);
}

HarmonicProc::~HarmonicProc() = default;

//==============================================================================
double HarmonicProc::levelGain (double levelDb) noexcept
{
    if (! (levelDb > levelLowerBound()))
        return 0.0;

    // 10^(L/20) as 2^x with x rounded to single precision, as every dB conversion of the engines.
    const auto x = static_cast<float> (levelDb * dbToLog2Factor);
    return fastPow2 (static_cast<double> (x));
}

void HarmonicProc::setParameter (int index, double value)
{
    // "nan" or "inf" in a preset: keep what the node has.
    if (! std::isfinite (value))
        return;

    if (index >= 0 && index < numHarmonics)
    {
        ShaperEngineProc::setParameter (index, static_cast<double> (limitToRange (value, pr::harmonicLevel)));
        return;
    }

    const int phase = index - firstPhaseParameter;

    if (phase >= 0 && phase < numHarmonics)
    {
        const bool inverted = value != 0.0;
        requestedPhase[static_cast<size_t> (phase)].store (inverted, std::memory_order_relaxed);

        // A preview has no graph to prepare it again: the flag signs the next level it is given.
        if (graph == nullptr)
            phaseInUse[static_cast<size_t> (phase)] = inverted;
    }
}

void HarmonicProc::setHarmonicLevel (double levelDb, int index) noexcept
{
    if (index < 0 || index >= numHarmonics || ! std::isfinite (levelDb))
        return;

    double g = levelGain (levelDb);

    if (phaseInUse[static_cast<size_t> (index)])
        g = -g;

    shaper.setWeight (index, g);

    // The odd harmonics carry the slope at 0: T1'(0) = 1, T3'(0) = -3, T5'(0) = 5, T7'(0) = -7.
    if (index % 2 == 0)
    {
        const auto& w = shaper.getWeights();
        gainStage.setInputGain (((w[0] - 3.0 * w[2]) + 5.0 * w[4]) - 7.0 * w[6]);
    }
}

void HarmonicProc::applyParameter (int index, double value) noexcept
{
    setHarmonicLevel (value, index);
}

//==============================================================================
void HarmonicProc::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Phase flags switch here and nowhere else, so an inversion is never heard inside a block.
    for (size_t i = 0; i < phaseInUse.size(); ++i)
        phaseInUse[i] = requestedPhase[i].load (std::memory_order_relaxed);

    ShaperEngineProc::prepareToPlay (sampleRate, maximumBlockSize);
}

void HarmonicProc::prepareEngine()
{
    applyPresentValues();

    // The polynomial starts the first block on its final curve. The gain stage keeps its own
    // ramp: a slope changed here reaches the dry copy over 1000 samples.
    shaper.reset (true);
}

void HarmonicProc::shapeSegment (int numChannels, int length, const double* segmentStart) noexcept
{
    const int factor = getOversamplingFactor();
    const int numOversampled = factor * length;

    shaper.process (getAntialiasingMode(), workChannelsAt (segmentStart), numChannels, numOversampled, factor, nullptr);

    // The gain ramp always advances; its samples matter (and are filled) only in delta mode.
    const int dryChannels = getEngineSettings().deltaMode ? numChannels : 0;
    gainStage.process (dryChannelsAt (segmentStart), dryChannels, numOversampled, factor, nullptr);
}

//==============================================================================
bool HarmonicProc::getRequestedPhase (int index) const noexcept
{
    return index >= 0 && index < numHarmonics && requestedPhase[static_cast<size_t> (index)].load (std::memory_order_relaxed);
}

bool HarmonicProc::isPhaseInverted (int index) const noexcept
{
    return index >= 0 && index < numHarmonics && phaseInUse[static_cast<size_t> (index)];
}

void HarmonicProc::followCurveOf (const HarmonicProc& source)
{
    followDisplayedValuesOf (source);
}

double HarmonicProc::evaluate (double x) const noexcept
{
    double y = shaper.curveAt (inputStage.evaluate (x));

    if (outputStage.isRunning())
        y = outputStage.evaluate (std::clamp (y, -10.0, 10.0));

    return y;
}

} // namespace plkv
