#pragma once

// Shared pieces of the product processor's tests: a fixture that owns the message thread and a
// product instance, block runners that stand in for the host, and a stand-in for the timer.

#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "support/HookWatchedProcessor.h"
#include "processor/GraphNodeIds.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace plkv::test
{

using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

/** The per-user data folder of the product (under the test's private HOME). */
inline juce::File productDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Korvane")
        .getChildFile ("ch.Korvane.Tornel");
}

inline std::vector<double> sine (double amplitude, double frequency, double rate, int length, double phase = 0.0)
{
    std::vector<double> x (static_cast<size_t> (length));

    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate + phase);

    return x;
}

/** Amplitude of the component at f over x[start, start + length) (whole periods give exact values). */
inline double amplitudeAt (const std::vector<double>& x, size_t start, size_t length, double f, double rate)
{
    double re = 0.0, im = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * f * static_cast<double> (i) / rate;
        re += x[start + i] * std::cos (phase);
        im += x[start + i] * std::sin (phase);
    }

    return 2.0 * std::hypot (re, im) / static_cast<double> (length);
}

inline double rms (const std::vector<double>& x, size_t start, size_t length)
{
    double sum = 0.0;

    for (size_t i = start; i < start + length; ++i)
        sum += x[i] * x[i];

    return std::sqrt (sum / static_cast<double> (length));
}

/*  A product instance on the test's message thread, driven like a host: blocks through
    processBlock, and the processor's timer work every `timerSamples` samples of audio (the
    timer's period at 30 per second), so deferred work happens as it would in a host.
*/
/** A wall-time limit for a wait on another thread: the rewiring thread takes its turn when the
    machine gives it the CPU, which on a loaded machine may be seconds later. Generous: it only
    keeps a broken build from hanging. */
class WaitLimit
{
public:
    explicit WaitLimit (double milliseconds = 30000.0) : end (juce::Time::getMillisecondCounterHiRes() + milliseconds) {}

    bool passed() const { return juce::Time::getMillisecondCounterHiRes() >= end; }

private:
    double end;
};

/** The largest sample-to-sample step of x in [start, end): a click shows as a step. */
inline double largestStep (const std::vector<double>& x, size_t start, size_t end)
{
    double step = 0.0;

    for (size_t i = std::max<size_t> (start, 1); i < end; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));

    return step;
}

/** The longest run of (near) zero samples of x in [start, end): a dropout shows as one. */
inline int longestZeroRun (const std::vector<double>& x, size_t start, size_t end)
{
    int longest = 0, run = 0;

    for (size_t i = start; i < end; ++i)
    {
        run = std::abs (x[i]) < 1.0e-9 ? run + 1 : 0;
        longest = std::max (longest, run);
    }

    return longest;
}

class ProductTest : public ::testing::Test
{
public:
    ProductTest() : proc (std::make_unique<HookWatchedProcessor>()) {}

    TornelAudioProcessor& product() { return *proc; }

    /** The watch on the output of the product's processing hook, before the base cleans it. */
    HookWatchedProcessor& hookOutput() { return dynamic_cast<HookWatchedProcessor&> (*proc); }

protected:
    void prepare (double sampleRate, int blockSize, bool stereo = true)
    {
        rate = sampleRate;
        block = blockSize;

        if (! stereo)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (proc->setBusesLayout (layout));
        }

        // As a host does: the rate and size first, then prepare.
        proc->setRateAndBufferSizeDetails (sampleRate, blockSize);
        proc->prepareToPlay (sampleRate, blockSize);
        timerSamples = static_cast<int> (sampleRate / 30.0);
        samplesSinceTimer = 0;
    }

    int numHookChannels() const { return proc->getChannelCountOfBus (false, 0) >= 2 ? 4 : 2; }

    /** The value a filter band node's parameter is heading for. */
    static float target (const plkv::FilterProc& n, int index) { return n.getModulatedParameter (index).getLatestTarget(); }

    /** The first tone-stack type of the product's filter factory. */
    int toneStackType() const
    {
        for (int i = 0; i < proc->filterFactory->size(); ++i)
            if (proc->filterFactory->getPrototype (i).hasCapability (plkv::Filter::capToneControls))
                return i;

        return -1;
    }

    /** One timer tick of the processor. */
    void tick() { proc->timerCallback(); }

    /** Runs x (the same on every main input) through the product; returns output channel 0.
        The timer runs between blocks as its period comes due. */
    std::vector<double> run (const std::vector<double>& x)
    {
        std::vector<double> out (x.size());
        const int numChannels = proc->getTotalNumInputChannels() > proc->getTotalNumOutputChannels() ? proc->getTotalNumInputChannels()
                                                                                                    : proc->getTotalNumOutputChannels();
        const int mainChannels = proc->getChannelCountOfBus (false, 0);
        juce::AudioBuffer<double> buffer (numChannels, block);

        for (size_t start = 0; start < x.size(); start += static_cast<size_t> (block))
        {
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (block), x.size() - start));
            buffer.setSize (numChannels, n, false, false, true);
            buffer.clear();

            for (int ch = 0; ch < mainChannels; ++ch)
                std::copy_n (x.begin() + static_cast<long> (start), n, buffer.getWritePointer (ch));

            proc->processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
                out[start + static_cast<size_t> (i)] = buffer.getSample (0, i);

            samplesSinceTimer += n;

            if (samplesSinceTimer >= timerSamples)
            {
                samplesSinceTimer = 0;
                tick();
            }
        }

        return out;
    }

    std::vector<double> runSilence (int length) { return run (std::vector<double> (static_cast<size_t> (length), 0.0)); }

    /** True while a rewiring is pending or the processed path is not fully back. */
    bool rewiringOrFadeUnderway() const
    {
        return proc->rewirePending() || proc->bypassStage.internalBypass.load() || proc->bypassStage.gain.load() != 1.0
               || proc->bypassStage.fadeRemaining.load() != 0.0;
    }

    /** Runs silence, at least one block, until every pending rewiring is done and the processed
        path is back: as many blocks as pass before the rewiring thread gets its turn. */
    void settle()
    {
        const WaitLimit limit;

        do
        {
            runSilence (block);
            tick();
        } while (rewiringOrFadeUnderway() && ! limit.passed());

        if (rewiringOrFadeUnderway())
            ADD_FAILURE() << "the product did not settle";
    }

    /** Writes a parameter as the editor does, under the tree lock: the rewiring thread reads the
        routing meanwhile. */
    void setParam (const juce::Identifier& key, const juce::var& value)
    {
        const PluginProcessor::ScopedTreeLock lock (*proc);
        proc->params.setProperty (key, value, nullptr);
    }

    juce::ValueTree child (const juce::Identifier& type) const { return proc->state.getChildWithName (type); }

    /** Whether the graph holds the connection (source, channel) -> (dest, channel). */
    bool connected (int source, int sourceChannel, int dest, int destChannel) const
    {
        return proc->graph->isConnected (static_cast<AudioProcessorGraphTS::NodeID> (source), sourceChannel,
                                          static_cast<AudioProcessorGraphTS::NodeID> (dest), destChannel)
            .has_value();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<TornelAudioProcessor> proc;
    juce::MidiBuffer midi;
    double rate = 44100.0;
    int block = 512;
    int timerSamples = 1470;
    int samplesSinceTimer = 0;
};

} // namespace plkv::test
