/*
 * Checks the level follower by feeding it known signals and comparing its output with values
 * worked out by hand. Most tests use Follower, which runs one node without a graph: set() writes
 * parameters, run() cuts a signal into blocks and collects channel 0, and the node's state carries
 * over from one run() to the next. With linearDb() an output converts straight back to dB.
 * GraphedFollower places the node in a real graph to test latency: the node raises a rebuild
 * request while processing, and the owner's step after the block applies it.
 */
#include "graph/GraphTestHelpers.h"
#include "modulators/EnvFollowerProc.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using plkv::EnvFollowerProc;
using P = plkv::EnvFollowerProc::Parameter;

namespace
{
constexpr double pi = 3.14159265358979323846;

// startSample continues the phase of an earlier piece, so that joining two sines changes the level
// without adding a jump in the waveform.
std::vector<double> sine (int numSamples, double sampleRate, double hz, double amplitude, int startSample = 0)
{
    std::vector<double> x (static_cast<size_t> (numSamples));

    for (int i = 0; i < numSamples; ++i)
        x[static_cast<size_t> (i)] = amplitude * std::sin (2.0 * pi * hz * (i + startSample) / sampleRate);

    return x;
}

std::vector<double> concat (std::vector<double> a, const std::vector<double>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// For example, -20 dB gives 0.1 and 0 dB gives 1.
double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

/** One follower outside a graph, its output counted as connected, as a graph runs it. */
struct Follower
{
    std::unique_ptr<EnvFollowerProc> node = std::make_unique<EnvFollowerProc> (nullptr);
    double sampleRate;

    explicit Follower (double rate = 44100.0, int maxBlock = 512) : sampleRate (rate)
    {
        // Without a connected output, and with its page hidden, the node would leave the buffer as
        // it is.
        node->numConnectedOutputs = 1;
        // Preparation happens with the node's start values; whatever set() writes later is picked
        // up by the next processed block.
        node->prepareToPlay (rate, maxBlock);
    }

    // Applies the pairs in order and returns the follower, so calls can be chained and a later
    // set() can override part of linearDb().
    Follower& set (std::initializer_list<std::pair<int, double>> values)
    {
        for (const auto& [index, value] : values)
            node->setParameter (index, value);

        return *this;
    }

    /** Plain level readings: output = (level dB + 60) * 0.025 above -60 dB, no knee, no smoothing. */
    Follower& linearDb() { return set ({ { P::threshold, -60.0 }, { P::knee, 0.0 }, { P::attack, 0.0 }, { P::release, 0.0 }, { P::amp, 1.0 } }); }

    /** Runs left (and right, when given) in blocks; input 1 counts as connected when right is given
        and rightConnected is set. An empty input still makes one empty block. */
    std::vector<double> run (const std::vector<double>& left, int blockSize, const std::vector<double>* right = nullptr,
                             bool rightConnected = true)
    {
        // A bit mask with bit 0 for input 0 and bit 1 for input 1: 3 means both are connected, 1
        // only the left one.
        node->connectedInputs = (right != nullptr && rightConnected) ? 3u : 1u;
        std::vector<double> out (left.size());
        juce::AudioBuffer<double> buffer (2, std::max (1, blockSize));
        juce::MidiBuffer midi;
        size_t start = 0;

        // The test comes at the end of the loop, so an empty signal still makes one pass with n =
        // 0.
        do
        {
            // The last block may be shorter: 1000 samples in blocks of 64 end with one of 40.
            const int n = static_cast<int> (std::min (left.size() - start, static_cast<size_t> (blockSize)));
            // Shrinks within the memory already there and does not clear it, so both channels must
            // be written in full below.
            buffer.setSize (2, n, false, false, true);

            for (int i = 0; i < n; ++i)
            {
                buffer.setSample (0, i, left[start + static_cast<size_t> (i)]);
                // The right samples are written even if the input counts as unconnected, so a test
                // can see that the node ignores them.
                buffer.setSample (1, i, right != nullptr ? (*right)[start + static_cast<size_t> (i)] : 0.0);
            }

            node->processBlock (buffer, midi);

            // Processing is in place: the node overwrites input channel 0 with its output.
            for (int i = 0; i < n; ++i)
                out[start + static_cast<size_t> (i)] = buffer.getSample (0, i);

            start += static_cast<size_t> (n);
        } while (start < left.size());

        return out;
    }
};

/** The level in dB behind an output of linearDb(). */
double outputToDb (double out) { return out / 0.025 - 60.0; }
} // namespace

//==============================================================================
TEST (EnvFollowerProc, DescribesItselfAsADoublePrecisionNodeWithTwoInputsAndOneOutput)
{
    EnvFollowerProc node (nullptr);
    EXPECT_EQ (node.getName(), "dynamics");
    EXPECT_TRUE (node.supportsDoublePrecisionProcessing());
    EXPECT_EQ (node.getTotalNumInputChannels(), 2);
    EXPECT_EQ (node.getTotalNumOutputChannels(), 1);
    EXPECT_EQ (node.getLatencySamples(), 0);

    // These are the node's own start values. They differ from what the controller writes for a
    // band, for instance a release of 10 instead of 100 and a threshold of -40 instead of -20.
    const std::pair<int, double> startValues[] = {
        { P::mode, 0.0 }, { P::window, 20.0 }, { P::attack, 0.0 }, { P::release, 10.0 }, { P::threshold, -40.0 },
        { P::amp, 1.0 }, { P::knee, 10.0 }, { P::lookahead, 0.0 }, { P::range, 60.0 }, { P::heldLevel, 0.0 },
    };

    for (const auto& [index, value] : startValues)
        EXPECT_EQ (node.getParameterValue (index), value) << index;
}

TEST (EnvFollowerProc, PeakModeHoldsAnImpulseForTheWindowPlusOneSamples)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Follower f (rate);
        f.linearDb().set ({ { P::mode, 0.0 }, { P::window, 1.0 } });
        // The 1 ms window in whole samples: 44.1 becomes 44, the other rates give 48 and 96.
        const int w = static_cast<int> (std::round (rate * 0.001));

