#pragma once

#include "dsp/AlignedSampleBuffer.h"
#include "dsp/DelayLine.h"
#include "dsp/HalfbandOversampler.h"
#include "dsp/StageAverage.h"
#include "dsp/ZpkBiquadCascade.h"
#include "graph/NodeProc.h"

#include <array>
#include <cstddef>
#include <vector>

namespace plkv
{

/** What the dry path's alignment asks of the node that mixes its output in. */
class DryPathConsumer
{
public:
    virtual ~DryPathConsumer() = default;

    /** Audio thread, before the consumer's next block: whether that block will take nothing of
        the dry path, as far as the consumer knows now. */
    virtual bool ignoresDryPath() const noexcept = 0;
};

/** Dry-path alignment for the minimum-phase oversampling path.

    The shaper engines oversample with the minimum-phase halfband chain, pass the signal through
    S antialiased stages (for small signals a three-sample average each, one sample of delay) and
    an alignment delay, come back down and restore the treble with a minimum-phase compensation
    filter. This node puts the dry signal through the same chain - the S-fold average as one
    7-tap single-precision filter - so that both paths have the same phase where the mixer joins
    them, and reports the same latency as the engine.

    On the linear-phase path, at factor 1 and for any unsupported configuration it is idle
    (latency 0); the graph's latency compensation then delays the dry path instead.

    With a consumer (the mixer) the node idles while the consumer does not hear it: it passes its
    input through and only keeps the input's recent history. When the dry path is heard again,
    the filters catch up from that history before the block is aligned: from where they stopped
    when the pause was no longer than the configuration's catch-up span (the output is then
    exactly that of a node that never paused), else from rest over the last catch-up span of
    input, after which the chain's response to anything older lies below -250 dB. The catch-up
    is one burst of work, at most the span's worth of aligning. isAlignedThrough tells the
    consumer how far back the output is aligned, so it never mixes in a passed-through sample.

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
        int catchUp;              // base-rate samples after which the impulse response stays below -250 dB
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
    bool isIdleWithoutConnections() const noexcept override { return true; }

    /** Follows the active engine: its factor, its stage count (1 when no engine is active) and
        the phase mode; sets the node's latency when it changes, which notifies its listeners.
        Called by the graph rewiring, whose rebuild then compensates the new latency. Audio
        thread between blocks, or before any processing; never allocates. */
    void configure (int engineFactor, int numStages, bool linearPhase);

    int getKey() const noexcept { return key; }
    int getFactor() const noexcept { return factor; }

    /** The node whose direct inputs this node's outputs feed; nullptr (the default) keeps the
        node running. Set before processing starts. */
    void setConsumer (const DryPathConsumer* newConsumer) noexcept { consumer = newConsumer; }

    /** Audio thread, after this block's processBlock: true when the last numSamples samples of
        output (this block's and earlier ones) are aligned. */
    bool isAlignedThrough (int numSamples) const noexcept { return alignedSamples >= numSamples; }

    bool isIdle() const noexcept { return idle; }

    /** Base-rate samples of history a catch-up runs over at most (the longest catch-up span). */
    static constexpr int catchUpLength = 2048;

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

    /** The alignment of numChannels channels of numSamples samples in place. */
    void align (double* const* channels, int numChannels, int numSamples);

    /** Appends the block to the history (growing it for a block longer than prepared). */
    void remember (double* const* channels, int numChannels, int numSamples);

    /** Brings the filters to where they would stand had they aligned everything up to the
        current block, which the history already holds (numSamples long). */
    void catchUp (int numChannels, int numSamples);

    void sizeHistory (int maximumBlockSize);

    AlignedSampleBuffer work; // one channel at the oversampled rate

    const DryPathConsumer* consumer = nullptr;
    bool idle = false;

    /** Aligned output samples in a row up to the end of the last block (saturating). */
    int alignedSamples = 0;

    /** Input samples held back from the filters during the current pause (saturating); more
        than any catch-up span also after a configuration change in the pause. */
    int pendingSamples = 0;

    /** The configuration's catch-up span. */
    int catchUpSpan = catchUpLength;

    std::array<std::vector<double>, 2> history; // base-rate input, a power-of-two ring
    int historyMask = 0;
    int historyWrite = 0;
    std::array<std::vector<double>, 2> replay;   // one chunk of the history at a time

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseCompensationProc)
};

} // namespace plkv
