// The command-line test host, run as a child process the way scripts and users run it.

#include "E2eSupport.h"

#include <optional>

namespace
{

using testhost::FormatKind;

// Gives the first matching line, so a fragment has to be specific enough that no earlier line
// holds it. The tests search by the index column with its padding for that reason.
juce::String lineContaining (const juce::String& text, const juce::String& fragment)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (fragment))
            return line;

    // An empty string stands for "not found". Tests that compare two such results check first that
    // one of them is not empty, or two missing rows would count as equal.
    return {};
}

/** Finds the test host and the plug-in of the test's format; scratch files go below the test's HOME. */
class TestHostCli : public ::testing::TestWithParam<FormatKind>
{
protected:
    // A fatal assertion in here makes GoogleTest skip the test body, so the tests can use the
    // three paths without checking them again.
    void SetUp() override
    {
        std::string problem;
        // The lookup gives an empty optional when it has no path to offer; `problem` then becomes
        // the failure message.
        const auto host = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
        ASSERT_TRUE (host.has_value()) << problem;
        testHost = *host;

        const auto plugin = e2e::pathFromEnvironment (e2e::environmentVariableFor (GetParam()), problem);
        ASSERT_TRUE (plugin.has_value()) << problem;
        pluginPath = plugin->getFullPathName();

        // createDirectory also succeeds when the folder exists, so the tests of this class can
        // share it one after another. Each test uses its own file names in it.
        scratch = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("e2e-cli");
        ASSERT_TRUE (scratch.createDirectory());
    }

    e2e::HostRun run (const juce::StringArray& args) const { return e2e::runTestHost (testHost, args); }

    juce::File testHost, scratch;
    juce::String pluginPath;
};

TEST_P (TestHostCli, RendersAGeneratedSignalAndListsParameters)
{
    // The run states rate, length and block size itself, so the expected count does not hang on
    // defaults: 0.1 s at 44100 Hz is 4410 samples, checked in the log and again in the file.
    const auto wav = scratch.getChildFile ("sine.wav");
    const auto r = run ({ pluginPath, "--list-params", "--signal", "sine", "--freq", "220", "--level", "-6",
                          "--length", "0.1s", "--rate", "44100", "--block", "64", "--output", wav.getFullPathName() });

    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains (" " + juce::String (e2e::ownParameterCount) + " own")) << r.output;
    // A listing row begins with the index right-aligned in six columns, then two spaces and the
    // name. Index 0 therefore has five spaces before it, and the other tests find rows by the same
    // layout.
    EXPECT_TRUE (lineContaining (r.output, "Bypass").startsWith ("     0  Bypass")) << r.output;
    EXPECT_TRUE (lineContaining (r.output, "latency: ").endsWith (" samples")) << r.output;
    EXPECT_TRUE (r.output.contains ("processed: 4410 samples")) << r.output;

    juce::AudioBuffer<float> rendered;
    double rate = 0.0;
    juce::String error;
    // Reads the file back instead of relying on the log: the header must carry the requested rate,
    // and the samples must be stereo, complete and finite.
    ASSERT_TRUE (testhost::readWav (wav, rendered, rate, error)) << error;
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (rendered.getNumChannels(), 2);
    EXPECT_EQ (rendered.getNumSamples(), 4410);
    EXPECT_EQ (testhost::countNonFinite (rendered), 0);
}

