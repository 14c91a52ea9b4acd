/*
 * Carries out the shared per-block work of the shaper engines: the input is up-sampled into work
 * buffers, shaped there in place, and written back over the input by the down-sampler. Parameter
 * targets and modulation become change points, and the block is cut at them, so a derived kernel
 * sees constant values within each segment. The engine settings are the shared state: buffer
 * offsets, filters, alignment delay and compensation all follow from them. prepareToPlay must come
 * before the first block, since it gives the buffers room for the largest factor.
 * applyEngineSettings may then change factor, phase or mode between blocks.
 */
#include "engines/ShaperEngineNode.h"

#include "graph/AudioProcessorGraphTS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plkv
{

// The quality positions are not ordered by factor: 0, 1, 2, 3 give 4, 2, 1, 8. Comparing two
// indices therefore does not tell which one oversamples more.
EngineSettings engineSettingsForQuality (int qualityIndex, bool linearPhase, bool deltaMode) noexcept
{
    EngineSettings s;
    s.linearPhase = linearPhase;
    s.deltaMode = deltaMode;

    switch (qualityIndex)
    {
        case renderQuality::higher: s.factor = 4; s.antialiasingMode = antialiasingMode::secondOrder; break;
        case renderQuality::high:   s.factor = 2; s.antialiasingMode = antialiasingMode::secondOrder; break;
        case renderQuality::max:    s.factor = 8; s.antialiasingMode = antialiasingMode::secondOrder; break;
        default:                    s.factor = 1; s.antialiasingMode = antialiasingMode::naive; break;
    }

    return s;
}

//==============================================================================
DeltaPathFilter::DeltaPathFilter (int numStages) noexcept
{
    // The tap count and the taps come from the same limited value, so they agree for any argument:
    // 0 is taken as one stage with 3 taps, 5 as three stages with 7.
    const int s = std::clamp (numStages, 1, 3);
    numTaps = 2 * s + 1;
    coefficients = stageAverageTaps (s);
}

//==============================================================================
ShaperEngineProc::ShaperEngineProc (NodeConnectionGraph* g, int numModulatedParameters)
    : NodeProc (g, numAudioChannels + std::max (0, numModulatedParameters), numAudioChannels),
      parameterRecords (static_cast<size_t> (std::max (0, numModulatedParameters))),
      lastModulationOffsets (parameterRecords.size()),
      changeQueue (std::max (1, numModulatedParameters))
{
    // The records get their final number in the initialiser list and are never added or removed,
    // so the pointers collected here stay valid for the node's whole life.
    parameterRecordPointers.reserve (parameterRecords.size());

    for (size_t i = 0; i < parameterRecords.size(); ++i)
    {
        const int index = static_cast<int> (i);
        // Defaults until an engine calls configureParameter: full modulation amount and value 0.
        // Parameter 3, for example, listens to input channel 2 + 3 = 5.
        parameterRecords[i].configure (firstModulationChannel + index, index, 1.0f, 0.0f);
        parameterRecordPointers.push_back (&parameterRecords[i]);
        lastModulationOffsets[i].store (0.0f, std::memory_order_relaxed);
    }

    for (auto& line : alignmentDelays)
        line.reserve (maxFactor);

    // One filter per channel and stage count, built in advance, so a block can pick another count
    // by index alone. Entry 2 serves three stages with 7 taps, and each entry keeps its own
    // history.
    for (auto& channel : deltaFilters)
        for (int s = 0; s < 3; ++s)
            channel[static_cast<size_t> (s)] = DeltaPathFilter (s + 1);
}

ShaperEngineProc::~ShaperEngineProc() = default;

// Keeps the constructor's channel and index mapping and replaces amount, starting value and ramp
// time. A bad index is a mistake in the engine's constructor, so debug builds stop on it.
void ShaperEngineProc::configureParameter (int index, float modulationAmount, float rampSeconds, float initialValue)
{
    if (index < 0 || index >= getNumModulatedParameters())
    {
        jassertfalse;
        return;
    }

    auto& p = parameterRecords[static_cast<size_t> (index)];
    p.configure (firstModulationChannel + index, index, modulationAmount, initialValue);
    p.setRampTime (rampSeconds);
}

// Only sets a target; the value reaches the kernel through the change points that runKernel builds
// from it.
void ShaperEngineProc::setParameter (int index, double value)
{
    if (index >= 0 && index < getNumModulatedParameters())
        parameterRecords[static_cast<size_t> (index)].setTarget (value);
}

// Target and offset are two separate reads, so a display may briefly pair a new target with the
// previous block's offset. A target of 0.5 with an offset of 0.2 shows 0.7.
double ShaperEngineProc::getDisplayValue (int index) const noexcept
{
    if (index < 0 || index >= getNumModulatedParameters())
        return 0.0;

    const auto i = static_cast<size_t> (index);
    return static_cast<double> (parameterRecords[i].getLatestTarget())
         + static_cast<double> (lastModulationOffsets[i].load (std::memory_order_relaxed));
}

// The modulation part is read from the record itself, because prepareToPlay has already zeroed
// lastModulationOffsets when it calls prepareEngine.
void ShaperEngineProc::applyPresentValues() noexcept
{
    if (graph == nullptr)
        return;

    for (int i = 0; i < getNumModulatedParameters(); ++i)
    {
        const auto& p = parameterRecords[static_cast<size_t> (i)];
        applyParameter (i, static_cast<double> (p.target) + static_cast<double> (p.fillingReadout().last));
    }
}

void ShaperEngineProc::followDisplayedValuesOf (const ShaperEngineProc& source)
{
    // Stops at the shorter parameter list, so two engines with different counts never index past
    // either one.
    for (int i = 0; i < std::min (getNumModulatedParameters(), source.getNumModulatedParameters()); ++i)
        applyParameter (i, source.getDisplayValue (i));

    // Follows the values because it ends in prepareEngine, which can then build on them;
    // applyPresentValues does nothing without a graph and so cannot replace them.
    prepareToPlay (previewSampleRate, previewBlockSize);
}

int ShaperEngineProc::getAntialiasingStageCount() const noexcept
{
    return 1 + (inputStage.addsAntialiasingStage() ? 1 : 0) + (outputStage.addsAntialiasingStage() ? 1 : 0);
}

int ShaperEngineProc::getAlignmentDelay() const noexcept
{
    if (engineSettings.antialiasingMode != antialiasingMode::secondOrder)
        return 0;

    // The count is virtual and an engine may return its own, so it is limited to the 1 to 3 stages
    // that applyDelta also has filters for.
    return stageAlignmentDelay (engineSettings.factor, std::clamp (getAntialiasingStageCount(), 1, 3));
}

// Reads the stage count once, so it has to be called again when a stage's requested type changes
// the count.
void ShaperEngineProc::updateAdaaCompensation() noexcept
{
    loadAdaaCompensation (getAntialiasingStageCount());
}

void ShaperEngineProc::loadAdaaCompensation (int numStages) noexcept
{
    compensation.update (engineSettings.antialiasingMode, engineSettings.factor, numStages, engineSettings.linearPhase);
}

//==============================================================================
void ShaperEngineProc::prepareDCKiller()
{
    // Sized for the largest factor, so that a later factor change only changes its rate.
    dcKiller.prepareToPlay (engineSettings.factor * engineSampleRate, maxFactor * engineBlockSize);
}

void ShaperEngineProc::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    preparedMarker = true;
    // The sample period is the reciprocal of this rate, so zero, negative, NaN and infinite rates
    // all become 44100. A block size below 1 becomes 1.
    engineSampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;
    engineBlockSize = std::max (1, maximumBlockSize);

    // Every factor's state, not only the current one: the wiring may switch factors later.
    oversamplerBank.reset();

    for (auto& channel : deltaFilters)
        for (auto& filter : channel)
            filter.clear();

    for (auto& line : alignmentDelays)
        line.restart();

    // Room for the largest factor, so that the wiring can switch to it without allocating.
    const int capacity = maxFactor * engineBlockSize;

    for (int ch = 0; ch < numAudioChannels; ++ch)
    {
        workBuffers[static_cast<size_t> (ch)].ensureCapacity (capacity);
        dryCopies[static_cast<size_t> (ch)].ensureCapacity (capacity);
    }

    engineSamplePeriod = 1.0 / engineSampleRate;
    // Needed before the parameter loop, which reserves its points by this step. At 48000 Hz it is
    // 32 * 48000 / 44100 = 34.83, rounded to 35 samples.
    engineRampStep = rampStepForSampleRate (engineSampleRate);
    runningFlag = false;

    // Ramps end at their targets; values set before the first block take effect at once.
    for (auto& p : parameterRecords)
    {
        p.prepare();
        p.reservePoints (engineBlockSize, engineRampStep);
    }

    // Takes the requested types into use, so the saturators that run match the count that
    // updateAdaaCompensation derives from the requested types.
    inputStage.prepare (engineSettings.antialiasingMode);
    outputStage.prepare (engineSettings.antialiasingMode);

    updateAdaaCompensation();
    compensation.cascade.reset (2);

    prepareDCKiller();

    // Editor previews are prepared at 1000 Hz; they keep whatever latency they reported.
    if (engineSampleRate > previewSampleRate)
        setLatencySamples (latencyFor (engineSettings.factor, engineSettings.linearPhase));

    for (auto& o : lastModulationOffsets)
        o.store (0.0f, std::memory_order_relaxed);

    // Stays last: the engine's own steps may rely on the rate, ramp step, stages and compensation
    // set above.
    prepareEngine();
}

