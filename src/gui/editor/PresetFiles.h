#pragma once

#include <juce_core/juce_core.h>

namespace plkv
{

/*  Preset files on disk: their order, how a preset name ("progname", a path relative to the
    presets folder without extension, "/" between folders) maps to its file, and the listing of one
    folder level of the preset tree. Used by the preset menu, the preset bar's stepping and MIDI
    program change alike. Pure file-system work, callable from any thread that may touch files.
*/

/** The order of preset files and folders: names without extension in natural order ignoring
    case ("Lead 2" before "Lead 10"), then the extensions the same way (none first), then the
    full paths exactly, so names that differ only in case ("bass", "Bass") still sort the same way
    on a case-sensitive file system. Negative when a comes first. */
int comparePresetFiles (const juce::File& a, const juce::File& b);

/** comparePresetFiles as a less-than for std::sort. */
struct PresetFileLess
{
    bool operator() (const juce::File& a, const juce::File& b) const { return comparePresetFiles (a, b) < 0; }
};

/** Whether a file name ends with "." + extension, ignoring case (the file pattern "*.ext" as a
    case-insensitive file system matches it). */
bool hasPresetExtension (const juce::String& fileName, const juce::String& extension);

/** Why a preset name cannot stand for a file inside the presets folder, as a sentence for the
    user; empty when it can. Refused: an empty name, an absolute one ("/x", "~/x"), empty, "." or
    ".." segments between the "/" separators, a backslash (the loader reads it as a separator) and
    control characters. */
juce::String presetNameProblem (const juce::String& name);

/** The file a preset name stands for: the name inside the presets folder, with "." + extension
    appended unless the name already ends with it (ignoring case), so "Pad 1.5" is
    "Pad 1.5.trnlpreset". The empty file when the folder is the empty file or the name is refused
    by presetNameProblem. */
juce::File presetFileForName (const juce::File& presetsFolder, const juce::String& name, const juce::String& extension);

/** Whether `folder` is the presets folder or lies inside it (by path). */
bool isInsidePresetsFolder (const juce::File& folder, const juce::File& presetsFolder);

/** One level of the preset tree: the sub-folders of `folder` (hidden ones included) and its files
    with the extension (any case), each list sorted with comparePresetFiles. An empty extension
    lists every file. Missing or unreadable folders give empty lists. */
void listPresetFolder (const juce::File& folder, const juce::String& extension,
                       juce::Array<juce::File>& subfolders, juce::Array<juce::File>& files);

/** Limits of every scan of the preset tree: folders deeper than maxDepth below the presets folder
    are not read, and no further folder is entered once more than maxEntries were listed. */
inline constexpr int presetTreeMaxDepth = 6;
inline constexpr int presetTreeMaxEntries = 65535;

} // namespace plkv
