#include "core/GlobalSettings.h"

#include "core/DataFolders.h"
#include "core/Keys.h"
#include "core/Tuning.h"

#include <cmath>
#include <optional>

namespace plkv
{

std::atomic<int> GlobalSettings::instanceCount { 0 };
juce::PropertiesFile* GlobalSettings::sharedFile = nullptr;

GlobalSettings::GlobalSettings (const juce::ValueTree& processorRoot, const juce::CriticalSection* lock)
    : treeLock (lock)
{
    const juce::MessageManagerLock mmLock;

    if (sharedFile == nullptr)
        sharedFile = getPropertiesFile().release();

    // Counted only once the file object exists, so a failed construction leaves the count right.
    ++instanceCount;

    tree = processorRoot.getChildWithName (GlobalKeySet::globalparams);

    tree.addListener (this);
    sharedFile->addChangeListener (this);

    changeListenerCallback (nullptr);
}

GlobalSettings::~GlobalSettings()
{
    const juce::MessageManagerLock mmLock;

    if (sharedFile != nullptr)
        sharedFile->removeChangeListener (this);

    tree.removeListener (this);

    if (--instanceCount == 0)
    {
        // Deleting the file object writes a change that is still waiting for the save delay.
        delete sharedFile;
        sharedFile = nullptr;
    }
}

std::unique_ptr<juce::PropertiesFile> GlobalSettings::getPropertiesFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = productName;
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = juce::String (makerFolderName) + "/" + bundleFolderName;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.processLock = nullptr;

    // An explicit file: JUCE's default location on Linux would be the home folder itself. The
    // constructor loads it; a missing or unreadable file leaves the set empty.
    return std::make_unique<juce::PropertiesFile> (getSettingsFile(), options);
}

void GlobalSettings::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (sharedFile == nullptr || ! tree.isValid())
        return;

    // Copy first: setting a property calls back into valueTreePropertyChanged, which reads the file.
    juce::StringPairArray entries;
    {
        const juce::ScopedLock sl (sharedFile->getLock());
        entries = sharedFile->getAllProperties();
    }

    const auto& keys = entries.getAllKeys();
    const auto& values = entries.getAllValues();

    // The file's lock is released by now: a tree writer holds the tree lock while it takes the
    // file's lock (tree to file), never the other way round.
    std::optional<juce::ScopedLock> locked;

    if (treeLock != nullptr)
        locked.emplace (*treeLock);

    for (int i = 0; i < keys.size(); ++i)
        if (keys[i].isNotEmpty())
            tree.setProperty (juce::Identifier (keys[i]), values[i], nullptr);
}

void GlobalSettings::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& key)
{
    if (sharedFile == nullptr || changedTree != tree)
        return;

    const auto name = key.toString();
    const auto& value = tree.getProperty (key);

    if (value.toString() != sharedFile->getValue (name))
        sharedFile->setValue (name, value);
}

void GlobalSettings::writeMissingDefaults (juce::ValueTree& globalParams)
{
    using GK = GlobalKeySet;

    const std::pair<const juce::Identifier&, juce::var> defaults[] = {
        { GK::tooltips, defaultTooltips },
        { GK::cycleallpresets, defaultCycleAllPresets },
        { GK::guiscale, defaultGuiScale },
        { GK::tuning, defaultTuning },
        { GK::guicolorscheme, defaultColourScheme },
        { GK::guirate, defaultGuiRate },
    };

    for (const auto& [key, value] : defaults)
        if (! globalParams.hasProperty (key))
            globalParams.setProperty (key, value, nullptr);
}

double GlobalSettings::applyTuning (const juce::var& tuningSetting)
{
    return setTuningReferenceA4 (static_cast<double> (tuningSetting));
}

int GlobalSettings::timerIntervalForGuiRate (const juce::var& guiRateSetting) noexcept
{
    const auto rate = static_cast<float> (static_cast<double> (guiRateSetting));

    if (std::isnan (rate) || rate < static_cast<float> (minGuiRate))
        return 1000;

    const auto limited = std::min (rate, static_cast<float> (maxGuiRate));
    return std::max (1, static_cast<int> (1000.0f / limited));
}

} // namespace plkv
