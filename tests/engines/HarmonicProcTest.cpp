/*
 * Drives a Chebyshev waveshaping node with known signals and checks every step from settings to
 * sound: levels in dB and phase flags become signed weights, the weights become polynomial
 * coefficients, and the polynomial shapes the audio between an input and an output stage.
 * HarmonicRig feeds a node that sits in a graph, while a node built on a null graph acts as a
 * preview and is read through evaluate(). Settings made before prepare() stand at once, whereas
 * level changes made later ramp in and phase flags of a graph node wait for the next prepare().
 * Expected values come mainly from T_n (cos t) = cos (n t), so the result can be written down
 * without a second shaper.
 */
#include "EngineAlignmentChecks.h"
#include "EngineSpectrum.h"
#include "NodeRig.h"

#include "dsp/FastPow2.h"
#include "engines/HarmonicProc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

using plkv::HarmonicProc;
using plkv::test::amplitudeSpectrum;
using plkv::test::decibels;
using plkv::test::measureAliasing;
using plkv::test::nonFiniteValues;
using plkv::test::qualityName;
using plkv::test::markConnected;
using plkv::test::rms;
using plkv::test::sine;
namespace quality = plkv::renderQuality;
namespace saturatorType = plkv::saturatorType;

namespace
{
// The bottom of the level range, where the weight is exactly 0 and not merely small: -79.9 dB
// still gives about 1.0e-4, and anything below -80 is clamped to it.
constexpr double off = -80.0;

/** The harmonic node's rig. */
struct HarmonicRig : plkv::test::NodeRig<HarmonicProc>
{
    using NodeRig::NodeRig;

    /** Levels in dB of harmonics 1 .. 8, as the controller passes them. */
    void setLevels (const std::array<double, 8>& levels)
    {
        // Parameter i belongs to harmonic i + 1, so the fundamental is parameter 0. The phase
        // flags are separate parameters that start at firstPhaseParameter.
        for (int i = 0; i < 8; ++i)
            engine.setParameter (i, levels[static_cast<size_t> (i)]);
    }

    /** Harmonic n (1 .. 8) alone at levelDb. */
    void setAlone (int n, double levelDb = 0.0)
    {
        // Every level is written, because a fresh node already carries the fundamental at weight 1
        // and it would sound along with harmonic n.
        std::array<double, 8> levels;
        levels.fill (off);
        levels[static_cast<size_t> (n - 1)] = levelDb;
        setLevels (levels);
    }

    // n counts from 1 as in setAlone. The flag is only a request on a node in a graph, so it has
    // to be set before prepare() to count.
    void setPhase (int n, bool inverted) { engine.setParameter (HarmonicProc::firstPhaseParameter + n - 1, inverted ? 1.0 : 0.0); }
};

/** f (x) = sum c_k x^k, straight from a coefficient list. */
double polynomial (const HarmonicProc::Shaper::Coefficients& c, double x)
{
    // Horner's scheme from the highest coefficient down. For T2, c = { -1, 0, 2 } at x = 0.5, y
    // runs 2, then 1, then -0.5, which is cos (120 degrees).
    double y = 0.0;

    // The test comes before the decrement, so the body sees size - 1 down to 0 and the unsigned
    // index never wraps inside it.
    for (size_t k = c.size(); k-- > 0;)
        y = y * x + c[k];

    return y;
}

// expected is the divisor and must not be 0. A relative measure is needed where weights range from
// 0.01 to 1.0e5 and no single absolute tolerance would fit.
double relativeError (double actual, double expected)
{
    return std::abs (actual - expected) / std::abs (expected);
}
} // namespace

//==============================================================================
TEST (HarmonicCoefficientTest, EachWeightAloneGivesItsChebyshevPolynomial)
{
    for (int n = 1; n <= 8; ++n)
    {
        // The braces zero all eight weights, so only the one set next contributes to the
        // coefficients.
        HarmonicProc::Shaper::Weights w {};
        w[static_cast<size_t> (n - 1)] = 1.0;
        const auto c = HarmonicProc::Shaper::coefficientsFromWeights (w);

        // T_n (cos t) = cos (n t)
        for (const double t : { 0.0, 0.3, 1.1, 2.0, 3.14159 })
            EXPECT_NEAR (polynomial (c, std::cos (t)), std::cos (n * t), 1.0e-12) << "T" << n << " at t = " << t;

        // leading coefficient 2^(n - 1), parity of n
        EXPECT_EQ (c[static_cast<size_t> (n)], std::ldexp (1.0, n - 1)) << n;

        // Exact zeros are required above degree n, because even a tiny leftover there would create
        // harmonics higher than the one asked for.
        for (int k = n + 1; k <= 8; ++k)
            EXPECT_EQ (c[static_cast<size_t> (k)], 0.0) << "T" << n << " c" << k;

        // Walks the powers below n whose parity differs from that of n: for n = 3 it starts at 0
        // and checks 0 and 2, for n = 4 it starts at 1 and checks 1 and 3.
        for (int k = (n + 1) % 2; k < n; k += 2)
            EXPECT_EQ (c[static_cast<size_t> (k)], 0.0) << "T" << n << " c" << k;
    }
}

