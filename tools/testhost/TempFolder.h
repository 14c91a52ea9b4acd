#pragma once

// Private folders of a test-host process under the temp directory.

#include <juce_core/juce_core.h>

#include <cstdlib>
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

} // namespace testhost
