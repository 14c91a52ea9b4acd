// Host slots that move while host threads read them: four threads read the names, texts and
// values of slots 88 to 111 back to back (as a host's UI and audio threads do) while band A's type
// moves slot 91 back and forth. Time per move, and "held": the most replaced bindings slot 91 held
// at once. A reader preempted inside a binding keeps every binding replaced during its stay, so
// "held" measures the machine's preemption as much as the product; all are freed once it leaves.

#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"

#include "core/Keys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;

void slotMovesUnderReaders (benchmark::State& state)
{
    benchSupport::juceRuntime();
    TornelAudioProcessor proc;
    int toneStack = -1;

    for (int i = 0; i < proc.filterFactory->size() && toneStack < 0; ++i)
        if (proc.filterFactory->getPrototype (i).hasCapability (plkv::Filter::capToneControls))
            toneStack = i;

    auto band = proc.filterController.bands[0].tree;
    auto& slot = *proc.hostParams[91];
    std::atomic<bool> stop { false };
    std::vector<std::thread> readers;

    for (int r = 0; r < 4; ++r)
    {
        readers.emplace_back ([&]
        {
            while (! stop.load())
            {
                for (int i = 88; i <= 111; ++i)
                {
                    auto& s = *proc.hostParams[static_cast<size_t> (i)];
                    const auto value = s.getValue();
                    benchmark::DoNotOptimize (s.getText (value, 64).length());
                    benchmark::DoNotOptimize (s.getName (64).length());
                }
            }
        });
    }

    std::size_t most = 0;
    int moves = 0;

    for (auto _ : state)
    {
        {
            const plkv::PluginProcessor::ScopedTreeLock locked (proc);
            band.setProperty (GK::type, moves++ % 2 == 0 ? toneStack : 0, nullptr);
        }

        most = std::max (most, slot.replacedBindingsHeld());
    }

    stop = true;

    for (auto& t : readers)
        t.join();

    state.counters["held"] = static_cast<double> (most);
}

BENCHMARK (slotMovesUnderReaders)->Iterations (2000)->Repetitions (5)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
