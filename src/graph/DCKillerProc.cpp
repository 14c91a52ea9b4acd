#include "graph/DCKillerProc.h"

#include "graph/AudioProcessorGraphTS.h"

#include "dsp/SectionDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plkv
{

namespace
{
/** Quintic smooth step: zero slope and curvature at both ends, so the fade has no corner. */
inline double smoothStep (double x) noexcept
{
    return x * x * x * (x * (6.0 * x - 15.0) + 10.0);
}

// setCutoff hands the value over without a lock.
static_assert (std::atomic<double>::is_always_lock_free);

/** Blocks before the first prepare are processed in pieces of this many samples. */
constexpr int initialDryCopySize = 256;

using History = ZpkBiquadCascade<1>::History;

/** A first-order section y = b0·x + b1·x1 − a1·y1 over numSamples samples, from and back into
    its memory; with writeOutput false only the memory follows the input.

    pairwise: two samples per step, the second output computed from the output before the pair
    (with a1²), so the recursion's chain is one multiplication and one addition per two samples
    instead of three operations per sample. That changes the rounding (by far less than the
    signal's last bit), so it runs only where the owner allows it (pairwiseRecursion); otherwise
    the terms are added as the biquad cascade adds them (the zero second-order terms left out),
    which gives its results exactly. */
template <size_t numChannels, bool writeOutput, bool pairwise>
void runFirstOrder (const BiquadCoefficients& c, History* const* memory, double* const* channels, int numSamples) noexcept
{
    const double b0 = c.b0, b1 = c.b1, a1 = c.a1, p = -c.a1, p2 = p * p;
    double x1[numChannels], x2[numChannels], y1[numChannels], y2[numChannels];

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        x1[ch] = memory[ch]->x1;
        x2[ch] = memory[ch]->x2;
        y1[ch] = memory[ch]->y1;
        y2[ch] = memory[ch]->y2;
    }

    int i = 0;

    if constexpr (pairwise)
    {
        for (; i + 1 < numSamples; i += 2)
        {
            for (size_t ch = 0; ch < numChannels; ++ch)
            {
                double* d = channels[ch];
                const double xa = d[i], xb = d[i + 1];
                const double ua = b0 * xa + b1 * x1[ch];
                const double ub = b0 * xb + b1 * xa;
                const double ya = ua + p * y1[ch];
                const double yb = (ub + p * ua) + p2 * y1[ch];

                if constexpr (writeOutput)
                {
                    d[i] = ya;
                    d[i + 1] = yb;
                }

                x2[ch] = xa;
                x1[ch] = xb;
                y2[ch] = ya;
                y1[ch] = yb;
            }
        }
    }

    for (; i < numSamples; ++i)
    {
        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            double* d = channels[ch];
            const double x = d[i];
            const double y = b0 * x + (b1 * x1[ch] - a1 * y1[ch]);

            if constexpr (writeOutput)
                d[i] = y;

            x2[ch] = x1[ch];
            x1[ch] = x;
            y2[ch] = y1[ch];
            y1[ch] = y;
        }
    }

    for (size_t ch = 0; ch < numChannels; ++ch)
        *memory[ch] = { x1[ch], x2[ch], y1[ch], y2[ch] };
}

template <bool writeOutput, bool pairwise>
void runFirstOrder (const BiquadCoefficients& c, ZpkBiquadCascade<1>& filter, double* const* channels, int numChannels, int numSamples) noexcept
{
    History* memory[2] = { &filter.getHistory (0, 0), &filter.getHistory (1, 0) };

    if (numChannels == 2)
        runFirstOrder<2, writeOutput, pairwise> (c, memory, channels, numSamples);
    else if (numChannels == 1)
        runFirstOrder<1, writeOutput, pairwise> (c, memory, channels, numSamples);
}
} // namespace

DCKillerProc::DCKillerProc (NodeConnectionGraph* g, int numInputChannels, int numOutputChannels)
    : NodeProc (g, numInputChannels, numOutputChannels),
      pairwiseRecursion (g != nullptr),
      dryCopy (2, initialDryCopySize)
{
}

DCKillerProc::~DCKillerProc() = default;

void DCKillerProc::setCutoff (double cutoffHz) noexcept
{
    // A cutoff is a frequency or 0 for off: anything else is refused.
    if (! std::isfinite (cutoffHz) || cutoffHz < 0.0)
        return;

    requestedCutoff.store (cutoffHz, std::memory_order_release);
}

void DCKillerProc::applyRequestedCutoff() noexcept
{
    const double requested = requestedCutoff.load (std::memory_order_acquire);

    if (requested == cutoff)
        return;

    cutoff = requested;
    updateFilter();

    const double newTarget = cutoff == 0.0 ? 1.0 : 0.0;

    if (newTarget != targetMix)
    {
        targetMix = newTarget;
        mixStep = (targetMix - currentMix) / fadeLength;
        fadeRemaining = fadeLength;
    }
}

void DCKillerProc::updateFilter() noexcept
{
    if (cutoff == 0.0)
        return;

    ZpkSectionList<1> design;
    design.sections[0] = dcKillerSection (cutoff / sampleRate);
    design.count = 1;
    filter.setSections (design, 0);
}

