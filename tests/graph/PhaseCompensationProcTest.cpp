#include "GraphTestHelpers.h"
#include "dsp/CompensationFilters.h"
#include "dsp/DelayLine.h"
#include "dsp/HalfbandOversampler.h"
#include "dsp/ZpkBiquadCascade.h"
#include "graph/MixerProc.h"
#include "graph/PhaseCompensationProc.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using plkv::PhaseCompensationProc;
using Graph = AudioProcessorGraphTS;

namespace
{
// One engine setting: the oversampling factor (2, 4 or 8 in the table below) and the number S of
// averaging stages (1 to 3).
struct Config
{
    int factor;
    int stages;
};

// GoogleTest finds this overload by argument-dependent lookup when it names a parameter; without
// it a failing case would be printed as raw bytes.
void PrintTo (const Config& c, std::ostream* os)
{
    *os << c.factor << "x, S = " << c.stages;
}

// Sorted by factor, then by stages, so entry 3 * (log2 (factor) - 1) + stages - 1 holds a given
// setting. The suites below pick entries by index, so a change of order changes what they cover.
const Config allConfigs[] = { { 2, 1 }, { 2, 2 }, { 2, 3 }, { 4, 1 }, { 4, 2 }, { 4, 3 }, { 8, 1 }, { 8, 2 }, { 8, 3 } };

/** The engines' minimum-phase compensation list in antialiasing mode 2. */
const auto& compensationList (int factor, int stages)
{
    // Factors other than 2 and 4 count as 8 here, so callers must pass a supported factor.
    const int log2Factor = factor == 2 ? 1 : (factor == 4 ? 2 : 3);
    // Three lists per factor, lowest factor first: 8x with S = 2 gives 3 * 3 - 3 + 2 - 1 = 7.
    return plkv::adaaCompensationSections[static_cast<size_t> (3 * log2Factor - 3 + stages - 1)];
}

/** The alignment line at the oversampled rate: with the S one-sample averaging stages the
    engines wait 4 samples in all at 2x and 4x and 8 at 8x, and the dry path must wait as long. */
int engineAlignment (int factor, int stages)
{
    // Each averaging stage already delays by one sample, so the line supplies what is left: 4 - 1
    // = 3 at 2x with one stage, 8 - 3 = 5 at 8x with three.
    return (factor == 8 ? 8 : 4) - stages;
}

// Stands in for the wiring a graph would do. With either count at zero the node is expected to
// leave the block alone, so tests that drive it directly call this first.
void markConnected (plkv::NodeProc& node)
{
    node.numConnectedInputs = 2;
    node.numConnectedOutputs = 2;
}

using testSignals::noise;

/** Runs one channel (mono buffer) or two through node in blocks; returns the processed channels. */
std::vector<std::vector<double>> processInBlocks (PhaseCompensationProc& node, std::vector<std::vector<double>> signal, int blockSize)
{
    // All channels must be as long as the first. The signal was taken by value, so results can
    // overwrite it in place without touching the caller's copy.
    const int numChannels = static_cast<int> (signal.size());
    const int total = static_cast<int> (signal[0].size());
    juce::AudioBuffer<double> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be short: 3000 samples in blocks of 512 end with one of 440.
        const int n = std::min (blockSize, total - start);
        // The final true keeps the existing allocation when the block shrinks. The old contents
        // are dropped, which is harmless because each channel is filled in full just below.
        buffer.setSize (numChannels, n, false, false, true);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (signal[static_cast<size_t> (ch)].begin() + start, n, buffer.getWritePointer (ch));

        node.processBlock (buffer, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (buffer.getReadPointer (ch), n, signal[static_cast<size_t> (ch)].begin() + start);
    }

    return signal;
}

/** The dry-path chain written out from its parts, processing one channel in a single pass. */
template <int F>
std::vector<double> referenceChain (const std::vector<double>& input, int stages, int delay)
{
    const int n = static_cast<int> (input.size());
    // One holder serves both directions, so it has to outlive the downsampling near the end of the
    // function.
    typename plkv::HalfbandOversampler<F>::Holder holder;
    plkv::HalfbandOversampler<F>::create (holder);

    // F high-rate samples for each input sample.
    std::vector<double> high (static_cast<size_t> (F * n));
    plkv::HalfbandOversampler<F>::upsampleMinimumPhase (holder, input.data(), high.data(), n);

    // S-fold three-sample average as one FIR, in single precision, summed newest tap first.
    std::vector<int> counts { 1 };
    // Counts are kept as whole numbers and the divisor apart from them, so no rounding enters
    // before the final division.
    double scale = 1.0;

    // Each pass convolves the counts with { 1, 1, 1 }: one stage gives 1 1 1 over 3, two give 1 2
    // 3 2 1 over 9, three give 1 3 6 7 6 3 1 over 27.
    for (int s = 0; s < stages; ++s)
    {
        // Convolving with three taps lengthens the result by two, so three stages end at seven
        // taps.
        std::vector<int> next (counts.size() + 2, 0);

        for (size_t k = 0; k < counts.size(); ++k)
            for (size_t j = 0; j < 3; ++j)
                next[k + j] += counts[k];

        counts = next;
        scale *= 3.0;
    }

    std::vector<double> averaged (high.size());

    for (size_t i = 0; i < high.size(); ++i)
    {
        // Precision and order of summation are part of the reference: the tests compare within
        // 1e-12, while single-precision rounding is near 6e-8 of the value, so another order would
        // show up as an error.
        float sum = 0.0f;

        // Seven taps run whatever the stage count; those beyond the counts get a zero coefficient.
        for (size_t k = 0; k < 7; ++k)
        {
            // Samples before the start of the signal read as silence, which matches a freshly
            // prepared node.
            const float x = i >= k ? static_cast<float> (high[i - k]) : 0.0f;
            // The division is done in double and rounded to float once, so 1 / 3 becomes
            // 0.333333343f, the value the configuration test expects in the node.
            const float c = k < counts.size() ? static_cast<float> (counts[k] / scale) : 0.0f;
            sum = k == 0 ? c * x : sum + c * x;
        }

        averaged[i] = static_cast<double> (sum);
    }

    std::vector<double> delayed (high.size(), 0.0);

    // The delay counts high-rate samples, so 3 at 2x is one and a half samples at the base rate.
    // The first `delay` outputs keep the zeros they were filled with.
    for (size_t i = static_cast<size_t> (delay); i < high.size(); ++i)
        delayed[i] = averaged[i - static_cast<size_t> (delay)];

    std::vector<double> out (static_cast<size_t> (n));
    plkv::HalfbandOversampler<F>::downsampleMinimumPhase (holder, delayed.data(), out.data(), n);

    // The compensation filter runs last, at the base rate, in place on the downsampled signal.
    plkv::ZpkBiquadCascade<3> cascade;
    cascade.setSections (compensationList (F, stages), 0);
    cascade.reset (2);
    double* channels[1] = { out.data() };
    cascade.process (channels, n, 1);
    return out;
}

std::vector<double> referenceChain (int factor, const std::vector<double>& input, int stages, int delay)
{
    // Turns the runtime factor into the template argument. Anything but 2 and 4 runs as 8x.
    switch (factor)
    {
        case 2: return referenceChain<2> (input, stages, delay);
        case 4: return referenceChain<4> (input, stages, delay);
        default: return referenceChain<8> (input, stages, delay);
    }
}

// Energy of the difference relative to the energy of `expected`, in dB, counted from sample
// `from`. `actual` sets the length, so `expected` must be at least as long and hold some energy in
// that range.
double relativeErrorDb (const std::vector<double>& actual, const std::vector<double>& expected, size_t from)
{
    double err = 0.0, ref = 0.0;

    for (size_t i = from; i < actual.size(); ++i)
    {
        err += (actual[i] - expected[i]) * (actual[i] - expected[i]);
        ref += expected[i] * expected[i];
    }

    // The tiny addend keeps the logarithm finite: identical signals give -3000 dB instead of minus
    // infinity.
    return 10.0 * std::log10 (err / ref + 1e-300);
}
} // namespace

