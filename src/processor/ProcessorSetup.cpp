#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"

#include <cmath>

using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using SK = plkv::SaturationKeys;
using DK = plkv::DynamicsKeys;

namespace
{
/** A tree value as a double, NaN when it is not a number. */
double toDouble (const juce::var& v)
{
    return static_cast<double> (v);
}

/** Appends a new child to parent after it was filled (the subtrees are built apart first). */
juce::ValueTree appendNew (juce::ValueTree& parent, juce::ValueTree child)
{
    parent.appendChild (child, nullptr);
    return child;
}
/** The mixer's wet share: the dry/wet percentage unless exactly one solo switch is on. */
double mixOf (double percent, bool soloDirect, bool soloShaped)
{
    if (soloDirect == soloShaped)
        return juce::jlimit (0.0, 1.0, percent * 0.01);

    return soloDirect ? 0.0 : 1.0;
}
} // namespace

void TornelAudioProcessor::setupData()
{
    auto root = state;

    // Settings shared by all instances: only what the settings file did not bring.
    if (! globalParams.hasProperty (GK::midich))
        globalParams.setProperty (GK::midich, 0, nullptr);

    if (! globalParams.hasProperty (GK::cycleallpresets))
        globalParams.setProperty (GK::cycleallpresets, false, nullptr);

    if (! globalParams.hasProperty (GK::hosttimesync))
        globalParams.setProperty (GK::hosttimesync, true, nullptr);

    setupParams();

    oscilloscopeController.setupData (root, [this] { requestRewire (false); });
    analyzerController.setupData (root, [this] { requestRewire (false); });

    // LFOs A and B.
    {
        juce::ValueTree lfoList (plkv::LfoKeys::lfolist);
        root.appendChild (lfoList, nullptr);

        plkv::LFOController* lfos[] = { &lfoControllerA, &lfoControllerB };

        for (int i = 0; i < 2; ++i)
        {
            juce::ValueTree lfo (plkv::LfoKeys::lfo);
            lfos[i]->attachToList (i, lfo);
            lfoList.appendChild (lfo, nullptr);
            lfos[i]->attachToData (i, lfo, this);
        }
    }

    setupKnobs (root);
    setupDynamics (root);
    setupFilters (root);
    setupHarmonic (root);
    setupTube (root);
    setupEngines (root);
    setupCableList (root);
    handHostWritesToNodes();

    requestRewire (false);
}

void TornelAudioProcessor::handHostWritesToNodes()
{
    // Each of these callbacks only publishes values to nodes or counts a rewiring request: safe
    // on the host's audio thread. Routing values reach the wiring when the tree follows (pushed by
    // the rewiring thread in real time, by the rendering thread offline).
    handHostWritesTo (paramsBinding, { PK::shapertype, PK::renderquality, PK::inputgain, PK::inputphase, PK::outputgain,
                                       PK::outputphase, PK::dckillerfreq });

    // The mix from the three slots, which hold what their properties will.
    for (const auto& key : { PK::drywetmix, PK::solodirect, PK::soloshaped })
        setDirectTarget (params, key, [this] (double) { setMixFromSlots(); });

    std::vector<juce::Identifier> harmonicKeys { PK::clippreenabled, PK::clippreknee, PK::clippostenabled, PK::clippostknee };

    for (const auto& keys : { plkv::HarmonicKeys::levels(), plkv::HarmonicKeys::phases() })
        harmonicKeys.insert (harmonicKeys.end(), keys.begin(), keys.end());

    handHostWritesTo (harmonicController->data, harmonicKeys);

    handHostWritesTo (wavefoldController->data, { PK::asym, PK::clippostknee });
    plkv::WavefoldController::bindBreakpointSlots (*this, wavefoldController->data.tree, wavefoldController->node);

    // The lookahead moves the node's latency, which is set where the tree is written.
    handHostWritesTo (dynamicsControllerA.band, { DK::dynamode, DK::windowtime, GK::attack, GK::release, GK::threshold,
                                                  GK::softknee, GK::amp });

    filterController.handHostWritesTo (*this);
}

