#include "E2eSupport.h"

#include <set>
#include <string>
#include <vector>

namespace
{

using testhost::FormatKind;

class PluginLoad : public e2e::HostedPluginTest
{
};

TEST_P (PluginLoad, ListsItsOwnParametersBehindTheFormatsAdditions)
{
    const auto& all = host->instance().getParameters();
    const auto own = host->ownParameters();

    ASSERT_EQ ((int) own.size(), e2e::ownParameterCount);
    EXPECT_EQ (own[0]->getName (1024), "Bypass");

    for (size_t i = 0; i < own.size(); ++i)
    {
        SCOPED_TRACE ("own parameter " + std::to_string (i) + " " + own[i]->getName (1024).toStdString());
        EXPECT_TRUE (own[i]->getName (1024).isNotEmpty());
        EXPECT_GE (own[i]->getValue(), 0.0f);
        EXPECT_LE (own[i]->getValue(), 1.0f);
        EXPECT_TRUE (own[i]->getCurrentValueAsText().isNotEmpty());
    }

    // VST3: JUCE's wrapper adds 16 channels x 130 MIDI controller parameters.
    // LV2: JUCE's host adds one parameter for the "enabled" port.
    const int added = GetParam() == FormatKind::vst3 ? 16 * 130 : 1;
    EXPECT_EQ (all.size(), e2e::ownParameterCount + added);
}

// Every slot reaches the host as itself, in slot order: an unbound slot keeps its own "reserve"
// name, no name appears twice, and the host's parameter ID is the one of the slot (LV2: the
// parameter URI ends in it; VST3: the wrapper's hash of it). Slots without IDs of their own came
// out of LV2 renamed, merged and reordered.
TEST_P (PluginLoad, ListsEverySlotInSlotOrderUnderItsOwnId)
{
    const auto own = host->ownParameters();
    ASSERT_EQ ((int) own.size(), e2e::ownParameterCount);
    std::set<juce::String> names;

    for (size_t i = 0; i < own.size(); ++i)
    {
        const auto name = own[i]->getName (1024);
        SCOPED_TRACE ("own parameter " + std::to_string (i) + " " + name.toStdString());

        if (name.startsWith ("reserve"))
        {
            EXPECT_EQ (name, "reserve" + juce::String ((int) i));
        }

        EXPECT_TRUE (names.insert (name).second) << "the name appears twice";

        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (own[i]);
        ASSERT_NE (hosted, nullptr);
        const auto id = e2e::slotParameterId (i);

        if (GetParam() == FormatKind::lv2)
        {
            EXPECT_TRUE (hosted->getParameterID().endsWith (":" + id)) << hosted->getParameterID();
        }
        else
        {
            EXPECT_EQ (hosted->getParameterID(), juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu));
        }
    }
}

// The host's LV2 "enabled" parameter is also named "Bypass"; lookups must reach the plug-in's own.
TEST_P (PluginLoad, FindsOwnParametersByNameAndOwnIndex)
{
    const auto own = host->ownParameters();
    ASSERT_EQ ((int) own.size(), e2e::ownParameterCount);

    // Names as the plug-in reports them, whatever the product binds: slot 3, the last slot and
    // every bound slot.
    std::vector<std::pair<juce::String, size_t>> cases {
        { "Bypass", 0 }, { "bypass", 0 }, { "0", 0 }, { "3", 3 }, { "111", 111 },
        { own[3]->getName (1024), 3 }, { own[111]->getName (1024).toUpperCase(), 111 },
    };

    for (const auto slot : e2e::boundSlots (*host))
        cases.push_back ({ own[slot]->getName (1024), slot });

    for (const auto& [key, ownIndex] : cases)
    {
        SCOPED_TRACE (key.toStdString());
        EXPECT_EQ (host->findParameter (key), own[ownIndex]);
    }

    EXPECT_EQ (host->findParameter ("112"), nullptr);
    EXPECT_EQ (host->findParameter ("No Such Parameter"), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginLoad, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
