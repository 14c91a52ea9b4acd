#pragma once

// A small product derived from the processor base, with observable hooks, for the base's tests.

#include "core/DataTree.h"
#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/Version.h"
#include "dsp/DelayLine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <vector>

#if ! JUCE_MODAL_LOOPS_PERMITTED
namespace juce
{
// JUCE's own message-loop step (what runDispatchLoopUntil uses), for builds without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace plkv::test
{

/** Runs the message loop of the calling (message) thread for about `milliseconds`. */
inline void pumpMessages (int milliseconds)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
#else
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
#endif
}

using GK = plkv::GlobalKeySet;

/** Node types of the test product's own subtrees. */
inline const juce::Identifier knobsType { "knobs" };
inline const juce::Identifier knobType { "knob" };
inline const juce::Identifier knob1nameKey { "knob1name" };
inline const juce::Identifier inputgainKey { "inputgain" };
inline const juce::Identifier drywetmixKey { "drywetmix" };

/** Plain ranges for the test product's slots (the product uses the shared table). */
inline const ParameterRangeOnOff testOnOff;
inline const ParameterRange testGain { "dB", juce::Range<float> (-60.0f, 20.0f) };
inline const ParameterRange testPercent { "%", juce::Range<float> (0.0f, 100.0f) };

enum class HookMode
{
    passThrough,  // leaves the buffer as it is
    pureDelay,    // delays every main channel by the reported latency
    writeHostile, // writes NaN into sample 0 and 5000 into sample 1 of every main channel
    addOne,       // adds 1 to every main sample (marks the processed path)
    pureDelayPlusOne, // the pure delay, then 1 added (processed and dry told apart)
    treeGain      // multiplies every main sample by "inputgain" (dB) as the tree last announced it
};

/*  The test product: 8 slots (0 "bypass", 1 "inputgain", 2 "drywetmix" of "params"), subtrees
    "filters" (3 bands), "cablelist" (empty) and "knobs", XML states, a default state built as the
    product builds its own, and hooks that record what reaches them without allocating. Its input
    gain also drives a binding to the tree alone (treeInputGain), as the product's nodes that follow
    a property rather than a host slot: a host write reaches it only through the tree.
*/
class TestProduct : public PluginProcessor
{
public:
    static constexpr int numSlots = 8;
    static constexpr int maxRecordedBlocks = 64;

    explicit TestProduct (bool withBypassParameter = true)
        : PluginProcessor (numSlots), hasBypass (withBypassParameter)
    {
        undoManager.setMaxNumberOfStoredUnits (100000000, 1000);
        saveStateAsXml = true;

        params.setProperty (GK::bypass, false, nullptr);
        params.setProperty (inputgainKey, 0.0, nullptr);
        params.setProperty (drywetmixKey, 100.0, nullptr);
        params.setProperty (GK::progname, "Init", nullptr);

        juce::ValueTree filters (GK::filters);
        filters.setProperty (GK::visibletab, 0, nullptr);

        for (int b = 0; b < 3; ++b)
        {
            juce::ValueTree band (GK::filter);
            band.setProperty (GK::enabled, false, nullptr);
            band.setProperty (GK::freq, 1000.0 * (b + 1), nullptr);
            band.setProperty (GK::gain, 0.0, nullptr);
            band.setProperty (GK::nam, "Band " + juce::String (b + 1), nullptr);
            filters.appendChild (band, nullptr);
        }

        state.appendChild (filters, nullptr);
        state.appendChild (juce::ValueTree (GK::cablelist), nullptr);

        juce::ValueTree knobs (knobsType);
        knobs.setProperty (knob1nameKey, "Knob 1", nullptr);
        state.appendChild (knobs, nullptr);

        if (hasBypass)
            bindHostParam (params, GK::bypass, &testOnOff, "Bypass", "Bypass", 0);

        bindHostParam (params, inputgainKey, &testGain, "Input Gain", "InGain", 1);
        bindHostParam (params, drywetmixKey, &testPercent, "Dry Wet Mix", "DryWet", 2);

        inputGainBinding.setTree (params, nullptr);
        inputGainBinding.addPropertyCallback (inputgainKey, [this] (const juce::var& v) { treeInputGain = static_cast<double> (v); });

        juce::MemoryBlock bytes;
        getStateInformation (bytes);
        defaultState = readStateTree (bytes.getData(), bytes.getSize());
        sanitizeState (defaultState);

        initState = state.createCopy();
        undoManager.clearUndoHistory();

        for (auto* slot : hostParams)
            slot->defaultValue = slot->value.load();

        blockSizes.fill (0);
    }

    ~TestProduct() override { stopTimer(); }

    //==============================================================================
    juce::AudioProcessorParameter* getBypassParameter() const override
    {
        return hasBypass ? hostParams.front() : nullptr;
    }

    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    //==============================================================================
    void setTestLatency (int samples)
    {
        setProcessingLatency (samples);

        for (auto& line : hookDelayFloat)
            line.setDelay (samples);

        for (auto& line : hookDelayDouble)
            line.setDelay (samples);
    }

    void prepareHook (double rate, int samplesPerBlock) override
    {
        ++prepareHookCalls;
        lastPreparedRate = rate;
        lastPreparedBlock = samplesPerBlock;
        midiEvents.reserve (1024);
    }