        std::vector<double> x (3000, 0.0);
        // A negative impulse, since the peak is taken from the absolute value.
        x[1000] = -1.0;
        const auto out = f.run (x, 64);

        for (size_t i = 0; i < out.size(); ++i)
        {
            // Both ends count: at 44.1 kHz samples 1000 to 1044 are held, 45 in all.
            const bool held = i >= 1000 && i <= static_cast<size_t> (1000 + w);
            // Full scale is 0 dB and gives (0 + 60) * 0.025 = 1.5; silence lies below the
            // threshold and gives 0.
            ASSERT_NEAR (out[i], held ? 1.5 : 0.0, 1.0e-6) << rate << " Hz, sample " << i;
        }
    }
}

TEST (EnvFollowerProc, PeakAndRmsModesMeasureASineAndThruPassesIt)
{
    const double rate = 48000.0;
    // At 48 kHz a period is 48 samples, so one sample falls exactly on the crest. The 20 ms start
    // window covers 960 samples, 20 whole periods, so the RMS value does not ripple.
    const auto x = sine (48000, rate, 1000.0, 0.5);

    Follower peak (rate), rms (rate), thru (rate);
    peak.linearDb().set ({ { P::mode, 0.0 } });
    rms.linearDb().set ({ { P::mode, 1.0 } });
    // Called after linearDb(), so that this gain replaces the gain of 1 set there.
    thru.linearDb().set ({ { P::mode, 3.0 }, { P::amp, -1.3 } });

    const auto p = peak.run (x, 512);
    const auto r = rms.run (x, 512);
    const auto t = thru.run (x, 512);

    // The peak of amplitude 0.5 is about -6.02 dB; the RMS value below is lower by the factor
    // sqrt(2), about -9.03 dB.
    EXPECT_NEAR (outputToDb (p.back()), 20.0 * std::log10 (0.5), 1.0e-3);
    EXPECT_NEAR (outputToDb (r.back()), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 1.0e-3);

    // The gain is applied with float precision, so the exact comparison needs -1.3f widened to
    // double. Steps of 7 share no factor with the period of 48, so the samples checked cover each
    // phase.
    for (size_t i = 0; i < x.size(); i += 7)
        ASSERT_EQ (t[i], x[i] * static_cast<double> (-1.3f)) << i;
}

TEST (EnvFollowerProc, ModeValuesRoundHalvesAwayFromZeroAndOthersSkipDetection)
{
    // An alternating signal: peak and rms read 0.5, the plain signal has half its samples at -0.5,
    // which map to silence (0 and below count as -1000 dB).
    std::vector<double> x (4000);

    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 2 == 0) ? 0.5 : -0.5;

    // 0.5 is about -6.02 dB, so the expected output is about 1.35.
    const double level = (20.0 * std::log10 (0.5) + 60.0) * 0.025;

    // The second number is the mode that should result; -1 here stands for a value that selects no
    // detection. 2.5 must become 3, where rounding halves to even would give 2.
    const std::pair<double, int> modes[] = { { 0.4, 0 }, { 0.5, 1 }, { 1.49, 1 }, { 2.5, 3 }, { -0.6, -1 }, { 7.0, -1 } };

    for (const auto& [value, expected] : modes)
    {
        Follower f;
        f.linearDb().set ({ { P::mode, value } });
        const auto out = f.run (x, 100);

        if (expected == 0 || expected == 1)
        {
            // The last two samples have opposite signs, so equal readings show that the detector
            // looks at magnitudes.
            EXPECT_NEAR (out[3998], level, 1.0e-5) << value;
            EXPECT_NEAR (out[3999], level, 1.0e-5) << value;
        }
        else if (expected == 3)
        {
            // Mode 3 passes the signed sample on with gain 1 and skips the level mapping.
            EXPECT_EQ (out[3999], -0.5) << value;
        }
        else
        {
            // Without detection the raw sample goes to the level mapping: +0.5 reads its level,
            // -0.5 counts as silence.
            EXPECT_NEAR (out[3998], level, 1.0e-5) << value;
            EXPECT_EQ (out[3999], 0.0) << value;
        }
    }
}

