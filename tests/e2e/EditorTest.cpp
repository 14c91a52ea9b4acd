// The built plug-ins' editor, opened as hosts open it: in a window on the (virtual) screen at the
// shared "guiscale" setting, painting while audio runs, then closed.

#include "E2eDesktop.h"
#include "E2eSupport.h"

#include "../../tools/testhost/JuceAssertionWatch.h"
#include "../../tools/testhost/X11Session.h"

#include <algorithm>
#include <string>

namespace
{

using testhost::FormatKind;

struct ScaleCase
{
    int percent, width, height;
};

constexpr ScaleCase scaleCases[] { { 100, 684, 312 }, { 125, 855, 390 }, { 200, 1368, 624 } };

/** The main view's margin and background are the scheme's "backgroundbottom". */
constexpr std::uint32_t viewBackground = 0xff9e9e9e;

/** How many pixels of the screen area have the colour. */
int countScreenPixels (juce::Rectangle<int> area, std::uint32_t colour)
{
    int w = 0, h = 0;
    const auto pixels = testhost::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), w, h);
    return static_cast<int> (std::count (pixels.begin(), pixels.end(), colour));
}

class EditorInHost : public e2e::HostedPluginTest
{
};

TEST_P (EditorInHost, OpensAtTheGuiScalePaintsWhileAudioRunsAndCloses)
{
    ASSERT_TRUE (testhost::prepareX11ForWindows()) << "needs a display: run under xvfb-run";

    for (const auto& c : scaleCases)
    {
        SCOPED_TRACE ("guiscale " + std::to_string (c.percent));

        // The shared settings are read when the first instance of the process is created.
        host.reset();
        ASSERT_TRUE (e2e::writePluginSettings (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
                                               e2e::guiScaleSetting (c.percent)));

        host = loadInstance();
        ASSERT_NE (host, nullptr) << loadError;

        testhost::RenderSettings settings;
        settings.settleMilliseconds = 20;
        juce::String error;
        ASSERT_TRUE (host->prepare (settings, error)) << error;

        std::unique_ptr<juce::AudioProcessorEditor> editor (host->instance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // Audio keeps running while the window shows up and paints. JUCE's LV2 host embeds the
        // plug-in's window through two nested XEmbed windows and, without a window manager, now
        // and then leaves it unmapped: the plug-in paints once the host shows its window again.
        const auto block = testhost::makeSine (2, 512, settings.sampleRate, 440.0, -12.0);
        testhost::RenderStats stats;
        const int wanted = 2 * (c.width + c.height);
        int painted = 0;

        for (int i = 0; i < 800 && (i < 40 || painted <= wanted); ++i)
        {
            host->render (block, settings.blocks, stats);
            testhost::pumpMessages (10);

            if (i >= 40 && i % 10 == 0)
                painted = countScreenPixels (editor->getScreenBounds(), viewBackground);

            if (i % 100 == 99 && painted <= wanted && GetParam() == FormatKind::lv2)
            {
                editor->setVisible (false);
                testhost::pumpMessages (10);
                editor->setVisible (true);
            }
        }

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_GT (stats.blocks, 40);

        // The view's background fills its margin: at least the border of the window.
        EXPECT_GT (countScreenPixels (editor->getScreenBounds(), viewBackground), wanted);

        editor.reset();
        testhost::pumpMessages (20);
        host->render (block, settings.blocks, stats);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorInHost, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

//==============================================================================
TEST (StandaloneEditor, OpensAtTheGuiScalePaintsAndClosesOnTheWindowsCloseRequest)
{
    std::string problem;
    const auto app = e2e::pathFromEnvironment ("TORNEL_STANDALONE", problem);
    ASSERT_TRUE (app.has_value()) << problem;
    ASSERT_TRUE (e2e::canDriveWindows());

    for (const auto& c : scaleCases)
    {
        SCOPED_TRACE ("guiscale " + std::to_string (c.percent));

        // Each run gets a HOME of its own holding the setting.
        const auto home = e2e::homeWithGuiScale ("tornel-standalone-home", c.percent);
        ASSERT_TRUE (home.isDirectory());

        // Its error output is read at the end: the application is the product with JUCE's
        // assertions logged there in the assertion builds.
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(), app->getFullPathName() },
                                    juce::ChildProcess::wantStdErr));

        // Other tests may show windows of the same name at the same time: find this process's.
        const auto windowId = e2e::findVisibleWindow (process, *app, home, 100, nullptr, { "--name", "^Tornel$" });

        ASSERT_TRUE (windowId.isNotEmpty()) << "no visible Tornel window of the started application";

        // The window holds the editor with JUCE's frame, title bar and notification bar around it.
        // It shows before the application has built and painted the editor, which on a busy
        // machine takes more than a second at 200 %.
        const int wanted = 2 * (c.width + c.height);
        auto window = e2e::windowGeometry (windowId);

        e2e::waitFor ([&] {
            window = e2e::windowGeometry (windowId);
            return countScreenPixels (window, viewBackground) > wanted;
        });

        EXPECT_GE (window.getWidth(), c.width);
        EXPECT_LE (window.getWidth(), c.width + 4);
        EXPECT_GE (window.getHeight(), c.height);
        EXPECT_LE (window.getHeight(), c.height + 80);

        // The view's background fills its margin: at least the border of the window.
        EXPECT_GT (countScreenPixels (window, viewBackground), wanted);

        // The application may hold the request unread until more X input comes (see wakeWindow):
        // a desktop provides that, the bare test server does not. The wake-ups close nothing.
        const auto handle = static_cast<unsigned long> (windowId.getLargeIntValue());
        EXPECT_TRUE (testhost::requestWindowClose (handle));
        bool quit = false;

        for (int waited = 0; waited < 15000 && ! (quit = process.waitForProcessToFinish (250)); waited += 250)
            testhost::wakeWindow (handle);

        EXPECT_TRUE (quit) << "the application did not quit on the close request";
        EXPECT_EQ (process.getExitCode(), 0u);

        if (process.isRunning())
            process.kill();

        const auto errors = process.readAllProcessOutput();
        EXPECT_FALSE (errors.contains (testhost::JuceAssertionWatch::marker)) << errors;

        home.deleteRecursively();
    }
}

} // namespace
