#pragma once

#include "dsp/FastPow2.h"
#include "dsp/WaveShapeProcessor.h"
#include "engines/ShaperEngineNode.h"
#include "graph/AudioProcessorGraphTS.h"
#include "support/GraphOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace plkv::test
{

/*  An engine for testing the frame. Its kernel is a ramped gain under the engine's
    antialiasing mode: in mode 2 a gain g gives g (x + x1 + x2) / 3, in mode 0 g x - what every
    real kernel does in its linear range, and what the alignment delay and the compensation
    assume. Two modulatable parameters ramp over 0.05 s like the real engines': 0 is the gain in
    dB, 1 does nothing but is logged. Like the harmonic engine it has both saturator stages.

    Every segment and every applied change point is logged (up to the reserved capacity, so
    logging never allocates).
*/
class TestEngineProc final : public ShaperEngineProc
{
public:
    static constexpr int gainParameter = 0;
    static constexpr int auxParameter = 1;
    static constexpr int numParameters = 2;

    struct Event
    {
        enum Kind
        {
            segment,
            apply
        };

        Kind kind;
        int offset; ///< segment start or change-point offset, base-rate samples in the block
        int index;  ///< parameter index (apply) or segment length (segment)
        double value;
        int numChannels;
    };

    explicit TestEngineProc (NodeConnectionGraph* g, int logCapacity = 100000) : ShaperEngineProc (g, numParameters)
    {
        configureParameter (gainParameter, 40.0f, 0.05f, 0.0f);
        configureParameter (auxParameter, 1.0f, 0.05f, 0.0f);
        log.reserve (static_cast<size_t> (logCapacity));
    }

    using ShaperEngineProc::processBlock;

    void clearLog() noexcept { log.clear(); }

    std::vector<Event> eventsOf (Event::Kind kind) const
    {
        std::vector<Event> out;

        for (const auto& e : log)
            if (e.kind == kind)
                out.push_back (e);

        return out;
    }

    std::vector<Event> appliesOf (int index) const
    {
        std::vector<Event> out;

        for (const auto& e : log)
            if (e.kind == Event::apply && e.index == index)
                out.push_back (e);

        return out;
    }

    using Kernel = WaveShapeProcessor<2, nonlinearFunctions::Passthrough<double>, waveShaperRamps::inputGain>;

    Kernel kernel;
    std::vector<Event> log;

protected:
    void shapeSegment (int numChannels, int length, const double* segmentStart) noexcept override
    {
        record ({ Event::segment, segmentOffset (segmentStart), length, 0.0, numChannels });

        const int factor = getOversamplingFactor();
        kernel.process (getAntialiasingMode(), workChannelsAt (segmentStart), numChannels, length * factor, factor, nullptr);
    }

    void applyParameter (int index, double value) noexcept override
    {
        record ({ Event::apply, getChangePointOffset(), index, value, 0 });

        if (index == gainParameter)
            kernel.setInputGain (fastPow2 (value * dbToLog2Factor));
    }

    void prepareEngine() override { kernel.reset (true); }

private:
    void record (const Event& e) noexcept
    {
        if (log.size() < log.capacity())
            log.push_back (e);
    }
};

//==============================================================================
/** Marks channels as the graph's wiring and rebuild would. */
inline void markConnected (NodeProc& node, uint64_t inputs, uint64_t outputs)
{
    node.pendingInputs = inputs;
    node.connectedInputs = inputs;
    node.pendingOutputs = outputs;
    node.connectedOutputs = outputs;
    node.numConnectedInputs = __builtin_popcountll (inputs);
    node.numConnectedOutputs = __builtin_popcountll (outputs);
}


/** A test engine in a (not rendering) graph, fed block by block. Audio inputs 0 and 1 and both
    outputs are marked connected; modulation inputs only when asked. */
struct EngineRig
{
    explicit EngineRig (bool stereo = true) : owner (stereo), graph (owner, 1024, 48000.0)
    {
        graph.isStereo = stereo;
        markConnected (engine, 0b11, 0b11);
    }

    void setQuality (int quality, bool linearPhase, bool delta = false)
    {
        engine.applyEngineSettings (engineSettingsForQuality (quality, linearPhase, delta));
    }

    /** Runs the channels through the engine in blocks (cycling through blockSizes); channels
        beyond the audio pair are modulation inputs. Returns the processed channels. */
    std::vector<std::vector<double>> run (std::vector<std::vector<double>> channels, std::vector<int> blockSizes = { 512 })
    {
        const int numChannels = 2 + TestEngineProc::numParameters;
        channels.resize (static_cast<size_t> (numChannels), std::vector<double> (channels.at (0).size(), 0.0));
        const int total = static_cast<int> (channels[0].size());

        juce::AudioBuffer<double> buffer (numChannels, std::max (1, *std::max_element (blockSizes.begin(), blockSizes.end())));
        size_t which = 0;

        for (int start = 0; start < total;)
        {
            const int n = std::min (blockSizes[which++ % blockSizes.size()], total - start);
            buffer.setSize (numChannels, n, false, false, true);

            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (channels[static_cast<size_t> (ch)].begin() + start, n, buffer.getWritePointer (ch));

            engine.processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (buffer.getReadPointer (ch), n, channels[static_cast<size_t> (ch)].begin() + start);

            start += n;
        }

        return channels;
    }

    GraphOwner owner;
    AudioProcessorGraphTS graph;
    TestEngineProc engine { &graph };
    juce::MidiBuffer midi;
};

/** A sine of the given amplitude, frequency and length at a sample rate. */
inline std::vector<double> sine (double amplitude, double frequency, double sampleRate, int length)
{
    std::vector<double> x (static_cast<size_t> (length));

    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);

    return x;
}

/** A level ratio in dB. */
inline double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

/** Root mean square of x[from .. to). */
inline double rms (const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];

    return std::sqrt (sum / static_cast<double> (to - from));
}

} // namespace plkv::test
