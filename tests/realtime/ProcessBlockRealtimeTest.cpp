// The product processor's block processing as the host's real-time thread runs it: every quality
// and phase mode, 44.1, 48 and 96 kHz, blocks of 1, 64 and 4096 samples, random host parameter
// writes between blocks (delivered on the audio thread, as JUCE's VST3 wrapper does), and a state
// load and a re-prepare in between. Inside the real-time scope nothing may allocate or free
// memory, and no lock may be taken but the design's own, listed in designLocks below. Whatever
// joins the product's graph (engines, filters, modulators, analysers) is covered as it lands.

#include "RealtimeScope.h"

#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "modulators/FrequencyAnalyzer.h"
#include "modulators/FrequencyAnalyzerController.h"
#include "modulators/SignalCapture.h"
#include "support/HookWatchedProcessor.h"
#include "support/ReportedLatency.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <string>
#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
namespace rt = plkv::test::realtime;

/** The distinct mutex f takes; f must take exactly one (checked in the realtime build). */
const void* theLockTakenBy (const std::function<void()>& f)
{
    const auto taken = rt::locksTakenBy (f);
    EXPECT_EQ (taken.size(), 1u) << "expected exactly one lock";
    return taken.empty() ? nullptr : taken.front();
}

//==============================================================================
/*  The locks the design takes on the audio thread on purpose, all in one place. Any other lock
    taken inside the real-time scope fails the test.

    tried (only ever taken with a try-lock, which never waits; released normally): the graph's
      callback lock (held while the graph renders a block; whoever prepares the whole graph holds
      it, and the block is silent then) and every node processor's callback lock (held while the
      graph renders that node): nodes that join the graph are covered as they land. A blocking
      lock of any of them fails. The graph's node and connection locks are never taken.
    always:
      - the host-write queue lock (a host write queues its slot);
      - each oscilloscope capture store's lock (a block appended while the editor copies a trace)
        and each spectrum engine's lock (a new FFT size or rate taken at a block).
    while JUCE delivers a host write to the slot's listeners (hostWriteDelivery):
      - the slot's listener lock and the processor's listener lock, JUCE's own.
*/
struct DesignLocks
{
    std::vector<const void*> tried;
    std::vector<const void*> always;
    std::vector<std::vector<const void*>> hostWriteDelivery; // per host slot
};

DesignLocks designLocks (TornelAudioProcessor& proc)
{
    DesignLocks locks;
    auto& graph = *proc.graph;

    locks.tried.push_back (&graph.getCallbackLock());

    for (int i = 0; i < graph.getNumNodes(); ++i)
    {
        if (auto node = graph.getNode (i))
        {
            locks.tried.push_back (&node->getProcessor()->getCallbackLock());

            // The oscilloscope's capture stores: the editor copies traces under the same lock.
            if (auto* display = dynamic_cast<plkv::SignalDisplayProc*> (node->getProcessor()))
                for (auto& store : display->stores)
                    if (store != nullptr)
                        locks.always.push_back (&store->lock);

            // A spectrum engine's lock, taken when the block brings a new FFT size or rate.
            if (auto* analyser = dynamic_cast<plkv::FrequencyAnalyzerProc*> (node->getProcessor()))
                if (analyser->analyzer != nullptr)
                    for (auto& engine : analyser->analyzer->engines)
                        if (engine != nullptr)
                            locks.always.push_back (&engine->lock);
        }
    }

    locks.always.push_back (&proc.paramQueues->hostWriteLock);

    struct NoListener : juce::AudioProcessorListener, juce::AudioProcessorParameter::Listener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool) override {}
    } none;

    const void* processorListenerLock = rt::isSanitizerActive() ? theLockTakenBy ([&] { proc.addListener (&none); }) : nullptr;
    proc.removeListener (&none);

    for (auto* slot : proc.hostParams)
    {
        const void* slotListenerLock = rt::isSanitizerActive() ? theLockTakenBy ([&] { slot->addListener (&none); }) : nullptr;
        slot->removeListener (&none);
        locks.hostWriteDelivery.push_back ({ slotListenerLock, processorListenerLock });
    }

    return locks;
}

