#include "modulators/WavelengthDetector.h"

#include "dsp/VectorOps.h"
#include "graph/AudioProcessorGraphTS.h"
#include "modulators/DownmixToFloat.h"

#include <cmath>
#include <cstring>

namespace plkv
{

static_assert (std::atomic<double>::is_always_lock_free);

void FftWorkspace::resize (int n)
{
    if (n == length)
        return;

    fft = std::make_unique<RealFft> (2 * n, 2 * n);
    jassert (fft->getSize() == 2 * n);
    split.resize (n);
    correlation.resize (2 * n);
    normalized.resize (n / 2);
    tailEnergy.resize (n / 2);
    length = n;
}

//==============================================================================
WavelengthDetector::WavelengthDetector()
{
    frame.reserve (32768);
    workspace.resize (analysisLength);
    setBlockSize (analysisLength);
    ring.clear();
}

void WavelengthDetector::setRate (double newSampleRate, double newDetectionsPerSecond) noexcept
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0 && std::isfinite (newDetectionsPerSecond) && newDetectionsPerSecond > 0.0))
    {
        jassertfalse;
        return;
    }

    sampleRate = newSampleRate;
    detectionsPerSecond = newDetectionsPerSecond;
    hop = juce::jmax (1, static_cast<int> (juce::jlimit (1.0, 1.0e9, newSampleRate * (1.0 / newDetectionsPerSecond))));
    samplesSinceDetection = 0;
    writePosition = 0;
    ring.clear();
}

void WavelengthDetector::setBlockSize (int n)
{
    if (n == blockSize)
        return;

    // The transform is sized for the workspace's length, the only analysis length in use.
    jassert (n == workspace.length);
    blockSize = n;
    ring.setSize (1, n);
    frame.resize (n);
    samplesSinceDetection = 0;
    writePosition = 0;
    ring.clear();
}

void WavelengthDetector::restart() noexcept
{
    samplesSinceDetection = 0;
    writePosition = 0;
    period.store (1e-6, std::memory_order_relaxed);

    // With a hop of at least the analysis length every slot is written before the next detection.
    if (hop < blockSize)
        ring.clear();
}

void WavelengthDetector::process (const float* samples, int count) noexcept
{
    float* r = ring.getWritePointer (0);
    int consumed = 0;

    while (consumed < count)
    {
        const int chunk = juce::jmin (count - consumed, blockSize - writePosition, hop - samplesSinceDetection);
        std::memcpy (r + writePosition, samples + consumed, static_cast<size_t> (chunk) * sizeof (float));
        consumed += chunk;
        writePosition += chunk;

        if (writePosition >= blockSize)
            writePosition = 0;

        samplesSinceDetection += chunk;

        if (samplesSinceDetection >= hop)
        {
            detect();
            samplesSinceDetection = 0;
        }
    }
}