TEST (HarmonicCoefficientTest, LevelsAndPhasesBecomeSignedWeightsAndTheirCoefficients)
{
    struct Case
    {
        double levelDb;
        bool inverted;
        double expectedWeight; // unsigned
    };

    // Entry i is applied to harmonic i + 1. Expected weights are 10^(dB / 20) after clamping, so
    // 35 dB becomes 20 dB and gives 10. The two inverted entries at the edges, -79.9 and -300,
    // separate the smallest weights from a true zero.
    const std::array<Case, 8> cases { {
        { 0.0, false, 1.0 },
        { -6.0, true, 0.50118723362727224 },
        { 20.0, false, 10.0 },
        { 35.0, false, 10.0 },    // clamped to 20
        { -79.9, true, 0.00010115794542598985 },
        { off, false, 0.0 },      // "off"
        { -300.0, true, 0.0 },    // clamped to -80
        { -40.0, true, 0.01 },
    } };

    for (const bool withGraph : { true, false })
    {
        HarmonicRig rig;
        HarmonicProc preview (nullptr);
        // Both operands are lvalues of one type, so node refers to the rig's engine or to the
        // preview itself and nothing is copied.
        auto& node = withGraph ? rig.engine : preview;

        for (int i = 0; i < 8; ++i)
        {
            // The phase goes first: a preview applies the flag at once, and setHarmonicLevel below
            // gives the weight its sign from the phase in force at that moment.
            node.setParameter (HarmonicProc::firstPhaseParameter + i, cases[static_cast<size_t> (i)].inverted ? 1.0 : 0.0);
            node.setParameter (i, cases[static_cast<size_t> (i)].levelDb);

            // a preview takes its levels through setHarmonicLevel
            if (! withGraph)
                node.setHarmonicLevel (std::clamp (cases[static_cast<size_t> (i)].levelDb, -80.0, 20.0), i);
        }

        node.prepareToPlay (withGraph ? 44100.0 : 1000.0, 128);

        HarmonicProc::Shaper::Weights expected {};

        for (int i = 0; i < 8; ++i)
        {
            const auto& c = cases[static_cast<size_t> (i)];
            const double w = node.shaper.getWeight (i);
            const auto label = ::testing::Message() << (withGraph ? "graph" : "preview") << ", harmonic " << i + 1;

            // signbit tells -0.0 from 0.0, so an inverted harmonic that is off must still hold a
            // positive zero.
            EXPECT_EQ (std::signbit (w), c.inverted && c.expectedWeight > 0.0) << label;
            // The tolerance scales with the expected weight. Where that is 0 the bound is 0 too,
            // and since the comparison allows equality, only an exact zero passes.
            EXPECT_LE (std::abs (std::abs (w) - c.expectedWeight), 1.0e-6 * c.expectedWeight) << label;
            // a node in a graph takes its levels through its parameters, in single precision
            const double level = std::clamp (c.levelDb, -80.0, 20.0);
            // The comparison is exact, so the reference has to pass through the same rounding. Of
            // the clamped levels here only -79.9 changes when it becomes a float.
            EXPECT_EQ (std::abs (w), HarmonicProc::levelGain (withGraph ? static_cast<double> (static_cast<float> (level)) : level)) << label;
            // Collects the node's own weights and not the table's rounded figures, which lets the
            // coefficients below be compared for equality.
            expected[static_cast<size_t> (i)] = w;
        }

        // The prepared polynomial stands at the coefficients of those weights, F1 and F2 with it.
        const auto c = HarmonicProc::Shaper::coefficientsFromWeights (expected);
        const auto& f = node.shaper.getFunction();

        for (size_t k = 0; k < c.size(); ++k)
        {
            // After prepare() each coefficient must already stand at its value with no increment
            // left, otherwise the first block would still be ramping.
            EXPECT_EQ (f.c[k].current, c[k]) << k;
            EXPECT_EQ (f.c[k].increment, 0.0) << k;
        }

        for (const double x : { -0.9, 0.2, 0.7 })
        {
            // The next two checks are central differences over x ± 1.0e-5: the slope of the first
            // antiderivative must give back f, and the slope of the second must give back the
            // first.
            EXPECT_NEAR (f.value (x), polynomial (c, x), 1.0e-9);
            EXPECT_NEAR ((f.antiderivative (x + 1.0e-5) - f.antiderivative (x - 1.0e-5)) / 2.0e-5, f.value (x), 1.0e-5);
            EXPECT_NEAR ((f.antiderivative2 (x + 1.0e-5) - f.antiderivative2 (x - 1.0e-5)) / 2.0e-5, f.antiderivative (x), 1.0e-6);
        }

        // the gain stage follows the slope at 0 from the next block
        if (withGraph)
        {
            // A single sample is enough, as only the target of the gain is read and not the ramp
            // towards it.
            rig.runConstant (0.0, 1);
            // The slopes of T1, T3, T5 and T7 at 0 are 1, -3, 5 and -7, and even polynomials are
            // flat there. The brackets fix the order of the additions, which matters because the
            // comparison is exact and another order may round differently.
            EXPECT_EQ (node.gainStage.getInputGain().target, ((expected[0] - 3.0 * expected[2]) + 5.0 * expected[4]) - 7.0 * expected[6]);
        }
    }
}

