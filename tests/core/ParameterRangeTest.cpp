/*
 * Checks, mostly with tables of cases, how the parameter range classes turn a value into a
 * position between 0 and 1 and back, write and read it as text, limit numbers from a host and
 * report steps. The tables point at constant ranges shared by the tests, so one loop can take
 * different classes through their common base; tests that alter a range build their own. Note
 * names read as frequencies depend on a program-wide tuning reference, which the fixture therefore
 * resets around its tests.
 */
#include "core/ParameterRange.h"
#include "core/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using namespace plkv;

constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

const ParameterRange linear ("dB", -60.0f, 20.0f);
// With exponent 2 the position is the square root of the share of the range: 25.00075 lies a
// quarter of the way from 0.001 to 100, so its position is 0.5.
const ParameterRangePower power ("dB", 0.001f, 100.0f, 2.0f);
// The centre sits at position 0.5 and each side has its own length. For -15, a quarter of the 60
// below the centre, the square root is 0.5, and half of that taken from 0.5 gives 0.25.
const ParameterRangePowerSym powerSym ("dB", -60.0f, 20.0f, 0.0f, 2.0f);
const ParameterRangePowerSym powerSymOffCentre ("x", -4.0f, 4.0f, 1.0f, 2.0f);
// Four decades wide, so each factor of ten moves the position by 0.25 and the value 1 lies in the
// middle.
const ParameterRangeLog logRange ("Hz", 0.01f, 100.0f);
const ParameterRangeFrequency frequency ("Hz", 10.0f, 25000.0f);
const ParameterRangeInt integer ({ 1, 16 });
const ParameterRangeEvenInt evenInt ({ 1, 16 });
const ParameterRangeMidiNote midiNote;
const ParameterRangeStrings quality ({ "higher", "high", "naive", "max" });
const ParameterRangeOnOff onOff;

ParameterRangePower makePowerWithWords()
{
    ParameterRangePower r ("dB", 0.001f, 100.0f, 2.0f);
    r.addSpecialValue (100.0f, juce::String::fromUTF8 ("\xe2\x88\x9e"));
    r.addSpecialValue (0.001f, "0");
    return r;
}

const auto powerWithWords = makePowerWithWords();

/** Every test starts and ends at the default reference pitch. */
class ParameterRangeTest : public testing::Test
{
protected:
    // The reference outlives a test. Setting it at both ends keeps a test that chose 442, or that
    // failed halfway, from moving "a4" for whatever runs next.
    void SetUp() override { setTuningReferenceA4 (440.0); }
    void TearDown() override { setTuningReferenceA4 (440.0); }
};

struct MappingCase
{
    const ParameterRange* range;
    float input;
    float expected;
};