void WavelengthDetector::detect() noexcept
{
    const int n = blockSize;
    const int half = n / 2;

    if (n != workspace.length || n < 6)
        return;

    // Oldest sample first, not windowed.
    const float* r = ring.getReadPointer (0);
    float* x = frame.data();
    std::memcpy (x, r + writePosition, static_cast<size_t> (n - writePosition) * sizeof (float));
    std::memcpy (x + n - writePosition, r, static_cast<size_t> (writePosition) * sizeof (float));

    // The difference function does not see a constant offset, but its rounding does: in single
    // precision an offset's energy swamps what varies, and a constant input would show dips of
    // pure rounding (a period of 342 samples). Without its mean, a constant frame is silence (no
    // dip, one sample) and a period on an offset keeps its digits.
    double mean = 0.0;

    for (int j = 0; j < n; ++j)
        mean += static_cast<double> (x[j]);

    mean /= static_cast<double> (n);

    for (int j = 0; j < n; ++j)
        x[j] = static_cast<float> (static_cast<double> (x[j]) - mean);

    // Linear autocorrelation: the power spectrum of the zero-padded frame, transformed back.
    float* corr = workspace.correlation.data();
    std::memcpy (corr, x, static_cast<size_t> (n) * sizeof (float));
    vec::clear (corr + n, n);

    auto& fft = *workspace.fft;
    float* re = workspace.split.real();
    float* im = workspace.split.imag();
    fft.forward (corr, workspace.split.view());
    vec::scale (re, 0.5f, re, n);
    vec::scale (im, 0.5f, im, n);

    const float dcPower = re[0] * re[0];
    const float nyquistPower = im[0] * im[0];

    for (int m = 1; m < n; ++m)
    {
        re[m] = re[m] * re[m] + im[m] * im[m];
        im[m] = 0.0f;
    }

    re[0] = dcPower;
    im[0] = nyquistPower;
    fft.inverse (workspace.split.view(), corr);
    vec::scale (corr, 1.0f / static_cast<float> (2 * n), corr, 2 * n);

    // Energies of the frame's head and tail for every lag.
    float* head = workspace.normalized.data();
    float* tail = workspace.tailEnergy.data();
    float energy = 0.0f;

    for (int j = 0; j < n; ++j)
        energy += x[j] * x[j];

    head[0] = energy;
    tail[0] = energy;

    for (int tau = 1; tau < half; ++tau)
    {
        tail[tau] = tail[tau - 1] - x[tau - 1] * x[tau - 1];
        head[tau] = head[tau - 1] - x[n - tau] * x[n - tau];
    }

    // Difference function, corrected for the shrinking overlap, and its cumulative-mean
    // normalisation.
    const float step = 1.0f / static_cast<float> (half);
    float t = 0.0f;
    float sum = 0.0f;

    for (int tau = 1; tau < half; ++tau)
    {
        t += step;
        const float correction = ((0.4624f * t - 0.0152f) * t + 0.5528f) * t + 1.0f;
        const float d = (head[tau] + tail[tau] - 2.0f * corr[tau]) * correction;
        corr[tau] = d;
        sum += d;
        head[tau] = d * static_cast<float> (tau) / sum;
    }

    head[0] = 1.0f;

    // Dip search with an early stop about 20 % beyond the first good dip.
    int limit = half - 1;
    int bestLag = 1;
    float bestValue = 1.0f;

    for (int tau = 1; tau < limit;)
    {
        const float p = head[tau - 1], c = head[tau], q = head[tau + 1];

        if (p > c && q >= c)
        {
            const float slope = (q - p) / 4.0f;
            const float v = c + slope * slope / (c - (p + q) / 2.0f);

            if (v < bestValue)
            {
                bestLag = tau;
                bestValue = v;

                if (v < 0.1f)
                    limit = juce::jmin (limit, tau + 1 + tau / 5);
            }

            tau += 2;
        }
        else
        {
            tau += 1;
        }
    }

    // Parabolic refinement on the corrected difference.
    const float a = corr[bestLag - 1], b = corr[bestLag], c = corr[bestLag + 1];
    const float h = (c - a) / 4.0f;
    const float g = (a + c) / 2.0f - b;
    const float shift = std::abs (h) >= std::abs (g) ? 0.0f : -h / g;

    const float f = 1.0f / (static_cast<float> (bestLag) + shift);
    period.store (f > 0.0f && std::isfinite (f) ? 1.0 / (static_cast<double> (f) * sampleRate) : 1e-6, std::memory_order_relaxed);
}

//==============================================================================
WavelengthDetectProc::WavelengthDetectProc (NodeConnectionGraph* g)
    : NodeProc (g, 2, 1)
{
}

WavelengthDetectProc::~WavelengthDetectProc() = default;

void WavelengthDetectProc::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    if (sampleRate != detector.sampleRate || detector.detectionsPerSecond != 10.0)
        detector.setRate (sampleRate, 10.0);

    detector.setBlockSize (WavelengthDetector::analysisLength);
    scratch.setSize (1, juce::jmax (1, maximumBlockSize));
}

void WavelengthDetectProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    bool resumed = false;

    if (! displays.pass (resumed))
        return;

    if (resumed)
        detector.restart();

    if (numConnectedInputs.load (std::memory_order_relaxed) == 0 || ! enabled.load (std::memory_order_relaxed))
        return;

    const bool stereo = isInputConnected (1) && buffer.getNumChannels() > 1;
    downmixToFloat (buffer.getReadPointer (0), buffer.getReadPointer (stereo ? 1 : 0), buffer.getNumSamples(),
                    stereo ? downmixMeanOfTwo : downmixFirstChannel, scratch);
    detector.process (scratch.getReadPointer (0), buffer.getNumSamples());
}

} // namespace plkv