void DCKillerProc::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    jassert (std::isfinite (newSampleRate) && newSampleRate > 0.0);
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 44100.0;

    const int rampLength = static_cast<int> (std::clamp (std::floor (filterGlideSeconds * sampleRate), 1.0, 1.0e9));
    filter.setRampLength (rampLength);

    // A change posted before preparation needs no fade: the mix is set to its target below.
    const double requested = requestedCutoff.load (std::memory_order_acquire);

    if (requested != cutoff)
    {
        cutoff = requested;
        targetMix = cutoff == 0.0 ? 1.0 : 0.0;
    }

    updateFilter();
    filter.reset (2);

    fadeLength = std::max (1.0, std::floor (fadeSeconds * sampleRate + 0.5));
    dryCopy.setSize (2, std::max (1, maximumBlockSize), true, false, true);
    currentMix = targetMix;
    mixStep = 0.0;
    fadeRemaining = 0.0;
    primePending = true;
}

DCKillerProc::Memory DCKillerProc::getMemory() const noexcept
{
    Memory memory;
    memory.learnt = ! primePending && filter.getNumSections() > 0;

    for (int ch = 0; ch < 2; ++ch)
        memory.channels[static_cast<size_t> (ch)] = filter.getHistory (ch, 0);

    return memory;
}

void DCKillerProc::continueFrom (const Memory& memory) noexcept
{
    primePending = false;

    for (int ch = 0; ch < 2; ++ch)
        filter.getHistory (ch, 0) = memory.learnt ? memory.channels[static_cast<size_t> (ch)] : History {};
}

void DCKillerProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    if (graph != nullptr && numConnectedInputs.load (std::memory_order_relaxed) < 1)
        return;

    applyRequestedCutoff();

    // In a mono graph the second channel carries nothing.
    const bool mono = graph != nullptr && ! graph->isStereo.load (std::memory_order_relaxed);
    const int numChannels = std::min (mono ? 1 : 2, buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    const bool inputIsClear = buffer.hasBeenCleared();
    double* channels[2] = {};

    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch);

    // The dry copy holds at most one prepared block: a longer one (outside the node contract)
    // goes through in pieces rather than allocating here.
    const int pieceLength = std::max (1, dryCopy.getNumSamples());

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        double* piece[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        processPiece (piece, numChannels, std::min (pieceLength, numSamples - start), inputIsClear);
    }
}

void DCKillerProc::processPiece (double* const* channels, int numChannels, int numSamples, bool inputIsClear) noexcept
{
    // Steady, with no fade and no glide: on filters in place, off only keeps the filter's memory
    // current (the output is the input); nothing is copied.
    if (fadeRemaining <= 0.0 && (currentMix == 0.0 || currentMix == 1.0) && filter.getRampRemaining() == 0)
    {
        if (filter.getNumSections() == 0)
        {
            // Never designed: the identity, and a design starts from rest anyway.
            primePending = false;
            return;
        }

        if (const auto& c = filter.getCurrent (0); filter.getNumSections() == 1 && c.a2 == 0.0 && c.b2 == 0.0)
        {
            if (primePending)
            {
                primePending = false;
                filter.primeState (channels, numChannels);
            }

            if (currentMix == 1.0)
                runFirstOrder<false, false> (c, filter, channels, numChannels, numSamples);
            else if (pairwiseRecursion)
                runFirstOrder<true, true> (c, filter, channels, numChannels, numSamples);
            else
                runFirstOrder<true, false> (c, filter, channels, numChannels, numSamples);

            return;
        }
    }

    const bool keepDry = fadeRemaining > 0.0 || currentMix != 0.0;

    if (keepDry)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (inputIsClear)
                std::fill_n (dryCopy.getWritePointer (ch), numSamples, 0.0);
            else
                std::memcpy (dryCopy.getWritePointer (ch), channels[ch], sizeof (double) * static_cast<size_t> (numSamples));
        }
    }

    if (primePending)
    {
        primePending = false;
        filter.primeState (channels, numChannels);
    }

    filter.process (channels, numSamples, numChannels);

    auto takeDry = [&] (int from)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (channels[ch] + from, dryCopy.getReadPointer (ch) + from, sizeof (double) * static_cast<size_t> (numSamples - from));
    };

    if (fadeRemaining <= 0.0)
    {
        if (currentMix == 1.0)
            takeDry (0);

        return;
    }

    const int m = static_cast<int> (std::min (std::floor (fadeRemaining), static_cast<double> (numSamples)));
    fadeRemaining = std::max (0.0, fadeRemaining - m);

    const double from = currentMix;
    const double to = targetMix - fadeRemaining * mixStep;
    currentMix = to;

    const double* dry[2] = { dryCopy.getReadPointer (0), dryCopy.getReadPointer (1) };

    for (int w = 0; w < m; ++w)
    {
        const double t = static_cast<double> (w) / static_cast<double> (m);
        const double weight = smoothStep (std::lerp (from, to, t));

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][w] = std::lerp (channels[ch][w], dry[ch][w], weight);
    }

    if (to == 1.0)
        takeDry (m);
}

} // namespace plkv
