/*
 * Answers the overrides juce::AudioProcessor requires with empty bodies or constants, so instances
 * differ only in the bus layout picked at construction.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace plkv::test
{

/** The smallest processor that can own an AudioProcessorGraphTS in tests and benchmarks: its main
    output bus decides whether the graph starts out stereo. It never processes anything itself. */
class GraphOwner : public juce::AudioProcessor
{
public:
    // Input and output share one channel set and both start enabled: the default gives 2 in and 2
    // out, false gives 1 and 1.
    explicit GraphOwner (bool stereo = true)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono(), true)
                                    .withOutput ("Output", stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono(), true))
    {
    }

    const juce::String getName() const override { return "Owner"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaves the buffer as it came, so a caller gets its input samples back, not silence.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // One rather than zero, which some hosts handle badly; it also keeps getCurrentProgram's 0 a
    // valid index.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

} // namespace plkv::test
