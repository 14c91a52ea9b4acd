/*
 * Gives tests a way to act on an X display from outside the toolkit: read pixels, send client
 * messages, click, and own a window that counts as foreign. All of it runs over one lazily opened
 * Xlib connection, separate from JUCE's, and what the functions learn comes from asking the server
 * over it. Requests are buffered and errors arrive late, so functions flush or sync before they
 * return or query. Clicks end in the window manager round trip, so that their effect on the focus
 * can be checked afterwards.
 */
#include "X11Session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace testhost
{

namespace
{
    // Xlib keeps one handler per process, so this also receives errors from other connections. Its
    // return value is ignored; merely returning lets the process go on. Errors arrive
    // asynchronously, so the request reported may have been issued well before the current call.
    int reportAndContinue (Display* display, XErrorEvent* event)
    {
        char text[256] = {};
        XGetErrorText (display, event->error_code, text, sizeof (text));
        std::fprintf (stderr, "X error (ignored): %s, request %d\n", text, static_cast<int> (event->request_code));
        return 0;
    }

    // The static is initialised once, so a failure is remembered as well: after a null result
    // later calls return null without trying again. Twenty attempts 100 ms apart make a refused
    // connection cost about two seconds.
    Display* connection()
    {
        // Kept open on purpose: an X server forgets atoms when its last client disconnects. A busy
        // server (many test processes starting at once) may refuse a connection now and then.
        static Display* const display = []
        {
            for (int attempt = 0; attempt < 20; ++attempt)
            {
                if (auto* d = XOpenDisplay (nullptr))
                    return d;

                // XOpenDisplay (nullptr) takes the display name from this variable, so without it
                // waiting cannot help.
                if (std::getenv ("DISPLAY") == nullptr)
                    break;

                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }

            return static_cast<Display*> (nullptr);
        }();

        return display;
    }

    /** A client message of the named type (the first data word the named atom, if any) to the
        client that created the window. */
    bool sendClientMessage (unsigned long windowId, const char* type, const char* firstWord)
    {
        auto* display = connection();

        if (display == nullptr)
            return false;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = windowId;
        event.xclient.message_type = XInternAtom (display, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = firstWord != nullptr ? static_cast<long> (XInternAtom (display, firstWord, False)) : 0L;
        event.xclient.data.l[1] = CurrentTime;

        // With an empty event mask the server delivers to the client that created the window. A
        // non-zero result only means the event could be encoded; a bad window id shows up later,
        // through the error handler.
        const auto sent = XSendEvent (display, windowId, False, NoEventMask, &event);
        XFlush (display);
        return sent != 0;
    }
} // namespace

bool prepareX11ForWindows()
{
    auto* display = connection();

    if (display == nullptr)
        return false;

    static const bool prepared = [display]
    {
        XSetErrorHandler (reportAndContinue);

        char protocols[] = "WM_PROTOCOLS", takeFocus[] = "WM_TAKE_FOCUS", deleteWindow[] = "WM_DELETE_WINDOW",
             ping[] = "_NET_WM_PING", changeState[] = "WM_CHANGE_STATE", state[] = "WM_STATE";
        // XInternAtoms takes non-const char pointers, hence the writable arrays above. Passing
        // False for only-if-exists is what creates missing atoms.
        char* names[] = { protocols, takeFocus, deleteWindow, ping, changeState, state };
        constexpr int count = static_cast<int> (sizeof (names) / sizeof (names[0]));
        Atom atoms[count] = {};
        const auto ok = XInternAtoms (display, names, count, False, atoms);
        XSync (display, False);
        return ok != 0;
    }();

    return prepared;
}

std::vector<std::uint32_t> grabScreen (int x, int y, int width, int height, int& grabbedWidth, int& grabbedHeight)
{
    // Zeroed first, so that every early return reports an empty size along with the empty vector.
    grabbedWidth = grabbedHeight = 0;
    auto* display = connection();

    if (display == nullptr)
        return {};

    const int screen = DefaultScreen (display);
    // XGetImage fails for an area that reaches outside the screen, so the rectangle is clipped
    // first. For example x = -10 and width = 100 give left = 0 and right = 90, a grabbed width of
    // 90.
    const int left = std::max (0, x), top = std::max (0, y);
    const int right = std::min (x + width, DisplayWidth (display, screen));
    const int bottom = std::min (y + height, DisplayHeight (display, screen));

    if (right <= left || bottom <= top)
        return {};

    XSync (display, False);
    auto* image = XGetImage (display, RootWindow (display, screen), left, top, static_cast<unsigned> (right - left),
                             static_cast<unsigned> (bottom - top), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    std::vector<std::uint32_t> pixels;
    pixels.reserve (static_cast<size_t> ((right - left) * (bottom - top)));

    // The low 24 bits are taken as red, green and blue and the alpha is forced to opaque:
    // 0x00336699 becomes 0xff336699.
    for (int py = 0; py < bottom - top; ++py)
        for (int px = 0; px < right - left; ++px)
            pixels.push_back (0xff000000u | static_cast<std::uint32_t> (XGetPixel (image, px, py) & 0xffffffu));

    XDestroyImage (image);
    grabbedWidth = right - left;
    grabbedHeight = bottom - top;
    return pixels;
}

bool windowManagerRunning()
{
    auto* display = connection();

    if (display == nullptr)
        return false;

    const auto selection = XInternAtom (display, ("WM_S" + std::to_string (DefaultScreen (display))).c_str(), False);
    return XGetSelectionOwner (display, selection) != None;
}

bool requestWindowClose (unsigned long windowId)
{
    return sendClientMessage (windowId, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
}

bool wakeWindow (unsigned long windowId)
{
    return sendClientMessage (windowId, "TORNEL_TEST_WAKE", nullptr);
}

bool syncWithWindowManager (int timeoutMs)
{
    auto* display = connection();

    if (display == nullptr)
        return false;

    // Without a window manager nobody would answer, and the loop below would run until the
    // timeout.
    if (! windowManagerRunning())
        return true;

    // An unmapped window of this connection's; the window manager estimates its frame and writes
    // _NET_FRAME_EXTENTS on it.
    const auto root = RootWindow (display, DefaultScreen (display));
    // A new window for each call starts without the property, so finding it there can only mean
    // that this request was answered.
    const auto probe = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
    const auto extents = XInternAtom (display, "_NET_FRAME_EXTENTS", False);

    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // Sent to the root with the substructure masks, which a window manager selects there, so the
    // message reaches it and not the probe's creator.
    XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSync (display, False);

    bool answered = false;

    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
         ! answered && std::chrono::steady_clock::now() < end;)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        // The call also succeeds for a missing property and then leaves the type None, so both
        // checks are needed. The extents themselves are not used.
        answered = XGetWindowProperty (display, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &items, &left, &data) == Success
                   && type != None;

        if (data != nullptr)
            XFree (data);

        if (! answered)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    XDestroyWindow (display, probe);
    XSync (display, False);
    return answered;
}

bool clickOnScreen (int x, int y, int clicks)
{
    auto* display = connection();
    int event = 0, error = 0, major = 0, minor = 0;

    if (display == nullptr || ! XTestQueryExtension (display, &event, &error, &major, &minor))
        return false;

    XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);

    for (int i = 0; i < clicks; ++i)
    {
        // Each delay counts from the previous event. Two clicks give press at 20 ms, release at
        // 50, press at 130 and release at 160.
        XTestFakeButtonEvent (display, 1, True, i == 0 ? 20 : 80);
        XTestFakeButtonEvent (display, 1, False, 30);
    }

    XSync (display, False);
    return syncWithWindowManager();
}

// The member stays 0 until the server reports the window viewable, which the X focus request
// requires. After 1000 polls 10 ms apart, at least ten seconds, the window is destroyed and the
// object stays closed.
ForeignWindow::ForeignWindow (int x, int y, int width, int height)
{
    auto* display = connection();

    if (display == nullptr)
        return;

    const int screen = DefaultScreen (display);
    const auto created = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, static_cast<unsigned> (width),
                                              static_cast<unsigned> (height), 1, BlackPixel (display, screen),
                                              WhitePixel (display, screen));
    XStoreName (display, created, "other application");
    XSelectInput (display, created, KeyPressMask);
    XMapRaised (display, created);
    XSync (display, False);

    // A window manager maps it when it has framed it; a busy machine may take a while.
    for (int i = 0; i < 1000; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, created, &attributes) != 0 && attributes.map_state == IsViewable)
        {
            window = created;
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    XDestroyWindow (display, created);
    XSync (display, False);
}

// The shared connection outlives this object, so the server would keep the window if it were not
// destroyed here.
ForeignWindow::~ForeignWindow()
{
    if (auto* display = connection(); display != nullptr && window != 0)
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }
}

// XSetInputFocus returns nothing about its success, so the answer comes from asking the server who
// holds the focus.
bool ForeignWindow::takeFocus()
{
    auto* display = connection();

    if (display == nullptr || window == 0)
        return false;

    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    XSync (display, False);
    return hasFocus();
}

int ForeignWindow::keyPresses()
{
    auto* display = connection();

    if (display == nullptr || window == 0)
        return presses;

    // Brings events the server has already sent into Xlib's queue; False keeps them there. The
    // loop then removes each press as it counts it, so two presses followed by one more read as 2,
    // then 3.
    XSync (display, False);
    XEvent event {};

    while (XCheckWindowEvent (display, window, KeyPressMask, &event))
        ++presses;

    return presses;
}

bool ForeignWindow::hasFocus() const
{
    auto* display = connection();

    if (display == nullptr || window == 0)
        return false;

    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus (display, &focused, &revert);
    return focused == window;
}

} // namespace testhost
