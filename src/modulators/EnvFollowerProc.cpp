#include "modulators/EnvFollowerProc.h"

#include "dsp/FastPow2.h"
#include "graph/AudioProcessorGraphTS.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

namespace
{
    constexpr double constructorValues[EnvFollowerProc::numParameters] = {
        0.0, 20.0, 0.0, 10.0, -40.0, 1.0, 0.0, 10.0, 0.0, 0.0, 60.0, 0.0,
    };

    /** Level that stands for "no signal" in decibels. */
    constexpr double silenceDb = -1000.0;

    double levelToDb (double x) noexcept { return x > 0.0 ? fastGainToDecibels (x) : silenceDb; }

    /** One-pole coefficient reaching 90 % of a step after `length` samples. */
    double tenPercentCoefficient (int length) noexcept { return std::pow (0.1, 1.0 / static_cast<double> (std::max (1, length))); }

    /** A one-pole follower of |in| that rises with `rise` and falls with `fall` (per-sample
        coefficients), from `state`: out (which may be in) takes it, the last state comes back. */
    double followRiseAndFall (const double* in, double* out, int n, double state, double rise, double fall) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const double a = std::abs (in[i]);
            state = a + (state - a) * (a > state ? rise : fall);
            out[i] = state;
        }

        return state;
    }

    int roundToInt (double v) noexcept { return static_cast<int> (std::round (v)); } // halves away from 0
} // namespace

EnvFollowerProc::EnvFollowerProc (NodeConnectionGraph* g) : NodeProc (g, 2, 1)
{
    for (int i = 0; i < numParameters; ++i)
        parameters[static_cast<size_t> (i)].store (constructorValues[i], std::memory_order_relaxed);

    // Usable before the first preparation: storage for 44.1 kHz and blocks of 1024.
    prepareStorage (44100.0, 1024);
}

EnvFollowerProc::~EnvFollowerProc() = default;

void EnvFollowerProc::setParameter (int index, double value)
{
    if (! juce::isPositiveAndBelow (index, static_cast<int> (numParameters)) || ! std::isfinite (value))
        return;

    if (index == heldLevel)
    {
        heldInputLevel.store (value, std::memory_order_relaxed);
        return;
    }

    parameters[static_cast<size_t> (index)].store (value, std::memory_order_relaxed);

    if (index == lookahead)
        updateLatency (latencyForLookahead (value));
}

double EnvFollowerProc::getParameterValue (int index) const noexcept
{
    if (index == heldLevel)
        return heldInputLevel.load (std::memory_order_relaxed);

    if (! juce::isPositiveAndBelow (index, static_cast<int> (numParameters)))
        return 0.0;

    return parameters[static_cast<size_t> (index)].load (std::memory_order_relaxed);
}

void EnvFollowerProc::prepareStorage (double newSampleRate, int maximumBlockSize)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1.0) ? newSampleRate : 44100.0;
    const int latency = static_cast<int> (std::ceil (msToSamples (maxLookaheadMs)));
    lookaheadLatency.store (latency, std::memory_order_relaxed);
    delayFadeSamples = std::max (1, roundToInt (msToSamples (2.0)));

    // Room for the longest window and the full lookahead, so processing never allocates.
    const int maxWindow = roundToInt (msToSamples (maxWindowMs));
    slidingMaximum.prepare (maxWindow);
    runningRms.reserve (maxWindow);
    delayLine.reserve (latency);

    const int scratch = std::max ({ 1, maximumBlockSize, inputCopy.getNumSamples() });
    inputCopy.setSize (1, scratch, false, false, true);
    followerBuffer.setSize (1, scratch, false, false, true);
}

void EnvFollowerProc::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    prepareStorage (newSampleRate, maximumBlockSize);

    slidingMaximum.clear();
    runningRms.restart();
    smootherState = 0.0;
    transState = 0.0;
    gateOpen = false;

    holdRearm.store (true, std::memory_order_relaxed);
    heldInputLevel.store (0.0, std::memory_order_relaxed);

    // The preparing graph compiles with this latency: nothing to announce.
    prepared.store (false, std::memory_order_relaxed);
    updateLatency (latencyForLookahead (getParameterValue (lookahead)));
    prepared.store (true, std::memory_order_relaxed);
}

