// A rewiring behind the bypass while a low tone plays: the output comes back to what the new
// setting renders when it has always been set, without a low-frequency swing (a thump) from the
// DC removal starting over. Offline, as a host exports: 48 kHz, blocks of 1024, the saturation
// engine driven hard, a 110 Hz sine at -6 dBFS, the change at 1.0 s.
//
// The yardstick is the DC removal's own restart: the same render with the DC removals started
// from rest right after the rewiring (what a change between two oversampled qualities left
// before the DC removal carried its memory). A change may leave no more than that; where the
// DC removal carries its memory (minimum phase, or from "naive") it leaves well under half.

#include "ProductTestSupport.h"

#include "HostRender.h"
#include "processor/DCMemoryCarry.h"
#include "support/SettledResidual.h"

#include <cstdio>
#include <functional>
#include <string>

namespace
{
using namespace plkv::test;
namespace renderQuality = plkv::renderQuality;

constexpr double thumpRate = 48000.0;
constexpr int thumpBlock = 1024;
constexpr int thumpChangeBlock = 47; // the first block from 1.0 s on
constexpr double thumpSeconds = 2.0;

using Setting = std::function<void (TornelAudioProcessor&)>;

struct QualityChange : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
};

void writeTree (TornelAudioProcessor& p, const juce::Identifier& key, const juce::var& value)
{
    const plkv::PluginProcessor::ScopedTreeLock locked (p);
    p.params.setProperty (key, value, nullptr);
}

enum class Render
{
    settled,      // the new setting from the start
    change,       // the change at 1.0 s, as the product makes it
    dcRestarting, // the same, with the DC removals started from rest after the rewiring
};

/** Channel 0 of the tone through the product: `before` set up front, `after` written by the host
    at the change block (or up front too for the settled render). */
std::vector<double> renderTone (const Setting& before, const Setting& after, Render mode)
{
    TornelAudioProcessor p;
    p.setNonRealtime (true);
    before (p);
    p.setRateAndBufferSizeDetails (thumpRate, thumpBlock);
    p.prepareToPlay (thumpRate, thumpBlock);

    hostWrite (p, "Shaper Type", plkv::shaperType::saturation);
    slotNamed (p, "Saturation Drive")->setValueNotifyingHost (0.9f);

    if (mode == Render::settled)
        after (p);

    // The host's write reaches the tree with the block it comes before; the rewiring waits for
    // the end of the fade to the dry path a few blocks later.
    enum class Stage { playing, asked, waiting, rewired } stage = Stage::playing;
    HostRenderOptions options;
    options.blockSize = thumpBlock;

    options.beforeBlock = [&] (int block)
    {
        if (mode != Render::settled && block == thumpChangeBlock)
        {
            after (p);
            stage = Stage::asked;
        }
    };

    options.afterBlock = [&] (int)
    {
        if (stage == Stage::asked && p.rewirePending())
            stage = Stage::waiting;

        if (stage != Stage::waiting || p.rewirePending())
            return;

        // The rewiring ended this block: the next one is the new graph's first.
        stage = Stage::rewired;

        if (mode == Render::dcRestarting)
        {
            p.dcKillerNode->continueFrom ({});
            p.getEngine (p.getWiredRouting().shaperType)->getDCKiller().continueFrom ({});
        }
    };

    const auto out = renderLikeAHost (p, sine (0.5, 110.0, thumpRate, static_cast<int> (thumpSeconds * thumpRate)), options);
    EXPECT_EQ (stage == Stage::rewired, mode != Render::settled) << "the change rewires behind the bypass";
    return out;
}

struct Residuals
{
    testSignals::SettledResidual change, dcRestart;
};

Residuals measure (const Setting& before, const Setting& after)
{
    const auto settled = renderTone (before, after, Render::settled);
    const size_t changeAt = static_cast<size_t> (thumpChangeBlock * thumpBlock);

    return { testSignals::residualAgainstSettled (renderTone (before, after, Render::change), settled, changeAt, thumpRate),
             testSignals::residualAgainstSettled (renderTone (before, after, Render::dcRestarting), settled, changeAt, thumpRate) };
}

