#include "core/PluginProcessor.h"

#include "core/DataFolders.h"
#include "core/DataTree.h"
#include "core/Keys.h"
#include "core/Sanitize.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace plkv
{

using GK = GlobalKeySet;

//==============================================================================
// BypassStage

void BypassStage::setDryDelay (int samples)
{
    samples = std::max (0, samples);

    if (samples == dryDelay)
        return;

    dryDelay = samples;
    const int fade = static_cast<int> (fadeLength);

    for (auto& line : dryDelayFloat)
        line.setDelay (samples, fade);

    for (auto& line : dryDelayDouble)
        line.setDelay (samples, fade);
}

void BypassStage::reserveDryDelay (int samples)
{
    for (auto& line : dryDelayFloat)
        line.reserve (samples);

    for (auto& line : dryDelayDouble)
        line.reserve (samples);
}

void BypassStage::reserve (int numChannels, int blockSize)
{
    numChannels = std::max (numChannels, dryFloat.getNumChannels());
    blockSize = std::max (blockSize, 1);
    dryFloat.setSize (numChannels, blockSize, true, false, true);
    dryDouble.setSize (numChannels, blockSize, true, false, true);
}

void BypassStage::reset (double newSampleRate, int blockSize, bool bypassedNow, bool keepInternalBypass)
{
    internalBypass = keepInternalBypass;
    releasePending = false;
    bypassed = bypassedNow || keepInternalBypass;
    sampleRate = newSampleRate;

    // Room for the dry path of any latency up to 0.1 s without allocating on the audio thread.
    reserveDryDelay (static_cast<int> (std::ceil (0.1 * std::max (newSampleRate, 1.0))) + 256);

    for (auto& line : dryDelayFloat)
        line.restart();

    for (auto& line : dryDelayDouble)
        line.restart();

    reserve (maxChannels, blockSize);

    // Halves away from zero: 2205 samples at 44.1 kHz, 2400 at 48 kHz, 4800 at 96 kHz.
    fadeLength = std::max (1.0, std::round (std::max (newSampleRate, 1.0) * static_cast<double> (fadeSeconds)));

    const double g = bypassed ? 0.0 : 1.0;
    gain.store (g);
    targetGain = g;
    gainStep = 0.0;
    fadeRemaining.store (0.0);
    processedSamples = 0;
}

//==============================================================================
// Construction and destruction

namespace
{
    ParameterRangeFrequency makeFrequencyRange()
    {
        ParameterRangeFrequency range ("Hz", juce::Range<float> (10.0f, 30000.0f));
        range.setDisplayPoints (false,
                                { 100.0f, 1000.0f, 10000.0f },
                                { 50.0f, 500.0f, 5000.0f },
                                { 20.0f, 25.0f, 31.5f, 40.0f, 50.0f, 63.0f, 80.0f, 125.0f, 160.0f, 200.0f, 250.0f,
                                  315.0f, 400.0f, 500.0f, 630.0f, 800.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f,
                                  3150.0f, 4000.0f, 6300.0f, 8000.0f, 12500.0f, 16000.0f, 20000.0f });
        return range;
    }
} // namespace

juce::AudioProcessor::BusesProperties PluginProcessor::productBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
}

PluginProcessor::PluginProcessor (int numHostParams)
    : juce::AudioProcessor (productBuses()),
      frequencyRange (makeFrequencyRange())
{
    // Created now, on the constructing thread, so that references taken later on the audio thread
    // (offline host-write batches) only copy an existing pointer.
    juce::WeakReference<PluginProcessor> warmUpWeakReference (this);

    paramQueues = std::make_unique<ParamChangeQueues>();

    state = juce::ValueTree (GK::plugindata);
    state.addListener (this);

    guiEvents = juce::ValueTree (GK::guievents);
    state.appendChild (guiEvents, nullptr);

    params = juce::ValueTree (GK::params);
    state.appendChild (params, nullptr);
    params.setProperty (GK::wrappertype, static_cast<int> (wrapperType), nullptr);
    params.setProperty (GK::presetdesc, juce::String(), nullptr);

    globalParams = juce::ValueTree (GK::globalparams);
    state.appendChild (globalParams, nullptr);

    {
        // The defaults written into the settings file come back as a change message that every
        // instance applies on the message thread. Applied here first, under the lock, it finds
        // nothing left to change in this tree while the constructing thread is still building it.
        const juce::MessageManagerLock mmLock;
        globalSettings = std::make_unique<GlobalSettings> (state, &treeLock);
        GlobalSettings::writeMissingDefaults (globalParams);
        globalSettings->changeListenerCallback (nullptr);
    }

    valueTreePropertyChanged (globalParams, GK::tuning);

    // A negative count fails here with the container's length error.
    const auto slotCount = static_cast<size_t> (numHostParams);
    paramQueues->openGestures.reserve (32);
    paramQueues->pendingHostWrites.reserve (slotCount);
    paramQueues->hostWritesInFlight.reserve (slotCount);
    paramQueues->owedAnnouncements = std::make_unique<std::atomic<bool>[]> (slotCount);
    hostParams.reserve (slotCount);

    for (int i = 0; i < numHostParams; ++i)
    {
        auto slot = std::make_unique<HostParam> (i, "reserve" + juce::String (i));
        hostParams.push_back (slot.get());
        addParameter (slot.release());
    }

    valueTreePropertyChanged (globalParams, GK::guirate);
}