TEST (HarmonicCoefficientTest, FreshNodeCarriesTheFundamentalAlone)
{
    HarmonicRig rig;
    rig.prepare();

    EXPECT_EQ (rig.engine.shaper.getWeight (0), 1.0);

    for (int i = 1; i < 8; ++i)
    {
        EXPECT_EQ (rig.engine.shaper.getWeight (i), 0.0) << i;
        // The default target lies below the -80 dB floor, so the weight is 0 while the parameter
        // itself holds -100. A later ramp from the default starts there.
        EXPECT_EQ (rig.engine.getModulatedParameter (i).target, -100.0f) << i;
    }

    EXPECT_EQ (rig.engine.getAntialiasingStageCount(), 1);
    EXPECT_EQ (rig.engine.getName(), "Harmonic");
    // Two audio channels plus one modulation input for each of the eight levels; the phase flags
    // have no input.
    EXPECT_EQ (rig.engine.getTotalNumInputChannels(), 10);
    EXPECT_EQ (rig.engine.getTotalNumOutputChannels(), 2);
}

//==============================================================================
// Full scale, naive quality, a tone centred on a bin with n times its frequency below Nyquist:
// T_n (sin t) = cos (n (t - pi/2)), so nothing but harmonic n may come out.
TEST (HarmonicSpectrumTest, EachHarmonicAloneTurnsAFullScaleSineIntoThatHarmonicAlone)
{
    constexpr int length = 65536;
    // A whole number of cycles fits the analysed length, so the tone does not leak into
    // neighbouring bins. The highest product, 8 x 1001 = 8008, stays well below the Nyquist bin
    // 32768.
    constexpr int bin = 1001;

    for (int n = 1; n <= 8; ++n)
    {
        HarmonicRig rig;
        rig.setQuality (quality::naive);
        rig.setAlone (n);
        rig.prepare (1024);

        // The amplitude must be exactly 1: T_n turns a sine into a single harmonic only at full
        // scale, and a smaller input gives a mixture of lower ones.
        const auto x = sine (1.0, bin * 44100.0 / length, 44100.0, length);
        const auto out = rig.run ({ x, x }, { 1024 });
        const auto spectrum = amplitudeSpectrum (out[0], 0, length);

        double worst = 0.0;
        int worstBin = 0;

        for (int k = 0; k < static_cast<int> (spectrum.size()); ++k)
        {
            // Bin 0 is not exempt, so a DC offset counts as an unwanted component like any other.
            if (k != n * bin && spectrum[static_cast<size_t> (k)] > worst)
            {
                worst = spectrum[static_cast<size_t> (k)];
                worstBin = k;
            }
        }

        EXPECT_NEAR (spectrum[static_cast<size_t> (n * bin)], 1.0, 1.0e-9) << "harmonic " << n;
        EXPECT_LT (decibels (worst), -120.0) << "harmonic " << n << ", bin " << worstBin;
    }
}

