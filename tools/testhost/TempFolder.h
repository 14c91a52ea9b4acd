#pragma once

// Private folders of a test-host process under the temp directory, and HOME pointed at one.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

namespace testhost
{

/** Creates a new empty folder "<prefix>-<process id>-<random>" in the temp directory and returns
    it; an invalid File when that fails. mkdtemp creates it atomically with a name no other
    process gets, so concurrent hosts and test runs never share one. */
inline juce::File createPrivateTempFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (prefix + "-" + juce::String (static_cast<int> (getpid())) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (juce::String (pattern));
}

/** HOME pointing at another folder for its lifetime (and with it the user data folders JUCE and
    the plug-in look up); the previous value, or its absence, comes back. */
class ScopedHome
{
public:
    explicit ScopedHome (const juce::File& folder)
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous)
            setenv ("HOME", previous->c_str(), 1);
        else
            unsetenv ("HOME");
    }

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

private:
    std::optional<std::string> previous;
};

} // namespace testhost
