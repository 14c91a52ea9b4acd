#pragma once

#include "graph/ModulatedParameter.h"
#include "graph/NodeProc.h"

#include <array>
#include <atomic>

namespace plkv
{

/*  Low-frequency oscillator node: a sine, triangle, square or random-hold control signal (or
    silence) on output 0, free-running in hertz or locked to the host's beat, with phase offset,
    amplitude and a smoothing filter.

    Inputs 0 to 3 modulate frequency (48 semitones per unit), amplitude, phase offset and
    smoothing; output 0 is written over input 0 after every modulation input has been read.

    Parameters (setParameter, any thread): see Parameter. 0 to 3 ramp over 0.05 s once the node
    has rendered since its last preparation or reset (before that they jump); 4 and 5 are read at
    the start of each block. Non-finite values are ignored.

    Transport: while the graph reports a host position, the phase is set from the host's time (in
    quarter notes under beat sync, else in seconds) when a resync is pending (after preparation
    and every reset, which the owner triggers at each transport start and stop), when the sync
    mode changes, or, with hostTimeSync on, when the host time jumps by more than 10 ms. Without
    a host position the LFO free-runs.

    The phase is kept in double precision and wrapped into [0, 2) after it advances (waveforms
    use its fraction, random hold its integer parity), so it stays exact however long the node
    runs. Real time: nothing on the audio thread allocates.
*/
class LfoProc : public NodeProc
{
public:
    enum Parameter
    {
        frequency = 0,   // note number: F = A4 * 2^((p - 69) / 12), limited to 0.01..100
        amplitude = 1,   // 0..1
        smoothing = 2,   // fraction of one period, 0..1
        phaseOffset = 3, // cycles, 0..1
        waveform = 4,    // 0 sine, 1 tri, 2 square, 3 randhold, 4 off (truncated); others are off
        syncMode = 5,    // 0 free, 1 beat (truncated; 1 and above count as beat)
        numParameters = 6
    };

    enum Waveform
    {
        sine = 0,
        triangle = 1,
        square = 2,
        randomHold = 3,
        off = 4
    };

    /** Phase value that marks a pending resync. */
    static constexpr double resyncPending = -1.0;

    static constexpr double minFrequency = 0.01;
    static constexpr double maxFrequency = 100.0;

    explicit LfoProc (NodeConnectionGraph* graph);
    ~LfoProc() override;

    using NodeProc::processBlock;

    const juce::String getName() const override { return "lfo"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool isIdleWithoutConnections() const noexcept override { return true; }

    /** Realigns at the next block with a host position, restarts the smoothing and the random
        hold, and makes the next parameter changes jump. Audio thread (or while not rendering). */
    void reset() override;

    /** Index 0..5; others and non-finite values are ignored. Any thread, lock-free. */
    void setParameter (int index, double value) override;

    /** The stored value of parameter 0..5 (0 for other indices). Any thread. */
    double getParameterValue (int index) const noexcept;

    /** The rate in hertz for a note number, sync mode and tempo (beat: cycles per beat). */
    static double rateFor (double note, int syncModeValue, double bpm) noexcept;

    //==============================================================================
    // Audio-thread state, exposed for tests.

    /** Cycles since the last resync, wrapped into [0, 2); resyncPending while one is pending
        (then the LFO runs from -1 when no host position comes). */
    double getPhase() const noexcept { return phase; }

    /** Moves the phase (as if the LFO had run that long). Not while the node renders. */
    void setPhase (double newPhase) noexcept { phase = newPhase; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getControlStep() const noexcept { return controlStep; }
    ModulatedParameter& getModulatedParameter (int index) noexcept { return records[static_cast<size_t> (index)]; }

    //==============================================================================
    /** Copy of the setting "hosttimesync": realign on jumps of the host time. Written by the LFO
        controller, any thread. */
    std::atomic<bool> hostTimeSync { false };

private:
    void alignToTransport (int syncModeValue, int numSamples) noexcept;
    void generate (double* out, int numSamples, int waveformValue, int syncModeValue) noexcept;
    void smooth (double* out, int numSamples, double rateHz) noexcept;
    float drawRandomValue() noexcept;
    double currentBpm() const noexcept;

    std::array<std::atomic<double>, numParameters> parameters;

    // Values of parameters 0..3 in force on the audio thread (set from the change points).
    std::array<double, 4> liveValues {};

    double phase = resyncPending;
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    int controlStep = 32;

    int smoothingLength = 100;
    double smoothingCoefficient = 0.9772372209558107; // 0.1^(1/100)
    bool smoothingRestart = true;
    double smoothingState = 0.0;

    float randomValue = 0.0f;
    float randomMarker = -1.0f;
    juce::Random random; // one per node: only this node's audio-side calls draw from it

    int lastSyncMode = 0;
    double expectedHostTime = -1.0;
    double lastHostTime = 0.0;

    // frequency, amplitude, smoothing, phase offset (modulation inputs 0, 1, 3, 2)
    std::array<ModulatedParameter, 4> records;
    ChangePointWalk walk { 4 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoProc)
};

} // namespace plkv