TEST (EnvFollowerProc, KneeRangeThresholdAndAmpMapTheLevel)
{
    // levelDb, threshold, knee and range are in dB; amp is a factor, and expected is the raw node
    // output.
    struct Case
    {
        double levelDb, threshold, knee, range, amp, expected;
    };

    // With v the level minus the threshold and h half the knee K, the curve inside the knee is (v
    // + h)^2 * 0.025 / 2K. At -22 dB v is -2 and h is 5, which gives 9 * 0.025 / 20 = 0.01125. At
    // the knee's end, v = 5, it gives 100 * 0.025 / 20 = 0.125, the same as the straight line, so
    // the two parts join without a step.
    const Case cases[] = {
        { -30.0, -20.0, 10.0, 60.0, 1.0, 0.0 },                       // below the knee
        { -25.0, -20.0, 10.0, 60.0, 1.0, 0.0 },                       // knee start
        { -22.0, -20.0, 10.0, 60.0, 1.0, 3.0 * 3.0 * 0.025 / 20.0 },  // inside: (v + h)^2 g / 2K
        { -20.0, -20.0, 10.0, 60.0, 1.0, 5.0 * 5.0 * 0.025 / 20.0 },
        { -15.0, -20.0, 10.0, 60.0, 1.0, 5.0 * 0.025 },               // knee end meets the line
        { 0.0, -20.0, 10.0, 60.0, 1.0, 20.0 * 0.025 },
        { -20.5, -20.0, 0.0, 60.0, 1.0, 0.0 },                        // no knee: 0 below
        { -19.0, -20.0, 0.0, 60.0, 1.0, 0.025 },                      // and linear above
        { 10.0, -60.0, 0.0, 60.0, 1.0, 70.0 * 0.025 },                // range 60: no ceiling
        { 10.0, -60.0, 0.0, 59.9, 1.0, 59.9 * 0.025 },                // range 59.9: ceiling
        { 0.0, -30.0, 0.0, 12.0, 2.0, 12.0 * 2.0 * 0.025 },           // R * amp * 0.025 at most
        { -10.0, -20.0, 0.0, 60.0, -2.0, 10.0 * -2.0 * 0.025 },       // negative amp
        { -10.0, -20.0, 0.0, 60.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        Follower f;
        f.set ({ { P::mode, 0.0 }, { P::window, 0.5 }, { P::attack, 0.0 }, { P::release, 0.0 }, { P::threshold, c.threshold },
                 { P::knee, c.knee }, { P::range, c.range }, { P::amp, c.amp } });

        // A constant signal has a peak equal to its gain, and 300 samples are far longer than the
        // 0.5 ms window, so the last output has settled.
        const auto out = f.run (std::vector<double> (300, dbToGain (c.levelDb)), 300);
        EXPECT_NEAR (out.back(), c.expected, 1.0e-5) << c.levelDb << " dB, threshold " << c.threshold << ", knee " << c.knee
                                                       << ", range " << c.range << ", amp " << c.amp;
    }
}

TEST (EnvFollowerProc, AttackAndReleaseAreNinetyPercentTimes)
{
    const double rate = 44100.0;
    // Undoes the dB mapping, so the smoother can be checked in linear gain.
    auto levelAt = [] (const std::vector<double>& out, size_t i) { return dbToGain (outputToDb (out[i])); };

    // Mode 9 applies no detection, so the smoother sees the plain steps 0 -> 1 -> 0.5.
    const auto x = concat (concat (std::vector<double> (100, 0.0), std::vector<double> (10000, 1.0)), std::vector<double> (10000, 0.5));

    {
        Follower f (rate);
        f.linearDb().set ({ { P::mode, 9.0 } });
        const auto out = f.run (x, 256);
        // The rise begins at index 100 and the fall at index 10100; without smoothing both are
        // complete on their first sample.
        EXPECT_NEAR (levelAt (out, 100), 1.0, 1.0e-5); // both 0: no smoothing
        EXPECT_NEAR (levelAt (out, 10100), 0.5, 1.0e-5);
    }
    {
        Follower f (rate);
        f.linearDb().set ({ { P::mode, 9.0 }, { P::release, 100.0 } });
        const auto out = f.run (x, 256);
        // With a release set, an attack of 0 still leaves a tenth of the distance per sample: 0.9
        // first, then 0.99.
        EXPECT_NEAR (levelAt (out, 100), 0.9, 1.0e-5); // attack 0 still smooths rises by 0.1
        EXPECT_NEAR (levelAt (out, 101), 0.99, 1.0e-5);
        // The fall from 1 to 0.5 is 90 % done at 1 - 0.9 * 0.5 = 0.55. Sample 10100 is already the
        // first step, so the 4410th step is at 10099 + 4410.
        EXPECT_NEAR (levelAt (out, 10099 + 4410), 0.55, 1.0e-5); // 90 % of the fall after 100 ms
    }
    {
        Follower f (rate);
        f.linearDb().set ({ { P::mode, 9.0 }, { P::attack, 10.0 }, { P::release, 1.0 } });
        const auto out = f.run (x, 37);
        // 10 ms are 441 samples, and the first step is at index 100, so the 441st is at 99 + 441.
        EXPECT_NEAR (levelAt (out, 99 + 441), 0.9, 1.0e-5);
        // 1 ms would be 44.1 samples; the tight tolerance only fits a time rounded to 44 whole
        // samples.
        EXPECT_NEAR (levelAt (out, 10099 + 44), 0.55, 1.0e-5);
    }
}

TEST (EnvFollowerProc, TransientGateOpensForATwelveDecibelStepButNotForSix)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const int second = static_cast<int> (rate);
        const int window = static_cast<int> (std::round (0.02 * rate));

        for (const double stepDb : { 12.0, 6.0 })
        {
            Follower f (rate);
            f.linearDb().set ({ { P::mode, 2.0 } }); // default 20 ms window

            const double quiet = dbToGain (-20.0);
            // The second sine goes on at sample number second, so only the level jumps, from -20
            // dB to -8 or -14 dB, and not the phase.
            const auto x = concat (sine (second, rate, 1000.0, quiet), sine (second / 2, rate, 1000.0, quiet * dbToGain (stepDb), second));
            const auto out = f.run (x, 512);

            // A steady sine leaves the gate closed.
            for (int i = second - 2000; i < second; ++i)
                ASSERT_EQ (out[static_cast<size_t> (i)], 0.0) << rate << " Hz, sample " << i;

            // Distance in samples from the level step to the first open output; -1 means the gate
            // never opened.
            int firstOpen = -1;

            // Only samples from the step on are searched, so an opening at the very start of the
            // signal, when it rises out of silence, does not count.
            for (int i = second; i < static_cast<int> (out.size()) && firstOpen < 0; ++i)
                if (out[static_cast<size_t> (i)] > 0.0)
                    firstOpen = i - second;

            // Separates the 12 dB case, which has to open within one window, from the 6 dB case.
            if (stepDb > 10.0)
            {
                EXPECT_GE (firstOpen, 0) << rate;
                EXPECT_LE (firstOpen, window) << rate;
                EXPECT_EQ (out.back(), 0.0) << rate; // closed again once the level is steady
            }
            else
            {
                EXPECT_EQ (firstOpen, -1) << rate;
            }
        }
    }
}

