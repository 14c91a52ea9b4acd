#pragma once

#include "dsp/CrossfadingDelayLine.h"
#include "graph/NodeProc.h"
#include "modulators/RunningRms.h"
#include "modulators/SlidingMaximum.h"

#include <array>
#include <atomic>

namespace plkv
{

/*  Envelope follower: turns a detector signal into a control signal.

    Inputs 0 and 1 are the detector's left and right channel (averaged when input 1 is
    connected); output 0 is the control signal, written over input 0. Per block: optional
    lookahead delay, level detection (sliding peak, running RMS, transient-gated peak, or the
    plain signal in "thru"), attack/release smoothing, decibels limited to a range above the
    threshold, and a quadratic soft knee. With amp 1 the output grows by 0.025 per dB above the
    threshold (1.0 = 40 dB above it); "thru" gives the downmixed input times amp.

    Latency: ceil(0.05 * sample rate) samples while the lookahead (limited to 0..50 ms) is
    non-zero, else 0; setParameter and prepareToPlay set it from the same rule that processing
    uses, so the reported value is the one in use from the start. The delay inside the node is
    that latency minus the lookahead, so after the graph's compensation the control signal leads
    the audio by the lookahead. Switching the lookahead on or off after preparation raises the
    graph's rebuildRequested, so that the owner compensates the new latency; processing never
    changes the latency. The delay keeps its history: a new lookahead length reads it at the new
    offset (a short cross-fade between the two reads), so the control signal never restarts
    from silence.

    Parameters (setParameter, any thread, no ramp; read at the next block; non-finite values are
    ignored; each is limited to its range when used): see Parameter. The node does no work, and
    leaves the buffer as it is, while no output is connected and its page is hidden.

    Real time: prepareToPlay sizes every detector for the longest window (500 ms), the lookahead
    delay for the full latency and the scratch buffers for the block size; processBlock never
    allocates (longer blocks are handled in pieces).
*/
class EnvFollowerProc : public NodeProc
{
public:
    enum Parameter
    {
        mode = 0,       // 0 peak, 1 rms, 2 trans, 3 thru (rounded, halves away from 0); others: no detection
        window = 1,     // ms, 0.5..500
        attack = 2,     // ms, 0..500 (90 % rise time)
        release = 3,    // ms, 0..5000 (90 % fall time)
        threshold = 4,  // dB, -60..10
        amp = 5,        // output factor, -4..4
        knee = 7,       // soft-knee width, dB, 0..60
        lookahead = 9,  // ms, 0..50
        range = 10,     // dB above the threshold, 0..60; 60 = no ceiling
        heldLevel = 11, // heldInputLevel
        numParameters = 12
    };

    enum DetectionMode
    {
        peakMode = 0,
        rmsMode = 1,
        transMode = 2,
        thruMode = 3
    };

    static constexpr double maxWindowMs = 500.0;
    static constexpr double minWindowMs = 0.5;
    static constexpr double maxLookaheadMs = 50.0;

    explicit EnvFollowerProc (NodeConnectionGraph* graph);
    ~EnvFollowerProc() override;

    using NodeProc::processBlock;

    const juce::String getName() const override { return "dynamics"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    /** Stores the value at index 0..11 (11 sets heldInputLevel). Any thread. Non-finite values
        and other indices are ignored. */
    void setParameter (int index, double value) override;

    /** The stored value of a parameter (0 for unknown indices). Any thread. */
    double getParameterValue (int index) const noexcept;

    /** Latency in samples that a non-zero lookahead reports at the prepared rate. */
    int getLookaheadLatency() const noexcept { return lookaheadLatency.load (std::memory_order_relaxed); }

    /** Samples of delay inside the node at the last block (latency minus lookahead). */
    int getLookaheadDelay() const noexcept { return delayLine.getDelay(); }

    //==============================================================================
    /** Largest block peak since the last re-arm (linear). Written by processing, read by the
        controller for the meter. */
    std::atomic<double> heldInputLevel { 0.0 };

    /** Set by the controller when it reads the meter: the next block replaces the held level
        instead of raising it. */
    std::atomic<bool> holdRearm { true };

    /** Set by the controller while the band's page is shown: the node then works even when
        nothing is connected to its output, so the meter moves. */
    std::atomic<bool> pageVisible { false };

private:
    void prepareStorage (double sampleRate, int maximumBlockSize);

    /** The latency a lookahead value gives: the full latency while it is non-zero after
        limiting, else 0. */
    int latencyForLookahead (double lookaheadMs) const noexcept;

    /** Reports a new latency; announced to the graph (rebuildRequested) once the node has been
        prepared. */
    void updateLatency (int latency);
    void detectTransients (double* x, int numSamples, int windowSamples) noexcept;
    void smoothAndMap (double* x, int numSamples) noexcept;

    std::array<std::atomic<double>, numParameters> parameters;

    /** Milliseconds to samples at the prepared rate; a division, so whole results come out exact
        (50 ms at 44.1 kHz is 2205 samples, not 2204.9999). */
    double msToSamples (double ms) const noexcept { return ms * sampleRate / 1000.0; }

    double sampleRate = 44100.0;
    std::atomic<int> lookaheadLatency { 2205 };
    std::atomic<bool> prepared { false };

    // Samples over which a new lookahead length moves the read of the delay.
    int delayFadeSamples = 88;

    // Trans-mode scratch: the RMS signal and its slow follower.
    juce::AudioBuffer<double> inputCopy;
    juce::AudioBuffer<double> followerBuffer;

    SlidingMaximum slidingMaximum;
    RunningRms runningRms;

    // Attack/release smoother.
    int attackLength = 100;
    int releaseLength = 1000;
    double attackCoefficient = 0.9772372209558107;  // 0.1^(1/100)
    double releaseCoefficient = 0.9977000638225533; // 0.1^(1/1000)
    double smootherState = 0.0;

    // Transient follower and gate.
    int transWindow = 0;
    bool transRecompute = true;
    double riseCoefficient = 0.0;
    double fallCoefficient = 0.1;
    double transState = 0.0;
    bool gateOpen = false;

    CrossfadingDelayLine<double> delayLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProc)
};

} // namespace plkv
