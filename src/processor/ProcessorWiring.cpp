/*
 * Turns the state tree into one plain routing value and applies it to the audio graph. readRouting
 * collects the settings and replaces unusable numbers as it goes; rewireConnections rebuilds the
 * connections from that value and stores it in wiredRouting; rewireGraph runs both, then hands the
 * quality, phase and delay settings to the nodes. The stored value feeds the next read: when the
 * engine or quality choice is missing or not finite, the one already wired stays in force.
 */
#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "processor/OscilloscopeController.h"

#include <cmath>
#include <limits>

using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using DK = plkv::DynamicsKeys;

namespace
{
/** A tree value as an int (truncated), or fallback when it is not a finite number. */
int readInt (const juce::var& v, int fallback)
{
    // A missing property arrives as a void var, which would convert to 0 and pass for a real
    // choice, so it is caught before the conversion.
    if (v.isVoid())
        return fallback;

    const double d = static_cast<double> (v);

    if (! std::isfinite (d))
        return fallback;

    // Clamping first keeps the cast defined, as converting a double outside int's range is
    // undefined behaviour: 3e12 becomes 1000000000, while 2.9 simply truncates to 2.
    return static_cast<int> (juce::jlimit (-1.0e9, 1.0e9, d));
}

/** A host-bound choice as its slot reports it (limited to the slot's range), as an int. */
int readInt (const juce::var& v, const plkv::ParameterRange& range, int fallback)
{
    // The range limit runs before the truncation, so a number beyond the range lands on one of its
    // ends; the fallback serves a missing property or a limited value that is still not finite.
    return v.isVoid() ? fallback : readInt (juce::var (static_cast<double> (range.limitValue (static_cast<double> (v)))), fallback);
}

/** A switch: a number other than 0 (a NaN counts as off). */
bool readBool (const juce::var& v)
{
    if (v.isBool())
        return static_cast<bool> (v);

    // A void var, as read from a missing property or an invalid tree, converts to 0 and so counts
    // as off.
    const double d = static_cast<double> (v);
    return std::isfinite (d) && d != 0.0;
}
} // namespace

RoutingSettings TornelAudioProcessor::readRouting() const
{
    RoutingSettings r;
    const auto& previous = wiredRouting;

    r.shaperType = readInt (params.getProperty (PK::shapertype), previous.shaperType);

    const int busOutputs = getBus (false, 0) != nullptr ? getChannelCountOfBus (false, 0) : 2;
    // Only one or two channels are ever wired: a stored 6 gives 2, a stored 0 gives 1, and an
    // unusable value follows the channel count of output bus 0.
    r.numOutputChannels = readInt (params.getProperty (GK::numoutch), busOutputs) >= 2 ? 2 : 1;

    // A band without a child in the tree keeps its initial -1, which sortBands leaves unconnected.
    if (const auto filters = state.getChildWithName (GK::filters); filters.isValid())
    {
        r.hasFilters = true;

        // Only the three bands that have nodes.
        for (int k = 0; k < GraphNodeIds::numFilterBands && k < filters.getNumChildren(); ++k)
            r.bandPositions[static_cast<size_t> (k)] = readInt (filters.getChild (k).getProperty (GK::position), plkv::pr::filterPosition, -1);
    }

    const juce::ValueTree bands[2] = { state.getChildWithName (DK::dynamics), state.getChildWithName (DK::dynamics2) };

    for (size_t b = 0; b < 2; ++b)
    {
        r.sidechain[b] = readBool (bands[b].getProperty (GK::sidechain));
        r.sidechainListen[b] = readBool (bands[b].getProperty (GK::sidechainlisten));
    }

    const auto scope = state.getChildWithName (plkv::OscilloscopeKeys::signaldisplay);
    r.scopeEnvA = readBool (scope.getProperty (plkv::OscilloscopeKeys::envenabled));
    r.scopeEnvB = readBool (scope.getProperty (plkv::OscilloscopeKeys::env2enabled));
    r.scopeInput = readBool (scope.getProperty (plkv::OscilloscopeKeys::preenabled));
    r.scopeOutput = readBool (scope.getProperty (plkv::OscilloscopeKeys::postenabled));

    const auto analyzer = state.getChildWithName (plkv::FrequencyAnalyzerController::analyzerType);
    r.analyzerPre = readBool (analyzer.getProperty (GK::analyzerpreenabled));
    r.analyzerPost = readBool (analyzer.getProperty (GK::analyzerpostenabled));
    r.analyzerDynA = readBool (analyzer.getProperty (PK::analyzerdynaenabled));
    r.analyzerDynB = readBool (analyzer.getProperty (PK::analyzerdynbenabled));

    const auto cables = cableListBinding.tree;
    r.numRules = std::min (cables.getNumChildren(), GraphNodeIds::numCables);

    for (int k = 0; k < r.numRules; ++k)
    {
        const auto rule = cables.getChild (k);
        auto& out = r.rules[static_cast<size_t> (k)];
        out.source = readInt (rule.getProperty (GK::source), 0);
        out.target = readInt (rule.getProperty (GK::target), 0);
        out.enabled = readBool (rule.getProperty (GK::enabled));

        const double amp = static_cast<double> (rule.getProperty (GK::amp));
        // NaN marks an unusable amount, because 0 is a valid one; rewireConnections tests for it
        // before touching the cable.
        out.amp = std::isfinite (amp) ? juce::jlimit (-100.0, 100.0, amp) : std::numeric_limits<double>::quiet_NaN();
    }

    r.renderQuality = readInt (params.getProperty (PK::renderquality), previous.renderQuality);
    r.deltaMode = readBool (params.getProperty (PK::deltamode));
    r.linearPhase = readBool (params.getProperty (PK::linphaseprocessing));
    r.inputPhaseInverted = inputPhaseInverted.load();
    r.outputPhaseInverted = outputPhaseInverted.load();

    // An empty engine slot counts as one stage, the same value stagesOfSelectedEngine gives for a
    // type outside the array.
    for (size_t i = 0; i < engines.size(); ++i)
        r.engineStages[i] = engines[i] != nullptr ? engines[i]->getAntialiasingStageCount() : 1;

    return r;
}

