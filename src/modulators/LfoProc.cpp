/*
 * Generates a low-frequency control signal whose parameters can ramp and be modulated within a
 * block. processBlock aligns the phase to the host when needed, lets each record turn its
 * modulation input into change points, then walks through them so that generate renders spans with
 * constant live values. generate advances the shared phase and hands each span to smooth, which
 * filters it in place. prepareToPlay must come before rendering, since it sets the sample period
 * and reserves the change points.
 */
#include "modulators/LfoProc.h"

#include "core/Tuning.h"
#include "graph/AudioProcessorGraphTS.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plkv
{

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Uses floor, not truncation, so negative phases wrap upwards: -0.25 gives 0.75.
    double frac (double x) noexcept { return x - std::floor (x); }

    /** Single-precision value limited to 0..1 (NaN gives 0). */
    float unitRange (double v) noexcept
    {
        const auto f = static_cast<float> (v);
        return f > 0.0f ? std::min (f, 1.0f) : 0.0f;
    }
} // namespace

LfoProc::LfoProc (NodeConnectionGraph* g) : NodeProc (g, 4, 1)
{
    const double startValues[numParameters] = { 1.0, 0.5, 0.0, 0.0, 0.0, 0.0 };

    for (int i = 0; i < numParameters; ++i)
        parameters[static_cast<size_t> (i)].store (startValues[i], std::memory_order_relaxed);

    // (modulation input, parameter, semitones or units per unit of modulation)
    records[0].configure (0, frequency, 48.0f, 1.0f);
    records[1].configure (1, amplitude, 1.0f, 0.5f);
    // The channels cross here: smoothing listens to input 3 and phase offset to input 2, while the
    // record order must stay equal to the parameter order that setParameter indexes by.
    records[2].configure (3, smoothing, 1.0f, 0.0f);
    records[3].configure (2, phaseOffset, 1.0f, 0.0f);

    for (auto& r : records)
        r.setRampTime (0.05f);

    for (size_t i = 0; i < liveValues.size(); ++i)
        liveValues[i] = startValues[i];

    randomValue = drawRandomValue();
}

LfoProc::~LfoProc() = default;

//==============================================================================
void LfoProc::setParameter (int index, double value)
{
    if (! juce::isPositiveAndBelow (index, static_cast<int> (numParameters)) || ! std::isfinite (value))
        return;

    // Records are in parameter order 0..3.
    if (index < static_cast<int> (records.size()))
        records[static_cast<size_t> (index)].setTarget (value);

    // For parameters 0 to 3 this is the ramp's target; while rendering, processBlock overwrites it
    // with the value in force at each change point.
    parameters[static_cast<size_t> (index)].store (value, std::memory_order_relaxed);
}

double LfoProc::getParameterValue (int index) const noexcept
{
    if (! juce::isPositiveAndBelow (index, static_cast<int> (numParameters)))
        return 0.0;

    return parameters[static_cast<size_t> (index)].load (std::memory_order_relaxed);
}

double LfoProc::rateFor (double note, int syncModeValue, double bpm) noexcept
{
    double f = tuningReferenceA4.load (std::memory_order_relaxed) * std::exp2 ((note - 69.0) * (1.0 / 12.0));
    f = f > minFrequency ? std::min (f, maxFrequency) : minFrequency; // NaN gives the minimum

    // The limits apply before the tempo, to cycles per beat: 0.5 at 120 bpm gives 1 Hz, and 100
    // gives 200 Hz.
    return syncModeValue == 1 ? f * bpm * (1.0 / 60.0) : f;
}

//==============================================================================
void LfoProc::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1.0) ? newSampleRate : 44100.0;
    samplePeriod = 1.0 / sampleRate;
    controlStep = ModulatedParameter::controlStepForSampleRate (sampleRate);

    for (auto& r : records)
        r.reservePoints (maximumBlockSize, controlStep);

    reset();
}

void LfoProc::reset()
{
    smoothingRestart = true;
    // The marker -1 is also a usable phase: its fraction is 0, so without a host position the
    // waveforms start at the beginning of a cycle.
    phase = resyncPending;
    randomMarker = -1.0f;
    randomValue = drawRandomValue();

    // Takes any pending value at once and makes the next ones jump until a block has rendered.
    for (auto& r : records)
        r.prepare();
}