PluginProcessor::~PluginProcessor()
{
    // An editor-less host may destroy the plug-in from its own thread: keep the message thread
    // (timer, settings changes, posted writes) out until the tree and the settings link are taken
    // down. The message-manager lock comes first: a holder of the tree lock never waits for it.
    const detail::MessageThreadExclusion messageThreadExcluded;
    const ScopedTreeLock treeLocked (*this);

    stopTimer();
    masterReference.clear();
    state.removeListener (this);

    {
        const juce::ScopedLock sl (paramQueues->gestureLock);

        for (const int index : paramQueues->openGestures)
            if (index >= 0 && static_cast<size_t> (index) < hostParams.size())
                hostParams[static_cast<size_t> (index)]->endChangeGesture();

        paramQueues->openGestures.clear();
    }

    paramQueues.reset();
    globalSettings.reset();
}

//==============================================================================
// Framework overrides

const juce::String PluginProcessor::getName() const
{
    return productName;
}

int PluginProcessor::getNumPrograms()
{
    return wrapperType == wrapperType_AudioUnit ? 0 : 1;
}

const juce::String PluginProcessor::getProgramName (int)
{
    const ScopedTreeLock treeLocked (*this);
    return params.getProperty (GK::progname).toString().replaceCharacter ('/', '|');
}

void PluginProcessor::changeProgramName (int, const juce::String& newName)
{
    const ScopedTreeLock treeLocked (*this);
    params.setProperty (GK::progname, newName.replaceCharacter ('|', '/'), nullptr);
}

void PluginProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Hosts prepare from any thread; the tree writes below and the product's prepare hook must
    // not overlap the timer's or another host call's work on the same tree and graph.
    const ScopedTreeLock treeLocked (*this);

    // A host that announces no usable size gets the internal maximum; longer blocks are split.
    if (maximumExpectedSamplesPerBlock < 1)
        maximumExpectedSamplesPerBlock = maxBlockSize;

    if (maximumExpectedSamplesPerBlock > maxBlockSize)
    {
        preparedBlockSize = maxBlockSize;
        subBlockMidi.ensureSize (1024);
        prepareToPlay (sampleRate, maxBlockSize);
        return;
    }

    preparedBlockSize = maximumExpectedSamplesPerBlock;

    // Values the host set before audio starts belong to the preparation: the hook then prepares
    // the processing they ask for, and the first block already plays it.
    writePendingHostWrites();

    params.setProperty (GK::samplerate, sampleRate, nullptr);
    params.setProperty (GK::wrappertype, static_cast<int> (wrapperType), nullptr);
    params.setProperty (GK::numinch, getBus (true, 0) != nullptr ? getChannelCountOfBus (true, 0) : 0, nullptr);
    params.setProperty (GK::numoutch, getBus (false, 0) != nullptr ? getChannelCountOfBus (false, 0) : 0, nullptr);

    // A deferred preset load that still waits for the fade to the dry path keeps its internal
    // bypass: the reset starts the stage fully dry, and the next timer tick loads the preset.
    // Lowered here, the load would wait for a dry path that never comes while audio runs.
    if (getBypassParameter() != nullptr)
        bypassStage.reset (sampleRate, preparedBlockSize, isBypassParameterOn(),
                           pendingPresetPath.isNotEmpty() && bypassStage.internalBypass.load());

    // Everything processing needs is sized here, so the audio callback never allocates.
    bypassStage.reserve (BypassStage::maxChannels, preparedBlockSize);
    subBlockMidi.ensureSize (1024);
    sideChainScratchFloat.setSize (2, preparedBlockSize, true, false, true);
    sideChainScratchDouble.setSize (2, preparedBlockSize, true, false, true);

    prepareHook (sampleRate, preparedBlockSize);

    // The hook may have changed the latency: size the dry path now rather than in the first block.
    bypassStage.setDryDelay (getCurrentLatency());
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getBypassParameter() != nullptr)
        processBlock (buffer, midi);
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (getBypassParameter() != nullptr)
        processBlock (buffer, midi);
}