TEST (HarmonicSpectrumTest, SecondHarmonicAloneGivesMinusOneOnSilence)
{
    for (const int q : { quality::naive, quality::high, quality::higher, quality::max })
    {
        HarmonicRig rig;
        rig.setQuality (q);
        rig.setAlone (2);
        rig.prepare();

        const auto out = rig.runConstant (0.0, 4096);
        // T2 (0) = -1, so silence turns into a constant. That constant can only stay at the output
        // if no DC filter is requested, which this cutoff of 0 confirms.
        EXPECT_EQ (rig.engine.getDCKiller().getRequestedCutoff(), 0.0);

        // Naive quality must be right from the first sample. The other qualities are judged on the
        // last sample alone, after 4096 samples of settling.
        if (q == quality::naive)
        {
            EXPECT_EQ (out[0].front(), -1.0);
        }

        EXPECT_NEAR (out[0].back(), -1.0, 1.0e-6) << qualityName (q);
        EXPECT_NEAR (out[1].back(), -1.0, 1.0e-6) << qualityName (q);
    }
}

//==============================================================================
TEST (HarmonicPhaseTest, PhaseFlagOfANodeInAGraphActsAtTheNextPrepare)
{
    HarmonicRig rig;
    rig.setQuality (quality::naive);
    rig.setAlone (2);
    rig.prepare();
    // Establishes the starting sign: weight 1 times T2 (0) = -1. Without it the later sign checks
    // would have no reference.
    ASSERT_EQ (rig.runConstant (0.0, 64)[0].back(), -1.0);

    rig.setPhase (2, true);
    EXPECT_TRUE (rig.engine.getRequestedPhase (1));
    EXPECT_FALSE (rig.engine.isPhaseInverted (1));

    // A level change meanwhile still uses the phase in force.
    rig.engine.setParameter (1, -6.0);
    // Long enough for both ramps to finish: 2205 samples for the parameter and 1000 for the
    // coefficients, 3205 in all.
    const auto before = rig.runConstant (0.0, 5000);
    EXPECT_NEAR (before[0].back(), -HarmonicProc::levelGain (-6.0), 1.0e-12);

    rig.prepare();
    EXPECT_TRUE (rig.engine.isPhaseInverted (1));

    const auto after = rig.runConstant (0.0, 64);
    // The first sample is checked because prepare() must put the new sign in place without a ramp.
    // The inverted weight, about -0.501, times T2 (0) = -1 gives about +0.501.
    EXPECT_NEAR (after[0].front(), HarmonicProc::levelGain (-6.0), 1.0e-12);
}

TEST (HarmonicPhaseTest, PhaseFlagOfAPreviewActsAtOnce)
{
    HarmonicProc preview (nullptr);
    preview.setParameter (HarmonicProc::firstPhaseParameter + 2, 0.5); // any value but 0 inverts
    EXPECT_TRUE (preview.isPhaseInverted (2));

    // The level is sent after each change of the flag, because the weight being checked is the one
    // setHarmonicLevel writes under the current phase.
    preview.setHarmonicLevel (0.0, 2);
    EXPECT_EQ (preview.shaper.getWeight (2), -1.0);

    preview.setParameter (HarmonicProc::firstPhaseParameter + 2, 0.0);
    preview.setHarmonicLevel (0.0, 2);
    EXPECT_EQ (preview.shaper.getWeight (2), 1.0);
}

TEST (HarmonicPhaseTest, PreviewEvaluatesTheStagesAroundThePolynomial)
{
    HarmonicProc preview (nullptr);
    // Silences the fundamental, so that evaluate() below returns just the second and third
    // harmonics.
    preview.setHarmonicLevel (off, 0);
    preview.setHarmonicLevel (0.0, 1);
    preview.setHarmonicLevel (-6.0, 2);
    preview.prepareToPlay (1000.0, 128);

    const double w3 = HarmonicProc::levelGain (-6.0);
    EXPECT_EQ (preview.getLatencySamples(), 0);

    // With x = cos t each T_n turns into cos (n t), so the expected curve needs no polynomial of
    // its own.
    for (const double t : { 0.0, 0.5, 2.5 })
        EXPECT_NEAR (preview.evaluate (std::cos (t)), std::cos (2.0 * t) + w3 * std::cos (3.0 * t), 1.0e-12) << t;

    // A clipping input stage keeps the polynomial inside [-1, 1]; the output stage limits it again.
    preview.inputStage.setRequestedType (saturatorType::clip);
    preview.inputStage.setKneeDb (0.001f);
    preview.outputStage.setRequestedType (saturatorType::classic);
    preview.outputStage.setKneeDb (100.0f);
    // The stage types set above are requests, so the preview is prepared again before it is
    // evaluated.
    preview.prepareToPlay (1000.0, 128);

    const double inner = 1.0 + w3; // T2 (1) + w3 T3 (1)
    // The input 5 is clipped to about 1, where T2 and T3 are both 1. The sum is about 1.501 and
    // its tanh about 0.905. The tolerance is wider than below because the result depends on how
    // closely the clipper reaches 1.
    EXPECT_NEAR (preview.evaluate (5.0), std::tanh (inner), 1.0e-3);
    // 0.5 lies below the clipping point and is cos (60 degrees), so the polynomial gives -0.5 -
    // 0.501 = -1.001 before the tanh.
    EXPECT_NEAR (preview.evaluate (0.5), std::tanh (std::cos (2.0 * std::acos (0.5)) + w3 * std::cos (3.0 * std::acos (0.5))), 1.0e-9);
}