//==============================================================================
TEST (PhaseCompensationProc, ConfigurationFollowsTheEngine)
{
    // A setting and what the node must report after it. The key of a supported setting is factor *
    // 16 + stages, so 2x with one stage is 33; key 0 means the node is idle. A delay of -1 means
    // the delay lines are not checked.
    struct Case
    {
        int factor, stages;
        bool linearPhase;
        int key, latency, delay, factorAfter;
    };

    // The first nine rows are the supported settings. The others must end idle, yet they differ in
    // the factor reported: 0 for linear phase, the requested factor for an unsupported
    // combination.
    const Case cases[] = {
        { 2, 1, false, 33, 6, 3, 2 },   { 2, 2, false, 34, 6, 2, 2 },   { 2, 3, false, 35, 6, 1, 2 },
        { 4, 1, false, 65, 6, 3, 4 },   { 4, 2, false, 66, 6, 2, 4 },   { 4, 3, false, 67, 6, 1, 4 },
        { 8, 1, false, 129, 7, 7, 8 },  { 8, 2, false, 130, 7, 6, 8 },  { 8, 3, false, 131, 7, 5, 8 },
        { 2, 1, true, 0, 0, -1, 0 },    { 8, 3, true, 0, 0, -1, 0 },    { 1, 1, false, 0, 0, -1, 1 },
        { 3, 1, false, 0, 0, -1, 3 },   { 2, 4, false, 0, 0, -1, 2 },   { 2, 0, false, 0, 0, -1, 2 },
        { 1, 17, false, 0, 0, -1, 1 }, // 1 * 16 + 17 reads as key 33 but is no engine's setting
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.factor << "x, S = " << c.stages << (c.linearPhase ? ", linear" : ""));
        PhaseCompensationProc node (nullptr);
        // An idle result therefore has to come from undoing a setting, not from the state of a new
        // node.
        node.configure (8, 3, false); // something else in force first
        node.configure (c.factor, c.stages, c.linearPhase);

        EXPECT_EQ (node.getKey(), c.key);
        EXPECT_EQ (node.getFactor(), c.factorAfter);
        EXPECT_EQ (node.getLatencySamples(), c.latency);
        // Ties the literal latencies of the table to the oversampler's own function, so a change
        // of the half-band filters cannot leave the two apart unnoticed.
        EXPECT_EQ (node.getLatencySamples(), c.key != 0 ? plkv::halfbandLatency (false, c.factor) : 0);

        if (c.delay >= 0)
        {
            EXPECT_EQ (node.delays[0].getDelay(), c.delay);
            EXPECT_EQ (node.delays[1].getDelay(), c.delay);
        }
    }

    PhaseCompensationProc node (nullptr);
    node.configure (2, 1, false);
    // Exact comparison on purpose: this is the float nearest to 1 / 3.
    EXPECT_EQ (node.averaging[0].coefficients[0], 0.333333343f);
    EXPECT_EQ (node.averaging[1].coefficients[2], 0.333333343f);
    // A single stage fills three taps, so the fourth must be zero.
    EXPECT_EQ (node.averaging[0].coefficients[3], 0.0f);

    // The same node goes from three taps to seven, so stale coefficients would be noticed.
    node.configure (8, 3, false);
    // The counts 1 3 6 7 6 3 1 add up to 27, which gives the average a gain of one at DC.
    const float expected[] = { 1.0f / 27.0f, 3.0f / 27.0f, 6.0f / 27.0f, 7.0f / 27.0f, 6.0f / 27.0f, 3.0f / 27.0f, 1.0f / 27.0f };

    for (size_t k = 0; k < 7; ++k)
        EXPECT_FLOAT_EQ (node.averaging[1].coefficients[k], expected[k]);
}

