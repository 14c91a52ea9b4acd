/*
 * Turns a stream of samples into a decaying power spectrum and draws it as a decibel curve over
 * logarithmically spaced frequencies. push fills a ring and calls makeSpectrum once per hop, which
 * windows the latest fftSize samples, transforms them and merges the result into the power bins.
 * makeCurve reads those bins under the lock, using a spline where points lie closer than the bins
 * and band averages where they lie wider. Changing the rate or the FFT size clears the history,
 * while restart only marks it as stale.
 */
#include "modulators/SpectrumEngine.h"

#include "dsp/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plkv
{

// A four-term cosine window that is 0 at i = 0 (0.5 - 0.5) and 1 in the middle (0.5 + 0.5).
// Dividing by length, not length - 1, makes it periodic, which is what lets setFftSize take evenly
// spaced values of the longest window for a shorter one.
void fillWindow (float* out, int length)
{
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;

    for (int i = 0; i < length; ++i)
    {
        const double x = static_cast<double> (i) / length;
        out[i] = static_cast<float> (0.355768 - 0.487396 * std::cos (twoPi * x) + 0.144232 * std::cos (2.0 * twoPi * x)
                                     - 0.012604 * std::cos (3.0 * twoPi * x));
    }
}

namespace
{
// Takes power, hence the factor 10. The threshold lies at about -200 dB, so the curve meets its
// floor without a step, and NaN ends up there too.
float toDecibels (float v) noexcept
{
    return v > 1.0000006e-20f ? 10.0f * std::log10 (v) : -200.0f;
}

/** A bin position as an int, limited to [0, limit] before the conversion. */
int binIndex (double position, int limit) noexcept
{
    return static_cast<int> (juce::jlimit (0.0, static_cast<double> (limit), position));
}

bool isValidFftSize (int n) noexcept
{
    return n >= SpectrumEngine::minFftSize && n <= SpectrumEngine::maxFftSize && juce::isPowerOfTwo (n);
}
} // namespace

SpectrumEngine::SpectrumEngine()
    : fft (minFftSize, maxFftSize)
{
    ring.reserve (maxFftSize);
    frame.resize (maxFftSize);
    power.reserve (maxBins);
    split.resize (maxBins);
    window.data.reserve (maxFftSize);
    masterWindow.resize (maxFftSize);
    fillWindow (masterWindow.data(), maxFftSize);

    // Needs masterWindow filled, since the shorter windows are picked from it.
    setFftSize (minFftSize);
    setRate (44100.0, 20.0);
}

SpectrumEngine::~SpectrumEngine() = default;

void SpectrumEngine::setRate (double newSampleRate, double newSpectraPerSecond) noexcept
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
    {
        jassertfalse;
        return;
    }

    const juce::ScopedLock sl (lock);
    sampleRate = newSampleRate;
    spectraPerSecond = newSpectraPerSecond;

    // Below 20 Hz (never run) a hop of 0 would stall push; one sample keeps it moving.
    const double hop = newSpectraPerSecond > 0.0 ? newSampleRate / newSpectraPerSecond : 0.0;
    // 44100 Hz at 20 spectra per second gives a hop of 2205 samples.
    hopSize = std::isfinite (hop) ? juce::jmax (1, static_cast<int> (juce::jlimit (1.0, 1.0e9, hop))) : 1;
    // Also needed for push: a samplesSinceSpectrum left above a new, shorter hop would make its
    // chunk negative.
    clear();
}

void SpectrumEngine::setFftSize (int n) noexcept
{
    if (n == fftSize)
        return;

    // A size the engine cannot run is ignored.
    if (! isValidFftSize (n))
        return;

    const juce::ScopedLock sl (lock);
    fftSize = n;
    fft.setSize (n);
    ring.resize (n);
    frame.resize (n);

    // The periodic window of length n is every (max / n)-th value of the longest one.
    window.data.resize (n);
    window.length = n;
    const int stride = maxFftSize / n;

    for (int i = 0; i < n; ++i)
        window.data[i] = masterWindow[i * stride];

    double sum = 0.0;

    for (int i = 0; i < n; ++i)
        sum += window.data[i];

    // The cosines cancel over whole periods, so the mean is about 0.355768 and the window is
    // scaled by about 2.81. Its average becomes 1, and windowing then leaves a steady level
    // unchanged.
    const auto mean = static_cast<float> (sum / n);
    vec::scale (window.data.data(), 1.0f / mean, window.data.data(), n);

    split.resize (n / 2 + 1);
    power.resize (n / 2 + 1);
    clear();
}

void SpectrumEngine::clear() noexcept
{
    const juce::ScopedLock sl (lock);
    samplesSinceSpectrum = 0;
    writePosition = 0;
    vec::clear (ring.data(), ring.size());
    std::fill (power.begin(), power.end(), floorPower);
    // The zeroed ring counts as fully written silence, so makeSpectrum copies it like real
    // samples.
    filled = fftSize;
    startFromFloor = false;
}