TEST (HarmonicPhaseTest, PreviewFollowsTheDisplayedLevelsOfAnotherNodeUnderItsOwnPhases)
{
    HarmonicRig rig;
    // Bit i stands for channel i: bits 0 and 1 are the audio pair and bit 2 is the first
    // modulation input.
    markConnected (rig.engine, 0b111, 0b11); // modulation of the fundamental
    rig.setLevels ({ 0.0, -6.0, off, off, off, off, off, off });
    rig.prepare();

    std::vector<std::vector<double>> in (HarmonicRig::numChannels, std::vector<double> (1024, 0.1));
    // One unit of modulation moves a level by 80 dB, so 0 + 80 x -0.25 = -20.
    in[2].assign (1024, -0.25); // -20 dB on the fundamental
    rig.run (in);

    HarmonicProc preview (nullptr);
    // The rig leaves harmonic 2 upright and the preview inverts it, so the minus sign on w2 below
    // can only come from the preview's own flag.
    preview.setParameter (HarmonicProc::firstPhaseParameter + 1, 1.0);
    preview.followCurveOf (rig.engine);

    const double w1 = HarmonicProc::levelGain (-20.0);
    const double w2 = HarmonicProc::levelGain (-6.0);
    EXPECT_EQ (preview.getLatencySamples(), 0);

    for (const double t : { 0.1, 1.0, 2.0 })
        EXPECT_NEAR (preview.evaluate (std::cos (t)), w1 * std::cos (t) - w2 * std::cos (2.0 * t), 1.0e-12) << t;
}

//==============================================================================
TEST (HarmonicDeltaTest, InvertedFundamentalLeavesSilenceOnceTheLinearGainHasRamped)
{
    for (const int q : { quality::naive, quality::high, quality::higher, quality::max })
    {
        for (const bool linear : { false, true })
        {
            HarmonicRig rig;
            rig.setQuality (q, linear, true);
            rig.setPhase (1, true);
            rig.prepare();

            // The weight is -1 and delta mode subtracts gain times input, so the output is -x - g
            // x. It starts near -2x with g = 1 and vanishes once g arrives at -1.
            EXPECT_EQ (rig.engine.gainStage.getInputGain().current, 1.0); // ramps from here

            const auto x = sine (0.5, 441.0, 44100.0, 8192);
            const auto out = rig.run ({ x, x });
            // Skips the 1000 samples of the gain ramp, the node's delay and 64 samples more, so
            // the measured span holds only the steady state.
            const auto settled = static_cast<size_t> (1000 + rig.engine.getLatencySamples() + 64);
            const auto context = ::testing::Message() << qualityName (q) << " linear " << linear;

            EXPECT_GT (rms (out[0], 0, 800), 0.1) << context; // the ramp is heard

            if (q == quality::naive)
            {
                for (size_t i = 1000; i < out[0].size(); ++i)
                    ASSERT_NEAR (out[0][i], 0.0, 1.0e-14) << context << " at " << i;
            }
            else
            {
                // The residue is set against the input over the same span, which makes the limit
                // independent of the signal's level.
                EXPECT_LT (decibels (rms (out[0], settled, out[0].size()) / rms (x, settled, x.size())), -90.0) << context;
            }
        }
    }
}

