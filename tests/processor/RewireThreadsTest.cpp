// Rewirings and preparations made on other threads while the host's audio thread renders: a
// rewiring never changes what the running sequence reads (every block is the one rendered without
// it), and the audio thread never waits for another thread's rewiring or preparation.

#include "ProductTestSupport.h"

#include "HostRender.h"
#include "modulators/FrequencyAnalyzerController.h"
#include "processor/OscilloscopeController.h"
#include "support/HostThreads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>
#include <vector>

// Named, so that these file-local helpers never meet another file's in a unity unit.
namespace rewirethreads
{
using namespace plkv::test;

constexpr double threadsRate = 48000.0;
constexpr int threadsBlock = 64;
constexpr int numSwitches = 1000;

/** The host's input at sample i: a sine with a little deterministic noise, the same in every run. */
double inputAt (int64_t i)
{
    auto hash = static_cast<uint64_t> (i) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
    const double noise = static_cast<double> (hash % 2001) / 1000.0 - 1.0;
    return 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * static_cast<double> (i) / threadsRate) + 0.05 * noise;
}

enum class Tap
{
    analyser,
    scope
};

/** Where LFO A's rule (50 %) goes: nowhere, into the input gain (nothing in front of it has a
    latency, so nothing is delayed), or into the output gain (behind the engine: at every quality
    but "naive" the rule's connection is held back by the engine's latency). */
enum class Rule
{
    none,
    inputGain,
    outputGain
};

/** Who switches the tap: another thread (as the editor does), or the audio thread itself between
    two of its blocks (as a host's writes offline). */
enum class Switcher
{
    otherThread,
    audioThread
};

struct TapCase
{
    const char* name;
    Tap tap;
    Rule rule;
    int quality = plkv::renderQuality::high;
    bool linearPhase = false;
    Switcher switcher = Switcher::otherThread;

    // A restarted alignment shows in about ten blocks after every switch: a few hundred switches
    // find it in every case; the cases without delayed rules keep their thousand.
    int switches = 250;
};

const TapCase tapCases[] = {
    { "AnalyserTap", Tap::analyser, Rule::none, plkv::renderQuality::high, false, Switcher::otherThread, numSwitches },
    { "ScopeTap", Tap::scope, Rule::none, plkv::renderQuality::high, false, Switcher::otherThread, numSwitches },
    { "AnalyserTapUnderAnLfoRule", Tap::analyser, Rule::inputGain, plkv::renderQuality::high, false, Switcher::otherThread, numSwitches },
    { "ScopeTapUnderAnLfoRule", Tap::scope, Rule::inputGain, plkv::renderQuality::high, false, Switcher::otherThread, numSwitches },
    { "AnalyserTapRuleIntoOutputNaive", Tap::analyser, Rule::outputGain, plkv::renderQuality::naive },
    { "AnalyserTapRuleIntoOutputHigh", Tap::analyser, Rule::outputGain, plkv::renderQuality::high },
    { "AnalyserTapRuleIntoOutputHigher", Tap::analyser, Rule::outputGain, plkv::renderQuality::higher },
    { "AnalyserTapRuleIntoOutputMax", Tap::analyser, Rule::outputGain, plkv::renderQuality::max },
    { "AnalyserTapRuleIntoOutputNaiveLinearPhase", Tap::analyser, Rule::outputGain, plkv::renderQuality::naive, true },
    { "AnalyserTapRuleIntoOutputHighLinearPhase", Tap::analyser, Rule::outputGain, plkv::renderQuality::high, true },
    { "ScopeTapRuleIntoOutputHigherLinearPhase", Tap::scope, Rule::outputGain, plkv::renderQuality::higher, true },
    { "AnalyserTapRuleIntoOutputMaxLinearPhase", Tap::analyser, Rule::outputGain, plkv::renderQuality::max, true },
    { "AnalyserTapRuleIntoOutputHighFromTheAudioThread", Tap::analyser, Rule::outputGain, plkv::renderQuality::high, false, Switcher::audioThread },
    { "ScopeTapRuleIntoOutputMaxLinearPhaseFromTheAudioThread", Tap::scope, Rule::outputGain, plkv::renderQuality::max, true, Switcher::audioThread },
};

std::string tapCaseName (const ::testing::TestParamInfo<TapCase>& info)
{
    return info.param.name;
}

/** The product as a host prepares it: the output gain at -24 dB (a gain node skipped for a block
    comes out 24 dB louder), at a quality and phase mode, and LFO A moving a gain through rule 1 (an
    LFO block skipped slips its phase for good; a delay line started afresh drops its samples). */