void TornelAudioProcessor::setupParams()
{
    paramsBinding.setTree (params, nullptr);
    auto& p = paramsBinding;
    auto rewireBehindBypass = [this] (const juce::var&) { requestRewire (true); };
    auto mix = [this] (const juce::var&) { setMix(); };

    p.tree.setProperty (GK::progname, "Init", nullptr);
    p.tree.setProperty (GK::presetdesc, "Click to edit this preset description.", nullptr);

    p.tree.setProperty (GK::bypass, false, nullptr);
    bindHostParam (p.tree, GK::bypass, &plkv::pr::onOff, "Bypass", "Bypass", 0);

    p.tree.setProperty (GK::timestamp, 0.0, nullptr);

    p.setPropertyWithCallback (PK::shapertype, 0, rewireBehindBypass);
    bindHostParam (p.tree, PK::shapertype, &plkv::pr::shaperType, "Shaper Type", "ShaprTyp", 1);

    p.setPropertyWithCallback (PK::renderquality, 1, rewireBehindBypass);
    bindHostParam (p.tree, PK::renderquality, &plkv::pr::renderQuality, "Quality", "Quality", 2);

    // The gain nodes get the value the slot reports: a preset's 100 dB is the range's 20 dB.
    auto gainOf = [] (plkv::AudioGainProc*& node)
    {
        return [&node] (const juce::var& v) { node->setParameter (0, static_cast<double> (plkv::pr::ioGain.limitValue (toDouble (v)))); };
    };
    auto phaseOf = [this] (std::atomic<bool>& inverted)
    {
        return [this, &inverted] (const juce::var& v)
        {
            inverted = static_cast<bool> (v);
            requestRewire (true);
        };
    };

    p.setPropertyWithCallback (PK::inputgain, 0.0, gainOf (inputGainNode));
    bindHostParam (p.tree, PK::inputgain, &plkv::pr::ioGain, "Input Gain", "InGain", 3);

    p.setPropertyWithCallback (PK::inputphase, false, phaseOf (inputPhaseInverted));
    bindHostParam (p.tree, PK::inputphase, &plkv::pr::phase, "Input Phase", "InPhase", 4);

    p.setPropertyWithCallback (PK::outputgain, 0.0, gainOf (outputGainNode));
    bindHostParam (p.tree, PK::outputgain, &plkv::pr::ioGain, "OutputGain", "OutGain", 9);

    p.setPropertyWithCallback (PK::outputphase, false, phaseOf (outputPhaseInverted));
    bindHostParam (p.tree, PK::outputphase, &plkv::pr::phase, "Output Phase", "OutPhase", 10);

    p.setPropertyWithCallback (PK::drywetmix, 100.0, mix);
    bindHostParam (p.tree, PK::drywetmix, &plkv::pr::percent, "Dry Wet Mix", "DryWet", 6);

    p.setPropertyWithCallback (PK::solodirect, false, mix);
    bindHostParam (p.tree, PK::solodirect, &plkv::pr::onOff, "Solo Direct", "SoloDir", 7);

    p.setPropertyWithCallback (PK::soloshaped, false, mix);
    bindHostParam (p.tree, PK::soloshaped, &plkv::pr::onOff, "Solo Shaped", "SoloShp", 8);

    p.tree.setProperty (PK::deltamode, false, nullptr);
    p.addPropertyCallback (PK::deltamode, rewireBehindBypass);

    p.tree.setProperty (PK::widescopetab, 0, nullptr);
    p.tree.setProperty (GK::testsignal, 0, nullptr);
    p.tree.setProperty (GK::inputmeter, -100.0, nullptr);
    p.tree.setProperty (GK::outputmeter, -100.0, nullptr);

    p.setPropertyWithCallback (PK::dckillerfreq, 2.5, [this] (const juce::var& v) { setDcKillerFrequency (v); });
    bindHostParam (p.tree, PK::dckillerfreq, &plkv::pr::dcKillFreq, "DC Kill Freq", "DcKill", 5);

    p.tree.setProperty (PK::visibleenvlfotab, 2, nullptr);

    juce::ValueTree minMax (PK::shaperminmax);
    minMax.setProperty (GK::min, 0.0, nullptr);
    minMax.setProperty (GK::max, 0.0, nullptr);
    p.tree.appendChild (minMax, nullptr);
    shaperMinMaxBinding.setTree (minMax, nullptr);

    p.setPropertyWithCallback (PK::linphaseprocessing, false, rewireBehindBypass);

    // Display measurements run only while an editor reads them.
    p.addPropertyCallback (GK::editorsopen, [this] (const juce::var& v)
    {
        const double open = v.isVoid() ? 0.0 : static_cast<double> (v);
        setDisplaysActive (std::isfinite (open) && open >= 1.0);
    });
}

