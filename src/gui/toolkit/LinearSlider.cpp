#include "gui/toolkit/LinearSlider.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/LookNFeel.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/PopupValueEditor.h"
#include "gui/toolkit/UiFonts.h"

#include <cmath>

namespace plkv
{

using CK = ColourKeys;
namespace vc = valuecontrol;

//==============================================================================
kvSlider2::kvSlider2 (const juce::String& name)
    : juce::Slider (name)
{
    setSize (20, 200);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRange (0.0, 1.0, 0.0);

    valueLabel.setVisible (false);

    const auto font = defaultUiFont();

    if (valueLabel.getFont() != font)
        valueLabel.setFont (font);

    valueLabel.setBorderSize (juce::BorderSize<int> (0));
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (valueLabel);
}

kvSlider2::~kvSlider2() = default;

void kvSlider2::setVertical (bool shouldBeVertical)
{
    vertical = shouldBeVertical;
    resized();
    repaint();
}

void kvSlider2::setInverted (bool shouldBeInverted)
{
    inverted = shouldBeInverted;
    repaint();
}

void kvSlider2::setValueLabelVisible (bool shouldBeVisible)
{
    if (valueLabelVisible == shouldBeVisible)
        return;

    valueLabelVisible = shouldBeVisible;
    valueLabel.setVisible (shouldBeVisible);
    resized();
    repaint();
}

void kvSlider2::setHandleText (const juce::String& text)
{
    labelledHandle = true;
    handleText = text;
    resized();
    repaint();
}

void kvSlider2::resized()
{
    juce::Slider::resized();

    const int m = std::min (getHeight(), 14);
    valueLabel.setBounds ((getWidth() - 38) / 2, getHeight() - m - (14 - m) / 2, 38, 14);

    const float margin = labelledHandle ? 6.0f : 4.0f;
    trackStart = margin;
    trackLength = static_cast<float> (vertical ? getHeight() : getWidth()) - 2.0f * margin - (valueLabelVisible ? 14.0f : 0.0f);
}

float kvSlider2::coordinateOf (float position) const noexcept
{
    const bool flipped = vertical != inverted;
    const float t = juce::jlimit (0.0f, 1.0f, flipped ? 1.0f - position : position);
    return trackStart + t * trackLength;
}

float kvSlider2::positionAt (float coordinate) const noexcept
{
    const float q = trackLength > 0.0f ? juce::jlimit (0.0f, 1.0f, (coordinate - trackStart) / trackLength) : 0.0f;
    return vertical != inverted ? 1.0f - q : q;
}

juce::Point<float> kvSlider2::handlePoint() const noexcept
{
    const double span = getMaximum() - getMinimum();
    const double proportion = span > 0.0 ? (getValue() - getMinimum()) / span : 0.0;
    const float q = std::isfinite (proportion) ? static_cast<float> (proportion) : 0.0f;
    const float along = coordinateOf (q);
    const float across = 0.5f * static_cast<float> (vertical ? getWidth() : getHeight());
    return vertical ? juce::Point<float> (across, along) : juce::Point<float> (along, across);
}

void kvSlider2::paint (juce::Graphics& g)
{
    const bool enabled = vc::isEnabledWithParents (*this);
    valueLabel.setColour (juce::Label::textColourId, findSchemeColour (this, CK::textmain).withAlpha (enabled ? 1.0f : 0.5f));

    const float across = 0.5f * static_cast<float> (vertical ? getWidth() : getHeight());
    const auto pointAt = [this, across] (float along) {
        return vertical ? juce::Point<float> (across, along) : juce::Point<float> (along, across);
    };
    const auto crossAt = [this] (float along, float offset) {
        return vertical ? juce::Point<float> (offset, along) : juce::Point<float> (along, offset);
    };

    const auto handle = handlePoint();
    const auto railColour = findSchemeColour (this, CK::backgroundbottom);

    g.setColour (railColour);
    {
        juce::Path rail;
        rail.startNewSubPath (pointAt (coordinateOf (0.0f)));
        rail.lineTo (pointAt (coordinateOf (1.0f)));
        g.strokePath (rail, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    for (const auto& mark : displayPoints)
    {
        if (mark.level > 1 || ! std::isfinite (mark.position) || mark.position < -0.0001f || mark.position > 1.0001f)
            continue;

        const float along = coordinateOf (mark.position);
        g.drawLine ({ crossAt (along, across - 2.5f), crossAt (along, across + 2.5f) }, mark.level == 0 ? 1.5f : 0.75f);
    }

    juce::Path bar;
    bar.startNewSubPath (pointAt (coordinateOf (bipolarOrigin)));
    bar.lineTo (handle);

    auto* lf = dynamic_cast<LookNFeel*> (&getLookAndFeel());

    if (lf != nullptr && lf->drawGlow && enabled)
    {
        g.setColour (findSchemeColour (this, CK::selectionglow));
        g.strokePath (bar, juce::PathStrokeType (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
    }

    g.setColour (findSchemeColour (this, enabled ? CK::selectionmain : CK::selectiondisabled));
    g.strokePath (bar, juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));

    if (! enabled)
        return;

    g.setColour (findSchemeColour (this, CK::handle));

    if (labelledHandle)
    {
        drawNumberBadge (g, handleText, findSchemeColour (this, CK::dispbackground), handle);
    }
    else
    {
        const float diameter = (mouseIsDown || isMouseButtonDown()) ? 7.0f : 6.0f;
        g.fillEllipse (handle.x - 0.5f * diameter, handle.y - 0.5f * diameter, diameter, diameter);
    }
}

double kvSlider2::snapValue (double attemptedValue, DragMode)
{
    return static_cast<double> (vc::snap (displayPoints, static_cast<float> (attemptedValue)));
}

//==============================================================================
void kvSlider2::mouseEnter (const juce::MouseEvent& e)
{
    // A drag-distribution container forwards its sweep as enter, press, drag, release, exit.
    if (e.mods.isLeftButtonDown())
        juce::Slider::mouseDown (e);
}

void kvSlider2::mouseExit (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        juce::Slider::mouseUp (e);
}

void kvSlider2::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // The second press of a double-click undoes the first one's jump: the popup value editor then
    // opens on the value the user started from, and Escape keeps that. Only a slider that took
    // the first press of this gesture (not a neighbour in a row) goes back.
    const auto window = juce::RelativeTime::milliseconds (2 * juce::MouseEvent::getDoubleClickTimeout());

    if (e.getNumberOfClicks() > 1 && e.eventTime - firstPressTime <= window)
    {
        restoreValueBeforeClick();
    }
    else
    {
        firstPressTime = e.eventTime;
        rememberValueBeforeClick();
        const float q = positionAt (axisCoordinate (e.position));
        setValue (snapValue (q, absoluteDrag), juce::sendNotificationAsync);
    }

    lastMousePosition = e.position;
    dragPosition = e.position;
    mouseIsDown = true;
    repaint();
}

void kvSlider2::mouseDrag (const juce::MouseEvent& e)
{
    if (! mouseIsDown || ! isEnabled())
        return;

    auto d = e.position - lastMousePosition;

    if (e.mods.isCommandDown())
        d *= 0.05f;

    dragPosition += d;
    lastMousePosition = e.position;

    const float q = positionAt (axisCoordinate (dragPosition));
    setValue (snapValue (q, absoluteDrag), juce::sendNotificationAsync);
}

void kvSlider2::mouseUp (const juce::MouseEvent&)
{
    mouseIsDown = false;
    repaint();
}

void kvSlider2::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled() || ! vc::isNewWheelEvent (lastWheelTime, e))
        return;

    const float dx = std::abs (wheel.deltaX), dy = std::abs (wheel.deltaY);

    // A vertical slider takes the vertical wheel only. A horizontal one takes a sideways turn and
    // also the vertical wheel, the only one X11 reports (up moves towards the maximum).
    if (vertical && dy < dx)
        return;

    if (e.mods.isAnyMouseButtonDown())
        return;

    const float delta = (vertical || dx <= dy) ? wheel.deltaY : wheel.deltaX;

    if (const auto step = vc::wheelStep (*this, delta, wheel.isReversed, e.mods.isCtrlDown()))
        setValue (snapValue (getValue() + *step, absoluteDrag), juce::sendNotificationSync);
}

void kvSlider2::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    if (auto* owner = vc::findEditor (*this))
        PopupValueEditor::show (getName() + " " + unitText, valueLabel.getText(),
                                owner->getLocalArea (this, getLocalBounds()), owner, nullptr, &valueLabel);
}

