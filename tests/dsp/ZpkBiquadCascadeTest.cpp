/*
 * Checks a cascade of second-order filters designed from poles, zeros and gains. A design goes in
 * through setSections and is then either applied at once by reset, which also clears the memory,
 * or reached by a linear ramp of the coefficients while audio runs. Audio passes in place through
 * process, or sample by sample through tick, with advanceRamp moving the coefficients on. Expected
 * output comes from a plain difference equation with interpolated coefficients, from a second
 * cascade driven another way, or from the input itself. Exact comparisons are used where the
 * arithmetic must be identical, tolerances where only rounding may differ.
 */
#include "dsp/ZpkBiquadCascade.h"

#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <initializer_list>
#include <vector>

namespace
{
using plkv::BiquadCoefficients;
using plkv::ZpkBiquadCascade;
using plkv::ZpkSection;
using plkv::ZpkSectionList;

using testSignals::noise;

// The flag after each pair of numbers is true here, so they are the real and imaginary part of one
// root, its conjugate being implied; realSection passes false and gives two separate real roots.
ZpkSection complexSection (double pRe, double pIm, double zRe, double zIm, double gain)
{
    return { pRe, pIm, true, zRe, zIm, true, gain, false, false };
}

ZpkSection realSection (double p1, double p2, double z1, double z2, double gain)
{
    return { p1, p2, false, z1, z2, false, gain, false, false };
}

template <int C>
ZpkSectionList<C> listOf (std::initializer_list<ZpkSection> sections)
{
    ZpkSectionList<C> list;

    // Keeps the order given. The list must have room for all the sections passed.
    for (const auto& s : sections)
        list.sections[static_cast<size_t> (list.count++)] = s;

    return list;
}

/** Feeds x through the cascade in blocks of the given sizes (cycled), mono. */
template <int N>
void runBlocks (ZpkBiquadCascade<N>& cascade, std::vector<double>& x, const std::vector<int>& blocks)
{
    // The last block is cut to what remains: 200 samples in blocks of 5, 11, 9, 20 take four
    // cycles of 45, then 5, 11 and 4.
    for (size_t pos = 0, b = 0; pos < x.size(); ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], static_cast<int> (x.size() - pos));
        double* channel = x.data() + pos;
        cascade.process (&channel, n, 1);
        pos += static_cast<size_t> (n);
    }
}

/** One biquad run sample by sample with coefficients given per sample, as the reference for
    what a ramp must produce. */
double referenceTick (const BiquadCoefficients& c, double x, double (&s)[4])
{
    // s holds the last two inputs, then the last two outputs. As these are plain signal values,
    // not sums scaled by coefficients, the coefficients may change at each sample without the
    // memory needing conversion. The older value of each pair must be shifted before the newer one
    // is replaced.
    const double y = c.b0 * x + c.b1 * s[0] + c.b2 * s[1] - c.a1 * s[2] - c.a2 * s[3];
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
}

// t = 0 returns a exactly, while t = 1 can miss b by a rounding error.
BiquadCoefficients lerp (const BiquadCoefficients& a, const BiquadCoefficients& b, double t)
{
    return { a.a1 + t * (b.a1 - a.a1), a.a2 + t * (b.a2 - a.a2), a.b0 + t * (b.b0 - a.b0),
             a.b1 + t * (b.b1 - a.b1), a.b2 + t * (b.b2 - a.b2) };
}

void expectCoefficientsNear (const BiquadCoefficients& actual, const BiquadCoefficients& expected, double tol)
{
    EXPECT_NEAR (actual.a1, expected.a1, tol);
    EXPECT_NEAR (actual.a2, expected.a2, tol);
    EXPECT_NEAR (actual.b0, expected.b0, tol);
    EXPECT_NEAR (actual.b1, expected.b1, tol);
    EXPECT_NEAR (actual.b2, expected.b2, tol);
}