    void processFloatHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        runHook (buffer, midi, hookDelayFloat);
    }

    void processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override
    {
        runHook (buffer, midi, hookDelayDouble);
    }

    void rebuildNow() override { ++rebuildCalls; }
    void dryBlockProcessed() override { ++dryBlocks; }
    bool isReadyForBypassChange() override { return readyForBypassChange; }

    bool isStateAcceptable (const juce::ValueTree& loaded) override
    {
        ++acceptCalls;
        return plkv::parseVersionString (loaded.getProperty (GK::version).toString())
               <= plkv::parseVersionString (pluginVersionText);
    }

    void migrateLoadedState (juce::ValueTree& merged) override
    {
        ++migrateCalls;

        if (emptyCableListOnLoad)
        {
            auto cables = state.getChildWithName (GK::cablelist);

            for (int i = cables.getNumChildren(); --i >= 0;)
                cables.removeChild (i, &undoManager);
        }

        juce::ignoreUnused (merged);
    }

    void afterStateLoaded() override { ++afterLoadCalls; }

    /** Exposes the protected load for tests that need its answer. */
    bool loadState (const juce::MemoryBlock& bytes) { return loadStateFromData (bytes.getData(), bytes.getSize()); }

    //==============================================================================
    HookMode hookMode = HookMode::passThrough;
    bool hasBypass;
    bool readyForBypassChange = true;
    bool emptyCableListOnLoad = false;

    int prepareHookCalls = 0;
    double lastPreparedRate = 0.0;
    int lastPreparedBlock = 0;
    int rebuildCalls = 0;
    int dryBlocks = 0;
    int acceptCalls = 0;
    int migrateCalls = 0;
    int afterLoadCalls = 0;

    int hookCalls = 0;
    int lastHookChannels = 0;
    std::array<int, maxRecordedBlocks> blockSizes {};
    std::array<int, maxRecordedBlocks> blockOffsets {};

    /** (hook call, sample position, first data byte) of every MIDI event the hook saw. */
    struct MidiSeen
    {
        int call;
        int position;
        int data1;
    };

    std::vector<MidiSeen> midiEvents;

    /** "inputgain" in dB as the tree last announced it (HookMode::treeGain applies it). */
    std::atomic<double> treeInputGain { 0.0 };

    /** Copy of the last hook view (for layout tests); sized on demand, so not for allocation tests. */
    juce::AudioBuffer<double> lastViewDouble;
    bool captureView = false;

private:
    template <typename T>
    void runHook (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, std::array<DelayLine<T>, 2>& delays)
    {
        const int call = hookCalls++;

        if (call < maxRecordedBlocks)
        {
            blockSizes[(size_t) call] = buffer.getNumSamples();
            blockOffsets[(size_t) call] = subBlockOffset;
        }

        lastHookChannels = buffer.getNumChannels();

        for (const auto meta : midi)
            if (midiEvents.size() < midiEvents.capacity())
                midiEvents.push_back ({ call, meta.samplePosition, meta.numBytes > 0 ? (int) meta.data[0] : -1 });

        if constexpr (std::is_same_v<T, double>)
            if (captureView)
                lastViewDouble.makeCopyOf (buffer);

        const int mainChannels = std::min (2, buffer.getNumChannels() / 2);
        const int n = buffer.getNumSamples();

        for (int ch = 0; ch < mainChannels; ++ch)
        {
            auto* d = buffer.getWritePointer (ch);

            switch (hookMode)
            {
                case HookMode::passThrough:
                    break;
                case HookMode::pureDelay:
                    delays[(size_t) ch].process (d, n);
                    break;
                case HookMode::writeHostile:
                    d[0] = std::numeric_limits<T>::quiet_NaN();
                    if (n > 1)
                        d[1] = T (5000);
                    break;
                case HookMode::addOne:
                    for (int i = 0; i < n; ++i)
                        d[i] += T (1);
                    break;
                case HookMode::pureDelayPlusOne:
                    delays[(size_t) ch].process (d, n);
                    for (int i = 0; i < n; ++i)
                        d[i] += T (1);
                    break;
                case HookMode::treeGain:
                {
                    const auto g = static_cast<T> (juce::Decibels::decibelsToGain (treeInputGain.load(), -1000.0));
                    for (int i = 0; i < n; ++i)
                        d[i] *= g;
                    break;
                }
            }
        }
    }

    std::array<DelayLine<float>, 2> hookDelayFloat;
    std::array<DelayLine<double>, 2> hookDelayDouble;
    plkv::DataTree inputGainBinding;
};

/** Records what the processor tells its host. */
struct HostListener : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        valueMessages.push_back ({ index, newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++programChanges;
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        gestures.push_back ({ index, true });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        gestures.push_back ({ index, false });
    }

    int countGestures (int index, bool begin) const
    {
        int n = 0;

        for (const auto& g : gestures)
            if (g.first == index && g.second == begin)
                ++n;

        return n;
    }

    std::vector<std::pair<int, float>> valueMessages;
    std::vector<std::pair<int, bool>> gestures;
    int programChanges = 0;
};

/** A host automation write as JUCE's wrappers deliver it: the value, then the listeners. */
inline void hostWrite (juce::AudioProcessorParameter& p, float normalised)
{
    p.setValue (normalised);
    p.sendValueChangedMessageToListeners (normalised);
}

} // namespace plkv::test
