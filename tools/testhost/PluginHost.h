#pragma once

// Loads a VST3 or LV2 build through JUCE's hosting classes and renders audio through it, editor-less.
// Header-only, so the command-line host and the end-to-end tests run the very same hosting code.
// Everything here runs on one thread, the message thread, and so do the processing calls.

#include "JuceAssertionWatch.h"
#include "TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#if ! JUCE_MODAL_LOOPS_PERMITTED
 #error "The test host runs JUCE's message loop in steps (runDispatchLoopUntil): build JUCE with JUCE_MODAL_LOOPS_PERMITTED=1"
#endif

namespace testhost
{

//==============================================================================
/** Runs the message loop (timers, async updates) for the given wall-clock time, at least 1 ms.
    A real host's message thread runs beside its audio thread; this host is single-threaded, so it
    lets the message loop run between steps. The plug-in's timer moves host writes into its state. */
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (std::max (1, milliseconds));
}

/** Runs the message loop until `done` holds or `milliseconds` have passed; returns `done()`. For
    effects of other threads and of the message loop, which a busy machine may run seconds late. */
template <typename Condition>
bool pumpUntil (Condition done, int milliseconds = 20000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        pumpMessages (10);

    return done();
}

//==============================================================================
enum class FormatKind
{
    vst3,
    lv2
};

inline juce::String toString (FormatKind kind) { return kind == FormatKind::vst3 ? "VST3" : "LV2"; }

/** Parameters that JUCE's VST3 wrapper adds to carry MIDI controllers ("MIDI CC <channel>|<cc>"). */
inline bool isMidiCcParameter (const juce::AudioProcessorParameter& p)
{
    return p.getName (1024).startsWith ("MIDI CC ");
}

/** A plug-in path resolved to one format: the .vst3 bundle, or the .lv2 bundle folder. */
struct PluginLocation
{
    FormatKind kind = FormatKind::vst3;
    juce::File bundle;
};

/** Accepts a .vst3 bundle, an .lv2 bundle folder, the binary inside either, or a folder that holds
    exactly one of them. */