//==============================================================================
// Block processing

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi);
}

void PluginProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi);
}

template <typename T>
juce::AudioBuffer<T>& PluginProcessor::sideChainScratch() noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return sideChainScratchFloat;
    else
        return sideChainScratchDouble;
}

bool PluginProcessor::isBypassParameterOn() const
{
    auto* bypass = getBypassParameter();
    return bypass != nullptr && bypass->getValue() != 0.0f;
}

namespace
{
    template <typename T>
    void sanitizeChannels (juce::AudioBuffer<T>& buffer)
    {
        const int n = buffer.getNumSamples();

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            if constexpr (std::is_same_v<T, float>)
                sanitizeAndClamp (buffer.getWritePointer (ch), n, audioSanitizeSettings);
            else
                sanitizeAndClamp (buffer.getWritePointer (ch), n, audioSanitizeSettingsDouble);
        }
    }

    struct ScopedFlag
    {
        explicit ScopedFlag (bool& f) noexcept : flag (f) { flag = true; }
        ~ScopedFlag() { flag = false; }
        bool& flag;
    };

    struct ScopedRenderingThread
    {
        explicit ScopedRenderingThread (std::atomic<juce::Thread::ThreadID>& t) noexcept : thread (t)
        {
            thread.store (juce::Thread::getCurrentThreadId());
        }

        ~ScopedRenderingThread() { thread.store (nullptr); }
        std::atomic<juce::Thread::ThreadID>& thread;
    };
} // namespace

template <typename T>
void PluginProcessor::processBlockImpl (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    if (n <= 0)
        return;

    // Flush-to-zero and denormals-are-zero for the whole call; restored on every way out.
    const juce::ScopedNoDenormals noDenormals;

    const int limit = std::max (1, preparedBlockSize);

    if (n > limit)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        const int numChannels = buffer.getNumChannels();

        subBlockOffset = 0;

        for (int remaining = n; remaining > 0;)
        {
            const int len = std::min (limit, remaining);
            juce::AudioBuffer<T> view (channels, numChannels, subBlockOffset, len);

            subBlockMidi.clear();
            subBlockMidi.addEvents (midi, subBlockOffset, len, -subBlockOffset);

            processBlock (view, subBlockMidi);

            subBlockOffset += len;
            remaining -= len;
        }

        subBlockOffset = 0;
        return;
    }

    if (bypassStage.insideStage)
    {
        runProcessingPath (buffer, midi);
        return;
    }

    const ScopedFlag inside (bypassStage.insideStage);
    const ScopedRenderingThread rendering (renderingThread);

    // Audio flows, on the processing path or the dry one (the host's bypass): nothing counts as
    // idle that still gets blocks.
    lastBlockTime.store (clockSeconds());

    // An LV2 host learns the announcements owed to it at the end of this block. This thread is
    // known to be the rendering one: no question to JUCE (its message-thread query locks a mutex
    // that the message thread takes all the time), only JUCE's listener locks as each
    // announcement reaches the wrapper.
    if (wrapperType == wrapperType_LV2)
        announceOwedSlots();

    if (bypassStage.releasePending.load() && isReadyForBypassChange())
    {
        bypassStage.internalBypass = false;
        bypassStage.releasePending = false;
    }

    bypassStage.setDryDelay (getCurrentLatency());
    bypassStage.bypassed = isBypassParameterOn() || bypassStage.internalBypass.load();

    const bool ranDry = bypassStage.process (
        buffer, midi,
        [this] (juce::AudioBuffer<T>& b, juce::MidiBuffer& m) { processBlock (b, m); },
        [this] { rebuildNow(); });

    if (ranDry)
        dryBlockProcessed();

    // Offline, a latency this block's rewiring changed reaches the wrapper before the block ends:
    // an LV2 host reads it from the latency port right after, a VST3 wrapper tells its host from
    // the message thread. Not under the tree lock, which no holder keeps across a block.
    if (latencyChangedWhileRendering.exchange (false))
        announceLatency();
}

