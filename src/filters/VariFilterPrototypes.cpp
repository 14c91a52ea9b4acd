// The classic filter types' continuous-time prototypes: the Butterworth building blocks, the
// band-pass transform and every type's design from its parameters.

#include "filters/VariFilter.h"

#include "dsp/FastPow2.h"
#include "filters/VariFilterInternal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace plkv
{

namespace variFilterDetail
{
// Row n holds the n / 2 root pairs of order n at k = 0 … n / 2 − 1, and the entries after them
// stay zero. The 17 rows let an order from 1 to 16 index directly, with row 0 unused; 8 columns
// suffice for order 16.
struct ButterworthTable
{
    // [order][k]
    std::array<std::array<ButterworthPair, 8>, 17> pairs {};

    ButterworthTable() noexcept
    {
        for (int n = 1; n <= 16; ++n)
        {
            for (int k = 0; k < n / 2; ++k)
            {
                // Order 4 gives the angles π/8 and 3π/8, so the pairs (−0.383, 0.924) and (−0.924,
                // 0.383). Damping grows with k, and makeButterworthLowpass relies on that order
                // when it picks the first or the last pair.
                const double a = (2.0 * k + 1.0) * pi / (2.0 * n);
                pairs[static_cast<size_t> (n)][static_cast<size_t> (k)] = { -std::sin (a), std::cos (a) };
            }
        }
    }
};

const ButterworthTable& butterworthTable() noexcept
{
    // A function-local static is built once even if several threads make the first call; later
    // calls only return the reference.
    static const ButterworthTable table;
    return table;
}
} // namespace variFilterDetail

namespace
{
// Stands for an absent pole or zero, so a section of lower order keeps the same four root fields.
constexpr double infinity = std::numeric_limits<double>::infinity();

/** 3.01 dB, the resonance term's scale: 10 log10 (2). */
constexpr double halfPowerDb = 3.01029995663981;

/** log2 (10) / 20: 2^(k g) = 10^(g / 20). */
constexpr double log2PerDb = 0.16609640474436876;

using variFilterDetail::AnalogList;
using variFilterDetail::butterworthTable;
using variFilterDetail::isFirstOrder;
using variFilterDetail::section;
using variFilterDetail::setComplexPair;
using variFilterDetail::setRealPair;

/** The roots of s² + 2ζs + 1: a conjugate pair below ζ = 1, two real roots from there on. */
void unitQuadraticRoots (double zeta, double& r1, double& r2, bool& complex) noexcept
{
    if (zeta < 1.0)
    {
        setComplexPair (r1, r2, complex, -zeta, std::sqrt (1.0 - zeta * zeta));
    }
    else
    {
        // The two roots multiply to 1: ζ = 1.25 gives d = 0.75 and the roots −0.5 and −2. At ζ = 1
        // both are −1, where the conjugate pair of the other branch ends too.
        const double d = std::sqrt (zeta * zeta - 1.0);
        setRealPair (r1, r2, complex, d - zeta, -(zeta + d));
    }
}

/** One real root q of the low-pass prototype in the band-pass transform: q ± √(q² − w0²) as a
    real pair, or the conjugate pair (q, √(w0² − q²)); an absent root gives a zero at 0 and one at
    infinity. */
void bandpassRealRoot (double q, double w0, double& r1, double& r2, bool& complex) noexcept
{
    // Handled first because the formula below would compute infinity minus infinity for q − s,
    // which is NaN.
    if (std::isinf (q))
    {
        setRealPair (r1, r2, complex, 0.0, infinity);
        return;
    }

    // The two results multiply to w0² in either case. For q = −0.5 and w0 = 0.3, d is 0.16 and the
    // roots are −0.1 and −0.9; for q = −0.3 and w0 = 0.5, d is −0.16 and the pair −0.3 ± j 0.4 has
    // radius 0.5.
    const double d = q * q - w0 * w0;

    if (d >= 0.0)
    {
        const double s = std::sqrt (d);
        setRealPair (r1, r2, complex, q + s, q - s);
    }
    else
    {
        setComplexPair (r1, r2, complex, q, std::sqrt (-d));
    }
}

/** One root pair of the prototype in the band-pass transform, split into the pairs of two
    sections. Returns whether the pair came from a complex root (its split markers are then set). */
bool bandpassPair (double q1, double q2, bool complex, double w0,
                   double& a1, double& a2, bool& aComplex, double& b1, double& b2, bool& bComplex) noexcept
{
    if (! complex)
    {
        bandpassRealRoot (q1, w0, a1, a2, aComplex);
        bandpassRealRoot (q2, w0, b1, b2, bComplex);
        return false;
    }

    // √(q² − w0²) = β + jτ for q = e + jf
    const double e = q1, f = q2;
    // Complex square root of o + jt by its modulus u. For e = −3, f = 2, w0² = 10: o = −5, t =
    // −12, u = 13, so β = 2 and τ = −3. τ takes the sign of t because 2βτ must equal t, and the
    // max calls keep a rounding error below zero out of the square roots.
    const double o = e * e - f * f - w0 * w0;
    const double t = 2.0 * e * f;
    const double u = std::hypot (o, t);
    const double beta = std::sqrt (std::max (0.0, (u + o) * 0.5));
    const double tau = std::copysign (std::sqrt (std::max (0.0, (u - o) * 0.5)), t);

    // The example's roots are −1 − j and −5 + j5. setComplexPair keeps the imaginary part's
    // magnitude, so each section holds one root with its own conjugate, the conjugate coming from
    // the other half of the prototype pair. Their product is still w0² = 10.
    setComplexPair (a1, a2, aComplex, e + beta, f + tau);
    setComplexPair (b1, b2, bComplex, e - beta, f - tau);
    return true;
}

/** A first-order section: one real pole, no finite zero (the gain is left as it is). */
void setOnePole (ZpkSection& s, double pole) noexcept
{
    setRealPair (s.p1, s.p2, s.polesComplex, pole, infinity);
    setRealPair (s.z1, s.z2, s.zerosComplex, infinity, infinity);
}

/** The prototype order of the band types: half the pole count (at most 16), rounded up. */
int bandOrder (int requestedPoles) noexcept
{
    // 5 and 6 poles both give order 3, and 0 gives 0, which the callers treat as no filter. The
    // band-pass transform doubles the order again, so 16 poles stay 16.
    const int n = std::min (requestedPoles, 16);
    return (n + n % 2) / 2;
}
} // namespace

ButterworthPair butterworthPair (int order, int k) noexcept
{
    // Where the assertion is compiled out, the clamps keep the read inside the table; a k between
    // order / 2 and 7 then yields the pair (0, 0).
    jassert (order >= 1 && order <= 16 && k >= 0 && k < order / 2);
    return butterworthTable().pairs[static_cast<size_t> (std::clamp (order, 1, 16))][static_cast<size_t> (std::clamp (k, 0, 7))];
}

//==============================================================================
void VariFilter::scaleRoots (AnalogList& list, double c) noexcept
{
    const auto scale = [c] (double& r)
    {
        // Infinity times a zero factor would be NaN, and a bandwidth of 0 can make
        // lowpassToBandpass pass c = 0. Real and imaginary parts of a pair scale alike, so its
        // damping ratio is kept.
        if (! std::isinf (r) && r != 0.0)
            r *= c;
    };

    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        auto& s = section (list, k);
        scale (s.p1);
        scale (s.p2);
        scale (s.z1);
        scale (s.z2);
    }
}

