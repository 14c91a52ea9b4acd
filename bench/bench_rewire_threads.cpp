// How long the host's audio thread spends in a block while another thread rewires the graph or
// loads states: the audio thread never waits for another thread's rewiring or preparation, so
// the longest block with that work going on should be no longer than the longest without it.
// Each iteration renders 64-sample stereo blocks at 48 kHz, back to back, for 0.5 s of wall time;
// the counters give the longest block and the 99.9th percentile in microseconds.

#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "modulators/FrequencyAnalyzerController.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using Clock = std::chrono::steady_clock;

constexpr double threadsSampleRate = 48000.0;
constexpr int threadsBlockSize = 64;

enum class Other
{
    nothing,     // no other thread: the reference
    tapSwitches, // the analyser's input tap switched every 0.3 ms (a plain rewiring each)
    stateLoads   // states with other engines and qualities loaded back to back
};

void audioBlockWhile (benchmark::State& state, Other other)
{
    benchSupport::juceRuntime();

    TornelAudioProcessor proc;
    proc.setNonRealtime (false);
    proc.setRateAndBufferSizeDetails (threadsSampleRate, threadsBlockSize);
    proc.prepareToPlay (threadsSampleRate, threadsBlockSize);

    juce::MemoryBlock stateA, stateB;
    proc.getStateInformation (stateA);

    {
        const plkv::PluginProcessor::ScopedTreeLock locked (proc);
        proc.params.setProperty (PK::shapertype, 4, nullptr);
        proc.params.setProperty (PK::renderquality, 3, nullptr);
    }

    proc.getStateInformation (stateB);
    proc.setStateInformation (stateA.getData(), static_cast<int> (stateA.getSize()));

    juce::AudioBuffer<double> buffer (4, threadsBlockSize);
    juce::MidiBuffer midi;
    std::vector<double> micros;
    micros.reserve (1 << 20);
    int64_t position = 0;

    for (auto _ : state)
    {
        std::atomic<bool> stop { false };
        std::thread worker ([&]
        {
            auto analyzer = proc.state.getChildWithName (plkv::FrequencyAnalyzerController::analyzerType);

            for (int i = 0; ! stop.load(); ++i)
            {
                if (other == Other::tapSwitches)
                {
                    {
                        const plkv::PluginProcessor::ScopedTreeLock locked (proc);
                        analyzer.setProperty (GK::analyzerpreenabled, i % 2 == 0, nullptr);
                    }

                    std::this_thread::sleep_for (std::chrono::microseconds (300));
                }
                else if (other == Other::stateLoads)
                {
                    const auto& bytes = i % 2 == 0 ? stateB : stateA;
                    proc.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
                }
                else
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            }
        });

        const auto end = Clock::now() + std::chrono::milliseconds (500);

        while (Clock::now() < end)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < threadsBlockSize; ++i)
                    buffer.setSample (ch, i, 0.5 * std::sin (0.05 * static_cast<double> (position + i)));

            buffer.clear (2, 0, threadsBlockSize);
            buffer.clear (3, 0, threadsBlockSize);

            const auto start = Clock::now();
            proc.processBlock (buffer, midi);
            micros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
            position += threadsBlockSize;
        }

        stop = true;
        worker.join();
    }

    std::sort (micros.begin(), micros.end());
    state.counters["longest_us"] = micros.empty() ? 0.0 : micros.back();
    state.counters["p999_us"] = micros.empty() ? 0.0 : micros[static_cast<size_t> (0.999 * static_cast<double> (micros.size() - 1))];
    state.counters["blocks"] = static_cast<double> (micros.size());
}

void audioBlockAlone (benchmark::State& state) { audioBlockWhile (state, Other::nothing); }
void audioBlockWhileTapsSwitch (benchmark::State& state) { audioBlockWhile (state, Other::tapSwitches); }
void audioBlockWhileStatesLoad (benchmark::State& state) { audioBlockWhile (state, Other::stateLoads); }
} // namespace

BENCHMARK (audioBlockAlone)->Iterations (4)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (audioBlockWhileTapsSwitch)->Iterations (4)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (audioBlockWhileStatesLoad)->Iterations (4)->Unit (benchmark::kMillisecond)->UseRealTime();
