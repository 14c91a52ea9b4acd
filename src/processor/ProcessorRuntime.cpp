#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "processor/DCMemoryCarry.h"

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

double TornelAudioProcessor::graphRate() const noexcept
{
    return processingRate.load();
}

bool TornelAudioProcessor::isAudioIdle() const noexcept
{
    return clockSeconds() - lastBlockTime.load() > 0.25;
}

bool TornelAudioProcessor::nothingPlays() const noexcept
{
    // Offline the clock says nothing about the render: a slow block must not turn a faded
    // rewiring into one at once, or two bounces of one session would differ.
    if (isNonRealtime())
        return ! playedSincePrepare.load();

    return ! playedSincePrepare.load() || isAudioIdle();
}

bool TornelAudioProcessor::isDryPathIn() const noexcept
{
    return dryConfirmed.load() && bypassStage.internalBypass.load() && bypassStage.isFullyDry();
}

void TornelAudioProcessor::requestRewire (bool needsBypass)
{
    if (needsBypass)
        ++bypassRequests;
    else
        ++plainRequests;

    // The constructor and prepare wire once at their end; a state load (its merge, or a preset
    // file) does in afterStateLoaded.
    if (! constructed.load() || preparing.load() || graph->rebuildHeld.load() || loadingPreset.load())
        return;

    // Offline only the rendering thread rewires, in its processing hook, so that a bounce repeats
    // to the sample whatever other threads do; its own host writes are picked up there too.
    if (isRenderingThread() || isNonRealtime())
        return;

    if (isTreeLockHeldByThisThread())
    {
        // A writer of the tree (timer, editor, state load, a host's thread): the work may happen
        // here. While nothing plays, only a rewiring behind bypass needs the graph prepared again.
        if (rewireNeedsBypass() && nothingPlays() && rewireAndPrepare (RewireMoment::nothingPlays))
            return;

        if (! rewireNeedsBypass())
            applyPlainRewire();

        // Behind the bypass: the audio thread asks for the dry path at its next block, and the
        // rewiring thread waits for it.
        if (rewireNeedsBypass())
            wakeRewireThread();

        return;
    }

    // Any other thread only counts: a host write delivered to a binding may come on the host's
    // real-time audio thread, which neither allocates nor takes a lock. The rewiring thread finds
    // the request when it next looks. The message thread keeps applying a plain rewiring at once
    // (no host write asks for one).
    if (! rewireNeedsBypass() && juce::MessageManager::existsAndIsCurrentThread())
    {
        const ScopedTreeLock treeLocked (*this);
        applyPlainRewire();
    }
}

void TornelAudioProcessor::wakeRewireThread()
{
    if (rewireThread != nullptr)
        rewireThread->notify();
}

bool TornelAudioProcessor::rewireAndPrepare (RewireMoment moment)
{
    auto momentHolds = [this, moment] { return moment == RewireMoment::nothingPlays ? nothingPlays() : isDryPathIn(); };

    // A block that meets the callback lock is silent: not before the moment, while the processed
    // path may still be heard (a rewiring thread that waited for the tree lock while the request
    // turned into one behind the bypass, a state load while audio plays).
    if (! momentHolds())
        return false;

    bypassRewireRunning = true;

    const auto plain = plainRequests.load();
    const auto bypass = bypassRequests.load();
    bool done = false;

    {
        // No block starts while this lock is held: the moment holds for the whole rewiring.
        const juce::ScopedLock sl (graph->getCallbackLock());

        if (momentHolds())
        {
            const DCMemoryCarry dcMemory (*this);
            rewireGraph();
            prepareGraphNodes (graphRate(), preparedBlockSize);

            // Behind the bypass the signal goes on: so does the DC removal.
            if (moment == RewireMoment::dryPathIn)
                dcMemory.restore (*this);

            done = true;

            // Still under the lock: a block that starts after it finds the graph freshly prepared.
            if (moment == RewireMoment::nothingPlays)
                playedSincePrepare = false;
        }
    }

    if (done)
    {
        plainDone = plain;
        bypassDone = bypass;
    }

    bypassRewireRunning = false;

    if (! done)
        return false;

    // The output is dry (or nothing plays): the host hears of the new latency now.
    reportLatency();

    // A deferred preset load still to come keeps the bypass: the base releases it after the load.
    if (bypassRaisedForRewire.exchange (false) && ! presetLoadWaiting.load() && ! loadingPreset.load())
        bypassStage.releasePending = true;

    return true;
}

