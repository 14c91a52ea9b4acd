#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace plkv::test
{

/** Sets an environment variable for its lifetime and puts the old value (or its absence) back. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const juce::String& value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

/** PATH holding one empty folder: no program is found on it (xdg-open included). */
struct NothingOnPath
{
    juce::TemporaryFile folder;
    bool made = folder.getFile().createDirectory().wasOk();
    ScopedEnvironmentVariable path { "PATH", folder.getFile().getFullPathName() };

    ~NothingOnPath() { folder.getFile().deleteRecursively(); }
};

} // namespace plkv::test
