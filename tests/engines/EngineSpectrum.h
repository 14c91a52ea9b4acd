#pragma once

#include "NodeRig.h"
#include "support/AliasFigure.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Spectra of engine outputs, for the harmonic and aliasing measurements of the engine tests.
namespace plkv::test
{

/** Amplitudes of the rectangular-window spectrum of length samples of x from start, bins 0 to
    length / 2, scaled so that a sine of amplitude a centred on a bin reads a (DC reads its mean). */
inline std::vector<double> amplitudeSpectrum (const std::vector<double>& x, size_t start, int length)
{
    std::vector<double> in (x.begin() + static_cast<std::ptrdiff_t> (start), x.begin() + static_cast<std::ptrdiff_t> (start) + length);
    const int numBins = length / 2 + 1;
    auto* spectrum = fftw_alloc_complex (static_cast<size_t> (numBins));
    auto* plan = fftw_plan_dft_r2c_1d (length, in.data(), spectrum, FFTW_ESTIMATE);
    fftw_execute (plan);

    std::vector<double> amplitudes (static_cast<size_t> (numBins));

    for (int bin = 0; bin < numBins; ++bin)
        amplitudes[static_cast<size_t> (bin)] = std::hypot (spectrum[bin][0], spectrum[bin][1]) * (bin == 0 ? 1.0 : 2.0) / length;

    fftw_destroy_plan (plan);
    fftw_free (spectrum);
    return amplitudes;
}

/** The aliasing figure of the engine tables (see tests/support/AliasFigure.h). */
using testSignals::largestNonHarmonicDb;

/** Amplitude of the component at frequency f over whole periods of x[start, start + length). */
inline double amplitudeAt (const std::vector<double>& x, size_t start, size_t length, double f, double rate)
{
    double re = 0.0, im = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * f * static_cast<double> (i) / rate;
        re += x[start + i] * std::cos (phase);
        im += x[start + i] * std::sin (phase);
    }

    return 2.0 * std::hypot (re, im) / static_cast<double> (length);
}

/** Aliasing figures (largestNonHarmonicDb) by quality and phase mode (true: linear). */
using AliasingFigures = std::map<std::pair<int, bool>, double>;

/** One aliasing figure: a fresh stereo rig at 44.1 kHz, configured (quality), set up by setUp
    and prepared for blocks of 1024, runs a sine of the given amplitude on an FFT bin (3715, the
    README tables' 4999.7 Hz, unless given) for 0.3 s of settling plus the 32768 analysed samples
    (0.74 s); the figure is largestNonHarmonicDb of them. */
template <typename Rig>
double aliasingFigure (double amplitude, const std::function<void (Rig&)>& configure, const std::function<void (Rig&)>& setUp, int bin = 3715)
{
    constexpr double rate = 44100.0;
    constexpr int fftLength = 32768;
    const double frequency = bin * rate / fftLength;
    const int settle = static_cast<int> (rate * 0.3);

    Rig rig (true, rate);
    configure (rig);
    setUp (rig);
    rig.prepare (1024);

    const auto x = sine (amplitude, frequency, rate, settle + fftLength);
    const auto out = rig.run ({ x, x }, 1024);
    return largestNonHarmonicDb (out[0], static_cast<size_t> (settle), fftLength, bin);
}

/** The measurement behind the README's aliasing tables: aliasingFigure for every quality and
    phase mode, the rig's quality set as the graph wiring sets it. Prints every figure after label. */
template <typename Rig>
AliasingFigures measureAliasing (const char* label, double amplitude, const std::function<void (Rig&)>& setUp)
{
    AliasingFigures worst;

    for (const int q : { renderQuality::naive, renderQuality::high, renderQuality::higher, renderQuality::max })
    {
        for (const bool linear : { false, true })
        {
            worst[{ q, linear }] = aliasingFigure<Rig> (amplitude, [q, linear] (Rig& rig) { rig.setQuality (q, linear); }, setUp);

            std::printf ("[aliasing] %s %-6s %s phase: largest non-harmonic component %.1f dB re fundamental\n",
                         label, qualityName (q), linear ? "linear " : "minimum", worst[{ q, linear }]);
        }
    }

    return worst;
}

/** An operating point of an engine for aliasingFigure: the tone (amplitude and FFT bin; bin
    3715 is 4999.7 Hz, 7430 is 9999 Hz), the set-up, and the antialiased qualities at which the
    plain kernels leave aliases well above the measurement floor there. */
template <typename Rig>
struct AliasingPoint
{
    const char* label;
    double amplitude;
    int bin;
    std::function<void (Rig&)> setUp;
    std::vector<int> qualities;
};

/** At every point, quality and phase mode, the antialiased figure lies at least marginDb below
    the figure of the same oversampling factor and phase mode with the kernels' plain mode
    (antialiasing mode 0): what the antiderivative kernels take off that the oversampling alone
    does not. Prints both figures. */
template <typename Rig>
void expectKernelsLowerTheAliases (const std::vector<AliasingPoint<Rig>>& points, double marginDb)
{
    for (const auto& point : points)
    {
        for (const int q : point.qualities)
        {
            for (const bool linear : { false, true })
            {
                auto plain = engineSettingsForQuality (q, linear, false);
                plain.antialiasingMode = antialiasingMode::naive;

                const double antialiasedDb =
                    aliasingFigure<Rig> (point.amplitude, [q, linear] (Rig& rig) { rig.setQuality (q, linear); }, point.setUp, point.bin);
                const double plainDb =
                    aliasingFigure<Rig> (point.amplitude, [plain] (Rig& rig) { rig.engine.applyEngineSettings (plain); }, point.setUp, point.bin);

                std::printf ("[aliasing] %s %-6s %s phase: %.1f dB antialiased, %.1f dB with the plain kernels at %dx\n", point.label,
                             qualityName (q), linear ? "linear " : "minimum", antialiasedDb, plainDb, plain.factor);

                EXPECT_LT (antialiasedDb, plainDb - marginDb) << point.label << ", " << qualityName (q) << (linear ? ", linear" : ", minimum") << " phase";
            }
        }
    }
}

} // namespace plkv::test
