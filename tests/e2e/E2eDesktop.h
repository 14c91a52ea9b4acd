#pragma once

// Shared pieces of the end-to-end tests that drive a window with real X input: xdotool, finding
// the window of a started process, and an X server of a test's own.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace e2e
{

/** Waits `ms` milliseconds. */
void pause (int ms);

/** xdotool's output, or empty when it failed. With a display name it runs on that display. */
juce::String xdotool (const juce::StringArray& args, const juce::String& display = {});

/** Whether windows can be shown and driven: a display and xdotool (the failure says what is missing). */
::testing::AssertionResult canDriveWindows();

/** The built test host and VST3 (see pathFromEnvironment); the failure says what is missing. */
::testing::AssertionResult findTestHostAndVst3 (juce::File& testHost, juce::File& vst3);

/** The id of the process running `executable` with HOME set to `home`, or 0. */
int findProcess (const juce::File& executable, const juce::File& home);

/** The first visible window of the process running `executable` with HOME set to `home`, looked
    for while `process` runs, every `retryMs`, at most 300 times (`extraSearchArgs` narrow the
    search); empty when none showed up. `pid` receives the process id. */
juce::String findVisibleWindow (const juce::ChildProcess& process, const juce::File& executable, const juce::File& home,
                                int retryMs, int* pid = nullptr, const juce::StringArray& extraSearchArgs = {},
                                const juce::String& display = {});

/** Moves a window to a place on the screen and raises it: other tests show their windows at
    the same place at the same time. */
void moveAndRaise (const juce::String& window, int x, int y);

/** Whether the window belongs to the process (the host's window and the plug-in's window
    embedded in it). */
bool isWindowOf (int pid, const juce::String& window);

/** Moves the pointer onto a point of the window, given in the view's base pixels and scaled
    into the window. No --sync: it waits for a movement that never comes when the pointer is
    already there. */
void movePointerInto (const juce::String& window, float x, float y, float scale);

/** Focuses the window and presses keys in it (other tests' windows share the display); false
    when xdotool failed. */
bool pressKeysIn (const juce::String& window, const juce::String& keys);

/** The window's position and size, as xdotool reports it. */
juce::Rectangle<int> windowGeometry (const juce::String& window, const juce::String& display = {});

/** The test host run with its editor window open, in a HOME of its own; killed if still running
    when destroyed. Clicks and keys go to this process's windows only (other tests' windows share
    the display). */
class HostEditorProcess
{
public:
    HostEditorProcess() = default;
    ~HostEditorProcess();

    /** Starts `testHost` with HOME set to `home` and the given arguments. With `driven` (for
        --open-editor) the host also gets a control folder in `home`: the editor then stays open
        until finish() and the test can read the plug-in's parameters and state while it is. */
    bool start (const juce::File& testHost, const juce::File& home, const juce::StringArray& args, bool driven = false);

    /** A parameter's value text as the host last published it (driven hosts), or empty. */
    juce::String paramText (const juce::String& name) const;

    /** Waits up to `timeoutMs` until the parameter's published value text satisfies `holds`,
        waking the host's windows meanwhile (see wakeWindowsOf); whether it did. The last text
        seen goes to `lastSeen` when given. */
    bool waitForParam (const juce::String& name, const std::function<bool (const juce::String&)>& holds,
                       int timeoutMs = 20000, juce::String* lastSeen = nullptr) const;

    /** The plug-in's own state as the host reads it now (driven hosts), or null. */
    std::unique_ptr<juce::XmlElement> pluginState (int timeoutMs = 20000) const;

    /** Waits for a visible window of the host; once found, moves it to (x, y) on top, clear of
        other tests' windows, and lets it paint and take input. Its id, or empty. */
    juce::String findWindow (int x, int y);

    /** findWindow (the place's position), then a wait until the editor is painted there at the
        place's size (see editorShown). */
    ::testing::AssertionResult showEditor (juce::Rectangle<int> place);

    /** A click at a point of the view (base pixels, scaled into the window; see clickInto), then a
        wait until one of the host's windows has the X focus: the plug-in's window embedded in the
        host's, which the click gives it to, is kept for the keys. The failure says where the focus
        is. */
    ::testing::AssertionResult clickAt (float x, float y, float scale);

    /** Keys pressed in the window the last click focused. */
    bool key (const juce::String& keys);

    /** Waits for the host to end (a driven host is told to end first); its report. */
    juce::String finish();

    /** Ends the host if it still runs (a driven host is asked to end first, killed only if it does
        not within 10 s). */
    void kill();

    bool isRunning() const { return process.isRunning(); }

    /** The latency the plug-in reports, in samples, as the host last published it (driven
        hosts), or -1. */
    int latency() const;

    /** The host's exit code once it has ended (e.g. after finish()); -1 while it runs. */
    int exitCode() const { return process.isRunning() ? -1 : static_cast<int> (process.getExitCode()); }

    int getPid() const noexcept { return pid; }
    const juce::String& getWindow() const noexcept { return window; }
    const juce::String& getFocused() const noexcept { return focused; }

private:
    juce::ChildProcess process;
    juce::File host, home, control;
    juce::String window, focused;
    int pid = 0;
};

/** Waits up to `timeoutMs` for `done`, checking every 20 ms; whether it held. */
bool waitFor (const std::function<bool()>& done, int timeoutMs = 20000);

/** The pixels of a screen area (see testhost::grabScreen). */
std::vector<std::uint32_t> screenPixels (juce::Rectangle<int> area);

/** An Xvfb server of its own for the lifetime of the object; display() is empty when it failed. */
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();

    const juce::String& display() const noexcept { return name; }

private:
    juce::ChildProcess server;
    juce::String name;
};