void TornelAudioProcessor::rewireConnections (const RoutingSettings& routing)
{
    graph->rewire ([this, &routing]
    {
        graph->isStereo = routing.isStereo();

        // Amounts reach the second callback as gains, percent times 0.01: 50 becomes 0.5, and a
        // NaN stays NaN through the multiplication.
        forEachConnection (
            routing,
            [this] (int sourceNode, int sourceChannel, int destNode, int destChannel)
            {
                graph->addConnection (static_cast<AudioProcessorGraphTS::NodeID> (sourceNode), sourceChannel,
                                      static_cast<AudioProcessorGraphTS::NodeID> (destNode), destChannel);
            },
            [this] (int rule, double gain)
            {
                // A rule without a usable amount keeps the cable's previous one.
                if (std::isfinite (gain))
                    cableNodes[static_cast<size_t> (rule)]->setParameter (0, gain);
            });
    });

    wiredRouting = routing;
}

void TornelAudioProcessor::rewireGraph()
{
    const auto routing = readRouting();
    rewireConnections (routing);

    const auto quality = qualitySettingsFor (routing.renderQuality);
    plkv::EngineSettings settings;
    settings.factor = quality.factor;
    settings.antialiasingMode = quality.antialiasingMode;
    settings.linearPhase = routing.linearPhase;
    settings.deltaMode = routing.deltaMode;

    // Every engine, in the path or not, so that switching engines needs nothing more.
    for (const int type : { 1, 3, 2, 0, 4 })
        if (auto* engine = getEngine (type))
            engine->applyEngineSettings (settings);

    // The dry path's alignment; reconfiguring restarts its delays, so only on a change.
    const std::array<int, 3> compensation { quality.factor, routing.stagesOfSelectedEngine(), routing.linearPhase ? 1 : 0 };

    // The three values act as one key: with quality 0, a selected engine reporting 3 stages and
    // linear phase on, it is { 4, 3, 1 }, and a change in any of them reconfigures the node.
    if (compensation != phaseCompensationSetting)
    {
        phaseCompensationNode->configure (compensation[0], compensation[1], routing.linearPhase);
        phaseCompensationSetting = compensation;
    }

    if (inputGainNode->isPhaseInverted() != routing.inputPhaseInverted)
        inputGainNode->setPhaseInverted (routing.inputPhaseInverted);

    if (outputGainNode->isPhaseInverted() != routing.outputPhaseInverted)
        outputGainNode->setPhaseInverted (routing.outputPhaseInverted);
}
