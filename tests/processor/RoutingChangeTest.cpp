// Routing changes as a host meets them: rendered on an audio thread of the host's own while the
// message thread runs its loop, faster than real time (online and offline) or paced in real time.
// Whatever routing the host sets before audio starts plays from the first block; a change while
// audio plays leaves at most a short fully dry stretch between the two fades; a change of the
// plug-in's latency reaches the host only while the output is fully dry.

#include "ProductTestSupport.h"

#include "HostRender.h"
#include "modulators/DynamicsController.h"
#include "support/ReportedLatency.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace plkv::test;
using DK = plkv::DynamicsKeys;
namespace shaperType = plkv::shaperType;
namespace renderQuality = plkv::renderQuality;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct RoutingChange : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
};

void prepareForTheHost (TornelAudioProcessor& p)
{
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

/** A write as the editor makes it: under the processor's tree lock, with undo. */
void editorWrite (TornelAudioProcessor& p, juce::ValueTree tree, const juce::Identifier& key, const juce::var& value)
{
    const plkv::PluginProcessor::ScopedTreeLock locked (p);
    tree.setProperty (key, value, &p.undoManager);
}

std::vector<double> sineSeconds (double seconds, double frequency = 997.0)
{
    return sine (0.5, frequency, rate, static_cast<int> (seconds * rate));
}

/** Residual of the output against the dry path (the input delayed by `latency`), relative to the
    dry level, in the quietest window of `window` samples from the latency on. */
double smallestResidualAgainstDry (const std::vector<double>& out, const std::vector<double>& in, int latency, size_t window)
{
    double smallest = 1.0e9;

    for (size_t start = static_cast<size_t> (latency); start + window <= out.size(); start += window)
    {
        double residual = 0.0, dry = 0.0;

        for (size_t i = start; i < start + window; ++i)
        {
            const double d = in[i - static_cast<size_t> (latency)];
            residual += (out[i] - d) * (out[i] - d);
            dry += d * d;
        }

        smallest = std::min (smallest, std::sqrt (residual / std::max (dry, 1.0e-30)));
    }

    return smallest;
}

/** Settings that make every engine audibly shape a -6 dBFS sine (the tube and steps engines do
    at their defaults), written as host automation. */
void shapeEveryEngineAudibly (TornelAudioProcessor& p)
{
    hostWrite (p, "Harmonic Level 2", 0.0);
    hostWrite (p, "Saturation Drive", 18.0);
    hostWrite (p, "Wavefold Y1", 0.6);
}
} // namespace

//==============================================================================
// Before the first block