//==============================================================================
/*  What one click wrote to the bound property: the value before it and the latest one. */
struct kvSlider2VT::ClickWrites
{
    /** Sets the property to `value` outside the undo history (void removes it). */
    void write (const juce::var& value)
    {
        if (value.isVoid())
            tree.removeProperty (key, nullptr);
        else
            tree.setProperty (key, value, nullptr);
    }

    juce::ValueTree tree;
    juce::Identifier key;
    juce::var before, after;
    bool applied = true;
};

/*  A click that enters the history after its writes: its first perform finds them done. */
class kvSlider2VT::ClickWritesAction : public juce::UndoableAction
{
public:
    explicit ClickWritesAction (std::shared_ptr<ClickWrites> w) : writes (std::move (w)) {}

    bool perform() override
    {
        if (! writes->applied)
            writes->write (writes->after);

        writes->applied = true;
        return true;
    }

    bool undo() override
    {
        writes->write (writes->before);
        writes->applied = false;
        return true;
    }

private:
    std::shared_ptr<ClickWrites> writes;
};

kvSlider2VT::kvSlider2VT (const juce::String& name)
    : kvSlider2 (name)
{
}

kvSlider2VT::~kvSlider2VT()
{
    // A click still held is a finished edit like any other.
    enterHeldEdit();
    onValueChange = nullptr;
    valueLabel.onTextChange = nullptr;
}

