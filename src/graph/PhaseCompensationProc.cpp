#include "graph/PhaseCompensationProc.h"

#include "dsp/CompensationFilters.h"
#include "graph/AudioProcessorGraphTS.h" // isStereo

#include <algorithm>
#include <cstring>
#include <limits>

namespace plkv
{

namespace
{
/** The row for a factor and stage count: the S-fold average delays by S samples of the
    oversampled rate, and with the alignment delay the dry path waits as long as the engines'
    shaped path does. Latencies are the minimum-phase figures the engines report. The catch-up
    spans are the measured lengths after which each chain's impulse response stays below -250 dB,
    rounded up to 128 samples with some room. */
constexpr PhaseCompensationProc::Configuration configurationFor (int factor, int numStages, int catchUp)
{
    return { factor * 16 + numStages, factor, numStages, stageAverageTaps (numStages),
             stageAlignmentDelay (factor, numStages), halfbandLatency (false, factor), catchUp };
}

constexpr PhaseCompensationProc::Configuration configurations[] = {
    configurationFor (2, 1, 896),  configurationFor (2, 2, 1664), configurationFor (2, 3, 1792),
    configurationFor (4, 1, 1024), configurationFor (4, 2, 1664), configurationFor (4, 3, 2048),
    configurationFor (8, 1, 1536), configurationFor (8, 2, 1536), configurationFor (8, 3, 1408),
};

constexpr int maxFactor = 8;
constexpr int maxDelay = 8;

/** Aligned for as long as anyone can ask: right after preparation every filter is at rest, as
    the output before it never mattered. */
constexpr int alignedForever = std::numeric_limits<int>::max();

int saturatingAdd (int a, int b) noexcept
{
    return a > std::numeric_limits<int>::max() - b ? std::numeric_limits<int>::max() : a + b;
}
} // namespace

const PhaseCompensationProc::Configuration* PhaseCompensationProc::findConfiguration (int keyToFind) noexcept
{
    for (const auto& c : configurations)
        if (c.key == keyToFind)
            return &c;

    return nullptr;
}

PhaseCompensationProc::PhaseCompensationProc (NodeConnectionGraph* g, int numInputChannels, int numOutputChannels)
    : NodeProc (g, numInputChannels, numOutputChannels)
{
    // configure() runs on the audio thread: the lines must never need to grow there.
    for (auto& d : delays)
        d.reserve (maxDelay);

    setLatencySamples (0);
}

PhaseCompensationProc::~PhaseCompensationProc() = default;

void PhaseCompensationProc::setLatencyIfChanged (int newLatency)
{
    // The rewiring that configures this node also rebuilds the graph, which picks the new
    // latency up; asking for another rebuild here would restart the graph's delays once more.
    if (getLatencySamples() != newLatency)
        setLatencySamples (newLatency);
}

void PhaseCompensationProc::configure (int engineFactor, int numStages, bool linearPhase)
{
    // The filters change under a pause: a catch-up must start them from rest.
    if (idle)
        pendingSamples = alignedForever;

    if (linearPhase)
    {
        factor = 0;
        key = 0;
        setLatencyIfChanged (0);
        return;
    }

    factor = engineFactor;
    key = factor * 16 + numStages;

    const auto* config = findConfiguration (key);

    // A key alone could be forged from an odd pair (factor 1 with 17 stages reads as 2x, S = 1).
    if (config != nullptr && (config->factor != factor || config->numStages != numStages))
        config = nullptr;

    if (config == nullptr)
    {
        key = 0;
        setLatencyIfChanged (0);
        return;
    }

    setLatencyIfChanged (config->latency);
    catchUpSpan = std::min (config->catchUp, catchUpLength);

    for (auto& a : averaging)
        a.coefficients = config->average;

    for (auto& d : delays)
    {
        d.setDelay (config->delay);
        d.restart();
    }

    // The engines' own list for antialiasing mode 2 at this factor and stage count.
    const int listIndex = adaaCompensationIndex (adaaCompensationKey (2, config->factor, config->numStages));
    jassert (listIndex >= 0);
    compensation.setSections (adaaCompensationSections[static_cast<size_t> (std::max (0, listIndex))], 0);
    compensation.reset (2);
}

void PhaseCompensationProc::prepareToPlay (double, int maximumBlockSize)
{
    for (auto& a : averaging)
        a.clear();

    oversamplers.reset();

    for (auto& d : delays)
        d.restart();

    work.ensureCapacity (maxFactor * std::max (1, maximumBlockSize));
    compensation.reset (2);

    sizeHistory (maximumBlockSize);
    historyWrite = 0;
    idle = false;
    pendingSamples = 0;
    alignedSamples = alignedForever;
}

void PhaseCompensationProc::sizeHistory (int maximumBlockSize)
{
    const int block = std::max (1, maximumBlockSize);
    const int size = juce::nextPowerOfTwo (catchUpLength + block);

    for (auto& h : history)
        if (static_cast<int> (h.size()) < size)
            h.assign (static_cast<size_t> (size), 0.0);

    historyMask = static_cast<int> (history[0].size()) - 1;

    for (auto& r : replay)
        if (static_cast<int> (r.size()) < block)
            r.assign (static_cast<size_t> (block), 0.0);
}

void PhaseCompensationProc::remember (double* const* channels, int numChannels, int numSamples)
{
    if (numSamples > historyMask + 1 - catchUpLength)
    {
        // A block longer than prepared (outside the node contract): the history restarts.
        sizeHistory (numSamples);
        historyWrite = 0;

        if (idle)
            pendingSamples = alignedForever;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double* ring = history[static_cast<size_t> (ch)].data();
        const int first = std::min (numSamples, historyMask + 1 - historyWrite);
        std::memcpy (ring + historyWrite, channels[ch], sizeof (double) * static_cast<size_t> (first));
        std::memcpy (ring, channels[ch] + first, sizeof (double) * static_cast<size_t> (numSamples - first));
    }

    historyWrite = (historyWrite + numSamples) & historyMask;
}

void PhaseCompensationProc::catchUp (int numChannels, int numSamples)
{
    int count = pendingSamples;

    if (count > catchUpSpan)
    {
        // Too long a pause to replay: from rest, over a span that outlasts every filter's memory.
        for (auto& a : averaging)
            a.clear();

        oversamplers.reset();

        for (auto& d : delays)
            d.restart();

        compensation.reset (2);
        count = catchUpSpan;
    }

    count = std::min (count, historyMask + 1 - numSamples);
    int start = (historyWrite - numSamples - count) & historyMask;
    const int chunk = static_cast<int> (replay[0].size());

    while (count > 0)
    {
        const int length = std::min ({ count, chunk, historyMask + 1 - start });
        double* pieces[2] = { replay[0].data(), replay[1].data() };

        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (pieces[ch], history[static_cast<size_t> (ch)].data() + start, sizeof (double) * static_cast<size_t> (length));

        align (pieces, numChannels, length);
        start = (start + length) & historyMask;
        count -= length;
    }

    pendingSamples = 0;
}

void PhaseCompensationProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    if (numConnectedInputs.load (std::memory_order_relaxed) < 1 || numConnectedOutputs.load (std::memory_order_relaxed) < 1
        || key == 0 || factor == 1)
    {
        // Passing through is all there is to do: the output is what it should be.
        idle = false;
        alignedSamples = alignedForever;
        return;
    }

    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || buffer.getNumChannels() < 1)
        return;

    const bool stereo = (graph != nullptr ? graph->isStereo.load (std::memory_order_relaxed) : true)
                        && buffer.getNumChannels() > 1;
    const int numChannels = stereo ? 2 : 1;
    double* channels[2] = { buffer.getWritePointer (0), stereo ? buffer.getWritePointer (1) : nullptr };

    if (consumer != nullptr)
    {
        remember (channels, numChannels, numSamples);

        if (consumer->ignoresDryPath())
        {
            if (! idle)
            {
                idle = true;
                pendingSamples = 0;
            }

            pendingSamples = saturatingAdd (pendingSamples, numSamples);
            alignedSamples = 0;
            return;
        }

        if (idle)
        {
            catchUp (numChannels, numSamples);
            idle = false;
            alignedSamples = 0;
        }
    }

    align (channels, numChannels, numSamples);
    alignedSamples = saturatingAdd (alignedSamples, numSamples);
}

void PhaseCompensationProc::align (double* const* channels, int numChannels, int numSamples)
{
    const int highRateSamples = factor * numSamples;

    work.setSize (highRateSamples); // allocates only for blocks longer than prepared

    double* high = work.data();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        oversamplers.upsample (ch, factor, false, channels[ch], high, numSamples);
        averaging[static_cast<size_t> (ch)].process (high, highRateSamples);
        delays[static_cast<size_t> (ch)].process (high, highRateSamples);
        oversamplers.downsample (ch, factor, false, high, channels[ch], numSamples);
    }

    compensation.process (channels, numSamples, numChannels);
}

} // namespace plkv