template <typename T>
void PluginProcessor::runProcessingPath (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    sanitizeChannels (buffer);

    // Hook view: the output channels, then as many side-chain channels. A missing side-chain is
    // silence, a mono one is doubled, a stereo one on a mono output is summed.
    const int numOut = getChannelCountOfBus (false, 0);
    const int numIn = getChannelCountOfBus (true, 0);
    const int numSide = getBusCount (true) > 1 ? getChannelCountOfBus (true, 1) : 0;

    auto& scratch = sideChainScratch<T>();
    scratch.setSize (2, n, true, false, true);

    auto channel = [&] (int index) { return buffer.getWritePointer (index); };
    auto copyChannel = [n] (T* dest, const T* src) { juce::FloatVectorOperations::copy (dest, src, n); };

    T* viewChannels[4] = {};
    int numViewChannels = 0;

    if (numOut == 2 && numChannels >= 2)
    {
        T* s0 = scratch.getWritePointer (0);
        T* s1 = scratch.getWritePointer (1);

        if (numIn == 2 && numSide == 2 && numChannels >= 4)
        {
            s0 = channel (2);
            s1 = channel (3);
        }
        else
        {
            // Side-chain channels start right after the main inputs; without a main input there is
            // no side-chain channel of its own.
            const int sideStart = numIn;
            const bool haveSide0 = numIn >= 1 && numSide >= 1 && sideStart < numChannels;
            const bool haveSide1 = numIn >= 1 && numSide >= 2 && sideStart + 1 < numChannels;

            if (haveSide0)
                copyChannel (s0, channel (sideStart));
            else
                juce::FloatVectorOperations::clear (s0, n);

            if (haveSide1)
                copyChannel (s1, channel (sideStart + 1));
            else if (haveSide0)
                copyChannel (s1, channel (sideStart));
            else
                juce::FloatVectorOperations::clear (s1, n);

            if (numIn == 1)
                copyChannel (channel (1), channel (0));
        }

        viewChannels[0] = channel (0);
        viewChannels[1] = channel (1);
        viewChannels[2] = s0;
        viewChannels[3] = s1;
        numViewChannels = 4;
    }
    else if (numOut == 1 && numChannels >= 1)
    {
        viewChannels[0] = channel (0);

        if (numIn == 1 && numSide >= 1 && numChannels >= 2)
        {
            if (numSide >= 2 && numChannels >= 3)
                juce::FloatVectorOperations::add (channel (1), channel (2), n);

            viewChannels[1] = channel (1);
        }
        else
        {
            viewChannels[1] = scratch.getWritePointer (0);
            juce::FloatVectorOperations::clear (viewChannels[1], n);
        }

        numViewChannels = 2;
    }
    else
    {
        // Layouts the product never accepts: the hook sees the buffer's own channels.
        numViewChannels = std::min (numChannels, 4);

        for (int ch = 0; ch < numViewChannels; ++ch)
            viewChannels[ch] = channel (ch);
    }

    juce::AudioBuffer<T> view (viewChannels, numViewChannels, n);

    // Offline, every host write takes effect in the block in which the host sent it: written into
    // the tree here, on this thread, under the tree lock (whose holders never wait for another
    // thread, so the wait is bounded). In real time the timer writes them and this thread takes no
    // lock of the tree.
    if (isNonRealtime())
        pushHostParameterChangesToPluginData (false);

    if constexpr (std::is_same_v<T, float>)
        processFloatHook (view, midi);
    else
        processDoubleHook (view, midi);

    sanitizeChannels (buffer);
}

void PluginProcessor::setProcessingLatency (int samples)
{
    samples = std::max (0, samples);
    processingLatency.store (samples);

    if (samples == announcedLatency.load())
        return;

    // Offline only the rendering thread rewires: a host that renders faster than real time must
    // not hear the old latency for as long as the message thread takes.
    if (isNonRealtime() && isRenderingThread())
        latencyChangedWhileRendering = true;
    else
        latencyAnnouncer.triggerAsyncUpdate();
}

