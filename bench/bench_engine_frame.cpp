#include "engines/ShaperEngineNode.h"
#include "graph/AudioProcessorGraphTS.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr int blockSize = 512;

/** The frame around a kernel that leaves the signal as it is: what the frame itself costs. */
class IdentityEngine final : public plkv::ShaperEngineProc
{
public:
    explicit IdentityEngine (plkv::NodeConnectionGraph* g) : ShaperEngineProc (g, 2)
    {
        configureParameter (0, 1.0f, 0.05f, 0.0f);
        configureParameter (1, 1.0f, 0.05f, 0.0f);
    }

    using ShaperEngineProc::processBlock;

protected:
    void shapeSegment (int, int length, const double* segmentStart) noexcept override
    {
        benchmark::DoNotOptimize (workChannelsAt (segmentStart)[0][length - 1]);
    }

    void applyParameter (int, double value) noexcept override { benchmark::DoNotOptimize (value); }
};

class Owner : public juce::AudioProcessor
{
public:
    explicit Owner (bool stereo)
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono(), true))
    {
    }

    const juce::String getName() const override { return "Owner"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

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
    engine.numConnectedInputs = 2;
    engine.numConnectedOutputs = 2;
    engine.connectedInputs = 0b11;
    engine.connectedOutputs = 0b11;
    engine.applyEngineSettings (plkv::engineSettingsForQuality (quality, linearPhase, false));
    engine.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<double> buffer (4, blockSize);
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
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["time/sample"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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
