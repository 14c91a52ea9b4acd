#pragma once

#include <cstdint>
#include <vector>

namespace testhost
{

/*  X11 help for JUCE windows in a process that is not a JUCE application (a test or this
    command-line host), on a bare X server such as Xvfb.

    JUCE then installs no X error handler, and it names the window-manager protocol atoms without
    creating them: without a window manager those atoms do not exist, the new window's property
    write fails and Xlib's default handler ends the process.
*/

/** Creates the window-manager atoms, keeps a connection open for the rest of the process so the
    server keeps them, and installs an X error handler that reports errors instead of exiting.
    Call before the first window is created. False without a display. */
bool prepareX11ForWindows();

/** A screen area as 0xAARRGGBB pixels, row by row, clipped to the screen; width and height
    receive the clipped size. Empty without a display or when nothing of the area is on screen. */
std::vector<std::uint32_t> grabScreen (int x, int y, int width, int height, int& grabbedWidth, int& grabbedHeight);

/** Asks a top-level window to close as a window manager's close button does (a WM_DELETE_WINDOW
    client message). False without a display. */
bool requestWindowClose (unsigned long windowId);

/** Whether a window manager runs on the display: the ICCCM manager selection of the default
    screen (WM_S0) has an owner. False without a display. */
bool windowManagerRunning();

/** Sends a top-level window a client message of a type no toolkit acts on. JUCE 7's Linux event
    loop sleeps until its X connection has data: an event that one of the application's own round
    trips (a pointer query, say) read off the connection meanwhile waits in Xlib's queue for the
    next one to arrive. On a desktop the window manager and the pointer provide that; on a bare
    server this does. False without a display. */
bool wakeWindow (unsigned long windowId);

/** Returns once a window manager that runs on the display has handled everything the server sent
    it before the call: it answers a _NET_REQUEST_FRAME_EXTENTS for a window of this process's, and
    handles its events in order. A click that a window manager sees first (it moves the X focus to
    the window clicked, and on to a child through the application) has then had its effect on the
    focus, so a wait for the focus cannot see the focus from before the click. True at once without
    a window manager; false without a display or when no answer came within `timeoutMs`. */
bool syncWithWindowManager (int timeoutMs = 20000);

/** Moves the pointer to a point of the screen and clicks the left button `clicks` times, each
    press held 30 ms and 80 ms between the clicks, timed by the X server itself (XTEST delays):
    however late this process runs, the window sees a click and a double-click as a user's, not a
    long press or two clicks far apart. Returns once the server has them all and a window manager,
    if one runs, has handled them (syncWithWindowManager). False without a display or XTEST, or
    when the window manager did not answer. */
bool clickOnScreen (int x, int y, int clicks = 1);

/*  A plain window of another X client (a connection of its own, not JUCE's), as another
    application's: JUCE in this process knows nothing of it, so no modal state of this process
    covers it. Shown at construction, gone with the object. Without a display it is not open.
*/
class ForeignWindow
{
public:
    ForeignWindow (int x, int y, int width, int height);
    ~ForeignWindow();

    ForeignWindow (const ForeignWindow&) = delete;
    ForeignWindow& operator= (const ForeignWindow&) = delete;

    /** Whether the window exists and the server shows it. */
    bool isOpen() const noexcept { return window != 0; }
    unsigned long id() const noexcept { return window; }

    /** Takes the X input focus as the other application would on a click into it (its toolkit or
        the window manager sets it); whether it then holds it. */
    bool takeFocus();

    /** Whether it holds the X input focus. */
    bool hasFocus() const;

    /** Key presses it has received so far (keys typed while it held the focus). */
    int keyPresses();

private:
    unsigned long window = 0;
    int presses = 0;
};

} // namespace testhost