inline std::optional<PluginLocation> locatePlugin (const juce::File& path, juce::String& error)
{
    auto isLv2Bundle = [] (const juce::File& f) { return f.isDirectory() && f.getChildFile ("manifest.ttl").existsAsFile(); };

    if (! path.exists())
    {
        error = "plug-in not found: " + path.getFullPathName();
        return std::nullopt;
    }

    if (path.hasFileExtension ("vst3"))
        return PluginLocation { FormatKind::vst3, path };

    if (isLv2Bundle (path))
        return PluginLocation { FormatKind::lv2, path };

    if (path.existsAsFile() && isLv2Bundle (path.getParentDirectory()))
        return PluginLocation { FormatKind::lv2, path.getParentDirectory() };

    for (auto dir = path.getParentDirectory(); path.existsAsFile() && ! dir.isRoot(); dir = dir.getParentDirectory())
        if (dir.hasFileExtension ("vst3"))
            return PluginLocation { FormatKind::vst3, dir };

    if (path.isDirectory())
    {
        std::vector<PluginLocation> found;

        for (const auto& entry : juce::RangedDirectoryIterator (path, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto f = entry.getFile();

            if (f.hasFileExtension ("vst3"))
                found.push_back ({ FormatKind::vst3, f });
            else if (isLv2Bundle (f))
                found.push_back ({ FormatKind::lv2, f });
        }

        if (found.size() == 1)
            return found.front();

        if (found.size() > 1)
        {
            error = "more than one plug-in in " + path.getFullPathName() + "; name the .vst3 or .lv2 bundle";
            return std::nullopt;
        }
    }

    error = "not a VST3 or LV2 plug-in: " + path.getFullPathName();
    return std::nullopt;
}

//==============================================================================
/** Sizes of successive host blocks: a fixed size, a repeating list, or seeded random sizes. */
class BlockPattern
{
public:
    BlockPattern() = default;
    explicit BlockPattern (int fixedSize) : sizes { fixedSize } {}
    explicit BlockPattern (std::vector<int> cycle) : sizes (std::move (cycle)) {}

    static BlockPattern random (int maximumSize, std::uint32_t seed)
    {
        BlockPattern p (maximumSize);
        p.randomSizes = true;
        p.rng.seed (seed);
        return p;
    }

    bool isValid() const
    {
        return ! sizes.empty() && std::all_of (sizes.begin(), sizes.end(), [] (int s) { return s > 0; });
    }

    int maximumSize() const { return sizes.empty() ? 0 : *std::max_element (sizes.begin(), sizes.end()); }

    int next()
    {
        if (randomSizes)
            return std::uniform_int_distribution<int> (1, sizes.front()) (rng);

        const auto s = sizes[position];
        position = (position + 1) % sizes.size();
        return s;
    }

    juce::String describe() const
    {
        if (randomSizes)
            return "random 1.." + juce::String (sizes.front());

        juce::StringArray parts;
        for (auto s : sizes)
            parts.add (juce::String (s));
        return parts.joinIntoString (",");
    }

private:
    std::vector<int> sizes { 512 };
    size_t position = 0;
    bool randomSizes = false;
    std::mt19937 rng;
};

//==============================================================================
/** How a render runs; the defaults are those of the command-line host. */
struct RenderSettings
{
    double sampleRate = 48000.0;
    BlockPattern blocks { 512 };
    int channels = 2;               // wanted main input and output channel count
    bool doublePrecision = false;   // only honoured when the plug-in supports it
    bool offline = true;            // the host renders faster than real time (non-realtime mode)
    int settleMilliseconds = 150;   // silent blocks with the message loop running, after prepare
    int prerollSamples = 0;         // silent samples processed without the message loop, after settling
};

struct RenderStats
{
    double processSeconds = 0.0;    // time inside processBlock only
    std::int64_t samples = 0;
    std::int64_t blocks = 0;
};

//==============================================================================
class HostedPlugin
{
public:
    ~HostedPlugin()
    {
        if (plugin != nullptr && prepared)
            plugin->releaseResources();

        plugin.reset();
        formats.reset();

        if (scratchFolder.isDirectory())
            scratchFolder.deleteRecursively();
    }

    /** Loads the plug-in at the given path; on failure returns null and sets the error text. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& path, double sampleRate, int blockSize, juce::String& error)
    {
        const auto location = locatePlugin (path, error);

        if (! location)
            return nullptr;

        // JUCE's LV2 host trips over UTF-8 scale-point labels while it loads (JuceAssertionWatch).
        std::optional<JuceAssertionWatch::ScopedLv2Load> lv2Load;

        if (location->kind == FormatKind::lv2)
            lv2Load.emplace();

        std::unique_ptr<HostedPlugin> host (new HostedPlugin());
        host->kind = location->kind;
        host->bundle = location->bundle;
        host->formats = std::make_unique<juce::AudioPluginFormatManager>();

        const auto description = location->kind == FormatKind::vst3 ? host->describeVst3 (error)
                                                                     : host->describeLv2 (error);

        if (! description)
            return nullptr;

        host->plugin = host->formats->createPluginInstance (*description, sampleRate, blockSize, error);

        if (host->plugin == nullptr)
        {
            if (error.isEmpty())
                error = "could not create an instance of " + path.getFullPathName();
            return nullptr;
        }

        host->description = *description;
        return host;
    }

    juce::AudioPluginInstance& instance() { return *plugin; }
    const juce::AudioPluginInstance& instance() const { return *plugin; }
    FormatKind format() const { return kind; }
    const juce::File& bundleLocation() const { return bundle; }
    const juce::PluginDescription& pluginDescription() const { return description; }

    //==========================================================================
    /** True for parameters that the format's wrapping adds rather than the plug-in: the MIDI
        controller parameters of JUCE's VST3 wrapper, and the parameter that JUCE's LV2 host makes
        of the "enabled" port (the plug-in's own bypass parameter is separate in LV2). */
    bool isAddedByFormat (const juce::AudioProcessorParameter& p) const
    {
        return isMidiCcParameter (p) || (kind == FormatKind::lv2 && &p == plugin->getBypassParameter());
    }

    /** The plug-in's own parameters in their order; --param indices count in this list. */
    std::vector<juce::AudioProcessorParameter*> ownParameters() const
    {
        std::vector<juce::AudioProcessorParameter*> own;

        for (auto* p : plugin->getParameters())
            if (! isAddedByFormat (*p))
                own.push_back (p);

        return own;
    }

    /** An own parameter by exact name, then by name ignoring case, then by its index among the
        own parameters; then any parameter by exact name (the MIDI CC ones). */
    juce::AudioProcessorParameter* findParameter (const juce::String& nameOrIndex) const
    {
        const auto own = ownParameters();
        const auto key = nameOrIndex.trim();

        for (auto* p : own)
            if (p->getName (1024) == key)
                return p;

        for (auto* p : own)
            if (p->getName (1024).equalsIgnoreCase (key))
                return p;

        if (key.isNotEmpty() && key.length() < 9 && key.containsOnly ("0123456789"))
        {
            const auto index = (size_t) key.getIntValue();
            return index < own.size() ? own[index] : nullptr;
        }

        for (auto* p : plugin->getParameters())
            if (p->getName (1024) == key)
                return p;

        return nullptr;
    }

    /** Sets a parameter as a host automation write would, announcing the change to the plug-in.
        JUCE's LV2 wrapper sets the plug-in's bypass parameter from the "enabled" port on every
        run, so a write to the own bypass parameter goes to that port's parameter as well (JUCE's
        LV2 host names it "Bypass"; the plug-in's own is found by the same name). */
    void setParameter (juce::AudioProcessorParameter& p, float normalised)
    {
        write (p, normalised);

        if (auto* enabledPort = plugin->getBypassParameter(); kind == FormatKind::lv2 && enabledPort != nullptr
                                                              && enabledPort != &p
                                                              && enabledPort->getName (1024) == p.getName (1024))
            write (*enabledPort, normalised);
    }

    //==========================================================================
    /** The state as the host stores it (the format's own wrapping of the plug-in's bytes). */
    juce::MemoryBlock getHostState()
    {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return block;
    }

    /** Restores a host state. Parameter writes the host made before come first: JUCE's LV2 host
        sends them to the plug-in with its next block, so an empty block delivers those still
        queued; otherwise they would reach the plug-in after the state and override it. */
    void setHostState (const juce::MemoryBlock& block)
    {
        if (kind == FormatKind::lv2 && prepared)
        {
            juce::AudioBuffer<float> empty (processChannelCount(), 0);
            midi.clear();
            plugin->processBlock (empty, midi);
        }

        plugin->setStateInformation (block.getData(), (int) block.getSize());
    }

    /** The plug-in's own state bytes, as its getStateInformation writes them, unwrapped from the
        format's host state; empty when the host state holds none. */
    juce::MemoryBlock getPluginState()
    {
        return kind == FormatKind::vst3 ? unwrapVst3State (getHostState()) : unwrapLv2State (getHostState());
    }

    /** Hands the plug-in's own state bytes (a saved state or a preset file) to its
        setStateInformation, wrapped as the format carries them. */
    bool setPluginState (const juce::MemoryBlock& bytes, juce::String& error)
    {
        if (bytes.isEmpty())
        {
            error = "the state is empty";
            return false;
        }

        if (kind == FormatKind::vst3)
        {
            setHostState (wrapVst3State (bytes));
            return true;
        }

        const auto wrapped = wrapLv2State (bytes);

        if (wrapped.isEmpty())
        {
            error = "cannot build an LV2 state for " + description.fileOrIdentifier;
            return false;
        }

        setHostState (wrapped);
        return true;
    }

    //==========================================================================
    /** Channel layout, precision and offline mode, then prepareToPlay and the settling phase. */
    bool prepare (RenderSettings& settings, juce::String& error)
    {
        if (! settings.blocks.isValid())
        {
            error = "invalid block size";
            return false;
        }

        if (! (settings.sampleRate > 0.0))
        {
            error = "invalid sample rate";
            return false;
        }

        if (prepared)
            plugin->releaseResources();

        applyChannelLayout (settings.channels);

        const bool useDouble = settings.doublePrecision && plugin->supportsDoublePrecisionProcessing();
        plugin->setProcessingPrecision (useDouble ? juce::AudioProcessor::doublePrecision
                                                  : juce::AudioProcessor::singlePrecision);
        plugin->setNonRealtime (settings.offline);

        maximumBlock = settings.blocks.maximumSize();
        prepareKeepingPortValues (settings.sampleRate, maximumBlock);
        prepared = true;

        floatBuffer.setSize (processChannelCount(), maximumBlock);
        doubleBuffer.setSize (useDouble ? processChannelCount() : 0, useDouble ? maximumBlock : 0);

        // Real hosts run the message thread beside the audio thread: the plug-in's timer moves host
        // writes into its state and applies rebuilt processing graphs. Give it a few ticks.
        settle (settings.settleMilliseconds);

        if (settings.prerollSamples > 0)
        {
            const auto silence = makeSilence (1, settings.prerollSamples);
            RenderStats ignored;
            processAll (silence, nullptr, settings.blocks, ignored);
        }

        return true;
    }

    /** Processes silent blocks of the prepared size with the message loop running in between, for
        the given time (none for 0), as a host does between playbacks; then runs the loop once more. */
    void settle (int milliseconds)
    {
        jassert (prepared);

        if (milliseconds > 0)
        {
            const auto silence = makeSilence (1, maximumBlock);
            const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
            RenderStats ignored;

            do
            {
                processSlice (silence, 0, maximumBlock, nullptr, 0, ignored);
                pumpMessages (1);
            } while (juce::Time::getMillisecondCounterHiRes() < end);
        }

        pumpMessages (1);
    }

    /** Called before each host block of a render with the block's number (from 0) and its first
        sample; what it does to the plug-in (a parameter write, a state save) happens between two
        blocks on the rendering thread, as a host's automation does. */
    using BeforeBlock = std::function<void (int blockNumber, int firstSample)>;

    /** Renders the input through the prepared plug-in in host blocks of the pattern. The output
        has the plug-in's main output channels and the input's length. The message loop does not
        run meanwhile. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, BlockPattern& blocks, RenderStats& stats,
                                     const BeforeBlock& beforeBlock = {})
    {
        jassert (prepared);
        juce::AudioBuffer<float> output (mainOutputChannels(), input.getNumSamples());
        output.clear();
        processAll (input, &output, blocks, stats, beforeBlock);
        return output;
    }

    int mainInputChannels() const { return plugin->getBusCount (true) > 0 ? plugin->getChannelCountOfBus (true, 0) : 0; }
    int mainOutputChannels() const { return plugin->getBusCount (false) > 0 ? plugin->getChannelCountOfBus (false, 0) : 0; }
    bool isDoublePrecision() const { return plugin->isUsingDoublePrecision(); }

    /** The latency the plug-in instance reports right now, without running the message loop:
        for an LV2 what JUCE's host read from the latency port after the last block, as hosts
        read it block by block. */
    int latencyAsLastRead() const { return plugin->getLatencySamples(); }

    /** The latency the plug-in reports, after pending latency notices have been delivered. */
    int latencySamples()
    {
        pumpMessages (1);
        return plugin->getLatencySamples();
    }

    static juce::AudioBuffer<float> makeSilence (int channels, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        b.clear();
        return b;
    }

private:
    HostedPlugin() = default;

    static void write (juce::AudioProcessorParameter& p, float normalised)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }

    /** prepareToPlay, for LV2 without losing host writes to port parameters (the "enabled" port).
        JUCE's LV2 host prepares by saving the state, creating a new instance and restoring the
        state, and a port write that has not yet reached the old instance (it does so while the
        instance runs) is not in that state. Writes to the plug-in's own parameters travel with
        its state and are kept. */
    void prepareKeepingPortValues (double sampleRate, int blockSize)
    {
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> portValues;

        if (kind == FormatKind::lv2)
            for (auto* p : plugin->getParameters())
                if (isAddedByFormat (*p))
                    portValues.emplace_back (p, p->getValue());

        plugin->prepareToPlay (sampleRate, blockSize);

        for (const auto& [p, value] : portValues)
            if (p->getValue() != value)
                write (*p, value);
    }

    int processChannelCount() const
    {
        return std::max (1, std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()));
    }

    /** Main buses get the wanted channel count where the plug-in allows it; side-chain buses stay
        as the plug-in set them and receive silence. */
    void applyChannelLayout (int channels)
    {
        if (channels <= 0 || plugin->getBusCount (true) == 0 || plugin->getBusCount (false) == 0)
            return;

        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        auto layout = plugin->getBusesLayout();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;

        if (layout != plugin->getBusesLayout() && ! plugin->setBusesLayout (layout))
        {
            for (int i = 1; i < layout.inputBuses.size(); ++i)
                layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();

            plugin->setBusesLayout (layout);
        }
    }

    void processAll (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* output,
                     BlockPattern& blocks, RenderStats& stats, const BeforeBlock& beforeBlock = {})
    {
        const auto length = input.getNumSamples();

        for (int pos = 0, block = 0; pos < length; ++block)
        {
            const auto n = std::min (std::min (blocks.next(), maximumBlock), length - pos);

            if (beforeBlock)
                beforeBlock (block, pos);

            processSlice (input, pos, n, output, pos, stats);
            pos += n;
        }
    }

    /** One host block: the input's channels feed the main input bus (a mono input feeds every
        channel), every other channel is silent, and the main output bus is copied out. */
    void processSlice (const juce::AudioBuffer<float>& input, int inputStart, int numSamples,
                       juce::AudioBuffer<float>* output, int outputStart, RenderStats& stats)
    {
        if (plugin->isUsingDoublePrecision())
            processSliceWith (doubleBuffer, input, inputStart, numSamples, output, outputStart, stats);
        else
            processSliceWith (floatBuffer, input, inputStart, numSamples, output, outputStart, stats);
    }

    template <typename Sample>
    void processSliceWith (juce::AudioBuffer<Sample>& io, const juce::AudioBuffer<float>& input, int inputStart,
                           int numSamples, juce::AudioBuffer<float>* output, int outputStart, RenderStats& stats)
    {
        const auto channels = io.getNumChannels();
        io.clear (0, numSamples);

        const auto inChannels = mainInputChannels();
        const auto sourceChannels = input.getNumChannels();

        for (int c = 0; c < inChannels && sourceChannels > 0; ++c)
        {
            const auto dest = plugin->getChannelIndexInProcessBlockBuffer (true, 0, c);
            const auto* src = input.getReadPointer (std::min (c, sourceChannels - 1), inputStart);
            auto* d = io.getWritePointer (dest);

            for (int i = 0; i < numSamples; ++i)
                d[i] = static_cast<Sample> (src[i]);
        }

        juce::AudioBuffer<Sample> view (io.getArrayOfWritePointers(), channels, numSamples);
        midi.clear();

        const auto start = juce::Time::getHighResolutionTicks();
        plugin->processBlock (view, midi);
        stats.processSeconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        stats.samples += numSamples;
        ++stats.blocks;

        if (output == nullptr)
            return;

        const auto outChannels = std::min (mainOutputChannels(), output->getNumChannels());

        for (int c = 0; c < outChannels; ++c)
        {
            const auto srcIndex = plugin->getChannelIndexInProcessBlockBuffer (false, 0, c);
            const auto* s = io.getReadPointer (srcIndex);
            auto* d = output->getWritePointer (c, outputStart);

            for (int i = 0; i < numSamples; ++i)
                d[i] = static_cast<float> (s[i]);
        }
    }

    //==========================================================================
    std::optional<juce::PluginDescription> describeVst3 (juce::String& error)
    {
        auto* format = new juce::VST3PluginFormat();
        formats->addFormat (format);

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundle.getFullPathName());

        if (found.isEmpty())
        {
            error = "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
            return std::nullopt;
        }

        return *found.getFirst();
    }

    /** LV2 hosting scans a world of bundles, and a plug-in URI found twice is taken from the first
        bundle. So the scan sees only a folder linking to the wanted bundle, with HOME pointing to an
        empty folder while the format scans its default places (~/.lv2 may hold an installed copy). */
    std::optional<juce::PluginDescription> describeLv2 (juce::String& error)
    {
        // A folder of its own even when several hosts or test runs start at once.
        scratchFolder = createPrivateTempFolder ("tornel-testhost-lv2");

        if (scratchFolder == juce::File())
        {
            error = "cannot create a scratch folder in " + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
            return std::nullopt;
        }

        const auto emptyHome = scratchFolder.getChildFile ("home");
        const auto links = scratchFolder.getChildFile ("bundles");

        if (! emptyHome.createDirectory() || ! links.createDirectory()
            || ! bundle.createSymbolicLink (links.getChildFile (bundle.getFileName()), false))
        {
            error = "cannot create the scratch folder " + scratchFolder.getFullPathName();
            return std::nullopt;
        }

        juce::LV2PluginFormat* format = nullptr;
        {
            const ScopedHome home (emptyHome);
            format = new juce::LV2PluginFormat();
        }
        formats->addFormat (format);

        const auto before = format->searchPathsForPlugins (juce::FileSearchPath (emptyHome.getFullPathName()), false, false);
        const auto after = format->searchPathsForPlugins (juce::FileSearchPath (links.getFullPathName()), false, false);

        juce::StringArray added;
        for (const auto& uri : after)
            if (! before.contains (uri))
                added.add (uri);

        if (added.size() != 1)
        {
            error = added.isEmpty() ? "no LV2 plug-in found in " + bundle.getFullPathName()
                                          + " (or its URI is already provided by a system-wide bundle)"
                                    : "more than one LV2 plug-in in " + bundle.getFullPathName();
            return std::nullopt;
        }

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, added[0]);

        if (found.isEmpty())
        {
            error = "LV2 plug-in " + added[0] + " could not be described";
            return std::nullopt;
        }

        return *found.getFirst();
    }

    //==========================================================================
    // JUCE's VST3 host keeps the component's state base64-encoded in an XML element, stored in
    // JUCE's binary XML wrapping; JUCE's VST3 wrapper appends a private-data trailer to the bytes.
    static juce::MemoryBlock wrapVst3State (const juce::MemoryBlock& pluginBytes)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (pluginBytes.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        return block;
    }

    static juce::MemoryBlock unwrapVst3State (const juce::MemoryBlock& hostState)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (xml == nullptr)
            return {};

        const auto* component = xml->getChildByName ("IComponent");
        juce::MemoryBlock bytes;

        if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText()))
            return {};

        static constexpr char trailerId[] = "JUCEPrivateData";
        constexpr auto idLength = sizeof (trailerId) - 1;
        auto size = bytes.getSize();

        if (size >= idLength + 2 * sizeof (std::int64_t)
            && std::memcmp (static_cast<const char*> (bytes.getData()) + size - idLength, trailerId, idLength) == 0)
        {
            std::uint64_t privateSize = 0;
            std::memcpy (&privateSize, static_cast<const char*> (bytes.getData()) + size - idLength - sizeof (std::uint64_t),
                         sizeof (privateSize));
            privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

            const auto trailer = privateSize + idLength + 2 * sizeof (std::int64_t);

            if (trailer <= size)
                size -= trailer;
        }

        bytes.setSize (size);
        return bytes;
    }

    // JUCE's LV2 wrapper stores the plug-in's bytes, in JUCE's base64 form, as one string
    // property "<plug-in URI>:StateString" of the LV2 state, which JUCE's host writes as Turtle.
    juce::String lv2StateKey() const { return description.fileOrIdentifier + ":StateString"; }

    juce::MemoryBlock unwrapLv2State (const juce::MemoryBlock& hostState) const
    {
        const auto text = hostState.toString();
        const auto key = "<" + lv2StateKey() + ">";
        const auto at = text.indexOf (key);

        if (at < 0)
            return {};

        const auto open = text.indexOfChar (at + key.length(), '"');
        const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');

        juce::MemoryBlock bytes;

        if (close < 0 || ! bytes.fromBase64Encoding (text.substring (open + 1, close)))
            return {};

        return bytes;
    }

    juce::MemoryBlock wrapLv2State (const juce::MemoryBlock& pluginBytes) const
    {
        if (description.fileOrIdentifier.isEmpty())
            return {};

        // Only the state property: port values in the state would be applied after it and undo it.
        juce::String turtle;
        turtle << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
               << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
               << "<" << description.fileOrIdentifier << "/loadedState>\n"
               << "\ta pset:Preset ;\n"
               << "\tlv2:appliesTo <" << description.fileOrIdentifier << "> ;\n"
               << "\tstate:state [\n"
               << "\t\t<" << lv2StateKey() << "> \"" << pluginBytes.toBase64Encoding() << "\"\n"
               << "\t] .\n";

        juce::MemoryBlock block;
        block.append (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
        return block;
    }

    //==========================================================================
    FormatKind kind = FormatKind::vst3;
    juce::File bundle, scratchFolder;
    std::unique_ptr<juce::AudioPluginFormatManager> formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription description;
    bool prepared = false;
    int maximumBlock = 0;
    juce::AudioBuffer<float> floatBuffer;
    juce::AudioBuffer<double> doubleBuffer;
    juce::MidiBuffer midi;
};

