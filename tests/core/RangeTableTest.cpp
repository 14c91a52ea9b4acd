/*
 * Pins down the parameter range table: how each range prints a value, reads text back, maps a
 * value to a position between 0 and 1, and which words, steps, marks and defaults it carries. Most
 * tests run a list of cases that refer to the table's entries and compare them with literal
 * results. The last test instead sweeps the ranges listed in allEntries and checks that positions,
 * values and texts agree with one another. Frequency texts can be note names, so the fixture fixes
 * the tuning reference around each test.
 */
#include "core/RangeTable.h"
#include "core/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace plkv;

// Spelled as UTF-8 bytes and decoded explicitly, because juce::String expects plain ASCII from an
// ordinary char literal.
const juce::String infinity = juce::String::fromUTF8 ("\xe2\x88\x9e");

// Read during static initialisation of this file: the table must already be complete.
const juce::String kneeTopTextAtStartUp = pr::knee.getText (100.0f);
const float filterFreqDefaultAtStartUp = pr::filterFreq.defaultValue;

// Holds a pointer, so the sweep can recognise one particular range by its address; the name is
// there for failure messages.
struct NamedRange
{
    const char* name;
    const ParameterRange* range;
};

// Maintained by hand: a range missing from this list is skipped by the sweep in
// EveryEntryReadsBackItsOwnPositionsAndTexts. Taking the addresses reads nothing from the ranges,
// so it does not depend on the order of static initialisation.
const std::vector<NamedRange> allEntries {
    { "ioGain", &pr::ioGain }, { "dcKillFreq", &pr::dcKillFreq }, { "phase", &pr::phase },
    { "renderQuality", &pr::renderQuality }, { "shaperType", &pr::shaperType },
    { "clipFunction", &pr::clipFunction }, { "dynamicsMode", &pr::dynamicsMode },
    { "dynamicsWindow", &pr::dynamicsWindow }, { "dynamicsAttack", &pr::dynamicsAttack },
    { "dynamicsRelease", &pr::dynamicsRelease }, { "dynamicsThreshold", &pr::dynamicsThreshold },
    { "dynamicsSoftKnee", &pr::dynamicsSoftKnee }, { "dynamicsRange", &pr::dynamicsRange },
    { "dynamicsLookahead", &pr::dynamicsLookahead }, { "filterPosition", &pr::filterPosition },
    { "filterFreq", &pr::filterFreq }, { "fallRate", &pr::fallRate }, { "displayFreq", &pr::displayFreq },
    { "knee", &pr::knee }, { "kneeClip", &pr::kneeClip }, { "saturationFloor", &pr::saturationFloor },
    { "saturationDrive", &pr::saturationDrive }, { "saturationType", &pr::saturationType },
    { "harmonicLevel", &pr::harmonicLevel }, { "lfoFreq", &pr::lfoFreq }, { "lfoBeatRatio", &pr::lfoBeatRatio },
    { "lfoType", &pr::lfoType }, { "lfoSyncMode", &pr::lfoSyncMode }, { "scopeDuration", &pr::scopeDuration },
    { "scopeYScale", &pr::scopeYScale }, { "stepsExponent", &pr::stepsExponent }, { "stepsSlope", &pr::stepsSlope },
    { "stepsSkew", &pr::stepsSkew }, { "wavefoldXSymmetric", &pr::wavefoldXSymmetric },
    { "wavefoldX", &pr::wavefoldX }, { "wavefoldY", &pr::wavefoldY }, { "wavefoldSymmetry", &pr::wavefoldSymmetry },
    { "onOff", &pr::onOff }, { "zeroToOne", &pr::zeroToOne }, { "minusOneToOne", &pr::minusOneToOne },
    { "percent", &pr::percent }, { "percentBipolar", &pr::percentBipolar }, { "percent200", &pr::percent200 },
    { "percent200Bipolar", &pr::percent200Bipolar }, { "filterGain", &pr::filterGain },
    { "gainMinusInfinity", &pr::gainMinusInfinity }, { "filterBandwidth", &pr::filterBandwidth },
    { "filterSlope", &pr::filterSlope }, { "filterPoles", &pr::filterPoles }, { "filterPolesEven", &pr::filterPolesEven },
    { "polesPlus", &pr::polesPlus }, { "polesEvenPlus", &pr::polesEvenPlus }, { "factor", &pr::factor },
    { "slopeBipolar", &pr::slopeBipolar }, { "bandwidthNarrow", &pr::bandwidthNarrow },
    { "polesDefault8", &pr::polesDefault8 }, { "oneToHundred", &pr::oneToHundred }, { "displayGain", &pr::displayGain },
    { "midiChannel", &pr::midiChannel }, { "cents", &pr::cents }, { "dynamicsAmp", &pr::dynamicsAmp },
    { "toneStackControl", &pr::toneStackControl }, { "midiNote", &pr::midiNote },
};

