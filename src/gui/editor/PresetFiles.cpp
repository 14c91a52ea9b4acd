/*
 * Turns preset names into files and folders into sorted lists. A name has to pass
 * presetNameProblem before presetFileForName builds a path from it, and listPresetFolder reads a
 * single folder level and orders folders and files with the same comparison. The functions keep no
 * state, so they need no order of calls.
 */
#include "gui/editor/PresetFiles.h"

#include <algorithm>

namespace plkv
{

int comparePresetFiles (const juce::File& a, const juce::File& b)
{
    if (const int byName = a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false); byName != 0)
        return byName;

    // Reached only when the stems are equal apart from case, as with "Pad.a" and "pad.b", where
    // the extension then decides.
    if (const int byExtension = a.getFileExtension().compareNatural (b.getFileExtension(), false); byExtension != 0)
        return byExtension;

    return a.getFullPathName().compare (b.getFullPathName());
}

bool hasPresetExtension (const juce::String& fileName, const juce::String& extension)
{
    // The dot is part of the match: with the extension "abc", "Pad.ABC" passes and "padabc" does
    // not.
    return fileName.endsWithIgnoreCase ("." + extension);
}

juce::String presetNameProblem (const juce::String& name)
{
    if (name.isEmpty())
        return "The name is empty.";

    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return "The name contains control characters.";

    if (juce::File::isAbsolutePath (name))
        return "The name must not begin with \"/\" or \"~\".";

    if (name.containsChar ('\\'))
        return "The name must not contain \"\\\"; use \"/\" between folder names.";

    for (const auto& segment : juce::StringArray::fromTokens (name, "/", {}))
    {
        // "a//b" splits into "a", "", "b" and "a/" into "a", "", so one test finds doubled and
        // trailing separators.
        if (segment.isEmpty())
            return "The name must not begin or end with \"/\" or contain \"//\".";

        if (segment == "." || segment == "..")
            return "The name must not contain \".\" or \"..\" as a folder name.";
    }

    return {};
}

juce::File presetFileForName (const juce::File& presetsFolder, const juce::String& name, const juce::String& extension)
{
    if (presetsFolder == juce::File() || presetNameProblem (name).isNotEmpty())
        return {};

    // Checked above: no absolute path and no dot segments, so the child lies inside by path.
    const auto fileName = hasPresetExtension (name, extension) ? name : name + "." + extension;
    return presetsFolder.getChildFile (fileName);
}

bool isInsidePresetsFolder (const juce::File& folder, const juce::File& presetsFolder)
{
    // Without the first test, two empty files would compare equal and count as inside.
    return presetsFolder != juce::File() && (folder == presetsFolder || folder.isAChildOf (presetsFolder));
}

void listPresetFolder (const juce::File& folder, const juce::String& extension,
                       juce::Array<juce::File>& subfolders, juce::Array<juce::File>& files)
{
    // Cleared before the folder test, so a missing folder does not leave the previous results in
    // the caller's arrays.
    subfolders.clearQuick();
    files.clearQuick();

    if (folder == juce::File() || ! folder.isDirectory())
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();

        if (entry.isDirectory())
            subfolders.add (file);
        else if (extension.isEmpty() || hasPresetExtension (file.getFileName(), extension))
            files.add (file);
    }

    // The directory iterator promises no order, so both lists are sorted here.
    std::sort (subfolders.begin(), subfolders.end(), PresetFileLess());
    std::sort (files.begin(), files.end(), PresetFileLess());
}

} // namespace plkv
