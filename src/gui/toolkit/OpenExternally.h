#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace plkv
{

/*  Opening web pages and files in the user's desktop applications.

    The target goes to `xdg-open` (looked up on PATH) as one element of an argument vector: no
    shell reads it, so quotes, "$", back-quotes, spaces and the like in a path or address stay
    plain characters. JUCE's URL::launchInDefaultBrowser, Process::openDocument and
    File::startAsProcess build a shell command line instead, and run an executable file itself.

    Accepted targets: "http", "https" and "mailto" addresses and "file" URLs, and absolute file
    paths (an existing file or folder). Anything else (relative paths, other schemes, text with
    control characters, an empty text) is refused. The opener runs detached: the call returns at
    once and never waits for the application. Message thread or any other.
*/

/** Starts a program detached from an argument vector (element 0 the program's absolute path);
    true when it was started. */
using ProcessStarter = std::function<bool (const std::vector<std::string>& arguments)>;

/** Replaces the process starter of openExternally while it lives (tests install one so that no
    application is ever launched). Message thread; not nestable across threads. */
class ScopedProcessStarter
{
public:
    explicit ScopedProcessStarter (ProcessStarter starter);
    ~ScopedProcessStarter();

    ScopedProcessStarter (const ScopedProcessStarter&) = delete;
    ScopedProcessStarter& operator= (const ScopedProcessStarter&) = delete;

private:
    ProcessStarter previous;
};

/** The default starter: fork and execve (no shell, no PATH search), the program detached from
    this process (its parent exits at once, so nothing here waits for it or reaps it later). */
bool startDetached (const std::vector<std::string>& arguments);

/** Whether `target` is something openExternally would hand on. */
bool isOpenableTarget (const juce::String& target);

/** The desktop's opener and the Debian/Ubuntu package that brings it. */
constexpr const char* openerProgram = "xdg-open";
constexpr const char* openerPackage = "xdg-utils";

/** Whether the opener is found on PATH (an executable file in one of its absolute folders). */
bool isOpenerInstalled();

/** What the user should read when openExternally failed for a target it accepts: names the
    missing opener and its package, or says that the opener could not be started. */
juce::String describeOpenFailure();

/** Starts `xdg-open target`; false when the target is refused or xdg-open could not be started. */
bool openExternally (const juce::String& target);

/** A web address (its full text). */
bool openExternally (const juce::URL& url);

/** A file or folder by its absolute path. */
bool openExternally (const juce::File& file);

} // namespace plkv