std::unique_ptr<TornelAudioProcessor> makeProduct (Rule rule, int quality = plkv::renderQuality::high, bool linearPhase = false)
{
    auto p = std::make_unique<TornelAudioProcessor>();
    p->setNonRealtime (false);

    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*p);
        p->params.setProperty (PK::outputgain, -24.0, nullptr);
        p->params.setProperty (PK::renderquality, quality, nullptr);
        p->params.setProperty (PK::linphaseprocessing, linearPhase, nullptr);

        if (rule != Rule::none)
        {
            const int target = rule == Rule::inputGain ? GraphNodeIds::inputGain : GraphNodeIds::outputGain;
            juce::ValueTree cable (GK::cable);
            cable.setProperty (GK::enabled, true, nullptr);
            cable.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::lfoA, 0), nullptr);
            cable.setProperty (GK::target, GraphEndpoint::make (target, 2), nullptr);
            cable.setProperty (GK::amp, 50.0, nullptr);
            p->cableListBinding.tree.appendChild (cable, nullptr);
        }
    }

    p->setRateAndBufferSizeDetails (threadsRate, threadsBlock);
    p->prepareToPlay (threadsRate, threadsBlock);
    return p;
}

std::unique_ptr<TornelAudioProcessor> makeProduct (bool lfoRule)
{
    return makeProduct (lfoRule ? Rule::inputGain : Rule::none);
}

std::unique_ptr<TornelAudioProcessor> makeProduct (const TapCase& c)
{
    return makeProduct (c.rule, c.quality, c.linearPhase);
}

/** Renders blocks of the host's input on an audio thread of its own, back to back, until `more`
    says stop (asked before each block) and at least `minBlocks` are done; the calling thread runs
    the message loop meanwhile. Returns both main output channels, interleaved per block. */
std::vector<double> renderUntil (TornelAudioProcessor& p, const std::function<bool (int block)>& more, int minBlocks = 0)
{
    std::vector<double> out;
    std::atomic<bool> finished { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<double> buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), threadsBlock);
        juce::MidiBuffer midi;

        for (int block = 0; block < minBlocks || more (block); ++block)
        {
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < threadsBlock; ++i)
                    buffer.setSample (ch, i, inputAt (static_cast<int64_t> (block) * threadsBlock + i));

            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + threadsBlock);
        }

        finished = true;
    });

    while (! finished.load())
        runMessageLoopFor (2);

    audio.join();
    return out;
}

juce::ValueTree tapTree (TornelAudioProcessor& p, Tap tap)
{
    return tap == Tap::analyser ? p.state.getChildWithName (plkv::FrequencyAnalyzerController::analyzerType)
                                : p.state.getChildWithName (plkv::OscilloscopeKeys::signaldisplay);
}

const juce::Identifier& tapKey (Tap tap)
{
    return tap == Tap::analyser ? GK::analyzerpreenabled : plkv::OscilloscopeKeys::preenabled;
}

