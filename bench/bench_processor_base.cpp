// Overhead of the processor base per host block: splitting, sanitising, the hook view and the
// bypass stage around a hook that does nothing.

#include "core/PluginProcessor.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
const plkv::ParameterRangeOnOff benchOnOff;

class IdleProduct : public plkv::PluginProcessor
{
public:
    IdleProduct() : plkv::PluginProcessor (4)
    {
        params.setProperty ("bypass", false, nullptr);
        bindHostParam (params, "bypass", &benchOnOff, "Bypass", "Bypass", 0);
    }

    ~IdleProduct() override { stopTimer(); }

    juce::AudioProcessorParameter* getBypassParameter() const override { return hostParams.front(); }
    bool supportsDoublePrecisionProcessing() const override { return true; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

using benchSupport::juceRuntime;

/** range(0): host block size (prepared size 1024, so 4096 is split); range(1): 1 keeps a fade
    running in every block (the bypass flips each block, which restarts the fade). */
template <typename T>
void baseOverhead (benchmark::State& state)
{
    juceRuntime();
    const int hostBlock = static_cast<int> (state.range (0));
    const bool fading = state.range (1) != 0;

    IdleProduct proc;
    proc.setLatencySamples (64);
    proc.prepareToPlay (48000.0, 1024);

    juce::AudioBuffer<T> buffer (4, hostBlock);
    juce::Random r (3);

    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < hostBlock; ++i)
            buffer.setSample (ch, i, static_cast<T> (r.nextFloat() - 0.5f));

    juce::MidiBuffer midi;
    bool bypass = false;

    for (auto _ : state)
    {
        if (fading)
        {
            bypass = ! bypass;
            proc.hostParams[0]->setValue (bypass ? 1.0f : 0.0f);
        }

        proc.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * hostBlock);
}

void blockArgs (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "hostBlock", "fade" });

    for (int block : { 64, 512, 4096 })
        for (int fade : { 0, 1 })
            b->Args ({ block, fade });
}
} // namespace

BENCHMARK_TEMPLATE (baseOverhead, double)->Apply (blockArgs);
BENCHMARK_TEMPLATE (baseOverhead, float)->Apply (blockArgs);
