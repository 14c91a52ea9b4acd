#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "dsp/FastPow2.h"

#include <cmath>

using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

namespace
{
/** A tree value as an int, or fallback for anything that is not a finite number. */
int readIntOr (const juce::var& v, int fallback)
{
    const double d = static_cast<double> (v);
    return std::isfinite (d) ? static_cast<int> (juce::jlimit (-1.0e9, 1.0e9, d)) : fallback;
}

/** dB of a linear peak for the level meters: -1000 for silence. */
double meterDecibels (double peak) noexcept
{
    return peak > 0.0 ? plkv::fastGainToDecibels (peak) : -1000.0;
}
} // namespace

void TornelAudioProcessor::onTimer()
{
    periodicUpdate();
}

void TornelAudioProcessor::periodicUpdate()
{
    plkv::PluginProcessor::onTimer();

    // The base loads a waiting preset from its timer, here.
    if (pendingPresetPath.isEmpty())
        presetLoadWaiting = false;

    // The base does nothing while a preset file loads; neither does the rest.
    if (loadingPreset.load())
        return;

    // Host writes are in the tree now: stepped slots hold their rounded values.
    hostSlotEcho.announceDifferences();

    // Nodes queued for removal go once they agree (on this thread: removing may delete).
    for (auto it = graph->nodesToRemove.begin(); it != graph->nodesToRemove.end();)
    {
        if ((*it)->canBeRemoved())
        {
            graph->removeNode (static_cast<AudioProcessorGraphTS::NodeID> ((*it)->nodeId));
            it = graph->nodesToRemove.erase (it);
        }
        else
        {
            ++it;
        }
    }

    // A program change from MIDI becomes an editor request ("midipresetchange").
    midiNode->dispatchProgramChange (state);

    // Routing work normally happens where it is asked for, or on the rewiring thread; whatever is
    // left (a node's latency changed outside a tree write, a rebuild without a rewiring) goes the
    // same way from here.
    if (graph->rebuildRequested.exchange (false) || (graph->rebuildPending.load() && ! graph->rebuildHeld.load() && ! rewirePending()))
        requestRewire (false);

    runRewireWork();

    params.setProperty (GK::timestamp, processedTime.load(), nullptr);
    reportLatency();

    if (readIntOr (params.getProperty (GK::editorsopen), 0) < 1)
        return;

    updateEngineDisplays();

    switch (readIntOr (params.getProperty (PK::widescopetab), -1))
    {
        case 0: updateSpectra(); break;
        case 1: updateScope(); break;
        default: break;
    }

    dynamicsControllerA.updateMeter();
    dynamicsControllerB.updateMeter();

    for (int band = 0; band < GraphNodeIds::numFilterBands; ++band)
        updateFilterBandDisplay (band);

    updateLevelMeters();
}

void TornelAudioProcessor::updateEngineDisplays()
{
    const int type = readIntOr (params.getProperty (PK::shapertype), -1);
    double minimum = 0.0, maximum = 0.0;

    if (auto* engine = getEngine (type))
    {
        minimum = engine->inputRange.getMinimum();
        maximum = engine->inputRange.getMaximum();
        engine->inputRange.requestReset();

        bool moved = false;

        for (int i = 0; i < engine->getNumModulatedParameters(); ++i)
        {
            auto& p = engine->getModulatedParameter (i);

            if (p.isReadoutSwapPending())
                continue; // the audio thread has not run since the last tick: nothing new

            const float last = p.getPublishedReadout().last;
            moved = moved || last != p.previousPublishedLast;
            p.previousPublishedLast = last;
        }

        if (moved)
            if (auto tree = engineTrees[static_cast<size_t> (type)]; tree.isValid())
                tree.setProperty (GK::timestamp, processedTime.load(), nullptr);

        for (int i = 0; i < engine->getNumModulatedParameters(); ++i)
            engine->getModulatedParameter (i).swapReadout();
    }

    shaperMinMaxBinding.tree.setProperty (GK::min, minimum, nullptr);
    shaperMinMaxBinding.tree.setProperty (GK::max, maximum, nullptr);
}

