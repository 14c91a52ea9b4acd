#include "core/RangeTable.h"

#include "core/FormatNumber.h"

#include <algorithm>

namespace plkv::pr::detail
{

namespace
{
    /** The range with its display points (major, minor and fine; not mirrored). */
    template <typename Range>
    Range marked (Range r, const std::vector<float>& major, const std::vector<float>& minor = {},
                  const std::vector<float>& fine = {})
    {
        r.setDisplayPoints (false, major, minor, fine);
        return r;
    }

    /** A level change of k doublings in dB, as the nearest float. */
    float doublings (double k) noexcept
    {
        static constexpr double dbPerDoubling = 6.020599913279624; // 20 log10 (2)
        return static_cast<float> (k * dbPerDoubling);
    }
} // namespace

ParameterRangePowerSym makeIoGain()
{
    return marked (ParameterRangePowerSym ("dB", -60.0f, 20.0f, 0.0f, 2.0f),
                   { -60.0f, -30.0f, -6.0f, 0.0f, 6.0f, 20.0f },
                   { -12.0f, 3.0f, 12.0f },
                   { 15.0f, 9.0f, -3.0f, -9.0f, -15.0f, -18.0f, -21.0f, -24.0f, -27.0f, -36.0f, -42.0f, -48.0f,
                     -54.0f });
}

ParameterRangePower makeDcKillFreq()
{
    auto r = marked (ParameterRangePower ("Hz", 0.4f, 25.0f, 2.0f),
                     { 0.4f, 1.0f, 5.0f, 10.0f, 25.0f },
                     { 2.0f, 20.0f });
    r.addSpecialValue (0.4f, "off");
    r.defaultValue = 1.0f;
    return r;
}

ParameterRangeStrings makePhase()
{
    ParameterRangeStrings r ({ "norm", "inv" });
    return r;
}

ParameterRangeStrings makeRenderQuality()
{
    ParameterRangeStrings r ({ "higher", "high", "naive", "max" });
    return r;
}

ParameterRangeStrings makeShaperType()
{
    ParameterRangeStrings r ({ "harmonic", "tube", "saturation", "steps", "wavefold" });
    return r;
}

ParameterRangeStrings makeClipFunction()
{
    ParameterRangeStrings r ({ "off", "classic", "tape", "dist", "hyper", "clip" });
    return r;
}

ParameterRangeStrings makeDynamicsMode()
{
    ParameterRangeStrings r ({ "peak", "rms", "trans", "thru" });
    return r;
}

ParameterRangePower makeDynamicsWindow()
{
    return marked (ParameterRangePower ("ms", 0.5f, 500.0f, 3.0f),
                   { 0.5f, 1.0f, 10.0f, 50.0f, 500.0f },
                   { 5.0f, 20.0f, 100.0f, 250.0f });
}

ParameterRangePower makeDynamicsAttack()
{
    return marked (ParameterRangePower ("ms", 0.0f, 500.0f, 3.0f),
                   { 0.0f, 10.0f, 100.0f, 500.0f },
                   { 1.0f, 5.0f, 20.0f, 50.0f, 200.0f });
}

ParameterRangePower makeDynamicsRelease()
{
    return marked (ParameterRangePower ("ms", 0.0f, 5000.0f, 3.0f),
                   { 0.0f, 100.0f, 1000.0f, 5000.0f },
                   { 10.0f, 50.0f, 200.0f, 500.0f, 2000.0f });
}

ParameterRange makeDynamicsThreshold()
{
    return marked (ParameterRange ("dB", -60.0f, 10.0f),
                   { -60.0f, 0.0f, 10.0f },
                   { -50.0f, -40.0f, -30.0f, -20.0f, -10.0f });
}

ParameterRangePower makeDynamicsSoftKnee()
{
    return marked (ParameterRangePower ("dB", 0.0f, 60.0f, 1.5f),
                   { 0.0f, 10.0f, 20.0f, 60.0f },
                   { 3.0f, 6.0f, 30.0f, 40.0f, 50.0f });
}

ParameterRangePower makeDynamicsRange()
{
    auto r = marked (ParameterRangePower ("dB", 0.0f, 60.0f, 2.0f),
                     { 0.0f, 10.0f, 20.0f, 60.0f },
                     { 3.0f, 6.0f, 30.0f, 40.0f, 50.0f });
    r.addSpecialValue (60.0f, juce::String::fromUTF8 ("\xe2\x88\x9e"));
    return r;
}

ParameterRange makeDynamicsLookahead()
{
    auto r = marked (ParameterRange ("ms", 0.0f, 50.0f), { 0.0f, 10.0f, 50.0f }, { 1.0f, 5.0f, 20.0f, 30.0f, 40.0f });
    r.addSpecialValue (0.0f, "off");
    return r;
}

ParameterRangeStrings makeFilterPosition()
{
    // "in + out −": thin spaces (U+2009) after "in" and before the minus sign (U+2212).
    ParameterRangeStrings r ({ "input", "shaper in", "shaper out", "direct", "output", "dynamics a in",
                               juce::String::fromUTF8 ("in\xe2\x80\x89+ out\xe2\x80\x89\xe2\x88\x92"),
                               "dynamics b in" });
    return r;
}

/** An audio frequency axis from 10 Hz to `maximum`, with decade, half-decade and third-octave
    marks, 1 kHz by default. */
static ParameterRangeFrequency audioFrequencyRange (float maximum)
{
    auto r = marked (ParameterRangeFrequency ("Hz", 10.0f, maximum),
                     { 100.0f, 1000.0f, 10000.0f },
                     { 50.0f, 500.0f, 5000.0f },
                     { 20.0f, 25.0f, 31.5f, 40.0f, 50.0f, 63.0f, 80.0f, 125.0f, 160.0f, 200.0f, 250.0f,
                       315.0f, 400.0f, 500.0f, 630.0f, 800.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f, 3150.0f,
                       4000.0f, 6300.0f, 8000.0f, 12500.0f, 16000.0f, 20000.0f });
    r.defaultValue = 1000.0f;
    return r;
}

ParameterRangeFrequency makeFilterFreq()
{
    return audioFrequencyRange (25000.0f);
}

ParameterRangePower makeFallRate()
{
    auto r = marked (ParameterRangePower ("dB/s", 0.0f, 120.0f, 2.0f),
                     { 0.0f, 10.0f, 30.0f, 120.0f },
                     { 20.0f, 40.0f, 60.0f });
    r.addSpecialValue (0.0f, "frz");
    return r;
}

ParameterRangeFrequency makeDisplayFreq()
{
    return audioFrequencyRange (30000.0f);
}

/** The knee in dB from 0.001 (shown as "0") to 100, 3 dB by default; with `infiniteAtTop` 100
    shows as "∞". */
static ParameterRangePower kneeRange (bool infiniteAtTop)
{
    auto r = marked (ParameterRangePower ("dB", 0.001f, 100.0f, 2.0f),
                     { 0.001f, 6.0f, 12.0f, 24.0f, 60.0f, 100.0f },
                     { 3.0f, 18.0f, 36.0f, 48.0f },
                     { 9.0f, 30.0f });

    if (infiniteAtTop)
        r.addSpecialValue (100.0f, juce::String::fromUTF8 ("\xe2\x88\x9e"));

    r.addSpecialValue (0.001f, "0");
    r.defaultValue = 3.0f;
    return r;
}

ParameterRangePower makeKnee()
{
    return kneeRange (true);
}

ParameterRangePower makeKneeClip()
{
    auto r = kneeRange (false);

    // The copy carries the word "0" but no text function of its own.
    r.valueToText = [plain = ParameterRangePower (r)] (float value)
    {
        return plain.getText (std::min (value, 48.0f));
    };
    return r;
}

ParameterRangePower makeSaturationFloor()
{
    return marked (ParameterRangePower ("dB", 0.0f, 60.0f, 2.0f),
                   { 0.0f, 6.0f, 12.0f, 24.0f, 60.0f, 100.0f },
                   { 18.0f, 30.0f });
}

ParameterRangePowerSym makeSaturationDrive()
{
    return marked (ParameterRangePowerSym ("dB", -20.0f, 60.0f, 0.0f, 2.0f),
                   { -20.0f, 60.0f, 0.0f, 24.0f },
                   { -12.0f, -6.0f, -3.0f, 6.0f, 12.0f, 36.0f, 48.0f },
                   { -18.0f, -9.0f, 3.0f, 9.0f, 18.0f, 30.0f, 42.0f, 54.0f });
}

ParameterRangeStrings makeSaturationType()
{
    ParameterRangeStrings r ({ "tape", "classic", "dist", "hyper", "clip" });
    return r;
}

ParameterRange makeHarmonicLevel()
{
    auto r = marked (ParameterRange ("dB", -80.0f, 20.0f),
                     { -80.0f, 0.0f, 20.0f },
                     { 6.0f, 12.0f, -12.0f, -24.0f, -36.0f, -60.0f },
                     { -6.0f, -18.0f });
    r.addSpecialValue (-80.0f, "off");
    r.significantDigits = 2;
    return r;
}

ParameterRangeLog makeLfoFreq()
{
    auto r = marked (ParameterRangeLog ("Hz", 0.01f, 100.0f),
                     { 0.01f, 0.1f, 1.0f, 10.0f, 100.0f },
                     { 0.05f, 0.5f, 5.0f, 50.0f });
    r.defaultValue = 0.5f;
    return r;
}

ParameterRangeLog makeLfoBeatRatio()
{
    return marked (ParameterRangeLog (":", 0.01f, 100.0f),
                   { 0.0625f, 0.25f, 1.0f, 4.0f, 32.0f },
                   { 0.125f, 0.5f, 2.0f, 8.0f, 16.0f });
}

ParameterRangeStrings makeLfoType()
{
    ParameterRangeStrings r ({ "sine", "tri", "square", "randhold", "off" });
    return r;
}

ParameterRangeStrings makeLfoSyncMode()
{
    ParameterRangeStrings r ({ "free", "beat" });
    return r;
}

ParameterRangeLog makeScopeDuration()
{
    return marked (ParameterRangeLog ("sec", 0.001f, 5.0f),
                   { 0.001f, 5.0f, 1.0f },
                   { 0.01f, 0.1f, 0.25f, 0.5f, 2.0f, 3.0f, 4.0f });
}

ParameterRangeLog makeScopeYScale()
{
    return marked (ParameterRangeLog ("x", 0.25f, 16.0f), { 0.25f, 16.0f, 1.0f }, { 0.5f, 2.0f, 4.0f, 8.0f });
}

ParameterRangePower makeStepsExponent()
{
    return marked (ParameterRangePower ({}, 0.0f, 24.0f, 2.0f),
                   { 0.0f, 1.0f, 2.0f, 8.0f, 16.0f, 24.0f },
                   { 3.0f, 4.0f, 6.0f, 12.0f },
                   { 5.0f, 6.0f, 7.0f });
}

ParameterRange makeStepsSlope()
{
    ParameterRange r ({}, -1.0f, 4.0f);
    r.setDisplayPoints (true, { -1.0f, 0.0f, 1.0f, 2.0f, 4.0f }, { -0.5f, 0.5f, 3.0f });
    return r;
}

ParameterRange makeStepsSkew()
{
    return marked (ParameterRange ({}, 0.001f, 0.999f), { 0.001f, 0.999f, 0.25f, 0.5f, 0.75f }, { 0.1f, 0.9f });
}

ParameterRange makeWavefoldXSymmetric()
{
    return marked (ParameterRange ({}, 0.0f, 1.0f), { 0.0f, 0.25f, 0.5f, 1.0f }, { 0.125f, 0.75f });
}

ParameterRange makeWavefoldX()
{
    ParameterRange r ({}, -1.0f, 1.0f);
    r.setDisplayPoints (true, { 0.0f, 0.5f, 1.0f }, { 0.25f, 0.75f });
    return r;
}

ParameterRange makeWavefoldY()
{
    ParameterRange r ({}, -2.0f, 2.0f);
    r.setDisplayPoints (true, { 0.0f, 0.5f, 1.0f }, { 0.25f, 0.75f });
    return r;
}

ParameterRangeStrings makeWavefoldSymmetry()
{
    ParameterRangeStrings r ({ "symm", "asym" });
    return r;
}

ParameterRangeOnOff makeOnOff()
{
    ParameterRangeOnOff r;
    return r;
}

ParameterRange makeZeroToOne()
{
    return marked (ParameterRange ({}, 0.0f, 1.0f),
                   { 0.0f, 0.5f, 1.0f },
                   { 0.25f, 0.75f },
                   { 0.125f, 0.375f, 0.625f, 0.875f });
}

ParameterRange makeMinusOneToOne()
{
    ParameterRange r ({}, -1.0f, 1.0f);
    r.setDisplayPoints (true, { 0.0f, 1.0f }, { 0.5f }, { 0.25f, 0.75f });
    return r;
}

ParameterRange makePercent()
{
    auto r = marked (ParameterRange ("%", 0.0f, 100.0f),
                     { 0.0f, 50.0f, 100.0f },
                     { 25.0f, 75.0f },
                     { 12.5f, 37.5f, 62.5f, 87.5f });
    r.displayText = [] (float value) { return juce::String (formatNumber (value, 2, true, false)); };
    return r;
}

ParameterRange makePercentBipolar()
{
    ParameterRange r ("%", -100.0f, 100.0f);
    r.setDisplayPoints (true, { 0.0f, 50.0f, 100.0f }, { 25.0f, 75.0f }, { 12.5f, 37.5f, 62.5f, 87.5f });
    return r;
}

ParameterRange makePercent200()
{
    auto r = marked (ParameterRange ("%", 0.0f, 200.0f),
                     { 0.0f, 100.0f, 200.0f },
                     { 25.0f, 50.0f, 75.0f, 125.0f, 150.0f, 175.0f });
    r.addSpecialValue (0.0f, "off");
    return r;
}

ParameterRange makePercent200Bipolar()
{
    ParameterRange r ("%", -200.0f, 200.0f);
    r.setDisplayPoints (true, { 0.0f, 100.0f, 200.0f }, { 50.0f, 150.0f }, { 25.0f, 75.0f, 125.0f, 175.0f });
    r.addSpecialValue (0.0f, "off");
    return r;
}

ParameterRange makeFilterGain()
{
    ParameterRange r ("dB", -40.0f, 40.0f);
    r.setDisplayPoints (true, { 0.0f, 12.0f, 24.0f, 36.0f }, { 6.0f, 18.0f, 30.0f }, { 3.0f, 9.0f, 15.0f });
    return r;
}

ParameterRange makeGainMinusInfinity()
{
    auto r = marked (ParameterRange ("dB", -40.0f, 40.0f),
                     { -40.0f, -24.0f, -12.0f, 0.0f, 12.0f, 24.0f, 36.0f },
                     { -30.0f, -18.0f, -6.0f, 0.0f, 6.0f, 18.0f, 30.0f },
                     { -9.0f, -3.0f, 3.0f, 9.0f });
    r.addSpecialValue (-40.0f, juce::String::fromUTF8 ("-\xe2\x88\x9e"));
    return r;
}

ParameterRangePower makeFilterBandwidth()
{
    auto r = marked (ParameterRangePower ("oct", 0.01f, 8.0f, 2.0f),
                     { 0.01f, 1.0f, 8.0f },
                     { 0.1f, 0.25f, 0.5f, 2.0f, 4.0f },
                     { 0.02f, 0.05f, 0.2f, 0.5f });
    r.defaultValue = 1.0f;
    return r;
}

ParameterRange makeFilterSlope()
{
    return marked (ParameterRange ("dB", doublings (-1.0), doublings (8.0)),
                   { doublings (-1.0), 0.0f, doublings (2.0), doublings (4.0), doublings (8.0) },
                   { doublings (6.0) },
                   { doublings (-1.0 / 2.0), doublings (1.0 / 2.0), doublings (1.0), doublings (3.0), doublings (5.0),
                     doublings (7.0) });
}

ParameterRangeInt makeFilterPoles()
{
    auto r = marked (ParameterRangeInt ({ 1, 16 }), { 2.0f, 4.0f, 8.0f, 16.0f }, { 6.0f, 10.0f, 12.0f, 14.0f });
    r.defaultValue = 2.0f;
    return r;
}

ParameterRangeEvenInt makeFilterPolesEven()
{
    auto r = marked (ParameterRangeEvenInt ({ 1, 16 }), { 2.0f, 16.0f }, { 4.0f, 8.0f });
    r.defaultValue = 2.0f;
    return r;
}

ParameterRangeInt makePolesPlus()
{
    auto r = marked (ParameterRangeInt ({ 1, 17 }), { 2.0f, 16.0f }, { 4.0f, 8.0f });
    r.addSpecialValue (17.0f, "++");
    r.defaultValue = 2.0f;
    return r;
}

ParameterRangeEvenInt makePolesEvenPlus()
{
    auto r = marked (ParameterRangeEvenInt ({ 2, 18 }), { 2.0f, 16.0f }, { 4.0f, 8.0f });
    r.addSpecialValue (17.0f, "++");
    r.addSpecialValue (18.0f, "++");
    r.defaultValue = 2.0f;
    return r;
}

ParameterRangePower makeFactor()
{
    auto r = marked (ParameterRangePower ({}, 0.1f, 150.0f, 3.0f),
                     { 1.0f, 2.0f, 4.0f, 8.0f, 32.0f, 150.0f },
                     { 0.25f, 0.5f, 3.0f, 16.0f });
    r.defaultValue = 2.0f;
    return r;
}

ParameterRange makeSlopeBipolar()
{
    ParameterRange r ("dB", doublings (-4.0), doublings (4.0));
    r.setDisplayPoints (true,
                        { 0.0f, doublings (2.0), doublings (4.0) },
                        { doublings (6.0) },
                        { doublings (1.0 / 2.0), doublings (1.0), doublings (1.5), doublings (3.0) });
    return r;
}

ParameterRangePower makeBandwidthNarrow()
{
    auto r = marked (ParameterRangePower ("oct", 0.01f, 4.0f, 2.0f),
                     { 0.01f, 1.0f, 4.0f },
                     { 0.1f, 0.25f, 0.5f, 2.0f });
    r.defaultValue = 1.0f;
    return r;
}

ParameterRangeInt makePolesDefault8()
{
    auto r = marked (ParameterRangeInt ({ 1, 16 }), { 2.0f, 4.0f, 8.0f, 16.0f }, { 6.0f, 10.0f, 12.0f, 14.0f });
    r.defaultValue = 8.0f;
    return r;
}

ParameterRange makeOneToHundred()
{
    return marked (ParameterRange ({}, 1.0f, 100.0f),
                   { 0.1f, 1.0f, 10.0f, 100.0f },
                   { 0.2f, 0.5f, 2.0f, 5.0f, 20.0f, 50.0f });
}

ParameterRange makeDisplayGain()
{
    ParameterRange r ("dB", -99.0f, 30.0f);
    return r;
}

ParameterRangeInt makeMidiChannel()
{
    auto r = marked (ParameterRangeInt ({ 0, 16 }), { 0.0f, 16.0f });
    r.addSpecialValue (0.0f, "all");
    return r;
}

ParameterRange makeCents()
{
    ParameterRange r ("cnt", -50.0f, 50.0f);
    r.setDisplayPoints (true, { 0.0f, 50.0f }, { 25.0f });
    return r;
}

ParameterRangePowerSym makeDynamicsAmp()
{
    return marked (ParameterRangePowerSym ("x", -4.0f, 4.0f, 1.0f, 2.0f),
                   { 1.0f, 2.0f, 4.0f, 0.0f, -1.0f, -4.0f },
                   { 1.5f, 3.0f, 0.5f, -2.0f });
}

ParameterRange makeToneStackControl()
{
    auto r = marked (ParameterRange ({}, 0.0f, 10.0f),
                     { 0.0f, 5.0f, 10.0f },
                     { 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 7.0f, 8.0f, 9.0f });
    r.defaultValue = 5.0f;
    return r;
}

ParameterRangeMidiNote makeMidiNote()
{
    ParameterRangeMidiNote r;
    r.setDisplayPoints (false,
                        { 0.0f, 127.0f },
                        { 0.0f, 12.0f, 24.0f, 36.0f, 48.0f, 60.0f, 72.0f, 84.0f, 96.0f, 108.0f, 120.0f });
    return r;
}

} // namespace plkv::pr::detail
