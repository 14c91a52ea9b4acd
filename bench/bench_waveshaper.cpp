// Cost of the antialiased shapers in ns per sample (per channel sample, stereo blocks of 512),
// per function and antialiasing mode, steady (rampstep:0) and while a parameter ramp runs with
// one ramp step every 1 or 4 samples (the engines pass their oversampling factor: 1 at the naive
// quality, 2 to 8 with antialiasing). "decay" runs a signal decaying through the subnormal
// range under the flush-to-zero mode of the processor; it must not cost more than steady input.

#include "dsp/LogLogClipper.h"
#include "dsp/SoftKneeSaturator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace plkv;
using namespace plkv::nonlinearFunctions;

// Every figure counts channel samples, so one iteration of any benchmark here stands for 2 x 512 =
// 1024 of them.
constexpr int blockSize = 512;

// Sets both knees to 0.3 or 0.6 through whichever setter the type has, chosen at compile time, so
// one template serves all shapers. Only a call with the flag flipped changes the target.
template <class Proc>
void retarget (Proc& p, bool up)
{
    const double v = up ? 0.3 : 0.6;

    if constexpr (requires { p.setKneeRatios (v, v); })
        p.setKneeRatios (v, v);
    else
        p.setKnees (v, v);
}

template <class Proc>
void runShaper (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    const int rampStep = static_cast<int> (state.range (1));
    const bool ramping = rampStep > 0;

    Proc p;
    // The loop's first retarget flips up to true and asks for 0.3, so starting from 0.6 makes even
    // the first ramping block a real change.
    retarget (p, false);
    p.reset (true);

    // 1 kHz at 44.1 kHz, peaks of 2: time in the linear piece, the knee and the saturation
    std::vector<double> source (blockSize);
    // 512 samples hold about 11.6 periods, so the repeated block is not seamless: the input jumps
    // from about -1.04 back to 0 at each block border.
    for (int i = 0; i < blockSize; ++i)
        source[static_cast<size_t> (i)] = 2.0 * std::sin (2.0 * 3.141592653589793 * 1000.0 / 44100.0 * i);

    std::vector<double> left (blockSize), right (blockSize);
    double* channels[] = { left.data(), right.data() };
    bool up = false, ran = false;

    for (auto _ : state)
    {
        // Processing overwrites the buffers, so without this copy each block would shape the
        // previous output. The copying is inside the timed loop and is part of the figure.
        std::copy (source.begin(), source.end(), left.begin());
        std::copy (source.begin(), source.end(), right.begin());

        if (ramping)
            retarget (p, up = ! up); // restarts the 1000-step ramp every block: it never ends

        // A steady run has rampStep 0, which is passed as 1.
        p.process (mode, channels, 2, blockSize, std::max (1, rampStep), &ran);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    // The rate is samples * 1e-9 per second and kInvert turns it into ns per sample: 1000
    // iterations are 1,024,000 samples, and if they take 2.048 ms the result is 2.
    const auto samples = static_cast<double> (state.iterations()) * 2.0 * blockSize;
    state.counters["ns_per_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Proc>
void runDecay (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    juce::ScopedNoDenormals noDenormals;

    Proc p;
    p.reset (true);
    std::vector<double> left (blockSize), right (blockSize);
    double* channels[] = { left.data(), right.data() };
    bool ran = false;
    double level = 1.0;
    const double decay = std::exp (-700.0 / (200.0 * blockSize)); // through 1e-308 every 200 blocks
    int block = 0;

    for (auto _ : state)
    {
        // The level carries over between blocks and goes back to 1 before blocks 200, 400 and so
        // on are filled.
        if (++block % 200 == 0)
            level = 1.0;

        for (int i = 0; i < blockSize; ++i)
        {
            level *= decay;
            // Bit 3 of the index flips the sign every 8 samples: 0 to 7 are negative, 8 to 15
            // positive. Generating this signal is timed too.
            left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] = level * ((i & 8) != 0 ? 1.0 : -1.0);
        }

        p.process (mode, channels, 2, blockSize, 1, &ran);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    const auto samples = static_cast<double> (state.iterations()) * 2.0 * blockSize;
    state.counters["ns_per_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void gainStage (benchmark::State& state)
{
    // There is no mode argument here, so range(0) is the ramp step. The buffers are filled once
    // and each block works on the previous block's output; the ramp targets lie evenly around 1,
    // so that repeated passes do not push the level one way.
    WaveShapeProcessor<2, Passthrough<double>, 2> gain;
    const int rampStep = static_cast<int> (state.range (0));
    const bool ramping = rampStep > 0;
    std::vector<double> left (blockSize, 0.5), right (blockSize, -0.5);
    double* channels[] = { left.data(), right.data() };
    bool ran = false, up = false;

    for (auto _ : state)
    {
        if (ramping)
            gain.setInputGain ((up = ! up) ? 1.0001 : 0.9999);
        gain.process (channels, 2, blockSize, std::max (1, rampStep), &ran);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    const auto samples = static_cast<double> (state.iterations()) * 2.0 * blockSize;
    state.counters["ns_per_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

using Tanh = SoftSaturatorKnee<2, TanhFnc, 2>;
using Tape = SoftSaturatorKnee<2, TapeSatFnc, 2>;
using Dist = SoftSaturatorKnee<2, DistortionFnc, 2>;
using Hyper = SoftSaturatorKnee<2, HyperboloidFnc, 2>;
using Clip = ClipLogLog<2, 2>;

// Must stay above the registrations, which read both lists during static initialisation, in order
// of definition.
const std::vector<int64_t> modes { 0, 1, 2 };
const std::vector<int64_t> rampSteps { 0, 1, 4 };

} // namespace

// The lists must stand in the order of range(0) and range(1), as ArgNames only labels them. Their
// product gives 3 x 3 = 9 runs per shaper.
BENCHMARK_TEMPLATE (runShaper, Tanh)->Name ("shaper/tanh")->ArgsProduct ({ modes, rampSteps })->ArgNames ({ "mode", "rampstep" });
BENCHMARK_TEMPLATE (runShaper, Tape)->Name ("shaper/tape")->ArgsProduct ({ modes, rampSteps })->ArgNames ({ "mode", "rampstep" });
BENCHMARK_TEMPLATE (runShaper, Dist)->Name ("shaper/dist")->ArgsProduct ({ modes, rampSteps })->ArgNames ({ "mode", "rampstep" });
BENCHMARK_TEMPLATE (runShaper, Hyper)->Name ("shaper/hyper")->ArgsProduct ({ modes, rampSteps })->ArgNames ({ "mode", "rampstep" });
BENCHMARK_TEMPLATE (runShaper, Clip)->Name ("shaper/clip")->ArgsProduct ({ modes, rampSteps })->ArgNames ({ "mode", "rampstep" });

// The decay runs take the mode alone, since their ramp step is fixed at 1.
BENCHMARK_TEMPLATE (runDecay, Tanh)->Name ("shaper/tanh_decay")->ArgsProduct ({ modes })->ArgNames ({ "mode" });
BENCHMARK_TEMPLATE (runDecay, Clip)->Name ("shaper/clip_decay")->ArgsProduct ({ modes })->ArgNames ({ "mode" });

BENCHMARK (gainStage)->Name ("shaper/gain")->Arg (0)->Arg (1)->Arg (4)->ArgNames ({ "rampstep" });
