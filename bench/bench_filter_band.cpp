#include "filters/FilterProc.h"
#include "graph/AudioProcessorGraphTS.h"
#include "BenchSupport.h"
#include "support/GraphOwner.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

/** A stereo band node in a (not rendering) graph that runs, every input wired: the audio pair
    and the seven modulation inputs, each carrying a slow sine. */
struct BandBench
{
    explicit BandBench (int type)
    {
        graph.isStereo = true;
        node.setFactory (&factory);
        node.connectedInputs = 0x1ff;
        node.connectedOutputs = 0b11;
        node.numConnectedInputs = 9;
        node.numConnectedOutputs = 2;
        node.prepareToPlay (sampleRate, blockSize);

        node.setParameter (plkv::FilterProc::paramType, type);
        node.setParameter (plkv::FilterProc::paramNote, 72.0);
        node.setParameter (plkv::FilterProc::paramGain, 6.0);
        node.setParameter (plkv::FilterProc::paramPoles, 4.0);
        node.setParameter (plkv::FilterProc::paramSlope, 24.0);

        const auto noise = testSignals::noise (blockSize, 42, 0.5);

        for (int ch = 0; ch < plkv::FilterProc::numInputChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, ch < 2 ? noise[static_cast<size_t> (i)] : 0.05 * std::sin (0.001 * i + ch));

        process(); // the first rebuild, immediate
        graph.hasProcessedBlock = true;
    }

    void process()
    {
        buffer.makeCopyOf (input, true);
        graph.runningTime = time;
        node.processBlock (buffer, midi);
        time += blockSize / sampleRate;
    }

    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph { owner, blockSize, sampleRate };
    plkv::TornelFilterFactory factory;
    plkv::FilterProc node { &graph };
    juce::AudioBuffer<double> input { plkv::FilterProc::numInputChannels, blockSize };
    juce::AudioBuffer<double> buffer { plkv::FilterProc::numInputChannels, blockSize };
    juce::MidiBuffer midi;
    double time = 0.0;
};

/** One block of 512 at 48 kHz with every parameter modulated (a new design at every control
    step, 15 per block); per block and per sample frame. Argument: the type. */
void filterBandModulated (benchmark::State& state)
{
    BandBench bench (static_cast<int> (state.range (0)));
    state.SetLabel (bench.node.getCurrentFilter()->getName());

    for (auto _ : state)
    {
        bench.process();
        benchmark::DoNotOptimize (bench.buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** The worst block: a type change lands (a rebuild: design and reset of the new filter) and
    the block cross-fades through both filters with every parameter modulated. The graph time
    jumps by 0.35 s between the measured blocks, so every one of them rebuilds. Argument: the
    type the band alternates with "Peak". */
void filterBandRebuildAndCrossFade (benchmark::State& state)
{
    BandBench bench (2);
    const auto other = static_cast<double> (state.range (0));
    bool flip = false;
    state.SetLabel (bench.factory.getPrototype (static_cast<int> (other)).getName());

    for (auto _ : state)
    {
        bench.node.setParameter (plkv::FilterProc::paramType, (flip = ! flip) ? other : 2.0);
        bench.time += 0.35;
        bench.process();
        benchmark::DoNotOptimize (bench.buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}
} // namespace

BENCHMARK (filterBandModulated)->Arg (2)->Arg (7)->Arg (8)->Arg (9)->Arg (12);
BENCHMARK (filterBandRebuildAndCrossFade)->Arg (0)->Arg (8)->Arg (9);