struct TapSwitching : public ::testing::TestWithParam<TapCase>
{
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace rewirethreads

using rewirethreads::TapSwitching;

// Another thread switches the input tap of the analyser or the scope on and off every 0.3 ms,
// under the tree lock as the editor does (or the audio thread itself between its blocks), while
// the audio thread renders 64-sample blocks back to back: each switch rewires the graph, and none
// may change a single sample, also where a rule's connection is held back to line up with the
// engine's latency.
TEST_P (TapSwitching, NoBlockDiffersFromTheRenderWithoutTheSwitches)
{
    using namespace rewirethreads;
    const auto& c = GetParam();
    auto switched = makeProduct (c);
    auto tree = tapTree (*switched, c.tap);
    ASSERT_TRUE (tree.isValid());

    std::atomic<int> switches { 0 };
    std::atomic<bool> playing { false };

    auto switchTap = [&] (int i)
    {
        {
            const plkv::PluginProcessor::ScopedTreeLock locked (*switched);
            tree.setProperty (tapKey (c.tap), i % 2 == 0, nullptr);
        }

        ++switches;
    };

    std::thread switcher ([&]
    {
        if (c.switcher != Switcher::otherThread)
            return;

        // While audio plays: before the first block a change is wired and prepared at once.
        while (! playing.load())
            std::this_thread::yield();

        for (int i = 0; i < c.switches; ++i)
        {
            switchTap (i);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    const auto withSwitches = renderUntil (*switched, [&] (int block)
    {
        playing = block > 0;

        if (c.switcher == Switcher::audioThread && block > 0 && block % 3 == 0 && switches.load() < c.switches)
            switchTap (switches.load());

        return switches.load() < c.switches;
    }, 8);
    switcher.join();

    auto reference = makeProduct (c);
    const int numBlocks = static_cast<int> (withSwitches.size()) / (2 * threadsBlock);
    const auto without = renderUntil (*reference, [numBlocks] (int block) { return block < numBlocks; });

    ASSERT_EQ (without.size(), withSwitches.size());
    int differing = 0, first = -1;

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto at = static_cast<size_t> (block) * 2 * threadsBlock;

        if (! std::equal (without.begin() + static_cast<std::ptrdiff_t> (at), without.begin() + static_cast<std::ptrdiff_t> (at + 2 * threadsBlock),
                          withSwitches.begin() + static_cast<std::ptrdiff_t> (at)))
        {
            ++differing;

            if (first < 0)
                first = block;
        }
    }

    EXPECT_EQ (differing, 0) << "of " << numBlocks << " blocks, the first at block " << first;

}

INSTANTIATE_TEST_SUITE_P (Taps, TapSwitching, ::testing::ValuesIn (rewirethreads::tapCases), rewirethreads::tapCaseName);

namespace rewirethreads
{
struct RewireWaits : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
};

/** Calls processBlock on a thread of its own while `holder` holds `lock` on another; true when
    the block returned while the lock was still held (within the generous stuck-call limit). */
bool blockReturnsWhileLockIsHeld (TornelAudioProcessor& p, const juce::CriticalSection& lock, juce::AudioBuffer<double>& buffer)
{
    std::promise<void> locked, release;
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (lock);
        locked.set_value();
        release.get_future().wait();
    });

    locked.get_future().wait();

    std::promise<void> returned;
    auto done = returned.get_future();
    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        returned.set_value();
    });

    const bool returnedWhileHeld = done.wait_for (stuckCallLimit) == std::future_status::ready;
    release.set_value();
    audio.join();
    holder.join();
    return returnedWhileHeld;
}
} // namespace rewirethreads

using rewirethreads::RewireWaits;

// Whoever prepares the whole graph (a state load while nothing plays, prepare, a rewiring behind
// the bypass) holds its callback lock; a node's own lock is the graph's alone. A block that comes
// meanwhile is silent and returns at once; the next one plays.
TEST_F (RewireWaits, ABlockNeverWaitsForTheGraphsOrANodesLock)
{
    using namespace rewirethreads;
    auto p = makeProduct (false);
    juce::AudioBuffer<double> buffer (4, threadsBlock);

    auto fill = [&buffer]
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < threadsBlock; ++i)
                buffer.setSample (ch, i, inputAt (i));
    };

    for (const auto* lock : { &p->graph->getCallbackLock(), &p->inputGainNode->getCallbackLock() })
    {
        fill();
        EXPECT_TRUE (blockReturnsWhileLockIsHeld (*p, *lock, buffer));

        if (lock == &p->graph->getCallbackLock())
        {
            EXPECT_EQ (buffer.getMagnitude (0, 0, threadsBlock), 0.0) << "the graph's lock was held: a silent block";
        }

        // Free again: the block plays.
        fill();
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);
        EXPECT_GT (buffer.getMagnitude (0, 0, threadsBlock), 0.0);
    }
}

// A worker loads states one after the other (each re-prepares the graph while nothing plays)
// while the audio thread starts playing: every block returns, finite, whatever moment it meets.
TEST_F (RewireWaits, FirstBlocksWhileAWorkerLoadsStatesNeverWait)
{
    using namespace rewirethreads;
    auto p = makeProduct (true);
    juce::MemoryBlock saturation, wavefold;

    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*p);
        p->params.setProperty (PK::shapertype, plkv::shaperType::saturation, nullptr);
    }

    p->getStateInformation (saturation);

    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*p);
        p->params.setProperty (PK::shapertype, plkv::shaperType::wavefold, nullptr);
        p->params.setProperty (PK::renderquality, plkv::renderQuality::max, nullptr);
    }

    p->getStateInformation (wavefold);

    for (int round = 0; round < 40; ++round)
    {
        p->prepareToPlay (threadsRate, threadsBlock);
        std::atomic<bool> stop { false };

        std::thread worker ([&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                const auto& state = i % 2 == 0 ? saturation : wavefold;
                p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            }
        });

        const auto out = renderUntil (*p, [] (int block) { return block < 24; });
        stop = true;
        worker.join();

        for (const auto s : out)
            ASSERT_TRUE (std::isfinite (s)) << "round " << round;
    }
}

