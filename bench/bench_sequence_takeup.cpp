// What the audio thread pays when it takes up a sequence that a rewiring handed over: every delay
// line that the new sequence holds back by as much as the running one goes on from it, a copy of
// its whole ring in both precisions. With a follower's lookahead on a rule the rings are a power
// of two above the lookahead's latency (ceil (0.05 * rate) samples): 4096 at 44.1 and 48 kHz, 8192
// at 96 kHz, 16384 at 192 kHz.

#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"
#include "ProductSetUp.h"

#include "core/Keys.h"
#include "dsp/DelayLine.h"
#include "modulators/DynamicsController.h"
#include "processor/GraphNodeIds.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

int lookaheadLatency (double rate)
{
    return static_cast<int> (std::ceil (0.05 * rate));
}

/** One delay op's lines (float and double) going on from another's, as the take-up does for each
    line it continues. range(0): the rate whose lookahead latency is the delay. */
void delayLineContinue (benchmark::State& state)
{
    const int delay = lookaheadLatency (static_cast<double> (state.range (0)));
    plkv::DelayLine<float> runningFloat, nextFloat;
    plkv::DelayLine<double> runningDouble, nextDouble;

    for (auto* line : { &runningFloat, &nextFloat })
        line->setDelay (delay);

    for (auto* line : { &runningDouble, &nextDouble })
        line->setDelay (delay);

    for (auto _ : state)
    {
        nextFloat.continueFrom (runningFloat);
        nextDouble.continueFrom (runningDouble);
        benchmark::ClobberMemory();
    }

    state.counters["ring"] = nextDouble.getRingSize();
}

BENCHMARK (delayLineContinue)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->ArgName ("rate")->Unit (benchmark::kMicrosecond);

/** The product with the saturation engine at "high", follower A with 10 ms of lookahead on a rule
    into the drive and follower B (lookahead off, so its rule's connection is held back by the
    lookahead's latency) on another: at 48 kHz the plug-in's latency is 2406 samples. Stereo blocks
    of 64, a 1 kHz sine at -6 dBFS. */
struct LookaheadProduct
{
    static constexpr int blockSize = 64;

    LookaheadProduct (double rate, bool lookahead) : buffer (4, blockSize)
    {
        using namespace GraphNodeIds;
        proc.params.setProperty (PK::shapertype, plkv::shaperType::saturation, nullptr);
        proc.params.setProperty (PK::renderquality, plkv::renderQuality::high, nullptr);
        proc.state.getChildWithName (plkv::DynamicsKeys::dynamics).setProperty (GK::lookahead, lookahead ? 10.0 : 0.0, nullptr);
        productSetUp::addRule (proc, GraphEndpoint::make (envFollowerA, 0), GraphEndpoint::make (saturation, 2), 10.0);
        productSetUp::addRule (proc, GraphEndpoint::make (envFollowerB, 0), GraphEndpoint::make (saturation, 2), 50.0);
        proc.setRateAndBufferSizeDetails (rate, blockSize);
        proc.prepareToPlay (rate, blockSize);

        // A second of audio: the lines are filled and every pending rewiring is done.
        for (int i = 0; i < static_cast<int> (rate) / blockSize; ++i)
            block();
    }

    void block()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * static_cast<double> (position + i) / proc.getSampleRate()));

        buffer.clear (2, 0, blockSize);
        buffer.clear (3, 0, blockSize);
        position = (position + blockSize) % static_cast<int> (proc.getSampleRate());
        proc.processBlock (buffer, midi);
    }

    TornelAudioProcessor proc;
    juce::AudioBuffer<double> buffer;
    juce::MidiBuffer midi;
    int position = 0;
};

/** range(0): rate; range(1): follower A's lookahead off or on; range(2): 1 when a rewiring that
    changes nothing (the same connections) hands a new sequence over before each block, which the
    timed block takes up, 0 when the block goes on with the running one. The take-up's cost is the
    difference; with the lookahead off no line is held back, and it is the take-up without copies. */
void sequenceTakeUp (benchmark::State& state)
{
    benchSupport::juceRuntime();
    LookaheadProduct product (static_cast<double> (state.range (0)), state.range (1) != 0);
    auto& proc = product.proc;
    const bool takeUp = state.range (2) != 0;
    const auto routing = proc.readRouting();

    for (auto _ : state)
    {
        state.PauseTiming();

        if (takeUp)
        {
            proc.rewireConnections (routing);
            proc.graph->applyPendingRebuild();
        }

        state.ResumeTiming();
        product.block();
        benchmark::DoNotOptimize (product.buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["latency"] = proc.getLatencySamples();
}

void takeUpArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "lookahead", "takeUp" });

    for (const int rate : { 48000, 96000, 192000 })
        for (const int lookahead : { 0, 1 })
            for (const int takeUp : { 0, 1 })
                b->Args ({ rate, lookahead, takeUp });
}

BENCHMARK (sequenceTakeUp)->Apply (takeUpArguments)->Unit (benchmark::kMicrosecond);
} // namespace
