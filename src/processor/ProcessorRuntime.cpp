#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"

#include <cmath>

using GK = plkv::GlobalKeySet;

namespace
{
// Longest latency the dry path of the bypass may have to follow: a dynamics lookahead of
// ceil (0.05 * rate) samples in front of the slowest engine (150 samples), with room to spare.
int longestProductLatency (double sampleRate) noexcept
{
    return static_cast<int> (std::ceil (0.05 * std::max (sampleRate, 44100.0))) + 256;
}
} // namespace

//==============================================================================
// Requests

bool TornelAudioProcessor::rewireNeedsBypass() const noexcept
{
    return bypassRequests.load() != bypassDone.load();
}

bool TornelAudioProcessor::rewirePending() const noexcept
{
    return plainRequests.load() != plainDone.load() || rewireNeedsBypass();
}

bool TornelAudioProcessor::isTreeThread() noexcept
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

double TornelAudioProcessor::graphRate() const noexcept
{
    // The host's rate; before the host has set one, the rate the graph was prepared at.
    if (getSampleRate() > 0.0)
        return getSampleRate();

    return graph->getSampleRate() > 0.0 ? graph->getSampleRate() : 44100.0;
}

bool TornelAudioProcessor::isAudioIdle() const noexcept
{
    return clockSeconds() - lastBlockTime.load() > 0.25;
}

void TornelAudioProcessor::requestRewire (bool needsBypass)
{
    if (needsBypass)
    {
        // The audio thread asks the base for its bypass at the next block; the timer rewires
        // once the dry path is fully in.
        ++bypassRequests;
        return;
    }

    ++plainRequests;

    if (! constructed)
        return;

    if (! isTreeThread())
    {
        plainRewireDeferred = true;
        return;
    }

    // While a state merges, its end (afterStateLoaded) rewires; a pending rewiring behind bypass
    // covers this one.
    if (graph->rebuildHeld.load() || loadingPreset.load() || rewireNeedsBypass())
        return;

    applyPlainRewire();
}

void TornelAudioProcessor::applyPlainRewire()
{
    const auto requests = plainRequests.load();
    rewireConnections (readRouting());
    plainDone = requests;

    graph->applyPendingRebuild();
    reportLatency();
}

bool TornelAudioProcessor::applyBypassRewireIfReady (bool force)
{
    if (! rewireNeedsBypass())
        return false;

    if (! force && (loadingPreset.load() || (! bypassStage.isFullyDry() && ! isAudioIdle())))
        return false;

    bypassRewireRunning = true;

    const auto plain = plainRequests.load();
    const auto bypass = bypassRequests.load();

    {
        // No processing hook runs while the dry path is fully in; should audio resume after a
        // pause meanwhile, rendering waits here rather than meet a half-changed graph.
        const juce::ScopedLock sl (graph->getCallbackLock());
        rewireGraph();
        prepareGraphNodes (graphRate(), preparedBlockSize);
    }

    plainDone = plain;
    bypassDone = bypass;
    bypassRewireRunning = false;

    reportLatency();

    // A deferred preset load still to come keeps the bypass: the base releases it after the load.
    if (bypassRaisedForRewire.exchange (false) && pendingPresetPath.isEmpty() && ! loadingPreset.load())
        bypassStage.releasePending = true;

    return true;
}

//==============================================================================
// Preparation

void TornelAudioProcessor::prepareGraphNodes (double sampleRate, int numSamples)
{
    graph->setRateAndBufferSizeDetails (sampleRate, numSamples);
    graph->prepareToPlay (sampleRate, numSamples);
    graph->publishConnectionMasks();
    graph->hasProcessedBlock = false;
}

void TornelAudioProcessor::prepareGraph (double sampleRate, int numSamples)
{
    prepareGraphNodes (sampleRate, numSamples);
    reportLatency();
}

