#include "core/RangeTable.h"

#include "core/FormatNumber.h"

#include <algorithm>

namespace plkv::pr::detail
{

namespace
{
    /** A level change of k doublings in dB, as the nearest float. */
    float doublings (double k) noexcept
    {
        static constexpr double dbPerDoubling = 6.020599913279624; // 20 log10 (2)
        return static_cast<float> (k * dbPerDoubling);
    }
} // namespace

ParameterRangePowerSym makeIoGain()
{
    ParameterRangePowerSym r ("dB", -60.0f, 20.0f, 0.0f, 2.0f);
    r.setDisplayPoints (false,
                        { -60.0f, -30.0f, -6.0f, 0.0f, 6.0f, 20.0f },
                        { -12.0f, 3.0f, 12.0f },
                        { 15.0f, 9.0f, -3.0f, -9.0f, -15.0f, -18.0f, -21.0f, -24.0f, -27.0f, -36.0f, -42.0f,
                          -48.0f, -54.0f });
    return r;
}

ParameterRangePower makeDcKillFreq()
{
    ParameterRangePower r ("Hz", 0.4f, 25.0f, 2.0f);
    r.setDisplayPoints (false, { 0.4f, 1.0f, 5.0f, 10.0f, 25.0f }, { 2.0f, 20.0f });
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
    ParameterRangePower r ("ms", 0.5f, 500.0f, 3.0f);
    r.setDisplayPoints (false, { 0.5f, 1.0f, 10.0f, 50.0f, 500.0f }, { 5.0f, 20.0f, 100.0f, 250.0f });
    return r;
}

ParameterRangePower makeDynamicsAttack()
{
    ParameterRangePower r ("ms", 0.0f, 500.0f, 3.0f);
    r.setDisplayPoints (false, { 0.0f, 10.0f, 100.0f, 500.0f }, { 1.0f, 5.0f, 20.0f, 50.0f, 200.0f });
    return r;
}

ParameterRangePower makeDynamicsRelease()
{
    ParameterRangePower r ("ms", 0.0f, 5000.0f, 3.0f);
    r.setDisplayPoints (false, { 0.0f, 100.0f, 1000.0f, 5000.0f }, { 10.0f, 50.0f, 200.0f, 500.0f, 2000.0f });
    return r;
}

ParameterRange makeDynamicsThreshold()
{
    ParameterRange r ("dB", -60.0f, 10.0f);
    r.setDisplayPoints (false, { -60.0f, 0.0f, 10.0f }, { -50.0f, -40.0f, -30.0f, -20.0f, -10.0f });
    return r;
}

ParameterRangePower makeDynamicsSoftKnee()
{
    ParameterRangePower r ("dB", 0.0f, 60.0f, 1.5f);
    r.setDisplayPoints (false, { 0.0f, 10.0f, 20.0f, 60.0f }, { 3.0f, 6.0f, 30.0f, 40.0f, 50.0f });
    return r;
}

ParameterRangePower makeDynamicsRange()
{
    ParameterRangePower r ("dB", 0.0f, 60.0f, 2.0f);
    r.setDisplayPoints (false, { 0.0f, 10.0f, 20.0f, 60.0f }, { 3.0f, 6.0f, 30.0f, 40.0f, 50.0f });
    r.addSpecialValue (60.0f, juce::String::fromUTF8 ("\xe2\x88\x9e"));
    return r;
}

ParameterRange makeDynamicsLookahead()
{
    ParameterRange r ("ms", 0.0f, 50.0f);
    r.setDisplayPoints (false, { 0.0f, 10.0f, 50.0f }, { 1.0f, 5.0f, 20.0f, 30.0f, 40.0f });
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

/** Decade, half-decade and third-octave marks of the audio frequency axes. */
static void setAudioFrequencyMarks (ParameterRangeFrequency& r)
{
    r.setDisplayPoints (false,
                        { 100.0f, 1000.0f, 10000.0f },
                        { 50.0f, 500.0f, 5000.0f },
                        { 20.0f, 25.0f, 31.5f, 40.0f, 50.0f, 63.0f, 80.0f, 125.0f, 160.0f, 200.0f, 250.0f,
                          315.0f, 400.0f, 500.0f, 630.0f, 800.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f, 3150.0f,
                          4000.0f, 6300.0f, 8000.0f, 12500.0f, 16000.0f, 20000.0f });
}

ParameterRangeFrequency makeFilterFreq()
{
    ParameterRangeFrequency r ("Hz", 10.0f, 25000.0f);
    setAudioFrequencyMarks (r);
    r.defaultValue = 1000.0f;
    return r;
}

ParameterRangePower makeFallRate()
{
    ParameterRangePower r ("dB/s", 0.0f, 120.0f, 2.0f);
    r.setDisplayPoints (false, { 0.0f, 10.0f, 30.0f, 120.0f }, { 20.0f, 40.0f, 60.0f });
    r.addSpecialValue (0.0f, "frz");
    return r;
}

ParameterRangeFrequency makeDisplayFreq()
{
    ParameterRangeFrequency r ("Hz", 10.0f, 30000.0f);
    setAudioFrequencyMarks (r);
    r.defaultValue = 1000.0f;
    return r;
}

ParameterRangePower makeKnee()
{
    ParameterRangePower r ("dB", 0.001f, 100.0f, 2.0f);
    r.setDisplayPoints (false,
                        { 0.001f, 6.0f, 12.0f, 24.0f, 60.0f, 100.0f },
                        { 3.0f, 18.0f, 36.0f, 48.0f },
                        { 9.0f, 30.0f });
    r.addSpecialValue (100.0f, juce::String::fromUTF8 ("\xe2\x88\x9e"));
    r.addSpecialValue (0.001f, "0");
    r.defaultValue = 3.0f;
    return r;
}

ParameterRangePower makeKneeClip()
{
    ParameterRangePower r ("dB", 0.001f, 100.0f, 2.0f);
    r.setDisplayPoints (false,
                        { 0.001f, 6.0f, 12.0f, 24.0f, 60.0f, 100.0f },
                        { 3.0f, 18.0f, 36.0f, 48.0f },
                        { 9.0f, 30.0f });
    r.addSpecialValue (0.001f, "0");
    r.defaultValue = 3.0f;

    // The copy carries the word "0" but no text function of its own.
    r.valueToText = [plain = ParameterRangePower (r)] (float value)
    {
        return plain.getText (std::min (value, 48.0f));
    };
    return r;
}

ParameterRangePower makeSaturationFloor()
{
    ParameterRangePower r ("dB", 0.0f, 60.0f, 2.0f);
    r.setDisplayPoints (false, { 0.0f, 6.0f, 12.0f, 24.0f, 60.0f, 100.0f }, { 18.0f, 30.0f });
    return r;
}

ParameterRangePowerSym makeSaturationDrive()
{
    ParameterRangePowerSym r ("dB", -20.0f, 60.0f, 0.0f, 2.0f);
    r.setDisplayPoints (false,
                        { -20.0f, 60.0f, 0.0f, 24.0f },
                        { -12.0f, -6.0f, -3.0f, 6.0f, 12.0f, 36.0f, 48.0f },
                        { -18.0f, -9.0f, 3.0f, 9.0f, 18.0f, 30.0f, 42.0f, 54.0f });
    return r;
}

ParameterRangeStrings makeSaturationType()
{
    ParameterRangeStrings r ({ "tape", "classic", "dist", "hyper", "clip" });
    return r;
}

ParameterRange makeHarmonicLevel()
{
    ParameterRange r ("dB", -80.0f, 20.0f);
    r.setDisplayPoints (false,
                        { -80.0f, 0.0f, 20.0f },
                        { 6.0f, 12.0f, -12.0f, -24.0f, -36.0f, -60.0f },
                        { -6.0f, -18.0f });
    r.addSpecialValue (-80.0f, "off");
    r.significantDigits = 2;
    return r;
}

ParameterRangeLog makeLfoFreq()
{
    ParameterRangeLog r ("Hz", 0.01f, 100.0f);
    r.setDisplayPoints (false, { 0.01f, 0.1f, 1.0f, 10.0f, 100.0f }, { 0.05f, 0.5f, 5.0f, 50.0f });
    r.defaultValue = 0.5f;
    return r;
}

ParameterRangeLog makeLfoBeatRatio()
{
    ParameterRangeLog r (":", 0.01f, 100.0f);
    r.setDisplayPoints (false, { 0.0625f, 0.25f, 1.0f, 4.0f, 32.0f }, { 0.125f, 0.5f, 2.0f, 8.0f, 16.0f });
    return r;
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
    ParameterRangeLog r ("sec", 0.001f, 5.0f);
    r.setDisplayPoints (false, { 0.001f, 5.0f, 1.0f }, { 0.01f, 0.1f, 0.25f, 0.5f, 2.0f, 3.0f, 4.0f });
    return r;
}

ParameterRangeLog makeScopeYScale()
{
    ParameterRangeLog r ("x", 0.25f, 16.0f);
    r.setDisplayPoints (false, { 0.25f, 16.0f, 1.0f }, { 0.5f, 2.0f, 4.0f, 8.0f });
    return r;
}

ParameterRangePower makeStepsExponent()
{
    ParameterRangePower r ({}, 0.0f, 24.0f, 2.0f);
    r.setDisplayPoints (false,
                        { 0.0f, 1.0f, 2.0f, 8.0f, 16.0f, 24.0f },
                        { 3.0f, 4.0f, 6.0f, 12.0f },
                        { 5.0f, 6.0f, 7.0f });
    return r;
}

ParameterRange makeStepsSlope()
{
    ParameterRange r ({}, -1.0f, 4.0f);
    r.setDisplayPoints (true, { -1.0f, 0.0f, 1.0f, 2.0f, 4.0f }, { -0.5f, 0.5f, 3.0f });
    return r;
}

ParameterRange makeStepsSkew()
{
    ParameterRange r ({}, 0.001f, 0.999f);
    r.setDisplayPoints (false, { 0.001f, 0.999f, 0.25f, 0.5f, 0.75f }, { 0.1f, 0.9f });
    return r;
}

ParameterRange makeWavefoldXSymmetric()
{
    ParameterRange r ({}, 0.0f, 1.0f);
    r.setDisplayPoints (false, { 0.0f, 0.25f, 0.5f, 1.0f }, { 0.125f, 0.75f });
    return r;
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
    ParameterRange r ({}, 0.0f, 1.0f);
    r.setDisplayPoints (false, { 0.0f, 0.5f, 1.0f }, { 0.25f, 0.75f }, { 0.125f, 0.375f, 0.625f, 0.875f });
    return r;
}

ParameterRange makeMinusOneToOne()
{
    ParameterRange r ({}, -1.0f, 1.0f);
    r.setDisplayPoints (true, { 0.0f, 1.0f }, { 0.5f }, { 0.25f, 0.75f });
    return r;
}

ParameterRange makePercent()
{
    ParameterRange r ("%", 0.0f, 100.0f);
    r.setDisplayPoints (false, { 0.0f, 50.0f, 100.0f }, { 25.0f, 75.0f }, { 12.5f, 37.5f, 62.5f, 87.5f });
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
    ParameterRange r ("%", 0.0f, 200.0f);
    r.setDisplayPoints (false, { 0.0f, 100.0f, 200.0f }, { 25.0f, 50.0f, 75.0f, 125.0f, 150.0f, 175.0f });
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
    ParameterRange r ("dB", -40.0f, 40.0f);
    r.setDisplayPoints (false,
                        { -40.0f, -24.0f, -12.0f, 0.0f, 12.0f, 24.0f, 36.0f },
                        { -30.0f, -18.0f, -6.0f, 0.0f, 6.0f, 18.0f, 30.0f },
                        { -9.0f, -3.0f, 3.0f, 9.0f });
    r.addSpecialValue (-40.0f, juce::String::fromUTF8 ("-\xe2\x88\x9e"));
    return r;
}

ParameterRangePower makeFilterBandwidth()
{
    ParameterRangePower r ("oct", 0.01f, 8.0f, 2.0f);
    r.setDisplayPoints (false,
                        { 0.01f, 1.0f, 8.0f },
                        { 0.1f, 0.25f, 0.5f, 2.0f, 4.0f },
                        { 0.02f, 0.05f, 0.2f, 0.5f });
    r.defaultValue = 1.0f;
    return r;
}

ParameterRange makeFilterSlope()
{
    ParameterRange r ("dB", doublings (-1.0), doublings (8.0));
    r.setDisplayPoints (false,
                        { doublings (-1.0), 0.0f, doublings (2.0), doublings (4.0), doublings (8.0) },
                        { doublings (6.0) },
                        { doublings (-1.0 / 2.0), doublings (1.0 / 2.0), doublings (1.0), doublings (3.0),
                          doublings (5.0), doublings (7.0) });
    return r;
}

ParameterRangeInt makeFilterPoles()
{
    ParameterRangeInt r ({ 1, 16 });
    r.setDisplayPoints (false, { 2.0f, 4.0f, 8.0f, 16.0f }, { 6.0f, 10.0f, 12.0f, 14.0f });
    r.defaultValue = 2.0f;
    return r;
}

ParameterRangeEvenInt makeFilterPolesEven()
{
    ParameterRangeEvenInt r ({ 1, 16 });
    r.setDisplayPoints (false, { 2.0f, 16.0f }, { 4.0f, 8.0f });
    r.defaultValue = 2.0f;
    return r;
}

ParameterRangeInt makePolesPlus()
{
    ParameterRangeInt r ({ 1, 17 });
    r.setDisplayPoints (false, { 2.0f, 16.0f }, { 4.0f, 8.0f });
    r.addSpecialValue (17.0f, "++");
    r.defaultValue = 2.0f;
    return r;
}

ParameterRangeEvenInt makePolesEvenPlus()
{
    ParameterRangeEvenInt r ({ 2, 18 });
    r.setDisplayPoints (false, { 2.0f, 16.0f }, { 4.0f, 8.0f });
    r.addSpecialValue (17.0f, "++");
    r.addSpecialValue (18.0f, "++");
    r.defaultValue = 2.0f;
    return r;
}

ParameterRangePower makeFactor()
{
    ParameterRangePower r ({}, 0.1f, 150.0f, 3.0f);
    r.setDisplayPoints (false, { 1.0f, 2.0f, 4.0f, 8.0f, 32.0f, 150.0f }, { 0.25f, 0.5f, 3.0f, 16.0f });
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
    ParameterRangePower r ("oct", 0.01f, 4.0f, 2.0f);
    r.setDisplayPoints (false, { 0.01f, 1.0f, 4.0f }, { 0.1f, 0.25f, 0.5f, 2.0f });
    r.defaultValue = 1.0f;
    return r;
}

ParameterRangeInt makePolesDefault8()
{
    ParameterRangeInt r ({ 1, 16 });
    r.setDisplayPoints (false, { 2.0f, 4.0f, 8.0f, 16.0f }, { 6.0f, 10.0f, 12.0f, 14.0f });
    r.defaultValue = 8.0f;
    return r;
}

ParameterRange makeOneToHundred()
{
    ParameterRange r ({}, 1.0f, 100.0f);
    r.setDisplayPoints (false, { 0.1f, 1.0f, 10.0f, 100.0f }, { 0.2f, 0.5f, 2.0f, 5.0f, 20.0f, 50.0f });
    return r;
}

ParameterRange makeDisplayGain()
{
    ParameterRange r ("dB", -99.0f, 30.0f);
    return r;
}

ParameterRangeInt makeMidiChannel()
{
    ParameterRangeInt r ({ 0, 16 });
    r.setDisplayPoints (false, { 0.0f, 16.0f });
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
    ParameterRangePowerSym r ("x", -4.0f, 4.0f, 1.0f, 2.0f);
    r.setDisplayPoints (false, { 1.0f, 2.0f, 4.0f, 0.0f, -1.0f, -4.0f }, { 1.5f, 3.0f, 0.5f, -2.0f });
    return r;
}

ParameterRange makeToneStackControl()
{
    ParameterRange r ({}, 0.0f, 10.0f);
    r.setDisplayPoints (false, { 0.0f, 5.0f, 10.0f }, { 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 7.0f, 8.0f, 9.0f });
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
