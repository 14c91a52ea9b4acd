#include "E2eSupport.h"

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
    EXPECT_EQ (own[3]->getName (1024), "Input Gain");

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

// The host's LV2 "enabled" parameter is also named "Bypass"; lookups must reach the plug-in's own.
TEST_P (PluginLoad, FindsOwnParametersByNameAndOwnIndex)
{
    const auto own = host->ownParameters();
    ASSERT_EQ ((int) own.size(), e2e::ownParameterCount);

    const struct
    {
        const char* key;
        size_t ownIndex;
    } cases[] = {
        { "Bypass", 0 }, { "bypass", 0 }, { "0", 0 }, { "Input Gain", 3 }, { "3", 3 }, { "111", 111 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (host->findParameter (c.key), own[c.ownIndex]);
    }

    EXPECT_EQ (host->findParameter ("112"), nullptr);
    EXPECT_EQ (host->findParameter ("No Such Parameter"), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginLoad, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