TEST (HarmonicDeltaTest, ThirdHarmonicAloneLeavesItsCubicTerm)
{
    HarmonicRig rig;
    rig.setQuality (quality::naive, false, true);
    rig.setAlone (3);
    rig.prepare();

    // T3 = 4x^3 - 3x; delta mode subtracts the slope at 0, -3, times the input.
    const auto x = sine (0.3, 441.0, 44100.0, 3000);
    const auto out = rig.run ({ x, x });
    EXPECT_NEAR (rig.engine.gainStage.getInputGain().current, -3.0, 1.0e-12);

    // Starts after the gain ramp. What remains is 4x^3, at most 4 x 0.3^3 = 0.108 for this input,
    // and any error in the linear gain would show as a leftover proportional to x.
    for (size_t i = 1000; i < x.size(); ++i)
        ASSERT_NEAR (out[0][i], 4.0 * x[i] * x[i] * x[i], 1.0e-14) << i;
}

//==============================================================================
namespace
{
/** A harmonic node (fundamental alone, its default) set up for an alignment case. */
plkv::test::AlignmentRun renderHarmonic (const plkv::test::AlignmentCase& c, const std::vector<double>& input, const std::vector<int>& blockSizes)
{
    HarmonicRig rig (true, c.sampleRate);
    // The stages and the quality are set before prepare(), so the latency returned at the end
    // belongs to the configuration that was rendered.
    plkv::test::addStagesBelowTheirKnees (rig.engine, c.extraStages);
    rig.setQuality (c.quality, c.linearPhase);
    rig.prepare (512);

    const auto out = rig.run ({ input, input }, blockSizes);
    return { out[0], out[1], rig.engine.getLatencySamples() };
}
} // namespace

// With the fundamental alone the polynomial is f (x) = x. It adds nothing of its own, so these
// three tests measure the path around it: delay, frequency response and exact pass-through.
TEST (HarmonicAlignmentTest, FundamentalAloneWithLinearPhaseIsTheInputDelayedByTheReportedLatency)
{
    plkv::test::expectLinearPhaseOutputIsInputDelayedByLatency (renderHarmonic);
}

TEST (HarmonicAlignmentTest, FundamentalAloneHasAFlatSmallSignalGain)
{
    plkv::test::expectFlatSmallSignalGainUpToHighFrequencies (renderHarmonic);
}

TEST (HarmonicAlignmentTest, FundamentalAloneAtNaiveQualityPassesTheInputBitForBit)
{
    plkv::test::expectNaiveQualityPassesTheInputBitForBit (renderHarmonic);
}

//==============================================================================
TEST (HarmonicRampTest, LevelChangeMovesOverTheParameterRampThenTheCoefficientRamp)
{
    HarmonicRig rig; // 44.1 kHz: change points every 32 samples over 0.05 s (2205 samples)
    rig.setQuality (quality::naive);
    rig.prepare (64);
    rig.runConstant (0.0, 64, { 64 });

    // Set after prepare(), so the level has to travel through the ramps and does not jump.
    rig.engine.setParameter (1, 0.0); // h2 from -100 dB (off) to 0 dB
    // T2 = 2x^2 - 1 puts its weight into the constant term as -1 times the weight. On silence the
    // output therefore equals c0, and the reference lets the later checks watch it move.
    const auto& c0 = rig.engine.shaper.getFunction().c[0];

    // Stops 105 samples short of the parameter ramp's end, so the weight must still lie between 0
    // and 1. The rig fills the channels not given here with silence.
    auto out = rig.run ({ std::vector<double> (2100, 0.0) }, { 64 });
    const double w = rig.engine.shaper.getWeight (1);
    EXPECT_GT (w, 0.0);
    EXPECT_LT (w, 1.0);
    EXPECT_GT (out[0].back(), -1.0);

    // The last change point comes within one control step of 2205 samples, the coefficient
    // ramp 1000 samples after it.
    out = rig.run ({ std::vector<double> (2205 - 2100 + 900, 0.0) }, { 64 });
    // 3005 samples have passed since the change: the weight has arrived, yet the coefficient ramp
    // that began near sample 2205 still has some way to go.
    EXPECT_EQ (rig.engine.shaper.getWeight (1), 1.0);
    EXPECT_GT (c0.current, -1.0);

    // Brings the total to 3205 = 2205 + 1000 samples, where both ramps are over.
    out = rig.run ({ std::vector<double> (200, 0.0) }, { 64 });
    EXPECT_NEAR (c0.current, -1.0, 1.0e-12);
    EXPECT_NEAR (out[0].back(), -1.0, 1.0e-12);
}