void TornelAudioProcessor::updateSpectra()
{
    // Switches into the analysers, then each analyser's new curves over "freqrange".
    analyzerController.publishCurves();
}

void TornelAudioProcessor::updateScope()
{
    auto& scope = oscilloscopeController;
    auto tree = scope.data.tree;
    const bool synchronous = scope.wavelengthNode != nullptr && scope.wavelengthNode->enabled.load();
    const double period = std::max (1.0e-6, scope.wavelengthNode != nullptr ? scope.wavelengthNode->detector.getPeriod() : 0.0);

    constexpr double noSource = 1.0e20;
    double end = noSource;

    for (int i = 0; i < plkv::OscilloscopeController::numSources; ++i)
    {
        auto* store = scope.getStore (i);

        if (store == nullptr || ! scope.sourceEnabled[static_cast<size_t> (i)].load())
            continue;

        if (synchronous)
        {
            store->setPeriod (period);
            end = store->getAlignedTime();
        }
        else
        {
            end = store->getTime() - store->getSecondsPerSample();
        }
    }

    if (end == noSource)
    {
        tree.setProperty (GK::timestamp, 0.0, nullptr);
        return;
    }

    double duration = static_cast<double> (tree.getProperty (GK::duration));

    if (! std::isfinite (duration))
        duration = 0.1;

    const double start = end - 1.05 * duration;
    const double stop = std::max (end, start);

    {
        const juce::ScopedLock sl (scope.lock);

        for (int i = 0; i < plkv::OscilloscopeController::numSources; ++i)
        {
            auto& trace = scope.traces[static_cast<size_t> (i)];
            trace.clear();

            if (auto* store = scope.getStore (i))
                store->read (trace, start, stop);

            // An enabled trace without frames in the window: keep the previous picture.
            if (scope.sourceEnabled[static_cast<size_t> (i)].load() && trace.empty())
                return;
        }
    }

    tree.setProperty (GK::timestamp, end, nullptr);
}

void TornelAudioProcessor::updateFilterBandDisplay (int band)
{
    auto* node = filterController.nodes[static_cast<size_t> (band)];
    auto* twin = filterController.nodes[static_cast<size_t> (band + GraphNodeIds::numFilterBands)];
    auto tree = filterController.bands[static_cast<size_t> (band)].tree;

    if (node == nullptr || twin == nullptr)
        return;

    // The controls the band's type uses: tone stacks have bass, middle and treble instead of
    // frequency, bandwidth and slope.
    const bool toneStack = (filterController.flagsForType (tree.getProperty (GK::type)) & plkv::Filter::capToneControls) != 0;
    const int relevant[] = { toneStack ? 1 : 0, toneStack ? 4 : 1, toneStack ? 5 : 2, toneStack ? 6 : 3 };
    bool modulated = false;

    for (const int index : relevant)
    {
        const auto& p = node->getModulatedParameter (index);

        if (! p.isReadoutSwapPending())
        {
            const auto& r = p.getPublishedReadout();
            modulated = modulated || r.maximum - r.minimum > 0.0f;
        }
    }

    if (tree.isValid())
        tree.setProperty (GK::timestamp, modulated ? processedTime.load() : node->getLastRedesignTime(), nullptr);

    for (auto* n : { node, twin })
    {
        for (int i = 0; i < plkv::FilterProc::numModulatedParams; ++i)
            n->getModulatedParameter (i).swapReadout();

        n->setFrequencyClamp (plkv::pr::filterFreq.minimum, std::max (plkv::pr::filterFreq.minimum, plkv::pr::filterFreq.maximum));
    }
}

void TornelAudioProcessor::updateLevelMeters()
{
    inputGainNode->requestPeakReset();
    params.setProperty (GK::inputmeter, meterDecibels (inputGainNode->getPeakLevel()), nullptr);

    outputGainNode->requestPeakReset();
    params.setProperty (GK::outputmeter, meterDecibels (outputGainNode->getPeakLevel()), nullptr);
}