//==============================================================================
struct Mode
{
    int quality; // stored "renderquality": 0 higher, 1 high, 2 naive, 3 max
    bool linearPhase;
    int latency; // what the product reports in this mode
};

std::string describe (double rate, int block, const Mode& m)
{
    return std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (block) + ", quality "
           + std::to_string (m.quality) + (m.linearPhase ? ", linear phase" : ", minimum phase");
}

/** The state of `proc` with the render settings of `mode`, as a host would restore it. */
juce::MemoryBlock stateWithMode (TornelAudioProcessor& proc, const Mode& mode)
{
    juce::MemoryBlock bytes;
    proc.getStateInformation (bytes);
    auto xml = juce::parseXML (bytes.toString());

    if (xml == nullptr || xml->getChildByName (GK::params.toString()) == nullptr)
    {
        ADD_FAILURE() << "the saved state is not XML with \"params\"";
        return bytes;
    }

    auto* params = xml->getChildByName (GK::params.toString());
    params->setAttribute (PK::renderquality.toString(), mode.quality);
    params->setAttribute (PK::linphaseprocessing.toString(), mode.linearPhase ? 1 : 0);
    const auto text = xml->toString();
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** The host slots the product binds (the others answer to nothing). */
std::vector<int> boundSlots (const TornelAudioProcessor& proc)
{
    std::vector<int> slots;

    // The render settings stay the mode's own: each mode checks its latency at the end.
    for (size_t i = 0; i < proc.hostParams.size(); ++i)
        if (proc.hostParams[i]->processor() != nullptr && proc.hostParams[i]->key() != PK::renderquality
            && proc.hostParams[i]->key() != PK::linphaseprocessing)
            slots.push_back ((int) i);

    return slots;
}

/** Stands in for the plug-in wrapper, which listens to the processor: a change the processor
    announces to it from the audio thread (a latency, a program) takes JUCE's listener lock there. */
struct WrapperStandIn : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

/** A processor as a host runs it in real time, the wrapper listening, prepared; the design's locks
    declared to the realtime scope while this lives. */
struct RealtimeHosting
{
    RealtimeHosting (plkv::test::HookWatchedProcessor& processor, double rate, int blockSize) : proc (processor)
    {
        proc.addListener (&wrapper);
        proc.setNonRealtime (false);
        proc.setRateAndBufferSizeDetails (rate, blockSize);
        proc.prepareToPlay (rate, blockSize);

        locks = designLocks (proc);
        rt::setAllowedLocks (locks.always);
        rt::setTriedLocks (locks.tried);
    }

    ~RealtimeHosting()
    {
        rt::setAllowedLocks ({});
        rt::setTriedLocks ({});
        proc.removeListener (&wrapper);
    }

    plkv::test::HookWatchedProcessor& proc;
    WrapperStandIn wrapper;
    DesignLocks locks;

    JUCE_DECLARE_NON_COPYABLE (RealtimeHosting)
};

class ProcessBlockRealtime : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (ProcessBlockRealtime, NoAllocationOrUndeclaredLockOnTheAudioThread)
{
    const Mode modes[] = { { 2, false, 0 }, { 1, false, 6 }, { 0, false, 6 }, { 3, false, 7 },
                           { 2, true, 0 }, { 1, true, 145 }, { 0, true, 147 }, { 3, true, 150 } };
    std::mt19937 random (20240611u);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int blockSize : { 1, 64, 4096 })
        {
            plkv::test::HookWatchedProcessor proc;
            const RealtimeHosting hosting (proc, rate, blockSize);
            const auto& locks = hosting.locks;

            const auto slots = boundSlots (proc);
            ASSERT_FALSE (slots.empty());

            juce::AudioBuffer<double> buffer (4, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            // About 0.1 s per mode at blocks of 64 and 4096; fewer calls at 1 sample.
            const int numBlocks = blockSize == 1 ? 600 : std::max (8, (int) (0.1 * rate) / blockSize);

            for (const auto& mode : modes)
            {
                SCOPED_TRACE (describe (rate, blockSize, mode));

                // Between blocks, on the host's thread: a state load that changes the render
                // settings (the audio thread rebuilds at the next block) and, halfway, a re-prepare.
                const auto state = stateWithMode (proc, mode);
                proc.setStateInformation (state.getData(), (int) state.getSize());
                proc.resetWatch();

                for (int block = 0; block < numBlocks; ++block)
                {
                    if (block == numBlocks / 2)
                        proc.prepareToPlay (rate, blockSize);

                    for (int ch = 0; ch < 4; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (ch, i, 0.5 * std::sin (0.05 * (block * blockSize + i) + ch));

                    // Host writes first (one block in eight), then the block, all on this thread.
                    const bool write = random() % 8 == 0;
                    const int slot = slots[random() % slots.size()];
                    const float value = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
                    auto& parameter = *proc.hostParams[(size_t) slot];
                    const auto& delivery = locks.hostWriteDelivery[(size_t) slot];

                    const auto allocations = rt::runInRealtimeScope ([&] {
                        if (write)
                        {
                            parameter.setValue (value);
                            rt::runWithExtraAllowedLocks (delivery, [&] { parameter.sendValueChangedMessageToListeners (value); });
                        }

                        proc.processBlock (buffer, midi);
                    });

                    ASSERT_EQ (allocations, 0u) << "block " << block << (write ? ", after a write of slot " + std::to_string (slot) : std::string());

                    // The message thread's work between blocks now and then: host writes into the
                    // tree, rewiring behind the bypass, the latency to the host.
                    if (block % std::max (1, 512 / blockSize) == 0)
                        proc.timerCallback();
                }

                // A host that bypassed the product along the way switches it back on.
                auto& bypass = *proc.hostParams.front();
                ASSERT_EQ (&bypass, proc.getBypassParameter());

                if (bypass.getValue() != 0.0f)
                {
                    const auto allocations = rt::runInRealtimeScope ([&] {
                        bypass.setValue (0.0f);
                        rt::runWithExtraAllowedLocks (locks.hostWriteDelivery.front(), [&] { bypass.sendValueChangedMessageToListeners (0.0f); });
                    });

                    ASSERT_EQ (allocations, 0u);
                }

                // Until a rewire the load asked for has come in behind the bypass and the processed
                // path has faded back in (0.05 s each way: at blocks of 1 the mode's blocks above
                // may all have run on the dry path).
                const int settleBlocks = std::max (400, (int) (0.25 * rate) / blockSize);

                for (int i = 0; i < settleBlocks && (proc.rewirePending() || proc.bypassStage.gain.load() < 1.0); ++i)
                {
                    const auto allocations = rt::runInRealtimeScope ([&] { proc.processBlock (buffer, midi); });
                    ASSERT_EQ (allocations, 0u);

                    if (i % std::max (1, 64 / blockSize) == 0)
                        proc.timerCallback();
                }

                proc.timerCallback();

                // The mode is in use, the host knows its latency, and what the graph rendered in every
                // block (before the base cleans it for the host) is sound.
                EXPECT_EQ ((int) proc.params[PK::renderquality], mode.quality);
                EXPECT_EQ (plkv::test::reportedLatency (proc), mode.latency);
                EXPECT_GT (proc.hookBlocks, 0);
                EXPECT_EQ (proc.nonFiniteSamples, 0);
            }
        }
    }
}

// The same checks while other threads do what hosts and editors do during playback: a worker
// loads states with other engines, qualities and rules back to back (each rewires behind the
// bypass and prepares the graph), another switches the analyser's tap every 0.3 ms (a plain
// rewiring each), and the message thread runs its loop. Whatever moment a block meets, the audio
// thread allocates nothing and waits for no lock: a blocking lock of the graph's or a node's stops
// the realtime build.
TEST_F (ProcessBlockRealtime, NoAllocationOrWaitWhileOtherThreadsRewireAndLoadStates)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;

    plkv::test::HookWatchedProcessor proc;
    const RealtimeHosting hosting (proc, rate, blockSize);

    const juce::MemoryBlock states[] = { stateWithMode (proc, { 1, false, 6 }), stateWithMode (proc, { 3, true, 150 }) };

    std::atomic<bool> stop { false }, audioDone { false };
    std::atomic<size_t> allocations { 0 };
    std::atomic<int> blocks { 0 };

    std::thread worker ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            const auto& state = states[i % 2];
            proc.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (7));
        }
    });

    std::thread switcher ([&]
    {
        auto analyzer = proc.state.getChildWithName (plkv::FrequencyAnalyzerController::analyzerType);

        for (int i = 0; ! stop.load(); ++i)
        {
            {
                const plkv::PluginProcessor::ScopedTreeLock locked (proc);
                analyzer.setProperty (GK::analyzerpreenabled, i % 2 == 0, nullptr);
            }

            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    std::thread audio ([&]
    {
        juce::AudioBuffer<double> buffer (4, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        const auto start = std::chrono::steady_clock::now();

        // Paced at real time, as a host plays: the other threads' work falls between blocks and
        // into them alike.
        for (int block = 0; block < (int) (1.5 * rate) / blockSize; ++block)
        {
            std::this_thread::sleep_until (start + std::chrono::duration<double> (block * blockSize / rate));

            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5 * std::sin (0.05 * (block * blockSize + i) + ch));

            allocations += rt::runInRealtimeScope ([&] { proc.processBlock (buffer, midi); });
            ++blocks;
        }

        audioDone = true;
    });

    while (! audioDone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    stop = true;
    audio.join();
    worker.join();
    switcher.join();

    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (proc.nonFiniteSamples, 0);
}

// JUCE's LV2 wrapper hears of a value only when it is announced on the audio thread, so an LV2
// instance makes the announcements it owes the host (here: tree writes made on another thread) at
// the start of the next block. It asks JUCE nothing on the way (JUCE's message-thread query locks
// a mutex that the message thread takes all the time): the only locks are JUCE's listener locks
// as each announcement reaches the wrapper.
TEST_F (ProcessBlockRealtime, AnLv2InstanceAnnouncesOnTheAudioThreadTakingOnlyListenerLocks)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    plkv::test::HookWatchedProcessor proc;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (proc.wrapperType, juce::AudioProcessor::wrapperType_LV2);

    const RealtimeHosting hosting (proc, rate, blockSize);

    std::vector<const void*> listenerLocks;

    for (const auto& delivery : hosting.locks.hostWriteDelivery)
        listenerLocks.insert (listenerLocks.end(), delivery.begin(), delivery.end());

    struct Heard : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override {}
        std::atomic<int> count { 0 };
    } heard;

    plkv::HostParam* inputGain = nullptr;

    for (auto* slot : proc.hostParams)
        if (slot->key() == PK::inputgain)
            inputGain = slot;

    ASSERT_NE (inputGain, nullptr);
    inputGain->addListener (&heard);

    juce::AudioBuffer<double> buffer (4, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    for (int round = 0; round < 8; ++round)
    {
        {
            const plkv::PluginProcessor::ScopedTreeLock locked (proc);
            proc.params.setProperty (PK::inputgain, -1.0 - round, nullptr);
        }

        EXPECT_EQ (heard.count.load(), round) << "owed to the block, not announced on this thread";

        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5 * std::sin (0.05 * (round * blockSize + i) + ch));

        // One reference captured: the inner std::function stays in its small buffer.
        const auto processBlock = [&] { proc.processBlock (buffer, midi); };
        const auto allocations = rt::runInRealtimeScope ([&] {
            rt::runWithExtraAllowedLocks (listenerLocks, [&processBlock] { processBlock(); });
        });

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (heard.count.load(), round + 1) << "announced in the block";
    }

    inputGain->removeListener (&heard);
}
