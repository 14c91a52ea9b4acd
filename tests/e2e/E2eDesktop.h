#pragma once

// Shared pieces of the end-to-end tests that drive a window with real X input: xdotool, finding
// the window of a started process, and an X server of a test's own.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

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

} // namespace e2e