void TornelAudioProcessor::setDisplaysActive (bool editorOpen)
{
    // The last editor closed: what it showed goes with it, so that the next one starts from
    // nothing measured before it opened (curves and levels come anew from its first tick).
    if (displaysActive && ! editorOpen)
    {
        for (int k = 0; k < plkv::FrequencyAnalyzerController::numAnalyzers; ++k)
            for (const bool second : { false, true })
                if (auto curve = analyzerController.curveTree (k, second); curve.isValid())
                    curve.removeProperty (GK::vd, nullptr);

        params.setProperty (GK::inputmeter, -1000.0, nullptr);
        params.setProperty (GK::outputmeter, -1000.0, nullptr);
    }

    displaysActive = editorOpen;

    if (auto* display = oscilloscopeController.displayNode)
        display->displays.setOpen (editorOpen);

    if (auto* detector = oscilloscopeController.wavelengthNode)
        detector->displays.setOpen (editorOpen);

    for (auto* analyzer : analyzerController.nodes)
        if (analyzer != nullptr)
            analyzer->displays.setOpen (editorOpen);

    for (auto* gain : { inputGainNode, outputGainNode })
        if (gain != nullptr)
            gain->displays.setOpen (editorOpen);

    for (auto* engine : engines)
        if (engine != nullptr)
            engine->displays.setOpen (editorOpen);
}

void TornelAudioProcessor::setMix()
{
    // The percentage as the slot reports it (a NaN is the range's default).
    const double percent = static_cast<double> (plkv::pr::percent.limitValue (toDouble (params.getProperty (PK::drywetmix))));
    mixerNode->setParameter (0, mixOf (percent, static_cast<bool> (params.getProperty (PK::solodirect)),
                                       static_cast<bool> (params.getProperty (PK::soloshaped))));
}

void TornelAudioProcessor::setMixFromSlots()
{
    mixerNode->setParameter (0, mixOf (static_cast<double> (hostParams[6]->value.load()), hostParams[7]->value.load() != 0.0f,
                                       hostParams[8]->value.load() != 0.0f));
}

void TornelAudioProcessor::setDcKillerFrequency (const juce::var& value)
{
    double f = toDouble (value);

    // As the slot reports it (a NaN the range's default, beyond an end that end), except that a
    // value of at least 0.4 is taken as it is: typed as 0.4 it is 0.4 Hz, while the range's own
    // lowest value, "off", is 0.4 in single precision, a hair above.
    if (! (f >= 0.4))
        f = static_cast<double> (plkv::pr::dcKillFreq.limitValue (f));
    else
        f = std::min (f, static_cast<double> (plkv::pr::dcKillFreq.maximum));

    // The lowest value of the range, exactly as the range holds it, reads "off".
    if (f == static_cast<double> (plkv::pr::dcKillFreq.minimum))
        f = 0.0;

    dcKillerNode->setCutoff (f);

    for (auto* engine : engines)
        if (engine != nullptr)
            engine->getDCKiller().setCutoff (static_cast<double> (static_cast<float> (f)));
}

void TornelAudioProcessor::setupKnobs (juce::ValueTree root)
{
    using KK = plkv::KnobKeys;

    juce::ValueTree knobs (KK::knobs);
    knobs.setProperty (KK::knob1val, 0.0, nullptr);
    knobs.setProperty (KK::knob1name, "a", nullptr);
    knobs.setProperty (KK::knob2val, 0.0, nullptr);
    knobs.setProperty (KK::knob2name, "b", nullptr);
    knobs.setProperty (KK::knob3val, 0.0, nullptr);
    knobs.setProperty (KK::knob3name, "c", nullptr);
    appendNew (root, knobs);

    knobController.attachToData (knobs, this);
}

void TornelAudioProcessor::setupDynamics (juce::ValueTree root)
{
    auto rewireBehindBypass = [this] { requestRewire (true); };

    juce::ValueTree bandA (DK::dynamics);
    dynamicsControllerA.initData (0, bandA, this);
    dynamicsControllerA.attachToData (bandA, rewireBehindBypass, params);
    appendNew (root, bandA);

    juce::ValueTree bandB (DK::dynamics2);
    dynamicsControllerB.initData (1, bandB, this);
    dynamicsControllerB.attachToData (bandB, rewireBehindBypass, params);
    appendNew (root, bandB);
}

