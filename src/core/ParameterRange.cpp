/*
 * Converts a parameter between its real value, a position from 0 to 1, and the text a user reads
 * or types. The base class maps linearly and keeps the bounds, special values, display points and
 * listeners; derived classes bend the mapping or restrict it to whole numbers, notes, choices or a
 * switch. The hooks valueToText and textToValue are consulted by the base text methods alone, so a
 * class with its own text methods bypasses them. Typed text is not held to the bounds in general;
 * limitValue is the separate step for that. Built-in parsing turns unreadable text into 0, while
 * parseNoteName reports it as -1.
 */
#include "core/ParameterRange.h"

#include "core/FormatNumber.h"
#include "core/Tuning.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

namespace plkv
{

namespace
{
    /** The last "," becomes "." so that a decimal comma is accepted. */
    juce::String withDecimalPoint (const juce::String& text)
    {
        // Replacing just the last comma makes "1,5" read as 1.5; it also means "1,000" reads as 1,
        // because a comma is never taken as a thousands separator.
        const auto comma = text.lastIndexOfChar (',');
        return comma >= 0 ? text.replaceSection (comma, 1, ".") : text;
    }

    bool fitsFloat (double value) noexcept
    {
        // The check has to come before a cast to float, since converting a double beyond the float
        // range is undefined in C++.
        return std::isfinite (value) && std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
    }

    /** The leading decimal number of a text, 0 when there is none. "nan", "inf" and numbers
        beyond the float range count as no number: they must never become a parameter value. */
    double readLeadingNumber (const juce::String& text)
    {
        const auto value = text.getDoubleValue();
        return fitsFloat (value) ? value : 0.0;
    }

    /** C atoi rules (leading white space, a sign, digits), saturated instead of overflowing. */
    int readLeadingInt (const juce::String& text)
    {
        const auto value = std::strtol (text.toRawUTF8(), nullptr, 10);
        // Where long has 64 bits the clamp does the saturating; where it has 32 bits strtol has
        // already stopped at the limits.
        return static_cast<int> (std::clamp (value, static_cast<long> (INT_MIN), static_cast<long> (INT_MAX)));
    }

    float toFloatOrZero (double value) noexcept
    {
        return fitsFloat (value) ? static_cast<float> (value) : 0.0f;
    }

    /** Decimal text of a whole number held in a float; never "-0". */
    juce::String integerText (float wholeNumber)
    {
        // Infinity and NaN have no whole-number text, so they are left to formatNumber.
        if (! std::isfinite (wholeNumber))
            return formatNumber (wholeNumber, 1, false, false);

        char buffer[64];
        // Adding 0.0 turns a negative zero into a positive one, which keeps the sign out of the
        // text. The largest float has 39 digits, so the buffer holds any finite input with sign
        // and terminator.
        std::snprintf (buffer, sizeof (buffer), "%.0f", static_cast<double> (wholeNumber) + 0.0);
        return buffer;
    }

    /** Deliberately exact: bounds and word values are compared as stored. */
    bool exactlyEqual (float a, float b) noexcept
    {
        return std::equal_to<float>() (a, b);
    }

