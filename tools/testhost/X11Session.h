#pragma once

namespace testhost
{

/*  JUCE's X11 windows in a process that is not a JUCE application (a test or this command-line
    host) on a bare X server such as Xvfb: JUCE then installs no X error handler, and it names the
    window-manager protocol atoms without creating them. Without a window manager those atoms do
    not exist, the window's property write fails and Xlib's default handler ends the process.

    Creates the atoms and keeps a connection open for the rest of the process, so the server
    keeps them. Call before the first window is created. False without a display.
*/
bool prepareX11ForWindows();

} // namespace testhost
