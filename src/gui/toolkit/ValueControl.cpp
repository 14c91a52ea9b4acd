/*
 * Converts a parameter between its real value, its normalised position 0..1 and its text, and
 * turns mouse presses, drags and wheel events into changes of that position. The functions keep no
 * state: drag value, last mouse position and last wheel time belong to the calling control and are
 * updated through references. Values from the tree, typed text and resets pass through
 * clampToRange, so NaN, infinities and reversed ranges are dealt with in one place. A tree value
 * then reaches the widgets through showBoundValue, while wheel events go through
 * applyVerticalWheel to the slider, which notifies its listeners.
 */
#include "gui/toolkit/ValueControl.h"

#include "core/FormatNumber.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/PopupValueEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace plkv::valuecontrol
{

std::vector<KnobMark> marksOf (const ParameterRange& range)
{
    std::vector<KnobMark> marks;
    marks.reserve (range.displayPoints.size());

    for (const auto& point : range.displayPoints)
        marks.push_back ({ range.convertTo0to1 (point.value), point.level });

    return marks;
}

float nearestMark (const std::vector<KnobMark>& marks, float position) noexcept
{
    // Starting from the input means an empty list, or a NaN position for which no comparison below
    // holds, returns the position unchanged. With marks at 0, 0.5 and 1, position 0.6 has
    // distances 0.6, 0.1 and 0.4 and gives 0.5.
    float best = position;
    float bestDistance = 1.0e10f;

    for (const auto& mark : marks)
    {
        const float distance = std::abs (mark.position - position);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = mark.position;
        }
    }

    return best;
}

float snap (const std::vector<KnobMark>& marks, float position) noexcept
{
    if (juce::ModifierKeys::currentModifiers.isShiftDown() && ! marks.empty())
        return nearestMark (marks, position);

    return position;
}

bool isResetPress (const juce::ModifierKeys& mods) noexcept
{
    return mods.isAltDown() || (mods.isRightButtonDown() && mods.isCtrlDown());
}

juce::Range<float> boundsOf (const ParameterRange& range) noexcept
{
    // A range may run downwards: minimum 10 with maximum -10 gives -10..10. The limiting in
    // clampToRange needs its bounds in ascending order.
    return { std::min (range.minimum, range.maximum), std::max (range.minimum, range.maximum) };
}

float clampToRange (const ParameterRange& range, float value) noexcept
{
    const auto bounds = boundsOf (range);

    // NaN fails every comparison and would pass through jlimit unchanged, so it is replaced first.
    // The second test catches a default that is itself NaN. Infinities need no case of their own:
    // they end at the nearer bound.
    if (std::isnan (value))
        value = range.defaultValue;

    if (std::isnan (value))
        return bounds.getStart();

    return juce::jlimit (bounds.getStart(), bounds.getEnd(), value);
}

double defaultOf (const ParameterRange& range) noexcept
{
    return static_cast<double> (clampToRange (range, range.defaultValue));
}

std::optional<double> startValueOf (const juce::Component& control, const juce::ValueTree& node, const juce::Identifier& key)
{
    auto* editor = control.findParentComponentOfClass<PluginEditor>();

    if (editor == nullptr || ! node.isValid())
        return std::nullopt;

    const auto& processor = editor->getPluginProcessor();

    // The node's place: its type and how many siblings of that type precede it, up to the root.
    std::vector<std::pair<juce::Identifier, int>> path;
    auto n = node;

    // Climbs to the root, recording the path leaf first. When the loop ends, n is the root; for a
    // node without a parent the path stays empty and the default state itself is searched for the
    // key.
    for (auto parent = n.getParent(); parent.isValid(); n = parent, parent = n.getParent())
    {
        int sameTypeBefore = 0;

        for (const auto& sibling : parent)
        {
            if (sibling == n)
                break;

            // Counting only siblings of the same type keeps the place valid when the default state
            // has other types of children in between.
            if (sibling.hasType (n.getType()))
                ++sameTypeBefore;
        }

        path.emplace_back (n.getType(), sameTypeBefore);
    }

    // ValueTree equality compares the underlying node, not its contents, so a detached copy of the
    // state is rejected here.
    if (n != processor.state || ! processor.defaultState.isValid())
        return std::nullopt;

    auto start = processor.defaultState;

    // Walks down again from the root, hence the reversed path. A missing step leaves start
    // invalid, which ends the loop and gives no value.
    for (auto it = path.rbegin(); it != path.rend() && start.isValid(); ++it)
    {
        juce::ValueTree found;
        int index = it->second;

        for (const auto& c : start)
            if (c.hasType (it->first) && index-- == 0)
            {
                found = c;
                break;
            }

        start = found;
    }

    if (! start.isValid() || ! start.hasProperty (key))
        return std::nullopt;

    return static_cast<double> (start.getProperty (key));
}

float resetValue (const juce::Component& control, const ParameterRange& range, const juce::ValueTree& node,
                  const juce::Identifier& key, double fallback)
{
    return clampToRange (range, static_cast<float> (startValueOf (control, node, key).value_or (fallback)));
}

float readValue (const ParameterRange& range, const juce::var& property) noexcept
{
    return clampToRange (range, static_cast<float> (property));
}

