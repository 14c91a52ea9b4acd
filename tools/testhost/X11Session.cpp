#include "X11Session.h"

#include <X11/Xlib.h>

namespace testhost
{

bool prepareX11ForWindows()
{
    // Kept open on purpose: an X server forgets atoms when its last client disconnects.
    static Display* const connection = XOpenDisplay (nullptr);

    if (connection == nullptr)
        return false;

    static const bool interned = []
    {
        char protocols[] = "WM_PROTOCOLS", takeFocus[] = "WM_TAKE_FOCUS", deleteWindow[] = "WM_DELETE_WINDOW",
             ping[] = "_NET_WM_PING", changeState[] = "WM_CHANGE_STATE", state[] = "WM_STATE";
        char* names[] = { protocols, takeFocus, deleteWindow, ping, changeState, state };
        Atom atoms[sizeof (names) / sizeof (names[0])] = {};
        const auto ok = XInternAtoms (connection, names, static_cast<int> (sizeof (names) / sizeof (names[0])), False, atoms);
        XSync (connection, False);
        return ok != 0;
    }();

    return interned;
}

} // namespace testhost