float LfoProc::drawRandomValue() noexcept
{
    return random.nextFloat() * 2.0f - 1.0f;
}

double LfoProc::currentBpm() const noexcept
{
    const double bpm = graph != nullptr ? graph->transportInfo.bpm : 120.0;
    return (std::isfinite (bpm) && bpm > 0.0) ? bpm : 120.0;
}

//==============================================================================
void LfoProc::alignToTransport (int syncModeValue, int numSamples) noexcept
{
    if (graph == nullptr || ! graph->hostPositionValid)
        return;

    const auto& info = graph->transportInfo;
    const double hostTime = info.timeInSeconds;

    // A host time equal to the last one is no jump, so the LFO keeps running while the host stands
    // still. At 48 kHz, a 480-sample block at 1.0 s predicts 1.01 s; a next block at 1.5 s counts
    // as a jump.
    const bool jumped = hostTimeSync.load (std::memory_order_relaxed)
                        && std::abs (hostTime - expectedHostTime) > 0.01
                        && hostTime != lastHostTime;

    if (phase == resyncPending || syncModeValue != lastSyncMode || jumped)
    {
        // The rate is taken without tempo because the quarter-note position already counts beats:
        // 0.5 cycles per beat at position 3 gives 1.5 cycles, hence a phase of 0.5.
        const double f = rateFor (getParameterValue (frequency), 0, 120.0);
        const double t = syncModeValue != 0 ? info.ppqPosition : static_cast<double> (info.timeInSamples) * samplePeriod;
        const double cycles = f * t;
        phase = std::isfinite (cycles) ? frac (cycles) : 0.0;
    }

    // Updated on every block with a host position, realigned or not, so the next comparison is
    // against the block just before it.
    lastHostTime = hostTime;
    expectedHostTime = hostTime + static_cast<double> (numSamples) * samplePeriod;
}

void LfoProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    if (numConnectedOutputs.load (std::memory_order_relaxed) == 0)
        return;

    const int numSamples = buffer.getNumSamples();
    const int syncModeValue = getParameterValue (syncMode) >= 1.0 ? 1 : 0;

    // Runs before the test for empty blocks, so even those can complete a pending resync.
    // lastSyncMode must change only afterwards, since the alignment compares against it.
    alignToTransport (syncModeValue, numSamples);
    lastSyncMode = syncModeValue;

    if (numSamples <= 0 || buffer.getNumChannels() < 1)
        return;

    buffer.setNotClear();

    // Every modulation input is read here, before output 0 (the same channel as input 0) is written.
    std::array<ModulatedParameter*, 4> pointers {};

    for (size_t i = 0; i < records.size(); ++i)
    {
        auto& r = records[i];
        const int ch = r.modulationChannel;
        const double* modulation = (isInputConnected (ch) && ch < buffer.getNumChannels()) ? buffer.getReadPointer (ch) : nullptr;
        r.buildEvents (modulation, numSamples, controlStep, samplePeriod);
        pointers[i] = &r;
    }

    const double w = getParameterValue (waveform);
    // The range is tested before the cast, as converting NaN or a huge value to int is undefined;
    // those become off. Truncation is towards zero, so -0.5 still selects sine.
    const int waveformValue = (w > -1.0 && w < 5.0) ? static_cast<int> (w) : off;
    double* out = buffer.getWritePointer (0);

    walk.run (
        pointers.data(), static_cast<int> (pointers.size()), numSamples,
        [&] (int start, int end) { generate (out + start, end - start, waveformValue, syncModeValue); },
        [&] (ModulatedParameter& p, float value)
        {
            const auto index = static_cast<size_t> (p.parameterIndex);
            liveValues[index] = static_cast<double> (value);
            // Written back so that getParameterValue, and with it the next transport alignment,
            // follows the ramped and modulated value.
            parameters[index].store (static_cast<double> (value), std::memory_order_relaxed);
        });
}

