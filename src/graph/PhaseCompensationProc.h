#pragma once

#include "dsp/DelayLine.h"
#include "dsp/HalfbandOversampler.h"
#include "dsp/ZpkBiquadCascade.h"
#include "graph/NodeProc.h"

#include <array>
#include <cstddef>
#include <memory>
#include <new>

namespace plkv
{

/** Dry-path alignment for the minimum-phase oversampling path.

    The shaper engines oversample with the minimum-phase halfband chain, pass the signal through
    S antialiased stages (for small signals a three-sample average each, one sample of delay) and
    an alignment delay, come back down and restore the treble with a minimum-phase compensation
    filter. This node puts the dry signal through the same chain - the S-fold average as one
    7-tap single-precision filter - so that both paths have the same phase where the mixer joins
    them, and reports the same latency as the engine.

    On the linear-phase path, at factor 1 and for any unsupported configuration it is idle
    (latency 0); the graph's latency compensation then delays the dry path instead.

    configure() runs on the audio thread between blocks (the graph rewiring) or before any
    processing; prepareToPlay and processBlock follow the node contract. Nothing allocates after
    prepare unless a block is longer than the prepared size.
*/
class PhaseCompensationProc : public NodeProc
{
public:
    static constexpr int numAverageTaps = 7;

    /** One row of the configuration table, selected by key = factor * 16 + stage count. */
    struct Configuration
    {
        int key;
        int factor;
        int numStages;
        std::array<float, numAverageTaps> average; // impulse response, newest tap first
        int delay;                                  // alignment, samples at the oversampled rate
        int latency;                                // base-rate samples, as the engines report
    };

    /** The row for a key, or nullptr when the key has none (the node is then idle). */
    static const Configuration* findConfiguration (int key) noexcept;

    /** Per-channel S-fold three-sample average in single precision. */
    struct AveragingFilter
    {
        std::array<float, numAverageTaps> history {}; // newest input first
        std::array<float, numAverageTaps> coefficients {};

        void clear() noexcept { history.fill (0.0f); }

        /** In place: each input enters the history as a float; the output is the float sum of
            coefficient k times the input k samples ago, k = 0..6 in that order. */
        void process (double* samples, int numSamples) noexcept;
    };

    explicit PhaseCompensationProc (NodeConnectionGraph* g, int numInputChannels = 2, int numOutputChannels = 2);
    ~PhaseCompensationProc() override;

    using NodeProc::processBlock;

    /** Clears all filter state and sizes the work buffer for 8 x maximumBlockSize. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    /** Aligns channel 0 (and channel 1 in a stereo graph) in place; MIDI is ignored. */
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }

    /** Follows the active engine: its factor, its stage count (1 when no engine is active) and
        the phase mode; sets the node's latency when it changes, which notifies its listeners.
        Called by the graph rewiring, whose rebuild then compensates the new latency. Audio
        thread between blocks, or before any processing; never allocates. */
    void configure (int engineFactor, int numStages, bool linearPhase);

    int getKey() const noexcept { return key; }
    int getFactor() const noexcept { return factor; }

    //==============================================================================
    // Audio-thread state.

    /** Oversampling factor in force (0 or 1 = nothing to do). */
    int factor = 0;

    /** factor * 16 + stage count of a supported configuration, else 0 (idle). */
    int key = 0;

    std::array<AveragingFilter, 2> averaging;
    HalfbandOversamplerBank oversamplers;
    std::array<DelayLine<double>, 2> delays;
    ZpkBiquadCascade<3> compensation;

private:
    /** One channel at the oversampled rate, 64-byte aligned. */
    class WorkBuffer
    {
    public:
        /** Grows (never shrinks) to at least numSamples; allocates only when growing. */
        void ensureCapacity (int numSamples);

        double* data() noexcept { return storage.get(); }
        int capacity() const noexcept { return allocated; }

        int used = 0;

    private:
        struct AlignedDelete
        {
            void operator() (double* p) const noexcept { ::operator delete[] (p, std::align_val_t { 64 }); }
        };

        std::unique_ptr<double[], AlignedDelete> storage;
        int allocated = 0;
    };

    void setLatencyIfChanged (int newLatency);

    WorkBuffer work;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseCompensationProc)
};

} // namespace plkv