// The host sets engine and quality before audio starts: in real time before it prepares (its
// writes reach the processor with the preparation), offline between the preparation and the
// first block (the rendering thread takes them in with that block). Either way the first block
// already renders the chosen engine at the chosen quality, no other engine ever renders, the
// latency the host hears of is that of the quality, and no stretch of the output is the dry
// signal.
TEST_F (RoutingChange, EveryEngineAtEveryQualitySetBeforeTheRenderIsProcessedFromTheFirstBlock)
{
    struct Quality
    {
        int value;
        int latency;
    };

    const Quality qualities[] = { { renderQuality::naive, 0 }, { renderQuality::high, 6 }, { renderQuality::higher, 6 }, { renderQuality::max, 7 } };
    const auto input = sineSeconds (0.1);

    for (const bool offline : { false, true })
    {
        TornelAudioProcessor p;
        p.setNonRealtime (offline);
        shapeEveryEngineAudibly (p);

        // The engines measure their input range only for an open editor; the timer, which would
        // publish and reset that range between a block and the probe's look, stays off (nothing
        // here may wait for it anyway).
        editorWrite (p, p.params, GK::editorsopen, 1);
        p.stopTimer();

        for (int engine = 0; engine < shaperType::count; ++engine)
        {
            for (const auto& quality : qualities)
            {
                SCOPED_TRACE ((offline ? "offline, engine " : "real time, engine ") + std::to_string (engine) + ", quality "
                              + std::to_string (quality.value));

                if (! offline)
                {
                    hostWrite (p, "Shaper Type", engine);
                    hostWrite (p, "Quality", quality.value);
                    prepareForTheHost (p);
                    EXPECT_EQ (plkv::test::reportedLatency (p), quality.latency);
                }
                else
                {
                    prepareForTheHost (p);
                    hostWrite (p, "Shaper Type", engine);
                    hostWrite (p, "Quality", quality.value);
                }

                // Which engines render: each consumes the reset request of its input range.
                for (int e = 0; e < shaperType::count; ++e)
                    p.getEngine (e)->inputRange.requestReset();

                bool chosenRendersTheFirstBlock = false, anotherRenders = false;

                HostRenderOptions options;
                options.afterBlock = [&] (int block)
                {
                    for (int e = 0; e < shaperType::count; ++e)
                    {
                        auto& range = p.getEngine (e)->inputRange;
                        const bool rendered = ! range.isResetRequested();

                        if (block == 0 && e == engine)
                            chosenRendersTheFirstBlock = rendered;

                        if (e != engine && rendered)
                            anotherRenders = true;

                        range.requestReset();
                    }
                };

                const auto out = renderLikeAHost (p, input, options);

                EXPECT_TRUE (chosenRendersTheFirstBlock);
                EXPECT_FALSE (anotherRenders);
                EXPECT_EQ (plkv::test::reportedLatency (p), quality.latency);
                EXPECT_EQ (p.bypassStage.gain.load(), 1.0);
                EXPECT_TRUE (dryStretches (out, input, plkv::test::reportedLatency (p)).empty());
                EXPECT_GT (smallestResidualAgainstDry (out, input, quality.latency, 240), 0.05);
            }
        }
    }
}

//==============================================================================
// Offline: changes mid-file

namespace
{
struct MidFileChange
{
    const char* name;
    std::function<void (TornelAudioProcessor&)> setUp;  // host writes before the render
    std::function<void (TornelAudioProcessor&)> change; // host writes mid-file
};

const MidFileChange midFileChanges[] = {
    { "ShaperType",
      [] (TornelAudioProcessor& p) { hostWrite (p, "Shaper Type", shaperType::saturation); },
      [] (TornelAudioProcessor& p) { hostWrite (p, "Shaper Type", shaperType::tube); } },
    { "Quality",
      [] (TornelAudioProcessor& p) { hostWrite (p, "Shaper Type", shaperType::saturation); },
      [] (TornelAudioProcessor& p) { hostWrite (p, "Quality", renderQuality::higher); } },
    { "InputPhase",
      [] (TornelAudioProcessor& p) { hostWrite (p, "Shaper Type", shaperType::saturation); },
      [] (TornelAudioProcessor& p) { hostWrite (p, "Input Phase", 1.0); } },
    { "OutputPhase",
      [] (TornelAudioProcessor& p) { hostWrite (p, "Shaper Type", shaperType::saturation); },
      [] (TornelAudioProcessor& p) { hostWrite (p, "Output Phase", 1.0); } },
    { "BandPosition",
      [] (TornelAudioProcessor& p)
      {
          hostWrite (p, "Shaper Type", shaperType::saturation);
          hostWrite (p, "Filter A Enabled", 1.0);
          hostWrite (p, "Filter A Gain", 9.0);
      },
      [] (TornelAudioProcessor& p) { hostWrite (p, "Filter A Pos", FilterPosition::input); } },
    { "ClipType",
      [] (TornelAudioProcessor& p) { hostWrite (p, "Shaper Type", shaperType::harmonic); },
      [] (TornelAudioProcessor& p) { hostWrite (p, "Harmonic Pre-Clip", plkv::saturatorType::clip); } },
};

void PrintTo (const MidFileChange& c, std::ostream* os)
{
    *os << c.name;
}

struct MidFile : public RoutingChange, public ::testing::WithParamInterface<MidFileChange>
{
};

std::string midFileName (const ::testing::TestParamInfo<MidFileChange>& info)
{
    return info.param.name;
}
} // namespace