TEST (PhaseCompensationProc, LatencyChangesNotifyTheListeners)
{
    // Records the latency read back from the processor at each latency notification, so a
    // notification sent before the new value is in place would store the old one.
    struct LatencyListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
        {
            // The callback also reports other kinds of change, which must not enter the list.
            if (details.latencyChanged)
                latencies.push_back (p->getLatencySamples());
        }

        std::vector<int> latencies;
    };

    PhaseCompensationProc node (nullptr);
    LatencyListener listener;
    node.addListener (&listener);

    node.configure (2, 1, false);
    node.configure (4, 3, false); // same latency: no notification
    node.configure (8, 1, false);
    node.configure (8, 1, true);
    node.configure (1, 1, false);

    // Five calls, three entries: 0 to 6 is reported, 6 to 6 is silent, then 7, then 0 for linear
    // phase, and the last call stays at 0 and is silent again.
    EXPECT_EQ (listener.latencies, (std::vector<int> { 6, 7, 0 }));
    // The listener was declared after the node and is destroyed first, so it must be taken off the
    // list before the scope ends.
    node.removeListener (&listener);
}

//==============================================================================
struct BlockCase
{
    Config config;
    int blockSize;
    // May be smaller than blockSize: one case prepares for 16 samples and then sends 500, so the
    // node has to take blocks longer than announced.
    int preparedSize;
};

void PrintTo (const BlockCase& c, std::ostream* os)
{
    PrintTo (c.config, os);
    *os << ", blocks of " << c.blockSize << " (prepared " << c.preparedSize << ")";
}

class PhaseCompensationBlocks : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P (PhaseCompensationBlocks, ResponseEqualsTheReferenceChain)
{
    const auto [config, blockSize, preparedSize] = GetParam();
    PhaseCompensationProc node (nullptr);
    markConnected (node);
    node.configure (config.factor, config.stages, false);
    node.prepareToPlay (44100.0, preparedSize);

    constexpr int total = 3000;
    // The impulse shows the response itself and the noise in the other channel differs from it, so
    // state shared between the channels would break both comparisons.
    std::vector<double> impulse (total, 0.0);
    impulse[0] = 1.0;
    const auto other = noise (total, 3, 0.5);

    const auto out = processInBlocks (node, { impulse, other }, blockSize);
    const int delay = engineAlignment (config.factor, config.stages);

    const std::vector<double>* inputs[] = { &impulse, &other };

    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto expected = referenceChain (config.factor, *inputs[ch], config.stages, delay);

        // The bound is absolute and far below float rounding, so it holds only when the node
        // averages in the same precision and order as the reference.
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR (out[ch][i], expected[i], 1e-12) << "channel " << ch << ", sample " << i;
    }

    // The response is a real filter, not a copy of its input.
    EXPECT_LT (std::abs (out[0][0]), 0.5);
}

TEST_P (PhaseCompensationBlocks, ProcessingAllocatesNothingAfterPrepare)
{
    const auto [config, blockSize, preparedSize] = GetParam();
    PhaseCompensationProc node (nullptr);
    markConnected (node);
    node.configure (config.factor, config.stages, false);
    // Taking the larger size keeps that growth out of this test: the case of 500 samples prepared
    // for 16 is prepared for 500 here.
    node.prepareToPlay (48000.0, std::max (blockSize, preparedSize)); // longer blocks may grow the buffer

    const auto x = noise (blockSize, 11, 0.5);
    juce::AudioBuffer<double> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Counting starts here, so the noise, the buffers and the preparation above must stay above
    // this line.
    plkv::test::ScopedAllocationCounter counter;

    for (int k = 0; k < 50; ++k)
    {
        // The graph rewiring reconfigures on the audio thread between blocks.
        if (k % 10 == 5)
            node.configure (k % 20 == 5 ? 8 : config.factor, config.stages, false);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, x.data(), blockSize);

        node.processBlock (buffer, midi);
    }

    // Read while the counter is still in scope, and covers configure as well as processBlock.
    EXPECT_EQ (counter.count(), 0u);
}