    /** Nearest integer, ties to even. */
    float roundHalfEven (float value) noexcept
    {
        // nearbyint follows the current rounding mode, whose default sends ties to even: 2.5 gives
        // 2 and 3.5 gives 4.
        return std::nearbyint (value);
    }
} // namespace

//==============================================================================
ParameterRange::ParameterRange (const juce::String& unitText, juce::Range<float> bounds)
{
    // The qualified call states what happens in a constructor anyway: an override in a derived
    // class does not run yet. A class that derives further data from the bounds must compute it in
    // its own constructor.
    ParameterRange::setRange (bounds);
    unit = unitText;
}

// juce::Range raises an end below its start to the start, so bounds given in reverse order arrive
// as an empty range.
ParameterRange::ParameterRange (const juce::String& unitText, float minimumValue, float maximumValue)
    : ParameterRange (unitText, juce::Range<float> (minimumValue, maximumValue))
{
}

float ParameterRange::convertTo0to1 (float value) const noexcept
{
    // The bounds must differ, as their distance is the divisor. Nothing is clamped: with bounds
    // 0..10 a value of 12 gives 1.2.
    return (value - minimum) / (maximum - minimum);
}

float ParameterRange::convertFrom0to1 (float normalised) const noexcept
{
    return minimum + (maximum - minimum) * normalised;
}

// The hook has the first say, then a special value close to this one, then the plain number.
juce::String ParameterRange::getText (float value) const
{
    if (valueToText)
        return valueToText (value);

    if (const auto* special = findSpecialValueAt (value))
        return special->text;

    return getNumberText (value);
}

// Mirrors the order of getText so that a displayed special text can be typed back. The hook
// receives the text with its decimal comma already replaced.
float ParameterRange::getValueForText (const juce::String& text) const
{
    const auto t = withDecimalPoint (text);

    if (textToValue)
        return textToValue (t);

    if (const auto* special = findSpecialValueNamed (t))
        return special->value;

    return static_cast<float> (readLeadingNumber (t));
}

int ParameterRange::getNumSteps() const noexcept { return 0; }

// Forces any double into the bounds, whichever of the two is larger. With bounds 0..10, 12 gives
// 10 and -3 gives 0.
float ParameterRange::limitValue (double value) const noexcept
{
    const auto low = std::min (minimum, maximum);
    const auto high = std::max (minimum, maximum);

    // NaN must be caught first: it fails both comparisons below and would otherwise be returned as
    // the value. A finite default takes its place, itself held to the bounds; without one the
    // lower bound does.
    if (std::isnan (value))
        return std::isfinite (defaultValue) ? std::clamp (defaultValue, low, high) : low;

    // Compared in double precision, so that no value beyond the float range is converted.
    if (value <= static_cast<double> (low))
        return low;

    if (value >= static_cast<double> (high))
        return high;

    return static_cast<float> (value);
}

juce::String ParameterRange::getUnit (float) const { return unit; }

bool ParameterRange::isFrequency() const noexcept { return false; }

void ParameterRange::setRange (const juce::Range<float>& newBounds)
{
    // Unchanged bounds end here, so listeners hear about real changes only.
    if (exactlyEqual (newBounds.getStart(), minimum) && exactlyEqual (newBounds.getEnd(), maximum))
        return;

    minimum = newBounds.getStart();
    maximum = newBounds.getEnd();

    // A listener may deregister itself while being told.
    const auto toTell = listeners;
    // The loop runs over the copy, so a listener added during the round is first told at the next
    // change.
    for (auto* listener : toTell)
        listener->rangeChanged();
}

bool ParameterRange::isDiscrete() const noexcept { return false; }

juce::String ParameterRange::getDisplayText (float value) const
{
    if (displayText)
        return displayText (value);

    return getText (value);
}

// Each value has at most one entry: adding the same value again replaces its text. The position is
// stored along with it, computed from the bounds in force at this call, so the bounds are to be
// set before special values are added.
void ParameterRange::addSpecialValue (float value, const juce::String& text)
{
    for (auto& special : specialValues)
    {
        if (exactlyEqual (special.value, value))
        {
            special.normalisedValue = convertTo0to1 (value);
            special.text = text;
            return;
        }
    }

    specialValues.push_back ({ value, convertTo0to1 (value), text });
}

// Replaces all earlier points. The list a value comes from becomes its level, 0 to 2; with mirror,
// each non-zero point is repeated with the opposite sign at the same level. For example, level0 of
// 0 and 10 gives 0, 10 and -10.
void ParameterRange::setDisplayPoints (bool mirror,
                                       const std::vector<float>& level0,
                                       const std::vector<float>& level1,
                                       const std::vector<float>& level2)
{
    displayPoints.clear();

    int level = 0;
    for (const auto* list : { &level0, &level1, &level2 })
    {
        for (auto value : *list)
            displayPoints.push_back ({ value, level });

        ++level;
    }

    if (mirror)
    {
        // The count is taken before the loop grows the vector; otherwise the mirrored points would
        // be mirrored in turn and the loop would not end.
        const auto count = displayPoints.size();
        for (size_t i = 0; i < count; ++i)
        {
            // A copy, not a reference, because push_back may reallocate the vector that holds the
            // point.
            const auto point = displayPoints[i];
            // Zero is its own mirror image and would appear twice.
            if (point.value != 0.0f)
                displayPoints.push_back ({ -point.value, point.level });
        }
    }
}

void ParameterRange::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.insert (listener);
}

