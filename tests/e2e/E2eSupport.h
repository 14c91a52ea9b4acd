#pragma once

// Shared pieces of the end-to-end tests: where the built plug-ins and the test host are (CTest
// passes them as TORNEL_VST3, TORNEL_LV2 and TORNEL_TESTHOST), the JUCE message manager for
// in-process hosting, and a fixture that loads one format of the plug-in.

#include "../../tools/testhost/PluginHost.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace e2e
{

inline constexpr int ownParameterCount = 112;

/** The file named by an environment variable, or a message saying what is missing. */
inline std::optional<juce::File> pathFromEnvironment (const char* variable, std::string& problem)
{
    const char* value = std::getenv (variable);

    if (value == nullptr || *value == '\0')
    {
        problem = std::string (variable) + " is not set. CTest passes TORNEL_VST3, TORNEL_LV2 and TORNEL_TESTHOST "
                  "to test_e2e; when running it by hand, set them to the built Tornel.vst3, Tornel.lv2 and "
                  "tornel_testhost.";
        return std::nullopt;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (value));

    if (! file.exists())
    {
        problem = std::string (variable) + " names " + value + ", which does not exist (is it built?)";
        return std::nullopt;
    }

    return file;
}

inline const char* environmentVariableFor (testhost::FormatKind kind)
{
    return kind == testhost::FormatKind::vst3 ? "TORNEL_VST3" : "TORNEL_LV2";
}

inline std::string formatName (const ::testing::TestParamInfo<testhost::FormatKind>& info)
{
    return testhost::toString (info.param).toStdString();
}

/** Hosting needs JUCE's message manager on the test's thread, for the whole process
    (registered once, in JuceEnvironment.cpp). */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

/** Loads the built plug-in of the test's format into a fresh in-process host. */
class HostedPluginTest : public ::testing::TestWithParam<testhost::FormatKind>
{
protected:
    void SetUp() override
    {
        std::string problem;
        const auto path = pathFromEnvironment (environmentVariableFor (GetParam()), problem);
        ASSERT_TRUE (path.has_value()) << problem;
        pluginPath = *path;

        host = loadInstance();
        ASSERT_NE (host, nullptr) << loadError;
        ASSERT_EQ (host->format(), GetParam());
    }

    std::unique_ptr<testhost::HostedPlugin> loadInstance (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto h = testhost::HostedPlugin::load (pluginPath, sampleRate, blockSize, error);

        if (h == nullptr)
            loadError = "loading " + pluginPath.getFullPathName() + " failed: " + error;

        return h;
    }

    juce::File pluginPath;
    juce::String loadError;
    std::unique_ptr<testhost::HostedPlugin> host;
};

} // namespace e2e