// The tuning reference outlives a single test, so it is set to 440 Hz before and after each one.
// The cases that read "a4" as 440 rely on it.
class RangeTableTest : public testing::Test
{
protected:
    void SetUp() override { setTuningReferenceA4 (440.0); }
    void TearDown() override { setTuningReferenceA4 (440.0); }
};

// Looks at copies taken before main ran. Reading the table here instead would prove nothing, as it
// is complete by now in any case.
TEST_F (RangeTableTest, EntriesAreCompleteDuringStaticInitialisation)
{
    EXPECT_EQ (kneeTopTextAtStartUp, infinity);
    EXPECT_EQ (filterFreqDefaultAtStartUp, 1000.0f);
}

// The reference binds to the table's own entry, so a case tests the shared object and not a copy
// of it.
struct RangeTextCase
{
    const ParameterRange& range;
    float value;
    juce::String expected;
};

// Covers words, rounding and limits. A frequency prints without its unit, so 1000 Hz gives "1"
// (kHz) while 999 Hz gives "999". The clip knee stops at 48, so 60 and 100 print alike, and an
// even pole count of 3 is shown as 4.
TEST_F (RangeTableTest, EntriesPrintTheirWordsAndNumbers)
{
    const std::vector<RangeTextCase> cases {
        { pr::knee, 0.001f, "0" },
        { pr::knee, 100.0f, infinity },
        { pr::knee, 3.0f, "3" },
        { pr::kneeClip, 0.001f, "0" },
        { pr::kneeClip, 30.0f, "30" },
        { pr::kneeClip, 60.0f, "48" },
        { pr::kneeClip, 100.0f, "48" }, // never "∞"
        { pr::harmonicLevel, -80.0f, "off" },
        { pr::harmonicLevel, -12.34f, "-12" }, // two significant digits
        { pr::dcKillFreq, 0.4f, "off" },
        { pr::dcKillFreq, 1.0f, "1" },
        { pr::filterFreq, 1000.0f, "1" },
        { pr::filterFreq, 999.0f, "999" },
        { pr::displayFreq, 20000.0f, "20" },
        { pr::renderQuality, 3.0f, "max" },
        { pr::midiChannel, 0.0f, "all" },
        { pr::midiChannel, 5.0f, "5" },
        { pr::percent, 12.5f, "12.5" },
        { pr::dynamicsRange, 60.0f, infinity },
        { pr::dynamicsLookahead, 0.0f, "off" },
        { pr::fallRate, 0.0f, "frz" },
        { pr::fallRate, 30.0f, "30" },
        { pr::percent200, 0.0f, "off" },
        { pr::percent200Bipolar, 0.0f, "off" },
        { pr::percent200Bipolar, -100.0f, "-100" },
        { pr::gainMinusInfinity, -40.0f, juce::String::fromUTF8 ("-\xe2\x88\x9e") },
        { pr::polesPlus, 17.0f, "++" },
        { pr::polesPlus, 16.0f, "16" },
        { pr::polesEvenPlus, 18.0f, "++" },
        { pr::filterPolesEven, 3.0f, "4" },
        { pr::midiNote, 69.0f, "A4" },
        { pr::onOff, 1.0f, "on" },
        { pr::phase, 1.0f, "inv" },
        { pr::filterSlope, -6.0205998f, "-6.02" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.range.getText (c.value), c.expected) << "value " << c.value << " unit " << c.range.unit;
}

TEST_F (RangeTableTest, PercentWidgetsShowTwoDigitsWhileTheHostKeepsThree)
{
    EXPECT_EQ (pr::percent.getText (12.5f), "12.5");

    const auto shown = pr::percent.getDisplayText (12.5f);
    // Checks the length and the missing point rather than the digits, which leaves open whether
    // 12.5 is shown as 12 or 13.
    EXPECT_EQ (shown.length(), 2);
    EXPECT_FALSE (shown.containsChar ('.'));

    EXPECT_EQ (pr::percent.getDisplayText (0.004f), "0");
    EXPECT_EQ (pr::percent.getDisplayText (50.0f), "50");
    EXPECT_EQ (pr::percentBipolar.getDisplayText (12.5f), "12.5"); // no function of its own
}

struct RangeParseCase
{
    const ParameterRange& range;
    juce::String text;
    float expected;
};

// Words are matched in any letter case and may be shortened. "hig" gives 0, as "higher" comes
// first in the list, while "HIGH" matches a whole word and gives 1. A comma works as decimal
// point, and "a4+50" means 50 cents above A4: 440 * 2^(0.5/12), about 452.9 Hz.
TEST_F (RangeTableTest, EntriesReadTheirWordsBack)
{
    const std::vector<RangeParseCase> cases {
        { pr::harmonicLevel, "off", -80.0f },
        { pr::harmonicLevel, "OFF", -80.0f },
        { pr::harmonicLevel, "-6,5", -6.5f },
        { pr::knee, infinity, 100.0f },
        { pr::knee, "0", 0.001f },
        { pr::kneeClip, "0", 0.001f },
        { pr::dcKillFreq, "off", 0.4f },
        { pr::dynamicsRange, infinity, 60.0f },
        { pr::dynamicsLookahead, "Off", 0.0f },
        { pr::fallRate, "FRZ", 0.0f },
        { pr::gainMinusInfinity, juce::String::fromUTF8 ("-\xe2\x88\x9e"), -40.0f },
        { pr::midiChannel, "ALL", 0.0f },
        { pr::midiChannel, "12", 12.0f },
        { pr::polesEvenPlus, "++", 17.0f }, // the first word
        { pr::renderQuality, "naive", 2.0f },
        { pr::renderQuality, "HIGH", 1.0f },
        { pr::renderQuality, "hig", 0.0f },
        { pr::shaperType, "sat", 2.0f },
        { pr::filterPosition, juce::String::fromUTF8 ("in\xe2\x80\x89+ out\xe2\x80\x89\xe2\x88\x92"), 6.0f },
        { pr::filterPosition, "shaper", 1.0f },
        { pr::filterFreq, "1k", 1000.0f },
        { pr::filterFreq, "a4", 440.0f },
        { pr::filterFreq, "a4+50", 440.0f * std::exp2 (0.5f / 12.0f) },
        { pr::onOff, "on", 1.0f },
        { pr::midiNote, "c4", 60.0f },
    };

    // The tolerance is relative to the expected value, so a case expecting 0 has to match exactly.
    for (const auto& c : cases)
        EXPECT_NEAR (c.range.getValueForText (c.text), c.expected, std::abs (c.expected) * 1.0e-6f)
            << "text \"" << c.text << "\" unit " << c.range.unit;
}

// DefaultsThatWidgetsResetTo reuses this struct and leaves the position at an unused 0.
struct PositionCase
{
    const ParameterRange& range;
    float value;
    float position;
};

// Each position follows from the range's own curve. For the knee, (25.00075 - 0.001) / 99.999 is
// 0.25 and its square root is 0.5. Marks outside a range may fall outside 0 to 1: 36.1236 on a
// range of +-24.0824 gives 60.206 / 48.1648 = 1.25. The saturation floor is clamped instead.
TEST_F (RangeTableTest, EntriesMapOnTheirOwnCurves)
{
    const std::vector<PositionCase> cases {
        { pr::knee, 25.00075f, 0.5f },
        { pr::dcKillFreq, 1.0f, 0.15617f },
        { pr::filterFreq, 1000.0f, 0.58859f },
        { pr::ioGain, -15.0f, 0.25f },
        { pr::saturationDrive, 15.0f, 0.75f },
        { pr::dynamicsAmp, 1.0f, 0.5f },
        { pr::dynamicsAmp, -4.0f, 0.0f },
        { pr::lfoFreq, 1.0f, 0.5f },
        { pr::saturationFloor, 100.0f, 1.0f },        // a mark beyond the maximum, clamped
        { pr::oneToHundred, 0.1f, -0.9f / 99.0f },    // a mark below the minimum, not clamped
        { pr::slopeBipolar, 36.1236f, 1.25f },        // 6d on a +-4d range
        { pr::filterPolesEven, 2.0f, 1.0f / 15.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.range.convertTo0to1 (c.value), c.position, 2.0e-5f) << "value " << c.value << " unit " << c.range.unit;

    // Position 0 gives 2, although 2 itself maps to 1/15 above. At the bottom of this range the
    // two directions are not exact inverses, which is why the sweep compares stepped ranges by
    // value and not by position.
    EXPECT_EQ (pr::filterPolesEven.convertFrom0to1 (0.0f), 2.0f);
}

TEST_F (RangeTableTest, WordsSitAtThePositionsOfTheirOwnCurve)
{
    // Stops the test on a wrong count, since the lines below index into the vector.
    ASSERT_EQ (pr::knee.specialValues.size(), 2u);
    EXPECT_EQ (pr::knee.specialValues[0].text, infinity); // added first
    EXPECT_EQ (pr::knee.specialValues[0].normalisedValue, 1.0f);
    EXPECT_EQ (pr::knee.specialValues[1].normalisedValue, 0.0f);

    ASSERT_EQ (pr::kneeClip.specialValues.size(), 1u);
    // The clip knee keeps a single word and prints its upper end through a function, which is how
    // 100 becomes "48" and not the infinity sign.
    EXPECT_TRUE (static_cast<bool> (pr::kneeClip.valueToText));

    ASSERT_EQ (pr::percent200Bipolar.specialValues.size(), 1u);
    EXPECT_EQ (pr::percent200Bipolar.specialValues[0].normalisedValue, 0.5f);

    ASSERT_EQ (pr::polesEvenPlus.specialValues.size(), 2u);
    // The first "++" sits one of 16 steps below the top. It is the one found when the text is read
    // back, hence the 17 in EntriesReadTheirWordsBack.
    EXPECT_EQ (pr::polesEvenPlus.specialValues[0].normalisedValue, 15.0f / 16.0f);
}

// The counts include both ends: 17 for "all" plus 16 MIDI channels, 128 for notes 0 to 127. A
// continuous range reports 0, which the sweep uses to tell the two kinds apart.
TEST_F (RangeTableTest, StepsAndDiscreteness)
{
    EXPECT_EQ (pr::filterPolesEven.getNumSteps(), 16);
    EXPECT_EQ (pr::midiChannel.getNumSteps(), 17);
    EXPECT_EQ (pr::midiNote.getNumSteps(), 128);
    EXPECT_EQ (pr::onOff.getNumSteps(), 2);
    EXPECT_TRUE (pr::onOff.isDiscrete());
    EXPECT_EQ (pr::filterPosition.getNumSteps(), 8);
    EXPECT_TRUE (pr::filterPosition.isDiscrete());
    EXPECT_FALSE (pr::filterPoles.isDiscrete());
    EXPECT_EQ (pr::knee.getNumSteps(), 0);
    EXPECT_TRUE (pr::displayFreq.isFrequency());
    EXPECT_FALSE (pr::lfoFreq.isFrequency());
}

// A choice's value is its index in the list, so inserting or reordering entries would give
// existing values another meaning. New choices can only go at the end without shifting the others.
TEST_F (RangeTableTest, ChoiceListsKeepTheirStoredOrder)
{
    struct ChoiceCase
    {
        const ParameterRangeStrings& range;
        std::vector<juce::String> texts;
    };

    const std::vector<ChoiceCase> cases {
        { pr::phase, { "norm", "inv" } },
        { pr::renderQuality, { "higher", "high", "naive", "max" } },
        { pr::shaperType, { "harmonic", "tube", "saturation", "steps", "wavefold" } },
        { pr::clipFunction, { "off", "classic", "tape", "dist", "hyper", "clip" } },
        { pr::dynamicsMode, { "peak", "rms", "trans", "thru" } },
        { pr::filterPosition, { "input", "shaper in", "shaper out", "direct", "output", "dynamics a in",
                                juce::String::fromUTF8 ("in\xe2\x80\x89+ out\xe2\x80\x89\xe2\x88\x92"), "dynamics b in" } },
        { pr::saturationType, { "tape", "classic", "dist", "hyper", "clip" } },
        { pr::lfoType, { "sine", "tri", "square", "randhold", "off" } },
        { pr::lfoSyncMode, { "free", "beat" } },
        { pr::wavefoldSymmetry, { "symm", "asym" } },
    };

    for (const auto& c : cases)
    {
        // Ends the test on a length mismatch, before the loop below compares entries by index.
        ASSERT_EQ (c.range.choices.size(), c.texts.size()) << c.texts.front();
        EXPECT_EQ (c.range.minimum, 0.0f);
        EXPECT_EQ (c.range.maximum, static_cast<float> (c.texts.size() - 1));

        for (size_t i = 0; i < c.texts.size(); ++i)
        {
            EXPECT_EQ (c.range.getText (static_cast<float> (i)), c.texts[i]);
            // A full match has to win over a longer word listed earlier: "high" must read as 1
            // although "higher" at index 0 begins with it.
            EXPECT_EQ (c.range.getValueForText (c.texts[i]), static_cast<float> (i)) << c.texts[i];
        }
    }
}

// One doubling is 20 * log10(2), about 6.0206 dB; the filter slope runs from -1 to 8 of them and
// the bipolar slope from -4 to 4. Exact equality holds if the product is formed in double and
// rounded to float once, as float arithmetic could miss by the last bit.
TEST_F (RangeTableTest, DoublingMultiplesAreTheNearestFloats)
{
    EXPECT_EQ (pr::filterSlope.minimum, -6.0205998f);
    EXPECT_EQ (pr::filterSlope.maximum, 48.1647987f);
    EXPECT_EQ (pr::slopeBipolar.minimum, static_cast<float> (-4.0 * 20.0 * std::log10 (2.0)));
    EXPECT_EQ (pr::slopeBipolar.maximum, static_cast<float> (4.0 * 20.0 * std::log10 (2.0)));
}

TEST_F (RangeTableTest, MirroredMarksFollowTheGivenOnes)
{
    const auto& points = pr::minusOneToOne.displayPoints;
    // The five given marks come first in their own order, then their negatives in that same order
    // and with the same levels. Zero has no mirror image, so there are nine marks and not ten.
    const std::vector<std::pair<float, int>> expected {
        { 0.0f, 0 }, { 1.0f, 0 }, { 0.5f, 1 }, { 0.25f, 2 }, { 0.75f, 2 },
        { -1.0f, 0 }, { -0.5f, 1 }, { -0.25f, 2 }, { -0.75f, 2 },
    };

    ASSERT_EQ (points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (points[i].value, expected[i].first) << i;
        EXPECT_EQ (points[i].level, expected[i].second) << i;
    }

    EXPECT_EQ (pr::gainMinusInfinity.displayPoints.size(), 18u); // not mirrored
    EXPECT_EQ (pr::percentBipolar.displayPoints.size(), 17u);
    EXPECT_EQ (pr::filterFreq.displayPoints.size(), 33u);
    EXPECT_TRUE (pr::displayGain.displayPoints.empty());
}

// The trailing 0 in each case is the unused position.
TEST_F (RangeTableTest, DefaultsThatWidgetsResetTo)
{
    const std::vector<PositionCase> defaults {
        { pr::dcKillFreq, 1.0f, 0 }, { pr::filterFreq, 1000.0f, 0 }, { pr::displayFreq, 1000.0f, 0 },
        { pr::knee, 3.0f, 0 }, { pr::kneeClip, 3.0f, 0 }, { pr::lfoFreq, 0.5f, 0 },
        { pr::filterBandwidth, 1.0f, 0 }, { pr::bandwidthNarrow, 1.0f, 0 }, { pr::filterPoles, 2.0f, 0 },
        { pr::filterPolesEven, 2.0f, 0 }, { pr::polesPlus, 2.0f, 0 }, { pr::polesEvenPlus, 2.0f, 0 },
        { pr::polesDefault8, 8.0f, 0 }, { pr::factor, 2.0f, 0 }, { pr::toneStackControl, 5.0f, 0 },
        { pr::ioGain, 0.0f, 0 }, { pr::lfoBeatRatio, 0.0f, 0 },
    };

    for (const auto& d : defaults)
        EXPECT_EQ (d.range.defaultValue, d.value) << d.range.unit;

    // These digits explain the printed texts: with two, a harmonic level of -12.34 reads "-12".
    EXPECT_EQ (pr::harmonicLevel.significantDigits, 2);
    EXPECT_EQ (pr::knee.significantDigits, 3);
}

// Every entry, across its whole travel: position -> value -> position, and value -> text -> value
// within the precision the text shows (words and the capped clip knee excepted).
TEST_F (RangeTableTest, EveryEntryReadsBackItsOwnPositionsAndTexts)
{
    // 64 intervals make 65 positions, both ends included. As 64 is a power of two, each i / 64 is
    // an exact float.
    constexpr int positions = 64;

    for (const auto& entry : allEntries)
    {
        const auto& range = *entry.range;
        const bool stepped = range.getNumSteps() > 0;
        // Sends a value to its position and back, which lands on the nearest value the range can
        // take.
        const auto snap = [&range] (float v) { return range.convertFrom0to1 (range.convertTo0to1 (v)); };

        for (int i = 0; i <= positions; ++i)
        {
            const auto x = static_cast<float> (i) / positions;
            const auto value = range.convertFrom0to1 (x);
            SCOPED_TRACE (testing::Message() << entry.name << " position " << x << " value " << value);

            ASSERT_TRUE (std::isfinite (value));

            // A stepped range moves many positions onto one value, so x can't be recovered; the
            // value has to survive another round trip instead. A continuous range has to return to
            // x itself.
            if (stepped)
                EXPECT_EQ (snap (value), value);
            else
                EXPECT_NEAR (range.convertTo0to1 (value), x, 1.0e-4f);

            const auto text = range.getText (value);
            // Frequency text leaves out the unit, so it is added before reading back: 1000 Hz
            // prints as "1" and would otherwise be read as 1 Hz.
            const auto typed = range.isFrequency() ? text + " " + range.getUnit (value) : text;
            const auto back = range.getValueForText (typed);
            ASSERT_TRUE (std::isfinite (back)) << typed;

            bool isWord = false;
            for (const auto& special : range.specialValues)
                isWord = isWord || special.text == text;

            if (stepped)
            {
                // Compared after snapping, because the text may read back as a value between two
                // steps: "++" on polesEvenPlus gives 17.
                EXPECT_EQ (snap (back), value) << typed;
            }
            else if (isWord)
            {
                // A word stands for one value but is also printed for values very close to it, so
                // the distance is measured in travel, with a thousandth allowed.
                EXPECT_LT (std::abs (range.convertTo0to1 (back) - x), 0.001f) << typed;
            }
            else
            {
                const auto point = text.indexOfChar ('.');
                const auto decimals = point < 0 ? 0 : text.length() - point - 1;
                const auto scale = range.getUnit (value) == "kHz" ? 1000.0 : 1.0;
                // Allows half a unit of the last printed digit, scaled to Hz when the text is in
                // kHz, plus a small relative share for float rounding. "12.5" may be off by 0.05;
                // "1.23" kHz by 0.005 * 1000 = 5 Hz.
                const auto tolerance = 0.5 * std::pow (10.0, -decimals) * scale + static_cast<double> (std::abs (value)) * 1.0e-6;
                // The clip knee prints no more than 48, so higher values are expected to read back
                // as 48. The range is recognised by its address.
                const auto expected = &range == &pr::kneeClip ? std::min (value, 48.0f) : value;
                EXPECT_NEAR (back, expected, tolerance) << typed;
            }
        }
    }
}

} // namespace
