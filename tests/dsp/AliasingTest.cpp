// Alias rejection of the antialiasing modes, measured on a coherent sine: the exponential
// saturator (knee 0, floor 1) driven 12 dB, a full-scale sine on bin 463 of a 4096-point
// spectrum at 44.1 kHz, analysed after 2048 samples of settling.

#include "dsp/HalfbandOversampler.h"
#include "dsp/SoftKneeSaturator.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using namespace plkv;
using namespace plkv::nonlinearFunctions;

constexpr int fftSize = 4096;
constexpr int settle = 2048;
constexpr int signalBin = 463;
constexpr int blockSize = 512;

using Saturator = SoftSaturatorKnee<2, DistortionFnc, 2>;

Saturator makeSaturator()
{
    Saturator s;
    s.setKnees (0.0, 0.0);
    s.setFloors (1.0, 1.0);
    s.setInputGain (4.0);
    s.reset (true);
    return s;
}

std::vector<double> testSine()
{
    std::vector<double> x (settle + fftSize);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (2.0 * std::numbers::pi * signalBin * static_cast<double> (i) / fftSize);
    return x;
}

/** Largest spectral line other than DC and the harmonics below Nyquist, in dB relative to the
    fundamental. The sine is coherent, so every harmonic and alias falls on its own bin. */
double largestAliasDbc (const std::vector<double>& out)
{
    std::vector<double> in (out.end() - fftSize, out.end());
    std::vector<fftw_complex> spectrum (fftSize / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d (fftSize, in.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_execute (plan);
    fftw_destroy_plan (plan);

    auto magnitude = [&spectrum] (int bin) { return std::hypot (spectrum[static_cast<size_t> (bin)][0], spectrum[static_cast<size_t> (bin)][1]); };

    const double fundamental = magnitude (signalBin);
    double worst = 0.0;

    for (int bin = 1; bin <= fftSize / 2; ++bin)
    {
        if (bin % signalBin == 0) // the fundamental and its harmonics below Nyquist
            continue;
        worst = std::max (worst, magnitude (bin));
    }

    return 20.0 * std::log10 (worst / fundamental);
}

std::vector<double> runBaseRate (int mode)
{
    auto saturator = makeSaturator();
    auto x = testSine();

    for (size_t start = 0; start < x.size(); start += blockSize)
    {
        double* ch[] = { x.data() + start };
        bool ran = false;
        saturator.process (mode, ch, 1, static_cast<int> (std::min<size_t> (blockSize, x.size() - start)), 1, &ran);
    }

    return x;
}

std::vector<double> runTwiceOversampled (int mode)
{
    auto saturator = makeSaturator();
    HalfbandOversampler<2>::Holder up, down;
    HalfbandOversampler<2>::create (up);
    HalfbandOversampler<2>::create (down);

    const auto x = testSine();
    std::vector<double> y (x.size());
    std::vector<double> fast (2 * blockSize);

    for (size_t start = 0; start < x.size(); start += blockSize)
    {
        const int n = static_cast<int> (std::min<size_t> (blockSize, x.size() - start));
        HalfbandOversampler<2>::upsampleMinimumPhase (up, x.data() + start, fast.data(), n);

        double* ch[] = { fast.data() };
        bool ran = false;
        saturator.process (mode, ch, 1, 2 * n, 2, &ran);

        HalfbandOversampler<2>::downsampleMinimumPhase (down, fast.data(), y.data() + start, n);
    }

    return y;
}

TEST (Aliasing, SecondOrderAtBaseRateBeatsNaiveByTenDecibels)
{
    const double naive = largestAliasDbc (runBaseRate (0));
    const double second = largestAliasDbc (runBaseRate (2));
    const double first = largestAliasDbc (runBaseRate (1));

    RecordProperty ("naiveDbc", static_cast<int> (std::lround (naive)));
    RecordProperty ("secondOrderDbc", static_cast<int> (std::lround (second)));
    EXPECT_LE (second, naive - 10.0) << "naive " << naive << " dBc, second order " << second << " dBc";
    EXPECT_LT (first, naive) << "first order " << first << " dBc";
}

TEST (Aliasing, SecondOrderAtTwiceTheRateKeepsAliasesBelowMinus75Dbc)
{
    const double second = largestAliasDbc (runTwiceOversampled (2));
    EXPECT_LE (second, -75.0) << second << " dBc";

    // the oversampling alone does not get there
    const double naive = largestAliasDbc (runTwiceOversampled (0));
    EXPECT_LT (second, naive) << "naive at 2x " << naive << " dBc";
}

} // namespace