int EnvFollowerProc::latencyForLookahead (double lookaheadMs) const noexcept
{
    return std::clamp (lookaheadMs, 0.0, maxLookaheadMs) != 0.0 ? lookaheadLatency.load (std::memory_order_relaxed) : 0;
}

void EnvFollowerProc::updateLatency (int latency)
{
    if (latency == getLatencySamples())
        return;

    setLatencySamples (latency);

    // The graph compensates latencies when it compiles its sequence: ask its owner for a new one.
    if (prepared.load (std::memory_order_relaxed) && graph != nullptr)
        graph->rebuildRequested.store (true);
}

void EnvFollowerProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    if (numConnectedOutputs.load (std::memory_order_relaxed) == 0 && ! pageVisible.load (std::memory_order_relaxed))
        return;

    if (buffer.getNumChannels() < 1)
        return;

    const int numSamples = buffer.getNumSamples();

    // 1. The latency of the lookahead switch (reported by setParameter and preparation).
    const double lookaheadMs = std::clamp (getParameterValue (lookahead), 0.0, maxLookaheadMs);
    const int latency = latencyForLookahead (lookaheadMs);

    // 2. Downmix, and keep non-finite samples out of the detectors' running states.
    const bool wasClear = buffer.hasBeenCleared();
    const double* right = (! wasClear && isInputConnected (1) && buffer.getNumChannels() > 1) ? buffer.getReadPointer (1) : nullptr;
    double* x = buffer.getWritePointer (0);

    if (right != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double v = (x[i] + right[i]) * 0.5;
            x[i] = std::isfinite (v) ? v : 0.0;
        }
    }
    else if (! wasClear)
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0;
    }

    // 3. Lookahead: delay the detector by the latency minus the lead, so that it runs exactly the
    //    lookahead ahead of the compensated audio (a lead below one sample delays by the full
    //    latency). The line always holds the full latency of history, so a new lead reads it at
    //    the new offset instead of starting over from silence.
    const int lead = static_cast<int> (msToSamples (lookaheadMs));
    delayLine.setDelay (latency > 0 ? std::max (0, latency - lead) : 0, delayFadeSamples);
    delayLine.process (x, numSamples);

    // 4. Held level for the meter.
    double peak = 0.0;

    for (int i = 0; i < numSamples; ++i)
        peak = std::max (peak, std::abs (x[i]));

    if (holdRearm.exchange (false, std::memory_order_relaxed))
        heldInputLevel.store (peak, std::memory_order_relaxed);
    else
        heldInputLevel.store (std::max (heldInputLevel.load (std::memory_order_relaxed), peak), std::memory_order_relaxed);

    // 5. Detection.
    const double rounded = std::round (getParameterValue (mode));
    const int detection = (rounded >= 0.0 && rounded <= 3.0) ? static_cast<int> (rounded) : -1;
    const double windowMs = std::clamp (getParameterValue (window), minWindowMs, maxWindowMs);
    const int windowSamples = roundToInt (msToSamples (windowMs));

    switch (detection)
    {
        case peakMode:
            for (int i = 0; i < numSamples; ++i)
                x[i] = std::abs (x[i]);

            slidingMaximum.setWindow (windowSamples);
            slidingMaximum.processBlock (x, numSamples);
            break;

        case rmsMode:
            runningRms.setLength (windowSamples); // at least one sample
            runningRms.processBlock (x, numSamples);
            break;

        case transMode:
            detectTransients (x, numSamples, std::max (1, windowSamples));
            break;

        case thruMode:
        {
            const auto factor = static_cast<double> (static_cast<float> (std::clamp (getParameterValue (amp), -4.0, 4.0)));

            for (int i = 0; i < numSamples; ++i)
                x[i] *= factor;

            return;
        }

        default:
            break; // no detection: the level stages run on the plain signal
    }

    smoothAndMap (x, numSamples);
}