TEST_P (TestHostCli, StateSavedThroughTheHostRestoresIntoANewInstance)
{
    // Two kinds of file are in play: state.bin is what --save-state writes and --state reads,
    // while the XML files hold the plug-in's own bytes from --save-preset. Each later run saves a
    // preset again, so all routes end in text that can be compared directly.
    const auto hostState = scratch.getChildFile ("state.bin");
    const auto saved = scratch.getChildFile ("saved.xml");
    const auto fromState = scratch.getChildFile ("from-state.xml");
    const auto fromPreset = scratch.getChildFile ("from-preset.xml");

    // The bypass by its own index, as a number.
    const auto first = run ({ pluginPath, "--param", "0=1", "--list-params",
                              "--save-state", hostState.getFullPathName(), "--save-preset", saved.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    // Only the state file sets values in this run; no --param is given, so a bypass that is on can
    // only have come from the file.
    const auto second = run ({ pluginPath, "--state", hostState.getFullPathName(), "--list-params",
                               "--save-preset", fromState.getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    // Plug-in bytes carry no LV2 "enabled" port, which decides the bypass there: set it again,
    // by name and as a value text.
    const auto third = run ({ pluginPath, "--preset", saved.getFullPathName(), "--param-text", "Bypass=on", "--list-params",
                              "--save-preset", fromPreset.getFullPathName() });
    ASSERT_EQ (third.exitCode, 0) << third.output;

    const auto savedText = saved.loadFileAsString();
    // A file that cannot be read gives an empty string, and three empty strings would be equal.
    // This check has to stay ahead of the two comparisons.
    ASSERT_TRUE (savedText.isNotEmpty());
    EXPECT_EQ (fromState.loadFileAsString(), savedText);
    EXPECT_EQ (fromPreset.loadFileAsString(), savedText);

    // The write took effect: the saved state holds it and the plug-in reports it.
    const auto xml = juce::parseXML (savedText);
    // parseXML returns null for text that is not well-formed, so both pointers are asserted before
    // the attribute is read. The fallback of -1.0 makes a missing attribute fail, since it can
    // never equal 1.0.
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("params"), nullptr);
    EXPECT_EQ (xml->getChildByName ("params")->getDoubleAttribute ("bypass", -1.0), 1.0);

    const auto bypassRow = lineContaining (first.output, "     0  ");
    EXPECT_TRUE (bypassRow.contains ("1.000000  \"on\"")) << first.output;

    // The listed parameters (index, name, value, text) agree in all three runs: the bypass, and
    // slots on both sides of the bound ones.
    for (const auto* row : { "     0  ", "     3  ", "     6  ", "   111  " })
    {
        // The first run's row is the reference for the other two. It must not be empty, because a
        // row missing from all three listings would otherwise pass as agreement.
        const auto line = lineContaining (first.output, row);
        EXPECT_TRUE (line.isNotEmpty()) << first.output;
        EXPECT_EQ (lineContaining (second.output, row), line);
        EXPECT_EQ (lineContaining (third.output, row), line);
    }
}

// A continuous parameter set by its own index reaches the listing with the value written, and
// its state restores into a new instance. Runs once the product binds a continuous slot.
TEST_P (TestHostCli, ContinuousParameterSetByIndexTakesEffectAndRestores)
{
    juce::String error;
    // Loads the plug-in inside the test process just to learn which slots are bound and what kind
    // they are; the command line is then driven with the index found here.
    auto probe = testhost::HostedPlugin::load (juce::File (pluginPath), 48000.0, 512, error);
    ASSERT_NE (probe, nullptr) << error;

    // The pointers in this list belong to the probe and end with it. Only the index in `slot` may
    // be used after the reset below.
    const auto own = probe->ownParameters();
    std::optional<size_t> slot;

    // Takes the first bound slot that is not the bypass (0) and is continuous: not discrete, and
    // with JUCE's default step count, which a parameter reports when it defines no steps of its
    // own. A stepped slot could round 0.25 to another value and break the check of the listing.
    for (const auto s : e2e::boundSlots (*probe))
        if (s != 0 && ! own[s]->isDiscrete() && own[s]->getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps())
        {
            slot = s;
            break;
        }

    probe.reset();

    // With no such slot the test is reported as skipped, not as passed, so the gap stays visible
    // in the results.
    if (! slot)
        GTEST_SKIP() << "the product binds no continuous parameter yet";

    const auto preset = scratch.getChildFile ("continuous.xml");
    const auto restoredPreset = scratch.getChildFile ("continuous-restored.xml");
    const auto index = juce::String ((int) *slot);
    // Rebuilds the start of a listing row: one space plus the index padded to five gives the six
    // columns. Slot 88, for example, becomes four spaces, "88" and two spaces.
    const auto row = juce::String (" ") + index.paddedLeft (' ', 5) + "  ";

    const auto first = run ({ pluginPath, "--param", index + "=0.25", "--list-params", "--save-preset", preset.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    const auto line = lineContaining (first.output, row);
    // The listing prints values with six decimals, so 0.25 reads 0.250000. The spaces around it
    // keep the match from hitting part of a longer number.
    EXPECT_TRUE (line.contains (" 0.250000  ")) << first.output;

    // This run gets the preset but no --param, so the row can match only if the value came out of
    // the file. Saving once more shows that loading and saving leave the text unchanged.
    const auto second = run ({ pluginPath, "--preset", preset.getFullPathName(), "--list-params",
                               "--save-preset", restoredPreset.getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    EXPECT_EQ (lineContaining (second.output, row), line);
    EXPECT_EQ (restoredPreset.loadFileAsString(), preset.loadFileAsString());
}

TEST_P (TestHostCli, OpensTheEditorOnTheDesktopWhileRendering)
{
    juce::StringPairArray scale;
    scale.set ("guiscale", "125");
    // The settings must be on disk before the child process starts, since it is the child that
    // opens the editor.
    ASSERT_TRUE (e2e::writePluginSettings (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory), scale));

    const auto wav = scratch.getChildFile ("with-editor.wav");
    // The clock runs around the whole child process, start-up included, so it gives only a lower
    // bound: keeping the editor open for 0.5 s must take at least 500 ms.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto r = run ({ pluginPath, "--open-editor", "0.5", "--signal", "sine", "--length", "0.2s", "--output", wav.getFullPathName() });
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The editor measures 684 x 312 at 100 percent, and 125 percent of that is 855 x 390.
    EXPECT_TRUE (r.output.contains ("editor: 855 x 390")) << r.output;
    EXPECT_TRUE (r.output.contains ("editor: closed")) << r.output;
    // No --rate is given, so the host's default applies: 0.2 s giving 9600 samples means 48000 Hz.
    EXPECT_TRUE (r.output.contains ("processed: 9600 samples")) << r.output;
    EXPECT_GE (elapsed, 500.0);

    juce::AudioBuffer<float> rendered;
    double rate = 0.0;
    juce::String error;
    ASSERT_TRUE (testhost::readWav (wav, rendered, rate, error)) << error;
    EXPECT_EQ (rendered.getNumSamples(), 9600);
    // The sample count alone would also hold for silence; the peak shows that the sine came
    // through while the editor was open.
    EXPECT_GT (rendered.getMagnitude (0, 9600), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (Formats, TestHostCli, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

// The editor built in-process and rendered offscreen, at a scale and in a scheme, after a signal
// went through it; the user's own settings stay as they were.
TEST (TestHostScreenshot, WritesTheEditorAsPngAtTheScaleAndScheme)
{
    std::string problem;
    const auto host = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (host.has_value()) << problem;

    const auto config = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    // These settings differ on purpose from what the run asks for: 100 percent against --scale
    // 200, and "bright" against a scheme file. A run that took its values from here would miss the
    // expected size and colour.
    juce::StringPairArray settings;
    settings.set ("guiscale", "100");
    settings.set ("guicolorscheme", "bright");
    ASSERT_TRUE (e2e::writePluginSettings (config, settings));
    // This must be the very file that writePluginSettings wrote. A missing file reads as an empty
    // string, both before and after the run, and the comparison at the end would then say nothing.
    const auto settingsFile = config.getChildFile ("Korvane/ch.Korvane.Tornel/Tornel.settings");
    const auto settingsBefore = settingsFile.loadFileAsString();

    const auto scratch = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("e2e-shot");
    ASSERT_TRUE (scratch.createDirectory());
    const auto scheme = scratch.getChildFile ("teal.xml");
    // The colour is chosen to be easy to find in the picture: red 0, green 128, blue 128 and alpha
    // 255 make the ARGB value 0xff008080 that the pixel check expects.
    ASSERT_TRUE (scheme.replaceWithText (R"(<colorscheme><color id="backgroundbottom" r="0" g="128" b="128" a="255"/></colorscheme>)"));
    const auto png = scratch.getChildFile ("editor.png");

    // No plug-in path is passed, as --screenshot builds the editor itself. That is also why this
    // test has no format parameter.
    const auto r = e2e::runTestHost (*host, { "--screenshot", png.getFullPathName(), "--scale", "200", "--scheme", scheme.getFullPathName(),
                                         "--signal", "noise", "--length", "0.2s" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("processed: 9600 samples with the editor open")) << r.output;
    // 200 percent of 684 x 312 is 1368 x 624. The log and the decoded picture are checked
    // separately, so a wrong report and a wrong file both show.
    EXPECT_TRUE (r.output.contains ("(1368 x 624)")) << r.output;

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1368);
    EXPECT_EQ (image.getHeight(), 624);
    EXPECT_EQ (image.getPixelAt (600, 55).getARGB(), 0xff008080u); // the main view's row 27 in the scheme's colour

    // Comparing the whole text catches a changed value as well as an added or reordered entry.
    EXPECT_EQ (settingsFile.loadFileAsString(), settingsBefore);

    // Without options: the default scale of a fresh settings folder.
    const auto plain = e2e::runTestHost (*host, { "--screenshot", png.getFullPathName() });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    EXPECT_TRUE (plain.output.contains ("(855 x 390)")) << plain.output;
}

// A scheme whose colours carry no alpha (transparent by the scheme rule) draws the same picture
// every time; --analyser-options adds the SPECTRUM page's options popup in its own colours.
TEST (TestHostScreenshot, TranslucentSchemesGiveTheSamePictureAndTheOptionsPopupShows)
{
    std::string problem;
    const auto host = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (host.has_value()) << problem;

    const auto scratch = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("e2e-translucent");
    ASSERT_TRUE (scratch.createDirectory());
    const auto scheme = scratch.getChildFile ("translucent.xml");
    // "dispbackground" has no alpha, "dispruler" is partly transparent at 120, and "backgroundtop"
    // is opaque. The last one, 18, 52, 86, is 0x12, 0x34, 0x56 in hex, the value the pixel count
    // below looks for.
    ASSERT_TRUE (scheme.replaceWithText (R"(<colorscheme><color id="dispbackground" r="30" g="40" b="50"/>)"
                                         R"(<color id="dispruler" r="200" g="200" b="200" a="120"/>)"
                                         R"(<color id="backgroundtop" r="18" g="52" b="86" a="255"/></colorscheme>)"));

    juce::MemoryBlock pictures[2];

    for (auto& bytes : pictures)
    {
        // Both rounds write to the same name, so the file is deleted after reading. If the second
        // run wrote nothing, loading would fail instead of returning the first picture again.
        const auto png = scratch.getChildFile ("shot.png");
        const auto r = e2e::runTestHost (*host, { "--screenshot", png.getFullPathName(), "--scale", "125", "--scheme", scheme.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_TRUE (png.loadFileAsData (bytes));
        png.deleteFile();
    }

    // Two empty or cut-off files could be equal too, so the size is checked before equality
    // counts.
    EXPECT_GT (pictures[0].getSize(), 1000u);
    EXPECT_TRUE (pictures[0] == pictures[1]) << "two pictures of the same state differ";

    // Counts the pixels that have exactly the opaque "backgroundtop" colour. An unreadable picture
    // has zero width and height and counts as 0.
    const auto countTop = [] (const juce::File& file) {
        const auto image = juce::ImageFileFormat::loadFrom (file);
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getARGB() == 0xff123456u ? 1 : 0;

        return n;
    };

    const auto plain = scratch.getChildFile ("plain.png"), options = scratch.getChildFile ("options.png");
    ASSERT_EQ (e2e::runTestHost (*host, { "--screenshot", plain.getFullPathName(), "--scale", "100", "--scheme", scheme.getFullPathName() }).exitCode, 0);
    // Same arguments as the plain picture except for --analyser-options, so any gain in matching
    // pixels is due to the popup. At 100 percent one editor unit is one pixel.
    const auto r = e2e::runTestHost (*host, { "--screenshot", options.getFullPathName(), "--scale", "100", "--scheme", scheme.getFullPathName(),
                                         "--analyser-options" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("(684 x 312)")) << r.output;

    // The popup (120 x 86) is filled with "backgroundtop" around its twelve buttons.
    EXPECT_GT (countTop (options) - countTop (plain), 2000);
    // Reached only when no fatal assertion has returned earlier; after one, the pictures stay on
    // disk.
    scratch.deleteRecursively();
}

// Bad invocations end with a message and a distinct exit status: 2 for arguments, 1 for failures.
TEST (TestHostCliErrors, FailWithAClearMessage)
{
    std::string problem;
    const auto host = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (host.has_value()) << problem;
    // A real plug-in path is needed because some cases must get past loading before they fail,
    // such as the unknown parameter name.
    const auto vst3 = e2e::pathFromEnvironment ("TORNEL_VST3", problem);
    ASSERT_TRUE (vst3.has_value()) << problem;
    const auto plugin = vst3->getFullPathName();

    // Each row holds the arguments, the exit status and a part of the message. The status follows
    // the kind of error: "Bypass" without "=" is malformed and gives 2, while "3=1.5" is well
    // formed but out of range for the parameter and gives 1. A new option needs its row here.
    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    } cases[] = {
        { {}, 2, "no plug-in path given" },
        { { "/nonexistent/Tornel.vst3" }, 1, "plug-in not found: /nonexistent/Tornel.vst3" },
        { { plugin, "--block", "0" }, 2, "--block must be between 1 and 1048576" },
        { { plugin, "--rate", "fast" }, 2, "--rate expects a number" },
        { { plugin, "--signal", "square" }, 2, "--signal must be sine, sweep, noise, impulse or silence" },
        { { plugin, "--length", "2 minutes" }, 2, "--length expects seconds (2s), milliseconds (250ms) or a sample count" },
        { { plugin, "--frobnicate" }, 2, "unknown option --frobnicate" },
        { { plugin, "--output", "out.wav" }, 2, "--output needs --input or --signal" },
        { { plugin, "--param", "Bypass" }, 2, "--param expects NAME=VALUE" },
        { { plugin, "--param", "No Such Parameter=0.5" }, 1, "no parameter named or numbered \"No Such Parameter\"" },
        { { plugin, "--param", "3=1.5" }, 1, "--param 3: the value 1.5 is not within 0..1" },
        { { plugin, "--state", "/nonexistent/state.bin" }, 1, "cannot read the state file" },
        { { plugin, "--open-editor", "-1" }, 2, "--open-editor must be between 0 and 3600 seconds" },
        { { plugin, "--scale", "150" }, 2, "--scale, --scheme, --gallery, --settings-page and --analyser-options only go with --screenshot" },
        { { "--screenshot", "shot.png", plugin }, 2, "--screenshot builds the editor in-process: give no plug-in path" },
        { { "--screenshot", "shot.jpg" }, 2, "--screenshot writes PNG" },
        { { "--screenshot", "shot.png", "--scale", "10" }, 2, "--scale must be between 25 and 800 percent" },
        { { "--screenshot", "shot.png", "--output", "out.wav", "--signal", "sine" }, 2, "--output does not go with --screenshot" },
        { { "--screenshot", "shot.png", "--scheme", "nosuchscheme" }, 1, "no colour scheme \"nosuchscheme\"" },
        { { "--screenshot", "shot.png", "--preset", "/nonexistent/p.trnlpreset" }, 1, "cannot read the preset file" },
    };

    for (const auto& c : cases)
    {
        // Adds the arguments to any failure message, as all rows share the same two checks.
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto r = e2e::runTestHost (*host, c.args);
        // Non-fatal checks, so that one wrong row does not hide the results of those after it.
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
    }
}

} // namespace
