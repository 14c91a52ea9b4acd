// The settings page of the built VST3 in the test host's editor window, driven with real X input
// (xdotool): the gear opens it, a gui scale chosen from its menu resizes the window, and Ctrl+Z
// brings the previous size back. The test host runs on an X server of its own, so the pointer and
// the keyboard are this test's alone while other tests show windows at the same time.

#include "E2eSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace
{

/** An Xvfb server of its own for the lifetime of the object; display() is empty when it failed. */
class PrivateXServer
{
public:
    PrivateXServer()
    {
        // -displayfd 1: the server picks a free display and writes its number to our pipe.
        if (! server.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten", "tcp" },
                            juce::ChildProcess::wantStdOut))
            return;

        juce::String number;
        char c = 0;

        while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
            number += c;

        if (number.trim().containsOnly ("0123456789") && number.trim().isNotEmpty())
            name = ":" + number.trim();
    }

    ~PrivateXServer()
    {
        // SIGTERM lets the server remove its lock file and socket; SIGKILL only as the last resort.
        if (const auto pid = findOwnChild ("Xvfb"))
            ::kill (pid, SIGTERM);

        if (! server.waitForProcessToFinish (5000))
            server.kill();
    }

    const juce::String& display() const noexcept { return name; }

private:
    /** The id of a child of this process running `program`, or 0. */
    static pid_t findOwnChild (const std::string& program)
    {
        namespace fs = std::filesystem;
        std::error_code ec;

        for (const auto& entry : fs::directory_iterator ("/proc", ec))
        {
            const auto name = entry.path().filename().string();

            if (name.empty() || name.find_first_not_of ("0123456789") != std::string::npos)
                continue;

            std::ifstream statFile (entry.path() / "stat");
            std::string stat;
            std::getline (statFile, stat);
            const auto close = stat.rfind (')');
            const auto open = stat.find ('(');

            if (close == std::string::npos || open == std::string::npos)
                continue;

            std::istringstream rest (stat.substr (close + 2));
            char state = 0;
            long parent = 0;
            rest >> state >> parent;

            if (parent == static_cast<long> (::getpid()) && stat.substr (open + 1, close - open - 1) == program)
                return static_cast<pid_t> (std::stol (name));
        }

        return 0;
    }

    juce::ChildProcess server;
    juce::String name;
};

juce::String displayName;

juce::String runXdotool (const juce::StringArray& args)
{
    juce::StringArray command { "env", "DISPLAY=" + displayName, "xdotool" };
    command.addArray (args);

    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return process.getExitCode() == 0 ? output.trim() : juce::String();
}

/** The id of the process running `executable` with HOME set to `home`, or 0. */
int findProcess (const juce::File& executable, const juce::File& home)
{
    namespace fs = std::filesystem;
    const fs::path exe (executable.getFullPathName().toStdString());
    const auto wantedHome = "HOME=" + home.getFullPathName().toStdString();
    std::error_code ec;

    for (const auto& entry : fs::directory_iterator ("/proc", ec))
    {
        const auto name = entry.path().filename().string();

        if (name.empty() || name.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        std::error_code linkError;

        if (fs::read_symlink (entry.path() / "exe", linkError) != exe || linkError)
            continue;

        std::ifstream environ (entry.path() / "environ", std::ios::binary);

        for (std::string variable; std::getline (environ, variable, '\0');)
            if (variable == wantedHome)
                return std::stoi (name);
    }

    return 0;
}

juce::Rectangle<int> windowGeometry (const juce::String& windowId)
{
    juce::StringPairArray geometry;

    for (const auto& line : juce::StringArray::fromLines (runXdotool ({ "getwindowgeometry", "--shell", windowId })))
        geometry.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

    return { geometry["X"].getIntValue(), geometry["Y"].getIntValue(), geometry["WIDTH"].getIntValue(),
             geometry["HEIGHT"].getIntValue() };
}

/** Waits up to `ms` for the window to reach the size; returns the last geometry seen. */
juce::Rectangle<int> waitForSize (const juce::String& windowId, int width, int height, int ms = 5000)
{
    auto g = windowGeometry (windowId);

    for (int waited = 0; waited < ms && (g.getWidth() != width || g.getHeight() != height); waited += 50)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        g = windowGeometry (windowId);
    }

    return g;
}