void ParameterRange::removeListener (Listener* listener)
{
    listeners.erase (listener);
}

// Compares positions rather than values, so the tolerance scales with the range: on a linear
// 0..100 range a special value at 50 is found from just above 49.9 to just below 50.1. If several
// are close enough, the one added first wins.
const ParameterRange::SpecialValue* ParameterRange::findSpecialValueAt (float value) const noexcept
{
    if (specialValues.empty())
        return nullptr;

    const auto position = convertTo0to1 (value);

    for (const auto& special : specialValues)
        if (std::abs (special.normalisedValue - position) < 0.001f)
            return &special;

    return nullptr;
}

// The whole text has to match, ignoring case; a part of a special text is not enough.
const ParameterRange::SpecialValue* ParameterRange::findSpecialValueNamed (const juce::String& text) const noexcept
{
    for (const auto& special : specialValues)
        if (special.text.equalsIgnoreCase (text))
            return &special;

    return nullptr;
}

juce::String ParameterRange::getNumberText (double value) const
{
    return formatNumber (value, significantDigits, false, true);
}

//==============================================================================
ParameterRangePower::ParameterRangePower (const juce::String& unitText, juce::Range<float> bounds, float curveExponent)
    : ParameterRange (unitText, bounds), exponent (curveExponent)
{
}

ParameterRangePower::ParameterRangePower (const juce::String& unitText, float minimumValue, float maximumValue, float curveExponent)
    : ParameterRangePower (unitText, juce::Range<float> (minimumValue, maximumValue), curveExponent)
{
}

// Inverse of the power curve. With bounds 0..100 and exponent 2, the value 25 gives a fraction of
// 0.25 and, by the square root, position 0.5; convertFrom0to1 squares 0.5 and returns 25.
float ParameterRangePower::convertTo0to1 (float value) const noexcept
{
    auto t = (value - minimum) / std::abs (maximum - minimum);

    // Clamping comes before the power, since a negative base with a fractional exponent gives NaN.
    // As a result, values outside the bounds land on 0 or 1 here, unlike in the linear mapping.
    if (t < 0.0f)
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;

    return std::pow (t, 1.0f / exponent);
}

// The position must not be negative, for the same reason: pow would give NaN with a fractional
// exponent.
float ParameterRangePower::convertFrom0to1 (float normalised) const noexcept
{
    return minimum + (maximum - minimum) * std::pow (normalised, exponent);
}

//==============================================================================
ParameterRangePowerSym::ParameterRangePowerSym (const juce::String& unitText, juce::Range<float> bounds, float curveCentre, float curveExponent)
    : ParameterRange (unitText, bounds), centre (curveCentre), exponent (curveExponent)
{
}

ParameterRangePowerSym::ParameterRangePowerSym (const juce::String& unitText, float minimumValue, float maximumValue, float curveCentre, float curveExponent)
    : ParameterRangePowerSym (unitText, juce::Range<float> (minimumValue, maximumValue), curveCentre, curveExponent)
{
}

