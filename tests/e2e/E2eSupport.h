#pragma once

// Shared pieces of the end-to-end tests: where the built plug-ins and the test host are (the
// environment variables TORNEL_VST3, TORNEL_LV2, TORNEL_TESTHOST and TORNEL_STANDALONE, or else the paths of the
// build that compiled the tests), the JUCE message manager for in-process hosting, and a fixture
// that loads one format of the plug-in.

#include "../../tools/testhost/PluginHost.h"
#include "../../tools/testhost/X11Session.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e
{

inline constexpr int ownParameterCount = 112;

/** The parameter ID the plug-in gives its slot i: "p" and the index with three digits. */
inline juce::String slotParameterId (size_t slot)
{
    return "p" + juce::String ((int) slot).paddedLeft ('0', 3);
}

/** A slot the product has not bound keeps the name "reserve" and its index. */
inline bool isBoundSlot (const juce::AudioProcessorParameter& p, size_t slot)
{
    return p.getName (1024) != "reserve" + juce::String ((int) slot);
}

/** The own parameters that the product has bound (at least the bypass, slot 0), as slot indices.
    Tests that set parameters through the host use all of them, so they cover every slot the
    product binds as it grows. */
inline std::vector<size_t> boundSlots (const testhost::HostedPlugin& host)
{
    const auto own = host.ownParameters();
    std::vector<size_t> slots;

    for (size_t i = 0; i < own.size(); ++i)
        if (isBoundSlot (*own[i], i))
            slots.push_back (i);

    return slots;
}

/** A normalised value clearly away from the parameter's present one: the other end for a
    switch or a choice, 0.3 or 0.7 for a continuous parameter. */
inline float valueAwayFrom (const juce::AudioProcessorParameter& p)
{
    const auto v = p.getValue();

    if (p.isBoolean() || p.isDiscrete())
        return v < 0.5f ? 1.0f : 0.0f;

    return v < 0.5f ? 0.7f : 0.3f;
}

#ifndef TORNEL_E2E_DEFAULT_VST3
 #define TORNEL_E2E_DEFAULT_VST3 ""
#endif
#ifndef TORNEL_E2E_DEFAULT_LV2
 #define TORNEL_E2E_DEFAULT_LV2 ""
#endif
#ifndef TORNEL_E2E_DEFAULT_TESTHOST
 #define TORNEL_E2E_DEFAULT_TESTHOST ""
#endif
#ifndef TORNEL_E2E_DEFAULT_STANDALONE
 #define TORNEL_E2E_DEFAULT_STANDALONE ""
#endif

/** The built artefact that an environment variable stands for when it is not set. */
inline const char* defaultPathFor (const std::string& variable)
{
    if (variable == "TORNEL_VST3")
        return TORNEL_E2E_DEFAULT_VST3;

    if (variable == "TORNEL_LV2")
        return TORNEL_E2E_DEFAULT_LV2;

    if (variable == "TORNEL_TESTHOST")
        return TORNEL_E2E_DEFAULT_TESTHOST;

    if (variable == "TORNEL_STANDALONE")
        return TORNEL_E2E_DEFAULT_STANDALONE;

    return "";
}

/** The file named by an environment variable (or, when it is not set, the artefact of the build
    that compiled the tests), or a message saying what is missing. */
inline std::optional<juce::File> pathFromEnvironment (const char* variable, std::string& problem)
{
    const char* value = std::getenv (variable);

    if (value == nullptr || *value == '\0')
        value = defaultPathFor (variable);

    if (*value == '\0')
    {
        problem = std::string (variable) + " is not set and the build names no default: set TORNEL_VST3, "
                  "TORNEL_LV2 and TORNEL_TESTHOST to the built Tornel.vst3, Tornel.lv2 and tornel_testhost.";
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

/** Writes shared settings of the plug-in into its settings file below a configuration folder
    (JUCE's user application data folder, ~/.config), as the plug-in stores them. Instances read
    the file when the first of them in a process is created: write it while none is loaded. */
inline bool writePluginSettings (const juce::File& configFolder, const juce::StringPairArray& values)
{
    const auto file = configFolder.getChildFile ("Korvane/ch.Korvane.Tornel/Tornel.settings");

    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (file, options);

    for (const auto& key : values.getAllKeys())
        settings.setValue (key, values[key]);

    return settings.save();
}

/** The plug-in settings that set its GUI scale, in percent. */
inline juce::StringPairArray guiScaleSetting (int percent)
{
    juce::StringPairArray values;
    values.set ("guiscale", juce::String (percent));
    return values;
}

/** A new HOME of the test's own (mkdtemp, so concurrent tests never share one) whose plug-in
    settings set the GUI scale; an invalid File when it could not be made. */
inline juce::File homeWithGuiScale (const juce::String& prefix, int percent)
{
    const auto home = testhost::createPrivateTempFolder (prefix);

    if (home == juce::File())
        return {};

    if (! writePluginSettings (home.getChildFile (".config"), guiScaleSetting (percent)))
    {
        home.deleteRecursively();
        return {};
    }

    return home;
}

/** Hosting needs JUCE's message manager on the test's thread, for the whole process
    (registered once, in JuceEnvironment.cpp). */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // This program hosts the plug-ins: JUCE's known hosting limitations are no failures.
        testhost::JuceAssertionWatch::hostsPlugins() = true;

        // Editor tests open windows; without a display the other tests still run.
        testhost::prepareX11ForWindows();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

/** Prepares h with the settings (then its silent settling blocks with the message loop), for
    ASSERT_TRUE: a failure carries the host's error. */
inline ::testing::AssertionResult prepared (testhost::HostedPlugin& h, testhost::RenderSettings settings)
{
    juce::String error;

    if (h.prepare (settings, error))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << error;
}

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

/** What a run of the test host left: its exit code and its output (stdout and stderr together). */
struct HostRun
{
    int exitCode = -1;
    juce::String output;
};

/** Runs the test host with the given arguments to completion. */
inline HostRun runTestHost (const juce::File& testHost, const juce::StringArray& args)
{
    juce::StringArray command { testHost.getFullPathName() };
    command.addArray (args);

    juce::ChildProcess process;
    HostRun run;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        run.output = "could not start " + testHost.getFullPathName();
        return run;
    }

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

} // namespace e2e