void PluginProcessor::announceLatency()
{
    jassert (! isTreeLockHeldByThisThread());

    // One announcer at a time (a host's prepare and the message thread), so the host hears the
    // values in the order they were set.
    const juce::ScopedLock sl (latencyAnnounceLock);
    const int latency = processingLatency.load();

    if (announcedLatency.exchange (latency) != latency)
        setLatencySamples (latency);
}

bool PluginProcessor::isRenderingThread() const noexcept
{
    const auto thread = renderingThread.load();
    return thread != nullptr && thread == juce::Thread::getCurrentThreadId();
}

double PluginProcessor::clockSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

//==============================================================================
// Base hooks

void PluginProcessor::prepareHook (double, int) {}
void PluginProcessor::processFloatHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void PluginProcessor::processDoubleHook (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}
void PluginProcessor::rebuildNow() {}
void PluginProcessor::dryBlockProcessed() {}
bool PluginProcessor::isReadyForBypassChange() { return true; }
void PluginProcessor::migrateLoadedState (juce::ValueTree&) {}
void PluginProcessor::afterStateLoaded() {}
bool PluginProcessor::isStateAcceptable (const juce::ValueTree&) { return true; }

void PluginProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (tree == globalParams)
    {
        if (key == GK::tuning)
            GlobalSettings::applyTuning (tree.getProperty (key));
        else if (key == GK::guirate)
            startTimer (GlobalSettings::timerIntervalForGuiRate (tree.getProperty (key)));
    }
    else if (tree == params)
    {
        if (key == GK::progname)
            programChanged = true;
    }
}

void PluginProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Only the root's own request channel: a node of that type elsewhere is plain data.
    if (parent != guiEvents)
        return;

    // Requests never arrive with a loaded state: one that appears while a state merges is dropped.
    if (! stateMergeRunning)
        handleGuiEvent (child);

    if (parent.indexOf (child) >= 0)
        parent.removeChild (child, nullptr);
}

//==============================================================================
// Timer

void PluginProcessor::timerCallback()
{
    // The whole tick, the product's periodic work included, writes the tree as one writer.
    const ScopedTreeLock treeLocked (*this);
    onTimer();
    timerClock += getTimerInterval() * 0.001;
}

void PluginProcessor::onTimer()
{
    if (loadingPreset.load())
        return;

    // Offline the rendering thread writes every host write in the block it came with; taken here
    // too, a batch could land between two of the host's writes, at a moment that depends on the
    // clock, and two bounces of one session would differ.
    if (! isNonRealtime())
        pushHostParameterChangesToPluginData (false);

    announceOwedHostValues();
    endIdleChangeGestures();

    if (programChanged.exchange (false))
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));

    if (pendingPresetPath.isNotEmpty())
    {
        const double now = clockSeconds();

        if (bypassStage.isFullyDry() || now - lastBlockTime.load() >= 0.25)
        {
            const auto path = std::exchange (pendingPresetPath, juce::String());
            loadPresetFile (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());

            if (bypassStage.internalBypass.load())
                bypassStage.releasePending = true;
        }
    }
}

//==============================================================================
// Host parameter slots

HostParam* PluginProcessor::bindHostParam (const juce::ValueTree& node, const juce::Identifier& key,
                                           const ParameterRange* range, const juce::String& name,
                                           const juce::String& shortName, int index)
{
    if (index < 0 || static_cast<size_t> (index) >= hostParams.size() || range == nullptr)
        return nullptr;

    auto* slot = hostParams[static_cast<size_t> (index)];
    bool wasBound = false, moves = false, infoChanges = false;

    {
        const auto before = slot->binding();
        wasBound = before->processor == this;
        moves = before->tree != node || before->key != key || before->range != range;
        infoChanges = before->name != name || before->shortName != (shortName.isEmpty() ? name : shortName)
                      || before->range->getUnit (0.0f) != range->getUnit (0.0f);
    }

    if (! slot->bind (*this, node, key, *range, name, shortName, directTargetFor (node, key)) || ! wasBound)
        return slot;

    // A slot moved to another control shows that control's value and name: the host learns both,
    // or its automation lane and the state it saves keep the old control's value.
    if (moves)
        announceHostValue (index);

    if (infoChanges)
        announceParameterInfoChange();

    return slot;
}

std::shared_ptr<const HostParam::DirectTarget> PluginProcessor::directTargetFor (const juce::ValueTree& node,
                                                                                 const juce::Identifier& key) const
{
    for (const auto& entry : directTargets)
        if (entry.key == key && entry.node == node && node.isValid())
            return entry.target;

    return {};
}