void ShaperEngineProc::applyEngineSettings (const EngineSettings& newSettings)
{
    const int newFactor = (newSettings.factor == 2 || newSettings.factor == 4 || newSettings.factor == 8) ? newSettings.factor : 1;
    const bool modeChanged = newSettings.antialiasingMode != engineSettings.antialiasingMode;

    if (modeChanged)
    {
        // Stored before prepareToPlay, which hands the mode to both stages and the compensation.
        // Factor and phase are still the old ones during that call and are brought up to date
        // below.
        engineSettings.antialiasingMode = newSettings.antialiasingMode;

        if (preparedMarker)
            prepareToPlay (engineSampleRate, engineBlockSize);

        // prepare resets just the saturator in use; this resets all five of each stage, and also
        // gives the mode to a node that is not yet prepared.
        inputStage.setAntialiasingMode (engineSettings.antialiasingMode);
        outputStage.setAntialiasingMode (engineSettings.antialiasingMode);
    }

    if (newFactor != engineSettings.factor)
    {
        // Must precede prepareDCKiller, which multiplies the sample rate by the stored factor.
        engineSettings.factor = newFactor;
        oversamplerBank.reset();
        prepareDCKiller();
        engineSettings.linearPhase = newSettings.linearPhase;
        engineSettings.deltaMode = newSettings.deltaMode;
    }
    else
    {
        // Compared before the new phase is stored, or the difference would be lost.
        const bool phaseChanged = newSettings.linearPhase != engineSettings.linearPhase;
        engineSettings.linearPhase = newSettings.linearPhase;
        engineSettings.deltaMode = newSettings.deltaMode;

        // A change of delta mode alone ends here, as the compensation does not depend on it.
        if (! modeChanged && ! phaseChanged)
            return;
    }

    updateAdaaCompensation();
}