TEST (HarmonicModulationTest, FullScaleModulationMovesALevelBy80dBBeyondTheRange)
{
    struct Case
    {
        double levelDb;
        double modulation;
        double expectedWeight;
    };

    // The sums are -80 + 80 = 0 dB, 20 + 80 = 100 dB and 0 - 40 = -40 dB. The second shows that
    // modulation may exceed the 20 dB limit which applies to the level itself.
    for (const auto& c : { Case { off, 1.0, 1.0 }, Case { 20.0, 1.0, 1.0e5 }, Case { 0.0, -0.5, 0.01 } })
    {
        HarmonicRig rig;
        // Harmonic 2 is parameter 1, and its modulation input follows the audio pair as channel 2
        // + 1 = 3.
        markConnected (rig.engine, 0b11 | (1u << 3), 0b11); // modulation of harmonic 2
        rig.setQuality (quality::naive);
        rig.setAlone (2, c.levelDb);
        rig.prepare();

        std::vector<std::vector<double>> in (HarmonicRig::numChannels, std::vector<double> (1024, 0.0));
        in[3].assign (1024, c.modulation);
        rig.run (in);

        EXPECT_LT (relativeError (rig.engine.shaper.getWeight (1), c.expectedWeight), 3.0e-6) << c.levelDb << " + " << c.modulation;
        EXPECT_NEAR (rig.engine.getDisplayValue (1), c.levelDb + 80.0 * c.modulation, 1.0e-4);
        // The fundamental has no modulation wired and must keep showing its own level.
        EXPECT_EQ (rig.engine.getDisplayValue (0), off);
    }
}

TEST (HarmonicNonFiniteTest, NonFiniteValuesLeaveTheNodeAsItWas)
{
    HarmonicRig rig;
    rig.setQuality (quality::naive);
    rig.setAlone (2, -6.0);
    rig.setPhase (2, true);
    rig.prepare();

    const auto weights = rig.engine.shaper.getWeights();

    for (const double bad : nonFiniteValues)
    {
        // The sixteen parameters cover the eight levels and the eight phase flags; the loop after
        // this one tries the direct path through setHarmonicLevel as well.
        for (int i = 0; i < 16; ++i)
            rig.engine.setParameter (i, bad);

        for (int i = 0; i < 8; ++i)
            rig.engine.setHarmonicLevel (bad, i);

        const auto out = rig.runConstant (0.0, 3000);
        // A bad value that had been stored as a request would take effect here, so preparing again
        // shows that it was dropped and not just postponed.
        rig.prepare();

        EXPECT_EQ (rig.engine.shaper.getWeights(), weights);
        EXPECT_TRUE (rig.engine.isPhaseInverted (1));
        // The inverted weight times T2 (0) = -1 gives a positive constant, exactly the gain of the
        // original -6 dB.
        EXPECT_EQ (out[0].back(), HarmonicProc::levelGain (-6.0));
        EXPECT_EQ (rig.engine.getModulatedParameter (1).getLatestTarget(), -6.0f);
    }
}

//==============================================================================
TEST (HarmonicBlockTest, OutputDoesNotDependOnBlockSizesOrOnTheStages)
{
    // The rig cycles through each list until the input is used up. The lists mix single samples,
    // odd lengths and blocks on both sides of 512, none longer than the 1024 prepared for.
    const std::vector<std::vector<int>> splits = { { 1 }, { 7, 300, 1 }, { 333 }, { 2, 511, 513 } };

    for (const double rate : { 44100.0, 96000.0 })
    {
        for (const int q : { quality::naive, quality::high, quality::max })
        {
            const auto input = sine (0.8, 997.0, rate, 3000);

            // Builds a new rig for every rendering, so no filter or ramp state carries over and
            // the block sizes are the only difference.
            auto render = [&] (const std::vector<int>& blocks)
            {
                HarmonicRig rig (true, rate);
                rig.setLevels ({ 0.0, -3.0, -6.0, -9.0, -12.0, -15.0, -18.0, -21.0 });
                rig.setPhase (4, true);
                rig.engine.inputStage.setRequestedType (saturatorType::tape);
                rig.engine.inputStage.setKneeDb (6.0f);
                rig.engine.outputStage.setRequestedType (saturatorType::hyper);
                rig.engine.outputStage.setKneeDb (12.0f);
                rig.setQuality (q);
                rig.prepare (1024);
                return rig.run ({ input, input }, blocks);
            };

            const auto reference = render ({ 1024 });

            // Checked first because a NaN never equals itself and would make the comparison below
            // fail for the wrong reason. The bound of 1 shows the output stage at work.
            for (size_t i = 0; i < reference[0].size(); ++i)
                ASSERT_TRUE (std::isfinite (reference[0][i]) && std::abs (reference[0][i]) < 1.0) << i;

            // Vector equality is exact for each sample, so even a rounding difference caused by a
            // block boundary fails.
            for (const auto& blocks : splits)
                EXPECT_EQ (render (blocks)[0], reference[0]) << qualityName (q) << " at " << rate << " Hz, first block " << blocks[0];
        }
    }
}