// All poles lie inside the unit circle, so these designs are stable: the radius is 0.9 at most
// here, about 0.78 for resonance and about 0.92 for notch, which rings longest.
const ZpkSection lowShelfish = realSection (0.9, -0.2, 0.7, 0.1, 0.8);
const ZpkSection resonance = complexSection (0.5, 0.6, -0.3, 0.8, 1.3);
const ZpkSection notch = complexSection (-0.2, 0.9, -0.2, 0.97, 0.9);

//==============================================================================
TEST (ZpkBiquadCascade, EmptyListPassesAudioBitIdentically)
{
    // The empty list is tried both ways: applied at once by reset, and left to take over through a
    // ramp.
    for (const bool rampFirst : { false, true })
    {
        ZpkBiquadCascade<3> cascade;
        // Leave stale records behind: a full design, then the empty list.
        cascade.setSections (listOf<6> ({ resonance, notch, lowShelfish }));
        cascade.reset (2);

        auto scratch = noise (100, 3);
        runBlocks (cascade, scratch, { 64 });

        cascade.setSections (ZpkSectionList<6> {});

        if (! rampFirst)
            cascade.reset (2);

        const auto input = noise (300, 4);
        auto left = input, right = input;
        double* channels[] = { left.data(), right.data() };
        cascade.process (channels, 300, 2);

        EXPECT_EQ (cascade.getNumSections(), 0);
        EXPECT_EQ (cascade.getRampRemaining(), 0); // a ramp over no sections still counts down
        EXPECT_EQ (left, input);
        EXPECT_EQ (right, input);
    }
}

TEST (ZpkBiquadCascade, NewDesignGlidesOverTheRampAcrossBlockBoundaries)
{
    const auto a = ZpkBiquadCascade<1>::coefficientsOf (resonance);
    const auto b = ZpkBiquadCascade<1>::coefficientsOf (notch);
    const auto input = noise (200, 5);

    // Reference: current set for sample i of the ramp is a + i (b − a) / 32, then b.
    std::vector<double> expected (input.size());
    double s[4] {};
    for (size_t i = 0; i < input.size(); ++i)
        expected[i] = referenceTick (lerp (a, b, std::min (static_cast<double> (i), 32.0) / 32.0), input[i], s);

    // The splits put the ramp's end at sample 32 in different places: inside a single block,
    // inside the fourth block (5 + 11 + 9 = 25, then 20), after 32 blocks of one sample, and
    // exactly on a border (31 + 1).
    for (const auto& blocks : std::vector<std::vector<int>> { { 200 }, { 5, 11, 9, 20 }, { 1 }, { 31, 1, 7 } })
    {
        ZpkBiquadCascade<1> cascade;
        cascade.setSections (listOf<1> ({ resonance }));
        cascade.reset (1);
        cascade.setSections (listOf<1> ({ notch }));

        auto first = input;
        runBlocks (cascade, first, blocks);

        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (first[i], expected[i], 1e-12) << "sample " << i << ", first block " << blocks[0];

        EXPECT_EQ (cascade.getRampRemaining(), 0);
        expectCoefficientsNear (cascade.getCurrent (0), b, 1e-14);
    }

    // The first sample after the new design still uses the old one.
    ZpkBiquadCascade<1> oldOnly, switched;
    for (auto* c : { &oldOnly, &switched })
    {
        c->setSections (listOf<1> ({ resonance }));
        c->reset (1);
    }
    // Both cascades first hear the same noise, so their memories agree and only the new design
    // could make the next sample differ. It does not, since the ramp's first sample has a weight
    // of 0 for the new set.
    auto history = noise (40, 6);
    auto history2 = history;
    runBlocks (oldOnly, history, { 40 });
    runBlocks (switched, history2, { 40 });
    switched.setSections (listOf<1> ({ notch }));

    std::vector<double> x1 { 0.25 }, x2 { 0.25 };
    runBlocks (oldOnly, x1, { 1 });
    runBlocks (switched, x2, { 1 });
    EXPECT_EQ (x1[0], x2[0]);
}