void PluginProcessor::setDirectTarget (const juce::ValueTree& node, const juce::Identifier& key, HostParam::DirectTarget target)
{
    const ScopedTreeLock treeLocked (*this);

    // Entries of nodes taken out of the state (breakpoints of an earlier list) go too.
    directTargets.erase (std::remove_if (directTargets.begin(), directTargets.end(),
                                         [&] (const DirectTargetEntry& e)
                                         { return (e.node == node && e.key == key) || ! e.node.getParent().isValid(); }),
                         directTargets.end());

    if (target)
        directTargets.push_back ({ node, key, std::make_shared<const HostParam::DirectTarget> (std::move (target)) });

    // Slots that mirror the property already take the hand-over now.
    for (auto* slot : hostParams)
    {
        const auto b = slot->binding();

        if (b->processor == this && b->tree == node && b->key == key)
            slot->bind (*this, node, key, *b->range, b->name, b->shortName, directTargetFor (node, key));
    }
}

void PluginProcessor::handHostWritesTo (const DataTree& data, const std::vector<juce::Identifier>& keys)
{
    for (const auto& key : keys)
        if (const auto found = data.propertyCallbacks.find (key); found != data.propertyCallbacks.end() && found->second)
            setDirectTarget (data.tree, key, [callback = found->second] (double value) { callback (juce::var (value)); });
}

void PluginProcessor::queueHostNotification (int index, float normalisedValue)
{
    if (static_cast<size_t> (static_cast<unsigned> (index)) >= hostParams.size())
        return;

    auto* slot = hostParams[static_cast<size_t> (index)];

    if (initState.isValid() && ! loadingPreset.load())
    {
        {
            const juce::ScopedLock sl (paramQueues->gestureLock);

            if (paramQueues->openGestures.insert (index).second)
                slot->beginChangeGesture();
        }

        lastGestureTime = timerClock;
    }

    sendHostAnnouncement (*slot, normalisedValue);
}

void PluginProcessor::announceHostValue (int index)
{
    if (static_cast<size_t> (static_cast<unsigned> (index)) >= hostParams.size())
        return;

    auto* slot = hostParams[static_cast<size_t> (index)];
    sendHostAnnouncement (*slot, slot->getValue());
}

void PluginProcessor::sendHostAnnouncement (HostParam& slot, float normalisedValue)
{
    auto& q = *paramQueues;

    // Until the product's initial state is in place (construction) no host listens, and a repeat
    // from the timer would reach one that is still setting the instance up.
    auto owe = [this, &q, &slot]
    {
        if (! initState.isValid())
            return;

        q.owedAnnouncements[static_cast<size_t> (slot.index)].store (true);
        q.announcementsOwed.store (true);
    };

    if (wrapperType == wrapperType_LV2)
    {
        if (isRenderingThread())
            slot.sendValueChangedMessageToListeners (normalisedValue);
        else
            owe();

        return;
    }

    slot.sendValueChangedMessageToListeners (normalisedValue);

    if (! juce::MessageManager::existsAndIsCurrentThread())
        owe();
}

void PluginProcessor::announceParameterInfoChange()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
    else
        paramQueues->parameterInfoOwed.store (true);
}

void PluginProcessor::announceOwedHostValues()
{
    auto& q = *paramQueues;
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    if (onMessageThread && q.parameterInfoOwed.exchange (false))
        updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));

    if (wrapperType == wrapperType_LV2 ? isRenderingThread() : onMessageThread)
        announceOwedSlots();
}

void PluginProcessor::announceOwedSlots()
{
    auto& q = *paramQueues;

    if (! q.announcementsOwed.load() || ! q.announcementsOwed.exchange (false))
        return;

    // The value each slot has now: a later change since the first announcement has been announced
    // (and owed) itself.
    for (size_t i = 0; i < hostParams.size(); ++i)
        if (q.owedAnnouncements[i].exchange (false))
            hostParams[i]->sendValueChangedMessageToListeners (hostParams[i]->getValue());
}

bool ParamChangeQueues::SlotOrder::operator() (const HostParam* a, const HostParam* b) const noexcept
{
    return a->index < b->index;
}

