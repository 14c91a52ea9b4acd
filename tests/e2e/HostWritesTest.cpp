// Host writes through the built plug-ins as hosts make them: automation during an offline render
// (what a user exports), and parameter writes followed at once by a state load (a project restore,
// a validator's state test).

#include "E2eSupport.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using testhost::FormatKind;

constexpr double writesRate = 48000.0;
constexpr int writesBlockSize = 256;
constexpr int numBlocks = 40;

class HostWrites : public e2e::HostedPluginTest
{
protected:
    /** Prepares an instance for offline rendering and lets its message loop settle once. */
    static void prepareOffline (testhost::HostedPlugin& h)
    {
        ASSERT_TRUE (e2e::prepared (h, { .sampleRate = writesRate, .blocks = testhost::BlockPattern (writesBlockSize), .offline = true }));
    }

    /** The "drive" of the "saturation" subtree in the plug-in's own state, or nothing. */
    static std::optional<double> driveInState (testhost::HostedPlugin& h)
    {
        const auto xml = juce::parseXML (h.getPluginState().toString());
        const auto* saturation = xml == nullptr ? nullptr : xml->getChildByName ("saturation");

        if (saturation == nullptr || ! saturation->hasAttribute ("drive"))
            return std::nullopt;

        return saturation->getDoubleAttribute ("drive");
    }

    struct Render
    {
        juce::AudioBuffer<float> output;
        std::map<int, double> driveAfterBlock; // in the state right after each block with a write
    };

    /** Renders a 1 kHz sine offline through a fresh instance with the saturation engine in blocks
        of 256, writing "Saturation Drive" (normalised values) before the given blocks, without running the message loop. After
        each such block the plug-in's state is read from the rendering thread. */
    Render renderWithDriveWrites (const std::map<int, float>& writes)
    {
        Render r;
        auto h = loadInstance (writesRate, writesBlockSize);

        if (h == nullptr)
        {
            ADD_FAILURE() << loadError;
            return r;
        }

        auto* shaperType = h->findParameter ("Shaper Type");
        auto* drive = h->findParameter ("Saturation Drive");

        if (shaperType == nullptr || drive == nullptr)
        {
            ADD_FAILURE() << "no parameter \"Shaper Type\" or \"Saturation Drive\"";
            return r;
        }

        // The saturation engine, selected before the render (preparing settles the write).
        h->setParameter (*shaperType, shaperType->getValueForText ("saturation"));
        prepareOffline (*h);

        testhost::BlockPattern blocks (writesBlockSize);
        testhost::RenderStats stats;
        const auto input = testhost::makeSine (2, numBlocks * writesBlockSize, writesRate, 1000.0, -6.0);
        int pendingCheck = -1;

        r.output = h->render (input, blocks, stats, [&] (int block, int) {
            if (pendingCheck >= 0)
            {
                if (const auto d = driveInState (*h))
                    r.driveAfterBlock[pendingCheck] = *d;

                pendingCheck = -1;
            }

            if (const auto w = writes.find (block); w != writes.end())
            {
                h->setParameter (*drive, w->second);
                pendingCheck = block;
            }
        });

        if (pendingCheck >= 0)
            if (const auto d = driveInState (*h))
                r.driveAfterBlock[pendingCheck] = *d;

        return r;
    }

    /** The first block whose output differs between two renders, or -1. */
    static int firstDifferingBlock (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int block = 0; block < numBlocks; ++block)
            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                for (int i = block * writesBlockSize; i < (block + 1) * writesBlockSize; ++i)
                    if (! juce::approximatelyEqual (a.getSample (ch, i), b.getSample (ch, i)))
                        return block;

        return -1;
    }

    /** Sets every bound parameter of h away from its present value, as host automation does,
        except the LV2 bypass (see below); returns the parameters written. */
    std::vector<size_t> writeEveryBoundSlot (testhost::HostedPlugin& h)
    {
        const auto own = h.ownParameters();
        std::vector<size_t> written;

        for (const auto slot : e2e::boundSlots (h))
        {
            // JUCE's LV2 wrapper sets the bypass from the host's "enabled" port on every block:
            // there the host's own port value, not the plug-in's state, decides the bypass.
            if (slot == 0 && GetParam() == FormatKind::lv2)
                continue;

            h.setParameter (*own[slot], e2e::valueAwayFrom (*own[slot]));
            written.push_back (slot);
        }

        return written;
    }
};

