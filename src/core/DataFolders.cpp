#include "core/DataFolders.h"

namespace plkv
{

namespace
{
    juce::File createdOrEmpty (const juce::File& folder)
    {
        if (folder == juce::File())
            return {};

        // createDirectory() also succeeds for an existing folder; a plain file in the way fails.
        if (folder.createDirectory().failed() || ! folder.isDirectory())
            return {};

        return folder;
    }
} // namespace

juce::File getUserDataFolder()
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (base == juce::File())
        return {};

    return createdOrEmpty (base.getChildFile (makerFolderName).getChildFile (bundleFolderName));
}

juce::File getDataSubfolder (const juce::String& name)
{
    const auto root = getUserDataFolder();

    if (root == juce::File() || name.trim().isEmpty())
        return {};

    // getChildFile() would follow an absolute path or ".." out of the data folder.
    const auto folder = root.getChildFile (name);

    if (! folder.isAChildOf (root))
        return {};

    return createdOrEmpty (folder);
}

juce::File getSettingsFile()
{
    const auto root = getUserDataFolder();

    // Never fall back to a relative or root path: File().getChildFile() would give "/Tornel.settings".
    if (root == juce::File())
        return {};

    return root.getChildFile (settingsFileName);
}

} // namespace plkv