// Puts the centre at position 0.5 and bends each half separately, so the halves may span different
// distances. With bounds -24..24, centre 0 and exponent 2, the value 6 gives 0.25, then 0.5, then
// position 0.75; -6 gives 0.25. The centre must lie strictly between the bounds, or one half has
// no width to divide by.
float ParameterRangePowerSym::convertTo0to1 (float value) const noexcept
{
    if (value >= centre)
        return 0.5f + 0.5f * std::pow ((value - centre) / (maximum - centre), 1.0f / exponent);

    // Below the centre both differences are negative, so the quotient is positive and pow is well
    // defined.
    return 0.5f - 0.5f * std::pow ((value - centre) / (minimum - centre), 1.0f / exponent);
}

float ParameterRangePowerSym::convertFrom0to1 (float normalised) const noexcept
{
    // Stretches 0..1 to -1..1 so that the sign selects the half and the magnitude feeds the power.
    // In the example above, position 0.25 gives s = -0.5, 0.5 squared is 0.25, and the result is
    // -6.
    const auto s = 2.0f * normalised - 1.0f;

    if (s >= 0.0f)
        return centre + (maximum - centre) * std::pow (s, exponent);

    return centre + (minimum - centre) * std::pow (-s, exponent);
}

//==============================================================================
ParameterRangeLog::ParameterRangeLog (const juce::String& unitText, juce::Range<float> bounds)
    : ParameterRange (unitText, bounds)
{
    // The logarithm of zero or of a negative bound is not a usable number. The assertion acts in
    // debug builds only.
    jassert (bounds.getStart() > 0.0f);
    // Needed here because the base constructor stores the bounds through its own setRange, which
    // knows nothing of these constants.
    updateLogConstants();
}

ParameterRangeLog::ParameterRangeLog (const juce::String& unitText, float minimumValue, float maximumValue)
    : ParameterRangeLog (unitText, juce::Range<float> (minimumValue, maximumValue))
{
}

// Equal ratios cover equal distances: with bounds 20..20000, the value 200 is one of three decades
// up and gives 1/3. The floor of 0.000001 keeps the logarithm finite for zero and negative values,
// which then give a position far below 0.
float ParameterRangeLog::convertTo0to1 (float value) const noexcept
{
    return (std::log2 (std::max (value, 0.000001f)) - log2Min) * inverseLog2Span;
}

float ParameterRangeLog::convertFrom0to1 (float normalised) const noexcept
{
    return std::exp2 (normalised * log2Span + log2Min);
}

void ParameterRangeLog::setRange (const juce::Range<float>& newBounds)
{
    ParameterRange::setRange (newBounds);
    updateLogConstants();
}

// Keeps the three numbers that both conversions need, with the reciprocal saving a division per
// call. They depend on the bounds alone and must be recomputed whenever those change.
void ParameterRangeLog::updateLogConstants() noexcept
{
    log2Min = std::log2 (minimum);
    log2Span = std::log2 (maximum / minimum);
    inverseLog2Span = 1.0f / log2Span;
}

//==============================================================================
ParameterRangeFrequency::ParameterRangeFrequency (const juce::String& unitText, juce::Range<float> bounds)
    : ParameterRangeLog (unitText, bounds)
{
}

ParameterRangeFrequency::ParameterRangeFrequency (const juce::String& unitText, float minimumValue, float maximumValue)
    : ParameterRangeLog (unitText, minimumValue, maximumValue)
{
}

// Switching to kHz at 999.9 rather than 1000 keeps most values near 1000 from printing "1000 Hz".
static constexpr float kiloHertzThreshold = 999.9f;

// Above the threshold the number is scaled to match the unit: 2500 gives the number 2.5, and
// getUnit gives "kHz". Both methods must use the same threshold, or number and unit would
// disagree.
juce::String ParameterRangeFrequency::getText (float value) const
{
    if (const auto* special = findSpecialValueAt (value))
        return special->text;

    if (value >= kiloHertzThreshold)
        return getNumberText (static_cast<double> (value) * 0.001);

    return getNumberText (value);
}

