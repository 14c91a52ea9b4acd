#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>
#include <vector>

namespace plkv
{

/** The bounds, curve and texts of one value that the user, the host or a preset can set.

    Values are kept in their own units (dB, Hz, a choice's position ...); hosts and widgets
    see them through convertTo0to1 / convertFrom0to1 as positions 0..1 and through the
    text operations. The mapping curve is chosen by the class; the texts can be replaced
    per object by the three optional functions.

    Threads: a range is completed once at start-up and only read afterwards, so every
    operation may run on any thread without locks. convertTo0to1, convertFrom0to1,
    getNumSteps, isFrequency and isDiscrete are plain single-precision arithmetic without
    allocation and are safe on the audio thread; the text operations allocate and belong
    to the message thread and the host's parameter calls.

    No operation rejects values outside the bounds; callers limit where they need to.
*/
class ParameterRange
{
public:
    /** A scale mark: a value in range units, level 0 (coarse) to 2 (finest). */
    struct DisplayPoint
    {
        float value = 0.0f;
        int level = 0;
    };

    /** A value shown as a word ("off", "∞") instead of a number. normalisedValue is
        convertTo0to1 (value) at the time the word was added. */
    struct SpecialValue
    {
        float value = 0.0f;
        float normalisedValue = 0.0f;
        juce::String text;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called by setRange after the bounds changed. */
        virtual void rangeChanged() = 0;
    };

    ParameterRange (const juce::String& unitText, juce::Range<float> bounds);
    ParameterRange (const juce::String& unitText, float minimumValue, float maximumValue);

    virtual ~ParameterRange() = default;

    ParameterRange (const ParameterRange&) = default;
    ParameterRange (ParameterRange&&) = default;
    ParameterRange& operator= (const ParameterRange&) = default;
    ParameterRange& operator= (ParameterRange&&) = default;

    /** Value in range units to its position; not limited to 0..1 (only the power curve clamps). */
    virtual float convertTo0to1 (float value) const noexcept;

    /** Position to value in range units; not limited to the bounds. */
    virtual float convertFrom0to1 (float normalised) const noexcept;

    /** Host text of a value, without the unit: valueToText when set, else a word whose
        position lies within 0.001 of the value's, else the number with significantDigits. */
    virtual juce::String getText (float value) const;

    /** Reads typed text back. A decimal comma is accepted; only the leading number counts,
        so a unit in the text is ignored. Text that does not begin with a finite number that
        fits a float (including "nan", "inf" and "-inf") reads as 0. */
    virtual float getValueForText (const juce::String& text) const;

    /** Count of discrete values; 0 for a continuous range. */
    virtual int getNumSteps() const noexcept;

    /** A value as a host slot may hold it: finite and within the bounds. NaN becomes the default
        (itself limited to the bounds), anything else outside the bounds the nearest end (+inf the
        upper, -inf the lower): the rule the value widgets apply to typed text. States, presets and
        tree writes pass through here before a slot reports them to the host. Plain arithmetic,
        safe on any thread. */
    float limitValue (double value) const noexcept;

    virtual juce::String getUnit (float value) const;

    virtual bool isFrequency() const noexcept;

    /** Stores new bounds and tells the listeners when they differ from the present ones. */
    virtual void setRange (const juce::Range<float>& newBounds);

    /** True for choice lists and switches only. */
    virtual bool isDiscrete() const noexcept;

    /** Text for widgets: displayText when set, else getText. */
    virtual juce::String getDisplayText (float value) const;

    /** Adds a word shown at a value, or replaces the word of an entry with exactly this value.
        The position is taken now, so call it after every curve member has its final value. */
    void addSpecialValue (float value, const juce::String& text);

    /** Replaces the scale marks. With mirror set, every mark that is not 0 is added again
        negated, with its level, after the given ones. */
    void setDisplayPoints (bool mirror,
                           const std::vector<float>& level0,
                           const std::vector<float>& level1 = {},
                           const std::vector<float>& level2 = {});

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    juce::Range<float> getRange() const noexcept { return { minimum, maximum }; }

    std::function<juce::String (float)> valueToText;
    std::function<float (const juce::String&)> textToValue;
    std::function<juce::String (float)> displayText;
    std::vector<DisplayPoint> displayPoints;
    int significantDigits = 3;
    std::set<Listener*> listeners;
    juce::String unit;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    std::vector<SpecialValue> specialValues;

protected:
    /** The first word whose position lies less than 0.001 from the value's, or null. */
    const SpecialValue* findSpecialValueAt (float value) const noexcept;

    /** The first word equal to the text ignoring case, or null. */
    const SpecialValue* findSpecialValueNamed (const juce::String& text) const noexcept;

    juce::String getNumberText (double value) const;
};

/** Power curve: position = ((v - min) / |max - min|)^(1 / exponent), clamped to 0..1. */
class ParameterRangePower : public ParameterRange
{
public:
    ParameterRangePower (const juce::String& unitText, juce::Range<float> bounds, float curveExponent);
    ParameterRangePower (const juce::String& unitText, float minimumValue, float maximumValue, float curveExponent);

