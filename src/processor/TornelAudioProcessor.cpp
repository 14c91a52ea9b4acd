/*
 * Construction runs as a fixed sequence: controllers and graph, then nodes, then the state tree,
 * then the initial preset, then wiring, and last the background thread. Each step relies on the
 * ones before it, so the order of the constructor's calls is part of the design. The graph holds
 * the nodes, while controllers and members keep plain pointers to them for direct access. One
 * block of serialised default state serves three purposes: it is parsed into the default tree, can
 * be written out as the Init file, and is the fallback when no such file can be loaded.
 */
#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/Version.h"

#include <algorithm>

using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

//==============================================================================
TornelAudioProcessor::TornelAudioProcessor()
    : plkv::PluginProcessor (numHostParameterSlots)
{
    // Set before the default state is serialised below, because those same bytes may end up on
    // disk as the Init preset.
    saveStateAsXml = true;
    undoManager.setMaxNumberOfStoredUnits (100000000, 1000);

    const double constructionRate = getSampleRate();
    // A processor that no host has prepared yet reports a rate of 0, which would be useless for
    // preparing nodes; 44100 stands in until then.
    processingRate = constructionRate > 0.0 ? constructionRate : 44100.0;

    // The controllers and the filter factory must exist before createNodes(), which dereferences
    // them to store nodes or to create engine processors.
    tubeController = std::make_unique<plkv::TubeController>();
    wavefoldController = std::make_unique<plkv::WavefoldController>();
    harmonicController = std::make_unique<plkv::HarmonicController>();
    saturationController = std::make_unique<plkv::SaturationController>();
    stepsController = std::make_unique<plkv::StepsController>();
    filterFactory = std::make_unique<plkv::TornelFilterFactory>();

    graph = std::make_unique<AudioProcessorGraphTS> (*this, 1024, constructionRate > 0.0 ? constructionRate : 44100.0);
    // Must precede createNodes(): addFixedNode() copies the graph's precision to each node it
    // adds.
    graph->setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    // These three nodes come with the graph and never pass through addFixedNode(), so their
    // precision is set by hand. An id the graph does not know is skipped.
    for (const int id : { GraphNodeIds::audioIn, GraphNodeIds::audioOut, GraphNodeIds::midiIn })
        if (auto node = graph->getNodeForId (static_cast<AudioProcessorGraphTS::NodeID> (id)))
            node->getProcessor()->setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    createNodes();
    setupData();

    // The settings file may hold newer values than this instance has seen (another instance
    // wrote it meanwhile): take them before the state is frozen as the default.
    if (globalSettings != nullptr)
        globalSettings->changeListenerCallback (nullptr);

    // The built-in default state: the state just set up, as it would be saved and read back.
    juce::MemoryBlock defaultStateBytes;
    getStateInformation (defaultStateBytes);
    defaultState = readStateTree (defaultStateBytes.getData(), defaultStateBytes.getSize());

    // The qualified call runs only the base's clean-up and skips this class's override. An invalid
    // tree, from bytes that could not be read back, is left alone.
    if (defaultState.isValid())
        plkv::PluginProcessor::sanitizeState (defaultState);

    loadInitialState (defaultStateBytes);

    // Taken after the load, so it reflects the Init preset if one was found, whereas defaultState
    // keeps the built-in values. The deep copy shields it from later edits of the live tree.
    initState = state.createCopy();

    // Set-up and the initial load must not be undoable by the user. The time stamp is then reset
    // without an undo manager, so the history stays empty.
    undoManager.clearUndoHistory();
    params.setProperty (GK::presetundotimestamp, static_cast<juce::int64> (0), nullptr);

    // Runs after the initial load, so a host's "reset to default" returns to the Init preset's
    // values rather than the built-in ones.
    for (auto* slot : hostParams)
        slot->defaultValue = slot->value.load();

    shaperTypeCache.referTo (params, PK::shapertype, nullptr);

    // Wired and prepared for the construction rate and 1024 samples until the host prepares.
    plainDone = plainRequests.load();
    // The counts are read before wiring starts. If set-up raised 3 requests, done becomes 3 and
    // nothing is pending; a fourth arriving during rewireGraph() leaves 4 against 3 and stays
    // pending.
    bypassDone = bypassRequests.load();
    rewireGraph();
    prepareGraph (graph->getSampleRate(), maxBlockSize);
    announceLatency();

    if (bypassStage.internalBypass.load())
        bypassStage.releasePending = true;

    // Started only after the first wiring and preparation, so the thread never meets a half-built
    // graph.
    rewireThread = std::make_unique<RewireThread> (*this);
    rewireThread->startThread (juce::Thread::Priority::high);
    constructed = true;

    // An LV2 host knows a slot's value only from its own writes and the plug-in's announcements.
    if (wrapperType == wrapperType_LV2)
        hostSlotEcho.attach (hostParams);
}