// Tries a special text, then a number, then a note name. A "k" anywhere after a number means
// thousands, so "2.5 kHz" gives 2500.
float ParameterRangeFrequency::getValueForText (const juce::String& text) const
{
    const auto t = withDecimalPoint (text);

    if (const auto* special = findSpecialValueNamed (t))
        return special->value;

    const auto number = readLeadingNumber (t);

    // Zero stands for "no number found". A typed "0" therefore also goes on to the note parser, is
    // rejected there and still ends as 0.
    if (number != 0.0)
        return toFloatOrZero (t.containsIgnoreCase ("k") ? number * 1000.0 : number);

    // A note name, optionally followed by a cent offset: "a4", "a4+50", "c#3-20".
    auto noteText = t;
    double cents = 0.0;

    auto split = t.indexOfChar ('+');
    if (split < 0)
        split = t.indexOfChar ('-');

    if (split >= 0)
    {
        // The substring keeps the sign, so "-20" is read as a negative offset.
        cents = readLeadingNumber (t.substring (split));
        noteText = t.substring (0, split);
    }

    const auto note = parseNoteName (noteText);
    if (note < 0)
        return 0.0f;

    // A relaxed load is enough, because the tuning is one independent number and no other data is
    // read on the strength of it.
    const auto a4 = tuningReferenceA4.load (std::memory_order_relaxed);
    // Note 69 is the reference A4, 12 semitones double the frequency, and 100 cents make a
    // semitone. With A4 at 440, "a4+50" gives 440 * 2^(0.5 / 12), about 452.9. An offset so large
    // that the result leaves the float range gives 0.
    return toFloatOrZero (a4 * std::exp2 ((cents * 0.01 + note - 69.0) / 12.0));
}

juce::String ParameterRangeFrequency::getUnit (float value) const
{
    return value >= kiloHertzThreshold ? "kHz" : "Hz";
}

bool ParameterRangeFrequency::isFrequency() const noexcept { return true; }

//==============================================================================
ParameterRangeInt::ParameterRangeInt (juce::Range<int> bounds, const juce::String& unitText)
    : ParameterRange (unitText, juce::Range<float>())
{
    // Set directly, since a range under construction has no listeners to tell. A float holds whole
    // numbers exactly up to 16777216.
    minimum = static_cast<float> (bounds.getStart());
    maximum = static_cast<float> (bounds.getEnd());
}

float ParameterRangeInt::convertTo0to1 (float value) const noexcept
{
    // Rounds to the nearest whole number first, halves upwards, so all values that round alike
    // share a position: with bounds 0..4, both 1.8 and 2.4 give 0.5.
    return (std::floor (value + 0.5f) - minimum) / std::abs (maximum - minimum);
}

float ParameterRangeInt::convertFrom0to1 (float normalised) const noexcept
{
    // Any position snaps to a whole number: with bounds 0..4, position 0.6 gives 2.4 and so 2.
    return std::floor (minimum + std::abs (maximum - minimum) * normalised + 0.5f);
}

juce::String ParameterRangeInt::getText (float value) const
{
    if (const auto* special = findSpecialValueAt (value))
        return special->text;

    return integerText (roundHalfEven (value));
}

float ParameterRangeInt::getValueForText (const juce::String& text) const
{
    if (const auto* special = findSpecialValueNamed (text))
        return special->value;

    // Digits are read up to the first other character, so "3,7" and "3.7" both give 3 and the
    // decimal comma needs no handling.
    return static_cast<float> (readLeadingInt (text));
}

int ParameterRangeInt::getNumSteps() const noexcept
{
    // Counts the values, not the gaps between them: 0..4 gives 5.5, cut to 5. The extra half
    // absorbs small rounding errors before the cut.
    return static_cast<int> (std::trunc (std::abs (maximum - minimum) + 1.5f));
}

//==============================================================================
ParameterRangeEvenInt::ParameterRangeEvenInt (juce::Range<int> bounds, const juce::String& unitText)
    : ParameterRangeInt (bounds, unitText)
{
}

float ParameterRangeEvenInt::convertTo0to1 (float value) const noexcept
{
    return ParameterRangeInt::convertTo0to1 (value);
}

