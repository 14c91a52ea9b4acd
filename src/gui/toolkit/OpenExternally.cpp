/*
 * Hands a web or mail address, a file URL or an existing absolute path to the desktop's opener.
 * The URL and file overloads turn their argument into text and end in the text version, which
 * checks the target, finds the opener on PATH and passes both to the installed starter, or to
 * startDetached when none is installed. A false result can mean a refused target, a missing opener
 * or a failed start; describeOpenFailure tells the last two apart by searching PATH again.
 */
#include "gui/toolkit/OpenExternally.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace plkv
{

namespace
{
    bool hasControlCharacters (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c < 0x20 || c == 0x7f)
                return true;
        }

        return false;
    }

    /** The opener's full path from PATH (absolute entries only), or empty. */
    std::string findOpener()
    {
        const char* path = std::getenv ("PATH");

        for (const auto& dir : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", ""))
        {
            // Skipping relative entries keeps the result independent of the current directory and
            // gives startDetached the absolute path it insists on.
            if (! dir.startsWithChar ('/'))
                continue;

            // "/usr/bin" and "/usr/bin/" both give "/usr/bin/xdg-open".
            const auto candidate = (dir.trimCharactersAtEnd ("/") + "/" + openerProgram).toStdString();

            if (::access (candidate.c_str(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    ProcessStarter& currentStarter()
    {
        // An empty function, the initial state, stands for startDetached.
        static ProcessStarter starter;
        return starter;
    }
} // namespace

bool isOpenerInstalled()
{
    return ! findOpener().empty();
}

juce::String describeOpenFailure()
{
    if (! isOpenerInstalled())
        return juce::String ("Opening web pages, documents and folders needs the program ") + openerProgram
               + ", which was not found.\nPlease install the package " + openerPackage + ".";

    return juce::String ("The program ") + openerProgram + " could not be started.";
}

bool isOpenableTarget (const juce::String& target)
{
    if (target.isEmpty() || hasControlCharacters (target))
        return false;

    if (target.startsWithChar ('/'))
        return juce::File (target).exists();

    const auto colon = target.indexOfChar (':');

    if (colon <= 0)
        return false;

    const auto scheme = target.substring (0, colon).toLowerCase();
    const auto rest = target.substring (colon + 1);

    if (scheme == "http" || scheme == "https")
        return rest.startsWith ("//") && rest.length() > 2;

    // Unlike a plain path, a file URL is not checked for existence.
    if (scheme == "file")
        return rest.startsWith ("/");

    if (scheme == "mailto")
        return rest.isNotEmpty();

    return false;
}

bool openExternally (const juce::String& target)
{
    if (! isOpenableTarget (target))
        return false;

    const auto opener = findOpener();

    if (opener.empty())
        return false;

    const std::vector<std::string> arguments { opener, target.toStdString() };
    return currentStarter() != nullptr ? currentStarter() (arguments) : startDetached (arguments);
}

ScopedProcessStarter::ScopedProcessStarter (ProcessStarter starter) : previous (std::move (currentStarter()))
{
    // The old starter already sits in previous and comes back in the destructor, so nested scopes
    // must end in reverse order.
    currentStarter() = std::move (starter);
}

ScopedProcessStarter::~ScopedProcessStarter()
{
    currentStarter() = std::move (previous);
}

bool startDetached (const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() != '/')
        return false;

    // Everything the children use is prepared here: after fork() they only call functions that
    // are safe in the child of a multi-threaded process.
    std::vector<char*> argv;

    // The pointers borrow the strings of arguments, which outlive the call to fork(). execve takes
    // non-const pointers, hence the cast.
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);

    const pid_t child = ::fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        // The intermediate child starts the opener and leaves at once, so the opener becomes an
        // orphan that the system reaps: nothing in this process waits for the application.
        const pid_t grandchild = ::fork();

        if (grandchild == 0)
        {
            ::setsid();
            // Gives the opener an empty standard input in place of the one inherited from the
            // host; if the open fails, the inherited one stays.
            const int nullInput = ::open ("/dev/null", O_RDONLY);

            if (nullInput >= 0)
                ::dup2 (nullInput, 0);

            ::execve (argv[0], argv.data(), environ);
            ::_exit (127);
        }

        ::_exit (grandchild < 0 ? 1 : 0);
    }

    // Only the intermediate child is waited for. It exits right after its own fork, so the wait is
    // short, and collecting it leaves no zombie.
    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
    {
        if (errno == EINTR)
            continue;

        // A host that ignores SIGCHLD reaps its children itself: the start cannot be checked.
        return errno == ECHILD;
    }

    // Exit code 0 says that the second fork worked, 1 that it failed; an end by a signal also
    // gives false.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool openExternally (const juce::URL& url)
{
    return openExternally (url.toString (true));
}

bool openExternally (const juce::File& file)
{
    return file != juce::File() && openExternally (file.getFullPathName());
}

} // namespace plkv