void TornelAudioProcessor::reportLatency()
{
    const int latency = graph->getLatencySamples();

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void TornelAudioProcessor::prepareHook (double sampleRate, int numSamples)
{
    // The graph's endpoints follow the hook's view: the main outputs, then as many side-chain
    // channels.
    const bool stereo = getChannelCountOfBus (false, 0) >= 2;
    graph->setPlayConfigDetails (stereo ? 4 : 2, stereo ? 2 : 1, sampleRate, numSamples);

    // Any pending wiring first, so that the engines are prepared with their new settings and
    // report the latency that goes with them.
    if (rewirePending())
    {
        const auto plain = plainRequests.load();
        const auto bypass = bypassRequests.load();
        rewireGraph();
        plainDone = plain;
        bypassDone = bypass;
        plainRewireDeferred = false;
    }

    prepareGraph (sampleRate, numSamples);

    scratchBuffer.setSize (4, numSamples, true, false, true);

    bypassStage.reserveDryDelay (longestProductLatency (sampleRate));

    if (bypassRaisedForRewire.exchange (false) && bypassStage.internalBypass.load() && pendingPresetPath.isEmpty())
        bypassStage.releasePending = true;
}

void TornelAudioProcessor::afterStateLoaded()
{
    if (graph == nullptr)
        return;

    graph->rebuildHeld = false;

    if (! constructed)
        return;

    // The host learns the loaded values now, at its next block, also those the load gave
    // without a tree change (a slot re-bound to nothing, a host write equal to the loaded value).
    hostSlotEcho.announceDifferences();

    // While no audio flows, or while the base's dry path is fully in (a deferred preset load),
    // nothing renders: a routing change of the load is applied now, before the base fades back.
    if (rewireNeedsBypass())
    {
        if (bypassStage.isFullyDry() || isAudioIdle())
            applyBypassRewireIfReady (true);

        return;
    }

    if (isAudioIdle())
    {
        if (plainRequests.load() != plainDone.load())
        {
            const auto plain = plainRequests.load();
            rewireConnections (readRouting());
            plainDone = plain;
        }

        prepareGraph (graphRate(), preparedBlockSize);
        return;
    }

    if (plainRequests.load() != plainDone.load() && isTreeThread())
        applyPlainRewire();
}

//==============================================================================
// Processing

void TornelAudioProcessor::rebuildNow() {}

bool TornelAudioProcessor::isReadyForBypassChange()
{
    return ! rewireNeedsBypass() && ! bypassRewireRunning.load() && ! graph->rebuildPending.load() && ! graph->building.load();
}

void TornelAudioProcessor::processFloatHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (scratchBuffer.getNumChannels() != numChannels || scratchBuffer.getNumSamples() != numSamples)
        scratchBuffer.setSize (numChannels, numSamples, false, false, true);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch);
        double* out = scratchBuffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
            out[i] = static_cast<double> (in[i]);
    }

    processDoubleHook (scratchBuffer, midi);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double* in = scratchBuffer.getReadPointer (ch);
        float* out = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
            out[i] = static_cast<float> (in[i]);
    }
}

void TornelAudioProcessor::processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    // A rewiring behind bypass: ask the base for its dry path; the timer does the rest.
    if (! loadingPreset.load() && rewireNeedsBypass() && ! bypassStage.internalBypass.load())
    {
        bypassRaisedForRewire = true;
        bypassStage.internalBypass = true;
    }

    const double sampleRate = graphRate();

    juce::AudioPlayHead::CurrentPositionInfo info;
    const bool hasPosition = plkv::fillHostPosition (*this, info);
    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    graph->hostPositionValid = hasPosition;

    if (hasPosition)
    {
        if (info.bpm == 0.0)
            info.bpm = 120.0;

        graph->transportInfo = info;

        if (info.timeInSeconds != 0.0)
            graph->blockEndTime = info.timeInSeconds + numSamples / graph->getSampleRate();

        if (info.isPlaying != graph->lastIsPlaying)
        {
            graph->reset();
            graph->lastIsPlaying = info.isPlaying;
        }
    }
    else
    {
        graph->transportInfo = juce::AudioPlayHead::CurrentPositionInfo();
    }

    graph->runningTime = processedTime.load();

    if (! graph->isSuspended())
        graph->processBlock (buffer, midi);

    // A node's latency changed while it processed: the next build recomputes the compensation.
    if (graph->rebuildRequested.exchange (false))
        graph->rebuildPending = true;

    processedTime = processedTime.load() + numSamples / sampleRate;
    graph->hasProcessedBlock = true;
}

//==============================================================================
bool plkv::fillHostPosition (const PluginProcessor& processor, juce::AudioPlayHead::CurrentPositionInfo& info)
{
    info = juce::AudioPlayHead::CurrentPositionInfo();

    auto* playHead = processor.getPlayHead();

    if (playHead == nullptr)
        return false;

    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return false;

    const double rate = processor.getSampleRate();
    const int offset = processor.subBlockOffset;
    const double offsetSeconds = rate > 0.0 ? offset / rate : 0.0;

    if (const auto sig = position->getTimeSignature())
    {
        info.timeSigNumerator = sig->numerator;
        info.timeSigDenominator = sig->denominator;
    }

    if (const auto loop = position->getLoopPoints())
    {
        info.ppqLoopStart = loop->ppqStart;
        info.ppqLoopEnd = loop->ppqEnd;
    }

    if (const auto frameRate = position->getFrameRate())
        info.frameRate = *frameRate;

    if (const auto seconds = position->getTimeInSeconds())
        info.timeInSeconds = *seconds + offsetSeconds;

    if (const auto bpm = position->getBpm())
        info.bpm = *bpm;

    if (const auto barStart = position->getPpqPositionOfLastBarStart())
        info.ppqPositionOfLastBarStart = *barStart;

    if (const auto ppq = position->getPpqPosition())
        info.ppqPosition = *ppq + offsetSeconds * (info.bpm / 60.0);

    if (const auto origin = position->getEditOriginTime())
        info.editOriginTime = *origin;

    if (const auto samples = position->getTimeInSamples())
        info.timeInSamples = *samples + offset;

    info.isPlaying = position->getIsPlaying();
    info.isRecording = position->getIsRecording();
    info.isLooping = position->getIsLooping();
    return true;
}
