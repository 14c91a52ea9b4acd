#pragma once

#include "dsp/AlignedSampleBuffer.h"
#include "dsp/CompensationFilters.h"
#include "dsp/DelayLine.h"
#include "dsp/HalfbandOversampler.h"
#include "dsp/StageAverage.h"
#include "engines/SaturatorStage.h"
#include "engines/SignalMinMax.h"
#include "graph/DCKillerProc.h"
#include "graph/DisplayGate.h"
#include "graph/ModulatedParameter.h"
#include "graph/NodeProc.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace plkv
{

/** Positions of the "renderquality" choices. */
namespace renderQuality
{
    inline constexpr int higher = 0; ///< 4x, antialiased
    inline constexpr int high = 1;   ///< 2x, antialiased
    inline constexpr int naive = 2;  ///< 1x, plain
    inline constexpr int max = 3;    ///< 8x, antialiased
} // namespace renderQuality

/** Positions of the "shapertype" choices: the engine in the shaped path. */
namespace shaperType
{
    inline constexpr int harmonic = 0;
    inline constexpr int tube = 1;
    inline constexpr int saturation = 2;
    inline constexpr int steps = 3;
    inline constexpr int wavefold = 4;
    inline constexpr int count = 5;
} // namespace shaperType

/** The settings that the graph wiring writes into every engine node. */
struct EngineSettings
{
    int factor = 1;           ///< oversampling factor: 1, 2, 4 or 8
    int antialiasingMode = 2; ///< antialiasingMode value (0, 1, 2 or 24)
    bool linearPhase = false;
    bool deltaMode = false;

    bool operator== (const EngineSettings&) const = default;
};

/** Factor and antialiasing mode of a quality index: "higher" 4x, "high" 2x, "naive" 1x without
    antialiasing, "max" 8x; any other index behaves as "naive". */
EngineSettings engineSettingsForQuality (int qualityIndex, bool linearPhase, bool deltaMode) noexcept;

//==============================================================================
/** The delta mode's copy of the kernels' small-signal response (stageAverageTaps for S stages),
    so that the dry copy lines up with the shaped signal. */
class DeltaPathFilter
{
public:
    static constexpr int maxTaps = maxStageAverageTaps;

    /** S = 1, 2 or 3 stages (3, 5 or 7 taps). */
    explicit DeltaPathFilter (int numStages = 1) noexcept;

    void clear() noexcept { history.fill (0.0f); }

    /** In place, as processStageAverage over the 2S + 1 taps. */
    void process (double* samples, int numSamples) noexcept { processStageAverage (coefficients, history, numTaps, samples, numSamples); }

    int getNumTaps() const noexcept { return numTaps; }

private:
    StageAverageTaps coefficients {};
    StageAverageTaps history {}; // newest first
    int numTaps = 3;
};

//==============================================================================
/*  The frame shared by the shaper engine nodes.

    Bus layout: input channels 0 and 1 carry audio, input 2 + i the modulation of modulatable
    parameter i; outputs 0 and 1 carry the shaped audio, written over the input.

    Per block (processBlock): up-sampling by the factor in force, input range, dry copy (delta
    mode), input saturator stage, the engine kernel cut into segments at the parameters' change
    points, output saturator stage, delta subtraction, DC killer, alignment delay, down-sampling
    and antialiasing compensation. An engine supplies the kernel (shapeSegment) and the way a
    change point takes effect (applyParameter); it may add prepare steps (prepareEngine) and its
    own stage count and compensation (getAntialiasingStageCount, updateAdaaCompensation).

    Latency, in base-rate samples: 0 at 1x; minimum phase 6, 6, 7 and linear phase 145, 147, 150
    at 2x, 4x, 8x. The alignment delay makes the kernels plus the delay exactly 2 base-rate
    samples at 2x and 1 at 4x and 8x, which these figures assume.

    Threads: setParameter, the stages' type and knee setters and the DC killer's cutoff may be
    called from the message thread or the host's thread; they only publish values. prepareToPlay,
    processBlock and applyEngineSettings run on the audio thread (or before processing starts)
    and never overlap. After prepareToPlay nothing allocates: the work buffers, delay lines and
    the DC killer are sized for 8x, so applyEngineSettings may switch to any quality.
*/
class ShaperEngineProc : public NodeProc
{
public:
    static constexpr int numAudioChannels = 2;
    static constexpr int maxFactor = 8;
    static constexpr int firstModulationChannel = 2;

    /** graph is nullptr for an editor's preview node (prepared, never processed). */
    ShaperEngineProc (NodeConnectionGraph* graph, int numModulatedParameters);
    ~ShaperEngineProc() override;

    //==============================================================================
    /** Prepares the frame (buffers, oversamplers, ramps, saturator stages, compensation, DC
        killer, latency report above 1000 Hz, displayed modulation offsets back to 0), then calls
        prepareEngine. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    /** Shapes the block (see above), then keeps each parameter's modulation offset of the block
        for getDisplayValue, also after a block that shaped nothing. */
    using NodeProc::processBlock;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool isIdleWithoutConnections() const noexcept override { return true; }

    /** Index of a modulatable parameter: the value ramps to its new target (at once before the
        first block after prepare). Other indices are ignored here; engines add their own. */
    void setParameter (int index, double value) override;

    //==============================================================================
    /** The wiring pass: stores the settings and re-initialises what they affect (a mode change
        re-prepares a prepared node and resets every stage saturator, a factor change clears the
        oversamplers and re-prepares the DC killer, any change reloads the compensation).
        A factor other than 2, 4 or 8 counts as 1. Audio thread between blocks; no allocation
        once prepared. */
    void applyEngineSettings (const EngineSettings& newSettings);

    const EngineSettings& getEngineSettings() const noexcept { return engineSettings; }
    int getOversamplingFactor() const noexcept { return engineSettings.factor; }
    int getAntialiasingMode() const noexcept { return engineSettings.antialiasingMode; }

    /** S: 1 for the kernel, plus one for each stage whose requested type is not 0. */
    virtual int getAntialiasingStageCount() const noexcept;

    /** Loads the antialiasing compensation for the settings and getAntialiasingStageCount(). */
    virtual void updateAdaaCompensation() noexcept;

    /** Oversampled samples of alignment delay for the settings and stage count. */
    int getAlignmentDelay() const noexcept;

    /** Base-rate latency of an engine at a factor and phase mode. */
    static int latencyFor (int factor, bool linearPhase) noexcept { return halfbandLatency (linearPhase, factor); }

    /** The graph nodes' control step: round (32 * sampleRate / 44100), halves away from zero,
        at least 1. */
    static int rampStepForSampleRate (double sampleRate) noexcept { return ModulatedParameter::controlStepForSampleRate (sampleRate); }

    /** False for an editor's preview node, which has no graph. */
    bool hasGraph() const noexcept { return graph != nullptr; }

    bool isPrepared() const noexcept { return preparedMarker; }
    bool isRunning() const noexcept { return runningFlag; }
    double getPreparedSampleRate() const noexcept { return engineSampleRate; }
    int getPreparedBlockSize() const noexcept { return engineBlockSize; }
    int getRampStep() const noexcept { return engineRampStep; }

    int getNumModulatedParameters() const noexcept { return static_cast<int> (parameterRecords.size()); }
    ModulatedParameter& getModulatedParameter (int index) noexcept { return parameterRecords[static_cast<size_t> (index)]; }
    const ModulatedParameter& getModulatedParameter (int index) const noexcept { return parameterRecords[static_cast<size_t> (index)]; }

    /** The value a display shows for modulatable parameter index: its latest target plus the
        modulation offset of the last block (0 for other indices). Any thread. */
    double getDisplayValue (int index) const noexcept;

    DCKillerProc& getDCKiller() noexcept { return dcKiller; }

    /** Editor previews are prepared at this rate and block size (they are evaluated, never
        processed, and keep the latency they reported). */
    static constexpr double previewSampleRate = 1000.0;
    static constexpr int previewBlockSize = 128;

    //==============================================================================
    /** Range of the up-sampled input; read and reset by the processor's timer. Measured only
        while `displays` is open; reopened, the next block starts a new range. */
    SignalMinMax inputRange;
    DisplayGate displays;

    /** Saturator stages before and after the kernel; an engine without one leaves its type 0. */
    SaturatorStage inputStage;
    SaturatorStage outputStage;

protected:
    //==============================================================================
    /** Kernel: shapes length base-rate samples (factor * length oversampled samples) of the
        numChannels work buffers in place, from the segment that starts at segmentStart (the
        block's channel-0 pointer plus the segment's offset). Use workChannelsAt / dryChannelsAt. */
    virtual void shapeSegment (int numChannels, int length, const double* segmentStart) noexcept = 0;

    /** One change point of modulatable parameter index takes effect from the current segment on. */
    virtual void applyParameter (int index, double value) noexcept = 0;

    /** Engine steps at the end of prepareToPlay. */
    virtual void prepareEngine() {}

    /** Constructor set-up of parameter i: modulation amount (what a modulation signal of 1 adds),
        ramp time in seconds and starting value. */
    void configureParameter (int index, float modulationAmount, float rampSeconds, float initialValue);

    /** For prepareEngine of a node in a graph: every modulatable parameter's present value (its
        target plus the last block's modulation) through applyParameter. Nothing on a preview,
        whose values come from its owner. */
    void applyPresentValues() noexcept;

    /** Preview: the displayed values of source through applyParameter, then prepareToPlay at the
        preview rate, so that the engine's curve is source's. Message thread. */
    void followDisplayedValuesOf (const ShaperEngineProc& source);

    /** Loads the compensation for a stage count S (1 to 3) under the current settings. */
    void loadAdaaCompensation (int numStages) noexcept;

    /** Base-rate offset of a segment start within the block. */
    int segmentOffset (const double* segmentStart) const noexcept { return static_cast<int> (segmentStart - blockBase); }

    /** The oversampled work buffers (input and output of the kernel) from a segment's start. */
    double* const* workChannelsAt (const double* segmentStart) noexcept;

    /** The oversampled dry copies from a segment's start (filled only in delta mode). */
    double* const* dryChannelsAt (const double* segmentStart) noexcept;

    /** Block offset of the change point being applied (valid inside applyParameter). */
    int getChangePointOffset() const noexcept { return changePointOffset; }

    /** The block's channel-0 pointer, set before the first segment. */
    const double* getBlockBase() const noexcept { return blockBase; }

private:
    void processFrame (juce::AudioBuffer<double>& buffer);
    void runKernel (juce::AudioBuffer<double>& buffer, int numChannels, int numSamples) noexcept;
    void applyDelta (int numChannels, int numOversampled) noexcept;
    void downsample (double* const* io, int numChannels, int numSamples) noexcept;
    void prepareDCKiller();

    EngineSettings engineSettings;
    double engineSampleRate = 44100.0;
    int engineBlockSize = 1024;
    int engineRampStep = 32;
    double engineSamplePeriod = 1.0 / 44100.0;
    bool preparedMarker = false;
    bool runningFlag = false;

    std::vector<ModulatedParameter> parameterRecords;
    std::vector<ModulatedParameter*> parameterRecordPointers;
    std::vector<std::atomic<float>> lastModulationOffsets; // of the last block, for the displays
    ChangePointWalk changeQueue;

    HalfbandOversamplerBank oversamplerBank;
    std::array<AlignedSampleBuffer, numAudioChannels> workBuffers;
    std::array<AlignedSampleBuffer, numAudioChannels> dryCopies;
    std::array<DelayLine<double>, numAudioChannels> alignmentDelays;

    DCKillerProc dcKiller { nullptr, 2, 2 };
    juce::MidiBuffer noMidi;

    AdaaCompensationFilters compensation;

    // [channel][S - 1]
    std::array<std::array<DeltaPathFilter, 3>, numAudioChannels> deltaFilters;

    // Block state for the kernel's helpers.
    const double* blockBase = nullptr;
    int changePointOffset = 0;
    double* segmentWork[numAudioChannels] {};
    double* segmentDry[numAudioChannels] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaperEngineProc)
};

} // namespace plkv
