#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "core/Version.h"

using GK = plkv::GlobalKeySet;

TornelAudioProcessor::TornelAudioProcessor()
    : plkv::PluginProcessor (numHostParameterSlots)
{
    undoManager.setMaxNumberOfStoredUnits (100000000, 1000);
    saveStateAsXml = true;

    params.setProperty (GK::bypass, false, nullptr);
    bindHostParam (params, GK::bypass, &plkv::pr::onOff, "Bypass", "Bypass", 0);

    // The default state is the fresh state as it would be saved and read back.
    juce::MemoryBlock bytes;
    getStateInformation (bytes);
    defaultState = readStateTree (bytes.getData(), bytes.getSize());

    if (defaultState.isValid())
        sanitizeState (defaultState);

    initState = state.createCopy();

    if (bypassStage.internalBypass.load())
        bypassStage.releasePending = true;

    undoManager.clearUndoHistory();
    params.setProperty (GK::presetundotimestamp, undoManager.getTimeOfUndoTransaction().toMilliseconds(), nullptr);

    for (auto* slot : hostParams)
        slot->defaultValue = slot->value.load();
}

TornelAudioProcessor::~TornelAudioProcessor()
{
    stopTimer();
}

bool TornelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;

    const int mainIn = layouts.getNumChannels (true, 0);
    const int mainOut = layouts.getNumChannels (false, 0);

    if (mainIn < 1 || mainIn > 2 || mainOut < 1 || mainOut > 2 || mainOut < mainIn)
        return false;

    return layouts.inputBuses.size() < 2 || layouts.getNumChannels (true, 1) <= 2;
}

juce::AudioProcessorParameter* TornelAudioProcessor::getBypassParameter() const
{
    return hostParams.empty() ? nullptr : hostParams.front();
}

bool TornelAudioProcessor::isStateAcceptable (const juce::ValueTree& loaded)
{
    return plkv::parseVersionString (loaded.getProperty (GK::version).toString())
           <= plkv::parseVersionString (pluginVersionText);
}