//==============================================================================
double* const* ShaperEngineProc::workChannelsAt (const double* segmentStart) noexcept
{
    // Segment starts count base-rate samples and the buffers hold factor times as many: at 4x, a
    // segment starting at sample 100 begins at 400. The returned array is a member that the next
    // call overwrites.
    const auto offset = static_cast<size_t> (engineSettings.factor * segmentOffset (segmentStart));

    for (size_t ch = 0; ch < numAudioChannels; ++ch)
        segmentWork[ch] = workBuffers[ch].data() + offset;

    return segmentWork;
}

double* const* ShaperEngineProc::dryChannelsAt (const double* segmentStart) noexcept
{
    // Uses its own pointer array, so a kernel can hold work and dry pointers for the same segment
    // together.
    const auto offset = static_cast<size_t> (engineSettings.factor * segmentOffset (segmentStart));

    for (size_t ch = 0; ch < numAudioChannels; ++ch)
        segmentDry[ch] = dryCopies[ch].data() + offset;

    return segmentDry;
}

void ShaperEngineProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processFrame (buffer);

    for (size_t i = 0; i < parameterRecords.size(); ++i)
        lastModulationOffsets[i].store (parameterRecords[i].fillingReadout().last, std::memory_order_relaxed);
}

void ShaperEngineProc::processFrame (juce::AudioBuffer<double>& buffer)
{
    // Engines that are not wired in cost nothing.
    if (numConnectedInputs.load (std::memory_order_relaxed) < 1 || numConnectedOutputs.load (std::memory_order_relaxed) < 1)
        return;

    // A node without a graph counts as stereo; a one-channel buffer still limits the block to one
    // channel.
    const bool stereo = graph == nullptr || graph->isStereo.load (std::memory_order_relaxed);
    const int numChannels = std::min (stereo ? 2 : 1, buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();

    if (numChannels <= 0)
        return;

    double* io[numAudioChannels] = {};

    for (int ch = 0; ch < numChannels; ++ch)
        io[ch] = buffer.getWritePointer (ch); // also marks the buffer as not clear

    // An empty block shapes nothing and leaves the running flag as it is.
    if (numSamples <= 0)
        return;

    const int factor = engineSettings.factor;
    const int numOversampled = factor * numSamples;
    double* workPointers[numAudioChannels] = {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& w = workBuffers[static_cast<size_t> (ch)];
        w.setSize (numOversampled);
        workPointers[ch] = w.data();
        oversamplerBank.upsample (ch, factor, engineSettings.linearPhase, io[ch], w.data(), numSamples);
    }

    bool resumed = false;

    if (displays.pass (resumed))
    {
        // Requested before addBuffer, so that this block is the first one of the new range.
        if (resumed)
            inputRange.requestReset();

        inputRange.addBuffer (workPointers, numChannels, numOversampled);
    }

    // Delta mode: keep the input as it reaches the stages.
    if (engineSettings.deltaMode)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& d = dryCopies[static_cast<size_t> (ch)];
            d.setSize (numOversampled);

            if (numOversampled > 0)
                std::memcpy (d.data(), workPointers[ch], sizeof (double) * static_cast<size_t> (numOversampled));
        }
    }

    // With the factor as ramp step, a knee ramp advances once per base-rate sample, so its 1000
    // steps last equally long at every factor.
    inputStage.process (workPointers, numChannels, numOversampled, factor, false);

    // A position reference for the segments: kernels get addresses inside this channel, turn them
    // into offsets with segmentOffset, and find the samples in the work buffers.
    blockBase = io[0];
    runningFlag = true;
    runKernel (buffer, numChannels, numSamples);

    outputStage.process (workPointers, numChannels, numOversampled, factor, true);

    // Comes after the output stage, so that the shaped signal has passed every stage the delta
    // filter stands for, and before the DC killer, which then works on the difference.
    if (engineSettings.deltaMode)
        applyDelta (numChannels, numOversampled);

    {
        // The linear-phase down-sampler computes in single precision: there the DC removal keeps
        // the plain recursion's exact rounding.
        dcKiller.pairwiseRecursion = ! engineSettings.linearPhase;
        // Wraps the existing pointers without copying, so the DC killer works directly on the work
        // buffers.
        juce::AudioBuffer<double> oversampled (workPointers, numChannels, numOversampled);
        dcKiller.processBlock (oversampled, noMidi);
    }

    // Brings the antialiased kernels' delay to a whole number of base-rate samples.
    const int delay = getAlignmentDelay();

    // The delay is set anew for each block, because a controller may request another saturator
    // type, and with it another stage count, at any time.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& line = alignmentDelays[static_cast<size_t> (ch)];
        line.setDelay (delay);
        line.process (workPointers[ch], numOversampled);
    }

    downsample (io, numChannels, numSamples);
}