// A bounce with one host write mid-file that changes the routing: the processed signal fades to
// the dry one and back within the render itself, and the fully dry stretch between the fades is
// at most one block long.
TEST_P (MidFile, OfflineHostWriteLeavesAtMostOneBlockFullyDry)
{
    const auto& c = GetParam();
    TornelAudioProcessor p;
    p.setNonRealtime (true);
    shapeEveryEngineAudibly (p);
    c.setUp (p);
    prepareForTheHost (p);

    const auto input = sineSeconds (1.0);
    constexpr int changeBlock = 40;

    HostRenderOptions options;
    options.beforeBlock = [&] (int block)
    {
        if (block == changeBlock)
            c.change (p);
    };

    const auto out = renderLikeAHost (p, input, options);
    const auto stretches = dryStretches (out, input, plkv::test::reportedLatency (p));

    ASSERT_EQ (stretches.size(), 1u) << "one fully dry stretch per change";
    std::printf ("[mid-file] %-12s fully dry for %zu samples from sample %zu (change at %d)\n", c.name, stretches[0].second,
                 stretches[0].first, changeBlock * blockSize);
    EXPECT_GT (stretches[0].first, static_cast<size_t> (changeBlock * blockSize));
    EXPECT_LE (stretches[0].second, static_cast<size_t> (blockSize));
    EXPECT_FALSE (p.rewirePending());
    EXPECT_EQ (p.bypassStage.gain.load(), 1.0);
}

INSTANTIATE_TEST_SUITE_P (Changes, MidFile, ::testing::ValuesIn (midFileChanges), midFileName);

//==============================================================================
// Real time

