// Band types flip on a worker thread (tree writes under the tree lock, and state loads) while a host
// reads slots 91 to 111 on its UI thread and writes them on its audio thread: readers see whole
// bindings only, and after every flip the host knows every slot's value as the state holds it. Host
// writes dropped because their slot moved leave nothing in the nodes they reached.

#include "ProductTestSupport.h"

#include "core/RangeTable.h"

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace rebound_slot_threads
{
using plkv::test::GK;

constexpr int firstSlot = 91;
constexpr int lastSlot = 111;
constexpr int numSlots = lastSlot - firstSlot + 1;
constexpr int blockSize = 64;

/** Slots the host's audio thread writes: the three that a tone stack moves, and the gain, of each band. */
constexpr std::array<int, 12> writtenSlots { 91, 92, 93, 95, 99, 100, 101, 103, 107, 108, 109, 111 };

enum class HostKind
{
    vst3, // learns announcements made on the message thread only
    lv2   // learns announcements after each block, except those made while it delivers a write
};

struct Variant
{
    HostKind host;
    bool offline;
};

/*  What a host knows of each slot: what it wrote, and what the plug-in announced where the host
    takes it. As JUCE's wrappers pass announcements on:
    - vst3: only on the message thread (performEdit); elsewhere they become output parameter
      changes, which JUCE's host does not take as the parameter's value.
    - lv2: an announcement flags the slot, and after each block the host learns the flagged slots'
      values as they are then; one made while the host hands a write to the plug-in (on any thread)
      is dropped.
    Host writes and blocks come from the host's audio thread, announcements from anywhere.
*/
class HostStandIn : private juce::AudioProcessorListener
{
public:
    HostStandIn (TornelAudioProcessor& p, HostKind k) : processor (p), kind (k)
    {
        for (int i = 0; i < TornelAudioProcessor::numHostParameterSlots; ++i)
        {
            const auto* slot = processor.hostParams[static_cast<size_t> (i)];
            known[static_cast<size_t> (i)] = kind == HostKind::vst3 ? slot->getValue() : slot->getDefaultValue();
        }

        processor.addListener (this);
    }

    ~HostStandIn() override { processor.removeListener (this); }

    void write (int slot, float normalised)
    {
        known[static_cast<size_t> (slot)] = normalised;
        delivering = true;
        deliveringOnThisThread() = true;
        processor.hostParams[static_cast<size_t> (slot)]->setValueNotifyingHost (normalised);
        deliveringOnThisThread() = false;
        delivering = false;
    }

    void block()
    {
        juce::AudioBuffer<float> buffer (4, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        if (kind == HostKind::lv2)
            for (size_t i = 0; i < flagged.size(); ++i)
                if (flagged[i].exchange (false))
                    known[i] = processor.hostParams[i]->getValue();
    }

    float knownValue (int slot) const { return known[static_cast<size_t> (slot)].load(); }

private:
    static bool& deliveringOnThisThread()
    {
        thread_local bool flag = false;
        return flag;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        if (index < 0 || index >= TornelAudioProcessor::numHostParameterSlots)
            return;

        if (kind == HostKind::vst3)
        {
            if (! deliveringOnThisThread() && juce::MessageManager::existsAndIsCurrentThread())
                known[static_cast<size_t> (index)] = newValue;
        }
        else if (! delivering.load())
        {
            flagged[static_cast<size_t> (index)] = true;
        }
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    TornelAudioProcessor& processor;
    const HostKind kind;
    std::array<std::atomic<float>, TornelAudioProcessor::numHostParameterSlots> known {};
    std::array<std::atomic<bool>, TornelAudioProcessor::numHostParameterSlots> flagged {};
    std::atomic<bool> delivering { false };
};

/** A slot's long name and range, as one binding pairs them. */
using NameAndRange = std::pair<juce::String, const plkv::ParameterRange*>;

class ReboundSlotThreads : public plkv::test::ProductTest, public ::testing::WithParamInterface<Variant>
{
protected:
    ReboundSlotThreads()
    {
        // An instance as the variant's wrapper creates it.
        proc.reset();

        if (GetParam().host == HostKind::lv2)
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);

        proc = std::make_unique<TornelAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        proc->setNonRealtime (GetParam().offline);
        proc->prepareToPlay (48000.0, blockSize);
        host = std::make_unique<HostStandIn> (*proc, GetParam().host);
        toneStack = toneStackType();
    }

    ~ReboundSlotThreads() override { host.reset(); }

    plkv::HostParam& slot (int index) const { return *proc->hostParams[static_cast<size_t> (index)]; }

    /** Every band's type, written as the timer or a state load writes the tree. */
    void writeTypes (bool toneStacks)
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*proc);

        for (auto& band : proc->filterController.bands)
            band.tree.setProperty (GK::type, toneStacks ? toneStack : 0, nullptr);
    }

    /** The state of a fresh instance whose bands are all tone stacks or all not. */
    juce::MemoryBlock stateWithTypes (bool toneStacks) const
    {
        TornelAudioProcessor other;

        for (auto& band : other.filterController.bands)
            band.tree.setProperty (GK::type, toneStacks ? toneStack : 0, nullptr);

        juce::MemoryBlock bytes;
        other.getStateInformation (bytes);
        return bytes;
    }

    /** The pairs each slot shows under either kind of type. */
    std::array<std::set<NameAndRange>, numSlots> wholeBindings()
    {
        std::array<std::set<NameAndRange>, numSlots> pairs;

        for (const bool toneStacks : { false, true })
        {
            writeTypes (toneStacks);

            for (int i = firstSlot; i <= lastSlot; ++i)
            {
                const auto b = slot (i).binding();
                pairs[static_cast<size_t> (i - firstSlot)].insert ({ b->name, b->range });
            }
        }

        return pairs;
    }

    /** Every slot 91 to 111 against the tree (under its lock), as text; empty when all agree. */
    std::string disagreements()
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*proc);
        juce::String text;

        for (int i = firstSlot; i <= lastSlot; ++i)
        {
            const auto b = slot (i).binding();
            const auto property = b->range->limitValue (static_cast<double> (b->tree.getProperty (b->key)));
            const auto expected = b->range->convertTo0to1 (property);
            const auto reported = slot (i).getValue();
            const auto hostSide = host->knownValue (i);

            if (std::abs (reported - expected) > 1.0e-5f || std::abs (hostSide - expected) > 1.0e-5f)
                text << " " << i << " " << b->name << " (tree " << expected << ", slot " << reported << ", host " << hostSide << ")";
        }

        return text.toStdString();
    }

    std::unique_ptr<HostStandIn> host;
    int toneStack = -1;
};