// After this body the members go in reverse order of declaration: the controllers first, then the
// graph with its nodes, then the filter factory. Moving a declaration in the class changes this
// order.
TornelAudioProcessor::~TornelAudioProcessor()
{
    // First: the rewiring thread works on everything below (it never waits for the message
    // thread, so this returns once its bounded step is done).
    rewireThread.reset();

    destructionExclusion.emplace();
    stopTimer();
}

// Returns the node with its concrete type, so callers can store it directly. The pointer is for
// access only; callers must not delete it. The id is recorded twice, as the graph's key and in the
// node itself, and the two must agree.
template <typename NodeType>
NodeType* TornelAudioProcessor::addFixedNode (NodeType* node, int id)
{
    node->setProcessingPrecision (graph->getProcessingPrecision());
    graph->addNode (node, static_cast<AudioProcessorGraphTS::NodeID> (id));
    node->nodeId = id;
    return node;
}

void TornelAudioProcessor::createNodes()
{
    using namespace GraphNodeIds;
    auto* g = graph.get();

    inputGainNode = addFixedNode (new plkv::AudioGainProc (g), inputGain);
    outputGainNode = addFixedNode (new plkv::AudioGainProc (g), outputGain);
    dcKillerNode = addFixedNode (new plkv::DCKillerProc (g), dcKiller);

    midiNode = addFixedNode (new plkv::MidiProc (g, globalParams), midi);
    midiNode->mapStandardControllers();

    mixerNode = addFixedNode (new plkv::NLPassthroughMixerProc (g), mixer);
    phaseCompensationNode = addFixedNode (new plkv::PhaseCompensationProc (g), phaseCompensation);

    // The dry path's alignment idles while the mixer does not hear it.
    phaseCompensationNode->setConsumer (mixerNode);
    mixerNode->setDryPathSource (phaseCompensationNode);
    // The id needs its namespace here because the member of the same name hides it, despite the
    // using directive.
    dynamicsAJunction = addFixedNode (new plkv::NodeProc (g, 2, 2), GraphNodeIds::dynamicsAJunction);
    dynamicsBJunction = addFixedNode (new plkv::NodeProc (g, 2, 2), GraphNodeIds::dynamicsBJunction);

    tubeController->node = addFixedNode (new plkv::TubeProc (g), GraphNodeIds::tube);
    // The index into engines is the "shapertype" value, not the order of creation: 0 harmonic, 1
    // tube, 2 saturation, 3 steps, 4 wavefold. Changing an index would make stored states select
    // another engine.
    engines[1] = tubeController->node;
    engines[2] = addFixedNode (saturationController->createProcessor (g), GraphNodeIds::saturation);
    stepsController->node = addFixedNode (new plkv::StepsProc (g), GraphNodeIds::steps);
    engines[3] = stepsController->node;

    lfoControllerA.node = addFixedNode (new plkv::LfoProc (g), lfoA);
    dynamicsControllerA.node = addFixedNode (new plkv::EnvFollowerProc (g), envFollowerA);
    lfoControllerB.node = addFixedNode (new plkv::LfoProc (g), lfoB);
    dynamicsControllerB.node = addFixedNode (new plkv::EnvFollowerProc (g), envFollowerB);

    engines[0] = addFixedNode (harmonicController->createProcessor (g), GraphNodeIds::harmonic);
    engines[4] = addFixedNode (wavefoldController->createProcessor (g), GraphNodeIds::wavefold);

    knobController.node = addFixedNode (new plkv::KnobProc (g), GraphNodeIds::knobs);

    // Bands A, B, C each followed by its twin: 200, 210, 201, 211, 202, 212.
    for (int k = 0; k < numFilterBands; ++k)
    {
        for (const int id : { filterBandA + k, filterTwinA + k })
        {
            auto* band = addFixedNode (new plkv::FilterProc (g), id);
            band->setFactory (filterFactory.get());
            // Bands fill the first numFilterBands places and twins the rest, although they are
            // created alternately. With three bands and k = 1, id 201 goes to place 1 and id 211
            // to place 4.
            filterController.nodes[static_cast<size_t> (id == filterBandA + k ? k : k + numFilterBands)] = band;
        }
    }

    filterController.processor = this;
    filterController.factory = filterFactory.get();

    oscilloscopeController.displayNode = addFixedNode (new plkv::SignalDisplayProc (g), signalDisplay);
    oscilloscopeController.wavelengthNode = addFixedNode (new plkv::WavelengthDetectProc (g), wavelengthDetector);

    // The place is the id's distance from analyzerPre, so the four ids must stay consecutive with
    // analyzerPre lowest.
    for (const int id : { analyzerPre, analyzerPost, analyzerDynA, analyzerDynB })
        analyzerController.nodes[static_cast<size_t> (id - analyzerPre)] = addFixedNode (new plkv::FrequencyAnalyzerProc (g), id);

    cableNodes.reserve (numCables);

    // Cable k sits at index k and has the id firstCable + k, so either can be derived from the
    // other.
    for (int k = 0; k < numCables; ++k)
        cableNodes.push_back (addFixedNode (new plkv::CableGainProc (g), firstCable + k));
}