TEST (EnvFollowerProc, ThruAveragesAConnectedRightInputAndIgnoresTheLevelSettings)
{
    Follower f;
    // The level settings are far from their start values, so that any of them leaking into this
    // mode would change the output.
    f.set ({ { P::mode, 3.0 }, { P::amp, 2.5 }, { P::window, 300.0 }, { P::attack, 100.0 }, { P::release, 1000.0 },
             { P::threshold, 5.0 }, { P::knee, 40.0 }, { P::range, 3.0 } });

    const auto left = testSignals::noise (2000, 1);
    const auto right = testSignals::noise (2000, 2);
    const auto out = f.run (left, 37, &right);

    // Exact equality is possible because 0.5 and 2.5 have exact binary forms.
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ (out[i], (left[i] + right[i]) * 0.5 * 2.5) << i;

    // Unconnected, input 1 is ignored even when it holds samples.
    const auto mono = f.run (left, 37, &right, false);

    // Input 1 held the same noise as before; neither its samples nor the halving for two inputs
    // may show now.
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ (mono[i], left[i] * 2.5) << i;
}

TEST (EnvFollowerProc, LookaheadLatencyIsFiftyMillisecondsAndTheDelayLeavesTheLead)
{
    // The lookahead is in ms; latency and delay are the expected results in samples.
    struct Case
    {
        double rate, lookahead;
        int latency, delay;
    };

    // Any lookahead above 0 reports the full 50 ms as latency, and the signal is delayed by that
    // minus the lookahead. 10 ms at 44.1 kHz are 441 samples, so the delay is 2205 - 441 = 1764.
    // The lookahead is rounded to whole samples: 0.01 ms at 48 kHz is 0.48 samples, becomes 0 and
    // leaves the full delay of 2400.
    const Case cases[] = {
        { 44100.0, 0.0, 0, 0 }, { 44100.0, 50.0, 2205, 0 }, { 44100.0, 10.0, 2205, 1764 }, { 44100.0, 1.0, 2205, 2161 },
        { 48000.0, 10.0, 2400, 1920 }, { 48000.0, 0.01, 2400, 2400 }, { 96000.0, 25.0, 4800, 2400 },
        { 44100.0, 80.0, 2205, 0 },  // limited to 50 ms
        { 44100.0, -5.0, 0, 0 },     // limited to 0: off
    };

    for (const auto& c : cases)
    {
        Follower f (c.rate);
        f.set ({ { P::mode, 3.0 }, { P::lookahead, c.lookahead } });

        std::vector<double> x (6000, 0.0);
        x[100] = 1.0;
        const auto out = f.run (x, 128);

        EXPECT_EQ (f.node->getLatencySamples(), c.latency) << c.rate << " " << c.lookahead;
        EXPECT_EQ (f.node->getLookaheadDelay(), c.delay) << c.rate << " " << c.lookahead;

        // The impulse must come out once, unchanged, exactly the delay later; for 10 ms at 44.1
        // kHz that is sample 1864.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], i == static_cast<size_t> (100 + c.delay) ? 1.0 : 0.0) << c.rate << " " << c.lookahead << " sample " << i;
    }
}