//==============================================================================
void LfoProc::generate (double* out, int numSamples, int waveformValue, int syncModeValue) noexcept
{
    const double rate = rateFor (liveValues[frequency], syncModeValue, currentBpm());
    const double step = rate * samplePeriod;
    const float a = unitRange (liveValues[amplitude]);
    const auto o = static_cast<double> (unitRange (liveValues[phaseOffset]));
    double ph = phase;

    switch (waveformValue)
    {
        case sine:
            for (int i = 0; i < numSamples; ++i, ph += step)
                out[i] = static_cast<double> (static_cast<float> (std::sin (twoPi * (ph + o))) * a);
            break;

        case triangle:
            // 0 at a phase of 0, +a at 0.25, -a at 0.75.
            for (int i = 0; i < numSamples; ++i, ph += step)
            {
                // At a phase of 0, u is 0.75 and 2 * |0.5| - 1 gives 0; at 0.25, u is 0 and gives
                // 1; at 0.75, u is 0.5 and gives -1.
                const double u = frac (ph + o - 0.25);
                out[i] = static_cast<double> ((static_cast<float> (std::abs (2.0 * u - 1.0)) * 2.0f - 1.0f) * a);
            }
            break;

        case square:
            for (int i = 0; i < numSamples; ++i, ph += step)
                out[i] = static_cast<double> (frac (ph + o) < 0.5 ? a : -a);
            break;

        case randomHold:
            // One new value per period: the marker follows the parity of the whole cycles.
            for (int i = 0; i < numSamples; ++i, ph += step)
            {
                // Halving makes one marker period span two cycles: 0.9 gives 0.45 and +1, 1.1
                // gives 0.55 and -1. The marker is a member, so a held value carries on across
                // spans and blocks.
                const float marker = frac ((ph + o) * 0.5) < 0.5 ? 1.0f : -1.0f;

                if (marker != randomMarker)
                {
                    randomMarker = marker;
                    randomValue = drawRandomValue();
                }

                out[i] = static_cast<double> (randomValue * a);
            }
            break;

        default:
            std::fill (out, out + numSamples, 0.0);
            break;
    }

    // While off, the phase stands still, so a waveform switched on again continues from there
    // unless the transport realigns it.
    if (waveformValue != off && numSamples > 0)
    {
        // Modulo 2 keeps the parity that random hold reads; the waveforms read the fraction.
        ph -= 2.0 * std::floor (ph * 0.5);
        // Catches a tiny negative phase that rounds up to exactly 2, and NaN, which would
        // otherwise persist in every later block.
        phase = ph < 2.0 ? ph : 0.0;
    }

    // The silence of off is filtered too, so with smoothing on the output fades to 0 instead of
    // dropping.
    smooth (out, numSamples, rate);
}

void LfoProc::smooth (double* out, int numSamples, double rateHz) noexcept
{
    const float s = unitRange (liveValues[smoothing]);

    if (s <= 0.0f)
    {
        // Smoothing that is turned up later then starts from the current signal, not from an old
        // state.
        if (numSamples > 0)
            smoothingRestart = true;

        return;
    }

    // The smoothing time as a fraction of one period, in samples.
    const double samples = std::round (static_cast<double> (s) * sampleRate / rateHz);
    // Half a period at 2 Hz and 44100 Hz is 11025 samples. The cap keeps the conversion to int
    // defined when the rate is very low or zero.
    const int length = samples < 1.0e9 ? static_cast<int> (samples) : 1000000000;

    if (length != smoothingLength)
    {
        smoothingLength = length;
        // After length samples, a tenth of a step's distance remains. The power is recomputed only
        // when the length changes; length 0 gives a coefficient of 0, which passes the signal
        // through.
        smoothingCoefficient = length > 0 ? std::pow (0.1, 1.0 / static_cast<double> (length)) : 0.0;
    }

    if (numSamples <= 0)
        return;

    if (smoothingRestart)
    {
        smoothingRestart = false;
        smoothingState = out[0];
    }

    const double c = smoothingCoefficient;
    double state = smoothingState;

    for (int i = 0; i < numSamples; ++i)
    {
        // Keeps the fraction c of the distance to the input: from state 0 towards 1 with c = 0.9,
        // the result is 0.1.
        state = out[i] + c * (state - out[i]);
        out[i] = state;
    }

    smoothingState = state;
}

} // namespace plkv
