/*
 * Drives windows on an X display from outside the process that owns them: processes are found
 * through /proc, windows are moved, focused and clicked by running xdotool, and pixels and files
 * show what came of it. HostEditorProcess starts a host under its own HOME and, if driven,
 * exchanges files with it in a control folder. Its findWindow stores the window and process id
 * that later clicks and waits use, so it or showEditor comes first. Waits poll a condition until a
 * deadline, many of them waking the target's windows meanwhile. The X server and window manager
 * objects end their child processes when destroyed.
 */
#include "E2eDesktop.h"

#include "E2eSupport.h"

#include "../../tools/testhost/X11Session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace e2e
{

namespace
{
    namespace fs = std::filesystem;

    /** The id of the first process whose /proc folder matches, or 0. */
    int findProcessWhere (const std::function<bool (const fs::path&)>& matches)
    {
        std::error_code ec;

        // If /proc can't be opened, the error code keeps this from throwing and the loop has no
        // entries, so the result is 0.
        for (const auto& entry : fs::directory_iterator ("/proc", ec))
        {
            const auto name = entry.path().filename().string();

            // Only folders named by a number are processes; /proc also holds entries such as
            // "meminfo". The check also ensures that stoi gets digits.
            if (name.empty() || name.find_first_not_of ("0123456789") != std::string::npos)
                continue;

            if (matches (entry.path()))
                return std::stoi (name);
        }

        return 0;
    }

    /** The id of a child of this process running `program`, or 0. */
    pid_t findOwnChild (const std::string& program)
    {
        return static_cast<pid_t> (findProcessWhere ([&program] (const fs::path& folder) {
            std::ifstream statFile (folder / "stat");
            std::string stat;
            std::getline (statFile, stat);
            // The line reads like "1234 (Xvfb) S 1200 ...". The name may itself hold spaces or
            // parentheses, so it is bounded by the first '(' and the last ')'. A process that has
            // just gone leaves an empty line and doesn't match.
            const auto close = stat.rfind (')');
            const auto open = stat.find ('(');

            if (close == std::string::npos || open == std::string::npos)
                return false;

            // Skipping ") " lands on the state letter, which the parent's id follows.
            std::istringstream rest (stat.substr (close + 2));
            char state = 0;
            long parent = 0;
            rest >> state >> parent;

            // The parent check keeps programs of the same name started by others from being
            // signalled. The kernel cuts this name to 15 characters, so a longer `program` would
            // not match.
            return parent == static_cast<long> (::getpid()) && stat.substr (open + 1, close - open - 1) == program;
        }));
    }
} // namespace

void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// Runs one xdotool command and returns its trimmed output, or an empty string if it can't start or
// exits with an error. A command that prints nothing gives an empty string too.
juce::String xdotool (const juce::StringArray& args, const juce::String& display)
{
    juce::StringArray command;

    // "env DISPLAY=:5 xdotool ..." changes the display for this command only; without it the child
    // inherits the display of this process.
    if (display.isNotEmpty())
        command.addArray (juce::StringArray { "env", "DISPLAY=" + display });

    command.add ("xdotool");
    command.addArray (args);
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    // Output is read to its end before the wait, since a child blocked on a full pipe would not
    // exit.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return process.getExitCode() == 0 ? output.trim() : juce::String();
}

::testing::AssertionResult canDriveWindows()
{
    if (! testhost::prepareX11ForWindows())
        return ::testing::AssertionFailure() << "needs a display: run under xvfb-run";

    if (xdotool ({ "version" }).isEmpty())
        return ::testing::AssertionFailure() << "xdotool is missing (scripts/setup installs it)";

    return ::testing::AssertionSuccess();
}

::testing::AssertionResult findTestHostAndVst3 (juce::File& testHost, juce::File& vst3)
{
    std::string problem;
    const auto host = pathFromEnvironment ("TORNEL_TESTHOST", problem);

    if (! host.has_value())
        return ::testing::AssertionFailure() << problem;

    const auto plugin = pathFromEnvironment ("TORNEL_VST3", problem);

    if (! plugin.has_value())
        return ::testing::AssertionFailure() << problem;

    // Both results are written only once both paths are known; after a failure the caller's files
    // are unchanged.
    testHost = *host;
    vst3 = *plugin;
    return ::testing::AssertionSuccess();
}

// Finds a running process by its executable and its HOME together. Two runs of the same program
// differ only in HOME, so each run needs a folder of its own.
int findProcess (const juce::File& executable, const juce::File& home)
{
    const fs::path exe (executable.getFullPathName().toStdString());
    const auto wantedHome = "HOME=" + home.getFullPathName().toStdString();

    return findProcessWhere ([&] (const fs::path& folder) {
        std::error_code linkError;

        // The link holds the resolved path, so `executable` must not itself go through a symbolic
        // link. A process whose link can't be read is passed over.
        if (fs::read_symlink (folder / "exe", linkError) != exe || linkError)
            return false;

        std::ifstream environ (folder / "environ", std::ios::binary);

        // Entries in environ end with a null character. Whole entries are compared, so
        // "HOME=/tmp/a" doesn't match "HOME=/tmp/ab".
        for (std::string variable; std::getline (environ, variable, '\0');)
            if (variable == wantedHome)
                return true;

        return false;
    });
}

juce::String findVisibleWindow (const juce::ChildProcess& process, const juce::File& executable, const juce::File& home,
                                int retryMs, int* pid, const juce::StringArray& extraSearchArgs, const juce::String& display)
{
    juce::String window;

    // The search ends early when the process does. With a retry of 50 ms, 300 attempts make 15 s
    // of pauses, plus the time the searches take.
    for (int attempt = 0; attempt < 300 && window.isEmpty() && process.isRunning(); ++attempt)
    {
        if (const int id = findProcess (executable, home); id != 0)
        {
            // Stored as soon as the process is found, so the caller may get an id even when no
            // window turns up.
            if (pid != nullptr)
                *pid = id;

            juce::StringArray args { "search", "--onlyvisible", "--pid", juce::String (id) };
            args.addArray (extraSearchArgs);
            // xdotool prints one window id per line; the first is taken.
            window = xdotool (args, display).upToFirstOccurrenceOf ("\n", false, false);
        }

        if (window.isEmpty())
            pause (retryMs);
    }

    return window;
}

void moveAndRaise (const juce::String& window, int x, int y)
{
    xdotool ({ "windowmove", window, juce::String (x), juce::String (y) });
    xdotool ({ "windowraise", window });
}

bool isWindowOf (int pid, const juce::String& window)
{
    // Hidden windows count as well. Whole lines are compared, so window 123 isn't taken for 1234.
    return window.isNotEmpty() && juce::StringArray::fromLines (xdotool ({ "search", "--pid", juce::String (pid) })).contains (window);
}

void movePointerInto (const juce::String& window, float x, float y, float scale)
{
    // The position is relative to the window's top left corner and scaled to screen pixels: x =
    // 100.5 at scale 2 becomes 201.
    xdotool ({ "mousemove", "--window", window, juce::String (juce::roundToInt (x * scale)), juce::String (juce::roundToInt (y * scale)) });
}

bool pressKeysIn (const juce::String& window, const juce::String& keys)
{
    // The keys go to whichever window has the focus, so --sync waits until the focus has arrived
    // before they are sent.
    xdotool ({ "windowfocus", "--sync", window });
    return xdotool ({ "key", "--clearmodifiers", keys }).isEmpty();
}

juce::Rectangle<int> windowGeometry (const juce::String& window, const juce::String& display)
{
    juce::StringPairArray geometry;

    // The output has lines such as "X=10" and "WIDTH=800". If the command fails there are none,
    // every value reads as 0, and the rectangle is empty.
    for (const auto& line : juce::StringArray::fromLines (xdotool ({ "getwindowgeometry", "--shell", window }, display)))
        geometry.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

    return { geometry["X"].getIntValue(), geometry["Y"].getIntValue(), geometry["WIDTH"].getIntValue(),
             geometry["HEIGHT"].getIntValue() };
}

PrivateXServer::PrivateXServer()
{
    // -displayfd 1: the server picks a free display and writes its number to our pipe.
    if (! server.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten", "tcp" },
                        juce::ChildProcess::wantStdOut))
        return;

    juce::String number;
    char c = 0;

    // Read byte by byte up to the line break, because the server keeps running and its output has
    // no end to wait for. "99" becomes the display name ":99"; if the server ends without writing
    // a number, the name stays empty.
    while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
        number += c;

    if (number.trim().containsOnly ("0123456789") && number.trim().isNotEmpty())
        name = ":" + number.trim();
}

