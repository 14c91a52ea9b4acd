#include "engines/WaveFolder.h"

#include <cmath>

namespace plkv
{

namespace
{
    // Slope of a segment; startRamp keeps real segments at least 0.001 wide, so only values that
    // no glide has corrected yet (construction defaults) can meet an empty or NaN width.
    double segmentSlope (double dy, double dx) noexcept
    {
        return dx > 0.0 ? dy / dx : 0.0;
    }
} // namespace

//==============================================================================
template <int Variant>
void WaveFoldFnc<Variant>::makeIdentity() noexcept
{
    segmentStart.fill (0.0);
    startValue.fill (0.0);
    slope.fill (1.0);
    f1AtStart.fill (0.0);
    f2AtStart.fill (0.0);
}

template <int Variant>
void WaveFoldFnc<Variant>::updateSegments() noexcept
{
    const int n = std::clamp (count, 0, maxBreakpoints);

    // No polygon to copy a continuation slope from: the curve is the straight line f (x) = x.
    if (n < minimumCount)
    {
        makeIdentity();
        return;
    }

    auto& X = segmentStart;
    auto& Y = startValue;
    auto& S = slope;
    int firstContinued = 0;

    if constexpr (isSymmetric)
    {
        // Segment 0 starts at the origin, segment k at breakpoint k - 1; segment s < n ends at
        // breakpoint s (breakpoint 7 is never a start).
        X[0] = 0.0;
        Y[0] = 0.0;

        for (size_t k = 1; k < numSegments; ++k)
        {
            X[k] = x[k - 1].current;
            Y[k] = y[k - 1].current;
        }

        for (size_t s = 0; s < static_cast<size_t> (n); ++s)
            S[s] = segmentSlope (y[s].current - Y[s], x[s].current - X[s]);

        firstContinued = n;
    }
    else
    {
        // Segment s runs from breakpoint s to breakpoint s + 1; segment 0 also to the left.
        for (size_t k = 0; k < numSegments; ++k)
        {
            X[k] = x[k].current;
            Y[k] = y[k].current;
        }

        for (size_t s = 0; s + 1 < static_cast<size_t> (n); ++s)
            S[s] = segmentSlope (Y[s + 1] - Y[s], X[s + 1] - X[s]);

        firstContinued = n - 1;
    }

    // Past the last breakpoint the last real segment goes on; the segments that start at parked
    // slots lie on that line too, so P, F1 and F2 stay continuous wherever those slots stand.
    for (auto s = static_cast<size_t> (firstContinued); s < numSegments; ++s)
    {
        S[s] = S[s - 1];

        if (s + 1 < numSegments)
            Y[s + 1] = Y[s] + S[s] * (X[s + 1] - X[s]);
    }

    integrate();
}

template <int Variant>
void WaveFoldFnc<Variant>::integrate() noexcept
{
    const auto& X = segmentStart;
    const auto& Y = startValue;
    const auto& S = slope;
    auto& C1 = f1AtStart;
    auto& C2 = f2AtStart;

    C1[0] = 0.0;

    for (size_t s = 0; s + 1 < numSegments; ++s)
    {
        const double dx = X[s + 1] - X[s];
        const double dy = Y[s + 1] - Y[s];
        C1[s + 1] = C1[s] + dx * (Y[s] + dy * 0.5);
    }

    if constexpr (! isSymmetric)
    {
        // -F1 (0), so that F1 (0) = 0 as the zeroed channel histories assume.
        const auto s0 = static_cast<size_t> (findSegment (0.0));
        const double t1 = (Y[s0] - 0.5 * X[s0] * S[s0]) * X[s0] - C1[s0];

        for (auto& c : C1)
            c += t1;
    }

    C2[0] = 0.0;

    for (size_t s = 0; s + 1 < numSegments; ++s)
    {
        const double dx = X[s + 1] - X[s];
        const double dy = Y[s + 1] - Y[s];
        C2[s + 1] = C2[s] + dx * (C1[s] + dx * (Y[s] * 0.5 + dy / 6.0));
    }

    if constexpr (! isSymmetric)
    {
        // -F2 (0)
        const auto s0 = static_cast<size_t> (findSegment (0.0));
        const double t2 = ((X[s0] / 6.0 * S[s0] - Y[s0] * 0.5) * X[s0] + C1[s0]) * X[s0] - C2[s0];

        for (auto& c : C2)
            c += t2;
    }
}

//==============================================================================
template <int NumChannels, typename Fnc>
_WaveFolderInternal<NumChannels, Fnc>::_WaveFolderInternal() noexcept
{
    auto& f = this->function;

    for (size_t k = 0; k < numSlots; ++k)
    {
        const double spread = -1.0 + 2.0 * static_cast<double> (k) / 7.0;
        requestedX[k] = pendingX[k] = pendingY[k] = spread;

        const double standing = Fnc::isSymmetric ? static_cast<double> (k) / 7.0 : spread;
        f.x[k].setImmediately (standing);
        f.y[k].setImmediately (standing);
    }

    f.count = maxBreakpoints;
    pendingCount = maxBreakpoints;
    f.updateSegments();
    this->requestRamp();
}

template <int NumChannels, typename Fnc>
void _WaveFolderInternal<NumChannels, Fnc>::startRamp() noexcept
{
    Base::startRamp();

    auto& f = this->function;
    const double step = this->inverseRampLength;
    const int n = std::clamp (pendingCount, 0, maxBreakpoints);
    f.count = n;

    Fnc::orderPositions (requestedX.data(), pendingX.data(), n);

    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        f.x[i].startTowards (pendingX[i], step);
        f.y[i].startTowards (pendingY[i], step);
    }