void TornelAudioProcessor::applyPlainRewire()
{
    const auto requests = plainRequests.load();
    const auto routing = readRouting();

    if (! nothingPlays())
    {
        // The connections this routing gives, with every node's latency as it is now (a node's
        // own latency may have changed): a new compiled latency must not reach running audio, nor
        // a new delay of a connection that stays (its alignment would restart from zeros).
        const auto connections = graph->connectionSetOf ([&routing] (auto&& connect)
        {
            forEachConnection (
                routing,
                [&connect] (int sourceNode, int sourceChannel, int destNode, int destChannel)
                {
                    connect (static_cast<AudioProcessorGraphTS::NodeID> (sourceNode), sourceChannel,
                             static_cast<AudioProcessorGraphTS::NodeID> (destNode), destChannel);
                },
                [] (int, double) {});
        });

        if (const auto trial = graph->trialWithConnections (connections);
            trial.latency != graph->getLatencySamples() || trial.changesRunningDelays)
        {
            ++bypassRequests;
            wakeRewireThread();
            return;
        }
    }

    rewireConnections (routing);
    plainDone = requests;

    graph->applyPendingRebuild();
    reportLatency();
}

bool TornelAudioProcessor::runRewireWork()
{
    // Offline the rendering thread does it all (applyRewiresBeforeRendering, rebuildNow).
    if (isNonRealtime())
        return false;

    // In real time, host writes reached their nodes at once; the tree follows here, without the
    // message thread, so that routing values reach the wiring and the editor shows them whatever
    // the timer does.
    if (paramQueues->hostWritesPending.load())
        pushHostParameterChangesToPluginData (false);

    if (! rewirePending())
        return false;

    // Cheap checks first: while the fade to the dry path runs there is nothing to lock for.
    if (rewireNeedsBypass() && ! nothingPlays() && ! isDryPathIn())
        return true;

    const ScopedTreeLock treeLocked (*this);

    // Their ends carry out what is pending.
    if (! constructed.load() || preparing.load() || graph->rebuildHeld.load() || loadingPreset.load())
        return false;

    if (! rewirePending())
        return false;

    if (rewireNeedsBypass() && nothingPlays() && rewireAndPrepare (RewireMoment::nothingPlays))
        return false;

    if (rewireNeedsBypass())
        return ! rewireAndPrepare (RewireMoment::dryPathIn);

    applyPlainRewire();
    return rewireNeedsBypass();
}

void TornelAudioProcessor::RewireThread::run()
{
    while (! threadShouldExit())
    {
        // The audio thread never wakes anyone (that would take a lock): while a rewiring waits for
        // the dry path, look every millisecond. While audio flows, look every 20 ms for requests
        // that were only counted and host writes the tree has not taken yet (a routing request
        // starts its 50 ms fade at the next block, so the rewiring is ready when the fade ends);
        // otherwise now and then. Writers of the tree wake this thread at once.
        if (owner.runRewireWork())
            wait (1);
        else
            wait (owner.isAudioIdle() ? 100 : 20);
    }
}

//==============================================================================
// Preparation

void TornelAudioProcessor::prepareGraphNodes (double sampleRate, int numSamples)
{
    graph->setRateAndBufferSizeDetails (sampleRate, numSamples);
    graph->prepareToPlay (sampleRate, numSamples);
    graph->hasProcessedBlock = false;
}

void TornelAudioProcessor::prepareGraph (double sampleRate, int numSamples)
{
    prepareGraphNodes (sampleRate, numSamples);
    reportLatency();
}

void TornelAudioProcessor::reportLatency()
{
    setProcessingLatency (graph->getLatencySamples());
}

void TornelAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    bool outermost = false;

    {
        // Under the tree lock, so that no other writer's request falls between the flag and the hook.
        const ScopedTreeLock treeLocked (*this);
        outermost = ! preparing.exchange (true);
        plkv::PluginProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);

        if (outermost)
            preparing = false;
    }

    // Hosts read the latency when prepare returns: told here, on the host's thread, without the
    // tree lock (a host may wait for its render thread inside the notification).
    if (outermost && ! isTreeLockHeldByThisThread())
        announceLatency();
}

void TornelAudioProcessor::prepareHook (double sampleRate, int numSamples)
{
    // The host sets its rate on a thread of its own; the rewiring thread and the audio thread
    // read this copy.
    if (sampleRate > 0.0)
        processingRate = sampleRate;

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
    }

    prepareGraph (sampleRate, numSamples);

    scratchBuffer.setSize (4, numSamples, true, false, true);

    bypassStage.reserveDryDelay (longestProductLatency (sampleRate));

    // Nothing has played since this preparation: routing changes are wired at once until the
    // first block.
    playedSincePrepare = false;
    dryConfirmed = false;

    if (bypassRaisedForRewire.exchange (false) && bypassStage.internalBypass.load() && ! presetLoadWaiting.load())
        bypassStage.releasePending = true;
}