//==============================================================================
// Test signals. Levels are peak levels in dBFS; every channel carries the same signal except for
// noise, which is independent per channel.

inline float gainFromDecibels (double dBFS) { return static_cast<float> (std::pow (10.0, dBFS / 20.0)); }

inline juce::AudioBuffer<float> makeSine (int channels, int samples, double sampleRate, double frequency, double dBFS)
{
    juce::AudioBuffer<float> b (channels, samples);
    const auto amplitude = static_cast<double> (gainFromDecibels (dBFS));
    const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;

    for (int i = 0; i < samples; ++i)
    {
        const auto v = static_cast<float> (amplitude * std::sin (step * i));
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }

    return b;
}

/** Exponential sweep from f0 to f1 over the whole length. */
inline juce::AudioBuffer<float> makeSweep (int channels, int samples, double sampleRate, double f0, double f1, double dBFS)
{
    if (samples <= 1 || std::abs (f1 - f0) < 1.0e-9 * f0)
        return makeSine (channels, samples, sampleRate, f0, dBFS);

    juce::AudioBuffer<float> b (channels, samples);
    const auto amplitude = static_cast<double> (gainFromDecibels (dBFS));
    const auto duration = samples / sampleRate;
    const auto k = std::log (f1 / f0);

    for (int i = 0; i < samples; ++i)
    {
        const auto t = i / sampleRate;
        const auto phase = juce::MathConstants<double>::twoPi * f0 * duration / k * (std::exp (t / duration * k) - 1.0);
        const auto v = static_cast<float> (amplitude * std::sin (phase));

        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }

    return b;
}

