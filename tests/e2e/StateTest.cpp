#include "E2eSupport.h"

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
        testhost::RenderSettings settings;
        settings.settleMilliseconds = 150;
        juce::String error;
        ASSERT_TRUE (h.prepare (settings, error)) << error;
    }

    static std::string text (const juce::MemoryBlock& b) { return b.toString().toStdString(); }
};

TEST_P (StateRoundTrip, SavedStateRestoresIntoANewInstance)
{
    // Own parameters away from their defaults: bypass, input gain, dry/wet mix, output gain.
    const auto own = host->ownParameters();
    ASSERT_EQ ((int) own.size(), e2e::ownParameterCount);
    const std::pair<size_t, float> changes[] = { { 0, 1.0f }, { 3, 0.25f }, { 6, 0.4f }, { 9, 0.7f } };

    for (const auto& [index, value] : changes)
        host->setParameter (*own[index], value);

    ASSERT_NO_FATAL_FAILURE (run (*host));
    const auto hostState = host->getHostState();
    const auto saved = host->getPluginState();
    ASSERT_FALSE (saved.isEmpty()) << "no plug-in state inside the host state";

    auto restored = loadInstance();
    ASSERT_NE (restored, nullptr) << loadError;
    const auto untouched = restored->getPluginState();
    EXPECT_NE (text (untouched), text (saved)) << "the parameter changes did not reach the saved state";

    restored->setHostState (hostState);
    ASSERT_NO_FATAL_FAILURE (run (*restored));

    EXPECT_EQ (text (restored->getPluginState()), text (saved));

    const auto restoredOwn = restored->ownParameters();
    ASSERT_EQ (restoredOwn.size(), own.size());

    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_NEAR (restoredOwn[i]->getValue(), own[i]->getValue(), 1.0e-6f)
            << "parameter " << i << " " << own[i]->getName (1024);
}

// The plug-in's own bytes (what a preset file holds), handed over without the format's wrapping.
TEST_P (StateRoundTrip, PluginStateBytesLoadIntoANewInstance)
{
    const auto own = host->ownParameters();
    ASSERT_EQ ((int) own.size(), e2e::ownParameterCount);
    // Not the bypass: in LV2 the "enabled" port, not the state, decides it.
    host->setParameter (*own[3], 0.3f);
    host->setParameter (*own[6], 0.6f);
    ASSERT_NO_FATAL_FAILURE (run (*host));
    const auto saved = host->getPluginState();
    ASSERT_FALSE (saved.isEmpty());

    auto restored = loadInstance();
    ASSERT_NE (restored, nullptr) << loadError;
    EXPECT_NE (text (restored->getPluginState()), text (saved)) << "the parameter changes did not reach the saved state";

    juce::String error;
    ASSERT_TRUE (restored->setPluginState (saved, error)) << error;
    ASSERT_NO_FATAL_FAILURE (run (*restored));

    EXPECT_EQ (text (restored->getPluginState()), text (saved));
    EXPECT_NEAR (restored->ownParameters()[3]->getValue(), own[3]->getValue(), 1.0e-6f);
    EXPECT_NEAR (restored->ownParameters()[6]->getValue(), own[6]->getValue(), 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Formats, StateRoundTrip, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
