#pragma once

#include "core/ParameterRange.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace plkv
{

/** A range's display point on a control: normalised position and level (0 major, 1 minor, 2 fine).
    Major and minor points are drawn as ticks; every point is a snap target. */
struct KnobMark
{
    float position = 0.0f;
    int level = 0;
};

/*  The mouse and value rules that the knobs, the drag label and the linear slider share. Their
    slider value is always the range's normalised position 0..1; the tree holds the real value.
    Message thread.
*/
namespace valuecontrol
{
    /** Normalised position per pixel of a relative drag (250 px for the whole range). */
    inline constexpr float dragPerPixel = 0.004f;
    /** Slow-down of a relative drag with Ctrl (Cmd elsewhere). */
    inline constexpr float fineDragFactor = 0.1f;
    /** Share of the range per unit of wheel delta. */
    inline constexpr double wheelPerUnit = 0.15;
    /** Slow-down of a wheel step with Ctrl. */
    inline constexpr double fineWheelFactor = 0.05;
    /** Tree changes that move a knob or slider by no more than this leave it where it is. */
    inline constexpr double followThreshold = 0.0001;

    /** The range's display points at their normalised positions, levels and order kept. */
    std::vector<KnobMark> marksOf (const ParameterRange& range);

    /** The position of the point nearest to `position` (the first wins ties); `position` itself
        when there are none. */
    float nearestMark (const std::vector<KnobMark>& marks, float position) noexcept;

    /** With Shift held now (the current modifier state) and marks present: the nearest mark's
        position; otherwise `position`. */
    float snap (const std::vector<KnobMark>& marks, float position) noexcept;

    /** Alt, or the right button with Ctrl: a press that resets instead of dragging. */
    bool isResetPress (const juce::ModifierKeys& mods) noexcept;

    /** The smaller and the larger bound. */
    juce::Range<float> boundsOf (const ParameterRange& range) noexcept;

    /** A value limited to the range's bounds; NaN becomes the range's default (limited). */
    float clampToRange (const ParameterRange& range, float value) noexcept;

    /** The range's default value limited to its bounds: a bound control's reset value where the
        plug-in's default state does not name one (resetValue). */
    double defaultOf (const ParameterRange& range) noexcept;

    /** The value `key` of `node` has in the plug-in's built-in default state: what a new instance
        starts with and what its host slots report as their defaults. The node is found at the same
        place (child types and their order) in the default state of the processor of the editor
        around `control`. Nothing without such an editor, for a node outside the live state (a
        proxy, a scratch tree) or where the default state has no such node or property. */
    std::optional<double> startValueOf (const juce::Component& control, const juce::ValueTree& node, const juce::Identifier& key);

    /** A bound control's reset value (Alt-click, Ctrl+right-click): the start value of its property
        (startValueOf), else `fallback`, limited to the range. */
    float resetValue (const juce::Component& control, const ParameterRange& range, const juce::ValueTree& node,
                      const juce::Identifier& key, double fallback);

    /** A tree value as the controls use it: the property read as float, then clampToRange (so a
        stored "nan" or "inf" still gives a drawable position and text). */
    float readValue (const ParameterRange& range, const juce::var& property) noexcept;

    /** The normalised position of a value, finite and within 0..1. */
    float positionOf (const ParameterRange& range, float value) noexcept;

    /** The normalised position of `value` when it lies within the range's bounds (where a bipolar
        value bar starts), else nothing. */
    std::optional<float> originPosition (const ParameterRange& range, float value) noexcept;

    /** A tree value shown on a bound knob or slider: the slider moves to its position unless it
        is within followThreshold of it already (no notification), and `valueText` and the label
        take the range's display text. */
    void showBoundValue (juce::Slider& slider, juce::Label& label, juce::String& valueText, const ParameterRange& range,
                         float value);

    /** Typed text read by the range and limited to its bounds. */
    float typedValue (const ParameterRange& range, const juce::String& text);

    /** The text the popup value editor opens with: a special value's word near the value; else
        the range's text when it reads back within 1e-5; else six significant digits. */
    juce::String editText (const ParameterRange& range, float value);

    /** The text a control shows for a value (the range's widget text). */
    juce::String displayText (const ParameterRange& range, float value);

    /** The nearest juce::AudioProcessorEditor among the parents (the component excluded). */
    juce::AudioProcessorEditor* findEditor (const juce::Component& component);

    /** True when the component and all its parents are enabled. */
    bool isEnabledWithParents (const juce::Component& component) noexcept;

    /** Drops a wheel event that was handled already (the same time stamp arrives twice when a
        child passes the event up); remembers the time of every other one. */
    bool isNewWheelEvent (juce::Time& lastWheelTime, const juce::MouseEvent& e) noexcept;

    /** The change a wheel delta makes to a slider's value: the proportion moves by delta × 0.15
        (limited to 0..1), reversed wheels negate, Ctrl slows by 0.05. Nothing when it is zero. */
    std::optional<double> wheelStep (juce::Slider& slider, float delta, bool reversed, bool fine);

    /** A relative drag's move (knobs, drag label): `dragValue` moves by the pixels right plus up
        since `lastPosition` (dragPerPixel each, times fineDragFactor with Ctrl) and the position is
        remembered. False, and nothing moved, when the two cancel out. */
    bool dragBy (float& dragValue, juce::Point<int>& lastPosition, const juce::MouseEvent& e) noexcept;

    /** The wheel of the knobs and the drag label: on an enabled slider, a new event (isNewWheelEvent)
        that is more vertical than sideways and comes with no button held moves the value by
        wheelStep (slowed with `fine`) to its snapped value, notifying at once. */
    void applyVerticalWheel (juce::Slider& slider, juce::Time& lastWheelTime, const juce::MouseEvent& e,
                             const juce::MouseWheelDetails& wheel, bool fine);

    /** Opens the popup value editor over `label`, in the nearest editor among the control's parents,
        titled `title` and holding `text`; typed text goes to `textListener` (null: to the label).
        False, and nothing opened, when there is no editor. */
    bool showValueEditor (const juce::Component& control, juce::Label& label, const juce::String& title,
                          const juce::String& text, juce::Label::Listener* textListener);
} // namespace valuecontrol

} // namespace plkv