TEST (HarmonicBlockTest, BlocksWithModulationAndParameterChangesAllocateNothing)
{
    plkv::test::expectBlocksAllocateNothing<HarmonicRig> (
        [] (HarmonicRig& rig)
        {
            rig.engine.inputStage.setRequestedType (saturatorType::classic);
            rig.engine.outputStage.setRequestedType (saturatorType::clip);
        },
        [] (HarmonicProc& node, int b)
        {
            // b % 16 visits all levels and phase flags over the 200 blocks, and the values run
            // from 0 to -59.7, inside the level range. This callback runs while allocations are
            // counted, so it must not allocate either.
            node.setParameter (b % 16, -0.3 * b);
            node.inputStage.setKneeDb (static_cast<float> (b % 40));
        });
}

//==============================================================================
// As the saturation engine's figure: the largest component away from DC and the harmonics of a
// -6 dBFS tone, relative to the fundamental. The fundamental and the 8th harmonic at 0 dB (the
// 8th alone would leave no fundamental): 8 x 5 kHz lies far above Nyquist at 1x, while the whole
// degree-8 polynomial stays below Nyquist at 2x, so every antialiased figure sits near the floor.
TEST (HarmonicAliasingTest, OversamplingWithAntialiasingLowersTheAliasesFarBelowNaive)
{
    auto worst = measureAliasing<HarmonicRig> ("harmonic h1 + h8", 0.5, [] (HarmonicRig& rig)
    {
        rig.setLevels ({ 0.0, off, off, off, off, off, off, 0.0 });
    });

    for (const bool linear : { false, true })
    {
        const double naive = worst[{ quality::naive, linear }];
        // Guards the comparison below: if naive quality showed hardly any aliasing, a drop of 20
        // dB would prove little.
        EXPECT_GT (naive, -20.0) << "linear " << linear; // the measurement sees the aliases at all

        for (const int q : { quality::high, quality::higher, quality::max })
            EXPECT_LT (worst[std::make_pair (q, linear)], naive - 20.0) << qualityName (q) << " linear " << linear;
    }
}

// The degree-8 polynomial aliases only where 8 times the tone passes the oversampled Nyquist
// frequency: at 2x, for tones above 5.5 kHz (a 10 kHz tone with all eight harmonics here). The
// saturator stages alias at every factor once driven: h1 + h8 peaks near 1.5 into a "classic"
// output stage with a 20 dB knee, a full-scale tone into a "classic" input stage with a 6 dB knee
// (at 8x the plain kernels reach the floor there).
TEST (HarmonicAliasingTest, KernelsTakeTheAliasesFarBelowThePlainKernelsAtTheSameFactor)
{
    // Each level is 3 dB below the one before, with none off, so the polynomial has its full
    // degree of 8.
    const std::array<double, 8> allEight { 0.0, -3.0, -6.0, -9.0, -12.0, -15.0, -18.0, -21.0 };

    const auto stage = [] (plkv::SaturatorStage& s, float kneeDb)
    {
        s.setRequestedType (saturatorType::classic);
        s.setKneeDb (kneeDb);
    };

    // The last list of each case names the qualities at which there are aliases to lower. For a 10
    // kHz tone the 8th harmonic at 80 kHz exceeds the 44.1 kHz Nyquist frequency of 2x but not the
    // 88.2 kHz of 4x, so that case has "high" alone.
    plkv::test::expectKernelsLowerTheAliases<HarmonicRig> (
        { { "harmonic h1..h8 at 10 kHz", 0.5, 7430, [&] (HarmonicRig& rig) { rig.setLevels (allEight); }, { quality::high } },
          { "harmonic h1 + h8, classic output stage", 0.5, 3715,
            [&] (HarmonicRig& rig)
            {
                rig.setLevels ({ 0.0, off, off, off, off, off, off, 0.0 });
                stage (rig.engine.outputStage, 20.0f);
            },
            { quality::high, quality::higher, quality::max } },
          { "harmonic h1..h8 at 0 dBFS, classic input stage", 1.0, 3715,
            [&] (HarmonicRig& rig)
            {
                rig.setLevels (allEight);
                stage (rig.engine.inputStage, 6.0f);
            },
            { quality::high, quality::higher } } },
        10.0);
}