// Leaves the ring and the power bins untouched and only marks them: filled = 0 hides the old
// samples, and startFromFloor makes the next spectrum ignore the old power. Until that one is
// made, makeCurve still draws the old bins. It changes push's fields without locking, so the two
// must not overlap.
void SpectrumEngine::restart() noexcept
{
    samplesSinceSpectrum = 0;
    writePosition = 0;
    filled = 0;
    startFromFloor = true;
    newData.store (false, std::memory_order_relaxed);
}

void SpectrumEngine::push (const float* samples, int count, double blockTime) noexcept
{
    int remaining = count;
    int consumed = 0;

    while (remaining > 0)
    {
        // A chunk ends at the ring's end or at a hop, whichever comes first. With fftSize 2048 and
        // hop 2205, a block of 2205 from position 0 is copied as 2048 and 157 samples, and then
        // one spectrum is made.
        const int chunk = juce::jmin (remaining, fftSize - writePosition, hopSize - samplesSinceSpectrum);
        std::memcpy (ring.data() + writePosition, samples + consumed, static_cast<size_t> (chunk) * sizeof (float));

        writePosition += chunk;
        filled = std::min (fftSize, filled + chunk);

        if (writePosition >= fftSize)
            writePosition = 0;

        samplesSinceSpectrum += chunk;
        consumed += chunk;
        remaining -= chunk;

        if (samplesSinceSpectrum >= hopSize)
        {
            makeSpectrum (blockTime + consumed / sampleRate);
            samplesSinceSpectrum = 0;
        }
    }
}

void SpectrumEngine::makeSpectrum (double time) noexcept
{
    const int n = fftSize;
    const int half = n / 2;

    // Oldest sample first. Until the ring has filled after a restart its slots from writePosition
    // on were not written since: silence.
    const int tail = n - writePosition;

    // After a restart writing began at slot 0, so filled equals writePosition until the ring
    // wraps. With n = 8 and 3 samples written, the frame is five zeros followed by slots 0 to 2.
    if (filled < n)
        vec::clear (frame.data(), tail);
    else
        std::memcpy (frame.data(), ring.data() + writePosition, static_cast<size_t> (tail) * sizeof (float));

    std::memcpy (frame.data() + tail, ring.data(), static_cast<size_t> (writePosition) * sizeof (float));
    vec::multiply (frame.data(), window.data.data(), frame.data(), n);

    auto* re = split.real();
    auto* im = split.imag();
    fft.forward (frame.data(), split.view());

    // The plain DFT, with Nyquist unpacked into its own bin.
    vec::scale (re, 0.5f, re, half);
    vec::scale (im, 0.5f, im, half);
    // The transform keeps the real Nyquist value in im[0], which has to be copied out before it is
    // zeroed.
    re[half] = im[0];
    im[0] = 0.0f;
    im[half] = 0.0f;

    // Taken only after the transform, so the lock is held briefly, and push never waits for a
    // curve. A skipped refresh leaves startFromFloor set for the next hop.
    const juce::ScopedTryLock stl (lock);

    if (! stl.isLocked())
        return; // a curve is being read: this refresh is skipped

    spectrumTime = time;

    const float scale = (2.0f * fft.getInverseSize()) * (2.0f * fft.getInverseSize());
    const float safeDecay = std::isfinite (decay) && decay > 0.0f ? decay : 0.0f;

    // The factor changes only with the decay, the hop or the rate.
    if (safeDecay != decayDb || hopSize != decayHop || sampleRate != decayRate)
    {
        // At a hop of 2205, 44100 Hz and a decay of 20, q is about -0.166 and the amplitude factor
        // 0.891, a fall of 1 dB per hop. Squaring gives 0.794 for power. A decay of 0 gives a
        // factor of 1, so peaks hold.
        const float q = -0.1660964f * (static_cast<float> (hopSize) * safeDecay) / static_cast<float> (sampleRate);
        const float amplitudeFactor = std::exp2 (q);
        decayFactor = amplitudeFactor * amplitudeFactor;
        decayDb = safeDecay;
        decayHop = hopSize;
        decayRate = sampleRate;
    }

    const float g = decayFactor;
    auto* p = power.data();
    const int bins = power.size();
    float largest = 0.0f;

    if (startFromFloor)
    {
        startFromFloor = false;

        for (int k = 0; k < bins; ++k)
        {
            p[k] = std::max (floorPower * g + 1e-18f, (re[k] * re[k] + im[k] * im[k]) * scale);
            largest = std::max (largest, p[k]);
        }
    }
    else
    {
        for (int k = 0; k < bins; ++k)
        {
            // A louder bin is taken at once, a quieter one fades by g. The small addend keeps
            // fading bins out of the subnormal float range.
            p[k] = std::max (p[k] * g + 1e-18f, (re[k] * re[k] + im[k] * im[k]) * scale);
            largest = std::max (largest, p[k]);
        }
    }

    if (largest >= publishThreshold)
        newData.store (true, std::memory_order_release);
}

