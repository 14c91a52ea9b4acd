// The modulation sources per block: the envelope follower in each detection mode and the LFO with
// each waveform, 48 kHz, blocks of 512, as the graph runs them (output connected).

#include "modulators/EnvFollowerProc.h"
#include "modulators/LfoProc.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

/** Times node.processBlock on consecutive blocks of `source` (all its channels), starting over
    before its end; reports per sample. */
template <typename Node>
void timeBlocksOf (benchmark::State& state, Node& node, const juce::AudioBuffer<double>& source)
{
    const int channels = source.getNumChannels();
    juce::AudioBuffer<double> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, blockSize);

        position = (position + blockSize) % (source.getNumSamples() - blockSize);

        node.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** Envelope follower on a stereo 1 kHz sine whose level steps by 12 dB every 0.1 s (so the
    transient gate opens and closes), window 20 ms, attack 1 ms, release 100 ms, knee 10 dB;
    optionally with 10 ms of lookahead. */
void envelopeFollower (benchmark::State& state, int mode, double lookaheadMs)
{
    using P = plkv::EnvFollowerProc::Parameter;

    auto node = std::make_unique<plkv::EnvFollowerProc> (nullptr);
    node->connectedInputs = 0b11;
    node->numConnectedInputs = 2;
    node->connectedOutputs = 0b1;
    node->numConnectedOutputs = 1;

    node->setParameter (P::mode, mode);
    node->setParameter (P::window, 20.0);
    node->setParameter (P::attack, 1.0);
    node->setParameter (P::release, 100.0);
    node->setParameter (P::threshold, -30.0);
    node->setParameter (P::knee, 10.0);
    node->setParameter (P::lookahead, lookaheadMs);
    node->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<double> source (2, static_cast<int> (sampleRate));

    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        const double level = (i / 4800) % 2 == 0 ? 0.1 : 0.4;
        const double x = level * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate);
        source.setSample (0, i, x);
        source.setSample (1, i, 0.9 * x);
    }

    timeBlocksOf (state, *node, source);
}

/** LFO at 3 Hz with amplitude 0.8, optionally smoothed (20 % of a period) and with all four
    modulation inputs connected to a slow ramp (change points every control step). */
void lfo (benchmark::State& state, int waveform, double smoothing, bool modulated)
{
    using P = plkv::LfoProc::Parameter;

    auto node = std::make_unique<plkv::LfoProc> (nullptr);
    node->connectedOutputs = 0b1;
    node->numConnectedOutputs = 1;
    node->connectedInputs = modulated ? 0b1111u : 0u;
    node->numConnectedInputs = modulated ? 4 : 0;

    node->setParameter (P::frequency, 69.0 + 12.0 * std::log2 (3.0 / 440.0));
    node->setParameter (P::amplitude, 0.8);
    node->setParameter (P::waveform, waveform);
    node->setParameter (P::smoothing, smoothing);
    node->prepareToPlay (sampleRate, blockSize);

    // A slow sine on the modulation inputs, precomputed so that only the node is measured.
    juce::AudioBuffer<double> source (4, static_cast<int> (sampleRate));

    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * i / sampleRate));

    timeBlocksOf (state, *node, source);
}
} // namespace

BENCHMARK_CAPTURE (envelopeFollower, peak, 0, 0.0);
BENCHMARK_CAPTURE (envelopeFollower, rms, 1, 0.0);
BENCHMARK_CAPTURE (envelopeFollower, trans, 2, 0.0);
BENCHMARK_CAPTURE (envelopeFollower, thru, 3, 0.0);
BENCHMARK_CAPTURE (envelopeFollower, rms_lookahead10ms, 1, 10.0);

BENCHMARK_CAPTURE (lfo, sine, 0, 0.0, false);
BENCHMARK_CAPTURE (lfo, tri, 1, 0.0, false);
BENCHMARK_CAPTURE (lfo, square, 2, 0.0, false);
BENCHMARK_CAPTURE (lfo, randhold, 3, 0.0, false);
BENCHMARK_CAPTURE (lfo, sine_smoothed, 0, 0.2, false);
BENCHMARK_CAPTURE (lfo, sine_smoothed_modulated, 0, 0.2, true);
