// The settings page of the built VST3 in the test host's editor window, driven with real X input
// (xdotool): the gear opens it, a gui scale chosen from its menu resizes the window, and Ctrl+Z
// brings the previous size back. Each step waits for what the one before brought about (the page
// over the dimmed editor, the menu, the window's size). The test's name carries "Editor": it gets
// an X display of its own, so the pointer and the keyboard are this test's alone.

#include "E2eDesktop.h"
#include "E2eSupport.h"

#include <string>

namespace
{

/** Waits up to 20 s for the window to reach the size (waking the host's windows, see
    e2e::wakeWindowsOf); returns the last geometry seen. */
juce::Rectangle<int> waitForSize (int pid, const juce::String& windowId, int width, int height)
{
    auto g = e2e::windowGeometry (windowId);
    e2e::waitForWaking (pid, [&] {
        g = e2e::windowGeometry (windowId);
        return g.getWidth() == width && g.getHeight() == height;
    });
    return g;
}

TEST (SettingsPageInHost, GearOpensThePageAChosenGuiScaleResizesTheEditorWindowAndCtrlZRestoresIt)
{
    juce::File testhostApp, vst3;
    ASSERT_TRUE (e2e::findTestHostAndVst3 (testhostApp, vst3));
    ASSERT_TRUE (e2e::canDriveWindows());

    const auto home = e2e::homeWithGuiScale ("tornel-settings-home", 125);
    ASSERT_TRUE (home.isDirectory());
    const struct Cleanup
    {
        juce::File home;
        ~Cleanup() { home.deleteRecursively(); }
    } cleanup { home };

    // Driven: the editor stays open until the test is done.
    e2e::HostEditorProcess host;
    ASSERT_TRUE (host.start (testhostApp, home, { vst3.getFullPathName(), "--open-editor", "300", "--signal", "noise", "--length", "1s" },
                             true));
    ASSERT_TRUE (host.showEditor ({ 0, 0, 855, 390 }));
    const auto windowId = host.getWindow();
    const int pid = host.getPid();

    // View coordinates (684 x 312) to the screen at 125 % (the window at the screen's origin).
    const auto onScreen = [] (juce::Rectangle<float> r) { return r.transformedBy (juce::AffineTransform::scale (1.25f)).toNearestInt(); };

    // The gear opens the page (132, 45) over the dimmed editor.
    const auto pageArea = onScreen ({ 140.0f, 60.0f, 200.0f, 150.0f });
    const auto withoutPage = e2e::screenPixels (pageArea);
    ASSERT_TRUE (host.clickAt (14.0f, 14.0f, 1.25f)) << "the click on the gear";
    ASSERT_TRUE (e2e::waitForScreenChange (pid, pageArea, withoutPage, 0.5))
        << "the gear did not open the settings page: " << e2e::changedFraction (withoutPage, e2e::screenPixels (pageArea)) * 100.0
        << " % of the page's area changed";

    // The gui scale box's arrow (the box is 474..538 x 193..210 once the page is open); the menu
    // opens above the box, its last item "200 %" right over the box's top edge.
    const auto menuArea = onScreen ({ 476.0f, 130.0f, 60.0f, 55.0f });
    const auto withoutMenu = e2e::screenPixels (menuArea);
    e2e::clickInto (windowId, 533.0f, 201.5f, 1.25f);
    ASSERT_TRUE (e2e::waitForScreenChange (pid, menuArea, withoutMenu, 0.3))
        << "the gui scale menu did not open: " << e2e::changedFraction (withoutMenu, e2e::screenPixels (menuArea)) * 100.0
        << " % of its area changed";
    e2e::waitUntilMenuTakesClicks (juce::Time::getMillisecondCounterHiRes());

    e2e::clickInto (windowId, 500.0f, 181.0f, 1.25f);
    const auto scaled = waitForSize (pid, windowId, 1368, 624);
    EXPECT_EQ (scaled.getWidth(), 1368);
    EXPECT_EQ (scaled.getHeight(), 624);

    // Ctrl+Z as a user presses it, a while after the choice: by then the editor has usually closed
    // the choice's undo step (after 500 ms of its timer); Ctrl+Z takes the choice back either way.
    e2e::pause (800);
    EXPECT_TRUE (host.key ("ctrl+z"));

    const auto restored = waitForSize (pid, windowId, 855, 390);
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
