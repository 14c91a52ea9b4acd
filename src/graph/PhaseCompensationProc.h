#pragma once

#include "dsp/AlignedSampleBuffer.h"
#include "dsp/DelayLine.h"
#include "dsp/HalfbandOversampler.h"
#include "dsp/StageAverage.h"
#include "dsp/ZpkBiquadCascade.h"
#include "graph/NodeProc.h"

#include <array>
#include <cstddef>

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
    static constexpr int numAverageTaps = maxStageAverageTaps;

    /** One row of the configuration table, selected by key = factor * 16 + stage count. */
    struct Configuration
    {
        int key;
        int factor;
        int numStages;
        StageAverageTaps average; // impulse response, newest tap first
        int delay;                // alignment, samples at the oversampled rate
        int latency;              // base-rate samples, as the engines report
    };

    /** The row for a key, or nullptr when the key has none (the node is then idle). */
    static const Configuration* findConfiguration (int key) noexcept;

    /** Per-channel S-fold three-sample average in single precision, always over all seven taps. */
    struct AveragingFilter
    {
        StageAverageTaps history {}; // newest input first
        StageAverageTaps coefficients {};

        void clear() noexcept { history.fill (0.0f); }

        /** In place, as processStageAverage over all numAverageTaps taps. */
        void process (double* samples, int numSamples) noexcept { processStageAverage (coefficients, history, numAverageTaps, samples, numSamples); }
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
    void setLatencyIfChanged (int newLatency);

    AlignedSampleBuffer work; // one channel at the oversampled rate

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseCompensationProc)
};

} // namespace plkv
