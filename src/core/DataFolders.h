#pragma once

#include <juce_core/juce_core.h>

namespace plkv
{

/*  Per-user data folder: <user application data>/Korvane/ch.Korvane.Tornel. On Linux that is
    $HOME/.config/Korvane/ch.Korvane.Tornel: JUCE 7.0.5 does not read the XDG_CONFIG_HOME environment
    variable (only an XDG_CONFIG_HOME line in ~/.config/user-dirs.dirs, which nothing writes by
    default). It holds the "Presets" and "ColorSchemes" folders, the settings file and the manual.

    Nothing is cached: every call works the path out again and creates a missing folder, so a
    folder deleted while the program runs comes back on the next call. Callable from any thread.
*/

/** Maker folder, bundle folder and product name that make up the data paths. */
inline constexpr const char* makerFolderName = "Korvane";
inline constexpr const char* bundleFolderName = "ch.Korvane.Tornel";
inline constexpr const char* productName = "Tornel";

/** Name of the settings file inside the user data folder. */
inline constexpr const char* settingsFileName = "Tornel.settings";

/** The user data folder, created with every missing parent; the empty file (juce::File()) when
    it cannot be created or the platform gives no application data folder. */
juce::File getUserDataFolder();

/** The named folder inside the user data folder, created with every missing parent; the empty
    file when it or the user data folder cannot be created, or when the name is empty or would
    leave the user data folder (an absolute path or "..").  A name may hold sub-folders ("a/b"). */
juce::File getDataSubfolder (const juce::String& name);

/** Where the settings file lives; the empty file when the user data folder is unavailable.
    Does not create the file. */
juce::File getSettingsFile();

} // namespace plkv
