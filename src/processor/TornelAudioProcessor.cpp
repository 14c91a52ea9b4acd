#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "core/Version.h"

#include <algorithm>
#include <cmath>

using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using SK = plkv::SaturationKeys;
using HK = plkv::HarmonicKeys;
using TK = plkv::TubeKeys;
using StK = plkv::StepsKeys;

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

    addEngine (plkv::shaperType::harmonic, harmonicController.createProcessor (graph.get()));
    addEngine (plkv::shaperType::saturation, saturationController.createProcessor (graph.get()));

    // The tube and steps controllers create no node: the processor builds them for its graph.
    tubeController.node = new plkv::TubeProc (graph.get());
    addEngine (plkv::shaperType::tube, tubeController.node);
    stepsController.node = new plkv::StepsProc (graph.get());
    addEngine (plkv::shaperType::steps, stepsController.node);
    addEngine (plkv::shaperType::wavefold, wavefoldController.createProcessor (graph.get()));

    setupRenderSettings();
    setupHarmonic();
    setupSaturation();
    setupTube();
    setupSteps();
    setupWavefold();

    wireGraph (graph->isStereo.load(), selectedShaperType.load());
}

void TornelAudioProcessor::addEngine (int shaperType, plkv::ShaperEngineProc* node)
{
    jassert (shaperType >= 0 && shaperType < plkv::shaperType::count && node != nullptr);

    graph->addNode (node, shaperEngineNodeIds[static_cast<size_t> (shaperType)]);
    engines[static_cast<size_t> (shaperType)] = node;
}

plkv::ShaperEngineProc* TornelAudioProcessor::getEngine (int shaperType) const noexcept
{
    return shaperType >= 0 && shaperType < plkv::shaperType::count ? engines[static_cast<size_t> (shaperType)] : nullptr;
}

void TornelAudioProcessor::setupRenderSettings()
{
    // Defaults first, then callbacks that hand the values to the audio thread.
    if (! params.hasProperty (PK::shapertype))
        params.setProperty (PK::shapertype, plkv::shaperType::harmonic, nullptr);

    if (! params.hasProperty (PK::renderquality))
        params.setProperty (PK::renderquality, plkv::renderQuality::high, nullptr);

    if (! params.hasProperty (PK::linphaseprocessing))
        params.setProperty (PK::linphaseprocessing, false, nullptr);

    bindHostParam (params, PK::shapertype, &plkv::pr::shaperType, "Shaper Type", "ShaprTyp", 1);

    renderSettingsData.setTree (params, nullptr);

    renderSettingsData.addPropertyCallback (PK::shapertype, [this] (const juce::var& v)
    {
        // A non-finite value (a "nan" in a preset) keeps the engine; a position outside the
        // choices runs no engine.
        const double t = static_cast<double> (v);

        if (std::isfinite (t))
            selectedShaperType = t >= 0.0 && t < plkv::shaperType::count ? static_cast<int> (t) : -1;

        requestRebuild();
    });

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
}

void TornelAudioProcessor::setupHarmonic()
{
    auto harmonic = state.getChildWithName (HK::harmonic);
    const bool created = ! harmonic.isValid();

    if (created)
        harmonic = juce::ValueTree (HK::harmonic);

    // Range bounds as the ranges hold them, in single precision.
    const double levelOff = static_cast<double> (plkv::pr::harmonicLevel.minimum);
    const double hardKnee = static_cast<double> (plkv::pr::knee.minimum);

    for (int i = 0; i < plkv::HarmonicProc::numHarmonics; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const auto& level = HK::levels()[n];
        const auto& phase = HK::phases()[n];
        const auto number = juce::String (i + 1);

        if (created)
        {
            harmonic.setProperty (level, i == 0 ? 0.0 : levelOff, nullptr);
            harmonic.setProperty (phase, false, nullptr);
        }

        bindHostParam (harmonic, level, &plkv::pr::harmonicLevel, "Harmonic Level " + number, "HarmLev" + number, 11 + 2 * i);
        bindHostParam (harmonic, phase, &plkv::pr::phase, "Harmonic Phase " + number, "HarmPhs" + number, 12 + 2 * i);
    }

    if (created)
    {
        harmonic.setProperty (PK::clippreenabled, plkv::saturatorType::off, nullptr);
        harmonic.setProperty (PK::clippreknee, hardKnee, nullptr);
        harmonic.setProperty (PK::clippostenabled, plkv::saturatorType::off, nullptr);
        harmonic.setProperty (PK::clippostknee, hardKnee, nullptr);
    }

    bindHostParam (harmonic, PK::clippreenabled, &plkv::pr::clipFunction, "Harmonic Pre-Clip", "HarmPreC", 27);
    bindHostParam (harmonic, PK::clippreknee, &plkv::pr::knee, "Harmonic Pre-Clip Knee", "HarmPreK", 28);
    bindHostParam (harmonic, PK::clippostenabled, &plkv::pr::clipFunction, "Harmonic Post-Clip", "HarmPosC", 29);
    bindHostParam (harmonic, PK::clippostknee, &plkv::pr::knee, "Harmonic Post-Clip Knee", "HarmPosK", 30);

    if (created)
        state.appendChild (harmonic, nullptr);

    harmonicController.attachToData (harmonic, [this] { requestRebuild(); }, {});
}