    float convertTo0to1 (float value) const noexcept override;
    float convertFrom0to1 (float normalised) const noexcept override;

    float exponent = 1.0f;
};

/** Power curves on both sides of a centre, which sits at position 0.5. */
class ParameterRangePowerSym : public ParameterRange
{
public:
    ParameterRangePowerSym (const juce::String& unitText, juce::Range<float> bounds, float curveCentre, float curveExponent);
    ParameterRangePowerSym (const juce::String& unitText, float minimumValue, float maximumValue, float curveCentre, float curveExponent);

    float convertTo0to1 (float value) const noexcept override;
    float convertFrom0to1 (float normalised) const noexcept override;

    float centre = 0.0f;
    float exponent = 1.0f;
};

/** Logarithmic curve; the minimum must be above 0. Values below 0.000001 are read as 0.000001. */
class ParameterRangeLog : public ParameterRange
{
public:
    ParameterRangeLog (const juce::String& unitText, juce::Range<float> bounds);
    ParameterRangeLog (const juce::String& unitText, float minimumValue, float maximumValue);

    float convertTo0to1 (float value) const noexcept override;
    float convertFrom0to1 (float normalised) const noexcept override;

    /** Also recomputes the logarithmic constants, on every call. */
    void setRange (const juce::Range<float>& newBounds) override;

    float log2Min = 0.0f;
    float log2Span = 1.0f;
    float inverseLog2Span = 1.0f;

private:
    void updateLogConstants() noexcept;
};

/** Logarithmic audio frequency in Hz: prints in kHz from 999.9 Hz up, reads "1.5k" as 1500
    and note names with an optional cent offset ("a4", "c#3", "a4+50", "a4-20") against the
    process-wide tuning reference. The three text functions are not consulted. */
class ParameterRangeFrequency : public ParameterRangeLog
{
public:
    ParameterRangeFrequency (const juce::String& unitText, juce::Range<float> bounds);
    ParameterRangeFrequency (const juce::String& unitText, float minimumValue, float maximumValue);

    juce::String getText (float value) const override;
    float getValueForText (const juce::String& text) const override;
    juce::String getUnit (float value) const override;
    bool isFrequency() const noexcept override;
};

/** Whole numbers: the mapping rounds, the text is the nearest integer (ties to even).
    Typed text is read with C atoi rules, saturated to the int range. */
class ParameterRangeInt : public ParameterRange
{
public:
    explicit ParameterRangeInt (juce::Range<int> bounds, const juce::String& unitText = {});

    float convertTo0to1 (float value) const noexcept override;
    float convertFrom0to1 (float normalised) const noexcept override;
    juce::String getText (float value) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const noexcept override;
};

/** Even whole numbers only (for non-negative ranges): odd results of the mapping move up by one. */
class ParameterRangeEvenInt : public ParameterRangeInt
{
public:
    explicit ParameterRangeEvenInt (juce::Range<int> bounds, const juce::String& unitText = {});

    float convertTo0to1 (float value) const noexcept override;
    float convertFrom0to1 (float normalised) const noexcept override;
    juce::String getText (float value) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const noexcept override;
};

/** MIDI note numbers 0..127, printed as note names ("C4" is 60). */
class ParameterRangeMidiNote : public ParameterRangeInt
{
public:
    ParameterRangeMidiNote();

    juce::String getText (float value) const override;
    float getValueForText (const juce::String& text) const override;
};

/** A choice list: choice i has the value i. The order of the texts is stored in states and
    presets and must never change. */
class ParameterRangeStrings : public ParameterRangeInt
{
public:
    explicit ParameterRangeStrings (std::vector<juce::String> choiceTexts);

    float convertTo0to1 (float value) const noexcept override;
    float convertFrom0to1 (float normalised) const noexcept override;
    juce::String getText (float value) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const noexcept override;
    bool isDiscrete() const noexcept override;

    std::vector<juce::String> choices;
};

/** A switch: 0 "off", anything else "on". */
class ParameterRangeOnOff : public ParameterRange
{
public:
    ParameterRangeOnOff();

    float convertTo0to1 (float value) const noexcept override;
    float convertFrom0to1 (float normalised) const noexcept override;
    juce::String getText (float value) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const noexcept override;
    bool isDiscrete() const noexcept override;
};

/** MIDI note number of a note name such as "c4" (60), "c#-1" (1) or "Bb3" (58), limited to
    0..127; -1 when the text names no note. Case is ignored; the octave is the run of digits
    at the end of the text (none means octave 0). */
int parseNoteName (const juce::String& text);

/** Name of a MIDI note number ("C4" for 60, "C-1" for 0, "G9" for 127); empty outside 0..127. */
juce::String getMidiNoteName (int note);

} // namespace plkv