float positionOf (const ParameterRange& range, float value) noexcept
{
    const float position = range.convertTo0to1 (value);
    // The conversion can yield NaN or an infinity, and both become 0; jlimit alone would let NaN
    // through to the slider.
    return std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;
}

std::optional<float> originPosition (const ParameterRange& range, float value) noexcept
{
    const auto bounds = boundsOf (range);

    // NaN fails both comparisons and so gives no origin.
    if (bounds.getStart() <= value && value <= bounds.getEnd())
        return positionOf (range, value);

    return std::nullopt;
}

void showBoundValue (juce::Slider& slider, juce::Label& label, juce::String& valueText, const ParameterRange& range,
                     float value)
{
    const float n = positionOf (range, value);

    // The texts below are refreshed even when the slider stays, since a change too small to move
    // it can still alter the display text. Neither widget notifies, so showing a value is not
    // taken for a user's edit.
    if (std::abs (slider.getValue() - static_cast<double> (n)) > followThreshold)
        slider.setValue (n, juce::dontSendNotification);

    valueText = displayText (range, value);
    label.setText (valueText, juce::dontSendNotification);
}

float typedValue (const ParameterRange& range, const juce::String& text)
{
    return clampToRange (range, range.getValueForText (text));
}

juce::String editText (const ParameterRange& range, float value)
{
    const float position = range.convertTo0to1 (value);

    for (const auto& special : range.specialValues)
        if (std::abs (special.normalisedValue - position) < 0.001f)
            return special.text;

    auto text = range.getText (value);

    // Opening the editor and confirming unchanged text should not alter the value. If 0.33333 were
    // shown as 0.33, it would read back 0.0033 off, so six digits are used instead. From 128
    // upwards neighbouring floats lie more than 1e-5 apart, so there the text must read back
    // exactly.
    if (std::abs (range.getValueForText (text) - value) > 1.0e-5f)
        text = formatNumber (value, 6, true, true);

    return text;
}

juce::String displayText (const ParameterRange& range, float value)
{
    return range.getDisplayText (value);
}

juce::AudioProcessorEditor* findEditor (const juce::Component& component)
{
    return component.findParentComponentOfClass<juce::AudioProcessorEditor>();
}

bool isEnabledWithParents (const juce::Component& component) noexcept
{
    // Component::isEnabled answers false as well when a parent is disabled.
    return component.isEnabled();
}

bool isNewWheelEvent (juce::Time& lastWheelTime, const juce::MouseEvent& e) noexcept
{
    if (e.eventTime == lastWheelTime)
        return false;

    lastWheelTime = e.eventTime;
    return true;
}

std::optional<double> wheelStep (juce::Slider& slider, float delta, bool reversed, bool fine)
{
    const double current = slider.getValue();
    // The step is taken along the slider's length, so a skewed slider moves evenly under the
    // wheel. On a linear 0..1 slider at 0.95, a delta of 1 asks for 1.10, is limited to 1 and
    // gives a step of 0.05, or 0.0025 when fine.
    const double proportion = juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (current) + delta * wheelPerUnit);
    double step = slider.proportionOfLengthToValue (proportion) - current;

    if (reversed)
        step = -step;

    if (fine)
        step *= fineWheelFactor;

    if (step == 0.0 || ! std::isfinite (step))
        return std::nullopt;

    return step;
}

bool dragBy (float& dragValue, juce::Point<int>& lastPosition, const juce::MouseEvent& e) noexcept
{
    const auto position = e.getPosition();
    // Screen y grows downwards, so its difference is taken the other way round: 10 px right and 5
    // px up give 15, which is 0.06, or 0.006 when fine.
    const int delta = (position.x - lastPosition.x) + (lastPosition.y - position.y);
    // Remembered even when the move cancels out, so the next event measures from here. The factor
    // thus applies to this move alone, and pressing the modifier during a drag causes no jump. The
    // caller limits dragValue; it is not limited here.
    lastPosition = position;

    if (delta == 0)
        return false;

    const float factor = e.mods.isCommandDown() ? fineDragFactor : 1.0f;
    dragValue += static_cast<float> (delta) * dragPerPixel * factor;
    return true;
}

void applyVerticalWheel (juce::Slider& slider, juce::Time& lastWheelTime, const juce::MouseEvent& e,
                         const juce::MouseWheelDetails& wheel, bool fine)
{
    // The enabled test comes first, so a disabled slider does not record the event's time.
    if (! slider.isEnabled() || ! isNewWheelEvent (lastWheelTime, e))
        return;

    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) || e.mods.isAnyMouseButtonDown())
        return;

    // snapValue is virtual, so a slider subclass can apply its own snapping to the new value
    // before it is set.
    if (const auto step = wheelStep (slider, wheel.deltaY, wheel.isReversed, fine))
        slider.setValue (slider.snapValue (slider.getValue() + *step, juce::Slider::absoluteDrag), juce::sendNotificationSync);
}

bool showValueEditor (const juce::Component& control, juce::Label& label, const juce::String& title,
                      const juce::String& text, juce::Label::Listener* textListener)
{
    auto* owner = findEditor (control);

    if (owner == nullptr)
        return false;

    // The label's bounds are converted to the editor's coordinates, because the editor is the
    // component handed over with them.
    PopupValueEditor::show (title, text, owner->getLocalArea (&label, label.getLocalBounds()), owner, textListener, &label);
    return true;
}

} // namespace plkv::valuecontrol
