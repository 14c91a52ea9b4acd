#pragma once

#include "TestEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plkv::test
{

/** An engine node in a graph that does not render: the test feeds it block by block. Audio inputs
    and outputs are marked connected; modulation inputs only when asked. */
template <typename Node>
struct NodeRig
{
    static constexpr int numChannels = 2 + Node::numParameters;

    explicit NodeRig (bool stereo = true, double rate = 44100.0)
        : owner (stereo), graph (owner, 1024, rate), sampleRate (rate)
    {
        graph.isStereo = stereo;
        markConnected (node, 0b11, 0b11);
    }

    void setQuality (int q, bool linearPhase = false, bool delta = false)
    {
        node.applyEngineSettings (engineSettingsForQuality (q, linearPhase, delta));
    }

    void prepare (int blockSize = 512) { node.prepareToPlay (sampleRate, blockSize); }

    /** Runs channels (audio pair first, then modulation inputs) through the node in blocks;
        returns them processed. */
    std::vector<std::vector<double>> run (std::vector<std::vector<double>> channels, int blockSize = 512)
    {
        const auto length = channels.at (0).size();
        channels.resize (numChannels, std::vector<double> (length, 0.0));
        const int total = static_cast<int> (length);
        juce::AudioBuffer<double> buffer (numChannels, blockSize);

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            buffer.setSize (numChannels, n, false, false, true);

            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (channels[static_cast<size_t> (ch)].begin() + start, n, buffer.getWritePointer (ch));

            node.processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (buffer.getReadPointer (ch), n, channels[static_cast<size_t> (ch)].begin() + start);
        }

        return channels;
    }

    /** The same signal on both audio channels. */
    std::vector<std::vector<double>> runBoth (const std::vector<double>& x, int blockSize = 512) { return run ({ x, x }, blockSize); }

    std::vector<std::vector<double>> runConstant (double value, int length, int blockSize = 512)
    {
        return runBoth (std::vector<double> (static_cast<size_t> (length), value), blockSize);
    }

    GraphOwner owner;
    AudioProcessorGraphTS graph;
    double sampleRate;
    Node node { &graph };
    juce::MidiBuffer midi;
};

inline const char* qualityName (int q)
{
    switch (q)
    {
        case renderQuality::higher: return "higher";
        case renderQuality::high: return "high";
        case renderQuality::naive: return "naive";
        case renderQuality::max: return "max";
        default: return "?";
    }
}

/** The aliasing figure of the README's engine tables: the largest spectral component away from DC
    and the harmonics below Nyquist (8 bins either side), relative to the fundamental, in dB;
    4-term Blackman-Harris window over length samples of x from start; the tone sits on bin k. */
inline double largestNonHarmonicDb (const std::vector<double>& x, size_t start, int length, int k)
{
    std::vector<double> in (static_cast<size_t> (length));
    const int numBins = length / 2 + 1;
    auto* spectrum = fftw_alloc_complex (static_cast<size_t> (numBins));

    for (int n = 0; n < length; ++n)
    {
        const double t = 2.0 * juce::MathConstants<double>::pi * n / length;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        in[static_cast<size_t> (n)] = w * x[start + static_cast<size_t> (n)];
    }

    auto* plan = fftw_plan_dft_r2c_1d (length, in.data(), spectrum, FFTW_ESTIMATE);
    fftw_execute (plan);

    auto magnitude = [spectrum] (int bin) { return std::hypot (spectrum[bin][0], spectrum[bin][1]); };

    constexpr int guard = 8;
    const double fundamental = magnitude (k);
    double worst = 0.0;

    for (int bin = guard; bin < numBins; ++bin)
    {
        const int nearest = std::max (1, (bin + k / 2) / k);

        if (std::abs (bin - nearest * k) <= guard)
            continue;

        worst = std::max (worst, magnitude (bin));
    }

    fftw_destroy_plan (plan);
    fftw_free (spectrum);
    return decibels (worst / fundamental);
}

/** Amplitude of the component at frequency f over whole periods of x[start, start + length). */
inline double amplitudeAt (const std::vector<double>& x, size_t start, size_t length, double f, double rate)
{
    double re = 0.0, im = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * f * static_cast<double> (i) / rate;
        re += x[start + i] * std::cos (phase);
        im += x[start + i] * std::sin (phase);
    }

    return 2.0 * std::hypot (re, im) / static_cast<double> (length);
}

} // namespace plkv::test
