// The settings page of the built VST3 in the test host's editor window, driven with real X input
// (xdotool): the gear opens it, a gui scale chosen from its menu resizes the window, and Ctrl+Z
// brings the previous size back. The test host runs on an X server of its own, so the pointer and
// the keyboard are this test's alone while other tests show windows at the same time.

#include "E2eDesktop.h"
#include "E2eSupport.h"

#include <string>

namespace
{

juce::String displayName;

juce::String runXdotool (const juce::StringArray& args)
{
    return e2e::xdotool (args, displayName);
}

juce::Rectangle<int> windowGeometry (const juce::String& windowId)
{
    return e2e::windowGeometry (windowId, displayName);
}

/** Waits up to `ms` for the window to reach the size; returns the last geometry seen. */
juce::Rectangle<int> waitForSize (const juce::String& windowId, int width, int height, int ms = 5000)
{
    auto g = windowGeometry (windowId);

    for (int waited = 0; waited < ms && (g.getWidth() != width || g.getHeight() != height); waited += 50)
    {
        e2e::pause (50);
        g = windowGeometry (windowId);
    }

    return g;
}

TEST (SettingsPageInHost, GearOpensThePageAChosenGuiScaleResizesTheWindowAndCtrlZRestoresIt)
{
    juce::File testhostApp, vst3;
    ASSERT_TRUE (e2e::findTestHostAndVst3 (testhostApp, vst3));
    const e2e::PrivateXServer xServer;
    ASSERT_TRUE (xServer.display().isNotEmpty()) << "could not start Xvfb (scripts/setup installs it)";
    displayName = xServer.display();
    ASSERT_TRUE (runXdotool ({ "version" }).isNotEmpty()) << "xdotool is missing (scripts/setup installs it)";

    const auto home = e2e::homeWithGuiScale ("tornel-settings-home", 125);
    ASSERT_TRUE (home.isDirectory());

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
                                                    testhostApp.getFullPathName(),
                                                    vst3.getFullPathName(), "--open-editor", "60", "--signal", "noise",
                                                    "--length", "1s" },
                                0));
    const Cleanup cleanup { process, home };

    const auto windowId = e2e::findVisibleWindow (process, testhostApp, home, 100, nullptr, {}, displayName);

    ASSERT_TRUE (windowId.isNotEmpty()) << "no visible window of the test host";

    const auto window = waitForSize (windowId, 855, 390);
    ASSERT_EQ (window.getWidth(), 855);
    ASSERT_EQ (window.getHeight(), 390);
    e2e::pause (500);

    // View coordinates (684 x 312) to the screen at 125 %.
    const auto onScreen = [&window] (float x, float y) {
        return juce::Point<int> (window.getX() + juce::roundToInt (x * 1.25f), window.getY() + juce::roundToInt (y * 1.25f));
    };
    const auto clickAt = [] (juce::Point<int> p) {
        runXdotool ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
        e2e::pause (100);
        runXdotool ({ "click", "1" });
        e2e::pause (400);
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
    e2e::pause (800);
    runXdotool ({ "key", "--clearmodifiers", "ctrl+z" });

    const auto restored = waitForSize (windowId, 855, 390);
    EXPECT_EQ (restored.getWidth(), 855);
    EXPECT_EQ (restored.getHeight(), 390);
}

} // namespace

namespace
{
TEST (SettingsPageScreenshot, TheTestHostPicturesThePageOverTheDimmedEditor)
{
    std::string problem;
    const auto testhostApp = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (testhostApp.has_value()) << problem;

    const auto folder = testhost::createPrivateTempFolder ("tornel-settings-shot");
    ASSERT_TRUE (folder.isDirectory());
    const auto plainFile = folder.getChildFile ("plain.png");
    const auto pageFile = folder.getChildFile ("page.png");

    const auto plain = e2e::runTestHost (*testhostApp, { "--screenshot", plainFile.getFullPathName(), "--scale", "100" });
    const auto page = e2e::runTestHost (*testhostApp, { "--screenshot", pageFile.getFullPathName(), "--scale", "100", "--settings-page" });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    ASSERT_EQ (page.exitCode, 0) << page.output;
    EXPECT_TRUE (page.output.contains ("(684 x 312)")) << page.output;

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
