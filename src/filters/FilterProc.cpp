/*
 * Runs one filter in a graph node and crossfades when a parameter change needs a fresh instance.
 * setParameter() sends continuous parameters to ramps and the others to atomics with a pending
 * flag, which processPiece() picks up on the audio thread. rebuildFilter() then takes an idle
 * instance from a store that setFactory() must have filled beforehand. From there
 * renderModulated() cuts the block at parameter changes, while renderFade() wraps it to mix in the
 * outgoing filter or the dry signal. The current and fading records carry gain and channel mode
 * from block to block.
 */
#include "filters/FilterProc.h"

#include "core/RangeTable.h"
#include "core/Tuning.h"
#include "dsp/VectorOps.h"
#include "graph/AudioProcessorGraphTS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plkv
{

namespace
{
/** Modulation amount per unit of modulation signal, parameters 0 … 6. */
constexpr float modulationAmounts[] = { 48.0f, 40.0f, 4.0f, 40.0f, 5.0f, 5.0f, 5.0f };

/** Dry copy and change-point room before the first prepare. */
constexpr int initialBlockSize = 1024;

/** Round half away from zero in single precision, kept within the int range. */
int roundedInt (double value) noexcept
{
    // Converting a float outside the int range is undefined, so the clamp comes before the cast;
    // 2.0e9 still fits. 2.5 gives 3 and −2.5 gives −3. NaN would pass through the clamp, so
    // callers rely on setParameter() turning away non-finite values.
    const float r = std::round (static_cast<float> (value));
    return static_cast<int> (std::clamp (r, -2.0e9f, 2.0e9f));
}

/** y[i] *= a + i (b − a) / n over n samples of each channel. */
void applyRamp (double* const* channels, int numChannels, int numSamples, double from, double to) noexcept
{
    // The target itself is not reached inside the block but is where the next block starts, which
    // keeps the steps even across the boundary: 0 to 1 over four samples gives 0, 0.25, 0.5, 0.75.
    // numSamples must be above zero; renderFade() returns early on an empty block.
    const double step = (to - from) / static_cast<double> (numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double* x = channels[ch];

        for (int i = 0; i < numSamples; ++i)
            x[i] *= from + static_cast<double> (i) * step;
    }
}

// The ends of the range are put in order because std::clamp needs its lower bound first, whichever
// way round the range is declared.
float slopeMinimum() noexcept { return std::min (pr::filterSlope.minimum, pr::filterSlope.maximum); }
float slopeMaximum() noexcept { return std::max (pr::filterSlope.minimum, pr::filterSlope.maximum); }

// The parameter values are shared with the audio thread, so a platform where these atomics would
// take a lock fails to build.
static_assert (std::atomic<double>::is_always_lock_free);
} // namespace

//==============================================================================
FilterProc::FilterProc (NodeConnectionGraph* g)
    : NodeProc (g, numInputChannels, numOutputChannels),
      dryBuffer (2, initialBlockSize)
{
    for (int i = 0; i < numParams; ++i)
        params[static_cast<size_t> (i)].store (defaults[static_cast<size_t> (i)], std::memory_order_relaxed);

    for (int k = 0; k < numModulatedParams; ++k)
    {
        auto& p = modParams[static_cast<size_t> (k)];
        // Each modulated parameter listens to its own input channel, counted from
        // firstModulationChannel, and its index k is also its slot in params.
        p.configure (firstModulationChannel + k, k, modulationAmounts[k], static_cast<float> (defaults[static_cast<size_t> (k)]));
        p.setRampTime (rampSeconds);
        p.reservePoints (initialBlockSize, controlStep);
        modParamPointers[static_cast<size_t> (k)] = &p;
    }
}

FilterProc::~FilterProc() = default;

void FilterProc::setFactory (const FilterFactory* filterFactory)
{
    // Built before the node processes, so a rebuild on the audio thread never allocates.
    std::vector<std::unique_ptr<Filter>> newStore;

    if (filterFactory != nullptr)
    {
        newStore.reserve (static_cast<size_t> (2 * filterFactory->size()));

        // Instances lie in pairs, so type 3 owns slots 6 and 7; takeFilter() relies on this
        // layout. The pair lets a type be rebuilt as itself, one copy fading out while the other
        // fades in.
        for (int p = 0; p < filterFactory->size(); ++p)
            for (int copy = 0; copy < 2; ++copy)
                newStore.push_back (filterFactory->getPrototype (p).clone());
    }

    jassert (current == nullptr && fading == nullptr); // not while the node sounds
    // The records point at filters owned by the store, so they are let go before the old store is
    // destroyed.
    current = fading = nullptr;
    store = std::move (newStore);
    factory = filterFactory;
}

//==============================================================================
void FilterProc::setParameter (int index, double value)
{
    if (index < 0 || index >= numParams || ! std::isfinite (value))
        return;

    // These parameters glide inside the running filter and raise no rebuild. The rest need a new
    // instance and a crossfade, and writing an equal value again to one of them raises nothing.
    if (index < numModulatedParams)
    {
        // Ramped values live in single precision: one beyond its range is as unusable as ∞.
        if (! std::isfinite (static_cast<float> (value)))
            return;

        modParams[static_cast<size_t> (index)].setTarget (value);
        // Holds the requested value until the callback in renderModulated() overwrites the slot
        // with values from the ramp.
        params[static_cast<size_t> (index)].store (value, std::memory_order_relaxed);
        return;
    }

    // The value first, then the flag: a rebuild that sees the flag sees the value.
    if (params[static_cast<size_t> (index)].exchange (value, std::memory_order_relaxed) != value)
        rebuildPending.store (true, std::memory_order_release);
}

double FilterProc::getParameterValue (int index) const noexcept
{
    return index >= 0 && index < numParams ? params[static_cast<size_t> (index)].load (std::memory_order_relaxed) : 0.0;
}

bool FilterProc::canBeRemoved()
{
    // After the band is disabled this turns true only when the fade-out has finished:
    // rebuildFilter() empties current, and renderFade() empties fading once its gain reaches 0.
    return current == nullptr && fading == nullptr;
}

const Filter* FilterProc::getCurrentFilter() const noexcept { return current != nullptr ? current->filter : nullptr; }
const Filter* FilterProc::getFadingFilter() const noexcept { return fading != nullptr ? fading->filter : nullptr; }
double FilterProc::getCurrentGain() const noexcept { return current != nullptr ? current->gain : 0.0; }
double FilterProc::getFadingGain() const noexcept { return fading != nullptr ? fading->gain : 0.0; }
int FilterProc::getCurrentChannelMode() const noexcept { return current != nullptr ? current->channelMode : 0; }

const ModulatedParameter& FilterProc::getModulatedParameter (int index) const noexcept
{
    return modParams[static_cast<size_t> (std::clamp (index, 0, numModulatedParams - 1))];
}

ModulatedParameter& FilterProc::getModulatedParameter (int index) noexcept
{
    return modParams[static_cast<size_t> (std::clamp (index, 0, numModulatedParams - 1))];
}

void FilterProc::setFrequencyClamp (float lowerHz, float upperHz) noexcept
{
    if (! std::isfinite (lowerHz) || ! std::isfinite (upperHz) || lowerHz <= 0.0f)
        return;

    // Two separate stores, so the audio thread can meet a new lower bound beside an old upper one;
    // writeParameters() orders the pair again before clamping.
    clampLower.store (lowerHz, std::memory_order_relaxed);
    clampUpper.store (std::max (lowerHz, upperHz), std::memory_order_relaxed);
}

double FilterProc::frequencyOfNote (double note) const noexcept
{
    // Equal temperament with note 69 on the reference: 81 doubles it and 57 halves it. At a
    // reference of 440 Hz, note 60 gives 440 · 2^(−0.75), about 261.6 Hz.
    return tuningReferenceA4.load (std::memory_order_relaxed) * std::exp2 ((note - 69.0) / 12.0);
}

//==============================================================================
void FilterProc::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    const double rate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 44100.0;
    nodeSampleRate = rate;

    // Every fade ends here: the current filter is steady at the new rate, the fading one goes.
    if (current != nullptr)
    {
        // Only the playing filter is brought to the new rate here. Idle instances keep their old
        // one until rebuildFilter() takes them and compares.
        if (current->filter->sampleRate != rate)
            current->filter->setSampleRate (rate);

        current->gain = 1.0;
    }

    fading = nullptr;

    // Gain change per sample, so a full fade lasts fadeSeconds at any rate.
    fadeStep = 1.0 / (fadeSeconds * rate);
    // Differs from ordinary note numbers, so the next segment converts its note to hertz again.
    lastNote = -1.0;
    samplePeriod = 1.0 / rate;
    controlStep = ModulatedParameter::controlStepForSampleRate (rate);
    const int maxBlock = std::max (1, maximumBlockSize);

    for (auto& p : modParams)
    {
        p.prepare();
        // Must follow the new controlStep, which is passed in to size the room for change points.
        p.reservePoints (maxBlock, controlStep);
    }

    // The contents are neither kept nor cleared, and the last argument lets a smaller size reuse
    // the storage. The resulting length is also the piece length in processBlock().
    dryBuffer.setSize (2, maxBlock, false, false, true);
}

void FilterProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    // The buffer stays as it is, and a pending rebuild stays pending until both sides are
    // connected.
    if (numConnectedInputs.load (std::memory_order_relaxed) < 1 || numConnectedOutputs.load (std::memory_order_relaxed) < 1)
        return;

    const int numSamples = buffer.getNumSamples();
    const double blockTime = graph != nullptr ? graph->runningTime : 0.0;
    // renderFade() copies a whole piece into the dry buffer, so no piece may be longer than it.
    // With 1024 prepared, a block of 2500 runs as 1024, 1024 and 452.
    const int pieceLength = std::max (1, dryBuffer.getNumSamples());

    if (numSamples <= pieceLength)
    {
        processPiece (buffer, blockTime);
        return;
    }

    // Longer than prepared (outside the node contract): in pieces, rather than allocate here.
    for (int start = 0; start < numSamples; start += pieceLength)
    {
        juce::AudioBuffer<double> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                         std::min (pieceLength, numSamples - start));
        // Each piece gets its own start time, so the rebuild interval is measured correctly inside
        // a long block: at 48000 Hz, sample 1024 lies about 21.3 ms after the start.
        processPiece (piece, blockTime + start * samplePeriod);
    }
}

void FilterProc::processPiece (juce::AudioBuffer<double>& buffer, double blockTime) noexcept
{
    // Without a graph the node counts as stereo and not running, so a rebuild happens at once and
    // without a fade. While running, a change that comes too soon leaves the flag set, and several
    // changes within the interval end in one rebuild.
    const bool running = graph != nullptr && graph->hasProcessedBlock.load (std::memory_order_relaxed);
    const bool stereo = graph == nullptr || graph->isStereo.load (std::memory_order_relaxed);
    const int numChannels = std::min (stereo ? 2 : 1, buffer.getNumChannels());
    graphRunning = running;

    // A time base that went backwards (a new one) holds nothing back.
    if (rebuildPending.load (std::memory_order_acquire)
        && (! running || blockTime - lastRebuildTime > rebuildIntervalSeconds || blockTime < lastRebuildTime))
        rebuildFilter (blockTime, running, stereo);

    // Tested after the rebuild, so a block without audio channels still takes over a pending
    // change.
    if (numChannels <= 0)
        return;

    // At full gain no fading filter remains: renderFade() gives it 1 − 1 = 0 and drops it in the
    // same block. The dry copy and the mix can then be skipped.
    if (current != nullptr && current->gain >= 1.0)
        renderModulated (buffer, numChannels, buffer.getNumSamples());
    else if (current != nullptr || fading != nullptr)
        renderFade (buffer, numChannels, buffer.getNumSamples());
}