// Playback paced in real time (48 kHz, blocks of 512), three routing changes: however seldom the
// timer runs, each leaves at most 20 ms fully dry. From the editor: the engine, written under the
// tree lock on the message thread. From the host: the saturation curve automated on the audio
// thread, as JUCE's VST3 wrapper delivers automation; its binding asks for the rewiring right
// there, where it may only be counted, and the tree hears of it only at the next timer tick.
// Blocks that start while the rewiring thread has yet to get its turn do not count
// (rewiringStillDue): the machine's load decides their number. A change after which the audio
// thread went without a block long enough for the product to take the audio for stopped was not
// played as this judges: when it misses, that change is left unjudged and named, with the gap,
// in the test's skip.
TEST_F (RoutingChange, RealTimeDryStretchPerChangeStaysWithin20msAtEveryGuiRate)
{
    struct Case
    {
        int guiRate;
        bool fromTheHost;
    };

    std::string unjudged;

    for (const auto& c : { Case { 1, false }, Case { 30, false }, Case { 250, false }, Case { 1, true } })
    {
        const auto what = "guirate " + std::to_string (c.guiRate) + (c.fromTheHost ? ", host automation" : ", editor");
        SCOPED_TRACE (what);

        TornelAudioProcessor p;
        p.setNonRealtime (false);
        p.globalParams.setProperty (GK::guirate, c.guiRate, nullptr);
        shapeEveryEngineAudibly (p);
        hostWrite (p, "Shaper Type", shaperType::saturation);
        prepareForTheHost (p);

        const auto input = sineSeconds (1.1);
        const int changeBlocks[] = { 28, 52, 76 }; // 0.3, 0.55 and 0.8 s
        std::vector<size_t> changedAt;             // audio thread: where each change was made, in samples
        double messageThreadWait = 0.0;            // the longest the audio waited for a change of the editor's
        std::atomic<size_t> made { 0 };            // changes the editor has written

        HostRenderOptions options;
        options.paced = true;
        HostRenderTiming timing;
        options.timing = &timing;
        std::vector<size_t> dueBlocks; // their first samples

        if (c.fromTheHost)
        {
            options.beforeBlock = [&] (int block)
            {
                if (rewiringStillDue (p))
                    dueBlocks.push_back (static_cast<size_t> (block * blockSize));

                if (changedAt.size() < std::size (changeBlocks) && block == changeBlocks[changedAt.size()])
                {
                    const int curve = changedAt.size() % 2 == 0 ? plkv::saturationType::dist : plkv::saturationType::classic;
                    hostWrite (p, "Saturation Type", curve);
                    changedAt.push_back (static_cast<size_t> (block * blockSize));
                }
            };
        }
        else
        {
            // The message thread writes each change once the audio has reached it, while the audio
            // plays on. A message thread that the machine keeps from the CPU for longer than a block
            // holds the audio (the wait moves the pace on), so that the changes keep their places
            // in the audio, a stretch of their own each.
            options.beforeBlock = [&] (int block)
            {
                if (rewiringStillDue (p))
                    dueBlocks.push_back (static_cast<size_t> (block * blockSize));

                if (const auto next = changedAt.size(); next < std::size (changeBlocks) && block > changeBlocks[next])
                {
                    const auto asked = std::chrono::steady_clock::now();

                    while (made.load() <= next && std::chrono::steady_clock::now() - asked < stuckCallLimit)
                        std::this_thread::sleep_for (std::chrono::microseconds (200));

                    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - asked;
                    messageThreadWait = std::max (messageThreadWait, waited.count());
                }

                if (made.load() > changedAt.size())
                    changedAt.push_back (static_cast<size_t> ((block - 1) * blockSize)); // written in the block before, or before it
            };
            options.onMessageThread = [&] (int64_t rendered)
            {
                if (const auto next = made.load(); next < std::size (changeBlocks) && rendered >= changeBlocks[next] * blockSize)
                {
                    editorWrite (p, p.params, PK::shapertype, next % 2 == 0 ? shaperType::tube : shaperType::saturation);
                    made = next + 1;
                }
            };
        }

        const auto out = renderLikeAHost (p, input, options);
        const auto stretches = dryStretches (out, input, plkv::test::reportedLatency (p));
        const auto load = timing.describe()
                          + (c.fromTheHost ? std::string()
                                           : ", and waited up to " + std::to_string (juce::roundToInt (1000.0 * messageThreadWait))
                                                 + " ms for the message thread's change");
        std::printf ("[real time] guirate %3d, %-15s %s\n", c.guiRate, c.fromTheHost ? "host automation" : "editor", load.c_str());

        EXPECT_EQ (changedAt.size(), std::size (changeBlocks));

        // Each change is judged on the stretches from its write to the next one's: none before the
        // first, one each, at most 20 ms fully dry besides the blocks before the rewiring thread's turn.
        for (size_t i = 0; i <= changedAt.size(); ++i)
        {
            const auto from = i == 0 ? size_t { 0 } : changedAt[i - 1];
            const auto to = i < changedAt.size() ? changedAt[i] : out.size();
            const auto atSeconds = juce::String (static_cast<double> (from) / rate, 3);
            std::vector<std::string> misses;
            int count = 0;

            for (const auto& [start, length] : stretches)
            {
                if (start < from || start >= to)
                    continue;

                ++count;
                const auto due = static_cast<size_t> (std::count_if (dueBlocks.begin(), dueBlocks.end(), [&] (size_t b)
                                                                     { return b >= start && b < start + length; }))
                                 * static_cast<size_t> (blockSize);
                std::printf ("[real time] guirate %3d, %-15s fully dry for %.2f ms from %.3f s (%.2f ms of it before the "
                             "rewiring thread's turn)\n",
                             c.guiRate, c.fromTheHost ? "host automation" : "editor", 1000.0 * static_cast<double> (length) / rate,
                             static_cast<double> (start) / rate, 1000.0 * static_cast<double> (due) / rate);

                if ((static_cast<double> (length) - static_cast<double> (due)) / rate > 0.020)
                    misses.push_back ((juce::String (1000.0 * static_cast<double> (length) / rate, 2) + " ms fully dry from "
                                       + juce::String (static_cast<double> (start) / rate, 3) + " s, "
                                       + juce::String (1000.0 * static_cast<double> (due) / rate, 2)
                                       + " ms of it before the rewiring thread's turn, more than 20 ms besides")
                                          .toStdString());
            }

            if (count != (i == 0 ? 0 : 1))
                misses.push_back (std::to_string (count) + (i == 0 ? " fully dry stretches before the first change"
                                                                   : " fully dry stretches after the change at " + atSeconds.toStdString()
                                                                         + " s, one wanted"));

            if (misses.empty())
                continue;

            if (const auto stop = timing.stopWithin (from, to); stop > 0.0)
            {
                unjudged += "\n  " + what + ", from " + atSeconds.toStdString() + " s: the audio thread went "
                            + std::to_string (juce::roundToInt (1000.0 * stop)) + " ms without a block";
                continue;
            }

            for (const auto& miss : misses)
                ADD_FAILURE() << miss << "; " << load;
        }
    }

    if (! unjudged.empty())
        GTEST_SKIP() << "the machine kept the audio thread from the CPU past the " << juce::roundToInt (1000.0 * audioIdleSeconds)
                     << " ms after which the product takes the audio for stopped, and the playback missed:" << unjudged;
}