// All nine settings appear, with one-sample blocks, odd sizes, blocks shorter than prepared and
// one longer.
INSTANTIATE_TEST_SUITE_P (ConfigsAndBlocks, PhaseCompensationBlocks,
                          ::testing::Values (BlockCase { allConfigs[0], 1, 1 }, BlockCase { allConfigs[0], 512, 512 },
                                             BlockCase { allConfigs[1], 37, 64 }, BlockCase { allConfigs[2], 1024, 1024 },
                                             BlockCase { allConfigs[3], 1, 8 }, BlockCase { allConfigs[4], 333, 512 },
                                             BlockCase { allConfigs[5], 64, 64 }, BlockCase { allConfigs[6], 1, 1 },
                                             BlockCase { allConfigs[7], 255, 255 }, BlockCase { allConfigs[8], 1024, 1024 },
                                             BlockCase { allConfigs[8], 500, 16 }));

//==============================================================================
TEST (PhaseCompensationProc, IdleSettingsPassTheSignalUnchanged)
{
    const std::tuple<int, int, bool> settings[] = { { 2, 1, true }, { 4, 2, true }, { 8, 3, true }, { 1, 1, false }, { 1, 3, false } };
    const auto x = noise (2000, 5, 0.8);
    const auto y = noise (2000, 6, 0.8);

    for (const auto& [factor, stages, linearPhase] : settings)
    {
        PhaseCompensationProc node (nullptr);
        markConnected (node);
        // A working setting comes first, so the idle one has to switch off filters and latency
        // that were in force.
        node.configure (2, 1, false);
        node.configure (factor, stages, linearPhase);
        node.prepareToPlay (44100.0, 256);

        EXPECT_EQ (node.getLatencySamples(), 0);
        EXPECT_EQ (node.getKey(), 0);

        const auto out = processInBlocks (node, { x, y }, 256);
        // Exact equality: an idle node must hand back the very same samples, not a filtered copy
        // close to them.
        EXPECT_EQ (out[0], x);
        EXPECT_EQ (out[1], y);
    }
}

TEST (PhaseCompensationProc, UnconnectedNodeLeavesTheBlockAlone)
{
    PhaseCompensationProc node (nullptr);
    // No markConnected here, so both connection counts keep their initial values.
    node.configure (2, 1, false);
    node.prepareToPlay (44100.0, 128);
    const auto x = noise (512, 5, 0.8);

    EXPECT_EQ (processInBlocks (node, { x, x }, 128)[0], x);

    // An input alone is not enough; the node must still stay out of the way.
    node.numConnectedInputs = 1;
    EXPECT_EQ (processInBlocks (node, { x, x }, 128)[0], x) << "no output connected";

    node.numConnectedOutputs = 1;
    // With both sides connected the output has to differ. This proves that the equalities above
    // come from the missing connections and not from a node that does nothing.
    EXPECT_NE (processInBlocks (node, { x, x }, 128)[0], x);
}

TEST (PhaseCompensationProc, MonoGraphProcessesChannelZeroOnly)
{
    plkv::test::OwnerProcessor owner (false);
    Graph graph (owner, 1024, 44100.0);
    // The node gets this graph's pointer, while the tests with nullptr expect both channels to be
    // processed.
    graph.isStereo = false;

    PhaseCompensationProc node (&graph);
    // Two channels are marked as connected, so leaving channel 1 alone must follow from the mono
    // graph.
    markConnected (node);
    node.configure (4, 2, false);
    node.prepareToPlay (44100.0, 100);

    const auto x = noise (1000, 8, 0.5);
    const auto out = processInBlocks (node, { x, x }, 100);

    // Untouched means bit for bit, whereas channel 0 must match the full reference chain.
    EXPECT_EQ (out[1], x);

    const auto expected = referenceChain (4, x, 2, engineAlignment (4, 2));

    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (out[0][i], expected[i], 1e-12) << i;
}

TEST (PhaseCompensationProc, PrepareStartsEveryPathFromSilence)
{
    PhaseCompensationProc node (nullptr);
    markConnected (node);
    node.configure (8, 3, false);
    node.prepareToPlay (44100.0, 64);

    // The output is dropped: loud noise is sent through just to fill the filters, delay lines and
    // oversamplers.
    processInBlocks (node, { noise (640, 1, 0.9), noise (640, 2, 0.9) }, 64);
    // The second prepare must wipe that state although rate, block size and setting are the same
    // as before.
    node.prepareToPlay (44100.0, 64);

    const std::vector<double> silence (640, 0.0);
    const auto out = processInBlocks (node, { silence, silence }, 64);
    // Compared with exact zeros, so even a faint decaying tail from the noise would fail.
    EXPECT_EQ (out[0], silence);
    EXPECT_EQ (out[1], silence);
}