void VariFilter::normaliseTo (AnalogList& list, double target, double x) noexcept
{
    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        auto& s = section (list, k);

        if (s.isIdentity())
            continue;

        // An earlier gain must not enter the measurement. Every section gets the same target, so N
        // sections multiply to target^N, and callers wanting a total level pass sectionShare. No
        // section may vanish at x, since the division would then be by zero.
        s.gain = 1.0;
        s.gain = target / std::sqrt (s.analogMagnitudeSquared (x));
    }
}

double VariFilter::sectionShare (double levelDb, int numSections) noexcept
{
    // 12 dB over two sections is 3.98, hence 1.995 or 6 dB each. A count of 0 or 1 returns the
    // level itself and avoids the division by zero.
    const double level = levelDb <= -200.0 ? 0.0 : std::pow (10.0, levelDb / 20.0);
    return numSections <= 1 ? level : std::pow (level, 1.0 / numSections);
}

void VariFilter::invertRoots (AnalogList& list) noexcept
{
    for (int k = 0; k < list.numAnalogSections(); ++k)
        section (list, k).invertRoots();
}

void VariFilter::makeButterworthPrototype (AnalogList& list, int order) noexcept
{
    order = std::clamp (order, 1, 16);
    // The count is the order, not the number of sections: order 5 fills two pairs and one real
    // pole, three sections.
    list.count = order;

    for (int k = 0; k < order / 2; ++k)
    {
        const auto p = butterworthPair (order, k);
        auto& s = section (list, k);
        s = ZpkSection::identity();
        setComplexPair (s.p1, s.p2, s.polesComplex, p.re, p.im);
        setRealPair (s.z1, s.z2, s.zerosComplex, infinity, infinity);
    }

    // The real pole goes into the last section, where lowpassToBandpass looks for it.
    if (order % 2 != 0)
    {
        auto& s = section (list, order / 2);
        s = ZpkSection::identity();
        setOnePole (s, -1.0);
    }
}