//==============================================================================
Filter* FilterProc::takeFilter (int position) noexcept
{
    const auto inUse = [this] (const Filter* f)
    {
        return (current != nullptr && current->filter == f) || (fading != nullptr && fading->filter == f);
    };

    for (int copy = 0; copy < 2; ++copy)
    {
        // The size test below covers an empty store as well as a position beyond it.
        const auto index = static_cast<size_t> (2 * position + copy);

        if (index < store.size() && ! inUse (store[index].get()))
            return store[index].get();
    }

    jassertfalse; // two instances per type always leave one free
    return nullptr;
}

FilterProc::ActiveFilter* FilterProc::takeRecord() noexcept
{
    // rebuildFilter() has emptied current by the time it calls this, so at most the fading record
    // is taken.
    for (auto& r : records)
        if (&r != current && &r != fading)
            return &r;

    jassertfalse;
    return nullptr;
}

bool FilterProc::writeParameters (Filter& f, double frequencyHz) const noexcept
{
    const auto value = [this] (Param p) { return params[static_cast<size_t> (p)].load (std::memory_order_relaxed); };

    const float lower = clampLower.load (std::memory_order_relaxed);
    const float upper = std::max (lower, clampUpper.load (std::memory_order_relaxed));
    // Clamped in single precision, then widened. renderSegment() passes the filter's own frequency
    // back when the note has not moved, and that value survives the trip through float exactly, so
    // it does not count as a change while the bounds stay put.
    const double hz = static_cast<double> (std::clamp (static_cast<float> (frequencyHz), lower, upper));
    const double gain = std::clamp (value (paramGain), minGainDb, maxGainDb);
    // The widened float differs slightly from the double 0.71 that Filter::setDefaults() writes,
    // so a block holding those defaults counts as changed once.
    const double q = static_cast<double> (0.71f);
    const double bandwidth = std::clamp (value (paramBandwidth), minBandwidth, maxBandwidth);
    const double slope = static_cast<double> (std::clamp (static_cast<float> (value (paramSlope)), slopeMinimum(), slopeMaximum()));

    bool changed = false;

    if (f.frequency != hz || f.gainDb != gain || f.q != q || f.bandwidth != bandwidth)
    {
        f.frequency = hz;
        f.gainDb = gain;
        f.q = q;
        f.bandwidth = bandwidth;
        changed = true;
    }

    const auto write = [&changed] (double& field, double v)
    {
        if (field != v)
        {
            field = v;
            changed = true;
        }
    };

    write (f.slope, slope);
    write (f.bass, value (paramBass));
    write (f.middle, value (paramMiddle));
    write (f.treble, value (paramTreble));

    // Only marks the block; the caller decides when to design. The pole count is left out, because
    // setting it can reset the filter, and rebuildFilter() does that before the instance is heard.
    if (changed)
        f.dirty = true;

    return changed;
}

