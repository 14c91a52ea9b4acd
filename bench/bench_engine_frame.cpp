/*
 * Times a shaper engine's processBlock with a kernel that changes nothing, which leaves the cost
 * of the work around the kernel. The engine is wired, given its quality settings and prepared
 * before the loop, in that order. The loop then passes one buffer through it again and again, so
 * each block takes the previous block's output as its input.
 */
#include "engines/ShaperEngineNode.h"
#include "graph/AudioProcessorGraphTS.h"
#include "support/GraphOwner.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr int blockSize = 512;

/** The frame around a kernel that leaves the signal as it is: what the frame itself costs. */
class IdentityEngine final : public plkv::ShaperEngineProc
{
public:
    // The two parameters add two modulation channels to the audio pair, hence the four channels of
    // the buffer in engineFrame.
    explicit IdentityEngine (plkv::NodeConnectionGraph* g) : ShaperEngineProc (g, 2)
    {
        configureParameter (0, 1.0f, 0.05f, 0.0f);
        configureParameter (1, 1.0f, 0.05f, 0.0f);
    }

    using ShaperEngineProc::processBlock;

protected:
    // Reading the last sample keeps the compiler from dropping the call's work; it needs a length
    // of at least 1.
    void shapeSegment (int, int length, const double* segmentStart) noexcept override
    {
        benchmark::DoNotOptimize (workChannelsAt (segmentStart)[0][length - 1]);
    }

    void applyParameter (int, double value) noexcept override { benchmark::DoNotOptimize (value); }
};

using Owner = plkv::test::GraphOwner;

/** Arguments: quality index, linear phase (0/1), stereo (0/1). Reports the time per input sample. */
void engineFrame (benchmark::State& state)
{
    const int quality = static_cast<int> (state.range (0));
    const bool linearPhase = state.range (1) != 0;
    const bool stereo = state.range (2) != 0;

    Owner owner (stereo);
    AudioProcessorGraphTS graph (owner, blockSize, 48000.0);
    graph.isStereo = stereo;

    IdentityEngine engine (&graph);
    // The counts must agree with the bit masks below: 0b11 is the audio pair, in mono as well, and
    // leaves both modulation inputs open.
    engine.numConnectedInputs = 2;
    engine.numConnectedOutputs = 2;
    engine.connectedInputs = 0b11;
    engine.connectedOutputs = 0b11;
    engine.applyEngineSettings (plkv::engineSettingsForQuality (quality, linearPhase, false));
    engine.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<double> buffer (4, blockSize);
    // The fixed seed gives every case and every run the same noise.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-0.5, 0.5);
    juce::MidiBuffer midi;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, dist (rng));

    for (auto _ : state)
    {
        engine.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // Per base-rate input sample (per channel pair in stereo).
    benchSupport::reportPerSample (state, blockSize);
}

// Registers all 4 x 2 x 2 = 16 combinations, so naive runs with the linear phase flag set as well.
void allQualities (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "quality", "linear", "stereo" });

    for (const int quality : { 2, 1, 0, 3 }) // naive, high, higher, max
        for (const int linear : { 0, 1 })
            for (const int stereo : { 0, 1 })
                b->Args ({ quality, linear, stereo });
}

BENCHMARK (engineFrame)->Apply (allQualities);
} // namespace