TEST (ZpkBiquadCascade, BlockSplitDoesNotChangeTheOutput)
{
    const auto input = noise (500, 7);
    std::vector<double> reference;

    // The first split supplies the reference and the others must equal it exactly, so neither the
    // ramp nor the memory may depend on where a block ends.
    for (const auto& blocks : std::vector<std::vector<int>> { { 500 }, { 3, 17, 64 }, { 1 }, { 100, 13 } })
    {
        ZpkBiquadCascade<3> cascade;
        cascade.setSections (listOf<6> ({ resonance, lowShelfish }));
        cascade.reset (1);
        cascade.setSections (listOf<6> ({ notch, resonance, lowShelfish }));

        auto x = input;
        runBlocks (cascade, x, blocks);

        if (reference.empty())
            reference = x;
        else
            EXPECT_EQ (x, reference) << "first block " << blocks[0];
    }
}

TEST (ZpkBiquadCascade, ChangeDuringARampRestartsAFullRampFromWhereItStands)
{
    const auto a = ZpkBiquadCascade<1>::coefficientsOf (resonance);
    const auto b = ZpkBiquadCascade<1>::coefficientsOf (notch);
    const auto c = ZpkBiquadCascade<1>::coefficientsOf (lowShelfish);
    const auto input = noise (120, 8);

    ZpkBiquadCascade<1> cascade;
    cascade.setSections (listOf<1> ({ resonance }));
    cascade.reset (1);
    cascade.setSections (listOf<1> ({ notch }));

    auto x = input;
    std::vector<double> head (x.begin(), x.begin() + 10);
    runBlocks (cascade, head, { 4, 6 });
    EXPECT_EQ (cascade.getRampRemaining(), 22);

    // Ten of 32 samples are done, which leaves 22. The a1 of resonance is -1 and that of notch
    // 0.4, so it now stands at -1 + 1.4 * 10 / 32 = -0.5625.
    const auto reached = lerp (a, b, 10.0 / 32.0);
    expectCoefficientsNear (cascade.getCurrent (0), reached, 1e-14);

    // The new ramp gets the full 32 samples, not the 22 left over, and starts from the
    // coefficients reached so far; starting from either earlier design would make them jump.
    cascade.setSections (listOf<1> ({ lowShelfish }));
    EXPECT_EQ (cascade.getRampRemaining(), 32);

    std::vector<double> tail (x.begin() + 10, x.end());
    runBlocks (cascade, tail, { 7, 30 });

    double s[4] {};
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Sample 10 is the first of the second ramp and still uses the reached set. The memory s
        // runs on across the change, as a new design without reset does not clear it.
        const auto coeffs = i < 10 ? lerp (a, b, static_cast<double> (i) / 32.0)
                                   : lerp (reached, c, std::min (static_cast<double> (i - 10), 32.0) / 32.0);
        const double expected = referenceTick (coeffs, input[i], s);
        const double actual = i < 10 ? head[i] : tail[i - 10];
        ASSERT_NEAR (actual, expected, 1e-12) << "sample " << i;
    }

    expectCoefficientsNear (cascade.getCurrent (0), c, 1e-14);
}

TEST (ZpkBiquadCascade, ResetAppliesTheNewDesignAtOnceAndClearsTheHistory)
{
    ZpkBiquadCascade<1> cascade, fresh;
    cascade.setSections (listOf<1> ({ resonance }));
    cascade.reset (1);
    // Leaves a memory that is not zero, so the later match with a cascade that has heard nothing
    // shows that reset drops the old signal as well as the ramp.
    auto scratch = noise (50, 9);
    runBlocks (cascade, scratch, { 50 });

    cascade.setSections (listOf<1> ({ notch }));
    cascade.reset (1);
    fresh.setSections (listOf<1> ({ notch }));
    fresh.reset (1);

    auto x = noise (64, 10), y = x;
    runBlocks (cascade, x, { 64 });
    runBlocks (fresh, y, { 64 });
    EXPECT_EQ (x, y);
}