void ShaperEngineProc::runKernel (juce::AudioBuffer<double>& buffer, int numChannels, int numSamples) noexcept
{
    const int numBufferChannels = buffer.getNumChannels();

    for (auto& p : parameterRecords)
    {
        const int channel = p.modulationChannel;
        const double* modulation = nullptr;

        // A null pointer stands for no modulation. The channel test comes before the read because
        // the buffer may have fewer channels than the node has inputs: parameter 0 needs at least
        // three.
        if (channel != ModulatedParameter::noModulation && channel < numBufferChannels && isInputConnected (channel))
            modulation = buffer.getReadPointer (channel);

        p.buildEvents (modulation, numSamples, engineRampStep, engineSamplePeriod);
    }

    // Change points at the very start of the block are applied before any segment has set the
    // offset.
    changePointOffset = 0;

    // Merges the change points of all parameters into one walk. With changes at 64 and 96 in a
    // block of 128, the kernel shapes 0 to 64, 64 to 96 and 96 to 128. The offset moves to a
    // segment's end after shaping, so applyParameter sees the position of its own change point.
    changeQueue.run (parameterRecordPointers.data(), getNumModulatedParameters(), numSamples,
                     [this, numChannels] (int start, int end)
                     {
                         shapeSegment (numChannels, end - start, blockBase + start);
                         changePointOffset = end;
                     },
                     [this] (ModulatedParameter& p, float value)
                     {
                         applyParameter (p.parameterIndex, static_cast<double> (value));
                     });
}

void ShaperEngineProc::applyDelta (int numChannels, int numOversampled) noexcept
{
    // Only the second-order mode has the averaging response that the dry copy must imitate; in
    // other modes it is subtracted as it is.
    const bool filtered = engineSettings.antialiasingMode == antialiasingMode::secondOrder;
    const auto stageIndex = static_cast<size_t> (std::clamp (getAntialiasingStageCount(), 1, 3) - 1);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double* d = dryCopies[static_cast<size_t> (ch)].data();
        double* w = workBuffers[static_cast<size_t> (ch)].data();

        if (filtered)
            deltaFilters[static_cast<size_t> (ch)][stageIndex].process (d, numOversampled);

        // Leaves what the shaping added: a shaped 0.8 against a dry 1.0 gives -0.2.
        for (int i = 0; i < numOversampled; ++i)
            w[i] -= d[i];
    }
}

void ShaperEngineProc::downsample (double* const* io, int numChannels, int numSamples) noexcept
{
    const auto& s = engineSettings;

    for (int ch = 0; ch < numChannels; ++ch)
        oversamplerBank.downsample (ch, s.factor, s.linearPhase, workBuffers[static_cast<size_t> (ch)].data(), io[ch], numSamples);

    // Filters the finished base-rate output in place, so it has to follow the down-sampling of
    // every channel.
    compensation.process (io, numChannels, numSamples, s.antialiasingMode, s.factor, s.linearPhase);
}

} // namespace plkv