//==============================================================================
namespace
{
/** What an engine does to a small signal in antialiasing mode 2, minimum phase: up, S stages of
    (x + x1 + x2) / 3, the alignment line, down, the compensation filter. Reports the engines'
    latency. */
class EngineLikeNode : public plkv::NodeProc
{
public:
    // The latency is set during construction, so it is known before the graph is prepared.
    EngineLikeNode (Graph* g, int factorToUse, int numStages)
        : plkv::NodeProc (g, 2, 2), factor (factorToUse), stages (numStages)
    {
        setLatencySamples (plkv::halfbandLatency (false, factor));

        for (auto& line : lines)
            line.setDelay (engineAlignment (factor, stages));

        cascade.setSections (compensationList (factor, stages), 0);
    }

    using plkv::NodeProc::processBlock;

    void prepareToPlay (double, int maximumBlockSize) override
    {
        // Sized for 8x whatever the factor. processBlock does not grow it, so blocks must not
        // exceed maximumBlockSize.
        high.assign (static_cast<size_t> (8 * maximumBlockSize), 0.0);
        // Oversamplers, delay lines, averaging history and cascade carry state from block to
        // block, so all four are put back before playing.
        oversamplers.reset();

        for (auto& line : lines)
            line.restart();

        for (auto& h : history)
            h.fill (0.0);

        cascade.reset (2);
    }

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
    {
        const int n = buffer.getNumSamples();
        double* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

        for (int ch = 0; ch < 2; ++ch)
        {
            // The channels take turns with `high` as scratch space; one must be downsampled before
            // the next is upsampled over it.
            oversamplers.upsample (ch, factor, false, channels[ch], high.data(), n);

            for (int i = 0; i < factor * n; ++i)
            {
                double x = high[static_cast<size_t> (i)];

                // Runs the stages one after another in double precision, while the node uses one
                // combined filter in single precision. The two agree up to rounding, not bit for
                // bit.
                for (int s = 0; s < stages; ++s)
                {
                    // Three slots per channel: channel 1, stage 2 uses slot 5, the last of the
                    // six.
                    auto& h = history[static_cast<size_t> (ch * 3 + s)];
                    const double y = (x + h[0] + h[1]) / 3.0;
                    // The older input must be saved before h[0] is overwritten. The history holds
                    // the stage's inputs, not its outputs.
                    h[1] = h[0];
                    h[0] = x;
                    // The output of this stage is the input of the next.
                    x = y;
                }

                high[static_cast<size_t> (i)] = x;
            }

            // The line sits before the downsampling, so its delay is counted in high-rate samples
            // like the one in the reference chain.
            lines[static_cast<size_t> (ch)].process (high.data(), factor * n);
            oversamplers.downsample (ch, factor, false, high.data(), channels[ch], n);
        }

        // Runs once for both channels, after the loop has brought each back to the base rate.
        cascade.process (channels, n, 2);
    }

private:
    int factor, stages;
    plkv::HalfbandOversamplerBank oversamplers;
    std::array<plkv::DelayLine<double>, 2> lines;
    // The last two inputs of each stage, for two channels of up to three stages.
    std::array<std::array<double, 2>, 6> history {};
    std::vector<double> high;
    plkv::ZpkBiquadCascade<3> cascade;
};

struct GraphCase
{
    Config config;
    double sampleRate;
    int blockSize;
};

void PrintTo (const GraphCase& c, std::ostream* os)
{
    PrintTo (c.config, os);
    *os << ", " << c.sampleRate << " Hz, blocks of " << c.blockSize;
}

/** Node 136 on the dry path and an engine stand-in on the shaped path, each from the audio input
    to one output channel, rendered by the graph with its latency compensation. */
struct DryAndShapedGraph : ::testing::TestWithParam<GraphCase>
{
    plkv::test::OwnerProcessor owner { true };
    // Holds a reference to the owner and must therefore be declared after it. The rate given here
    // is a starting value; prepareGraph sets that of the case.
    Graph graph { owner, 1024, 44100.0 };
    juce::MidiBuffer midi;

    std::vector<std::vector<double>> render (const std::vector<double>& input, int blockSize)
    {
        const int total = static_cast<int> (input.size());
        std::vector<std::vector<double>> out (2, std::vector<double> (static_cast<size_t> (total)));
        juce::AudioBuffer<double> block (4, blockSize);

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            block.setSize (4, n, false, false, true);
            // setSize leaves the contents undefined, and the block still holds the last output, so
            // the three channels without input have to be silenced.
            block.clear();
            block.copyFrom (0, 0, input.data() + start, n);
            graph.processBlock (block, midi);

            // Output channel 0 carries the dry path and channel 1 the shaped path.
            for (size_t ch = 0; ch < 2; ++ch)
                std::copy_n (block.getReadPointer (static_cast<int> (ch)), n, out[ch].begin() + start);
        }

        return out;
    }