void EnvFollowerProc::detectTransients (double* x, int numSamples, int windowSamples) noexcept
{
    slidingMaximum.setWindow (windowSamples);
    runningRms.setLength (windowSamples);

    if (windowSamples != transWindow || transRecompute)
    {
        transWindow = windowSamples;
        transRecompute = false;
        riseCoefficient = tenPercentCoefficient (windowSamples);
        fallCoefficient = 0.1;
    }

    // Every stage runs sample by sample on its own state, so pieces of the scratch size give the
    // same result as one pass over the block.
    const int piece = std::min (inputCopy.getNumSamples(), followerBuffer.getNumSamples());
    double* rms = inputCopy.getWritePointer (0);
    double* slow = followerBuffer.getWritePointer (0);

    for (int start = 0; start < numSamples; start += piece)
    {
        const int n = std::min (piece, numSamples - start);
        double* p = x + start;

        std::copy (p, p + n, rms);

        for (int i = 0; i < n; ++i)
            p[i] = std::abs (p[i]);

        slidingMaximum.processBlock (p, n);
        runningRms.processBlock (rms, n);

        // A follower of the RMS that rises over about one window and falls at once.
        transState = followRiseAndFall (rms, slow, n, transState, riseCoefficient, fallCoefficient);

        // Open while the RMS stands more than 2.5 dB above its follower, until it falls below 0.5 dB.
        bool open = gateOpen;

        for (int i = 0; i < n; ++i)
        {
            const float d = static_cast<float> (levelToDb (rms[i])) - static_cast<float> (levelToDb (slow[i]));

            if (open ? d < 0.5f : ! (d > 2.5f))
            {
                open = false;
                p[i] = 0.0;
            }
            else
            {
                open = true;
            }
        }

        gateOpen = open;
    }
}

void EnvFollowerProc::smoothAndMap (double* x, int numSamples) noexcept
{
    // Attack and release: one-pole smoothing with 90 % rise and fall times.
    const int na = static_cast<int> (msToSamples (std::clamp (getParameterValue (attack), 0.0, 500.0)));
    const int nr = static_cast<int> (msToSamples (std::clamp (getParameterValue (release), 0.0, 5000.0)));

    if (na != 0 || nr != 0)
    {
        if (na != attackLength || nr != releaseLength)
        {
            attackLength = na;
            releaseLength = nr;
            attackCoefficient = tenPercentCoefficient (na);
            releaseCoefficient = tenPercentCoefficient (nr);
        }

        smootherState = followRiseAndFall (x, x, numSamples, smootherState, attackCoefficient, releaseCoefficient);
    }

    // Decibels, limited to the range above the threshold; then the soft knee in single precision.
    const double thresholdDb = std::clamp (getParameterValue (threshold), -60.0, 10.0);
    const double rangeDb = std::clamp (getParameterValue (range), 0.0, 60.0);
    const double ceiling = thresholdDb + (rangeDb == 60.0 ? 1.0e10 : rangeDb);
    const auto thresholdF = static_cast<double> (static_cast<float> (thresholdDb));

    const auto kneeWidth = static_cast<float> (std::clamp (getParameterValue (knee), 0.0, 60.0));
    const float half = kneeWidth * 0.5f;
    const float gain = static_cast<float> (std::clamp (getParameterValue (amp), -4.0, 4.0)) * 0.025f;
    const float twiceKnee = 2.0f * kneeWidth;

    for (int i = 0; i < numSamples; ++i)
    {
        const double db = std::min (ceiling, levelToDb (x[i]));
        const auto v = static_cast<float> (db - thresholdF);
        float out;

        if (v < -half)
            out = 0.0f;
        else if (v < half)
            out = (v + half) * (v + half) * gain / twiceKnee; // meets v * gain with equal slope at v = half
        else
            out = v * gain;

        x[i] = static_cast<double> (out);
    }
}

} // namespace plkv