const char* qualityName (int quality)
{
    switch (quality)
    {
        case renderQuality::higher: return "higher";
        case renderQuality::high: return "high";
        case renderQuality::naive: return "naive";
        default: return "max";
    }
}
} // namespace

// Every pair of qualities, in both phase modes. In minimum phase and from "naive" (latency up to
// 7 samples) the DC removals carry their memory across; in linear phase from an oversampled
// quality (145 to 150 samples lost in the rewiring) they restart from rest, which errs less than
// a memory missing 3 ms would.
TEST_F (QualityChange, EveryQualityPairInBothPhaseModesLeavesNoThump)
{
    const int qualities[] = { renderQuality::naive, renderQuality::high, renderQuality::higher, renderQuality::max };

    for (const bool linearPhase : { false, true })
    {
        for (const int from : qualities)
        {
            for (const int to : qualities)
            {
                if (from == to)
                    continue;

                const std::string name = std::string (qualityName (from)) + " -> " + qualityName (to) + (linearPhase ? ", linear phase" : ", minimum phase");
                SCOPED_TRACE (name);

                const auto r = measure ([=] (TornelAudioProcessor& p)
                                        {
                                            writeTree (p, PK::linphaseprocessing, linearPhase);
                                            hostWrite (p, "Quality", from);
                                        },
                                        [=] (TornelAudioProcessor& p) { hostWrite (p, "Quality", to); });

                std::printf ("[quality] %-32s below 20 Hz %.5f (DC removal restarting %.5f), after 0.5 s %.1f dB\n", name.c_str(),
                             r.change.lowFrequencyPeak, r.dcRestart.lowFrequencyPeak, r.change.lateDb);

                EXPECT_LE (r.change.lowFrequencyPeak, r.dcRestart.lowFrequencyPeak);
                EXPECT_LT (r.change.lateDb, -60.0);

                const int latencyBefore = plkv::ShaperEngineProc::latencyFor (plkv::engineSettingsForQuality (from, linearPhase, false).factor, linearPhase);

                if (latencyBefore <= DCMemoryCarry::maxLostSeconds * thumpRate)
                {
                    EXPECT_LT (r.change.lowFrequencyPeak, 0.5 * r.dcRestart.lowFrequencyPeak) << "the memory carried across";
                }
            }
        }
    }
}

// Other rewirings at "naive", where the thump was largest: an engine that enters the path starts
// its DC removal from rest while the output's goes on; the phase switches and the phase mode carry
// both (the input's inverted with the signal); delta mode, another signal, restarts both.
TEST_F (QualityChange, OtherRewiringsAtNaiveLeaveNoThump)
{
    struct Case
    {
        const char* name;
        Setting change;
    };

    const Case cases[] = {
        { "Shaper Type saturation -> tube", [] (TornelAudioProcessor& p) { hostWrite (p, "Shaper Type", plkv::shaperType::tube); } },
        { "Input Phase", [] (TornelAudioProcessor& p) { hostWrite (p, "Input Phase", 1.0); } },
        { "Output Phase", [] (TornelAudioProcessor& p) { hostWrite (p, "Output Phase", 1.0); } },
        { "linear phase on", [] (TornelAudioProcessor& p) { writeTree (p, PK::linphaseprocessing, true); } },
        { "delta on", [] (TornelAudioProcessor& p) { writeTree (p, PK::deltamode, true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = measure ([] (TornelAudioProcessor& p) { hostWrite (p, "Quality", renderQuality::naive); }, c.change);

        std::printf ("[naive] %-32s below 20 Hz %.5f (DC removal restarting %.5f), after 0.5 s %.1f dB\n", c.name,
                     r.change.lowFrequencyPeak, r.dcRestart.lowFrequencyPeak, r.change.lateDb);

        EXPECT_LE (r.change.lowFrequencyPeak, r.dcRestart.lowFrequencyPeak);
        EXPECT_LT (r.change.lateDb, -60.0);
    }
}
