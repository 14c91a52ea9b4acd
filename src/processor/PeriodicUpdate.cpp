#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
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

    // The base does nothing while a preset file loads; neither does the rest.
    if (loadingPreset.load())
        return;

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

    if (plainRewireDeferred.exchange (false) && ! rewireNeedsBypass() && ! graph->rebuildHeld.load())
        applyPlainRewire();

    applyBypassRewireIfReady (false);

    params.setProperty (GK::timestamp, processedTime.load(), nullptr);

    graph->applyPendingRebuild();
    reportLatency();

    if (readIntOr (params.getProperty (GK::editorsopen), 0) < 1)
        return;

    updateEngineDisplays();

    dynamicsControllerA.updateMeter();
    dynamicsControllerB.updateMeter();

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

void TornelAudioProcessor::updateLevelMeters()
{
    inputGainNode->requestPeakReset();
    params.setProperty (GK::inputmeter, meterDecibels (inputGainNode->getPeakLevel()), nullptr);

    outputGainNode->requestPeakReset();
    params.setProperty (GK::outputmeter, meterDecibels (outputGainNode->getPeakLevel()), nullptr);
}