/** Uniform white noise with the given peak level; the same seed gives the same samples. */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, double dBFS, std::uint32_t seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    const auto amplitude = gainFromDecibels (dBFS);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, amplitude * dist (rng));

    return b;
}

inline juce::AudioBuffer<float> makeImpulse (int channels, int samples, double dBFS, int position = 0)
{
    auto b = HostedPlugin::makeSilence (channels, samples);

    if (juce::isPositiveAndBelow (position, samples))
        for (int c = 0; c < channels; ++c)
            b.setSample (c, position, gainFromDecibels (dBFS));

    return b;
}

//==============================================================================
inline bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();

    if (stream == nullptr)
    {
        error = "cannot open " + file.getFullPathName();
        return false;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
    {
        error = "not a readable WAV file: " + file.getFullPathName();
        return false;
    }

    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels == 0)
    {
        error = "unsupported WAV file (no channels or too long): " + file.getFullPathName();
        return false;
    }

    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

/** Writes 32-bit float WAV. */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    if (! file.getParentDirectory().createDirectory())
    {
        error = "cannot create the folder of " + file.getFullPathName();
        return false;
    }

    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(),
                                                                          32, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (buffer.getNumChannels()) + "-channel WAV file at "
                + juce::String (sampleRate) + " Hz";
        return false;
    }

    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        error = "writing failed: " + file.getFullPathName();
        return false;
    }

    return true;
}

inline std::int64_t countNonFinite (const juce::AudioBuffer<float>& b)
{
    std::int64_t n = 0;

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                ++n;

    return n;
}

} // namespace testhost