void TornelAudioProcessor::setupSaturation()
{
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

void TornelAudioProcessor::setupTube()
{
    auto tube = state.getChildWithName (TK::tube);

    if (! tube.isValid())
    {
        tube = juce::ValueTree (TK::tube);
        tube.setProperty (TK::tubedistortion, 50.0, nullptr);
        tube.setProperty (TK::tubefloor, 25.0, nullptr);
        tube.setProperty (PK::clippostenabled, plkv::saturatorType::off, nullptr);
        tube.setProperty (PK::clippostknee, static_cast<double> (plkv::pr::knee.minimum), nullptr);
        state.appendChild (tube, nullptr);
    }

    // A new output saturator type comes into use when the engines are prepared again.
    tubeController.attachToData (tube, this, [this] { requestRebuild(); }, {});
}

void TornelAudioProcessor::setupSteps()
{
    auto steps = state.getChildWithName (StK::steps);

    if (! steps.isValid())
    {
        steps = juce::ValueTree (StK::steps);
        steps.setProperty (StK::steps_n, 3.0, nullptr);
        steps.setProperty (StK::stepsslope, 0.0, nullptr);
        steps.setProperty (StK::stepsskew, 0.4, nullptr);
        steps.setProperty (PK::clippostknee, 0.0, nullptr);
        state.appendChild (steps, nullptr);
    }

    // Nothing of the steps engine waits for a preparation.
    stepsController.attachToData (steps, this, {});
}

void TornelAudioProcessor::setupWavefold()
{
    wavefoldController.processor = this;

    auto wavefold = state.getChildWithName (PK::wavefold);
    const bool created = ! wavefold.isValid();

    if (created)
    {
        wavefold = juce::ValueTree (PK::wavefold);
        juce::ValueTree list (PK::breakpointlist);

        for (const double v : { 0.25, 1.0 })
        {
            juce::ValueTree point (PK::breakpoint);
            point.setProperty (PK::xp, v, nullptr);
            point.setProperty (PK::yp, v, nullptr);
            list.appendChild (point, nullptr);
        }

        wavefold.appendChild (list, nullptr);
        wavefold.setProperty (PK::asym, false, nullptr);
        wavefold.setProperty (PK::clippostknee, 0.0, nullptr);
    }

    // Slots of breakpoints 3 to 8 are bound to no tree while the list holds two.
    plkv::WavefoldController::bindBreakpointSlots (*this, wavefold);
    bindHostParam (wavefold, PK::asym, &plkv::pr::wavefoldSymmetry, "Wavefold Asym", "Wvfldasy", 63);
    bindHostParam (wavefold, PK::clippostknee, &plkv::pr::knee, "Wavefold Clip Knee", "Wvfldclk", 64);

    wavefoldController.attachToData (wavefold, [this] { requestRebuild(); }, {});

    if (created)
        state.appendChild (wavefold, nullptr);
}

void TornelAudioProcessor::wireGraph (bool stereo, int shaperType)
{
    auto* engine = getEngine (shaperType);
    const auto engineId = engine != nullptr ? shaperEngineNodeIds[static_cast<size_t> (shaperType)] : 0;

    graph->rewire ([this, stereo, engine, engineId]
    {
        const int numChannels = stereo ? 2 : 1;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (engine != nullptr)
            {
                graph->addConnection (1, ch, engineId, ch);
                graph->addConnection (engineId, ch, 2, ch);
            }
            else
            {
                graph->addConnection (1, ch, 2, ch);
            }
        }
    });

    graph->isStereo = stereo;
    wiredShaperType = engine != nullptr ? shaperType : -1;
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

void TornelAudioProcessor::reportLatency()
{
    const auto* engine = getEngine (wiredShaperType.load());
    setLatencySamples (engine != nullptr ? engine->getLatencySamples() : 0);
}

void TornelAudioProcessor::prepareHook (double newSampleRate, int samplesPerBlock)
{
    graphSampleRate = newSampleRate;
    graphBlockSize = samplesPerBlock;

    const bool stereo = getChannelCountOfBus (false, 0) >= 2;
    const int selected = selectedShaperType.load();

    if (stereo != graph->isStereo.load() || selected != wiredShaperType.load())
        wireGraph (stereo, selected);

    // The hook's view: the main outputs, then as many side-chain channels.
    const int numOutputs = stereo ? 2 : 1;
    graph->setPlayConfigDetails (2 * numOutputs, numOutputs, newSampleRate, samplesPerBlock);
    graph->setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    rewireRequested = false;
    prepareRequested = false;

    // Every engine gets the settings, wired in or not: switching engines then needs no more.
    const auto settings = currentEngineSettings();

    for (auto* engine : engines)
        if (engine != nullptr)
            engine->applyEngineSettings (settings);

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
    reportLatency();
}

void TornelAudioProcessor::rebuildIfRequested() noexcept
{
    if (rewireRequested.exchange (false))
    {
        const auto settings = currentEngineSettings();

        for (auto* engine : engines)
            if (engine != nullptr)
                engine->applyEngineSettings (settings);

        // Another engine: the new connections take effect once the timer has rebuilt the render
        // sequence; until then the previous sequence runs with its engine left out.
        if (const int selected = selectedShaperType.load(); selected != wiredShaperType.load())
            wireGraph (graph->isStereo.load(), selected);
    }

    // Preparing the engines again at the prepared size allocates nothing; it takes requested
    // types and phase flags into use with the current values.
    if (prepareRequested.exchange (false) && graph->prepared.load())
    {
        for (auto* engine : engines)
            if (engine != nullptr)
                engine->prepareToPlay (graphSampleRate, graphBlockSize);

        // The host hears of it from the timer: JUCE tells its listeners under a lock.
        const auto* engine = getEngine (wiredShaperType.load());
        setLatencyFromAudioThread (engine != nullptr ? engine->getLatencySamples() : 0);
    }
}

void TornelAudioProcessor::onTimer()
{
    plkv::PluginProcessor::onTimer();

    if (graph != nullptr)
        graph->applyPendingRebuild();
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
