#include "ProductTestSupport.h"

#include "engines/ShaperEngineNode.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <functional>
#include <string>

namespace
{
using namespace plkv::test;

struct DryPathCase
{
    const char* name;
    int quality;
    int shaperType;
};

void PrintTo (const DryPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class DryPath : public ::testing::TestWithParam<DryPathCase>
{
};

/** A product driven like a host in offline mode: blocks of 512 at 48 kHz, the timer between
    blocks, parameters written between blocks. */
struct Player : ProductTest
{
    void TestBody() override {}

    explicit Player (const DryPathCase& c, bool dryPathIdles)
    {
        setParam (PK::shapertype, c.shaperType);
        setParam (PK::renderquality, c.quality);

        if (! dryPathIdles)
            proc->phaseCompensationNode->setConsumer (nullptr);

        proc->setNonRealtime (true);
        prepare (48000.0, 512);
        settle();
    }

    void set (const juce::Identifier& key, const juce::var& value) { setParam (key, value); }
    void timer() { tick(); }
};
} // namespace

// With the mix fully shaped the dry path's alignment idles, yet every mix and solo move sounds
// as with an alignment that never idles: the same output to far below the last bit of any
// signal, and no block allocates for the catch-up.
TEST_P (DryPath, MixMovesSoundAsWithAnAlignmentThatNeverIdles)
{
    const auto& c = GetParam();
    Player idling (c, true), running (c, false);

    const auto x = sine (0.5, 997.0, 48000.0, 512 * 160);
    juce::AudioBuffer<double> a (4, 512), b (4, 512);
    juce::MidiBuffer midi;
    double worst = 0.0;
    int idleBlocks = 0;
    size_t allocations = 0;

    const std::pair<int, std::function<void (Player&)>> moves[] = {
        { 20, [] (Player& p) { p.set (PK::drywetmix, 60.0); } },
        { 40, [] (Player& p) { p.set (PK::drywetmix, 100.0); } },
        { 62, [] (Player& p) { p.set (PK::solodirect, true); } },   // after a short pause
        { 80, [] (Player& p) { p.set (PK::solodirect, false); } },
        { 140, [] (Player& p) { p.set (PK::drywetmix, 30.0); } },  // after a long one
    };

    for (int block = 0; block < 160; ++block)
    {
        for (const auto& [at, move] : moves)
        {
            if (at == block)
            {
                move (idling);
                move (running);
            }
        }

        for (auto* buffer : { &a, &b })
        {
            buffer->clear();

            for (int ch = 0; ch < 2; ++ch)
                buffer->copyFrom (ch, 0, x.data() + block * 512, 512);
        }

        {
            ScopedAllocationCounter counter;
            idling.product().processBlock (a, midi);
            allocations += counter.count();
        }

        running.product().processBlock (b, midi);
        idleBlocks += idling.product().phaseCompensationNode->isIdle() ? 1 : 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        if (block % 3 == 2)
        {
            idling.timer();
            running.timer();
        }
    }

    EXPECT_GT (idleBlocks, 60);
    EXPECT_FALSE (running.product().phaseCompensationNode->isIdle());
    EXPECT_LT (worst, 1e-10) << "-200 dB";
    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (Qualities, DryPath,
                          ::testing::Values (DryPathCase { "SaturationHigh", plkv::renderQuality::high, 2 },
                                             DryPathCase { "TubeMax", plkv::renderQuality::max, 1 },
                                             DryPathCase { "HarmonicHigher", plkv::renderQuality::higher, 0 }),
                          [] (const auto& p) { return std::string (p.param.name); });