//==============================================================================
// Latency

namespace
{
struct LatencyChange
{
    const char* name;
    double lookaheadBefore;
    bool ruleEnabledBefore;
};

void PrintTo (const LatencyChange& c, std::ostream* os)
{
    *os << c.name;
}

struct LatencyCase : public RoutingChange, public ::testing::WithParamInterface<LatencyChange>
{
};

std::string latencyName (const ::testing::TestParamInfo<LatencyChange>& info)
{
    return info.param.name;
}

const LatencyChange latencyChanges[] = {
    { "RuleFromALookaheadFollowerEnabled", 10.0, false },
    { "LookaheadSwitchedOnUnderARule", 0.0, true },
};

/** Records every latency the processor announces, and whether it came from the message thread
    without the tree lock held (a VST3 host may wait for its render thread in there). */
struct LatencyWatch : public juce::AudioProcessorListener
{
    explicit LatencyWatch (TornelAudioProcessor& p) : proc (p) { proc.addListener (this); }
    ~LatencyWatch() override { proc.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;

        const juce::ScopedLock sl (lock);
        announced.push_back ({ proc.getLatencySamples(),
                               juce::MessageManager::existsAndIsCurrentThread() && ! proc.isTreeLockHeldByThisThread() });
    }

    TornelAudioProcessor& proc;
    juce::CriticalSection lock;
    std::vector<std::pair<int, bool>> announced; // latency, from the message thread without the tree lock
};
} // namespace