// While the processed path plays, only the audio thread takes the graph's callback lock: a block
// that met it would be silent, a dropout in the middle of the music. A state load that brings
// another engine leaves its rewiring to the end of the fade, so it returns while another thread
// holds that lock, before the fade has ended (stretched to ten seconds here, so that however slow
// the load, the dry path cannot come in first and make the lock fair game). The product takes the
// lock at once while nothing plays: a round in which the audio thread stalled long enough to count
// as stopped proves nothing and is played again.
TEST_F (RewireWaits, AStateLoadWhileAudioPlaysLeavesTheGraphsLockAlone)
{
    using namespace rewirethreads;
    auto p = makeProduct (false);
    p->bypassStage.fadeSeconds = 10.0f;
    p->prepareToPlay (threadsRate, threadsBlock);
    std::array<juce::MemoryBlock, 2> states;

    for (size_t i = 0; i < states.size(); ++i)
    {
        {
            const plkv::PluginProcessor::ScopedTreeLock locked (*p);
            p->params.setProperty (PK::shapertype, i == 0 ? plkv::shaperType::wavefold : plkv::shaperType::saturation, nullptr);
        }

        p->getStateInformation (states[i]);
    }

    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop { false }, dryReached { false };
    std::atomic<int> blocksPlayed { 0 };
    std::atomic<Clock::rep> longestGap { 0 };

    // Paced playback on an audio thread of the host's own; it notes the longest gap between two
    // block starts, and whether the dry path has come in, since the test last reset them.
    std::thread audio ([&]
    {
        juce::AudioBuffer<double> buffer (4, threadsBlock);
        juce::MidiBuffer midi;
        const auto start = Clock::now();
        auto last = start;

        for (int64_t block = 0; ! stop.load(); ++block)
        {
            std::this_thread::sleep_until (start + std::chrono::duration<double> (static_cast<double> (block * threadsBlock) / threadsRate));
            const auto now = Clock::now();
            auto longest = longestGap.load();

            while ((now - last).count() > longest && ! longestGap.compare_exchange_weak (longest, (now - last).count()))
            {
            }

            last = now;
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < threadsBlock; ++i)
                    buffer.setSample (ch, i, inputAt (block * threadsBlock + i));

            p->processBlock (buffer, midi);

            if (p->bypassStage.isFullyDry())
                dryReached = true;

            ++blocksPlayed;
        }
    });

    // Message thread: its loop runs while it waits for the processed path to play in full (the
    // limit only keeps a regression from hanging the run).
    auto waitForTheProcessedPath = [&]
    {
        const auto limit = Clock::now() + stuckCallLimit;
        const int from = blocksPlayed.load();

        while (blocksPlayed.load() < from + 4 || p->rewirePending() || p->bypassStage.gain.load() != 1.0
               || p->bypassStage.fadeRemaining.load() != 0.0)
        {
            if (Clock::now() > limit)
            {
                ADD_FAILURE() << "the processed path never came back in full";
                return;
            }

            runMessageLoopFor (2);
        }
    };

    int counted = 0;

    for (int round = 0; round < 5 && counted == 0; ++round)
    {
        waitForTheProcessedPath();

        const auto& state = states[static_cast<size_t> (round % 2)];
        std::promise<void> locked, release;
        std::thread holder ([&]
        {
            const juce::ScopedLock sl (p->graph->getCallbackLock());
            locked.set_value();
            release.get_future().wait();
        });

        locked.get_future().wait();
        longestGap = 0;
        dryReached = false;
        std::atomic<bool> loaded { false }, loadedBeforeDry { false };

        std::thread loader ([&]
        {
            p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            loadedBeforeDry = ! dryReached.load();
            loaded = true;
        });

        // Without the message loop: the timer would wait for the tree lock that the load holds.
        const auto limit = Clock::now() + stuckCallLimit;

        while (! loaded.load() && ! dryReached.load() && Clock::now() < limit)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        release.set_value();
        loader.join();
        holder.join();

        if (std::chrono::duration<double> (Clock::duration (longestGap.load())).count() > 0.2)
            continue;

        ++counted;
        EXPECT_TRUE (loadedBeforeDry) << "the load waited for the graph's lock while the processed path played";
    }

    EXPECT_EQ (counted, 1) << "the audio thread stalled in every round";
    stop = true;
    audio.join();
}