TEST (EnvFollowerProc, PreparationSetsTheLatencyOfTheLookaheadSwitch)
{
    EnvFollowerProc node (nullptr);
    // Set before preparation, and no block is processed here, so the latency read below can only
    // come from prepareToPlay().
    node.setParameter (P::lookahead, 5.0);
    node.prepareToPlay (48000.0, 256);
    // 50 ms at 48 kHz, although the lookahead itself is only 5 ms.
    EXPECT_EQ (node.getLatencySamples(), 2400);
    node.setParameter (P::lookahead, 0.0);
    node.prepareToPlay (44100.0, 256);
    EXPECT_EQ (node.getLatencySamples(), 0);
}

TEST (EnvFollowerProc, UnconnectedWithItsPageHiddenItLeavesTheBufferAndTheMeterAlone)
{
    Follower f;
    // Takes back the connection that the Follower constructor claimed, which leaves the node
    // nothing to work for.
    f.node->numConnectedOutputs = 0;
    f.set ({ { P::mode, 0.0 } });

    const auto x = testSignals::noise (1000, 4);
    auto out = f.run (x, 100);
    // Channel 0 is input and output at once, so an untouched buffer returns the input exactly.
    EXPECT_EQ (out, x);
    EXPECT_EQ (f.node->heldInputLevel.load(), 0.0);

    // The shown page makes it work: the meter moves.
    f.node->pageVisible = true;
    out = f.run (x, 100);
    EXPECT_NE (out, x);
    EXPECT_GT (f.node->heldInputLevel.load(), 0.9);
}

TEST (EnvFollowerProc, TheHeldLevelIsTheLargestBlockPeakSinceTheLastRearm)
{
    Follower f;
    f.set ({ { P::mode, 0.0 } });
    // Armed from preparation on, so the first block sets the level whatever was held before.
    EXPECT_TRUE (f.node->holdRearm.load());

    f.run (std::vector<double> (64, -0.5), 64);
    EXPECT_EQ (f.node->heldInputLevel.load(), 0.5);
    // The block that takes over the new level also clears the flag; the quieter block after it may
    // then only raise the level, not lower it.
    EXPECT_FALSE (f.node->holdRearm.load());

    f.run (std::vector<double> (64, 0.2), 64);
    EXPECT_EQ (f.node->heldInputLevel.load(), 0.5);

    // Stands in for the meter reading the value: the next block replaces the held level, even with
    // a smaller one.
    f.node->holdRearm = true;
    f.run (std::vector<double> (64, 0.2), 64);
    EXPECT_EQ (f.node->heldInputLevel.load(), 0.2);

    // An empty block re-arms to 0; preparation starts over.
    f.node->holdRearm = true;
    // run() still processes one block of no samples, whose peak counts as 0.
    f.run ({}, 64);
    EXPECT_EQ (f.node->heldInputLevel.load(), 0.0);

    f.run (std::vector<double> (64, 0.7), 64);
    f.node->prepareToPlay (44100.0, 512);
    EXPECT_EQ (f.node->heldInputLevel.load(), 0.0);
    EXPECT_TRUE (f.node->holdRearm.load());
}

//==============================================================================
namespace
{
// A sample rate with the block length used both for preparation and for cutting the signal.
struct RateAndBlock
{
    double rate;
    int block;
};

const RateAndBlock rateAndBlockCases[] = { { 44100.0, 1 }, { 44100.0, 37 }, { 48000.0, 512 }, { 96000.0, 64 }, { 22050.0, 1000 } };
} // namespace