void FilterProc::rebuildFilter (double time, bool running, bool stereo) noexcept
{
    // The flag is taken before the values are read: a change that lands meanwhile raises it again.
    rebuildPending.exchange (false, std::memory_order_acquire);
    lastRebuildTime = time;
    lastRedesignTime.store (time, std::memory_order_relaxed);

    // A fade that is still running (blocks were skipped) ends here.
    fading = nullptr;
    ActiveFilter* const previous = current;
    // Stays null when the band is disabled, has no factory or gets no instance. The previous
    // filter then fades to the dry signal instead of to a successor.
    current = nullptr;

    const auto value = [this] (Param p) { return params[static_cast<size_t> (p)].load (std::memory_order_relaxed); };

    if (value (paramEnable) > 0.0 && factory != nullptr && factory->size() > 0)
    {
        const int type = roundedInt (value (paramType));
        fading = previous; // keeps its store instance and record out of reach below

        if (auto* f = takeFilter (factory->clampTypeNumber (type)))
        {
            // The instance may hold an older design (of this band or of before): one that is
            // refused below must leave the band neutral, not playing that one.
            f->forgetDesign();
            f->typeIndex = type;
            f->setNumChannels (1);

            if (f->sampleRate != nodeSampleRate)
                f->setSampleRate (nodeSampleRate);

            f->designIfDirty();
            f->setNumChannels (2);

            // The frequency is limited here as while rendering: an extreme note never designs.
            writeParameters (*f, frequencyOfNote (value (paramNote)));
            // A changed count may clear the memory, which costs nothing here since the instance
            // has not played yet.
            f->setPoles (value (paramPoles));

            // A store instance may hold an earlier design of these very values: design anyway.
            f->dirty = false;
            f->design();
            // design() only starts a glide from the neutral state; the reset makes the
            // coefficients jump to the target, so the crossfade brings in the finished response.
            f->reset();

            if (auto* record = takeRecord())
            {
                record->filter = f;
                // renderFade() raises this from silence; the value is replaced by 1 below when
                // nothing is running.
                record->gain = 0.0;
                // The mode is frozen in the record, so an outgoing filter keeps its own mode while
                // the new one already uses another. A mono graph gets channelsBoth, because right,
                // mid and side do nothing with a single channel.
                record->channelMode = stereo ? roundedInt (value (paramChannelMode)) : channelsBoth;
                current = record;
            }
        }
    }

    // Set again for the paths that skipped the branch above. Its gain is left alone, so a filter
    // replaced halfway through its own fade-in continues from the level it had reached.
    fading = previous;

    // Not running: before the first block, after a prepare, a rewiring or a state load.
    if (! running)
    {
        fading = nullptr;

        if (current != nullptr)
            current->gain = 1.0;
    }
}