TEST (ZpkBiquadCascade, SectionWithEqualPolesAndZerosIsTheIdentity)
{
    // Equal roots and unit gain make b1 = a1 and b2 = a2 (-0.6 and 0.25 for the first case), so
    // the recursion cancels the past inputs. With poles close to the unit circle, rounding errors
    // die away slowly, hence the long run.
    const ZpkSection cases[] = {
        complexSection (0.3, 0.4, 0.3, 0.4, 1.0),
        complexSection (-0.95, 0.25, -0.95, 0.25, 1.0),
        complexSection (0.999, 0.01, 0.999, 0.01, 1.0),
        realSection (0.5, -0.7, 0.5, -0.7, 1.0),
        realSection (0.99, 0.98, 0.99, 0.98, 1.0),
        realSection (0.0, 0.0, 0.0, 0.0, 1.0),
    };

    for (const auto& section : cases)
    {
        ZpkBiquadCascade<1> cascade;
        cascade.setSections (listOf<1> ({ section }));
        cascade.reset (1);

        const auto input = noise (2000, 11);
        auto x = input;
        runBlocks (cascade, x, { 256 });

        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (x[i], input[i], 1e-13) << "pole " << section.p1 << ", sample " << i;
    }
}

TEST (ZpkBiquadCascade, StereoEqualsTwoMonoRuns)
{
    const auto left = noise (300, 12), right = noise (300, 13);

    ZpkBiquadCascade<3> stereo, monoL, monoR;
    for (auto* c : { &stereo, &monoL, &monoR })
    {
        c->setSections (listOf<6> ({ resonance, lowShelfish }));
        c->reset (2);
        c->setSections (listOf<6> ({ notch, resonance, lowShelfish })); // ramping, one record new
    }

    auto l = left, r = right, lm = left, rm = right;
    // Blocks of 25 put the ramp's end in the second block. The coefficients must move once per
    // sample, not once per channel, or the stereo run would glide faster than the mono ones.
    for (int pos = 0; pos < 300; pos += 25)
    {
        double* both[] = { l.data() + pos, r.data() + pos };
        stereo.process (both, 25, 2);
    }
    runBlocks (monoL, lm, { 25 });
    runBlocks (monoR, rm, { 25 });

    EXPECT_EQ (l, lm);
    EXPECT_EQ (r, rm);

    // Single precision goes through the same double arithmetic.
    ZpkBiquadCascade<3> floats;
    floats.setSections (listOf<6> ({ notch }));
    floats.reset (1);
    // Copied after reset, so both start with the same design and an empty memory.
    ZpkBiquadCascade<3> doubles = floats;

    std::vector<float> xf (64);
    std::vector<double> xd (64);
    for (size_t i = 0; i < 64; ++i)
        xd[i] = xf[i] = static_cast<float> (left[i]);

    float* pf = xf.data();
    double* pd = xd.data();
    floats.process (&pf, 64, 1);
    doubles.process (&pd, 64, 1);

    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ (xf[i], static_cast<float> (xd[i]));
}

TEST (ZpkBiquadCascade, ListsLastSectionFiltersFirst)
{
    // A list [A, B] is B followed by A, to the bit.
    ZpkBiquadCascade<3> pair, first, second;
    pair.setSections (listOf<6> ({ resonance, notch }));
    first.setSections (listOf<6> ({ notch }));
    second.setSections (listOf<6> ({ resonance }));
    for (auto* c : { &pair, &first, &second })
        c->reset (1);

    const auto input = noise (200, 14);
    auto x = input, y = input;
    // Fixed linear filters give the same result in either order except for rounding, so only an
    // exact comparison can tell which section runs first.
    runBlocks (pair, x, { 200 });
    runBlocks (first, y, { 200 });
    runBlocks (second, y, { 200 });
    EXPECT_EQ (x, y);
}