// A rule from an envelope follower with lookahead into the saturation engine's drive moves the
// plug-in's latency from 6 to 2406 samples: enabling such a rule while audio plays, or switching
// the lookahead on under it, goes behind the bypass. The host hears of the new latency once, from
// the message thread, and the output changes without a click (the largest sample step near the
// change below twice the steady one, no run of more than 4 zero samples). Played in real time: a
// host's audio thread that the machine's load keeps from its next block for a quarter second makes
// the product take the audio for stopped, and a rewiring then rightly comes without a fade. Such a
// playback judges nothing and is played again.
TEST_P (LatencyCase, LatencyChangingRoutingComesInWhileFullyDryWithoutAClick)
{
    const auto& c = GetParam();

    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        TornelAudioProcessor p;
        p.setNonRealtime (false);

        auto band = p.state.getChildWithName (DK::dynamics);
        editorWrite (p, p.params, PK::shapertype, shaperType::saturation);
        editorWrite (p, p.state.getChildWithName (plkv::SaturationKeys::saturation), GK::drive, 12.0);
        editorWrite (p, band, GK::threshold, -40.0);
        editorWrite (p, band, GK::lookahead, c.lookaheadBefore);

        juce::ValueTree rule (GK::cable);
        rule.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::envFollowerA, 0), nullptr);
        rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::saturation, 2), nullptr);
        rule.setProperty (GK::amp, 10.0, nullptr);
        rule.setProperty (GK::enabled, c.ruleEnabledBefore, nullptr);

        {
            const plkv::PluginProcessor::ScopedTreeLock locked (p);
            p.cableListBinding.tree.appendChild (rule, nullptr);
        }

        prepareForTheHost (p);
        ASSERT_EQ (plkv::test::reportedLatency (p), 6);

        LatencyWatch watch (p);
        const auto input = sine (0.5, 200.0, rate, static_cast<int> (1.2 * rate));
        const int64_t changeAt = static_cast<int64_t> (0.3 * rate);
        bool changed = false;
        bool stalled = false;

        // Live playback, so that the change lands where it is meant to and settles before the end.
        HostRenderOptions options;
        options.paced = true;
        options.beforeBlock = [&] (int block) { stalled = stalled || (block > 0 && ProcessorTestAccess::audioIdle (p)); };
        options.onMessageThread = [&] (int64_t rendered)
        {
            if (! changed && rendered >= changeAt)
            {
                if (c.ruleEnabledBefore)
                    editorWrite (p, band, GK::lookahead, 10.0);
                else
                    editorWrite (p, rule, GK::enabled, true);

                changed = true;
            }
        };

        const auto out = renderLikeAHost (p, input, options);

        if (stalled)
        {
            std::printf ("[latency] %s: the host's audio thread stalled (attempt %d), played again\n", c.name, attempt);
            continue;
        }

        EXPECT_EQ (plkv::test::reportedLatency (p), 2406);
        EXPECT_EQ (p.bypassStage.gain.load(), 1.0);

        {
            const juce::ScopedLock sl (watch.lock);
            ASSERT_EQ (watch.announced.size(), 1u);
            EXPECT_EQ (watch.announced[0].first, 2406);
            EXPECT_TRUE (watch.announced[0].second) << "announced on another thread or under the tree lock";
        }

        // The change lands within a few blocks of changeAt; the steady parts are well away from it.
        const size_t from = static_cast<size_t> (changeAt) - 2048;
        const size_t tail = out.size() - static_cast<size_t> (0.25 * rate);
        const double steady = std::max (largestStep (out, static_cast<size_t> (0.1 * rate), from), largestStep (out, tail, out.size()));
        const double during = largestStep (out, from, tail);

        std::printf ("[latency] %-34s steady step %.4f, largest step while changing %.4f\n", c.name, steady, during);
        EXPECT_LT (during, 2.0 * steady);
        EXPECT_LE (longestZeroRun (out, from, out.size()), 4);
        return;
    }

    FAIL() << "the machine stalled the host's audio thread in every playback";
}

INSTANTIATE_TEST_SUITE_P (Routing, LatencyCase, ::testing::ValuesIn (latencyChanges), latencyName);

//==============================================================================
// A changed delay of a heard connection

namespace
{
/** What the audio thread saw of one block. */
struct PlayedBlock
{
    double rms = 0.0;
    bool processedInFull = false; // no fade ran and the processed path was fully in
};

/** The mean rms of the `count` blocks before block `at`. */
double steadyLevelBefore (const std::vector<PlayedBlock>& blocks, size_t at, size_t count)
{
    double sum = 0.0;

    for (size_t b = at - count; b < at; ++b)
        sum += blocks[b].rms;

    return sum / static_cast<double> (count);
}
} // namespace

