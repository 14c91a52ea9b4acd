#include "graph/PhaseCompensationProc.h"

#include "dsp/CompensationFilters.h"
#include "graph/AudioProcessorGraphTS.h" // isStereo

#include <algorithm>

namespace plkv
{

namespace
{
using Average = std::array<float, PhaseCompensationProc::numAverageTaps>;

/** The response of S cascaded (x + x1 + x2) / 3 stages, stored in single precision. */
constexpr Average averageOf (int numStages)
{
    if (numStages == 1)
        return { float (1.0 / 3.0), float (1.0 / 3.0), float (1.0 / 3.0), 0.0f, 0.0f, 0.0f, 0.0f };

    if (numStages == 2)
        return { float (1.0 / 9.0), float (2.0 / 9.0), float (3.0 / 9.0), float (2.0 / 9.0), float (1.0 / 9.0), 0.0f, 0.0f };

    return { float (1.0 / 27.0), float (3.0 / 27.0), float (6.0 / 27.0), float (7.0 / 27.0),
             float (6.0 / 27.0), float (3.0 / 27.0), float (1.0 / 27.0) };
}

// The average delays by S samples of the oversampled rate; with the alignment delay the dry path
// waits 4 samples at 2x and 4x and 8 at 8x, as the engines' shaped path does. Latencies are the
// minimum-phase figures the engines report.
constexpr PhaseCompensationProc::Configuration configurations[] = {
    { 33, 2, 1, averageOf (1), 3, 6 },  { 34, 2, 2, averageOf (2), 2, 6 },  { 35, 2, 3, averageOf (3), 1, 6 },
    { 65, 4, 1, averageOf (1), 3, 6 },  { 66, 4, 2, averageOf (2), 2, 6 },  { 67, 4, 3, averageOf (3), 1, 6 },
    { 129, 8, 1, averageOf (1), 7, 7 }, { 130, 8, 2, averageOf (2), 6, 7 }, { 131, 8, 3, averageOf (3), 5, 7 },
};

constexpr int maxFactor = 8;
constexpr int maxDelay = 8;
} // namespace

const PhaseCompensationProc::Configuration* PhaseCompensationProc::findConfiguration (int keyToFind) noexcept
{
    for (const auto& c : configurations)
        if (c.key == keyToFind)
            return &c;

    return nullptr;
}

void PhaseCompensationProc::AveragingFilter::process (double* samples, int numSamples) noexcept
{
    auto h = history;
    const auto c = coefficients;

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t k = numAverageTaps - 1; k > 0; --k)
            h[k] = h[k - 1];

        h[0] = static_cast<float> (samples[i]);

        float sum = c[0] * h[0];

        for (size_t k = 1; k < numAverageTaps; ++k)
            sum += c[k] * h[k];

        samples[i] = static_cast<double> (sum);
    }

    history = h;
}

void PhaseCompensationProc::WorkBuffer::ensureCapacity (int numSamples)
{
    if (numSamples <= allocated)
        return;

    // Whole cache lines, so vector loads at the end stay inside the block.
    const auto count = (static_cast<size_t> (numSamples) + 7) & ~size_t { 7 };
    storage.reset (static_cast<double*> (::operator new[] (count * sizeof (double), std::align_val_t { 64 })));
    std::fill_n (storage.get(), count, 0.0);
    allocated = static_cast<int> (count);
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
}

void PhaseCompensationProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    if (numConnectedInputs.load (std::memory_order_relaxed) < 1 || numConnectedOutputs.load (std::memory_order_relaxed) < 1
        || key == 0 || factor == 1)
        return;

    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || buffer.getNumChannels() < 1)
        return;

    const int highRateSamples = factor * numSamples;

    if (highRateSamples != work.used)
    {
        work.ensureCapacity (highRateSamples); // only for blocks longer than prepared
        work.used = highRateSamples;
    }

    const bool stereo = (graph != nullptr ? graph->isStereo.load (std::memory_order_relaxed) : true)
                        && buffer.getNumChannels() > 1;
    const int numChannels = stereo ? 2 : 1;
    double* channels[2] = { buffer.getWritePointer (0), stereo ? buffer.getWritePointer (1) : nullptr };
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