TEST (ZpkBiquadCascade, GrowingTheListStartsNewSectionsFromAPassThrough)
{
    // A record reused after the list had shrunk must not come back with its old design.
    ZpkBiquadCascade<3> cascade;
    cascade.setSections (listOf<6> ({ resonance, notch }));
    cascade.reset (1);
    cascade.setSections (listOf<6> ({ resonance }));
    cascade.reset (1);

    auto x = std::vector<double> (400, 0.5);
    runBlocks (cascade, x, { 400 }); // settled on a constant

    cascade.setSections (listOf<6> ({ resonance, lowShelfish }));
    // The added record starts with b0 = 1 and a1 = 0, a plain wire, instead of the notch it held
    // before the list shrank.
    EXPECT_EQ (cascade.getCurrent (1).b0, 1.0);
    EXPECT_EQ (cascade.getCurrent (1).a1, 0.0);

    std::vector<double> next (1, 0.5);
    const double settled = x.back();
    runBlocks (cascade, next, { 1 });
    EXPECT_NEAR (next[0], settled, 1e-12); // the first sample still sees the old cascade
}

TEST (ZpkBiquadCascade, PrimedDcBlockerGivesNoStartingStep)
{
    // A DC blocker (zero at 1) primed with the first sample outputs 0 for a constant at once.
    ZpkBiquadCascade<1> cascade;
    cascade.setSections (listOf<1> ({ realSection (0.995, 0.0, 1.0, 0.0, 0.9975) }));
    cascade.reset (2);

    std::vector<double> l (64, 0.5), r (64, -0.25);
    double* channels[] = { l.data(), r.data() };
    // Must come after reset, which would clear the primed memory, and before process, which
    // overwrites the samples it reads. Unprimed, the first output for 0.5 would be 0.9975 * 0.5 =
    // 0.49875; primed, past and present input cancel exactly.
    cascade.primeState (channels, 2);
    cascade.process (channels, 64, 2);

    for (size_t i = 0; i < 64; ++i)
    {
        ASSERT_EQ (l[i], 0.0) << i;
        ASSERT_EQ (r[i], 0.0) << i;
    }
}

TEST (ZpkBiquadCascade, OversizedListIsCutToTheCapacity)
{
    ZpkBiquadCascade<1> cascade;
    cascade.setSections (listOf<6> ({ resonance, notch, lowShelfish }));
    EXPECT_EQ (cascade.getNumSections(), 1);
    // The front of the list is kept, and the zero tolerance asks for exactly its coefficients.
    expectCoefficientsNear (cascade.getTarget (0), ZpkBiquadCascade<1>::coefficientsOf (resonance), 0.0);
}

TEST (ZpkBiquadCascade, RampLengthIsTheOwners)
{
    ZpkBiquadCascade<1> cascade;
    cascade.setRampLength (882);
    cascade.setSections (listOf<1> ({ notch }));
    auto x = noise (1000, 15);
    // Blocks of 512 and 488 samples, so the ramp of 882 ends within the second one.
    runBlocks (cascade, x, { 512 });
    EXPECT_EQ (cascade.getRampRemaining(), 0);
    expectCoefficientsNear (cascade.getCurrent (0), ZpkBiquadCascade<1>::coefficientsOf (notch), 1e-13);

    cascade.setRampLength (0); // a caller error: acts as 1
    EXPECT_EQ (cascade.getRampLength(), 1);
}