// Follower A, its lookahead on, drives the saturation's drive through a rule (the plug-in's
// latency is 2406 samples); follower B drives the same drive through a second rule. Switching B's
// lookahead moves B's rule connection between a delay of 2400 samples and none and leaves the
// latency as it is: a plain rewiring, but the connection is heard, and a line started afresh would
// feed the drive 2400 samples of zeros. Live, each switch goes behind the bypass fade: it leaves
// one fully dry stretch, no latency reaches the host, and every block played in full after it
// (until the fade) has the level of the steady tone before it.
TEST_F (RoutingChange, ChangedDelayOfAHeardRuleGoesBehindTheFade)
{
    TornelAudioProcessor p;
    p.setNonRealtime (false);

    auto bandA = p.state.getChildWithName (DK::dynamics);
    auto bandB = p.state.getChildWithName (DK::dynamics2);
    ASSERT_TRUE (bandB.isValid());
    editorWrite (p, p.params, PK::shapertype, shaperType::saturation);

    for (auto band : { bandA, bandB })
        editorWrite (p, band, GK::threshold, -40.0);

    editorWrite (p, bandA, GK::lookahead, 10.0);

    for (const auto follower : { GraphNodeIds::envFollowerA, GraphNodeIds::envFollowerB })
    {
        juce::ValueTree rule (GK::cable);
        rule.setProperty (GK::source, GraphEndpoint::make (follower, 0), nullptr);
        rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::saturation, 2), nullptr);
        rule.setProperty (GK::amp, follower == GraphNodeIds::envFollowerB ? 50.0 : 10.0, nullptr);
        rule.setProperty (GK::enabled, true, nullptr);

        const plkv::PluginProcessor::ScopedTreeLock locked (p);
        p.cableListBinding.tree.appendChild (rule, nullptr);
    }

    prepareForTheHost (p);
    ASSERT_EQ (plkv::test::reportedLatency (p), 2406);
    LatencyWatch watch (p);

    // A tone of four whole periods per block: a steady render gives every block the same rms.
    constexpr double frequency = rate / (blockSize / 4);
    auto inputAt = [] (int64_t i) { return 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * static_cast<double> (i) / rate); };

    // Blocks for the followers to settle after the start and after each faded rewiring, and the
    // steady blocks a switch is measured against.
    constexpr size_t settleBlocks = 48, steadyBlocks = 8;
    const double lookaheads[] = { 10.0, 0.0 };

    std::vector<double> out;
    std::vector<PlayedBlock> blocks;
    const juce::CriticalSection blocksLock;
    std::atomic<bool> stop { false };

    // Paced playback on an audio thread of the host's own.
    std::thread audio ([&]
    {
        juce::AudioBuffer<double> buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        bool fullBefore = true;

        for (int64_t at = 0; ! stop.load(); at += blockSize)
        {
            std::this_thread::sleep_until (start + std::chrono::duration<double> (static_cast<double> (at) / rate));
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, inputAt (at + i));

            p.processBlock (buffer, midi);

            const bool fullAfter = p.bypassStage.gain.load() == 1.0 && p.bypassStage.fadeRemaining.load() == 0.0;
            const juce::ScopedLock sl (blocksLock);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            blocks.push_back ({ buffer.getRMSLevel (0, 0, blockSize), fullBefore && fullAfter });
            fullBefore = fullAfter;
        }
    });

    auto blocksPlayed = [&]
    {
        const juce::ScopedLock sl (blocksLock);
        return blocks.size();
    };

    // Message thread: its loop runs while it waits for the audio to reach a point (the limit
    // only keeps a regression from hanging the run).
    auto waitFor = [&] (const std::function<bool()>& reached)
    {
        const auto limit = std::chrono::steady_clock::now() + stuckCallLimit;

        while (! reached())
        {
            if (std::chrono::steady_clock::now() > limit)
            {
                ADD_FAILURE() << "the audio never reached the point waited for";
                return;
            }

            runMessageLoopFor (2);
        }
    };

    std::vector<size_t> switchedAt;
    size_t settledFrom = 0;

    for (const auto lookahead : lookaheads)
    {
        waitFor ([&] { return blocksPlayed() >= settledFrom + settleBlocks; });

        // Every block from this one on may play the switch.
        switchedAt.push_back (blocksPlayed());
        editorWrite (p, bandB, GK::lookahead, lookahead);

        // The rewiring is done and the processed path is fully back.
        waitFor ([&] { return ! p.rewirePending() && p.bypassStage.gain.load() == 1.0 && p.bypassStage.fadeRemaining.load() == 0.0; });
        settledFrom = blocksPlayed();
    }

    waitFor ([&] { return blocksPlayed() >= settledFrom + settleBlocks; });
    stop = true;
    audio.join();

    std::vector<double> input (out.size());

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = inputAt (static_cast<int64_t> (i));

    EXPECT_EQ (plkv::test::reportedLatency (p), 2406);

    {
        const juce::ScopedLock sl (watch.lock);
        EXPECT_TRUE (watch.announced.empty()) << "the latency stays";
    }

    for (size_t s = 0; s < switchedAt.size(); ++s)
    {
        const auto at = switchedAt[s];
        const double steady = steadyLevelBefore (blocks, at, steadyBlocks);

        // From the switch to the start of the fade (a block or two), or as far as a restarted
        // alignment would reach when there is no fade.
        size_t b = at;
        double furthest = 1.0;

        for (; b < std::min (blocks.size(), at + 8) && blocks[b].processedInFull; ++b)
        {
            const double level = blocks[b].rms / steady;
            furthest = std::abs (level - 1.0) > std::abs (furthest - 1.0) ? level : furthest;
            EXPECT_NEAR (level, 1.0, 0.01) << "lookahead " << lookaheads[s] << " ms, block " << b - at << " after the switch";
        }

        std::printf ("[delay change] lookahead %4.1f ms: %zu blocks played in full after the switch, the furthest at %.4f of the steady level\n",
                     lookaheads[s], b - at, furthest);
    }

    const auto stretches = dryStretches (out, input, 2406);
    ASSERT_EQ (stretches.size(), switchedAt.size()) << "one fully dry stretch per switch";

    for (size_t s = 0; s < switchedAt.size(); ++s)
        EXPECT_GT (stretches[s].first, switchedAt[s] * blockSize);
}

