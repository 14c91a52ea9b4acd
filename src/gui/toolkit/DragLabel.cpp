/*
 * Implements a text-like slider whose child label shows the value, and its binding to a state-tree
 * property. Mouse input changes a normalised position with an asynchronous notification;
 * sliderValueChanged() turns that position into a plain value and writes it when a property key is
 * set. In the other direction, showTreeValue() sets position and text from the tree without
 * notifying, so a tree change is not written back as a user change. Typed text arrives through
 * labelTextChanged() and is written as a plain value, without passing through the position.
 */
#include "gui/toolkit/DragLabel.h"

#include "gui/toolkit/UiFonts.h"

namespace plkv
{

namespace vc = valuecontrol;

namespace
{
    const juce::String thinSpace = juce::String::charToString (static_cast<juce::juce_wchar> (0x2009));
}

//==============================================================================
DragLabel::DragLabel (const juce::String& name)
    : juce::Slider (name)
{
    // The mouse methods below replace the slider's own drag handling. The interval of 0 keeps
    // positions continuous, so setValue() does not round them to steps.
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    setRange (0.0, 1.0, 0.0);

    // Events reach the control as listener of its label, which covers it.
    valueLabel.addMouseListener (this, true);

    const auto font = defaultUiFont();

    if (valueLabel.getFont() != font)
        valueLabel.setFont (font);

    valueLabel.setBorderSize (juce::BorderSize<int> (0));
    valueLabel.addListener (this);
    valueLabel.setText ("1234", juce::dontSendNotification);
    valueLabel.setJustificationType (juce::Justification::centredLeft);
    // The label opens no editor of its own on a click; typing goes through the popup opened in
    // mouseDoubleClick().
    valueLabel.setEditable (false, false, false);
    addAndMakeVisible (valueLabel);
}

DragLabel::~DragLabel()
{
    // The label is a member and outlives this destructor's body, so it must drop its pointers to
    // this object first.
    valueLabel.removeListener (this);
    valueLabel.removeMouseListener (this);
}

void DragLabel::resized()
{
    juce::Slider::resized();
    valueLabel.setBounds (getLocalBounds());
}

double DragLabel::snapValue (double attemptedValue, DragMode)
{
    return static_cast<double> (vc::snap (displayPoints, static_cast<float> (attemptedValue)));
}

void DragLabel::setBold (bool bold)
{
    const auto current = valueLabel.getFont();
    const int style = bold ? juce::Font::bold : juce::Font::plain;

    // All style flags are compared and replaced together, so an italic or underlined font would
    // lose those styles too.
    if (current.getStyleFlags() != style)
        valueLabel.setFont (current.withStyle (style));
}

void DragLabel::mouseEnter (const juce::MouseEvent&)
{
    if (isEnabled())
        setBold (true);
}

void DragLabel::mouseExit (const juce::MouseEvent&)
{
    // There is no test for enablement here, so a control disabled under the pointer still loses
    // its bold text.
    setBold (false);
}

void DragLabel::mouseDown (const juce::MouseEvent& e)
{
    if (onDragStart)
        onDragStart();

    lastMousePosition = e.getPosition();
    mouseIsDown = true;
    dragMovedValue = false;
    // Holds the unsnapped position during the drag. Snapped results go to setValue() only, so
    // small movements still add up while Shift holds the shown value at a display point.
    dragValue = static_cast<float> (getValue());
}

void DragLabel::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! mouseIsDown)
        return;

    if (vc::dragBy (dragValue, lastMousePosition, e))
    {
        setValue (snapValue (dragValue, absoluteDrag), juce::sendNotificationAsync);
        dragMovedValue = true;
    }
}

void DragLabel::mouseUp (const juce::MouseEvent&)
{
    // The release may be handled before the last step's asynchronous change (both waiting in
    // one batch of window events): deliver it now, so it still belongs to the drag. The later
    // notification writes the same value again, which changes nothing.
    if (mouseIsDown && dragMovedValue)
        deliverDraggedValue();

    dragMovedValue = false;

    // Also called after a press that moved nothing, so each onDragStart from a press is matched on
    // release. mouseIsDown is still true during the call.
    if (onDragEnd)
        onDragEnd();

    mouseIsDown = false;
}