float ParameterRangeEvenInt::convertFrom0to1 (float normalised) const noexcept
{
    const auto value = ParameterRangeInt::convertFrom0to1 (normalised);
    // An odd number moves up by one: 3 gives 4 and -3 gives -2. The upper bound is expected to be
    // even, because an odd one would be exceeded by this step.
    return std::fmod (value, 2.0f) == 0.0f ? value : value + 1.0f;
}

juce::String ParameterRangeEvenInt::getText (float value) const
{
    if (const auto* special = findSpecialValueAt (value))
        return special->text;

    // For values from zero up, this rounds to the nearest even number with odd ones going up: 5
    // gives 3.0001, cut to 3, and prints "6"; 4 gives 2.5001, cut to 2, and prints "4". The small
    // excess over a half keeps odd values clear of the cut.
    return integerText (2.0f * std::trunc (value * 0.5f + 0.5001f));
}

float ParameterRangeEvenInt::getValueForText (const juce::String& text) const
{
    if (const auto* special = findSpecialValueNamed (text))
        return special->value;

    // Halves away from zero: 5 gives 6, -5 gives -6.
    return static_cast<float> (2.0 * std::round (readLeadingInt (text) / 2.0));
}

int ParameterRangeEvenInt::getNumSteps() const noexcept
{
    return ParameterRangeInt::getNumSteps();
}

//==============================================================================
ParameterRangeMidiNote::ParameterRangeMidiNote()
    : ParameterRangeInt ({ 0, 127 })
{
}

juce::String ParameterRangeMidiNote::getText (float value) const
{
    const auto n = std::trunc (value + 0.5f);

    // Written as a negated test so that NaN, which fails every comparison, also yields an empty
    // text and never reaches the cast to int.
    if (! (n >= 0.0f && n <= 127.0f))
        return {};

    return getMidiNoteName (static_cast<int> (n));
}

float ParameterRangeMidiNote::getValueForText (const juce::String& text) const
{
    // Note names go first: "c4" gives 60. Plain digits such as "60" do not start with a note
    // letter, so they fall through to the number below.
    const auto note = parseNoteName (text);

    if (note >= 0)
        return static_cast<float> (note);

    return static_cast<float> (std::clamp (readLeadingInt (text), 0, 127));
}

//==============================================================================
ParameterRangeStrings::ParameterRangeStrings (std::vector<juce::String> choiceTexts)
    : ParameterRangeInt ({ 0, 0 }), choices (std::move (choiceTexts))
{
    jassert (! choices.empty());
    // The size is read from the member, as the parameter has been moved from. Three choices give
    // the bounds 0..2, so a value is the index of its choice.
    setRange ({ 0.0f, static_cast<float> (choices.size()) - 1.0f });
}

float ParameterRangeStrings::convertTo0to1 (float value) const noexcept
{
    return ParameterRangeInt::convertTo0to1 (value);
}

float ParameterRangeStrings::convertFrom0to1 (float normalised) const noexcept
{
    return ParameterRangeInt::convertFrom0to1 (normalised);
}

juce::String ParameterRangeStrings::getText (float value) const
{
    const auto index = roundHalfEven (value - minimum);

    // The bounds check precedes the cast and the array access; an index without a choice is shown
    // as a number instead.
    if (index >= 0.0f && index < static_cast<float> (choices.size()))
        return choices[static_cast<size_t> (index)];

    return integerText (index);
}

float ParameterRangeStrings::getValueForText (const juce::String& text) const
{
    // A full match is sought across all choices before any partial one. With "higher" listed
    // before "high", typing "high" would otherwise select "higher".
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].equalsIgnoreCase (text))
            return static_cast<float> (i);

    // Every choice contains the empty text, so without this test an empty input would select a
    // choice by a match that means nothing; it goes to the number reader instead and gives 0.
    if (text.isNotEmpty())
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].containsIgnoreCase (text))
                return static_cast<float> (i);

    return static_cast<float> (readLeadingInt (text));
}