//==============================================================================
// Lookahead automation

// "Dynamics Lookahead" (slot 74) automated from 1 to 50 ms over a bounce, with a rule from the
// follower into the output gain: the follower's control signal never drops out, so the output
// level stays where the rule puts it (a dropout to zero would lower it by 5 dB).
TEST_F (RoutingChange, AutomatedLookaheadKeepsTheControlSignal)
{
    TornelAudioProcessor p;
    p.setNonRealtime (true);

    auto band = p.state.getChildWithName (DK::dynamics);
    editorWrite (p, p.params, PK::renderquality, renderQuality::naive);
    editorWrite (p, band, DK::dynamode, 0);
    editorWrite (p, band, GK::threshold, -60.0);
    editorWrite (p, band, GK::softknee, 0.0);
    editorWrite (p, band, GK::attack, 0.0);
    editorWrite (p, band, GK::release, 0.0);
    editorWrite (p, band, GK::lookahead, 1.0);

    juce::ValueTree rule (GK::cable);
    rule.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::envFollowerA, 0), nullptr);
    rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::outputGain, 2), nullptr);
    rule.setProperty (GK::amp, 10.0, nullptr);
    rule.setProperty (GK::enabled, true, nullptr);

    {
        const plkv::PluginProcessor::ScopedTreeLock locked (p);
        p.cableListBinding.tree.appendChild (rule, nullptr);
    }

    prepareForTheHost (p);
    ASSERT_EQ (plkv::test::reportedLatency (p), 2400);

    const auto input = sineSeconds (2.5);
    const int numBlocks = static_cast<int> (input.size()) / blockSize;

    HostRenderOptions options;
    options.beforeBlock = [&] (int block)
    {
        hostWrite (p, "Dynamics Lookahead", 1.0 + 49.0 * block / numBlocks);
    };

    const auto out = renderLikeAHost (p, input, options);

    // From half a second on (the follower's window and the latency filled), per 5 ms window.
    double quietest = 1.0e9, loudest = 0.0;

    for (size_t start = static_cast<size_t> (0.5 * rate); start + 240 <= out.size(); start += 240)
    {
        const double level = rms (out, start, 240);
        quietest = std::min (quietest, level);
        loudest = std::max (loudest, level);
    }

    std::printf ("[lookahead] output level %.2f to %.2f dB\n", juce::Decibels::gainToDecibels (quietest), juce::Decibels::gainToDecibels (loudest));
    EXPECT_EQ (plkv::test::reportedLatency (p), 2400);
    EXPECT_GT (quietest, 0.5 * std::sqrt (0.5) * 1.5); // the rule lifts the level by about 5 dB
    EXPECT_LT (loudest / quietest, 1.05);
}