// Offline rendering: a drive written before block k is in effect in block k, in the audio and in
// the state, with the host's message loop never running during the render.
TEST_P (HostWrites, OfflineAutomationTakesEffectInTheBlockItIsWrittenBefore)
{
    const std::map<int, float> writes { { 8, 0.8f }, { 16, 0.6f }, { 24, 0.9f }, { 25, 0.7f }, { 32, 0.75f } };

    const auto reference = renderWithDriveWrites ({});
    const auto automated = renderWithDriveWrites (writes);
    auto allButLast = writes;
    allButLast.erase (32);
    const auto withoutLast = renderWithDriveWrites (allButLast);
    ASSERT_FALSE (HasFailure());

    EXPECT_EQ (firstDifferingBlock (reference.output, automated.output), 8);
    EXPECT_EQ (firstDifferingBlock (withoutLast.output, automated.output), 32);

    // What each written value becomes in the state once it has settled the ordinary way (the
    // message loop running): the value the state must hold right after its block.
    auto* drive = host->findParameter ("Saturation Drive");
    ASSERT_NE (drive, nullptr);
    prepareOffline (*host);

    for (const auto& [block, normalised] : writes)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        host->setParameter (*drive, normalised);
        host->settle (150);
        const auto settled = driveInState (*host);
        ASSERT_TRUE (settled.has_value());

        ASSERT_EQ (automated.driveAfterBlock.count (block), 1u);
        EXPECT_DOUBLE_EQ (automated.driveAfterBlock.at (block), *settled);
    }
}

// A host writes every parameter and at once, without running its message loop, restores a saved
// state: every parameter then reports what a fresh instance reports after loading that state, also
// after the plug-in has run. (Parameters the state holds nothing for, such as the positions of
// breakpoints it does not have, go back to their defaults.)
TEST_P (HostWrites, StateLoadedRightAfterParameterWritesWinsOverThem)
{
    // Two saved states: the defaults (equal to the fresh instance's tree, the case in which a
    // merge changes nothing) and one with every bound parameter moved.
    auto defaults = loadInstance();
    ASSERT_NE (defaults, nullptr) << loadError;
    prepareOffline (*defaults);
    const auto defaultState = defaults->getHostState();

    auto moved = loadInstance();
    ASSERT_NE (moved, nullptr) << loadError;
    writeEveryBoundSlot (*moved);
    prepareOffline (*moved);
    const auto movedState = moved->getHostState();

    struct Case
    {
        const char* name;
        const juce::MemoryBlock& state;
        testhost::HostedPlugin& saver;
    };

    for (const auto& c : { Case { "default state", defaultState, *defaults }, Case { "moved state", movedState, *moved } })
    {
        SCOPED_TRACE (c.name);

        auto reference = loadInstance();
        ASSERT_NE (reference, nullptr) << loadError;
        prepareOffline (*reference);
        reference->setHostState (c.state);
        reference->settle (150);

        auto h = loadInstance();
        ASSERT_NE (h, nullptr) << loadError;
        prepareOffline (*h);

        const auto written = writeEveryBoundSlot (*h);
        ASSERT_FALSE (written.empty());
        h->setHostState (c.state);
        h->settle (150); // blocks and the message loop: queued writes would land now

        const auto own = h->ownParameters();
        const auto expected = reference->ownParameters();
        const auto saved = c.saver.ownParameters();
        int fromTheState = 0;

        for (const auto slot : written)
        {
            EXPECT_NEAR (own[slot]->getValue(), expected[slot]->getValue(), 1.0e-6f)
                << "parameter " << slot << " " << own[slot]->getName (1024);

            // The reference took the saver's values wherever the state holds them.
            if (std::abs (expected[slot]->getValue() - saved[slot]->getValue()) <= 1.0e-6f)
                ++fromTheState;
        }

        EXPECT_GT (fromTheState, static_cast<int> (written.size()) / 2);
    }
}

// A write between two steps of a stepped parameter is stored as the step nearest, and the host
// shows that step. An LV2 host never reads a value back: the plug-in sends it the step. A VST3
// host keeps the value it automated and asks the plug-in for its text, which names the step.
TEST_P (HostWrites, WriteBetweenStepsShowsTheStepTaken)
{
    auto* poles = host->findParameter ("Filter A Poles");
    auto* shaperType = host->findParameter ("Shaper Type");
    ASSERT_NE (poles, nullptr);
    ASSERT_NE (shaperType, nullptr);
    prepareOffline (*host);

    host->setParameter (*poles, 0.7f);
    host->setParameter (*shaperType, 0.3f);
    host->settle (150);

    if (GetParam() == FormatKind::lv2)
    {
        EXPECT_FLOAT_EQ (poles->getValue(), 11.0f / 15.0f); // 12 poles
        EXPECT_FLOAT_EQ (shaperType->getValue(), 0.25f);
    }
    else
    {
        EXPECT_EQ (poles->getText (poles->getValue(), 1024), "12");
    }

    EXPECT_EQ (shaperType->getText (shaperType->getValue(), 1024), "tube");
}

INSTANTIATE_TEST_SUITE_P (Formats, HostWrites, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