PrivateXServer::~PrivateXServer()
{
    // SIGTERM lets the server remove its lock file and socket; SIGKILL only as the last resort.
    if (const auto pid = findOwnChild ("Xvfb"))
        ::kill (pid, SIGTERM);

    if (! server.waitForProcessToFinish (5000))
        server.kill();
}

// A constructor can't return a failure, so each early exit leaves its reason in `problem`, which
// started() turns into a test result.
WindowManager::WindowManager()
{
    if (! testhost::prepareX11ForWindows())
    {
        problem = "needs a display: run under xvfb-run";
        return;
    }

    // An X display accepts one window manager at a time, so a second one could not take over.
    if (testhost::windowManagerRunning())
    {
        problem = "another window manager runs on this display";
        return;
    }

    // No session manager: the test's HOME is a fresh folder.
    if (! process.start (juce::StringArray { "openbox", "--sm-disable" }, 0))
    {
        problem = "openbox did not start";
        return;
    }

    // A busy machine may take a while to start it.
    for (int i = 0; i < 200 && process.isRunning() && ! testhost::windowManagerRunning(); ++i)
        pause (50);

    // The loop ends on success, on the process ending or after 200 pauses of 50 ms. The display is
    // asked again first, and only then does the process tell the two failures apart.
    if (! testhost::windowManagerRunning())
        problem = process.isRunning() ? "openbox did not take the display within 10 s"
                                      : "openbox ended at start (scripts/setup installs it)";
}