TEST (ZpkBiquadCascade, DesignResetAndProcessingDoNotAllocate)
{
    ZpkBiquadCascade<3> cascade;
    const auto list = listOf<6> ({ resonance, notch, lowShelfish });
    auto l = noise (256, 16), r = noise (256, 17);
    double* channels[] = { l.data(), r.data() };

    // The list and the buffers exist before counting starts. The calls below cover a running ramp,
    // a repeated design, a reset, and both two channels and one.
    plkv::test::ScopedAllocationCounter counter;
    cascade.setSections (list);
    cascade.process (channels, 256, 2);
    cascade.setSections (list);
    cascade.reset (2);
    cascade.process (channels, 256, 1);
    EXPECT_EQ (counter.count(), 0u);
}

//==============================================================================
TEST (ZpkBiquadCascadeTick, TickThenAdvanceFollowsTheCoefficientSequenceOfProcess)
{
    const auto left = noise (100, 18), right = noise (100, 19);

    for (const int rampLength : { 32, 7, 1 })
    {
        ZpkBiquadCascade<3> byBlock, bySample;

        for (auto* c : { &byBlock, &bySample })
        {
            c->setRampLength (rampLength);
            c->setSections (listOf<6> ({ resonance, lowShelfish }));
            c->reset (2);
            c->setSections (listOf<6> ({ notch, resonance, lowShelfish })); // one record new
        }

        auto l = left, r = right;
        double* channels[] = { l.data(), r.data() };

        for (int i = 0; i < 100; ++i)
        {
            // A block of one sample moves the ramp on by itself, whereas tick leaves the
            // coefficients alone. Both channels therefore tick first and advanceRamp follows once;
            // called between them, it would give the second channel the next coefficient set.
            byBlock.process (channels, 1, 2);
            channels[0]++;
            channels[1]++;

            bySample.tick (0, left[static_cast<size_t> (i)]);
            bySample.tick (1, right[static_cast<size_t> (i)]);
            EXPECT_EQ (bySample.advanceRamp(), byBlock.getRampRemaining());

            for (int rec = 0; rec < 3; ++rec)
                expectCoefficientsNear (bySample.getCurrent (rec), byBlock.getCurrent (rec), 0.0);
        }
    }
}

TEST (ZpkBiquadCascadeTick, TickRunsTheListFromItsFirstSection)
{
    // One section ramping: the same expression as process, to the bit.
    {
        ZpkBiquadCascade<1> block, sample;
        for (auto* c : { &block, &sample })
        {
            c->setSections (listOf<1> ({ resonance }));
            c->reset (2);
            c->setSections (listOf<1> ({ notch }));
        }

        auto x = noise (80, 20);
        const auto input = x;
        runBlocks (block, x, { 80 });

        for (size_t i = 0; i < input.size(); ++i)
        {
            // With a single section there is no order to differ in, so the results can be compared
            // exactly even during the ramp.
            ASSERT_EQ (sample.tick (0, input[i]), x[i]) << i;
            sample.advanceRamp();
        }
    }

    // A fixed design of several sections: the reversed order agrees up to rounding, in both
    // sample types and on both channels.
    ZpkBiquadCascade<3> block, sample;
    // reset ends the ramp before the comparison. Swapping the order of sections is harmless only
    // while coefficients stand still; in a ramp the two orders would give truly different outputs.
    for (auto* c : { &block, &sample })
    {
        c->setSections (listOf<6> ({ notch, resonance, lowShelfish }));
        c->reset (2);
    }

    const auto input = noise (400, 21);
    auto l = input, r = input;
    double* channels[] = { l.data(), r.data() };
    block.process (channels, 400, 2);

    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_NEAR (sample.tick (0, input[i]), l[i], 1e-12 * (1.0 + std::abs (l[i]))) << i;
        // The looser tolerance allows for an input rounded to float, whereas channel 0 stays in
        // double. Both scale with the output's size.
        ASSERT_NEAR (sample.tick (1, static_cast<float> (input[i])), r[i], 1e-5 * (1.0 + std::abs (r[i]))) << i;
    }
}