    for (auto j = static_cast<size_t> (n); j < numSlots; ++j)
        f.x[j].startTowards (Fnc::parkedX (static_cast<int> (j)), step);

    f.glideStepsLeft = this->getRampLength();
}

template <int NumChannels, typename Fnc>
void _WaveFolderInternal<NumChannels, Fnc>::setPendingX (int slot, double value) noexcept
{
    if (slot < 0 || slot >= maxBreakpoints || ! std::isfinite (value))
        return;

    const auto i = static_cast<size_t> (slot);

    if (requestedX[i] != value)
    {
        requestedX[i] = value;
        pendingX[i] = value;
        this->requestRamp();
    }
}

template <int NumChannels, typename Fnc>
void _WaveFolderInternal<NumChannels, Fnc>::setPendingY (int slot, double value) noexcept
{
    if (slot < 0 || slot >= maxBreakpoints || ! std::isfinite (value))
        return;

    this->writePending (pendingY[static_cast<size_t> (slot)], value);
}

template <int NumChannels, typename Fnc>
void _WaveFolderInternal<NumChannels, Fnc>::setPendingCount (int numBreakpoints) noexcept
{
    const int n = std::clamp (numBreakpoints, 0, maxBreakpoints);

    if (n != pendingCount)
    {
        pendingCount = n;
        this->requestRamp();
    }
}

//==============================================================================
template struct WaveFoldFnc<waveFoldVariant::symmetric>;
template struct WaveFoldFnc<waveFoldVariant::asymmetric>;
template class WaveShapeProcessor<2, WaveFoldFnc<waveFoldVariant::symmetric>, waveShaperRamps::none>;
template class WaveShapeProcessor<1, WaveFoldFnc<waveFoldVariant::symmetric>, waveShaperRamps::none>;
template class WaveShapeProcessor<2, WaveFoldFnc<waveFoldVariant::asymmetric>, waveShaperRamps::none>;
template class _WaveFolderInternal<2, WaveFoldFnc<waveFoldVariant::symmetric>>;
template class _WaveFolderInternal<1, WaveFoldFnc<waveFoldVariant::symmetric>>;
template class _WaveFolderInternal<2, WaveFoldFnc<waveFoldVariant::asymmetric>>;

} // namespace plkv
