#pragma once

// A scratch folder that belongs to one test alone.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace plkv::test
{

/*  Creates a new, empty folder in the temporary directory with mkdtemp (a name no other process or
    test can be handed at the same time) and deletes it with everything in it when destroyed.
    Tests running in parallel processes never share or delete each other's folder.
*/
class UniqueTempFolder
{
public:
    explicit UniqueTempFolder (const juce::String& prefix = "tornel-test")
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (prefix + "-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (juce::String (pattern));
    }

    ~UniqueTempFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    /** The folder; juce::File() when it could not be created. */
    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (UniqueTempFolder)
};

} // namespace plkv::test
