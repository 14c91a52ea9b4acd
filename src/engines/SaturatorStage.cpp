#include "engines/SaturatorStage.h"

#include "dsp/FastPow2.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace plkv
{

double kneePointFromDb (float kneeDb, float boundA, float boundB) noexcept
{
    const float lower = std::min (boundA, boundB);
    const float upper = std::max (boundA, boundB);

    // NaN passes the clamp unchanged and fails the comparison below.
    const float k = kneeDb < lower ? lower : std::min (kneeDb, upper);

    if (! (k < upper))
        return 0.0;

    // 2^x with x rounded to single precision, as for every dB conversion of the engines.
    const auto x = static_cast<float> (static_cast<double> (k) * -dbToLog2Factor);
    return fastPow2 (static_cast<double> (x));
}

int saturatorTypeFromValue (double value) noexcept
{
    if (std::isnan (value))
        return saturatorType::off;

    // Limit first: converting an out-of-range double to int is undefined.
    return static_cast<int> (std::clamp (value, static_cast<double> (INT_MIN), static_cast<double> (INT_MAX)));
}

//==============================================================================
SaturatorStage::SaturatorStage (int initialType) noexcept
    : requestedType (initialType), typeInUse (initialType)
{
}

void SaturatorStage::setKneePoint (double kneePoint) noexcept
{
    // Knee points are fractions of the floor; a NaN would poison every coefficient.
    const double k = kneePoint > 0.0 ? std::min (kneePoint, 1.0) : 0.0;
    publishedKnee.store (k, std::memory_order_relaxed);
    kneeChanged.store (true, std::memory_order_release);
}

void SaturatorStage::takePublishedKnee() noexcept
{
    if (! kneeChanged.exchange (false, std::memory_order_acquire))
        return;

    const double k = publishedKnee.load (std::memory_order_relaxed);

    // Each saturator raises its changed mark only when the value differs from the one it holds.
    classic.setKnees (k, k);
    tape.setKnees (k, k);
    dist.setKnees (k, k);
    hyper.setKnees (k, k);
    clip.setKneeRatios (k, k);
}

void SaturatorStage::prepare (int antialiasingMode) noexcept
{
    takePublishedKnee();
    mode = antialiasingMode;
    typeInUse = getRequestedType();
    withSaturatorInUse (*this, [] (auto& s) { s.reset (true); });
}

void SaturatorStage::setAntialiasingMode (int antialiasingMode) noexcept
{
    mode = antialiasingMode;
    forEachSaturator ([] (auto& s) { s.reset (false); });
}

void SaturatorStage::process (double* const* channels, int numChannels, int numSamples, int rampStep, bool clipInput) noexcept
{
    takePublishedKnee();

    if (! isRunning() || numSamples <= 0)
        return;

    const int n = std::clamp (numChannels, 0, 2);

    if (clipInput)
        for (int ch = 0; ch < n; ++ch)
            for (int i = 0; i < numSamples; ++i)
                channels[ch][i] = std::clamp (channels[ch][i], -10.0, 10.0);

    const int m = mode;
    withSaturatorInUse (*this, [=] (auto& s) { s.process (m, channels, n, numSamples, rampStep, nullptr); });
}

double SaturatorStage::evaluate (double x) const noexcept
{
    double y = x;
    withSaturatorInUse (*this, [x, &y] (const auto& s) { y = s.curveAt (x); });
    return y;
}

} // namespace plkv