TEST (SettingsPageInHost, GearOpensThePageAChosenGuiScaleResizesTheWindowAndCtrlZRestoresIt)
{
    std::string problem;
    const auto testhostApp = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (testhostApp.has_value()) << problem;
    const auto vst3 = e2e::pathFromEnvironment ("TORNEL_VST3", problem);
    ASSERT_TRUE (vst3.has_value()) << problem;
    const PrivateXServer xServer;
    ASSERT_TRUE (xServer.display().isNotEmpty()) << "could not start Xvfb (scripts/setup installs it)";
    displayName = xServer.display();
    ASSERT_TRUE (runXdotool ({ "version" }).isNotEmpty()) << "xdotool is missing (scripts/setup installs it)";

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tornel-settings-home", "", false);
    juce::StringPairArray settings;
    settings.set ("guiscale", "125");
    ASSERT_TRUE (e2e::writePluginSettings (home.getChildFile (".config"), settings));

    struct Cleanup
    {
        juce::ChildProcess& process;
        juce::File home;
        ~Cleanup()
        {
            if (process.isRunning())
                process.kill();

            home.deleteRecursively();
        }
    };

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(), "DISPLAY=" + displayName,
                                                    testhostApp->getFullPathName(),
                                                    vst3->getFullPathName(), "--open-editor", "60", "--signal", "noise",
                                                    "--length", "1s" },
                                0));
    const Cleanup cleanup { process, home };

    juce::String windowId;

    for (int attempt = 0; attempt < 300 && windowId.isEmpty() && process.isRunning(); ++attempt)
    {
        if (const auto pid = findProcess (*testhostApp, home))
            windowId = runXdotool ({ "search", "--onlyvisible", "--pid", juce::String (pid) })
                           .upToFirstOccurrenceOf ("\n", false, false);

        if (windowId.isEmpty())
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    ASSERT_TRUE (windowId.isNotEmpty()) << "no visible window of the test host";

    const auto window = waitForSize (windowId, 855, 390);
    ASSERT_EQ (window.getWidth(), 855);
    ASSERT_EQ (window.getHeight(), 390);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    // View coordinates (684 x 312) to the screen at 125 %.
    const auto onScreen = [&window] (float x, float y) {
        return juce::Point<int> (window.getX() + juce::roundToInt (x * 1.25f), window.getY() + juce::roundToInt (y * 1.25f));
    };
    const auto clickAt = [] (juce::Point<int> p) {
        runXdotool ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        runXdotool ({ "click", "1" });
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
    };

    // The gear, then the gui scale box's arrow (the box is 474..538 x 193..210 once the page is
    // open; without the page that point is an empty panel); the menu opens above the box, its last
    // item "200 %" right over the box's top edge.
    clickAt (onScreen (14.0f, 14.0f));
    clickAt (onScreen (533.0f, 201.5f));
    clickAt (onScreen (500.0f, 181.0f));

    const auto scaled = waitForSize (windowId, 1368, 624);
    EXPECT_EQ (scaled.getWidth(), 1368);
    EXPECT_EQ (scaled.getHeight(), 624);

    // Ctrl+Z after the editor's undo step has closed (500 ms of quiet).
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    runXdotool ({ "key", "--clearmodifiers", "ctrl+z" });

    const auto restored = waitForSize (windowId, 855, 390);
    EXPECT_EQ (restored.getWidth(), 855);
    EXPECT_EQ (restored.getHeight(), 390);
}

} // namespace

namespace
{
/** Runs the test host to completion; its exit code and output. */
std::pair<int, juce::String> runTestHost (const juce::File& testHost, const juce::StringArray& args)
{
    juce::StringArray command { testHost.getFullPathName() };
    command.addArray (args);

    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + testHost.getFullPathName() };

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}

TEST (SettingsPageScreenshot, TheTestHostPicturesThePageOverTheDimmedEditor)
{
    std::string problem;
    const auto testhostApp = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (testhostApp.has_value()) << problem;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tornel-settings-shot", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto plainFile = folder.getChildFile ("plain.png");
    const auto pageFile = folder.getChildFile ("page.png");

    const auto plain = runTestHost (*testhostApp, { "--screenshot", plainFile.getFullPathName(), "--scale", "100" });
    const auto page = runTestHost (*testhostApp, { "--screenshot", pageFile.getFullPathName(), "--scale", "100", "--settings-page" });
    ASSERT_EQ (plain.first, 0) << plain.second;
    ASSERT_EQ (page.first, 0) << page.second;
    EXPECT_TRUE (page.second.contains ("(684 x 312)")) << page.second;

    const auto without = juce::ImageFileFormat::loadFrom (plainFile);
    const auto with = juce::ImageFileFormat::loadFrom (pageFile);
    folder.deleteRecursively();
    ASSERT_TRUE (without.isValid() && with.isValid());

    // Outside the page the editor is darkened by black at alpha 0x3f.
    for (const auto p : { juce::Point<int> (5, 300), juce::Point<int> (600, 300), juce::Point<int> (300, 20) })
    {
        const auto under = without.getPixelAt (p.x, p.y);
        const auto dimmed = with.getPixelAt (p.x, p.y);
        const auto expected = under.overlaidWith (juce::Colour (0x3f000000u));
        EXPECT_NEAR (dimmed.getRed(), expected.getRed(), 2) << p.toString();
        EXPECT_NEAR (dimmed.getGreen(), expected.getGreen(), 2) << p.toString();
        EXPECT_NEAR (dimmed.getBlue(), expected.getBlue(), 2) << p.toString();
    }

    // The page at (132, 45): its left half and right half in two different colours.
    const auto left = with.getPixelAt (132 + 5, 45 + 200);
    const auto right = with.getPixelAt (132 + 250, 45 + 144);
    EXPECT_EQ (left.getAlpha(), 255);
    EXPECT_NE (left, right);
    EXPECT_NE (left, without.getPixelAt (132 + 5, 45 + 200));
}
} // namespace
