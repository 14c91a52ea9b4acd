#pragma once

#include "filters/FilterFactory.h"
#include "graph/ModulatedParameter.h"
#include "graph/NodeProc.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace plkv
{

/*  The filter-band node: runs one filter band of the product in the processing graph.

    Channels: inputs 0 and 1 audio (left, right; only 0 in a mono graph), inputs 2 … 8 the
    modulation signals of parameters 0 … 6; outputs 0 and 1 audio, written over the inputs.

    Parameters (setParameter index, Param):
      0 note (69 = A4; the frequency limited to 10 … 30000 Hz), 1 gain dB (−40 … 40),
      2 bandwidth octaves (0.01 … 8), 3 slope dB/oct (the bounds of pr::filterSlope),
      4 bass, 5 middle, 6 treble (0..1): ramped over 0.05 s and modulated through inputs 2 … 8
      (48 semitones, 40 dB, 4 octaves, 40 dB/oct, 5, 5, 5 per unit), sampled every control step
      (round (32 × rate / 44100) samples);
      7 type (factory position, rounded and clamped), 8 poles, 9 channel mode (0 both, 1 left,
      2 right, 3 mid, 4 side; 0 in a mono graph), 10 enable (> 0): each change builds a new filter.

    A new filter replaces the old one with a 0.25 s linear cross-fade (the new filter's input
    rises while the old filter's output falls; from or to the dry signal when enabling or
    disabling), at most once per 0.3 s of graph time. While the graph is not running (before
    the first block, after a prepare, rewiring or state load) every change is immediate.

    Threads: setParameter runs on the message thread (or the host's) and only stores single
    words: the ramped values through their records, the rebuild values before raising the
    rebuild flag (release; the audio thread takes the flag with acquire before reading them).
    Non-finite values are ignored. Everything else runs on the audio thread, or on the thread that
    prepares the graph, and never overlaps processing.

    Nothing allocates on the audio thread: the filters come from a store made by setFactory (two
    instances of every type, enough for a cross-fade between two filters of one type) and the dry
    copy is sized by prepareToPlay. A block longer than the prepared size is rendered in pieces.
*/
class FilterProc : public NodeProc
{
public:
    enum Param
    {
        paramNote = 0,
        paramGain,
        paramBandwidth,
        paramSlope,
        paramBass,
        paramMiddle,
        paramTreble,
        paramType,
        paramPoles,
        paramChannelMode,
        paramEnable,
        numParams
    };

    enum ChannelMode
    {
        channelsBoth = 0,
        channelLeft,
        channelRight,
        channelMid,
        channelSide
    };

    static constexpr int numInputChannels = 9;
    static constexpr int numOutputChannels = 2;
    static constexpr int numModulatedParams = 7;
    static constexpr int firstModulationChannel = 2;

    static constexpr double fadeSeconds = 0.25;
    static constexpr double rebuildIntervalSeconds = 0.3;
    static constexpr float rampSeconds = 0.05f;
    static constexpr float minFrequency = 10.0f;
    static constexpr float maxFrequency = 30000.0f;
    static constexpr double minGainDb = -40.0, maxGainDb = 40.0;
    static constexpr double minBandwidth = 0.01, maxBandwidth = 8.0;

    /** The parameter defaults, by index. */
    static constexpr std::array<double, numParams> defaults { 60.0, 0.0, 1.0, 3.0102999566, 0.5, 0.5, 0.5, -1.0, 2.0, 0.0, 1.0 };

    explicit FilterProc (NodeConnectionGraph* graph);
    ~FilterProc() override;

    /** The factory the filters come from (not owned; it must outlive the node). Makes the filter
        store. Message thread, before the node processes; allocates. */
    void setFactory (const FilterFactory* filterFactory);

    const FilterFactory* getFactory() const noexcept { return factory; }

    //==============================================================================
    const juce::String getName() const override { return "Filter"; }
    bool supportsDoublePrecisionProcessing() const override { return true; }

    /** Ends any fade (the current filter becomes steady, at the new rate), sizes the dry copy and
        the change-point lists, and lets the next parameter values take effect at once. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    using NodeProc::processBlock;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** Any thread; see the class comment. Indices outside 0 … 10 and non-finite values (for the
        ramped parameters 0 … 6, values beyond the single-precision range too) change nothing. */
    void setParameter (int index, double value) override;

    /** True only when the node holds no filter, current or fading: after it was disabled and the
        fade-out has ended. Audio thread. */
    bool canBeRemoved() override;

    //==============================================================================
    // State for tests and displays. The filters and gains belong to the audio thread.

    /** The value last set (indices 7 … 10) or in force (0 … 6, while rendering). */
    double getParameterValue (int index) const noexcept;

    const Filter* getCurrentFilter() const noexcept;
    const Filter* getFadingFilter() const noexcept;
    double getCurrentGain() const noexcept;
    double getFadingGain() const noexcept;
    int getCurrentChannelMode() const noexcept;

    /** The record of a modulated parameter (0 … 6), with its modulation read-out. */
    const ModulatedParameter& getModulatedParameter (int index) const noexcept;

    int getControlStep() const noexcept { return controlStep; }

private:
    struct ActiveFilter
    {
        Filter* filter = nullptr;
        double gain = 0.0;     ///< position in its fade, 0 … 1
        int channelMode = 0;   ///< fixed when the record is made
    };

    void processPiece (juce::AudioBuffer<double>& buffer, double blockTime) noexcept;
    void rebuildFilter (double time, bool running, bool stereo) noexcept;
    void renderModulated (juce::AudioBuffer<double>& buffer, int numChannels, int numSamples) noexcept;
    void renderSegment (double* const* channels, int numChannels, int start, int end) noexcept;
    void renderFade (juce::AudioBuffer<double>& buffer, int numChannels, int numSamples) noexcept;

    /** Writes the block values (with their limits) into a filter, marking it dirty on a change. */
    bool writeParameters (Filter& filter, double frequencyHz) const noexcept;

    static void runWithChannelMode (int mode, Filter& filter, double* const* channels, int numChannels, int numSamples) noexcept;

    /** A store instance of a factory position that is not in use. */
    Filter* takeFilter (int position) noexcept;
    ActiveFilter* takeRecord() noexcept;

    double frequencyOfNote (double note) const noexcept;

    const FilterFactory* factory = nullptr;
    std::vector<std::unique_ptr<Filter>> store; // two per type: positions 2p and 2p + 1

    std::array<std::atomic<double>, numParams> params;
    std::atomic<bool> rebuildPending { false };

    double lastNote = -1.0;
    double lastRebuildTime = 0.0;

    std::array<ActiveFilter, 2> records;
    ActiveFilter* current = nullptr;
    ActiveFilter* fading = nullptr;

    double fadeStep = 1.0 / (fadeSeconds * 44100.0);
    juce::AudioBuffer<double> dryBuffer;

    std::array<ModulatedParameter, numModulatedParams> modParams;
    std::array<ModulatedParameter*, numModulatedParams> modParamPointers {};
    ChangePointWalk changePoints { numModulatedParams };

    bool graphRunning = false; // of the block being rendered
    int controlStep = 32;
    double nodeSampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterProc)
};

} // namespace plkv