int ParameterRangeStrings::getNumSteps() const noexcept
{
    return ParameterRangeInt::getNumSteps();
}

bool ParameterRangeStrings::isDiscrete() const noexcept { return true; }

//==============================================================================
ParameterRangeOnOff::ParameterRangeOnOff()
    : ParameterRange ({}, juce::Range<float> (0.0f, 1.0f))
{
}

float ParameterRangeOnOff::convertTo0to1 (float value) const noexcept
{
    return value == 0.0f ? 0.0f : 1.0f;
}

float ParameterRangeOnOff::convertFrom0to1 (float normalised) const noexcept
{
    return normalised == 0.0f ? 0.0f : 1.0f;
}

juce::String ParameterRangeOnOff::getText (float value) const
{
    return value > 0.0f ? "on" : "off";
}

// Starts from a number and lets words override it. The fragments cover "on", "true", "off" and
// "false". A number is returned unrounded, so "0.7" gives 0.7, which convertTo0to1 treats as on.
float ParameterRangeOnOff::getValueForText (const juce::String& text) const
{
    const auto t = withDecimalPoint (text);
    auto value = static_cast<float> (readLeadingNumber (t));

    if (t.containsIgnoreCase ("on") || t.containsIgnoreCase ("tr") || t.startsWithChar ('y'))
        value = 1.0f;

    // Checked second so that "on/off" reads as off.
    if (t.containsIgnoreCase ("of") || t.containsIgnoreCase ("fa") || t.startsWithChar ('n'))
        value = 0.0f;

    return value;
}

int ParameterRangeOnOff::getNumSteps() const noexcept { return 2; }

bool ParameterRangeOnOff::isDiscrete() const noexcept { return true; }

//==============================================================================
int parseNoteName (const juce::String& text)
{
    // Lower case throughout, so "A4" and "a4" are the same note.
    const auto lower = text.toLowerCase();
    const auto length = lower.length();

    if (length < 2)
        return -1;

    int semitone = 0;
    switch (lower[0])
    {
        case 'c': semitone = 0; break;
        case 'd': semitone = 2; break;
        case 'e': semitone = 4; break;
        case 'f': semitone = 5; break;
        case 'g': semitone = 7; break;
        case 'a': semitone = 9; break;
        case 'b': semitone = 11; break;
        default: return -1;
    }

    int accidental = 0;
    // Only the second character can be an accidental, which tells the note b from the flat sign:
    // "bb3" is b lowered by one, while "b3" has none.
    if (lower[1] == 'b')
        accidental = -1;
    else if (lower[1] == '#')
        accidental = 1;

    // The octave is the run of digits at the end, found by walking backwards. Without digits the
    // octave stays 0.
    auto digitsStart = length;
    while (digitsStart > 0 && juce::CharacterFunctions::isDigit (lower[digitsStart - 1]))
        --digitsStart;

    // Saturated: any octave beyond +-1000 is limited to 0..127 below anyway.
    int octave = 0;
    for (auto i = digitsStart; i < length; ++i)
        octave = std::min (octave * 10 + static_cast<int> (lower[i] - '0'), 1000);

    // A minus directly before the digits makes the octave negative, as in "c-1", which gives note
    // 0.
    if (digitsStart < length && digitsStart > 0 && lower[digitsStart - 1] == '-')
        octave = -octave;

    // The final 12 puts octave -1 at note 0: "a4" gives 9 + 48 + 12 = 69. "g#9" would give 128 and
    // is held at 127, so a recognised name always returns a valid note number.
    return std::clamp (semitone + 12 * octave + accidental + 12, 0, 127);
}

juce::String getMidiNoteName (int note)
{
    static constexpr const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Must precede the table access, where a negative note would give a negative index.
    if (note < 0 || note > 127)
        return {};

    // Inverse of parseNoteName, with sharps only: 69 gives entry 9 and octave 5 - 1, hence "A4".
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

} // namespace plkv