/** A window manager (openbox, as on a user's desktop) on this process's display for the lifetime
    of the object: it takes the X focus to a window's frame on every click, before the window's own
    client sees the click. Each window test has a display of its own, so no other test meets it.
    started() says whether it runs; the failure says why not. */
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();

    ::testing::AssertionResult started() const;

private:
    juce::ChildProcess process;
    juce::String problem;
};

} // namespace e2e

//==============================================================================
// Waits for what a step of a test brings about (a window laid out and painted, a menu shown, the
// X focus, a parameter or state the plug-in took), so that a busy machine only makes a test slower.
namespace e2e
{

/** The visible windows of a process. */
juce::StringArray visibleWindowsOf (int pid, const juce::String& display = {});

/** Sends each window of the process an X client message that no toolkit acts on (see
    testhost::wakeWindow). JUCE's Linux event loop, a plug-in's included, waits until its X
    connection has data: input that one of the program's own round trips (a pointer or focus query)
    read off the connection meanwhile stays in Xlib's queue, unhandled, until more comes. A desktop
    sends more (pointer motion, a window manager's messages); a bare X server and xdotool's input,
    sent all at once, do not. */
void wakeWindowsOf (int pid);

/** waitFor (`done`, `timeoutMs`) that wakes the process's windows (wakeWindowsOf) every 100 ms
    while it waits: for what input sent to the process brings about. */
bool waitForWaking (int pid, const std::function<bool()>& done, int timeoutMs = 20000);

/** The visible windows of the process that are not among `before` and that JUCE named "menu"
    (popup menus on the desktop; a tooltip is not one). */
juce::StringArray menuWindowsOf (int pid, const juce::StringArray& before);

/** Waits up to `timeoutMs` for a window of menuWindowsOf (`pid`, `before`); its id, or empty. */
juce::String waitForMenuWindow (int pid, const juce::StringArray& before, int timeoutMs = 20000);

/** JUCE's popup menu takes a button release for a pick only once it has been open for 250 ms (the
    release of the press that opened it picks nothing), so a click on an item sooner, which a test
    on an idle machine makes, picks nothing either; a user reads the menu first. Returns once a menu
    that the test first saw at `seenAtMs` (juce::Time::getMillisecondCounterHiRes) takes a click:
    300 ms after that, later than 250 ms after JUCE made it, however late the machine runs. */
void waitUntilMenuTakesClicks (double seenAtMs);

/** Waits up to `timeoutMs` until the X focus is on one of the process's windows; that window, or
    empty. The last focus seen goes to `lastSeen` when given. */
juce::String waitForFocusOn (int pid, int timeoutMs = 20000, juce::String* lastSeen = nullptr);

/** Waits up to `timeoutMs` until the window of process `pid` stands at `place` (position and
    size) and more than `minimumPixels` pixels of its screen area have `colour` (the view's
    background: laid out and painted), waking the process's windows meanwhile. What was seen last
    goes to `lastSeen` when given. */
bool waitForPaintedWindow (int pid, const juce::String& window, juce::Rectangle<int> place, std::uint32_t colour,
                           int minimumPixels, int timeoutMs = 20000, juce::String* lastSeen = nullptr);

/** The main view's margin and background ("backgroundbottom" of the default scheme). */
inline constexpr std::uint32_t editorBackground = 0xff9e9e9e;

/** Waits up to `timeoutMs` until the window of process `pid` stands at `place` and shows the
    editor painted there (more than 2 × (width + height) pixels of its background, at least the
    window's border), waking the process's windows meanwhile; the failure says what was seen. */
::testing::AssertionResult editorShown (int pid, const juce::String& window, juce::Rectangle<int> place, int timeoutMs = 20000);

/** A click at a point of the view (base pixels, scaled into the window), the pointer brought
    there and left to rest first as a hand does. */
void clickInto (const juce::String& window, float x, float y, float scale);

/** The share of pixels that differ between two grabs of the same area (1 when they cannot be
    compared). */
double changedFraction (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

/** Waits up to `timeoutMs` until the screen area differs from `before` in more than `fraction` of
    its pixels (something was drawn over it, or went away), waking the windows of process `pid`
    meanwhile; whether it did. */
bool waitForScreenChange (int pid, juce::Rectangle<int> area, const std::vector<std::uint32_t>& before, double fraction = 0.2,
                          int timeoutMs = 20000);

/** Waits up to `timeoutMs` until the plug-in's state (a driven host's) satisfies `holds`; whether
    it did. The last state seen (its XML, or why there was none) goes to `lastSeen` when given. */
bool waitForState (const HostEditorProcess& host, const std::function<bool (const juce::XmlElement&)>& holds,
                   int timeoutMs = 20000, juce::String* lastSeen = nullptr);

/** Waits until a driven host's parameter shows a value text that satisfies `holds` and the host
    has then rendered a block (a state read answered after it): a value the editor announced has
    come back to the plug-in through the host by then, so a later edit cannot be overwritten by
    it. Whether it did; the last text seen goes to `lastSeen`. */
bool waitForParamHeard (const HostEditorProcess& host, const juce::String& name,
                        const std::function<bool (const juce::String&)>& holds, int timeoutMs = 20000,
                        juce::String* lastSeen = nullptr);

} // namespace e2e
