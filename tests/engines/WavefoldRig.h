#pragma once

#include "TestEngine.h"

#include "engines/WavefoldProc.h"

#include <utility>
#include <vector>

namespace plkv::test
{

/** A wavefold node in a graph that does not render: the test feeds it block by block. Audio
    inputs and outputs are marked connected; modulation inputs only when asked. */
struct WavefoldRig
{
    static constexpr int numNodeChannels = 2 + WavefoldProc::numParameters;
    using Point = std::pair<double, double>;

    explicit WavefoldRig (bool stereo = true, double rate = 44100.0)
        : owner (stereo), graph (owner, 1024, rate), sampleRate (rate)
    {
        graph.isStereo = stereo;
        markConnected (engine, 0b11, 0b11);

        // The product's knee ("clippostknee" 0, clamped to 0.001 dB): the output stage clips
        // just below 1 and leaves everything under it alone.
        engine.outputStage.setKneeDb (kneeRangeLowerDb);
    }

    void setQuality (int quality, bool linearPhase = false, bool delta = false)
    {
        engine.applyEngineSettings (engineSettingsForQuality (quality, linearPhase, delta));
    }

    /** Breakpoints as the controller sends them: x and y of each, then the count. */
    void setBreakpoints (const std::vector<Point>& points)
    {
        for (size_t i = 0; i < points.size() && i < WavefoldProc::numBreakpointSlots; ++i)
        {
            engine.setParameter (static_cast<int> (i), points[i].first);
            engine.setParameter (WavefoldProc::numBreakpointSlots + static_cast<int> (i), points[i].second);
        }

        engine.setBreakpointCount (static_cast<int> (points.size()));
    }

    void prepare (int blockSize = 512) { engine.prepareToPlay (sampleRate, blockSize); }

    /** Runs channels (audio pair first, then modulation inputs) through the node in blocks,
        cycling through blockSizes; returns them processed. */
    std::vector<std::vector<double>> run (std::vector<std::vector<double>> channels, std::vector<int> blockSizes = { 512 })
    {
        const auto length = channels.at (0).size();
        channels.resize (numNodeChannels, std::vector<double> (length, 0.0));
        const int total = static_cast<int> (length);
        juce::AudioBuffer<double> buffer (numNodeChannels, std::max (1, *std::max_element (blockSizes.begin(), blockSizes.end())));
        size_t which = 0;

        for (int start = 0; start < total;)
        {
            const int n = std::min (blockSizes[which++ % blockSizes.size()], total - start);
            buffer.setSize (numNodeChannels, n, false, false, true);

            for (int ch = 0; ch < numNodeChannels; ++ch)
                std::copy_n (channels[static_cast<size_t> (ch)].begin() + start, n, buffer.getWritePointer (ch));

            engine.processBlock (buffer, midi);

            for (int ch = 0; ch < numNodeChannels; ++ch)
                std::copy_n (buffer.getReadPointer (ch), n, channels[static_cast<size_t> (ch)].begin() + start);

            start += n;
        }

        return channels;
    }

    /** A constant on both audio channels; returns channel 0. */
    std::vector<double> runConstant (double value, int length, std::vector<int> blockSizes = { 512 })
    {
        const std::vector<double> x (static_cast<size_t> (length), value);
        return run ({ x, x }, std::move (blockSizes))[0];
    }

    GraphOwner owner;
    AudioProcessorGraphTS graph;
    double sampleRate;
    WavefoldProc engine { &graph };
    juce::MidiBuffer midi;
};

} // namespace plkv::test