void kvSlider2VT::attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& newKey,
                                        const ParameterRange* newRange, juce::UndoManager* undoManager)
{
    // A click held for the old binding keeps its own node and key.
    enterHeldEdit();

    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRange (0.0, 1.0, 0.0);

    range = newRange;
    key = newKey;

    dataTree.propertyCallbacks.clear();
    dataTree.setTree (tree, undoManager);

    if (range == nullptr)
        return;

    unitText = range->getUnit (0.0f);
    repaint();

    // A range without 0 fills from its start: no origin of an earlier binding stays.
    bipolarOrigin = vc::originPosition (*range, 0.0f).value_or (0.0f);
    displayPoints = vc::marksOf (*range);

    hasDefault = true;
    defaultValue = vc::defaultOf (*range);
    setDoubleClickReturnValue (true, vc::positionOf (*range, static_cast<float> (defaultValue)),
                               juce::ModifierKeys::altModifier);

    onValueChange = [this] {
        if (range != nullptr && ! restoring)
            writeValue (range->convertFrom0to1 (static_cast<float> (getValue())));

        writeWaiting = false;
    };

    valueLabel.onTextChange = [this] {
        if (range == nullptr)
            return;

        const float v = vc::typedValue (*range, valueLabel.getText());
        writeValue (v);
        valueLabel.setText (vc::displayText (*range, v), juce::dontSendNotification);
    };

    dataTree.addPropertyCallback (key, [this] (const juce::var& value) {
        if (range == nullptr)
            return;

        vc::showBoundValue (*this, valueLabel, valueText, *range, vc::readValue (*range, value));
    });

    repaint();
}

void kvSlider2VT::setOriginValue (float value)
{
    if (range != nullptr)
        if (const auto origin = vc::originPosition (*range, value))
            bipolarOrigin = *origin;

    repaint();
}

void kvSlider2VT::writeValue (float value)
{
    const EditorTreeLock lock (this);

    if (! dataTree.tree.isValid())
        return;

    const juce::var v (static_cast<double> (value));
    auto* undo = dataTree.undoManager;

    if (! clickWriting || undo == nullptr)
    {
        // Such as a click's notification that arrives after its release, which wrote it.
        if (dataTree.tree.getProperty (key) == v)
            return;

        // A write of its own (wheel, reset, typed value) comes after the click in the history.
        enterHeldEdit();
        dataTree.tree.setProperty (key, v, undo);
        return;
    }

    // The click's later writes change its one action, held or already entered (a release late
    // enough to let the double-click time pass puts it in the history before the button is up).
    if (auto click = heldClick != nullptr ? heldClick : enteredClick.lock(); click != nullptr && click->applied)
    {
        click->after = v;
        click->write (v);

        // Back to where it started, it would enter nothing: the undo arrow follows.
        if (auto* editor = holdingEditor.getComponent(); editor != nullptr && click == heldClick)
            editor->holdEdit (*this);

        return;
    }

    if (dataTree.tree.getProperty (key) == v)
        return;

    heldClick = std::make_shared<ClickWrites> (ClickWrites { dataTree.tree, key, dataTree.tree.getProperty (key), v });
    heldClick->write (v);

    // Until twice the double-click time has passed (the release may shorten it): on the editor's
    // hold timer, which a stalled message loop holds back with the second press, else on a timer
    // of its own.
    if (auto* editor = findParentComponentOfClass<PluginEditor>())
    {
        holdingEditor = editor;
        editor->holdEdit (*this);
    }
    else
    {
        startTimer (2 * juce::MouseEvent::getDoubleClickTimeout());
    }
}