TEST_F (ParameterRangeTest, ConvertTo0to1FollowsTheCurveOfTheClass)
{
    // In the logarithmic rows, 0.000001 has the base-10 logarithm -6, a whole range width of 4
    // below the -2 of the lower bound, hence -1; 1000 gives (3 + 2) / 4 = 1.25. The integer range
    // has 15 intervals between its 16 values, so 2.4 becomes 2 and 1/15, while 2.5 becomes 3 and
    // 2/15.
    const std::vector<MappingCase> cases {
        { &linear, -60.0f, 0.0f },
        { &linear, 20.0f, 1.0f },
        { &linear, 60.0f, 1.5f }, // not limited
        { &power, 0.001f, 0.0f },
        { &power, 100.0f, 1.0f },
        { &power, 25.00075f, 0.5f },
        { &power, 200.0f, 1.0f }, // the power curve alone clamps
        { &power, -5.0f, 0.0f },
        { &powerSym, 0.0f, 0.5f },
        { &powerSym, 20.0f, 1.0f },
        { &powerSym, -60.0f, 0.0f },
        { &powerSym, -15.0f, 0.25f },
        { &powerSymOffCentre, 1.0f, 0.5f },
        { &powerSymOffCentre, -4.0f, 0.0f },
        { &powerSymOffCentre, 4.0f, 1.0f },
        { &logRange, 1.0f, 0.5f },
        { &logRange, 0.0f, -1.0f }, // read as 0.000001, not clamped
        { &logRange, 1000.0f, 1.25f },
        { &integer, 2.4f, 1.0f / 15.0f },
        { &integer, 2.5f, 2.0f / 15.0f },
        { &evenInt, 16.0f, 1.0f },
        { &quality, 3.0f, 1.0f },
        { &onOff, 0.0f, 0.0f },
        { &onOff, 0.3f, 1.0f },
        { &onOff, -1.0f, 1.0f },
        { &onOff, nan, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.range->convertTo0to1 (c.input), c.expected, 1.0e-5f) << "value " << c.input << " unit " << c.range->unit;
}

TEST_F (ParameterRangeTest, ConvertFrom0to1FollowsTheCurveOfTheClass)
{
    // Whole values are rounded after scaling: for integer, 0.49 gives 1 + 0.49 * 15 = 8.35 and so
    // 8; for midiNote, 0.5 gives 63.5 and so 64. The switch does not round, since 0.01 is already
    // on.
    const std::vector<MappingCase> cases {
        { &linear, 0.25f, -40.0f },
        { &power, 0.5f, 25.00075f },
        { &powerSym, 0.75f, 5.0f },
        { &powerSym, 0.25f, -15.0f },
        { &powerSymOffCentre, 0.0f, -4.0f },
        { &powerSymOffCentre, 0.5f, 1.0f },
        { &logRange, 0.5f, 1.0f },
        { &logRange, 0.0f, 0.01f },
        { &frequency, 1.0f, 25000.0f },
        { &integer, 2.0f / 15.0f, 3.0f },
        { &integer, 0.49f, 8.0f },
        { &evenInt, 0.0f, 2.0f },         // 1 becomes 2
        { &evenInt, 2.0f / 15.0f, 4.0f }, // 3 becomes 4
        { &evenInt, 1.0f, 16.0f },
        { &midiNote, 0.5f, 64.0f },
        { &quality, 0.5f, 2.0f },
        { &onOff, 0.0f, 0.0f },
        { &onOff, 0.01f, 1.0f },
    };

    // Neighbouring floats near 25000 are about 0.002 apart, so the tolerance grows with the
    // expected value; that row is allowed 0.027.
    for (const auto& c : cases)
        EXPECT_NEAR (c.range->convertFrom0to1 (c.input), c.expected, 2.0e-3f + std::abs (c.expected) * 1.0e-6f) << "position " << c.input << " unit " << c.range->unit;
}

// The lists hold only values that can come back. An odd number in the even range would return as
// an even one, and 0.3 in the on/off range as 1.
TEST_F (ParameterRangeTest, ValuesSurviveTheTripThroughTheNormalisedPosition)
{
    struct RoundTrip
    {
        const ParameterRange* range;
        std::vector<float> values;
    };

    const std::vector<RoundTrip> cases {
        { &linear, { -60.0f, -12.5f, 0.0f, 20.0f } },
        { &power, { 0.001f, 0.5f, 3.0f, 48.0f, 100.0f } },
        { &powerSym, { -60.0f, -0.5f, 0.0f, 0.25f, 20.0f } },
        { &powerSymOffCentre, { -4.0f, 0.0f, 1.0f, 1.5f, 4.0f } },
        { &logRange, { 0.01f, 0.5f, 1.0f, 37.0f, 100.0f } },
        { &frequency, { 10.0f, 440.0f, 999.9f, 25000.0f } },
        { &integer, { 1.0f, 2.0f, 15.0f, 16.0f } },
        { &evenInt, { 2.0f, 8.0f, 16.0f } },
        { &midiNote, { 0.0f, 60.0f, 127.0f } },
        { &quality, { 0.0f, 1.0f, 2.0f, 3.0f } },
        { &onOff, { 0.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        // A position error turns into a value error in proportion to the width of the range, so
        // the tolerance follows it: about 0.05 for the frequency range.
        const auto span = c.range->maximum - c.range->minimum;

        for (const auto value : c.values)
            EXPECT_NEAR (c.range->convertFrom0to1 (c.range->convertTo0to1 (value)), value, 2.0e-6f * span + 1.0e-6f)
                << "value " << value << " unit " << c.range->unit;
    }
}

struct TextCase
{
    const ParameterRange* range;
    float value;
    const char* expected;
};

TEST_F (ParameterRangeTest, GetTextWritesWordsAndNumbersPerClass)
{
    // The word rows bracket a tolerance in position, not in value. 0.00105 and 99.81 lie about
    // 0.0007 and 0.00095 from their ends and become words; 0.0012 and 99.7 lie about 0.0014 and
    // 0.0015 away and stay numbers. The switch writes "on" for positive values, so -1 and NaN read
    // "off" although convertTo0to1 puts them at 1.
    const std::vector<TextCase> cases {
        { &linear, -12.34f, "-12.3" },
        { &linear, 3.0f, "3" },
        { &powerWithWords, 0.001f, "0" },
        { &powerWithWords, 0.00105f, "0" },
        { &powerWithWords, 0.0012f, "0.00" },
        { &powerWithWords, 99.81f, "\xe2\x88\x9e" },
        { &powerWithWords, 99.7f, "99.7" },
        { &powerWithWords, 3.0f, "3" },
        { &frequency, 999.0f, "999" },
        { &frequency, 1000.0f, "1" },
        { &frequency, 1500.0f, "1.5" },
        { &frequency, 999.95f, "1.00" }, // kHz, not exact, so the zeros stay
        { &frequency, 12345.0f, "12.3" },
        { &integer, 2.5f, "2" }, // ties to even
        { &integer, 3.5f, "4" },
        { &integer, -0.4f, "0" },
        { &evenInt, 3.0f, "4" },
        { &evenInt, 2.9f, "2" },
        { &midiNote, 60.0f, "C4" },
        { &midiNote, 0.0f, "C-1" },
        { &midiNote, 127.0f, "G9" },
        { &midiNote, 61.4f, "C#4" },
        { &midiNote, 128.0f, "" },
        { &midiNote, -0.6f, "C-1" }, // truncation toward zero
        { &midiNote, -1.5f, "" },
        { &midiNote, nan, "" },
        { &quality, 2.4f, "naive" },
        { &quality, 3.0f, "max" },
        { &quality, 7.0f, "7" },
        { &quality, -1.0f, "-1" },
        { &onOff, 1.0f, "on" },
        { &onOff, 0.2f, "on" },
        { &onOff, 0.0f, "off" },
        { &onOff, -1.0f, "off" },
        { &onOff, nan, "off" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.range->getText (c.value), juce::String::fromUTF8 (c.expected)) << "value " << c.value << " unit " << c.range->unit;
}

// The unit has to change at the same value as the number from getText, or 999.95 would appear as
// 1.00 Hz. The limit 999.9 itself already counts as kilohertz.
TEST_F (ParameterRangeTest, FrequencyUnitSwitchesToKilohertzAt999Point9)
{
    EXPECT_EQ (frequency.getUnit (999.8f), "Hz");
    EXPECT_EQ (frequency.getUnit (999.9f), "kHz");
    EXPECT_EQ (frequency.getUnit (25000.0f), "kHz");
    EXPECT_EQ (frequency.getUnit (nan), "Hz");
    EXPECT_EQ (linear.getUnit (1000.0f), "dB");
    EXPECT_TRUE (frequency.isFrequency());
    // The class decides this and not the unit text, as this range is labelled Hz too.
    EXPECT_FALSE (logRange.isFrequency());
}

struct ParseCase
{
    const ParameterRange* range;
    const char* text;
    float expected;
};

TEST_F (ParameterRangeTest, GetValueForTextReadsWordsNumbersAndNotes)
{
    // The number after the sign counts cents, hundredths of a semitone, so 50 is half a semitone
    // and "a4+50" lies near 452.9 Hz.
    const auto quarterToneAboveA4 = 440.0f * std::exp2 (0.5f / 12.0f);

    // Reading does not in general limit the result: "abc" gives 0 on the integer range that starts
    // at 1, and the huge number ends far above 16. Code that needs a value within the bounds must
    // limit it afterwards. The MIDI note range differs and turns "200" into 127. For the named
    // entries part of a name is enough, so "ax" finds "max", and a number such as "2" is taken as
    // the index.
    const std::vector<ParseCase> cases {
        { &linear, "12,5 dB", 12.5f },
        { &linear, "  -3", -3.0f },
        { &linear, "abc", 0.0f },
        { &linear, "", 0.0f },
        { &powerWithWords, "\xe2\x88\x9e", 100.0f },
        { &powerWithWords, "0", 0.001f }, // the word wins over the number
        { &powerWithWords, "7.5", 7.5f },
        { &frequency, "1.5k", 1500.0f },
        { &frequency, "1.5 kHz", 1500.0f },
        { &frequency, "2,5k", 2500.0f },
        { &frequency, "440", 440.0f },
        { &frequency, "a4", 440.0f },
        { &frequency, "A4", 440.0f },
        { &frequency, "a4+50", quarterToneAboveA4 },
        { &frequency, "a4-50", 440.0f * std::exp2 (-0.5f / 12.0f) },
        { &frequency, "a5", 880.0f },
        { &frequency, "xyz", 0.0f },
        { &frequency, "k", 0.0f },
        { &integer, "7", 7.0f },
        { &integer, " 2.7", 2.0f },
        { &integer, "abc", 0.0f },
        { &integer, "99999999999", 2147483647.0f }, // saturated, not overflowed
        { &evenInt, "5", 6.0f },
        { &evenInt, "-5", -6.0f },
        { &evenInt, "3", 4.0f },
        { &evenInt, "4", 4.0f },
        { &midiNote, "c4", 60.0f },
        { &midiNote, "c#-1", 1.0f },
        { &midiNote, "Bb3", 58.0f },
        { &midiNote, "64", 64.0f },
        { &midiNote, "200", 127.0f },
        { &midiNote, "-5", 0.0f },
        { &quality, "naive", 2.0f },
        { &quality, "HIGH", 1.0f }, // the exact match comes before "higher", which contains it
        { &quality, "hig", 0.0f },
        { &quality, "ax", 3.0f },
        { &quality, "2", 2.0f },
        { &quality, "", 0.0f },
        { &onOff, "true", 1.0f },
        { &onOff, "yes", 1.0f },
        { &onOff, "ON", 1.0f },
        { &onOff, "off", 0.0f },
        { &onOff, "false", 0.0f },
        { &onOff, "no", 0.0f },
        { &onOff, "Yes", 0.0f }, // the leading "y" rule is case-sensitive
        { &onOff, "none", 0.0f },
        { &onOff, "on/off", 0.0f },
        { &onOff, "0,5", 0.5f },
        { &onOff, "1", 1.0f },
    };

    // The tolerance is purely relative, so an expected 0 has to be met exactly.
    for (const auto& c : cases)
        EXPECT_NEAR (c.range->getValueForText (juce::String::fromUTF8 (c.text)), c.expected, std::abs (c.expected) * 1.0e-6f)
            << "text \"" << c.text << "\" unit " << c.range->unit;
}

TEST_F (ParameterRangeTest, NonFiniteOrOversizedNumbersInTextReadAsNonNumericText)
{
    // None of these may hand a non-finite value on to a parameter.
    const std::vector<const ParameterRange*> ranges { &linear, &power, &powerSym, &logRange, &frequency,
                                                      &integer, &evenInt, &midiNote, &quality, &onOff };

    // Common number parsers accept these spellings and return NaN or infinity. The answer has to
    // be the 0 that "abc" gets, even where 0 lies below the range, as for frequency.
    for (const auto* range : ranges)
        for (const auto* text : { "nan", "NaN", "-nan", "inf", "-inf", "+inf", "Infinity", " inf" })
            EXPECT_EQ (range->getValueForText (text), 0.0f) << "text \"" << text << "\" unit " << range->unit;

    // Ranges that read a decimal number: beyond the float range is no number either.
    for (const auto* range : std::vector<const ParameterRange*> { &linear, &logRange, &frequency, &onOff })
        for (const auto* text : { "1e39", "-1e39", "1e999" })
            EXPECT_EQ (range->getValueForText (text), 0.0f) << "text \"" << text << "\" unit " << range->unit;

    // Integer ranges read only the leading digits, which stay finite.
    for (const auto* range : ranges)
        EXPECT_TRUE (std::isfinite (range->getValueForText ("1e39"))) << range->unit;

    // 1e36 still fits a float, whose largest value is about 3.4e38, but 1000 times as much does
    // not, so checking the number before the k is applied is not enough.
    EXPECT_EQ (frequency.getValueForText ("1e36k"), 0.0f);
    EXPECT_EQ (frequency.getValueForText ("a4+nan"), 440.0f);
    EXPECT_EQ (frequency.getValueForText ("a4+inf"), 440.0f);
    // The cents are finite here but amount to about 8333 octaves. The whole text then reads as 0,
    // whereas cents that are not finite leave the bare note standing.
    EXPECT_EQ (frequency.getValueForText ("a4+1e7"), 0.0f); // would overflow a float
}

// What a host slot may hold: values within the bounds pass (in single precision); NaN takes the
// default (itself limited to the bounds), anything outside the bounds the nearest end.
TEST_F (ParameterRangeTest, LimitValueKeepsValuesWithinTheBoundsAndFinite)
{
    ParameterRange withDefault ("dB", -60.0f, 20.0f);
    withDefault.defaultValue = -6.0f;
    ParameterRange defaultOutside ("Hz", 10.0f, 25000.0f); // default 0, below the bounds

    struct Case
    {
        const ParameterRange* range;
        double input;
        float expected;
    };

    const double inf = std::numeric_limits<double>::infinity();
    // 20.000000000001 narrows to exactly 20 and passes, while 20.01 stays above the bound and is
    // cut. For defaultOutside, NaN first becomes the default 0, which is then raised to 10.
    const Case cases[] = {
        { &withDefault, -12.5, -12.5f },
        { &withDefault, -60.0, -60.0f },
        { &withDefault, 20.0, 20.0f },
        { &withDefault, 20.000000000001, 20.0f }, // the bound in single precision
        { &withDefault, 20.01, 20.0f },
        { &withDefault, -1.0e30, -60.0f },
        { &withDefault, 1.0e300, 20.0f },
        { &withDefault, std::numeric_limits<double>::quiet_NaN(), -6.0f },
        { &withDefault, inf, 20.0f },
        { &withDefault, -inf, -60.0f },
        { &defaultOutside, std::numeric_limits<double>::quiet_NaN(), 10.0f },
        { &defaultOutside, 30000.0, 25000.0f },
        { &defaultOutside, 0.0, 10.0f },
        { &defaultOutside, inf, 25000.0f },
        { &quality, 3.0, 3.0f },
        { &quality, 7.0, 3.0f },
        { &onOff, 1.0, 1.0f },
        { &onOff, -inf, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.range->limitValue (c.input), c.expected) << c.input << " " << c.range->unit;
}

TEST_F (ParameterRangeTest, NoteNamesFollowTheTuningReference)
{
    // The shared range was built before this call, so the reference has to be looked up when the
    // text is read. A plain number is not scaled by it.
    setTuningReferenceA4 (442.0);
    EXPECT_FLOAT_EQ (frequency.getValueForText ("a4"), 442.0f);
    EXPECT_FLOAT_EQ (frequency.getValueForText ("a3"), 221.0f);
    EXPECT_FLOAT_EQ (frequency.getValueForText ("442"), 442.0f);
}

TEST_F (ParameterRangeTest, SettingTheTuningReferenceLimitsItTo400To500Hz)
{
    struct TuningCase
    {
        double setting;
        double expected;
    };

    // The order matters for the last row: the row before it leaves the reference at 400, so 440
    // can only come from a fixed default and not from keeping the previous value.
    const std::vector<TuningCase> cases {
        { 440.0, 440.0 },
        { 442.0, 442.0 },
        { 380.0, 400.0 },
        { 520.0, 500.0 },
        { 400.0, 400.0 },
        { 500.0, 500.0 },
        { 440.3, static_cast<double> (440.3f) }, // taken in single precision
        { std::numeric_limits<double>::infinity(), 500.0 },
        { -std::numeric_limits<double>::infinity(), 400.0 },
        { std::numeric_limits<double>::quiet_NaN(), 440.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (setTuningReferenceA4 (c.setting), c.expected) << c.setting;
        EXPECT_EQ (tuningReferenceA4.load(), c.expected) << c.setting;
        EXPECT_EQ (tuningReferenceA4Log2.load(), std::log2 (c.expected)) << c.setting;
    }

    setTuningReferenceA4 (440.0);
    EXPECT_EQ (tuningReferenceA4Log2.load(), 8.78135971352466);
    EXPECT_DOUBLE_EQ (noteToFrequency (69.0), 440.0);
    EXPECT_DOUBLE_EQ (noteToFrequency (81.0), 880.0);
    EXPECT_DOUBLE_EQ (frequencyToNote (220.0), 57.0);
}

TEST (ParseNoteName, ReadsLetterAccidentalAndOctave)
{
    struct NoteCase
    {
        const char* text;
        int expected;
    };

    // The number is 12 * (octave + 1) plus the place of the letter, moved by the accidental: "bb3"
    // is 48 + 11 - 1 = 58, its second b being the flat. Results are limited to 0 to 127, so "b9",
    // 131 by this sum, gives 127. "ab" has no digits and counts as octave 0, 12 + 9 - 1 = 20,
    // whereas the bare "c" gives -1, the answer for text that is no note.
    const std::vector<NoteCase> cases {
        { "c4", 60 }, { "C4", 60 }, { "a4", 69 }, { "c#-1", 1 }, { "bb3", 58 }, { "Cb4", 59 },
        { "b-1", 11 }, { "g9", 127 }, { "b9", 127 }, { "c-2", 0 }, { "ab", 20 },
        { "c99999999999", 127 }, { "c-99999999999", 0 },
        { "c", -1 }, { "", -1 }, { "h4", -1 }, { "4c", -1 }, { "nan", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseNoteName (c.text), c.expected) << c.text;
}

TEST_F (ParameterRangeTest, StepsAndDiscretenessPerClass)
{
    struct StepsCase
    {
        const ParameterRange* range;
        int steps;
        bool discrete;
    };

    // 0 steps stands for a continuous range. Neither answer follows from the other: the integer
    // ranges count their steps and still do not report themselves as discrete.
    const std::vector<StepsCase> cases {
        { &linear, 0, false },
        { &power, 0, false },
        { &frequency, 0, false },
        { &integer, 16, false },
        { &evenInt, 16, false }, // counts the odd values too
        { &midiNote, 128, false },
        { &quality, 4, true },
        { &onOff, 2, true },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.range->getNumSteps(), c.steps) << c.range->unit << " " << c.steps;
        EXPECT_EQ (c.range->isDiscrete(), c.discrete) << c.range->unit << " " << c.steps;
    }
}

TEST_F (ParameterRangeTest, TextFunctionsReplaceTheClassTexts)
{
    ParameterRange r ("ms", 0.0f, 10.0f);
    r.addSpecialValue (0.0f, "off");
    r.valueToText = [] (float v) { return "v" + juce::String (juce::roundToInt (v)); };
    // Gives 42 only for three characters with a dot in the middle, which shows that "1,5" arrives
    // as "1.5". "off" has no dot and gives -1, where the word added above would have given 0.
    r.textToValue = [] (const juce::String& t) { return t.length() == 3 && t[1] == '.' ? 42.0f : -1.0f; };
    r.displayText = [] (float) { return juce::String ("shown"); };

    EXPECT_EQ (r.getText (0.0f), "v0");        // the function even wins over the word
    EXPECT_EQ (r.getValueForText ("1,5"), 42.0f); // after the decimal-comma step
    EXPECT_EQ (r.getValueForText ("off"), -1.0f);
    EXPECT_EQ (r.getDisplayText (3.0f), "shown");

    r.displayText = nullptr;
    EXPECT_EQ (r.getDisplayText (3.0f), "v3");
}

TEST_F (ParameterRangeTest, AddingAWordAtAnExistingValueReplacesIt)
{
    ParameterRangePower r ("dB", 0.0f, 60.0f, 2.0f);
    r.addSpecialValue (60.0f, "max");
    r.addSpecialValue (0.0f, "off");
    // Takes the place of "max" instead of being appended, so the list keeps two entries in their
    // old order.
    r.addSpecialValue (60.0f, "top");

    ASSERT_EQ (r.specialValues.size(), 2u);
    EXPECT_EQ (r.specialValues[0].text, "top");
    EXPECT_EQ (r.specialValues[0].normalisedValue, 1.0f);
    EXPECT_EQ (r.getText (60.0f), "top");
    EXPECT_EQ (r.getValueForText ("TOP"), 60.0f);
}

TEST_F (ParameterRangeTest, SetRangeTellsListenersOnlyOfRealChangesAndLogRangesFollow)
{
    struct Counter : ParameterRange::Listener
    {
        void rangeChanged() override { ++calls; }
        int calls = 0;
    };

    Counter counter;
    ParameterRangeLog r ("Hz", 1.0f, 16.0f);
    r.addListener (&counter);

    r.setRange ({ 1.0f, 16.0f });
    EXPECT_EQ (counter.calls, 0);

    r.setRange ({ 2.0f, 32.0f });
    EXPECT_EQ (counter.calls, 1);
    EXPECT_EQ (r.minimum, 2.0f);
    EXPECT_EQ (r.maximum, 32.0f);
    // 8 lies 2 of 4 octaves above the new minimum. Logarithms left over from the range 1 to 16
    // would give 3 of 4, or 0.75.
    EXPECT_FLOAT_EQ (r.convertTo0to1 (8.0f), 0.5f);
    EXPECT_FLOAT_EQ (r.convertFrom0to1 (1.0f), 32.0f);

    r.removeListener (&counter);
    r.setRange ({ 1.0f, 4.0f });
    EXPECT_EQ (counter.calls, 1);
}

TEST_F (ParameterRangeTest, MirroredDisplayPointsAppendNegatedNonZeroMarks)
{
    ParameterRange r ({}, -1.0f, 1.0f);
    // The lists become levels 0, 1 and 2. The negated marks follow the originals in the same
    // order, and 0 has no twin because it would mark the same spot twice, which makes 5 + 4 = 9
    // points.
    r.setDisplayPoints (true, { 0.0f, 1.0f }, { 0.5f }, { 0.25f, 0.75f });

    const std::vector<std::pair<float, int>> expected {
        { 0.0f, 0 }, { 1.0f, 0 }, { 0.5f, 1 }, { 0.25f, 2 }, { 0.75f, 2 },
        { -1.0f, 0 }, { -0.5f, 1 }, { -0.25f, 2 }, { -0.75f, 2 },
    };

    ASSERT_EQ (r.displayPoints.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (r.displayPoints[i].value, expected[i].first) << i;
        EXPECT_EQ (r.displayPoints[i].level, expected[i].second) << i;
    }

    r.setDisplayPoints (false, { 3.0f });
    ASSERT_EQ (r.displayPoints.size(), 1u);
}

} // namespace