void TornelAudioProcessor::setupFilters (juce::ValueTree root)
{
    // The position of the type named "peak" (any case), -1 without one.
    int peak = -1;

    for (int i = 0; i < filterFactory->size() && peak < 0; ++i)
        if (juce::String (filterFactory->getPrototype (i).getName()).equalsIgnoreCase ("peak"))
            peak = i;

    juce::ValueTree filters (GK::filters);
    filters.setProperty (GK::visibletab, 0, nullptr);

    const double frequencies[] = { 250.0, 1000.0, 4000.0 };

    for (int k = 0; k < GraphNodeIds::numFilterBands; ++k)
    {
        juce::ValueTree band (GK::filter);
        filterController.bands[static_cast<size_t> (k)].setTree (band, nullptr);
        band.setProperty (GK::freq, frequencies[k], nullptr);
        band.setProperty (GK::gain, 0.0, nullptr);
        band.setProperty (GK::bw, 1.0, nullptr);
        band.setProperty (GK::poles, 2.0, nullptr);
        band.setProperty (GK::slope, 12.04, nullptr);
        band.setProperty (GK::enabled, false, nullptr);
        band.setProperty (GK::type, peak, nullptr);
        band.setProperty (GK::position, FilterPosition::output, nullptr);
        band.setProperty (GK::bass, 5.0, nullptr);
        band.setProperty (GK::middle, 5.0, nullptr);
        band.setProperty (GK::treble, 5.0, nullptr);
        filters.appendChild (band, nullptr);
        filterController.bindHostParameters (k, this);
    }

    appendNew (root, filters);
    filterController.attachToData (filters, [this] { requestRewire (true); });
}

void TornelAudioProcessor::setupHarmonic (juce::ValueTree root)
{
    using HK = plkv::HarmonicKeys;

    juce::ValueTree harmonic (HK::harmonic);

    // Range bounds as the ranges hold them, in single precision.
    const double levelOff = static_cast<double> (plkv::pr::harmonicLevel.minimum);
    const double hardKnee = static_cast<double> (plkv::pr::knee.minimum);

    for (int i = 0; i < plkv::HarmonicProc::numHarmonics; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const auto number = juce::String (i + 1);

        harmonic.setProperty (HK::levels()[n], i == 0 ? 0.0 : levelOff, nullptr);
        bindHostParam (harmonic, HK::levels()[n], &plkv::pr::harmonicLevel, "Harmonic Level " + number, "HarmLev" + number, 11 + 2 * i);
        harmonic.setProperty (HK::phases()[n], false, nullptr);
        bindHostParam (harmonic, HK::phases()[n], &plkv::pr::phase, "Harmonic Phase " + number, "HarmPhs" + number, 12 + 2 * i);
    }

    harmonic.setProperty (PK::clippreenabled, plkv::saturatorType::off, nullptr);
    bindHostParam (harmonic, PK::clippreenabled, &plkv::pr::clipFunction, "Harmonic Pre-Clip", "HarmPreC", 27);
    harmonic.setProperty (PK::clippreknee, hardKnee, nullptr);
    bindHostParam (harmonic, PK::clippreknee, &plkv::pr::knee, "Harmonic Pre-Clip Knee", "HarmPreK", 28);
    harmonic.setProperty (PK::clippostenabled, plkv::saturatorType::off, nullptr);
    bindHostParam (harmonic, PK::clippostenabled, &plkv::pr::clipFunction, "Harmonic Post-Clip", "HarmPosC", 29);
    harmonic.setProperty (PK::clippostknee, hardKnee, nullptr);
    bindHostParam (harmonic, PK::clippostknee, &plkv::pr::knee, "Harmonic Post-Clip Knee", "HarmPosK", 30);

    appendNew (root, harmonic);
    harmonicController->attachToData (harmonic, [this] { requestRewire (true); }, {});
    engineTrees[0] = harmonic;
}

void TornelAudioProcessor::setupTube (juce::ValueTree root)
{
    using TK = plkv::TubeKeys;

    juce::ValueTree tube (TK::tube);
    tube.setProperty (TK::tubedistortion, 50.0, nullptr);
    tube.setProperty (TK::tubefloor, 25.0, nullptr);
    tube.setProperty (PK::clippostenabled, plkv::saturatorType::off, nullptr);
    tube.setProperty (PK::clippostknee, static_cast<double> (plkv::pr::knee.minimum), nullptr);
    appendNew (root, tube);

    // Its controller binds host slots 31 to 34; a new output stage type needs a preparation.
    tubeController->attachToData (tube, this, [this] { requestRewire (true); }, {});
    engineTrees[1] = tube;
}

void TornelAudioProcessor::setupSteps (juce::ValueTree root)
{
    using StK = plkv::StepsKeys;

    juce::ValueTree steps (StK::steps);
    steps.setProperty (StK::steps_n, 3.0, nullptr);
    steps.setProperty (StK::stepsslope, 0.0, nullptr);
    steps.setProperty (StK::stepsskew, 0.4, nullptr);
    steps.setProperty (PK::clippostknee, 0.0, nullptr);
    appendNew (root, steps);

    // Its controller binds host slots 43 to 46.
    stepsController->attachToData (steps, this, {});
    engineTrees[3] = steps;
}