void kvSlider2VT::letGoOfHeldClick()
{
    stopTimer();
    heldClick.reset();

    if (auto* editor = holdingEditor.getComponent())
        editor->releaseEdit (*this);

    holdingEditor = nullptr;
}

bool kvSlider2VT::wouldEnterHistory() const
{
    // Not when another writer took the property over meanwhile (a state load, the host): the
    // click's step would undo into a value that is no longer this slider's.
    return heldClick != nullptr && dataTree.undoManager != nullptr && heldClick->tree == dataTree.tree
           && heldClick->before != heldClick->after && heldClick->tree.getProperty (heldClick->key) == heldClick->after;
}

void kvSlider2VT::enterHeldEdit()
{
    if (heldClick == nullptr)
        return;

    auto* editor = holdingEditor.getComponent();
    const EditorTreeLock lock (editor != nullptr ? static_cast<const juce::Component*> (editor) : this);

    if (wouldEnterHistory())
    {
        enteredClick = heldClick;
        dataTree.undoManager->perform (new ClickWritesAction (heldClick));
    }

    // Let go once the history holds the click: the editor's undo arrow reads it as it is then.
    letGoOfHeldClick();
}

void kvSlider2VT::timerCallback()
{
    enterHeldEdit();
}

void kvSlider2VT::valueChanged()
{
    if (! restoring)
        writeWaiting = true;
}

void kvSlider2VT::mouseUp (const juce::MouseEvent& e)
{
    // A move still waiting for its asynchronous write belongs to this click: written now, the
    // click's writes are complete at its release. The later notification finds nothing to change.
    if (clickWriting && writeWaiting && range != nullptr)
        writeValue (range->convertFrom0to1 (static_cast<float> (getValue())));

    clickWriting = false;

    // Released after the double-click time: no second press can take this click back.
    if (heldClick != nullptr && e.eventTime - firstPressTime > juce::RelativeTime::milliseconds (juce::MouseEvent::getDoubleClickTimeout()))
        enterHeldEdit();

    kvSlider2::mouseUp (e);
}

void kvSlider2VT::rememberValueBeforeClick()
{
    // Earlier clicks, here or on another slider, come first in the history.
    if (auto* editor = findParentComponentOfClass<PluginEditor>())
        editor->enterHeldEdits();

    enterHeldEdit();
    kvSlider2::rememberValueBeforeClick();

    const EditorTreeLock lock (this);
    storedBeforeClick = dataTree.tree.isValid() ? dataTree.tree.getProperty (key) : juce::var();
    enteredClick.reset();
    clickWriting = true;
}

void kvSlider2VT::restoreValueBeforeClick()
{
    if (range == nullptr || ! dataTree.tree.isValid())
    {
        kvSlider2::restoreValueBeforeClick();
        return;
    }

    {
        // A synchronous move also drops a jump whose write is still waiting; it writes nothing.
        const juce::ScopedValueSetter<bool> quiet (restoring, true);
        setValue (vc::positionOf (*range, vc::readValue (*range, storedBeforeClick)), juce::sendNotificationSync);
        writeWaiting = false;
    }

    const EditorTreeLock lock (this);

    // The usual case: the first click is still held, and goes without a trace.
    if (heldClick != nullptr)
    {
        const auto click = heldClick;
        letGoOfHeldClick();
        click->write (click->before);
        return;
    }

    // The first click entered the history already (the editor's hold timer ran out before
    // the second press came): its action becomes no change, in whichever step it lies.
    if (auto click = enteredClick.lock(); click != nullptr && click->applied)
    {
        click->after = click->before;
        click->write (click->before);
        return;
    }

    if (storedBeforeClick.isVoid())
        dataTree.tree.removeProperty (key, dataTree.undoManager);
    else
        dataTree.tree.setProperty (key, storedBeforeClick, dataTree.undoManager);
}

void kvSlider2VT::mouseDown (const juce::MouseEvent& e)
{
    if (hasDefault && vc::isResetPress (e.mods))
    {
        // JUCE delivers presses to disabled components too: a disabled slider keeps its value.
        if (dataTree.tree.isValid() && range != nullptr && isEnabled())
            writeValue (vc::resetValue (*this, *range, dataTree.tree, key, defaultValue));

        return;
    }

    kvSlider2::mouseDown (e);
}

} // namespace plkv