void VariFilter::makeButterworthLowpass (AnalogList& list, int order, double levelDb) noexcept
{
    // The order must be at least 2: order 1 has no pair, and the index chosen below for a cut
    // would be −1. The low and high pass send smaller counts down their one-pole path.
    makeButterworthPrototype (list, order);

    if (levelDb == 0.0)
        return;

    // For 10 dB the root term is 1.505, so b = 11.505 and d = 0.266. At order 2 the real part
    // shrinks from 0.707 to x = 0.188, raising the Q from 0.707 to 2.66.
    const double b = levelDb + std::copysign (halfPowerDb * std::sqrt (0.025 * std::abs (levelDb)), levelDb);
    const double d = b >= 200.0 ? 0.0 : std::pow (10.0, -b / 20.0);

    // A positive gain sharpens the least damped pair, a negative one broadens the most damped.
    auto& s = section (list, levelDb > 0.0 ? 0 : list.count / 2 - 1);
    const double radius2 = s.p1 * s.p1 + s.p2 * s.p2;
    const double x = d * std::abs (s.p1);

    // Both branches keep the product of the poles at 1, so the corner stays put, and they meet in
    // a double pole at −1 for x = 1. A cut of 10 dB at order 2 gives d = 3.76 and x = 2.66, hence
    // the real poles −0.376 and −2.66.
    if (x <= 1.0)
        setComplexPair (s.p1, s.p2, s.polesComplex, -x, std::sqrt (std::max (0.0, radius2 - x * x)));
    else
        setRealPair (s.p1, s.p2, s.polesComplex, -1.0 / x, -x);
}

void VariFilter::addBellSection (AnalogList& list, double c, double levelDb) noexcept
{
    // The first free section, after those the current order occupies.
    const int index = list.numAnalogSections();
    jassert (index < AnalogList::capacity);
    auto& s = section (list, std::min (index, AnalogList::capacity - 1));
    s = ZpkSection::identity();

    // The root term is added for a cut as well, but a larger cut outweighs it: −1 dB gives −0.52
    // dB, so the section stays the identity.
    const double level = levelDb + halfPowerDb * std::sqrt (0.025 * std::abs (levelDb));

    if (level >= 0.05)
    {
        // A bell of 6 / (1 + 0.4 L) octaves: d = 2^(bandwidth / 2), m ≈ 10^(L / 40).
        const double d = std::exp2 (3.0 / (1.0 + 0.4 * level));
        const double m = std::sqrt (fastDecibelsToGain (level));
        const double o = (d - 1.0 / d) * 0.5;

        // Damping o / m for the poles and o · m for the zeros makes the level at the centre m²,
        // which is L in dB. For L = 10: 1.2 octaves, o = 0.428, m = 1.778, dampings 0.241 and
        // 0.761, ratio 3.16. Poles and zeros have equal products, so the level is 1 at 0 and at
        // infinity and the callers need no normalising afterwards.
        unitQuadraticRoots (o / m, s.p1, s.p2, s.polesComplex);
        unitQuadraticRoots (o * m, s.z1, s.z2, s.zerosComplex);
        s.p1 *= c;
        s.p2 *= c;
        s.z1 *= c;
        s.z2 *= c;
    }

    // Counted even for the identity, so the order does not change with the gain.
    list.count += 2;
}