plkv::ShaperEngineProc* TornelAudioProcessor::getEngine (int shaperType) const noexcept
{
    // The sign is tested before the cast, since a negative value would turn into a huge index.
    // With five engines, -1 and 5 both give nullptr.
    return shaperType >= 0 && shaperType < static_cast<int> (engines.size()) ? engines[static_cast<size_t> (shaperType)] : nullptr;
}

void TornelAudioProcessor::loadInitialState (const juce::MemoryBlock& defaultStateBytes)
{
    const auto initFile = getInitPresetFile();

    // An existing file is never overwritten. If the user deletes it after it was once created, the
    // flag keeps it from coming back and the built-in default is loaded instead.
    if (initFile != juce::File() && ! initFile.existsAsFile() && ! static_cast<bool> (globalParams.getProperty (GK::initpresetcreated)))
    {
        // Recorded only once the file is there: a failed write is tried again by the next instance.
        if (initFile.replaceWithData (defaultStateBytes.getData(), defaultStateBytes.getSize()))
            globalParams.setProperty (GK::initpresetcreated, true, nullptr);
    }

    // Existence is checked afresh, so a file written just above is loaded in the same run, while a
    // failed write falls through to the bytes in memory.
    if (initFile != juce::File() && initFile.existsAsFile())
        loadPresetFile (initFile);
    else
        setStateInformation (defaultStateBytes.getData(), static_cast<int> (defaultStateBytes.getSize()));
}

//==============================================================================
juce::AudioProcessorParameter* TornelAudioProcessor::getBypassParameter() const
{
    // Slot 0 is the bypass parameter, so the order of hostParams matters to the host.
    return hostParams.empty() ? nullptr : hostParams.front();
}

bool TornelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Also guards the reads of bus 0 that follow.
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;

    const int mainIn = layouts.getNumChannels (true, 0);
    const int mainOut = layouts.getNumChannels (false, 0);

    if (mainIn < 1 || mainIn > 2 || mainOut < 1 || mainOut > 2)
        return false;

    // A disabled side chain counts 0 channels and passes.
    if (layouts.inputBuses.size() > 1 && layouts.getNumChannels (true, 1) > 2)
        return false;

    // Mono to stereo is accepted, stereo to mono is refused.
    return mainOut >= mainIn;
}
