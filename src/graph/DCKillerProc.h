#pragma once

#include "dsp/ZpkBiquadCascade.h"
#include "graph/NodeProc.h"

#include <array>
#include <atomic>

namespace plkv
{

/** DC removal: a first-order high-pass at a user cutoff (0 = off), processed in place on up to
    two channels.

    Switching on or off cross-fades between the filtered and the unfiltered signal over 0.2 s
    along a quintic smooth step; a cutoff change while on glides the filter over 20 ms. The
    filter keeps running while off, so switching back on fades in a settled filter.

    One instance sits in the graph before the output gain; every shaper engine embeds another
    (constructed without a graph) and calls prepareToPlay and processBlock itself at its
    oversampled rate.

    Threads: setCutoff may be called from any thread at any time; it only posts the value, which
    the audio thread takes over at the start of its next block (or in prepareToPlay), so a change
    never lands inside a block. prepareToPlay and processBlock must not overlap each other.
*/
class DCKillerProc : public NodeProc
{
public:
    /** graph may be nullptr for an instance that its owner runs directly. */
    explicit DCKillerProc (NodeConnectionGraph* g, int numInputChannels = 2, int numOutputChannels = 2);
    ~DCKillerProc() override;

    using NodeProc::processBlock;

    /** Sizes the dry copy (allocates when it grows), designs the filter for the rate and starts
        it from rest; a pending cutoff applies at once, without a fade. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    /** Filters channels 0 and 1 in place (the MIDI is ignored). Never allocates; a block longer
        than the prepared size is processed in pieces. In a graph, returns at once while no input
        is connected. */
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }

    /** Cutoff in Hz, 0 = off. Any thread; takes hold at the next block boundary. Negative and
        non-finite values are refused (ignored). */
    void setCutoff (double cutoffHz) noexcept;

    /** The cutoff most recently posted by setCutoff (what the audio thread will move to). */
    double getRequestedCutoff() const noexcept { return requestedCutoff.load (std::memory_order_acquire); }

    /** Loads the high-pass for cutoff / sample rate into the filter, gliding over the filter's
        ramp; a cutoff of 0 leaves the filter as it is. Audio thread (or before processing). */
    void updateFilter() noexcept;

    /** What the filter has learnt of the signal: per channel its last input and output, whose
        difference is the DC it removes. That difference means the same at every rate, so a
        memory taken at one rate goes on at another. */
    struct Memory
    {
        std::array<ZpkBiquadCascade<1>::History, 2> channels {};

        /** False for a filter that has taken no block since its preparation: nothing learnt. */
        bool learnt = false;

        /** The memory of the signal inverted. */
        Memory inverted() const noexcept
        {
            Memory m = *this;

            for (auto& h : m.channels)
                h = { -h.x1, -h.x2, -h.y1, -h.y2 };

            return m;
        }
    };

    /** The filter's memory now. Audio thread, or while the node does not process. */
    Memory getMemory() const noexcept;

    /** After prepareToPlay, for a signal that goes on through a re-preparation (a rewiring)
        instead of starting: the filter continues from `memory` instead of priming from the next
        block's first sample, which for a tone is no estimate of its DC. A memory with nothing
        learnt starts the filter from rest. Same threads as prepareToPlay. */
    void continueFrom (const Memory& memory) noexcept;

    /** The filter's ramp for cutoff changes, in seconds. */
    static constexpr double filterGlideSeconds = 0.02;

    /** The on/off cross-fade, in seconds. */
    static constexpr double fadeSeconds = 0.2;

    //==============================================================================
    // Audio-thread state. Read it from elsewhere only while the node is not processing.

    /** Set by prepare: the next block starts the filter as if its first sample had always been there. */
    bool primePending = true;

    /** Hz; for an engine's instance the oversampled rate. */
    double sampleRate = 44100.0;

    /** Hz in force on the audio thread, 0 = off. */
    double cutoff = 0.0;

    /** Cross-fade position: 0 = filtered output, 1 = unfiltered output. */
    double currentMix = 0.0;
    double targetMix = 0.0;

    /** Change of the mix per sample while a fade runs. */
    double mixStep = 0.0;

    /** Samples left in the running fade (0 = none). */
    double fadeRemaining = 0.0;

    /** Samples; max (1, round (0.2 * sample rate)) once prepared. */
    double fadeLength = 256.0;

    /** While on and steady, the recursion may run two samples per step, which rounds slightly
        differently from the plain recursion (far below the signal's last bit): allowed wherever
        nothing after the node rounds the signal to single precision, where such a difference
        could flip a rounding. On for the graph's node; an engine sets it for its own instance. */
    bool pairwiseRecursion = false;

    /** Unfiltered input of the current block, kept while a fade runs or the filter is off. */
    juce::AudioBuffer<double> dryCopy;

    ZpkBiquadCascade<1> filter;

private:
    /** Performs a posted cutoff change: store, redesign, retarget the fade. */
    void applyRequestedCutoff() noexcept;

    void processPiece (double* const* channels, int numChannels, int numSamples, bool inputIsClear) noexcept;

    std::atomic<double> requestedCutoff { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DCKillerProc)
};

} // namespace plkv