// A state load while nothing plays wires and prepares the graph at once, under the graph's
// callback lock. The host's first block may hold that lock, playing the processed path, while the
// load waits for it: once the load has the lock, nothing plays no longer holds, and the load must
// leave its rewiring to the fade. Wired there, the engine would switch in the middle of the music,
// freshly prepared, without a fade. The test's thread plays the host's audio thread: it takes the
// lock as its first block does, lets the load come up against it, and renders that block inside.
// A round whose first two blocks lie so far apart that the audio may count as stopped in between
// (the load may then rightly wire at once) proves nothing and is played again.
TEST_F (RewireWaits, AStateLoadThatWaitedWhileTheFirstBlockPlayedLeavesItsRewiringToTheFade)
{
    using namespace rewirethreads;
    using Clock = std::chrono::steady_clock;
    auto p = makeProduct (false);
    juce::MemoryBlock wavefoldState;

    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*p);
        p->params.setProperty (PK::shapertype, plkv::shaperType::wavefold, nullptr);
    }

    p->getStateInformation (wavefoldState);

    juce::AudioBuffer<double> buffer (4, threadsBlock);
    juce::MidiBuffer midi;
    int64_t blocksPlayed = 0;

    auto playBlock = [&]
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < threadsBlock; ++i)
                buffer.setSample (ch, i, inputAt (blocksPlayed * threadsBlock + i));

        p->processBlock (buffer, midi);
        ++blocksPlayed;
    };

    auto wiredEngine = [&]
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*p);
        return p->getWiredRouting().shaperType;
    };

    int counted = 0;

    for (int round = 0; round < 5 && counted == 0; ++round)
    {
        // Saturation wired, and nothing played since the preparation.
        p->prepareToPlay (threadsRate, threadsBlock);

        {
            const plkv::PluginProcessor::ScopedTreeLock locked (*p);
            p->params.setProperty (PK::shapertype, plkv::shaperType::saturation, nullptr);
        }

        ASSERT_FALSE (p->rewirePending());
        ASSERT_EQ (wiredEngine(), plkv::shaperType::saturation);

        std::atomic<bool> loaded { false }, rewiredByTheLoad { false };
        bool loadWaited = false;
        double firstBlockLevel = 0.0;
        std::thread loader;
        Clock::time_point firstBlockStart;

        {
            const juce::ScopedLock sl (p->graph->getCallbackLock());

            loader = std::thread ([&]
            {
                p->setStateInformation (wavefoldState.getData(), static_cast<int> (wavefoldState.getSize()));
                rewiredByTheLoad = ! p->rewireNeedsBypass();
                loaded = true;
            });

            const auto limit = Clock::now() + stuckCallLimit;

            while (! ProcessorTestAccess::rewireAndPrepareUnderWay (*p) && ! loaded.load() && Clock::now() < limit)
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            loadWaited = ProcessorTestAccess::rewireAndPrepareUnderWay (*p) && ! loaded.load();

            // The block's own try of the lock succeeds (it is this thread's): it plays.
            firstBlockStart = Clock::now();
            playBlock();
            firstBlockLevel = buffer.getMagnitude (0, 0, threadsBlock);
        }

        loader.join();

        if (! loadWaited)
        {
            ADD_FAILURE() << "the load never waited for the graph's lock while nothing played";
            return;
        }

        const auto secondBlockStart = Clock::now();
        playBlock();
        const double gainAfterSecondBlock = p->bypassStage.gain.load();

        if (secondBlockStart - firstBlockStart > std::chrono::milliseconds (200))
            continue;

        ++counted;
        EXPECT_GT (firstBlockLevel, 0.0) << "the first block did not play the processed path";
        EXPECT_FALSE (rewiredByTheLoad.load()) << "the load rewired and prepared the graph after the first block had played";
        EXPECT_LT (gainAfterSecondBlock, 1.0) << "the next block did not start the fade";

        // Behind the fade: the rewiring thread wires the loaded engine once the dry path is in,
        // and the processed path comes back.
        const auto limit = Clock::now() + stuckCallLimit;

        while ((p->rewirePending() || p->bypassStage.internalBypass.load() || p->bypassStage.gain.load() != 1.0
                || p->bypassStage.fadeRemaining.load() != 0.0)
               && Clock::now() < limit)
            playBlock();

        EXPECT_EQ (wiredEngine(), plkv::shaperType::wavefold);
    }

    EXPECT_EQ (counted, 1) << "the audio stalled in every round";
}