    void wire (juce::AudioProcessor* shaped, PhaseCompensationProc* dry)
    {
        graph.addNode (shaped, 100);
        graph.addNode (dry, 136);
        // Node 1 is the audio input and node 2 the output. Both paths read input channel 0 but end
        // in separate output channels, so they can be compared after one run.
        graph.addConnection (1, 0, 136, 0);
        graph.addConnection (1, 0, 100, 0);
        graph.addConnection (136, 0, 2, 0);
        graph.addConnection (100, 0, 2, 1);
    }
};
} // namespace

TEST_P (DryAndShapedGraph, MinimumPhaseDryPathLinesUpWithTheShapedPath)
{
    const auto [config, rate, blockSize] = GetParam();
    auto* dry = new PhaseCompensationProc (&graph);
    // Set before prepareGraph, so the node's latency is in place when the graph lines up its
    // paths.
    dry->configure (config.factor, config.stages, false);
    wire (new EngineLikeNode (&graph, config.factor, config.stages), dry);
    plkv::test::prepareGraph (graph, rate, blockSize);

    // Both paths report the same latency, so the graph has no difference to make up, and the
    // alignment measured below is the node's own work.
    ASSERT_EQ (graph.getLatencySamples(), plkv::halfbandLatency (false, config.factor));

    // A quarter of a second, 12000 samples at 48 kHz, at a low level.
    const auto input = noise (static_cast<int> (rate / 4), 21, 1e-3);
    const auto out = render (input, blockSize);

    EXPECT_LT (relativeErrorDb (out[0], out[1], 0), -80.0);

    // The measure does notice a misalignment of one sample.
    std::vector<double> shifted (out[1].size(), 0.0);
    // Moves the shaped path one sample later. Comparison starts at sample 1 because the shifted
    // signal has nothing real at sample 0.
    std::copy (out[1].begin(), out[1].end() - 1, shifted.begin() + 1);
    EXPECT_GT (relativeErrorDb (out[0], shifted, 1), -20.0);
}

TEST_P (DryAndShapedGraph, LinearPhaseDryPathIsDelayedByTheGraph)
{
    const auto [config, rate, blockSize] = GetParam();
    const int engineLatency = plkv::halfbandLatency (true, config.factor);
    auto* dry = new PhaseCompensationProc (&graph);
    // Linear phase leaves the node idle with zero latency, so the whole delay has to come from the
    // graph.
    dry->configure (config.factor, config.stages, true);
    wire (new plkv::test::ScaleNode (&graph, 1.0, 2, engineLatency), dry);
    plkv::test::prepareGraph (graph, rate, blockSize);

    EXPECT_EQ (dry->getLatencySamples(), 0);
    ASSERT_EQ (graph.getLatencySamples(), engineLatency);

    const auto input = noise (2000, 4, 0.5);
    const auto out = render (input, blockSize);

    // A pure delay changes no bits, so equality is exact: zeros for the first engineLatency
    // samples, then the input from its start.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (out[0][i], i >= size_t (engineLatency) ? input[i - size_t (engineLatency)] : 0.0) << i;
}

INSTANTIATE_TEST_SUITE_P (ConfigsRatesAndBlocks, DryAndShapedGraph,
                          ::testing::Values (GraphCase { allConfigs[0], 44100.0, 512 }, GraphCase { allConfigs[1], 48000.0, 1 },
                                             GraphCase { allConfigs[2], 44100.0, 37 }, GraphCase { allConfigs[3], 96000.0, 1024 },
                                             GraphCase { allConfigs[4], 44100.0, 333 }, GraphCase { allConfigs[5], 88200.0, 64 },
                                             GraphCase { allConfigs[6], 44100.0, 256 }, GraphCase { allConfigs[7], 192000.0, 1023 },
                                             GraphCase { allConfigs[8], 48000.0, 17 }));

//==============================================================================
namespace
{
/** Stands in for the mixer: hears the dry path or not, as the test says. */
struct DryPathListener : plkv::DryPathConsumer
{
    bool ignoresDryPath() const noexcept override { return ignoring; }
    // Set by the test before each block, since the node asks during processing.
    bool ignoring = false;
};

struct PauseCase
{
    Config config;
    // Three blocks, for example, are 768 samples.
    int pauseBlocks; // of 256 samples
    bool replayed;   // the pause fits the catch-up span: the filters replay it from where they stopped
};

void PrintTo (const PauseCase& c, std::ostream* os)
{
    PrintTo (c.config, os);
    *os << ", a pause of " << c.pauseBlocks << " blocks";
}

class DryPathPause : public ::testing::TestWithParam<PauseCase>
{
};
} // namespace