TEST (ZpkBiquadCascadeTick, DigitalResponseIsTheTargetDesignsAndMatchesItsImpulseResponse)
{
    const auto design = listOf<6> ({ resonance, notch, lowShelfish });

    ZpkBiquadCascade<3> settled;
    settled.setSections (design);
    settled.reset (1);

    // Impulse response; the design decays well within the window.
    std::vector<double> h (4096, 0.0);
    // Since process works in place, h goes in as a unit impulse and comes out as the impulse
    // response. The slowest pole radius is about 0.922, so the part cut off after 4096 samples is
    // negligible.
    h[0] = 1.0;
    runBlocks (settled, h, { 4096 });

    const int numPoints = 40;
    std::vector<float> cosW, sinW;
    for (int k = 0; k < numPoints; ++k)
    {
        // The first point sits just above zero frequency, and the last, at 39/40 of pi, stays
        // below the Nyquist frequency.
        const double w = 3.141592653589793 * (k == 0 ? 1e-4 : k / static_cast<double> (numPoints));
        cosW.push_back (static_cast<float> (std::cos (w)));
        sinW.push_back (static_cast<float> (std::sin (w)));
    }

    // Mid-ramp from another design: the response is the design being ramped to.
    ZpkBiquadCascade<3> ramping;
    ramping.setSections (listOf<6> ({ lowShelfish }));
    ramping.reset (1);
    ramping.setSections (design);
    auto scratch = noise (10, 22);
    // Ten samples leave 22 of the ramp, so the current coefficients differ from the target; a
    // response computed from the current ones would fail the exact match below.
    runBlocks (ramping, scratch, { 10 });
    ASSERT_GT (ramping.getRampRemaining(), 0);

    std::vector<float> reA (numPoints, 1.0f), imA (numPoints, 0.0f), reB = reA, imB = imA;
    settled.digitalResponse (cosW.data(), sinW.data(), reA.data(), imA.data(), numPoints);
    ramping.digitalResponse (cosW.data(), sinW.data(), reB.data(), imB.data(), numPoints);
    EXPECT_EQ (reA, reB);
    EXPECT_EQ (imA, imB);

    for (int k = 0; k < numPoints; ++k)
    {
        const auto i = static_cast<size_t> (k);
        // The angle is recovered from the rounded floats, so the sum is evaluated at the frequency
        // digitalResponse was given, not at the one before rounding.
        const double w = std::atan2 (static_cast<double> (sinW[i]), static_cast<double> (cosW[i]));
        std::complex<double> dft;

        for (size_t n = 0; n < h.size(); ++n)
            dft += h[n] * std::polar (1.0, -w * static_cast<double> (n));

        EXPECT_NEAR (reA[i], dft.real(), 2e-5 * (1.0 + std::abs (dft))) << k;
        EXPECT_NEAR (imA[i], dft.imag(), 2e-5 * (1.0 + std::abs (dft))) << k;
    }
}

TEST (ZpkBiquadCascadeTick, NonFiniteMemoryIsReportedUntilReset)
{
    ZpkBiquadCascade<3> cascade;
    cascade.setSections (listOf<6> ({ resonance, notch }));
    cascade.reset (2);
    EXPECT_TRUE (cascade.isFinite());

    // The finite sample after the NaN does not help: each output feeds back into the next, so the
    // NaN stays in the recursion until reset clears it.
    std::vector<double> x { 0.5, std::numeric_limits<double>::quiet_NaN(), 0.25 };
    runBlocks (cascade, x, { 3 });
    EXPECT_FALSE (cascade.isFinite());

    cascade.reset (2);
    EXPECT_TRUE (cascade.isFinite());

    // Infinity must be reported too, after just one sample and before later arithmetic can turn it
    // into NaN.
    std::vector<double> y { std::numeric_limits<double>::infinity() };
    runBlocks (cascade, y, { 1 });
    EXPECT_FALSE (cascade.isFinite());
}

} // namespace