/** Lets the host's audio thread run until asked to pause, and waits until it has. */
class PauseGate
{
public:
    /** Audio thread, between two blocks: waits while paused. False once stopped. */
    bool passOrWait()
    {
        std::unique_lock lock (mutex);

        if (pauseRequested)
        {
            paused = true;
            changed.notify_all();
            changed.wait (lock, [this] { return ! pauseRequested || stopped; });
            paused = false;
        }

        return ! stopped;
    }

    void pause()
    {
        std::unique_lock lock (mutex);
        pauseRequested = true;
        changed.wait (lock, [this] { return paused; });
    }

    void resume()
    {
        const std::lock_guard lock (mutex);
        pauseRequested = false;
        changed.notify_all();
    }

    void stop()
    {
        const std::lock_guard lock (mutex);
        stopped = true;
        pauseRequested = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool pauseRequested = false, paused = false, stopped = false;
};

TEST_P (ReboundSlotThreads, HostSeesWholeBindingsAndEveryValueAfterEachFlip)
{
    ASSERT_GE (toneStack, 0);
    const auto allowed = wholeBindings();
    const std::array<juce::MemoryBlock, 2> states { stateWithTypes (false), stateWithTypes (true) };

    // The host has heard of everything before the threads start.
    proc->timerCallback();
    host->block();
    ASSERT_EQ (disagreements(), "");

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, outOfRange { 0 }, readsDone { 0 };
    std::mutex failureLock;
    std::string firstFailure;

    auto fail = [&] (std::atomic<int>& counter, const juce::String& what)
    {
        if (counter++ == 0)
        {
            const std::lock_guard lock (failureLock);
            firstFailure += what.toStdString() + "\n";
        }
    };

    std::thread ui ([&] {
        while (! done.load())
        {
            for (int i = firstSlot; i <= lastSlot; ++i)
            {
                const auto& pairs = allowed[static_cast<size_t> (i - firstSlot)];
                auto& s = slot (i);

                {
                    const auto b = s.binding();
                    const auto v = b->value.load();

                    if (pairs.count ({ b->name, b->range }) == 0)
                        fail (torn, "slot " + juce::String (i) + " bound as " + b->name + " with another binding's range");

                    if (! (v == b->range->limitValue (v)))
                        fail (outOfRange, "slot " + juce::String (i) + " " + b->name + " holds " + juce::String (v));
                }

                bool nameKnown = false, labelKnown = false;
                const auto name = s.getName (1024);
                const auto label = s.getLabel();

                for (const auto& [n, r] : pairs)
                {
                    nameKnown = nameKnown || n == name;
                    labelKnown = labelKnown || r->getUnit (0.0f) == label;
                }

                if (! nameKnown || ! labelKnown)
                    fail (torn, "slot " + juce::String (i) + " named " + name + " with label " + label);

                const auto value = s.getValue();
                const auto back = s.getValueForText (s.getText (value, 1024));

                if (! (value >= 0.0f && value <= 1.0f) || ! std::isfinite (back))
                    fail (outOfRange, "slot " + juce::String (i) + " " + name + " reports " + juce::String (value));
            }

            ++readsDone;
        }
    });

    PauseGate gate;

    std::thread audio ([&] {
        std::minstd_rand random (7);
        std::uniform_int_distribution<size_t> pick (0, writtenSlots.size() - 1);
        std::uniform_real_distribution<float> position (0.0f, 1.0f);

        while (gate.passOrWait())
        {
            for (int w = 0; w < 3; ++w)
                host->write (writtenSlots[pick (random)], position (random));

            host->block();
        }
    });

    constexpr int rounds = 1000;
    int round = 0;

    for (; round < rounds && ! HasFailure(); ++round)
    {
        const bool toneStacks = round % 2 == 0;

        // The flip on a worker, as a host's state load or the processor's timer would make it.
        std::thread worker ([&] {
            if (round % 10 == 9)
                proc->setStateInformation (states[toneStacks ? 1 : 0].getData(), static_cast<int> (states[toneStacks ? 1 : 0].getSize()));
            else
                writeTypes (toneStacks);
        });

        worker.join();

        // The host stops writing; the timer and one more block settle what the flip left.
        gate.pause();
        proc->timerCallback();
        host->block();
        EXPECT_EQ (disagreements(), "") << "round " << round;
        EXPECT_EQ (slot (91).key(), toneStacks ? GK::bass : GK::freq) << "round " << round;
        gate.resume();
    }

    done = true;
    gate.stop();
    audio.join();
    ui.join();

    EXPECT_EQ (round, rounds);
    EXPECT_EQ (torn.load(), 0) << firstFailure;
    EXPECT_EQ (outOfRange.load(), 0) << firstFailure;
    EXPECT_GT (readsDone.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Hosts, ReboundSlotThreads,
                          ::testing::Values (Variant { HostKind::vst3, false }, Variant { HostKind::vst3, true },
                                             Variant { HostKind::lv2, false }, Variant { HostKind::lv2, true }),
                          [] (const ::testing::TestParamInfo<Variant>& p)
                          {
                              return std::string (p.param.host == HostKind::vst3 ? "Vst3" : "Lv2")
                                     + (p.param.offline ? "Offline" : "Realtime");
                          });

/*  A host thread writes slot 91 (band A "Freq", "Bass" under a tone stack) back to back while the
    test's thread changes band A's type under the tree lock, which moves the slot. Writes made for
    the binding the slot left reached band A's nodes at once and are dropped by the push: the nodes
    must end where the tree's values put them, whatever the interleaving, and the bindings the slot
    left must be gone once the push has run without readers. */
class WritesAsTheSlotMoves : public plkv::test::ProductTest
{
protected:
    juce::ValueTree bandA() const { return proc->filterController.bands[0].tree; }

    /** Band A's nodes against the tree's frequency and bass (tree lock), as text; empty when they
        agree. */
    std::string disagreements() const
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*proc);
        const auto a = bandA();
        const auto& node = *proc->filterController.nodes[0];
        const auto& twin = *proc->filterController.nodes[3];
        const auto& tone = plkv::pr::toneStackControl;

        const auto note = plkv::FilterController::noteForFrequency (plkv::pr::filterFreq.limitValue (static_cast<double> (a[GK::freq])));
        const auto bass = static_cast<float> ((tone.limitValue (static_cast<double> (a[GK::bass])) - tone.minimum) / (tone.maximum - tone.minimum));

        juce::String text;

        auto compare = [&text] (const char* what, float nodeValue, float treeValue)
        {
            if (nodeValue != treeValue)
                text << " " << what << " (node " << nodeValue << ", tree " << treeValue << ")";
        };

        compare ("note", target (node, plkv::FilterProc::paramNote), note);
        compare ("twin note", target (twin, plkv::FilterProc::paramNote), note);
        compare ("bass", target (node, plkv::FilterProc::paramBass), bass);
        compare ("twin bass", target (twin, plkv::FilterProc::paramBass), 1.0f - bass);
        return text.toStdString();
    }
};