int SpectrumEngine::splinePointCount (int n, double rate, int points, double minFrequency, double maxFrequency) noexcept
{
    if (points < 2)
        return 0;

    const int bins = n / 2 + 1;
    const double binWidth = (rate / 2.0) / bins;
    const float r = std::pow (static_cast<float> (maxFrequency) / static_cast<float> (minFrequency), 1.0f / static_cast<float> (points - 1));
    // Solves for the index where the gap between neighbouring points, (r - 1) * minFrequency *
    // r^s, reaches three bins. For n = 2048, 48000 Hz and 301 points from 20 to 20000 Hz, three
    // bins are 70.2 Hz and s is 217.8, so 218 points (up to about 3 kHz) use the spline.
    const double s = std::log (3.0 * binWidth / ((static_cast<double> (r) - 1.0) * minFrequency)) / std::log (static_cast<double> (r));

    // Points so close that r rounds to 1 give +infinity, and all of them use the spline.
    if (! std::isfinite (s))
        return s > 0.0 ? points : 0;

    return static_cast<int> (juce::jlimit (0.0, static_cast<double> (points), std::round (s)));
}

void SpectrumEngine::makeCurve (float* out, int points, double* time, double minFrequency, double maxFrequency)
{
    jassert (points >= 1 && minFrequency > 0.0 && maxFrequency > minFrequency);

    const juce::ScopedLock sl (lock);

    const int bins = fft.getNumBins();
    const int count = power.size();
    const double binsPerHz = bins / (sampleRate / 2.0);
    const double ratio = points > 1 ? std::pow (maxFrequency / minFrequency, 1.0 / (points - 1)) : 1.0;
    const double sqrtRatio = std::sqrt (ratio);
    const int splinePoints = splinePointCount (fftSize, sampleRate, points, minFrequency, maxFrequency);
    const float* p = power.data();

    // Bin positions are limited before any conversion to int, so that no range can overflow it;
    // the limits lie beyond the last bin, where the clamped indices read the same values anyway.
    auto splinePosition = [binsPerHz, count] (double f) { return static_cast<float> (juce::jlimit (-2.0, count + 2.0, binsPerHz * f)); };
    auto clampBin = [count] (int i) { return juce::jlimit (0, count - 1, i); };

    double f = minFrequency;
    int i = 0;

    if (splinePoints > 0)
    {
        // A sliding window of four bins' dB values, each bin converted once.
        float e[4];
        int base = static_cast<int> (std::floor (splinePosition (minFrequency)));

        for (int j = 0; j < 4; ++j)
            e[j] = toDecibels (p[clampBin (base - 1 + j)]);

        for (; i < splinePoints; ++i, f *= ratio)
        {
            const float m = splinePosition (f);
            const int o = static_cast<int> (std::floor (m));
            const float t = m - static_cast<float> (o);

            if (o != base)
            {
                const int shift = o - base;

                // e[j] holds bin base - 1 + j, so a step of one bin keeps three values and
                // converts one.
                if (shift > 0 && shift < 4)
                {
                    for (int j = 0; j + shift < 4; ++j)
                        e[j] = e[j + shift];

                    for (int j = 4 - shift; j < 4; ++j)
                        e[j] = toDecibels (p[clampBin (o - 1 + j)]);
                }
                else
                {
                    for (int j = 0; j < 4; ++j)
                        e[j] = toDecibels (p[clampBin (o - 1 + j)]);
                }

                base = o;
            }

            // A uniform cubic B-spline: it smooths and need not pass through the bins. On a bin (t
            // = 0) with 0 dB between two neighbours at -60 dB it gives -120 / 6 = -20 dB.
            const float a = e[0], b = e[1], c = e[2], d = e[3];
            out[i] = (a + 4.0f * b + c) / 6.0f + (c - a) / 2.0f * t + ((a + c) / 2.0f - b) * t * t
                   + ((d - a) / 6.0f + (b - c) / 2.0f) * t * t * t;
        }
    }

    if (i < points)
    {
        int lo = clampBin (binIndex (binsPerHz * f / sqrtRatio + 0.5, count));

        for (; i < points; ++i, f *= ratio)
        {
            // The band ends half a point step above f, and lo = hi starts the next one there, so
            // no bin counts twice. Power is averaged before the conversion to decibels; an empty
            // band reads -200 dB.
            const int hi = juce::jmin (count - 1, binIndex (binsPerHz * f * sqrtRatio + 0.5, count));
            double sum = 0.0;

            for (int k = lo; k < hi; ++k)
                sum += p[k];

            out[i] = toDecibels (hi > lo ? static_cast<float> (sum / (hi - lo)) : 0.0f);
            lo = hi;
        }
    }

    *time = spectrumTime;
}

} // namespace plkv