void DragLabel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    vc::applyVerticalWheel (*this, lastWheelTime, e, wheel, e.mods.isCtrlDown());
}

void DragLabel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // The editor starts with the bare number: a text of "440", thin space and "Hz" becomes "440",
    // and the unit goes into the title instead. A text without the suffix, such as "off", stays
    // whole.
    auto text = valueLabel.getText();
    const auto suffix = thinSpace + unitText;

    if (unitText.isNotEmpty() && text.endsWith (suffix))
        text = text.dropLastCharacters (suffix.length());

    if (vc::showValueEditor (*this, valueLabel, caption + " " + unitText, text, nullptr))
        mouseExit (e);
}

//==============================================================================
void DragLabelVT::attachWithParamRange (const juce::ValueTree& newTree, const juce::Identifier& newKey,
                                        const ParameterRange* newRange, const juce::String& newCaption,
                                        juce::UndoManager* newUndoManager, const juce::String& alternativeCaption)
{
    // Must come before the assignment: the listener has to leave the old node, and a tree that
    // still has listeners would report being redirected.
    tree.removeListener (this);

    tree = newTree;
    key = newKey;
    undoManager = newUndoManager;
    range = newRange;

    // A first unit only; for frequency ranges showTreeValue() replaces it with the one that fits
    // the value.
    unitText = range != nullptr ? range->getUnit (0.0f) : juce::String();
    resized();

    caption = alternativeCaption.isNotEmpty() ? alternativeCaption : newCaption;

    if (tree.isValid())
        showTreeValue();
    else
        valueLabel.setText (" - ", juce::dontSendNotification);

    if (range != nullptr)
    {
        displayPoints = vc::marksOf (*range);
        hasDefault = true;
        defaultValue = vc::defaultOf (*range);
    }

    tree.addListener (this);
    repaint();
}

juce::String DragLabelVT::textForValue (float value) const
{
    if (range == nullptr)
        return {};

    auto text = vc::displayText (*range, value);

    if (text != "off" && unitText.isNotEmpty())
        text << thinSpace << unitText;

    return text;
}

void DragLabelVT::showValue (double value, bool notify)
{
    if (range == nullptr)
        return;

    // Clamped first, so that position and text are made from the same value.
    const float v = vc::clampToRange (*range, static_cast<float> (value));
    setValue (vc::positionOf (*range, v), notify ? juce::sendNotificationAsync : juce::dontSendNotification);
    valueLabel.setText (textForValue (v), juce::dontSendNotification);
}

void DragLabelVT::labelTextChanged (juce::Label* label)
{
    if (label != &valueLabel || range == nullptr)
        return;

    const float v = vc::typedValue (*range, valueLabel.getText());

    // With no tree to write to, the value goes into the slider, whose notification then leads to
    // sliderValueChanged().
    if (! tree.isValid())
    {
        showValue (v, true);
        return;
    }

    // Writing a value equal to the stored one changes no property and brings no tree callback, so
    // the typed text is replaced by the formatted one here.
    valueLabel.setText (textForValue (v), juce::dontSendNotification);
    writeValue (v);
}

void DragLabelVT::sliderValueChanged (juce::Slider* slider)
{
    if (slider != this || range == nullptr)
        return;

    // Reached from slider notifications and directly from deliverDraggedValue(). The direct call
    // works because setValue() stores the position at once and only the notification is delayed.
    const float v = range->convertFrom0to1 (static_cast<float> (getValue()));

    if (! key.isNull())
        writeValue (v);
    else
        showValue (v, false);
}

void DragLabelVT::showTreeValue()
{
    if (range == nullptr)
        return;

    const float v = vc::readValue (*range, tree.getProperty (key));

    // The unit may depend on the value, and it has to be set before textForValue() reads it below.
    if (range->isFrequency())
        unitText = range->getUnit (v);

    setValue (vc::positionOf (*range, v), juce::dontSendNotification);

    // An invalid tree keeps the " - " set when the label was attached.
    if (tree.isValid())
        valueLabel.setText (textForValue (v), juce::dontSendNotification);
}

} // namespace plkv
