#include "E2eSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

using testhost::FormatKind;

class StateRoundTrip : public e2e::HostedPluginTest
{
protected:
    /** Prepares and runs the instance for a moment with its message loop, as a host does before
        it saves or after it loads: host writes land in the state, LV2 values reach the host. */
    static void run (testhost::HostedPlugin& h)
    {
        ASSERT_TRUE (e2e::prepared (h, { .settleMilliseconds = 150 }));
    }

    static std::string text (const juce::MemoryBlock& b) { return b.toString().toStdString(); }

    struct Write
    {
        size_t slot;
        float before, written;
    };

    /** Slots the product names but binds to no tree while its defaults hold: x and y of the
        wavefold breakpoints 3 to 8, which the default list of two does not have. A value written
        there reaches no state, so it cannot come back. */
    static bool boundToNoTree (size_t slot) { return slot >= 51 && slot <= 62; }

    /** The filter bands' "Type" slots: a type decides which control three of its band's slots
        are bound to. */
    static bool isBandType (size_t slot) { return slot >= 88 && slot < 112 && (slot - 88) % 8 == 1; }
    static bool isBandPoles (size_t slot) { return slot >= 88 && slot < 112 && (slot - 88) % 8 == 6; }

    /** Sets every bound parameter (the bypass included) away from its present value, as host
        automation does: the band types first and then, once they are in, the other slots (a slot
        that a type moves to another control follows that control). */
    static std::vector<Write> writeBoundParameters (testhost::HostedPlugin& h)
    {
        std::vector<Write> writes;

        for (const bool types : { true, false })
        {
            const auto own = h.ownParameters();

            for (const auto slot : e2e::boundSlots (h))
            {
                if (boundToNoTree (slot) || isBandType (slot) != types)
                    continue;

                auto value = e2e::valueAwayFrom (*own[slot]);

                // The band poles are whole numbers from 1 to 16: a value between two keeps the
                // host's number while the band holds the nearest whole one.
                if (isBandPoles (slot))
                    value = std::round (value * 15.0f) / 15.0f;

                writes.push_back ({ slot, own[slot]->getValue(), value });
                h.setParameter (*own[slot], writes.back().written);
            }

            if (types)
                run (h);
        }

        return writes;
    }

    /** Each write took effect: the parameter left its old value for the written one (within half
        a step where the plug-in steps it). */
    static void expectWritesTookEffect (testhost::HostedPlugin& h, const std::vector<Write>& writes)
    {
        const auto own = h.ownParameters();

        for (const auto& w : writes)
        {
            auto& p = *own[w.slot];
            SCOPED_TRACE ("parameter " + std::to_string (w.slot) + " " + p.getName (1024).toStdString());
            const auto steps = p.getNumSteps();
            const auto tolerance = steps > 1 && steps < juce::AudioProcessor::getDefaultNumParameterSteps()
                                       ? 0.5f / (float) (steps - 1)
                                       : 1.0e-3f;
            EXPECT_NE (p.getValue(), w.before);
            EXPECT_NEAR (p.getValue(), w.written, tolerance);
        }
    }

    static const Write* bypassWrite (const std::vector<Write>& writes)
    {
        for (const auto& w : writes)
            if (w.slot == 0)
                return &w;

        return nullptr;
    }

    /** The bypass as the plug-in's own (XML) state stores it in "params". */
    static double bypassInState (const juce::MemoryBlock& bytes)
    {
        const auto xml = juce::parseXML (bytes.toString());
        const auto* params = xml == nullptr ? nullptr : xml->getChildByName ("params");
        return params == nullptr ? -1.0 : params->getDoubleAttribute ("bypass", -1.0);
    }

    /** Every own parameter of the instance reports the value of the reference's. */
    static void expectSameValues (testhost::HostedPlugin& instance, const std::vector<juce::AudioProcessorParameter*>& reference)
    {
        const auto restoredOwn = instance.ownParameters();
        ASSERT_EQ (restoredOwn.size(), reference.size());

        for (size_t i = 0; i < reference.size(); ++i)
            EXPECT_NEAR (restoredOwn[i]->getValue(), reference[i]->getValue(), 1.0e-6f)
                << "parameter " << i << " " << reference[i]->getName (1024);
    }

    /** Where both round trips start: every bound parameter (the bypass included) written as host
        automation and run into the state; the host's state and the plug-in's own saved (the
        bypass in them); a new instance loaded whose state differs from the saved one. */
    void writeSaveAndLoadAnInstance()
    {
        own = host->ownParameters();
        ASSERT_EQ ((int) own.size(), e2e::ownParameterCount);
        const auto writes = writeBoundParameters (*host);
        const auto* bypass = bypassWrite (writes);
        ASSERT_NE (bypass, nullptr) << "the bypass is not bound";

        ASSERT_NO_FATAL_FAILURE (run (*host));
        expectWritesTookEffect (*host, writes);

        hostState = host->getHostState();
        saved = host->getPluginState();
        ASSERT_FALSE (saved.isEmpty()) << "no plug-in state inside the host state";
        EXPECT_EQ (bypassInState (saved), (double) bypass->written);

        restored = loadInstance();
        ASSERT_NE (restored, nullptr) << loadError;
        EXPECT_NE (text (restored->getPluginState()), text (saved)) << "the parameter changes did not reach the saved state";
    }

    std::vector<juce::AudioProcessorParameter*> own;
    juce::MemoryBlock hostState, saved;
    std::unique_ptr<testhost::HostedPlugin> restored;
};

TEST_P (StateRoundTrip, SavedStateRestoresIntoANewInstance)
{
    ASSERT_NO_FATAL_FAILURE (writeSaveAndLoadAnInstance());

    restored->setHostState (hostState);
    ASSERT_NO_FATAL_FAILURE (run (*restored));

    EXPECT_EQ (text (restored->getPluginState()), text (saved));
    expectSameValues (*restored, own);
}

// The plug-in's own bytes (what a preset file holds), handed over without the format's wrapping.
TEST_P (StateRoundTrip, PluginStateBytesLoadIntoANewInstance)
{
    ASSERT_NO_FATAL_FAILURE (writeSaveAndLoadAnInstance());

    juce::String error;
    ASSERT_TRUE (restored->setPluginState (saved, error)) << error;

    // In LV2 the "enabled" port, which the bytes do not carry, sets the bypass on every block:
    // the host sets the port as the saving host had it. The plug-in's own bypass already holds
    // that value from the bytes, so only the port changes.
    if (GetParam() == FormatKind::lv2)
        restored->setParameter (*restored->ownParameters()[0], own[0]->getValue());

    ASSERT_NO_FATAL_FAILURE (run (*restored));

    EXPECT_EQ (text (restored->getPluginState()), text (saved));
    expectSameValues (*restored, own);
}

INSTANTIATE_TEST_SUITE_P (Formats, StateRoundTrip, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