//==============================================================================
void FilterProc::renderModulated (juce::AudioBuffer<double>& buffer, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const int numBufferChannels = buffer.getNumChannels();

    for (auto& p : modParams)
    {
        const int channel = p.modulationChannel;
        // A null pointer means no modulation, chosen when the buffer lacks the channel or nothing
        // is connected to it.
        const double* modulation = channel < numBufferChannels && isInputConnected (channel) ? buffer.getReadPointer (channel) : nullptr;
        p.buildEvents (modulation, numSamples, controlStep, samplePeriod);
    }

    double* channels[2] = {};

    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch); // also marks the buffer as not clear

    // The first callback filters a stretch of samples; the second puts a parameter's value into
    // params, where renderSegment() and writeParameters() read it. getParameterValue() reads the
    // same slots and so follows the ramps too.
    changePoints.run (modParamPointers.data(), numModulatedParams, numSamples,
                      [this, &channels, numChannels] (int start, int end) { renderSegment (channels, numChannels, start, end); },
                      [this] (ModulatedParameter& p, float v)
                      { params[static_cast<size_t> (p.parameterIndex)].store (static_cast<double> (v), std::memory_order_relaxed); });
}

void FilterProc::renderSegment (double* const* channels, int numChannels, int start, int end) noexcept
{
    // current must not be null here; both callers of renderModulated() test it first.
    auto& f = *current->filter;
    const double note = params[static_cast<size_t> (paramNote)].load (std::memory_order_relaxed);
    double hz = f.frequency;

    // An unchanged note skips the exponential and keeps the filter's stored frequency, which
    // rebuildFilter() has already written for a new instance.
    if (note != lastNote)
    {
        lastNote = note;
        hz = frequencyOfNote (note);
    }

    // writeParameters() stands first so that it runs even when the filter is already dirty; the
    // other way round, new values could be skipped.
    if (writeParameters (f, hz) || f.dirty)
    {
        if (! graphRunning)
        {
            // Nothing is heard yet: no reason to glide.
            f.design();
            f.dirty = false;
            f.reset();
        }
        // Running: the filter designs at the start of its block and glides over its ramp.
    }

    // Both pointers move to the segment's first sample. In mono the second stays null, and the
    // views built from this array then have one channel.
    double* segment[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
    runWithChannelMode (current->channelMode, f, segment, numChannels, end - start);
}

void FilterProc::runWithChannelMode (int mode, Filter& filter, double* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;

    // The views refer to the caller's samples, so filtering happens in place. In the
    // single-channel modes the selected signal is channel 0 of the view, whichever side it came
    // from.
    switch (mode)
    {
        case channelsBoth:
        {
            juce::AudioBuffer<double> view (channels, numChannels, numSamples);
            filter.processBlock (view);
            break;
        }

        case channelLeft:
        {
            juce::AudioBuffer<double> view (channels, 1, numSamples);
            filter.processBlock (view);
            break;
        }

        case channelRight:
        {
            // With one channel there is no right side, so the audio passes unchanged.
            if (numChannels < 2)
                break;

            juce::AudioBuffer<double> view (channels + 1, 1, numSamples);
            filter.processBlock (view);
            break;
        }

        case channelMid:
        case channelSide:
        {
            if (numChannels < 2)
                break;

            double* l = channels[0];
            double* r = channels[1];

            for (int i = 0; i < numSamples; ++i)
            {
                // Halving here lets the way back be a plain sum and difference: left 0.8 and right
                // 0.2 give mid 0.5 and side 0.3, and then 0.5 + 0.3 = 0.8 and 0.5 − 0.3 = 0.2.
                const double m = (l[i] + r[i]) * 0.5;
                const double s = (l[i] - r[i]) * 0.5;
                l[i] = m;
                r[i] = s;
            }

            juce::AudioBuffer<double> view (channels + (mode == channelMid ? 0 : 1), 1, numSamples);
            filter.processBlock (view);

            for (int i = 0; i < numSamples; ++i)
            {
                // Both values are read before either is written, since l[i] is overwritten first
                // and the difference still needs the old mid.
                const double m = l[i], s = r[i];
                l[i] = m + s;
                r[i] = m - s;
            }

            break;
        }

        default:
            break; // an unknown mode leaves the audio as it is
    }
}

void FilterProc::renderFade (juce::AudioBuffer<double>& buffer, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    double* io[2] = {};
    double* dry[2] = {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        io[ch] = buffer.getWritePointer (ch); // also marks the buffer as not clear
        dry[ch] = dryBuffer.getWritePointer (ch);
        // Copied before any ramp or filter touches the buffer, because the outgoing path needs the
        // untouched input.
        std::memcpy (dry[ch], io[ch], sizeof (double) * static_cast<size_t> (numSamples));
    }

    // The part of a whole fade that this block covers.
    const double d = static_cast<double> (numSamples) * fadeStep;

    if (current != nullptr)
    {
        // The new filter's input rises; the old filter (or the dry signal) falls.
        const double g = current->gain;
        // The last block may have less left than d: from 0.9 with d = 0.25 it ends at exactly 1,
        // and the ramp spreads the remaining 0.1 over the block.
        const double g1 = std::min (1.0, g + d);

        // The input is scaled rather than the output, so the new filter's empty memory meets a
        // signal rising from zero instead of a sudden step.
        applyRamp (io, numChannels, numSamples, g, g1);
        renderModulated (buffer, numChannels, numSamples);
        current->gain = g1;

        if (fading != nullptr)
        {
            // The outgoing filter works on the dry copy and receives no parameter updates; its
            // design stays as it was when it was replaced.
            runWithChannelMode (fading->channelMode, *fading->filter, dry, numChannels, numSamples);
            // Starts at the filter's own last gain, not at 1 − g. If it was replaced at 0.6 and g1
            // is 0.25, its level runs from 0.6 to 0.75 without a jump, and from then on the two
            // gains add up to 1.
            applyRamp (dry, numChannels, numSamples, fading->gain, 1.0 - g1);
            fading->gain = 1.0 - g1;
        }
        else
        {
            // With no outgoing filter the untouched copy takes the falling part, so disabled to
            // enabled is a fade from dry to filtered.
            applyRamp (dry, numChannels, numSamples, 1.0 - g, 1.0 - g1);
        }
    }
    else
    {
        // Fading out to the dry signal.
        const double g = fading->gain;
        const double g1 = std::max (0.0, g - d);

        // The buffers swap roles here: io keeps the unfiltered signal and rises, while the copy is
        // filtered and falls. From g = 1 with d = 0.25, dry goes 0 to 0.25 and filtered 1 to 0.75.
        applyRamp (io, numChannels, numSamples, 1.0 - g, 1.0 - g1);
        runWithChannelMode (fading->channelMode, *fading->filter, dry, numChannels, numSamples);
        applyRamp (dry, numChannels, numSamples, g, g1);
        fading->gain = g1;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        vec::add (io[ch], dry[ch], io[ch], numSamples);

    // Dropping the pointer frees the store instance and the record for the next rebuild. After a
    // fade-out it also lets canBeRemoved() answer true.
    if (fading != nullptr && fading->gain <= 0.0)
        fading = nullptr;
}

} // namespace plkv