void VariFilter::makeButterworthShelf (AnalogList& list, int order, double x) noexcept
{
    if (order <= 0)
    {
        list.count = 0;
        return;
    }

    order = std::min (order, 16);
    // Poles at radius r and zeros at 1 / r give the level r^(−2n) at 0. For x = −12 and order 2, r
    // is 0.708 and the level 3.98, or +12 dB. At radius 1 the level in dB is half of that, which
    // the shelf, tilt and peak designs use.
    const double r = x <= -200.0 ? 0.0 : std::pow (std::pow (10.0, x / 20.0), 1.0 / (2.0 * order));
    list.count = order;

    for (int k = 0; k < order / 2; ++k)
    {
        const auto p = butterworthPair (order, k);
        auto& s = section (list, k);
        s = ZpkSection::identity();
        setComplexPair (s.p1, s.p2, s.polesComplex, r * p.re, r * p.im);
        setComplexPair (s.z1, s.z2, s.zerosComplex, p.re / r, p.im / r);
    }

    if (order % 2 != 0)
    {
        auto& s = section (list, order / 2);
        s = ZpkSection::identity();
        setRealPair (s.p1, s.p2, s.polesComplex, -r, infinity);
        setRealPair (s.z1, s.z2, s.zerosComplex, -1.0 / r, infinity);
    }
}

void VariFilter::lowpassToBandpass (AnalogList& list, double w0, double wl) noexcept
{
    // Half the distance between the band edges. With w0 = 0.1 and wl = 0.05 the upper edge is 0.2
    // and the factor 0.075, so a pole at −1 becomes −0.075 ± j 0.066, at radius 0.1.
    scaleRoots (list, (w0 * w0 / wl - wl) * 0.5);

    const int order = list.count;
    const int numSections = list.numAnalogSections();
    jassert (2 * numSections <= AnalogList::capacity);

    // From the last section down: section k becomes 2k and 2k + 1, never above an unread one.
    for (int k = std::min (numSections, AnalogList::capacity / 2) - 1; k >= 0; --k)
    {
        // A copy, because for k = 0 the target section 2k is the source itself.
        const ZpkSection src = section (list, k);
        auto& a = section (list, 2 * k);

        // The lone real root of an odd order needs one section, not two: order 3 turns section 0
        // into 0 and 1, and section 1 into 2. The general path would add a further section with a
        // pole and a zero at 0.
        if (order % 2 != 0 && k == numSections - 1 && isFirstOrder (src))
        {
            a = ZpkSection::identity();
            bandpassRealRoot (src.p1, w0, a.p1, a.p2, a.polesComplex);
            bandpassRealRoot (src.z1, w0, a.z1, a.z2, a.zerosComplex);
            continue;
        }

        ZpkSection first = ZpkSection::identity(), second = ZpkSection::identity();
        const bool polesSplit = bandpassPair (src.p1, src.p2, src.polesComplex, w0,
                                              first.p1, first.p2, first.polesComplex,
                                              second.p1, second.p2, second.polesComplex);
        const bool zerosSplit = bandpassPair (src.z1, src.z2, src.zerosComplex, w0,
                                              first.z1, first.z2, first.zerosComplex,
                                              second.z1, second.z2, second.zerosComplex);
        first.splitPoles = second.splitPoles = polesSplit;
        first.splitZeros = second.splitZeros = zerosSplit;

        a = first;
        section (list, 2 * k + 1) = second;
    }

    list.count = 2 * order;
}

//==============================================================================
namespace
{
/** The low and high shelf: a Butterworth shelf of `shelfDb` (VariFilter::makeButterworthShelf)
    with its corner at fn, the sections sharing half the gain at fn. */
void designShelf (AnalogList& list, int poles, double shelfDb, double gainDb, double fn) noexcept
{
    VariFilter::makeButterworthShelf (list, std::min (poles, 16), shelfDb);
    VariFilter::scaleRoots (list, fn);
    // Scaling must come first, since the level is set at the scaled corner fn. For 6 dB, the low
    // shelf runs from +6 dB at 0 over +3 at fn to 0 dB; the high shelf's prototype runs −6, −3, 0
    // and is lifted here to 0, +3, +6.
    VariFilter::normaliseTo (list, VariFilter::sectionShare (gainDb * 0.5, list.numAnalogSections()), fn);
}
} // namespace