// While nobody hears it the node passes its input through; heard again, it gives what a node that
// never paused gives: the same samples after a pause it can replay, within -200 dB after a longer
// one (the filters restart from rest over the catch-up span).
TEST_P (DryPathPause, HeardAgainTheOutputIsThatOfANodeThatNeverPaused)
{
    const auto [config, pauseBlocks, replayed] = GetParam();
    constexpr int blockSize = 256;
    constexpr int pauseStart = 10;
    // Ten blocks before the pause and twelve after it: a pause of three makes 25 blocks, 6400
    // samples.
    const int total = (pauseStart + pauseBlocks + 12) * blockSize;

    DryPathListener listener;
    // The twin gets no consumer and so runs through the pause; its output is the reference.
    PhaseCompensationProc node (nullptr), twin (nullptr);
    node.setConsumer (&listener);

    for (auto* n : { &node, &twin })
    {
        markConnected (*n);
        n->configure (config.factor, config.stages, false);
        n->prepareToPlay (48000.0, blockSize);
    }

    const auto left = noise (total, 31, 0.5);
    const auto right = noise (total, 32, 0.5);
    juce::AudioBuffer<double> buffer (2, blockSize), reference (2, blockSize);
    juce::MidiBuffer midi;
    double worst = 0.0;

    for (int b = 0; b * blockSize < total; ++b)
    {
        const bool paused = b >= pauseStart && b < pauseStart + pauseBlocks;
        // Must be set before processBlock, so the first paused block is already passed through.
        listener.ignoring = paused;
        buffer.copyFrom (0, 0, left.data() + b * blockSize, blockSize);
        buffer.copyFrom (1, 0, right.data() + b * blockSize, blockSize);
        // Copied before processing, because the node overwrites its buffer.
        reference.makeCopyOf (buffer);

        node.processBlock (buffer, midi);
        twin.processBlock (reference, midi);

        if (paused)
        {
            ASSERT_TRUE (node.isIdle());
            // While paused, not even the first sample may be claimed as aligned.
            EXPECT_FALSE (node.isAlignedThrough (1));
            ASSERT_EQ (buffer.getSample (0, 7), left[static_cast<size_t> (b * blockSize + 7)]) << "passed through";
            // Paused blocks differ from the twin by design and stay out of the comparison.
            continue;
        }

        // Holds from the first block after the pause: the node has to catch up within that block,
        // not over several.
        ASSERT_TRUE (node.isAlignedThrough (blockSize)) << "block " << b;

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                if (replayed)
                    ASSERT_EQ (buffer.getSample (ch, i), reference.getSample (ch, i)) << "block " << b << ", sample " << i;
                else
                    worst = std::max (worst, std::abs (buffer.getSample (ch, i) - reference.getSample (ch, i)));
            }
        }
    }

    // After a replayed pause `worst` is still 0, which reads as -6000 dB and passes; the limit
    // matters for the long pauses.
    EXPECT_LT (20.0 * std::log10 (worst + 1e-300), -200.0);
}

INSTANTIATE_TEST_SUITE_P (ShortAndLongPauses, DryPathPause,
                          ::testing::Values (PauseCase { allConfigs[0], 1, true }, PauseCase { allConfigs[0], 3, true },
                                             PauseCase { allConfigs[0], 30, false }, PauseCase { allConfigs[1], 6, true },
                                             PauseCase { allConfigs[5], 20, false }, PauseCase { allConfigs[8], 5, true },
                                             PauseCase { allConfigs[8], 40, false }));

// The catch-up spans: after each, the chain's impulse response stays below -250 dB, so a restart
// from rest over the span leaves the input before it far below the signal's last bit.
TEST (PhaseCompensationProc, CatchUpSpansOutlastTheImpulseResponses)
{
    for (const auto& config : allConfigs)
    {
        SCOPED_TRACE (testing::Message() << config.factor << "x, S = " << config.stages);
        // Looked up by the same key that getKey reports: 8x with three stages is 8 * 16 + 3 = 131.
        const auto* row = PhaseCompensationProc::findConfiguration (config.factor * 16 + config.stages);
        ASSERT_NE (row, nullptr);
        ASSERT_LE (row->catchUp, PhaseCompensationProc::catchUpLength);

        PhaseCompensationProc node (nullptr);
        markConnected (node);
        node.configure (config.factor, config.stages, false);
        node.prepareToPlay (48000.0, 512);

        std::vector<double> impulse (4096, 0.0);
        impulse[0] = 1.0;
        const auto response = processInBlocks (node, { impulse }, 512)[0];

        double tail = 0.0, before = 0.0;

        for (size_t i = 0; i < response.size(); ++i)
        {
            // Sample number catchUp is the first one counted as tail; the samples before it belong
            // to the span.
            auto& peak = static_cast<int> (i) < row->catchUp ? before : tail;
            peak = std::max (peak, std::abs (response[i]));
        }

        EXPECT_LT (20.0 * std::log10 (tail + 1e-300), -250.0);
        // Without this check a node that gave out silence would pass the limit on the tail.
        EXPECT_GT (20.0 * std::log10 (before), -20.0) << "the span holds the response itself";
    }
}

