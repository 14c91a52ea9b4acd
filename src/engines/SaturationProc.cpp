/*
 * Shapes audio blocks with one of five saturating curves and evaluates the same curve point by
 * point for a preview. Values in dB reach applyParameter, which converts them to linear ones and
 * writes them to the curve in use. Since a curve takes both halves of the waveform at once,
 * `written` keeps its last pair, so one half can change while the other is sent again. In a graph
 * the type switches in prepareToPlay, and prepareEngine then brings the new curve up to the
 * present values before shapeSegment runs it.
 */
#include "engines/SaturationProc.h"

#include "core/RangeTable.h"
#include "dsp/FastPow2.h"
#include "engines/EngineValues.h"
#include "engines/SaturatorStage.h"

#include <cmath>
#include <type_traits>

namespace plkv
{

double SaturationProc::driveGain (double driveDb) noexcept
{
    const float d = limitToRange (driveDb, pr::saturationDrive);
    // The factor is log2(10) / 20, which turns dB into an exponent of two: 20 dB gives about 3.32,
    // and 2^3.32 is about 10.
    const float x = d * 0.1660964f;
    return fastPow2 (static_cast<double> (x));
}

double SaturationProc::floorGain (double floorDb) noexcept
{
    const float f = limitToRange (floorDb, pr::saturationFloor);
    // The minus sign makes a larger floor value a lower ceiling: 0 dB gives 1, 20 dB about 0.1.
    const auto x = static_cast<float> (static_cast<double> (f) * -dbToLog2Factor);
    return fastPow2 (static_cast<double> (x));
}

double SaturationProc::kneePoint (double kneeDb) noexcept
{
    return kneePointFromValue (kneeDb);
}

//==============================================================================
SaturationProc::SaturationProc (NodeConnectionGraph* g)
    : ShaperEngineProc (g, numParameters)
{
    // The knees also start at 0 dB, just under their range, and are clamped when applied.
    for (int i = 0; i < numParameters; ++i)
        configureParameter (i, modulationAmountDb, rampSeconds, 0.0f);
}

SaturationProc::~SaturationProc() = default;

void SaturationProc::writeKnees (int type, double positive, double negative) noexcept
{
    // type indexes the array directly, so callers must have checked it; the switch in withCurve
    // comes too late to protect this access.
    auto& w = written[static_cast<size_t> (type)];
    w.kneePoint[0] = positive;
    w.kneePoint[1] = negative;

    withCurve (*this, type, [=] (auto& s)
    {
        // Clip names its setters differently; if constexpr compiles only the call that each curve
        // type has.
        if constexpr (std::is_same_v<std::decay_t<decltype (s)>, Clip>)
            s.setKneeRatios (positive, negative);
        else
            s.setKnees (positive, negative);
    });
}

void SaturationProc::writeCeilings (int type, double positive, double negative) noexcept
{
    auto& w = written[static_cast<size_t> (type)];
    w.ceiling[0] = positive;
    w.ceiling[1] = negative;

    withCurve (*this, type, [=] (auto& s)
    {
        if constexpr (std::is_same_v<std::decay_t<decltype (s)>, Clip>)
            s.setCeilings (positive, negative);
        else
            s.setFloors (positive, negative);
    });
}

void SaturationProc::applyParameter (int index, double value) noexcept
{
    // "nan" or "inf" in a preset: keep what the curve has.
    if (! std::isfinite (value))
        return;

    // Read once, so that the range check, the cache entry and the curve all refer to the same
    // type.
    const int type = getTypeInUse();

    if (type < 0 || type >= saturationType::count)
        return;

    // A reference into the cache that the write functions update. They take their doubles by
    // value, so the kept half is copied before the entry changes.
    const auto& w = written[static_cast<size_t> (type)];

    switch (index)
    {
        case drive:
        {
            const double g = driveGain (value);
            withCurve (*this, type, [g] (auto& s) { s.setInputGain (g); });
            // One gain stage serves all five curves, so it follows the drive whatever the type.
            gainStage.setInputGain (g);
            break;
        }

        case floorPositive:
        {
            const double f = floorGain (value);
            floorReadout[0].store (f, std::memory_order_relaxed);

            // Linked, 20 dB puts both ceilings at about 0.1; unlinked, only the positive one moves
            // and the negative one is sent again as cached.
            if (getFloorLink())
            {
                floorReadout[1].store (f, std::memory_order_relaxed);
                writeCeilings (type, f, f);
            }
            else
            {
                writeCeilings (type, f, w.ceiling[1]);
            }

            break;
        }

        case floorNegative:
        {
            // The readout is skipped too, as it already shows the positive half's ceiling.
            if (getFloorLink())
                break;

            const double f = floorGain (value);
            floorReadout[1].store (f, std::memory_order_relaxed);
            writeCeilings (type, w.ceiling[0], f);
            break;
        }

        case kneePositive:
        {
            const double k = kneePoint (value);
            writeKnees (type, k, getKneeLink() ? k : w.kneePoint[1]);
            break;
        }

        case kneeNegative:
        {
            if (getKneeLink())
                break;

            writeKnees (type, w.kneePoint[0], kneePoint (value));
            break;
        }

        default:
            break;
    }
}

//==============================================================================
void SaturationProc::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // The curve switch happens here and nowhere else, so it is never heard inside a block.
    typeInUse.store (getRequestedType(), std::memory_order_relaxed);
    // Must follow the store above, because prepareEngine fills and resets the curve that typeInUse
    // names.
    ShaperEngineProc::prepareToPlay (sampleRate, maximumBlockSize);
}

void SaturationProc::prepareEngine()
{
    // Goes before the resets, which settle the curve and the gain stage on the values written
    // here.
    applyPresentValues();
    withCurve (*this, getTypeInUse(), [] (auto& s) { s.reset (true); });

    // The dry copy's gain stands where the curve's input gain stands, so that delta mode does
    // not hear a gain ramp after preparing.
    gainStage.reset (true);
}

void SaturationProc::shapeSegment (int numChannels, int length, const double* segmentStart) noexcept
{
    const int factor = getOversamplingFactor();
    const int numOversampled = factor * length;
    const int mode = getAntialiasingMode();

    auto* work = workChannelsAt (segmentStart);
    // With a type outside 0..4 no curve runs and the work channels stay as they are.
    withCurve (*this, getTypeInUse(), [&] (auto& s) { s.process (mode, work, numChannels, numOversampled, factor, nullptr); });

    // The gain ramp always advances; its samples matter (and are filled) only in delta mode.
    const int dryChannels = getEngineSettings().deltaMode ? numChannels : 0;
    gainStage.process (dryChannelsAt (segmentStart), dryChannels, numOversampled, factor, nullptr);
}

//==============================================================================
void SaturationProc::followCurveOf (const SaturationProc& source)
{
    // Links go first, since applyParameter consults them when the values arrive: with a stale link
    // on, the source's own negative floor would be dropped.
    setFloorLink (source.getFloorLink());
    setKneeLink (source.getKneeLink());
    followDisplayedValuesOf (source);
}

double SaturationProc::evaluate (double x) const noexcept
{
    // Starting from x makes an unknown type evaluate as a straight line.
    double y = x;
    withCurve (*this, getTypeInUse(), [x, &y] (const auto& s) { y = s.curveAt (x); });
    return y;
}

} // namespace plkv