WindowManager::~WindowManager()
{
    // SIGTERM lets it hand the windows back to the server; SIGKILL only as the last resort.
    if (const auto pid = findOwnChild ("openbox"))
        ::kill (pid, SIGTERM);

    if (process.isRunning() && ! process.waitForProcessToFinish (5000))
        process.kill();
}

::testing::AssertionResult WindowManager::started() const
{
    if (problem.isNotEmpty())
        return ::testing::AssertionFailure() << problem;

    return ::testing::AssertionSuccess();
}

HostEditorProcess::~HostEditorProcess()
{
    kill();
}

// Ends the host in up to two steps: a driven host gets 10 s to obey the "quit" file, and whatever
// still runs is killed. An undriven host has no control folder and goes straight to the second
// step. Nothing happens if the process has already ended.
void HostEditorProcess::kill()
{
    // A driven host is asked to end first. Killed, it leaves the shared-memory images of its
    // windows behind (JUCE's XShm segments, removed only as the windows go), and a machine that
    // runs the window tests again and again runs out of them: JUCE then paints no window at all.
    if (control != juce::File() && process.isRunning())
    {
        control.getChildFile ("quit").create();
        waitFor ([this] { return ! process.isRunning(); }, 10000);
    }

    if (process.isRunning())
        process.kill();
}

bool HostEditorProcess::start (const juce::File& testHost, const juce::File& homeFolder, const juce::StringArray& args, bool driven)
{
    // Kept for findWindow, which later recognises the process by this executable and this HOME.
    host = testHost;
    home = homeFolder;
    juce::StringArray command { "env", "HOME=" + home.getFullPathName(), testHost.getFullPathName() };
    command.addArray (args);

    if (driven)
    {
        control = home.getChildFile ("control");

        // A fresh folder: one that an earlier run left would hold its "quit".
        if (! control.deleteRecursively() || ! control.createDirectory())
            return false;

        command.addArray (juce::StringArray { "--control", control.getFullPathName() });
    }

    // Both streams go into one pipe, which finish() reads.
    return process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
}