//==============================================================================
namespace
{
/** Audio in -> node 136 -> mixer 135 (direct) and audio in -> a stand-in engine with latency
    `shapedLatency` -> mixer (shaped) -> audio out, as the product wires the two paths. */
struct DryPathMix
{
    // With `idles` false the pair is wired the same way but the node has no consumer, which makes
    // it the reference that keeps running.
    DryPathMix (bool idles, int shapedLatency, bool mixModulated)
    {
        graph.isStereo = true;
        dry = new PhaseCompensationProc (&graph);
        mixer = new plkv::NLPassthroughMixerProc (&graph);
        // This setting has a latency of 6. A shapedLatency of 6 needs no extra delay, while 46
        // makes the graph hold the dry path back by 40 samples.
        dry->configure (2, 1, false);

        if (idles)
        {
            // The link goes both ways: the node asks the mixer whether it is heard, and the mixer
            // knows which node feeds its direct inputs.
            dry->setConsumer (mixer);
            mixer->setDryPathSource (dry);
        }

        graph.addNode (dry, 136);
        graph.addNode (mixer, 135);
        graph.addNode (new plkv::test::ScaleNode (&graph, 0.5, 2, shapedLatency), 100);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Mixer inputs 0 and 1 are the direct pair, 2 and 3 the shaped pair, and 4 takes the
            // mix modulation.
            graph.addConnection (1, ch, 136, ch);
            graph.addConnection (136, ch, 135, ch);
            graph.addConnection (1, ch, 100, ch);
            graph.addConnection (100, ch, 135, 2 + ch);
            graph.addConnection (135, ch, 2, ch);
        }

        if (mixModulated)
        {
            // The source sends zeros, so it is the connection itself that must keep the dry path
            // running.
            graph.addNode (new plkv::test::ConstantSource (&graph, { 0.0 }), 110);
            graph.addConnection (110, 0, 135, 4);
        }

        // Starts fully shaped, so an idling pair can pause from the beginning.
        mixer->setParameter (0, 1.0);
        plkv::test::prepareGraph (graph, 48000.0, 256);
    }

    /** Renders blocks [first, last) of the signal; before block `at` the mix becomes `mix`. */
    void render (const std::vector<double>& x, int first, int last, std::vector<double>& out)
    {
        juce::AudioBuffer<double> block (4, 256);
        juce::MidiBuffer midi;

        for (int b = first; b < last; ++b)
        {
            // Moves take effect between blocks, before the block with that number is rendered.
            for (const auto& [at, mix] : moves)
                if (at == b)
                    mixer->setParameter (0, mix);

            block.clear();
            block.copyFrom (0, 0, x.data() + b * 256, 256);
            block.copyFrom (1, 0, x.data() + b * 256, 256);
            graph.processBlock (block, midi);
            // Both inputs carry the same signal, so the left output is enough for the comparison.
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 256);
            // Reads the state left by the block just rendered, and so counts blocks spent idle.
            idleBlocks += dry->isIdle() ? 1 : 0;
        }
    }

    plkv::test::OwnerProcessor owner { true };
    // Declared after the owner it refers to. The two pointers below stay usable after wiring,
    // which lets render move the mix and watch the node.
    Graph graph { owner, 1024, 48000.0 };
    PhaseCompensationProc* dry = nullptr;
    plkv::NLPassthroughMixerProc* mixer = nullptr;
    // Block number and the mix value that applies from there on.
    std::vector<std::pair<int, double>> moves;
    int idleBlocks = 0;
};
} // namespace

// The product's pair: with the mix fully shaped the dry path idles, and every mix move sounds as
// with a dry path that never idles (to rounding far below the signal's last bit after a long
// pause). Where the graph delays the dry path into the mixer (a longer shaped path) or the mix is
// modulated, the dry path keeps running and nothing changes at all.
TEST (PhaseCompensationProc, IdlesBehindAFullyShapedMixWithoutChangingTheMix)
{
    struct Case
    {
        int shapedLatency;
        bool mixModulated;
        bool expectIdle;
    };

    const Case cases[] = { { 6, false, true }, { 6 + 40, false, false }, { 6, true, false } };
    const auto x = noise (60 * 256, 12, 0.5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shaped latency " << c.shapedLatency << (c.mixModulated ? ", mix modulated" : ""));
        DryPathMix idling (true, c.shapedLatency, c.mixModulated), running (false, c.shapedLatency, c.mixModulated);

        // The mix is fully shaped for blocks 0 to 19, 24 to 35 and 40 to 51, so the dry path
        // returns three times: to half, to fully dry and to a mix of 0.8. The later two pauses
        // last 12 blocks, 3072 samples.
        for (auto* m : { &idling, &running })
            m->moves = { { 20, 0.5 }, { 24, 1.0 }, { 36, 0.0 }, { 40, 1.0 }, { 52, 0.8 } };

        std::vector<double> a, b;
        idling.render (x, 0, 60, a);
        running.render (x, 0, 60, b);

        // Confirms that the reference never paused; otherwise the comparison would prove nothing.
        EXPECT_EQ (running.idleBlocks, 0);
        EXPECT_EQ (idling.idleBlocks > 0, c.expectIdle);
        double worst = 0.0;

        for (size_t i = 0; i < a.size(); ++i)
        {
            // Where idling is ruled out, both runs do the same arithmetic and must agree exactly.
            if (! c.expectIdle)
            {
                ASSERT_EQ (a[i], b[i]) << "sample " << i;
            }

            worst = std::max (worst, std::abs (a[i] - b[i]));
        }

        EXPECT_LT (worst, 1e-10); // -200 dB
    }
}