TEST (EnvFollowerProc, OutputDoesNotDependOnHowTheBlocksAreCut)
{
    for (const auto& rb : rateAndBlockCases)
    {
        // The level step from 0.1 to 0.6 lets the attack, the release and the transient mode come
        // into play.
        const auto x = concat (sine (6000, rb.rate, 440.0, 0.1), sine (6000, rb.rate, 440.0, 0.6));

        for (double mode : { 0.0, 1.0, 2.0, 3.0 })
        {
            // One follower gets the whole signal as a single block, the other many short ones;
            // each is prepared for its own block length.
            Follower whole (rb.rate, 12000), cut (rb.rate, rb.block);

            for (auto* f : { &whole, &cut })
                f->set ({ { P::mode, mode }, { P::window, 3.0 }, { P::attack, 1.0 }, { P::release, 30.0 }, { P::lookahead, 2.0 } });

            const auto reference = whole.run (x, 12000);
            const auto out = cut.run (x, rb.block);

            // Compared bit for bit: window, smoother and delay have to carry their state over each
            // block border. Blocks of 37 even end with a shorter one of 12 samples.
            ASSERT_EQ (out, reference) << rb.rate << " Hz, blocks of " << rb.block << ", mode " << mode;
        }
    }
}

TEST (EnvFollowerProc, TransModeTakesBlocksLongerThanPreparedInPiecesWithoutAllocating)
{
    const auto x = concat (sine (3000, 44100.0, 1000.0, 0.05), sine (3000, 44100.0, 1000.0, 0.4, 3000));
    // The small follower is prepared for 64 samples but will be given 6000 at once; the large one
    // supplies the reference.
    Follower small (44100.0, 64), large (44100.0, 6000);

    for (auto* f : { &small, &large })
        f->linearDb().set ({ { P::mode, 2.0 } });

    const auto reference = large.run (x, 6000);

    // The buffers are built before the counter starts, so only what processBlock() allocates is
    // counted.
    juce::AudioBuffer<double> buffer (2, 6000);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.copyFrom (0, 0, x.data(), 6000);
    // run() allocates memory itself and cannot be used here, so the input mask it would set is
    // written by hand.
    small.node->connectedInputs = 1u;
    {
        // The inner block ends the count before the output vector below allocates.
        plkv::test::ScopedAllocationCounter counter;
        small.node->processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
    }

    const std::vector<double> out (buffer.getReadPointer (0), buffer.getReadPointer (0) + 6000);
    EXPECT_EQ (out, reference);
}

TEST (EnvFollowerProc, WindowAndLookaheadAutomationNeverAllocates)
{
    for (const auto& rb : rateAndBlockCases)
    {
        for (double mode : { 0.0, 1.0, 2.0, 3.0 })
        {
            Follower f (rb.rate, rb.block);
            f.set ({ { P::mode, mode }, { P::attack, 2.0 }, { P::release, 20.0 } });

            juce::AudioBuffer<double> buffer (2, rb.block);
            juce::MidiBuffer midi;
            const auto x = testSignals::noise (rb.block, 9, 0.8);
            // Jumps between very short and very long windows, including 0 and a value far beyond
            // any useful length, so that a buffer sized on demand would have to grow.
            const double windows[] = { 0.5, 500.0, 3.0, 250.0, 0.0, 1.0e9, 20.0 };
            // Switches the delay off and on and passes the 50 ms limit, each time together with a
            // new window.
            const double lookaheads[] = { 0.0, 50.0, 10.0, 0.3, 0.0, 1.0e9, 25.0 };

            // Starts after the follower, the buffer and the noise exist, as their own allocations
            // must not count.
            plkv::test::ScopedAllocationCounter counter;

            // Repeating the list also covers the change from its last pair back to its first.
            for (int round = 0; round < 3; ++round)
            {
                for (size_t k = 0; k < std::size (windows); ++k)
                {
                    f.node->setParameter (P::window, windows[k]);
                    f.node->setParameter (P::lookahead, lookaheads[k]);

                    for (int b = 0; b < 4; ++b)
                    {
                        // The node overwrote channel 0 with its output, so the input has to be
                        // copied in again for each block.
                        buffer.copyFrom (0, 0, x.data(), rb.block);
                        f.node->processBlock (buffer, midi);
                    }
                }
            }

            EXPECT_EQ (counter.count(), 0u) << rb.rate << " Hz, blocks of " << rb.block << ", mode " << mode;
        }
    }
}

