#pragma once

#include "graph/DisplayGate.h"
#include "graph/NodeProc.h"
#include "modulators/SpectrumEngine.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>

namespace plkv
{

/*  One spectrum analyser: two spectrum engines (the node feeds only the first; the second's
    curves are never published in this product) and the settings the node hands them.

    `active`, `fftSize` and `decay` are written on the message thread and read by the audio
    thread once per block (relaxed atomics: a change lands at the next block).
*/
class FrequencyAnalyzer
{
public:
    static constexpr int curvePoints = 400;

    FrequencyAnalyzer();

    /** For each engine with a new spectrum since the last call: writes a curve of 400 dB values
        log-spaced from minFrequency to maxFrequency into `key` of its tree (a 1600-byte block
        of native floats), then its spectrum time into "timestamp"; both without undo. An invalid
        tree only loses that curve. A range that is not 1 Hz ≤ min < max with both finite is not
        published, and the engines keep their new spectra for a later call. Message thread. */
    void publishCurves (juce::ValueTree first, juce::ValueTree second, const juce::Identifier& key, float minFrequency, float maxFrequency);

    std::array<std::unique_ptr<SpectrumEngine>, 2> engines;
    std::atomic<bool> active { true };
    std::atomic<int> fftSize { 8192 };
    std::atomic<float> decay { 20.0f };
    double spectraPerSecond = 20.0;

    /** The curve being published; room for 2049 values from construction. Message thread. */
    AlignedArray<float> curve;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencyAnalyzer)
};

/*  A graph sink that analyses one signal: the mean of inputs 0 and 1 when input 1 is connected,
    else input 0 alone. Its single output is never written. Only an editor reads the spectra:
    while `displays` is closed the node does nothing, and reopened, its engine restarts from
    silence.

    The block time of the analysed samples is the graph's runningTime. Never allocates while
    processing blocks no longer than the prepared size.
*/
class FrequencyAnalyzerProc : public NodeProc
{
public:
    explicit FrequencyAnalyzerProc (NodeConnectionGraph* graph);
    ~FrequencyAnalyzerProc() override;

    using NodeProc::processBlock;

    /** Sizes the downmix for the block size and stores the rate; the engines take it at the next
        block. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool isIdleWithoutConnections() const noexcept override { return true; }

    std::unique_ptr<FrequencyAnalyzer> analyzer;
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> scratch;
    DisplayGate displays;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencyAnalyzerProc)
};

} // namespace plkv