// Looks a parameter up in the "params" file, whose lines have three fields separated by tabs: the
// first is the name and the third the text returned. Lines with another number of fields are
// skipped. The result is empty for an undriven host, a missing file or an unknown name.
juce::String HostEditorProcess::paramText (const juce::String& name) const
{
    if (control == juce::File())
        return {};

    for (const auto& line : juce::StringArray::fromLines (control.getChildFile ("params").loadFileAsString()))
    {
        juce::StringArray fields;
        fields.addTokens (line, "\t", {});

        if (fields.size() == 3 && fields[0] == name)
            return fields[2];
    }

    return {};
}

bool HostEditorProcess::waitForParam (const juce::String& name, const std::function<bool (const juce::String&)>& holds,
                                      int timeoutMs, juce::String* lastSeen) const
{
    juce::String text;
    // `holds` also gets the empty text of a parameter not found yet, so it must cope with that.
    // The windows woken belong to `pid`, which findWindow sets.
    const bool held = waitForWaking (pid, [&] { return holds (text = paramText (name)); }, timeoutMs);

    if (lastSeen != nullptr)
        *lastSeen = text;

    return held;
}

// Asks a driven host for its plug-in state through two files. Null means that the host isn't
// driven, didn't answer in time or wrote something that isn't XML.
std::unique_ptr<juce::XmlElement> HostEditorProcess::pluginState (int timeoutMs) const
{
    if (control == juce::File())
        return {};

    const auto request = control.getChildFile ("state-request");
    const auto state = control.getChildFile ("state");
    // The old answer goes before the request is made; otherwise it could be taken for the new one.
    state.deleteFile();

    // The answer counts once the request has gone and the state file is there; either sign alone
    // isn't enough.
    if (! request.create() || ! waitFor ([&] { return ! request.exists() && state.existsAsFile(); }, timeoutMs))
        return {};

    return juce::XmlDocument::parse (state.loadFileAsString());
}

// Polls about every 20 ms and checks at least once, even with a timeout of 0. The time `done`
// itself takes can carry the wait past the timeout.
bool waitFor (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done())
    {
        // One last check past the deadline, in case the condition came true while this thread was
        // held up.
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return done();

        pause (20);
    }

    return true;
}

std::vector<std::uint32_t> screenPixels (juce::Rectangle<int> area)
{
    int w = 0, h = 0;
    return testhost::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), w, h);
}

juce::String HostEditorProcess::findWindow (int x, int y)
{
    // The search runs only until a window is found; later calls just move and raise that one.
    if (window.isEmpty())
        window = findVisibleWindow (process, host, home, 50, &pid);

    if (window.isNotEmpty())
    {
        moveAndRaise (window, x, y);
        pause (500);
    }

    return window;
}

::testing::AssertionResult HostEditorProcess::showEditor (juce::Rectangle<int> place)
{
    // Only the position is used here. The size of `place` isn't imposed on the window but checked
    // by editorShown, so the editor must open at exactly that size.
    if (findWindow (place.getX(), place.getY()).isEmpty())
        return ::testing::AssertionFailure() << "no visible editor window of the test host";

    return editorShown (pid, window, place);
}

::testing::AssertionResult HostEditorProcess::clickAt (float x, float y, float scale)
{
    clickInto (window, x, y, scale);
    juce::String seen;
    // The window that takes the focus may differ from the one clicked. It is kept in `focused`
    // because key() sends its keys there, so a click has to come before any key.
    focused = waitForFocusOn (pid, 20000, &seen);

    if (focused.isEmpty())
        return ::testing::AssertionFailure() << "the click did not focus a window of the host; the focus is on " << seen;

    return ::testing::AssertionSuccess();
}