TEST_F (WritesAsTheSlotMoves, DroppedWritesLeaveBandNodesAtTheTreesValues)
{
    const int toneStack = toneStackType();
    ASSERT_GE (toneStack, 0);
    const int plain = static_cast<int> (bandA()[GK::type]);
    ASSERT_NE (plain, toneStack);

    auto& slot = *proc->hostParams[static_cast<size_t> (firstSlot)];
    ASSERT_EQ (slot.key(), GK::freq);

    constexpr int trials = 2000;
    int failed = 0;
    std::string firstFailure;

    for (int trial = 0; trial < trials; ++trial)
    {
        for (const bool toToneStack : { true, false })
        {
            std::atomic<bool> stop { false };
            std::atomic<int> writes { 0 };

            std::thread host ([&] {
                for (int i = 0; ! stop.load(); ++i)
                {
                    slot.setValueNotifyingHost (i % 2 == 0 ? 0.3f : 0.7f);
                    ++writes;
                }
            });

            // The slot moves while the host writes, before and after.
            while (writes.load() < 2)
                std::this_thread::yield();

            {
                const plkv::PluginProcessor::ScopedTreeLock locked (*proc);
                bandA().setProperty (GK::type, toToneStack ? toneStack : plain, nullptr);
            }

            const int after = writes.load();

            while (writes.load() < after + 2)
                std::this_thread::yield();

            stop = true;
            host.join();
            tick();

            const auto text = disagreements();
            const auto held = slot.replacedBindingsHeld();

            if (! text.empty() || held != 0)
            {
                if (failed++ == 0)
                    firstFailure = "trial " + std::to_string (trial) + (toToneStack ? " to a tone stack:" : " back:") + text
                                   + ", replaced bindings held " + std::to_string (held);
            }
        }
    }

    EXPECT_EQ (failed, 0) << firstFailure;
}

} // namespace rebound_slot_threads