void TornelAudioProcessor::afterStateLoaded()
{
    if (graph == nullptr)
        return;

    graph->rebuildHeld = false;

    if (! constructed.load() || preparing.load())
        return;

    // The host learns the loaded values now, at its next block, also those the load gave
    // without a tree change (a slot re-bound to nothing, a host write equal to the loaded value).
    hostSlotEcho.announceDifferences();

    // Offline the rendering thread wires the loaded state before its next block.
    if (isNonRealtime() && ! isRenderingThread())
        return;

    // Nothing plays: the loaded state is wired and prepared at once, the first block plays it.
    if (nothingPlays() && rewireAndPrepare (RewireMoment::nothingPlays))
        return;

    if (rewireNeedsBypass())
    {
        // A deferred preset file loads while the base's dry path is in: the routing it brings is
        // in place before the base fades back. Otherwise the audio thread asks for the dry path
        // at its next block and the rewiring thread waits for it.
        if (! rewireAndPrepare (RewireMoment::dryPathIn))
            wakeRewireThread();

        return;
    }

    if (plainRequests.load() != plainDone.load())
    {
        // Offline, the processing hook does it; the real-time audio thread leaves it to the
        // rewiring thread, which finds it when it next looks.
        if (isRenderingThread())
            return;

        applyPlainRewire();
    }
}

//==============================================================================
// Processing

void TornelAudioProcessor::raiseBypassForRewire() noexcept
{
    if (! loadingPreset.load() && rewireNeedsBypass() && ! bypassStage.internalBypass.load())
    {
        bypassRaisedForRewire = true;
        bypassStage.internalBypass = true;
    }
}

void TornelAudioProcessor::rebuildNow()
{
    // Only the end of a fade into the internal bypass matters here.
    if (! bypassStage.internalBypass.load() || ! bypassStage.isFullyDry())
        return;

    dryConfirmed = true;

    if (isNonRealtime() && rewireNeedsBypass() && ! loadingPreset.load())
    {
        // Offline: rewire and prepare here, on the rendering thread (allocating is fine), so the
        // bounce never waits for another thread.
        const ScopedTreeLock treeLocked (*this);
        rewireAndPrepare (RewireMoment::dryPathIn);
    }
}

void TornelAudioProcessor::dryBlockProcessed()
{
    // Dry already (the host's bypass, or a rewiring waiting): a pending rewiring needs no fade.
    raiseBypassForRewire();

    if (! bypassStage.internalBypass.load())
        return;

    rebuildNow();
}

void TornelAudioProcessor::applyRewiresBeforeRendering()
{
    if (! rewirePending() || loadingPreset.load() || graph->rebuildHeld.load())
        return;

    const ScopedTreeLock treeLocked (*this);

    // Nothing has played since the last prepare: at once, and the block renders the new routing.
    if (! playedSincePrepare.load() && rewireAndPrepare (RewireMoment::nothingPlays))
        return;

    if (! rewireNeedsBypass() && plainRequests.load() != plainDone.load())
        applyPlainRewire();
}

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
    // This block runs the processing path: the dry path is not (or no longer) fully in.
    dryConfirmed = false;

    // Offline, routing work that needs no fade happens here, before the block is rendered.
    if (isNonRealtime())
        applyRewiresBeforeRendering();

    // A rewiring behind bypass: ask the base for its dry path.
    raiseBypassForRewire();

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
            graph->blockEndTime = info.timeInSeconds + numSamples / sampleRate;

    }
    else
    {
        graph->transportInfo = juce::AudioPlayHead::CurrentPositionInfo();
    }

    graph->runningTime = processedTime.load();

    {
        // A rewiring without a fade holds this lock while it rewires and prepares the graph
        // (nothing plays then): this block is silent instead of waiting for it.
        const juce::ScopedTryLock sl (graph->getCallbackLock());

        if (! sl.isLocked())
        {
            buffer.clear();
            return;
        }

        // Raised under that lock: from here on, routing changes go behind the bypass.
        playedSincePrepare = true;

        if (hasPosition && info.isPlaying != graph->lastIsPlaying)
        {
            graph->resetNodesFromAudioThread();
            graph->lastIsPlaying = info.isPlaying;
        }

        if (! graph->isSuspended())
            graph->processBlock (buffer, midi);
    }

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