void PluginProcessor::queueHostWrite (HostParam& slot)
{
    auto& q = *paramQueues;
    const juce::ScopedLock sl (q.hostWriteLock);
    q.pendingHostWrites.insert (&slot);
    q.hostWritesPending.store (true);
}

void PluginProcessor::pushHostParameterChangesToPluginData (bool async)
{
    if (! paramQueues->hostWritesPending.load())
        return;

    if (async)
    {
        juce::WeakReference<PluginProcessor> weak (this);

        juce::MessageManager::callAsync ([weak]
        {
            if (auto* p = weak.get())
            {
                const ScopedTreeLock treeLocked (*p);
                p->writePendingHostWrites();
            }
        });

        return;
    }

    // Any thread, the audio thread included while the host renders offline: the tree lock makes
    // this thread the tree's only writer, and nothing here waits for the message thread.
    const ScopedTreeLock treeLocked (*this);
    writePendingHostWrites();
}

void PluginProcessor::writePendingHostWrites()
{
    auto& q = *paramQueues;

    {
        const juce::ScopedLock sl (q.hostWriteLock);

        // A batch in flight is being written by this very thread (a tree listener pushed again):
        // the new writes wait for the next push.
        if (! q.hostWritesInFlight.empty() || q.pendingHostWrites.empty())
            return;

        q.hostWritesInFlight.insert (q.hostWritesInFlight.end(), q.pendingHostWrites.begin(), q.pendingHostWrites.end());
        q.pendingHostWrites.clear();
        q.hostWritesPending.store (false);
    }

    // The binding each slot has as the batch starts: only the batch's own writes re-bind slots
    // from here on (this thread holds the tree lock).
    for (auto* slot : q.hostWritesInFlight)
        slot->batchGeneration = slot->binding()->generation;

    // Written without hostWriteLock: the tree writes call out to listeners.
    for (auto* slot : q.hostWritesInFlight)
    {
        const auto write = slot->pendingWrite.exchange (0);

        if (write == 0)
            continue;

        juce::ValueTree node;
        juce::Identifier key;
        float newValue = 0.0f;
        bool dropped = false;

        {
            const auto b = slot->binding();
            const auto madeFor = HostParam::generationOfWrite (write);

            if (madeFor == b->generation)
            {
                newValue = b->value.load();
            }
            else if (madeFor == slot->batchGeneration)
            {
                // Re-bound by an earlier write of this batch (HostParam::bind read it the same way).
                newValue = b->range->limitValue (b->range->convertFrom0to1 (HostParam::positionOfWrite (write)));
                b->value.store (newValue);
            }
            else
            {
                dropped = true;
            }

            node = b->tree;
            key = b->key;
        }

        // Made for a binding the slot no longer has: its value belongs to another control. The
        // host, which believes it wrote it, learns the slot's value instead.
        if (dropped)
        {
            announceHostValue (slot->index);
            continue;
        }

        if (! node.isValid())
            continue;

        slot->writingFromHost = true;
        node.setProperty (key, static_cast<double> (newValue), nullptr);
        slot->writingFromHost = false;
    }

    for (auto* slot : q.hostWritesInFlight)
    {
        slot->batchGeneration = 0;

        // Bindings these slots left: what dropped writes drove goes back to the tree's value, and
        // those no reader holds any more go.
        slot->settleReplacedBindings();
    }

    const juce::ScopedLock sl (q.hostWriteLock);
    q.hostWritesInFlight.clear();
}

void PluginProcessor::endIdleChangeGestures()
{
    auto& q = *paramQueues;

    {
        const juce::ScopedLock sl (q.gestureLock);

        if (q.openGestures.empty())
            return;
    }

    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;

    if (timerClock - lastGestureTime < 0.1)
        return;

    const juce::ScopedLock sl (q.gestureLock);

    for (const int index : q.openGestures)
        hostParams[static_cast<size_t> (index)]->endChangeGesture();

    q.openGestures.clear();
}

//==============================================================================
// Data folders

juce::File PluginProcessor::getUserDataFolder()
{
    return plkv::getUserDataFolder();
}

juce::File PluginProcessor::getDataSubfolder (const juce::String& name)
{
    return plkv::getDataSubfolder (name);
}

juce::File PluginProcessor::getInitPresetFile()
{
    const auto folder = getDataSubfolder (presetsFolderName);

    if (folder == juce::File())
        return {};

    return folder.getChildFile (juce::String (initPresetName) + "." + presetFileExtension);
}

} // namespace plkv