void TornelAudioProcessor::setupEngines (juce::ValueTree root)
{
    auto rewireBehindBypass = [this] { requestRewire (true); };

    // Saturation; its controller binds host slots 35 to 42.
    {
        juce::ValueTree saturation (SK::saturation);
        saturation.setProperty (GK::drive, 0.0, nullptr);
        saturation.setProperty (GK::type, plkv::saturationType::classic, nullptr);
        saturation.setProperty (SK::softkneeneg, static_cast<double> (plkv::pr::knee.maximum), nullptr);
        saturation.setProperty (SK::softkneelink, true, nullptr);
        saturation.setProperty (SK::softkneepos, static_cast<double> (plkv::pr::knee.maximum), nullptr);
        saturation.setProperty (SK::floorpos, static_cast<double> (plkv::pr::saturationFloor.minimum), nullptr);
        saturation.setProperty (SK::floorneg, static_cast<double> (plkv::pr::saturationFloor.minimum), nullptr);
        saturation.setProperty (SK::floorlink, true, nullptr);
        appendNew (root, saturation);

        saturationController->attachToData (saturation, this, rewireBehindBypass, {});
        engineTrees[2] = saturation;
    }

    setupSteps (root);

    // Wavefold: the default polygon of two breakpoints; slots 47 to 62 follow the breakpoints,
    // those of absent breakpoints carry names only.
    {
        juce::ValueTree wavefold (PK::wavefold);
        juce::ValueTree breakpoints (PK::breakpointlist);

        for (const auto& [x, y] : { std::pair { 0.25, 0.25 }, std::pair { 1.0, 1.0 } })
        {
            juce::ValueTree breakpoint (PK::breakpoint);
            breakpoint.setProperty (PK::xp, x, nullptr);
            breakpoint.setProperty (PK::yp, y, nullptr);
            breakpoints.appendChild (breakpoint, nullptr);
        }

        wavefold.appendChild (breakpoints, nullptr);
        wavefold.setProperty (PK::asym, false, nullptr);
        wavefold.setProperty (PK::clippostknee, 0.0, nullptr);

        // Breakpoint n's coordinates on slots 47 + 2 (n - 1) and 48 + 2 (n - 1); the slots of
        // breakpoints 3 to 8 mirror no tree until they exist (the controller re-binds them).
        plkv::WavefoldController::bindBreakpointSlots (*this, wavefold);
        bindHostParam (wavefold, PK::asym, &plkv::pr::wavefoldSymmetry, "Wavefold Asym", "Wvfldasy", 63);
        bindHostParam (wavefold, PK::clippostknee, &plkv::pr::knee, "Wavefold Clip Knee", "Wvfldclk", 64);
        appendNew (root, wavefold);

        // A new breakpoint count or mode needs the node prepared again: behind the bypass. A slot
        // bound to another breakpoint tells the host its value (bindHostParam).
        wavefoldController->processor = this;
        wavefoldController->attachToData (wavefold, [this] { requestRewire (true); }, {});
        engineTrees[4] = wavefold;
    }
}

void TornelAudioProcessor::setupCableList (juce::ValueTree root)
{
    juce::ValueTree cables (GK::cablelist);
    appendNew (root, cables);
    cableListBinding.setTree (cables, &undoManager);

    cableListBinding.onPropertyChanged = [this] (juce::ValueTree& tree, juce::Identifier key)
    {
        if (key == GK::source || key == GK::target || key == GK::enabled)
        {
            requestRewire (false);
            return;
        }

        if (key != GK::amp || ! tree.hasType (GK::cable))
            return;

        const int position = cableListBinding.tree.indexOf (tree);

        if (position < 0 || position >= static_cast<int> (cableNodes.size()))
            return;

        const double amp = toDouble (tree.getProperty (GK::amp));

        if (std::isfinite (amp))
            cableNodes[static_cast<size_t> (position)]->setParameter (0, juce::jlimit (-100.0, 100.0, amp) * 0.01);
    };

    cableListBinding.onChildAdded = [this] (juce::ValueTree&, juce::ValueTree&) { requestRewire (false); };
    cableListBinding.onChildRemoved = [this] (juce::ValueTree&, juce::ValueTree&, int) { requestRewire (false); };
}