bool HostEditorProcess::key (const juce::String& keys)
{
    return pressKeysIn (focused, keys) && process.isRunning();
}

juce::String HostEditorProcess::finish()
{
    if (control != juce::File())
        control.getChildFile ("quit").create();

    // Reading returns only when the host closes its output. An undriven host gets no "quit" and
    // must therefore end by itself.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return output;
}

} // namespace e2e

//==============================================================================
// Waits for what a step of a test brings about.
namespace e2e
{

juce::StringArray visibleWindowsOf (int pid, const juce::String& display)
{
    auto windows = juce::StringArray::fromLines (xdotool ({ "search", "--onlyvisible", "--pid", juce::String (pid) }, display));
    windows.removeEmptyStrings();
    return windows;
}

int HostEditorProcess::latency() const
{
    const auto text = control == juce::File() ? juce::String() : control.getChildFile ("latency").loadFileAsString().trim();
    // 0 is a valid latency, so -1 stands for an undriven host, a missing file or text that isn't a
    // number. The check for empty text is needed because containsOnly accepts an empty string.
    return text.containsOnly ("0123456789") && text.isNotEmpty() ? text.getIntValue() : -1;
}

void wakeWindowsOf (int pid)
{
    for (const auto& w : juce::StringArray::fromLines (xdotool ({ "search", "--pid", juce::String (pid) })))
        if (w.trim().isNotEmpty())
            testhost::wakeWindow (static_cast<unsigned long> (w.getLargeIntValue()));
}

// Like waitFor, but wakes the windows of `pid` while the condition doesn't hold. A condition that
// holds within the first 100 ms causes no wake at all.
bool waitForWaking (int pid, const std::function<bool()>& done, int timeoutMs)
{
    auto lastWake = juce::Time::getMillisecondCounterHiRes();

    return waitFor ([&] {
        if (done())
            return true;

        // The condition is polled every 20 ms, but each wake starts an xdotool process, so wakes
        // are kept at least 100 ms apart.
        if (const auto now = juce::Time::getMillisecondCounterHiRes(); now - lastWake >= 100.0)
        {
            wakeWindowsOf (pid);
            lastWake = now;
        }

        return false;
    }, timeoutMs);
}

juce::StringArray menuWindowsOf (int pid, const juce::StringArray& before)
{
    juce::StringArray menus;

    // `before` must be listed before the menu is opened; a menu already in it would not be
    // reported.
    for (const auto& w : visibleWindowsOf (pid))
        if (! before.contains (w) && xdotool ({ "getwindowname", w }) == "menu")
            menus.add (w);

    return menus;
}

juce::String waitForMenuWindow (int pid, const juce::StringArray& before, int timeoutMs)
{
    juce::String menu;
    // getLast gives an empty string for an empty list, so no menu yet and a timeout both end as an
    // empty result. Of several new menus the last listed is taken.
    waitForWaking (pid, [&] { return (menu = menuWindowsOf (pid, before).strings.getLast()).isNotEmpty(); }, timeoutMs);
    return menu;
}

juce::String waitForFocusOn (int pid, int timeoutMs, juce::String* lastSeen)
{
    juce::String focus;
    // The focus may be on a window of another process. `lastSeen` then names it for the failure
    // message, while the result stays empty.
    const bool focused = waitForWaking (pid, [&] { return isWindowOf (pid, focus = xdotool ({ "getwindowfocus" })); }, timeoutMs);

    if (lastSeen != nullptr)
        *lastSeen = focus;

    return focused ? focus : juce::String();
}

void waitUntilMenuTakesClicks (double seenAtMs)
{
    // The 300 ms count from when the menu was seen, on the same clock as `seenAtMs`: seen at 1000
    // and called at 1120, this pauses for 180 ms. Rounding up keeps it from ending early.
    if (const auto left = seenAtMs + 300.0 - juce::Time::getMillisecondCounterHiRes(); left > 0.0)
        pause (static_cast<int> (std::ceil (left)));
}

bool waitForPaintedWindow (int pid, const juce::String& window, juce::Rectangle<int> place, std::uint32_t colour,
                           int minimumPixels, int timeoutMs, juce::String* lastSeen)
{
    juce::Rectangle<int> geometry;
    int painted = 0;

    const bool held = waitForWaking (pid, [&] {
        geometry = windowGeometry (window);
        // Reset on each poll, so that a window now in the wrong place isn't reported with the
        // pixel count of an earlier poll.
        painted = 0;

        if (geometry != place)
            return false;

        // Taken from the screen rather than the window, so parts covered by another window don't
        // count.
        const auto pixels = screenPixels (geometry);
        painted = static_cast<int> (std::count (pixels.begin(), pixels.end(), colour));
        return painted > minimumPixels;
    }, timeoutMs);

    if (lastSeen != nullptr)
        *lastSeen = "window at " + geometry.toString() + " (wanted " + place.toString() + "), " + juce::String (painted)
                    + " pixels of the background (wanted more than " + juce::String (minimumPixels) + ")";

    return held;
}

::testing::AssertionResult editorShown (int pid, const juce::String& window, juce::Rectangle<int> place, int timeoutMs)
{
    juce::String seen;

    // The limit is the window's perimeter: 2800 pixels for 800 x 600. A one-pixel outline has four
    // fewer, so a frame alone doesn't pass as a painted editor.
    if (waitForPaintedWindow (pid, window, place, editorBackground, 2 * (place.getWidth() + place.getHeight()), timeoutMs, &seen))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "the editor was not shown: " << seen;
}

void clickInto (const juce::String& window, float x, float y, float scale)
{
    movePointerInto (window, x, y, scale);
    pause (150); // the pointer comes to rest before the press, as a hand does
    xdotool ({ "click", "1" });
}

double changedFraction (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    // Images that can't be compared count as wholly changed. Otherwise, one differing pixel in
    // four gives 0.25.
    if (a.size() != b.size() || a.empty())
        return 1.0;

    size_t changed = 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            ++changed;

    return static_cast<double> (changed) / static_cast<double> (a.size());
}

bool waitForScreenChange (int pid, juce::Rectangle<int> area, const std::vector<std::uint32_t>& before, double fraction, int timeoutMs)
{
    return waitForWaking (pid, [&] {
        const auto now = screenPixels (area);
        // Sizes are checked first because changedFraction returns 1 for a mismatch, and a grab of
        // another size would then pass as a change.
        return now.size() == before.size() && ! now.empty() && changedFraction (before, now) > fraction;
    }, timeoutMs);
}

bool waitForState (const HostEditorProcess& host, const std::function<bool (const juce::XmlElement&)>& holds, int timeoutMs,
                   juce::String* lastSeen)
{
    juce::String seen = "no state";
    // A deadline of its own, because each request for the state waits too. With 3000 of 5000 ms
    // gone, the next request gets 2000 ms; the final check past the deadline still gets 20 ms.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    const bool held = waitForWaking (host.getPid(), [&] {
        const auto left = static_cast<int> (end - juce::Time::getMillisecondCounterHiRes());
        const auto state = host.pluginState (std::max (left, 20));

        if (state == nullptr)
        {
            seen = host.isRunning() ? "no state from the host" : "no state: the host has ended";
            return false;
        }

        // Cut to 3000 characters to keep failure messages readable.
        seen = state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).substring (0, 3000);
        return holds (*state);
    }, timeoutMs);

    if (lastSeen != nullptr)
        *lastSeen = seen;

    return held;
}

bool waitForParamHeard (const HostEditorProcess& host, const juce::String& name,
                        const std::function<bool (const juce::String&)>& holds, int timeoutMs, juce::String* lastSeen)
{
    // Once the text holds, one more request for the state must be answered, so the host has
    // handled something sent after the change was seen. Each step has the full timeout, so
    // together they can take about twice as long.
    return host.waitForParam (name, holds, timeoutMs, lastSeen) && host.pluginState (timeoutMs) != nullptr;
}

} // namespace e2e
