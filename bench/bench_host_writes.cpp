// How soon a host write is heard: "Input Gain" (a plain value) and "Shaper Type" (a routing value)
// written on the audio thread right before a block, as JUCE's wrappers deliver automation, live
// (paced at real time, the message thread not running its loop) and offline. The counters give,
// in audio time from the start of the block written before: when the output first differs from a
// render without the write, and for the routing value how much audio is fully dry (the rest of
// the fade's block and the wait for the rewiring) and when the processed path is back in full.

#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double writesRate = 48000.0;
constexpr int writesBlock = 512;
constexpr int writeBlockIndex = 40;
constexpr int numWriteBlocks = 80;

struct Render
{
    std::vector<double> output;
    std::vector<double> bypassGain; // after each block
};

/** numWriteBlocks blocks of a 1 kHz sine; with `slotName` set, the slot is written to
    `normalised` before block writeBlockIndex. */
Render render (bool offline, const char* slotName, float normalised)
{
    TornelAudioProcessor proc;
    proc.setNonRealtime (offline);
    proc.setRateAndBufferSizeDetails (writesRate, writesBlock);
    proc.prepareToPlay (writesRate, writesBlock);

    plkv::HostParam* slot = nullptr;

    for (auto* s : proc.hostParams)
        if (slotName != nullptr && s->getName (128) == slotName)
            slot = s;

    Render r;
    juce::AudioBuffer<double> buffer (4, writesBlock);
    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();

    for (int block = 0; block < numWriteBlocks; ++block)
    {
        if (! offline)
            std::this_thread::sleep_until (start + std::chrono::duration<double> (block * writesBlock / writesRate));

        if (block == writeBlockIndex && slot != nullptr)
            slot->setValueNotifyingHost (normalised);

        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < writesBlock; ++i)
                buffer.setSample (ch, i, 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * writesBlock + i) / writesRate));

        proc.processBlock (buffer, midi);
        r.output.insert (r.output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + writesBlock);
        r.bypassGain.push_back (proc.bypassStage.gain.load());
    }

    return r;
}

double millisecondsOf (double samples) { return 1000.0 * samples / writesRate; }

void hostWrite (benchmark::State& state, bool offline, const char* slotName, float normalised)
{
    benchSupport::juceRuntime();
    double heard = 0.0, dry = 0.0, back = 0.0;

    for (auto _ : state)
    {
        const auto reference = render (offline, nullptr, 0.0f);
        const auto written = render (offline, slotName, normalised);
        const size_t from = static_cast<size_t> (writeBlockIndex) * writesBlock;

        size_t first = written.output.size();

        for (size_t i = from; i < written.output.size(); ++i)
        {
            if (std::abs (written.output[i] - reference.output[i]) > 1.0e-9)
            {
                first = i;
                break;
            }
        }

        int dryBlocks = 0;
        size_t backBlock = written.bypassGain.size();

        for (size_t b = static_cast<size_t> (writeBlockIndex) + 1; b < written.bypassGain.size(); ++b)
        {
            dryBlocks += written.bypassGain[b] == 0.0 ? 1 : 0;

            if (written.bypassGain[b - 1] < 1.0 && written.bypassGain[b] == 1.0)
            {
                backBlock = b;
                break;
            }
        }

        heard = millisecondsOf (static_cast<double> (first - from));
        dry = millisecondsOf (dryBlocks * writesBlock);
        back = backBlock < written.bypassGain.size() ? millisecondsOf (static_cast<double> ((backBlock + 1) * writesBlock - from)) : 0.0;
    }

    state.counters["heard_ms"] = heard;

    if (std::string (slotName) == "Shaper Type")
    {
        state.counters["dry_blocks_ms"] = dry;
        state.counters["back_ms"] = back;
    }
}

void hostWritePlainLive (benchmark::State& state) { hostWrite (state, false, "Input Gain", 0.75f); }
void hostWritePlainOffline (benchmark::State& state) { hostWrite (state, true, "Input Gain", 0.75f); }
void hostWriteRoutingLive (benchmark::State& state) { hostWrite (state, false, "Shaper Type", 0.5f); }
void hostWriteRoutingOffline (benchmark::State& state) { hostWrite (state, true, "Shaper Type", 0.5f); }
} // namespace

BENCHMARK (hostWritePlainLive)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (hostWritePlainOffline)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (hostWriteRoutingLive)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (hostWriteRoutingOffline)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
