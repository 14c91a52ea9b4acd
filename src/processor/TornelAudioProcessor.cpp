#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "core/Version.h"

#include <algorithm>
#include <cmath>

using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using SK = plkv::SaturationKeys;

TornelAudioProcessor::TornelAudioProcessor()
    : plkv::PluginProcessor (numHostParameterSlots)
{
    undoManager.setMaxNumberOfStoredUnits (100000000, 1000);
    saveStateAsXml = true;

    params.setProperty (GK::bypass, false, nullptr);
    bindHostParam (params, GK::bypass, &plkv::pr::onOff, "Bypass", "Bypass", 0);

    setupSignalPath();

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
    destructionExclusion.emplace();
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

//==============================================================================
void TornelAudioProcessor::setupSignalPath()
{
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    graph = std::make_unique<AudioProcessorGraphTS> (*this, 1024, rate);
    graph->addNode (saturationController.createProcessor (graph.get()), saturationNodeId);
    wireGraph (graph->isStereo.load());

    // Render settings: their defaults, then callbacks that hand them to the audio thread.
    if (! params.hasProperty (PK::renderquality))
        params.setProperty (PK::renderquality, plkv::renderQuality::high, nullptr);

    if (! params.hasProperty (PK::linphaseprocessing))
        params.setProperty (PK::linphaseprocessing, false, nullptr);

    renderSettingsData.setTree (params, nullptr);

    renderSettingsData.addPropertyCallback (PK::renderquality, [this] (const juce::var& v)
    {
        const double q = static_cast<double> (v);
        renderQuality = std::isfinite (q) ? static_cast<int> (std::clamp (q, -1.0, 4.0)) : plkv::renderQuality::naive;
        requestRebuild();
    });

    renderSettingsData.addPropertyCallback (PK::linphaseprocessing, [this] (const juce::var& v)
    {
        linearPhase = static_cast<double> (v) != 0.0;
        requestRebuild();
    });

    renderSettingsData.addPropertyCallback (PK::deltamode, [this] (const juce::var& v)
    {
        deltaMode = static_cast<double> (v) != 0.0;
        requestRebuild();
    });

    // The engine's subtree with its defaults; the controller binds host slots 35 to 42.
    auto saturation = state.getChildWithName (SK::saturation);

    if (! saturation.isValid())
    {
        saturation = juce::ValueTree (SK::saturation);
        saturation.setProperty (GK::type, plkv::saturationType::classic, nullptr);
        saturation.setProperty (GK::drive, 0.0, nullptr);
        saturation.setProperty (SK::floorpos, 0.0, nullptr);
        saturation.setProperty (SK::floorneg, 0.0, nullptr);
        saturation.setProperty (SK::floorlink, true, nullptr);
        saturation.setProperty (SK::softkneepos, 100.0, nullptr);
        saturation.setProperty (SK::softkneeneg, 100.0, nullptr);
        saturation.setProperty (SK::softkneelink, true, nullptr);
        state.appendChild (saturation, nullptr);
    }

    saturationController.attachToData (saturation, this, [this] { requestRebuild(); }, {});
}

void TornelAudioProcessor::wireGraph (bool stereo)
{
    graph->rewire ([this, stereo]
    {
        const int numChannels = stereo ? 2 : 1;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            graph->addConnection (1, ch, saturationNodeId, ch);
            graph->addConnection (saturationNodeId, ch, 2, ch);
        }
    });

    graph->isStereo = stereo;
}

plkv::EngineSettings TornelAudioProcessor::currentEngineSettings() const noexcept
{
    return plkv::engineSettingsForQuality (renderQuality.load(), linearPhase.load(), deltaMode.load());
}

void TornelAudioProcessor::requestRebuild() noexcept
{
    rewireRequested = true;
    prepareRequested = true;
}

void TornelAudioProcessor::prepareHook (double newSampleRate, int samplesPerBlock)
{
    graphSampleRate = newSampleRate;
    graphBlockSize = samplesPerBlock;

    const bool stereo = getChannelCountOfBus (false, 0) >= 2;

    if (stereo != graph->isStereo.load())
        wireGraph (stereo);

    // The hook's view: the main outputs, then as many side-chain channels.
    const int numOutputs = stereo ? 2 : 1;
    graph->setPlayConfigDetails (2 * numOutputs, numOutputs, newSampleRate, samplesPerBlock);
    graph->setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    rewireRequested = false;
    prepareRequested = false;

    if (auto* node = saturationController.node)
        node->applyEngineSettings (currentEngineSettings());

    graph->prepareToPlay (newSampleRate, samplesPerBlock);
    graph->publishConnectionMasks();
    graph->applyPendingRebuild();

    floatBridge.setSize (2 * numOutputs, samplesPerBlock, false, false, true);

    // Render settings may change the latency between two blocks; the bypass path's delay lines
    // then follow it without allocating.
    const int longestLatency = plkv::ShaperEngineProc::latencyFor (plkv::ShaperEngineProc::maxFactor, true);

    for (auto& line : bypassStage.dryDelayFloat)
        line.reserve (longestLatency);

    for (auto& line : bypassStage.dryDelayDouble)
        line.reserve (longestLatency);

    // The engine is the only node with latency on the path.
    if (auto* node = saturationController.node)
        setLatencySamples (node->getLatencySamples());
}

void TornelAudioProcessor::rebuildIfRequested() noexcept
{
    auto* node = saturationController.node;

    if (node == nullptr)
        return;

    if (rewireRequested.exchange (false))
        node->applyEngineSettings (currentEngineSettings());

    // Preparing the engine again at the prepared size allocates nothing; it switches a requested
    // type into use with the current values.
    if (prepareRequested.exchange (false) && graph->prepared.load())
    {
        node->prepareToPlay (graphSampleRate, graphBlockSize);
        setLatencyFromAudioThread (node->getLatencySamples());
    }
}

void TornelAudioProcessor::processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    rebuildIfRequested();
    graph->processBlock (buffer, midi);
}

void TornelAudioProcessor::processFloatHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numChannels = std::min (buffer.getNumChannels(), floatBridge.getNumChannels());
    const int numSamples = buffer.getNumSamples();

    if (numSamples > floatBridge.getNumSamples())
        return;

    double* channels[4] = {};

    for (int ch = 0; ch < numChannels && ch < 4; ++ch)
    {
        channels[ch] = floatBridge.getWritePointer (ch);
        const float* in = buffer.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
            channels[ch][i] = static_cast<double> (in[i]);
    }

    juce::AudioBuffer<double> view (channels, std::min (numChannels, 4), numSamples);
    processDoubleHook (view, midi);

    for (int ch = 0; ch < numChannels && ch < 4; ++ch)
    {
        float* out = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
            out[i] = static_cast<float> (channels[ch][i]);
    }
}