//==============================================================================
TEST (EnvFollowerProc, LoudBlocksAndAbsurdParametersGiveFiniteOutput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Every index is tried, also 6 and 8, which are written here as plain numbers.
    const int indices[] = { P::mode, P::window, P::attack, P::release, P::threshold, P::amp, 6, P::knee, 8, P::lookahead, P::range, P::heldLevel };

    for (double mode : { 0.0, 1.0, 2.0, 3.0 })
    {
        Follower f;
        f.set ({ { P::mode, mode } });

        // A block at the sanitiser's limit (far beyond the RMS headroom of 256).
        auto out = f.run (concat (std::vector<double> (3000, 1000.0), sine (3000, 44100.0, 300.0, 1000.0)), 512);

        for (double v : out)
            ASSERT_TRUE (std::isfinite (v)) << mode;

        // Non-finite values are ignored at every index.
        for (int index : indices)
        {
            // Reading the value first allows the comparison for whatever the index currently
            // holds, without assuming a start value.
            const double before = f.node->getParameterValue (index);

            for (double bad : { nan, inf, -inf })
                f.node->setParameter (index, bad);

            EXPECT_EQ (f.node->getParameterValue (index), before) << index;
        }

        // Runs the same follower again, so trouble left in its state by the loud block or the
        // refused values would show up here.
        out = f.run (sine (2000, 44100.0, 300.0, 0.5), 64);

        for (double v : out)
            ASSERT_TRUE (std::isfinite (v)) << mode;

        // Huge finite values of every parameter are limited when used.
        for (double huge : { 1.0e300, -1.0e300 })
        {
            // A new follower for each huge value, so that neither run inherits state from another.
            Follower g;

            // The mode is left out, because a huge value would select no detection and bypass the
            // mode under test.
            for (int index : indices)
                if (index != P::mode)
                    g.node->setParameter (index, huge);

            g.node->setParameter (P::mode, mode);
            out = g.run (concat (std::vector<double> (500, 1000.0), sine (2000, 44100.0, 300.0, 0.5)), 128);

            for (double v : out)
                ASSERT_TRUE (std::isfinite (v)) << mode << " " << huge;
        }
    }
}

TEST (EnvFollowerProc, NonFiniteInputSamplesCountAsSilence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (double mode : { 0.0, 1.0, 2.0, 3.0 })
    {
        auto x = sine (8000, 44100.0, 200.0, 0.5);
        auto cleaned = x;

        // Replaces 100 samples, every third one from 1000 on, alternating between NaN at even and
        // minus infinity at odd positions.
        for (size_t i = 1000; i < 1300; i += 3)
        {
            x[i] = (i % 2 == 0) ? nan : -inf;
            cleaned[i] = 0.0;
        }

        Follower a, b;

        for (auto* f : { &a, &b })
            f->set ({ { P::mode, mode }, { P::attack, 1.0 }, { P::release, 50.0 } });

        // Exact equality over the full length also shows that a bad sample leaves nothing behind
        // in the window or the smoother.
        EXPECT_EQ (a.run (x, 100), b.run (cleaned, 100)) << mode;
    }
}

//==============================================================================
namespace
{
/** The follower in a graph: audio input 0 -> follower -> audio output 0, input 0 -> output 1. */
struct GraphedFollower
{
    plkv::test::GraphOwner owner { true };
    AudioProcessorGraphTS graph { owner, 512, 44100.0 };
    // Points to the node handed to the graph; nothing in this struct deletes it.
    EnvFollowerProc* node = nullptr;
    juce::MidiBuffer midi;

    // The parameters are set before the graph is prepared, so the node's latency is already known
    // when the graph works out its own.
    explicit GraphedFollower (double lookahead)
    {
        node = new EnvFollowerProc (&graph);
        graph.addNode (node, 120);
        node->setParameter (P::mode, 3.0);
        node->setParameter (P::lookahead, lookahead);
        graph.addConnection (1, 0, 120, 0);
        graph.addConnection (120, 0, 2, 0);
        // The direct path gives the graph something to compensate: it must be delayed by the
        // follower's latency to stay in line with output 0.
        graph.addConnection (1, 0, 2, 1);
        plkv::test::prepareGraph (graph, 44100.0, 512);
    }

    /** One block, then what the owner does after rendering. */
    juce::AudioBuffer<double> render (const std::vector<double>& x)
    {
        // Channel 0 of the returned buffer holds the control signal, channel 1 the audio from the
        // direct path.
        juce::AudioBuffer<double> buffer (4, static_cast<int> (x.size()));
        buffer.clear();
        buffer.copyFrom (0, 0, x.data(), static_cast<int> (x.size()));
        graph.processBlock (buffer, midi);
        return buffer;
    }

    // render() does not call this, so a test can look at the request first and then let the owner
    // handle it.
    void ownerAfterBlock()
    {
        // Reads and clears the flag in one step, so that each request is handled once.
        if (graph.rebuildRequested.exchange (false))
        {
            graph.rebuildPending = true;
            graph.applyPendingRebuild();
        }
    }
};
} // namespace