bool VariFilterLowpass::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    if (requestedPoles < 2)
    {
        // One pole; a cut moves the corner down by the cut instead of a resonance.
        const double c = gainDb < 0.0 ? fn * std::exp2 (log2PerDb * gainDb) : fn;
        // Set before normaliseTo and addBellSection, which both work out the sections in use from
        // it. A gain of −20 dB puts c at fn / 10.
        list.count = 1;
        setOnePole (section (list, 0), -c);
        normaliseTo (list, 1.0, 0.0);
        addBellSection (list, c, gainDb);
        return true;
    }

    makeButterworthLowpass (list, std::min<int> (requestedPoles, 16), gainDb);
    scaleRoots (list, fn);
    // Each section has level 1 at 0 Hz, so the resonance stands out above the pass band instead of
    // shifting it.
    normaliseTo (list, 1.0, 0.0);
    return true;
}

bool VariFilterHighpass::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    if (requestedPoles < 2)
    {
        // The mirror image of the low pass: a cut moves the corner up, −20 dB to 10 fn.
        const double c = gainDb < 0.0 ? fn * std::exp2 (-log2PerDb * gainDb) : fn;
        list.count = 1;
        setOnePole (section (list, 0), -1.0);
        invertRoots (list);
        scaleRoots (list, c);
        addBellSection (list, c, gainDb);
        return true;
    }

    makeButterworthLowpass (list, std::min<int> (requestedPoles, 16), gainDb);
    // The inversion is about radius 1 and so has to precede the scaling; afterwards it would put
    // the corner at 1 / fn. Normalising at 0 as the low pass does is not possible, because a high
    // pass vanishes there.
    invertRoots (list);
    scaleRoots (list, fn);
    return true;
}

bool VariFilterPeak::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    // The shelf has the level gainDb at 0 and 0 dB at infinity. The band transform moves 0 to the
    // centre and infinity to both ends of the axis, which makes the peak, with half the gain in dB
    // at the band edges.
    makeButterworthShelf (list, bandOrder (requestedPoles), -gainDb);

    if (list.count > 0)
    {
        lowpassToBandpass (list, fn, fn * std::exp2 (-bandwidth * 0.5));
        normaliseTo (list, sectionShare (gainDb, list.numAnalogSections()), fn);
    }

    return true;
}

bool VariFilterBandstop::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    const int order = bandOrder (requestedPoles);

    if (order > 0)
    {
        makeButterworthPrototype (list, order);
        // The inversion puts the zeros at 0, and the transform then turns each into the pair ± j
        // fn, the notch. The level is therefore set at 0 Hz and not at fn.
        invertRoots (list);
        lowpassToBandpass (list, fn, fn * std::exp2 (-bandwidth * 0.5));
        normaliseTo (list, 1.0, 0.0);
    }

    return true;
}

bool VariFilterBandpass::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    const int order = bandOrder (requestedPoles);

    if (order > 0)
    {
        makeButterworthPrototype (list, order);
        lowpassToBandpass (list, fn, fn * std::exp2 (-bandwidth * 0.5));

        // Only the exact bottom value is replaced. −175 dB stays above the −200 dB where
        // sectionShare returns 0, so the section gains remain nonzero.
        const double level = gainDb == static_cast<double> (lowestGainDb) ? -175.0 : gainDb;
        // Set at the centre, because the band pass vanishes at 0 and at infinity.
        normaliseTo (list, sectionShare (level, list.numAnalogSections()), fn);
    }

    return true;
}

bool VariFilterLowshelf::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    designShelf (list, requestedPoles, -gainDb, gainDb, fn);
    return true;
}

bool VariFilterHighshelf::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    designShelf (list, requestedPoles, gainDb, gainDb, fn);
    return true;
}

bool VariFilterTiltshelfMx::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    // Twice the gain, since the shelf spans the whole tilt: for 3 dB it runs from −6 at 0 over −3
    // at the corner to 0, and setting the corner to 1 shifts this to −3, 0 and +3 dB.
    makeButterworthShelf (list, std::min<int> (requestedPoles, 16), 2.0 * gainDb);
    scaleRoots (list, fn);
    normaliseTo (list, 1.0, fn);
    return true;
}

} // namespace plkv