TEST (EnvFollowerProc, ALatencyChangeWhileProcessingRequestsARebuildButPreparationDoesNot)
{
    GraphedFollower g (10.0);
    // 50 ms at 44.1 kHz. The node's latency went from 0 to 2205 during preparation, which must not
    // count as a request.
    EXPECT_EQ (g.node->getLatencySamples(), 2205);
    EXPECT_FALSE (g.graph.rebuildRequested.load());
    EXPECT_EQ (g.graph.getLatencySamples(), 2205);

    g.render (std::vector<double> (512, 0.0));
    EXPECT_FALSE (g.graph.rebuildRequested.load()); // unchanged

    // Writing the parameter alone reports nothing; the new latency takes effect in the next
    // processed block.
    g.node->setParameter (P::lookahead, 0.0);
    g.render (std::vector<double> (512, 0.0));
    EXPECT_EQ (g.node->getLatencySamples(), 0);
    EXPECT_TRUE (g.graph.rebuildRequested.load());

    g.ownerAfterBlock();
    // The graph's own latency follows only after the rebuild has been applied.
    EXPECT_EQ (g.graph.getLatencySamples(), 0);

    g.node->setParameter (P::lookahead, 30.0);
    g.render (std::vector<double> (512, 0.0));
    EXPECT_TRUE (g.graph.rebuildRequested.load());
    g.ownerAfterBlock();
    // 30 ms and the earlier 10 ms report the same 2205 samples, since the latency depends only on
    // whether lookahead is on.
    EXPECT_EQ (g.graph.getLatencySamples(), 2205);
}

TEST (EnvFollowerProc, AfterCompensationTheControlSignalLeadsTheAudioByTheLookahead)
{
    GraphedFollower g (10.0);

    std::vector<double> x (512, 0.0);
    x[7] = 1.0;
    std::vector<int> audioAt, controlAt;

    // Eight blocks make 4096 samples, enough to see the impulse after its delay of 2205.
    for (int block = 0; block < 8; ++block)
    {
        // Only the first block contains the impulse; silence follows to push it through the
        // delays.
        const auto out = g.render (block == 0 ? x : std::vector<double> (512, 0.0));

        for (int i = 0; i < 512; ++i)
        {
            if (out.getSample (0, i) != 0.0)
                controlAt.push_back (block * 512 + i);

            if (out.getSample (1, i) != 0.0)
                audioAt.push_back (block * 512 + i);
        }
    }

    // Exactly one non-zero sample per channel is required, which also guards the index 0 used
    // below.
    ASSERT_EQ (audioAt.size(), 1u);
    ASSERT_EQ (controlAt.size(), 1u);
    EXPECT_EQ (audioAt[0], 7 + 2205);
    // The follower delays by 2205 - 441 = 1764, so the control signal peaks at 1771 and the audio
    // at 2212: a lead of 441 samples, or 10 ms.
    EXPECT_EQ (audioAt[0] - controlAt[0], 441);
}

// A stored lookahead below 0 counts as off from the start: the preparation reports no latency,
// and the first block neither changes it nor asks the graph for a rebuild.
TEST (EnvFollowerProc, ANegativeLookaheadReportsNoLatencyFromThePreparationOn)
{
    GraphedFollower g (-5.0);
    EXPECT_EQ (g.node->getLatencySamples(), 0);
    EXPECT_EQ (g.graph.getLatencySamples(), 0);

    g.render (std::vector<double> (512, 0.25));
    EXPECT_EQ (g.node->getLatencySamples(), 0);
    EXPECT_FALSE (g.graph.rebuildRequested.load());
}

// The lookahead automated block by block (1 to 50 ms and back, then off and on): the delay reads
// its history at each new offset instead of starting over from silence, so a steady input gives
// a steady control signal throughout, without a single zero sample.
TEST (EnvFollowerProc, AutomatedLookaheadNeverPutsZerosIntoTheControlSignal)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    Follower f (rate, block);
    f.set ({ { P::mode, 3.0 }, { P::lookahead, 1.0 } });

    std::vector<double> lookaheads;

    // Rises from 1 to 50 ms in steps of 0.49 ms, so the read position moves by about 23.5 samples
    // from block to block.
    for (int k = 0; k <= 100; ++k)
        lookaheads.push_back (1.0 + 0.49 * k);

    for (int k = 100; k >= 0; --k)
        lookaheads.push_back (1.0 + 0.49 * k);

    // Switching back on must find earlier input in the delay: at 20 ms it reads 2400 - 960 = 1440
    // samples back, far beyond the current block.
    for (const double la : { 0.0, 0.0, 20.0, 20.0, 0.0, 35.0 })
        lookaheads.push_back (la);

    const std::vector<double> steady (block, 0.5);
    std::vector<double> out;

    for (const double la : lookaheads)
    {
        // Changes the setting between blocks while the same node keeps its state; preparing it
        // again would empty the delay.
        f.node->setParameter (P::lookahead, la);
        const auto chunk = f.run (steady, block);
        out.insert (out.end(), chunk.begin(), chunk.end());
    }

    // From the moment the delay has filled after the preparation on.
    const size_t filled = static_cast<size_t> (f.node->getLookaheadLatency());

    // Earlier outputs may still be the silence left by preparation. At 48 kHz the full delay is
    // 2400 samples, so the check begins within the fifth block.
    for (size_t i = filled; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.5) << "sample " << i << ", block " << i / block;
}
