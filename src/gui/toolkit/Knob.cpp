/*
 * Draws rotary knobs as a rail arc, ticks, an arc from an origin to the current position and a
 * round handle, and turns mouse input into slider positions from 0 to 1. The mouse handlers
 * replace those of juce::Slider, so drag state is kept here and a drag has no effect without a
 * mouseDown before it. kvKnobVT ties a knob to a ValueTree property: slider positions and typed
 * text become range values for writeValue, and showTreeValue carries the property back to the
 * display. Until attachWithParamRange supplies a range, both edit callbacks do nothing. kvKnob2
 * scales the drawing with the component's size.
 */
#include "gui/toolkit/Knob.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/LookNFeel.h"
#include "gui/toolkit/UiFonts.h"

#include <cmath>

namespace plkv
{

using CK = ColourKeys;
namespace vc = valuecontrol;

namespace
{
    juce::Point<float> pointOnRing (juce::Point<float> centre, float radius, float angle) noexcept
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    bool lookAndFeelDrawsGlow (const juce::Component& c)
    {
        auto* lf = dynamic_cast<LookNFeel*> (&c.getLookAndFeel());
        return lf != nullptr && lf->drawGlow;
    }

    float finitePosition (double value) noexcept
    {
        // NaN and infinity become 0 and the rest is clamped, so arcs and handle get a usable
        // position.
        return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, static_cast<float> (value)) : 0.0f;
    }

    void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to,
                    float thickness, juce::PathStrokeType::EndCapStyle ends)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, ends));
    }

    void paintTicks (juce::Graphics& g, const std::vector<KnobMark>& marks, juce::Point<float> centre, float inner,
                     float majorOuter, float minorOuter, float low, float high)
    {
        // One path per width: a stroke per tick would rasterise each one on its own.
        juce::Path major, minor;

        for (const auto& mark : marks)
        {
            // Level 0 is major, level 1 minor, and higher levels get no tick. NaN needs the finite
            // test because it would pass both range comparisons.
            if (mark.level > 1 || ! std::isfinite (mark.position) || mark.position < low || mark.position > high)
                continue;

            const bool isMajor = mark.level == 0;
            const float angle = kvKnob::angleOf (mark.position);
            auto& path = isMajor ? major : minor;
            path.startNewSubPath (pointOnRing (centre, inner, angle));
            path.lineTo (pointOnRing (centre, isMajor ? majorOuter : minorOuter, angle));
        }

        g.strokePath (major, juce::PathStrokeType (1.25f));
        g.strokePath (minor, juce::PathStrokeType (0.75f));
    }
} // namespace

//==============================================================================
kvKnob::kvKnob (const juce::String& name)
    : juce::Slider (name),
      caption (name)
{
    setSize (600, 400);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider holds a normalised position with no step interval; kvKnobVT converts it to the
    // range's units.
    setRange (0.0, 1.0, 0.0);

    const auto font = defaultUiFont();

    if (valueLabel.getFont() != font)
        valueLabel.setFont (font);

    valueLabel.setBorderSize (juce::BorderSize<int> (0));
    valueLabel.addListener (this);
    valueLabel.setJustificationType (juce::Justification::centred);
    // The label lets clicks through, so drags and double clicks on the number reach the knob.
    valueLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (valueLabel);
}

kvKnob::~kvKnob()
{
    valueLabel.removeListener (this);
}

juce::Colour kvKnob::textColourFor (bool enabled) const
{
    return findSchemeColour (this, CK::textmain).withAlpha (enabled ? 1.0f : 0.5f);
}

void kvKnob::paintValueArc (juce::Graphics& g, juce::Point<float> centre, float radius, bool enabled) const
{
    const float a = angleOf (bipolarOrigin);
    const float b = angleOf (finitePosition (getValue()));
    // Sorting the two angles lets the arc lie on either side of the origin: with the origin at 0.5
    // and a position of 0.25, the stretch between them is filled.
    const float from = std::min (a, b), to = std::max (a, b);

    if (lookAndFeelDrawsGlow (*this) && enabled)
    {
        // The wider glow goes first so that the 2.2 pixel arc lies on top of it.
        g.setColour (findSchemeColour (this, CK::selectionglow));
        strokeArc (g, centre, radius, from, to, 4.0f, juce::PathStrokeType::rounded);
    }

    g.setColour (findSchemeColour (this, enabled ? CK::selectionmain : CK::selectiondisabled));
    strokeArc (g, centre, radius, from, to, 2.2f, juce::PathStrokeType::rounded);
}

void kvKnob::paintHandle (juce::Graphics& g, juce::Point<float> centre, float radius) const
{
    const float diameter = mouseOver ? 7.0f : 6.0f;
    const auto p = pointOnRing (centre, radius, angleOf (finitePosition (getValue())));

    g.setColour (findSchemeColour (this, CK::handle));
    g.fillEllipse (p.x - 0.5f * diameter, p.y - 0.5f * diameter, diameter, diameter);
}

void kvKnob::paint (juce::Graphics& g)
{
    const bool enabled = vc::isEnabledWithParents (*this);
    const auto text = textColourFor (enabled);
    // Children paint after their parent, so the label picks up this colour in the same pass.
    valueLabel.setColour (juce::Label::textColourId, text);

    // A caption moves ring and unit text down: the centre is at y = 29 with it and 20 without.
    const float top = caption.isNotEmpty() ? 9.0f : 0.0f;
    const juce::Point<float> centre (0.5f * static_cast<float> (getWidth()), 20.0f + top);
    const auto rail = findSchemeColour (this, CK::backgroundbottom);

    g.setColour (rail);
    // The rail reaches 120 degrees to each side of the top, leaving the lower third open.
    strokeArc (g, centre, 13.5f, -2.0943952f, 2.0943952f, 2.0f, juce::PathStrokeType::butt);
    // The slightly widened limits keep end marks that are off by rounding, such as 1.00005.
    paintTicks (g, displayPoints, centre, 12.5f, 17.1f, 16.5f, -0.0001f, 1.0001f);

    paintValueArc (g, centre, 13.5f, enabled);

    g.setColour (text);
    g.setFont (defaultUiFont());
    g.drawText (unitText, juce::Rectangle<float> (0.0f, top, static_cast<float> (getWidth()), 38.0f),
                juce::Justification::centred, false);

    if (caption.isNotEmpty())
        g.drawText (caption, juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (getWidth()),
                                                     static_cast<float> (std::min (getHeight(), 12))),
                    juce::Justification::centred, false);

    if (enabled)
        paintHandle (g, centre, 13.5f);
}

void kvKnob::resized()
{
    juce::Slider::resized();

    // From 14 pixels up the label sits on the bottom edge. Below that it is centred on the height:
    // 10 gives m = 10 and y = -2, so 2 pixels hang over at each end.
    const int m = std::min (getHeight(), 14);
    valueLabel.setBounds ((getWidth() - 38) / 2, getHeight() - m - (14 - m) / 2, 38, 14);
}

double kvKnob::snapValue (double attemptedValue, DragMode)
{
    // Slider's own drag handler would call this, but it is replaced, so mouseDrag makes the call.
    // The drag mode makes no difference.
    return static_cast<double> (vc::snap (displayPoints, static_cast<float> (attemptedValue)));
}

//==============================================================================
void kvKnob::setMouseOver (bool over)
{
    if (mouseOver != over)
    {
        mouseOver = over;
        repaint();
    }
}

void kvKnob::mouseMove (const juce::MouseEvent&)
{
    setMouseOver (true);
}

void kvKnob::mouseEnter (const juce::MouseEvent&)
{
    setMouseOver (true);
}

void kvKnob::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    repaint();
}

void kvKnob::mouseDown (const juce::MouseEvent& e)
{
    lastMousePosition = e.getPosition();
    mouseIsDown = true;
    dragValue = static_cast<float> (getValue());
}

void kvKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! vc::isEnabledWithParents (*this) || ! mouseIsDown)
        return;

    setMouseOver (true);

    // The snapped result goes to the slider but is not stored in dragValue, so a drag continues
    // from the unsnapped position and can leave a mark again. The notification is asynchronous:
    // sliderValueChanged runs later from the message loop and reads the position current by then.
    if (vc::dragBy (dragValue, lastMousePosition, e))
        setValue (snapValue (dragValue, absoluteDrag), juce::sendNotificationAsync);
}

void kvKnob::mouseUp (const juce::MouseEvent&)
{
    mouseIsDown = false;
}

void kvKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    vc::applyVerticalWheel (*this, lastWheelTime, e, wheel, e.mods.isCommandDown());
}

void kvKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
        vc::showValueEditor (*this, valueLabel, caption + " " + unitText, valueLabel.getText(), nullptr);
}

//==============================================================================
void kvKnobVT::attachWithParamRange (const juce::ValueTree& newTree, const juce::Identifier& newKey,
                                     const ParameterRange* newRange, juce::UndoManager* newUndoManager)
{
    // Assigning to a ValueTree that has listeners carries them over and reports a redirection, so
    // the knob leaves the old tree first and joins the new one only once the binding is complete.
    tree.removeListener (this);

    range = newRange;
    tree = newTree;
    key = newKey;
    undoManager = newUndoManager;

    // A null range unbinds: the tree listener stays off and edits are ignored, while caption and
    // marks keep their last content.
    if (range == nullptr)
        return;

    // A first unit, for the value 0; showTreeValue replaces it for frequency ranges, where the
    // unit is looked up by the value shown.
    unitText = range->getUnit (0.0f);
    repaint();

    showTreeValue();

    caption = getName() + ":";
    repaint();

    // A range without 0 fills from its start: no origin of an earlier binding stays.
    bipolarOrigin = vc::originPosition (*range, 0.0f).value_or (0.0f);

    displayPoints = vc::marksOf (*range);
    hasDefault = true;
    defaultValue = vc::defaultOf (*range);

    tree.addListener (this);
    repaint();
}

void kvKnobVT::labelTextChanged (juce::Label* label)
{
    if (label != &valueLabel || range == nullptr)
        return;

    // Typed text yields a value in the range's units, so it needs no conversion from a slider
    // position.
    writeValue (vc::typedValue (*range, valueLabel.getText()));
}

void kvKnobVT::sliderValueChanged (juce::Slider* slider)
{
    if (slider != this || range == nullptr)
        return;

    writeValue (range->convertFrom0to1 (static_cast<float> (getValue())));
}

void kvKnobVT::showTreeValue()
{
    if (range == nullptr)
        return;

    const float v = vc::readValue (*range, tree.getProperty (key));

    if (range->isFrequency())
    {
        unitText = range->getUnit (v);
        repaint();
    }

    vc::showBoundValue (*this, valueLabel, valueText, *range, v);
}

//==============================================================================
kvKnob2::Geometry kvKnob2::geometryFor (int width, int height) noexcept
{
    Geometry geometry;
    // For 60 x 60, d is 54, the centre (30, 27) and the radius 23.5. The 7 leaves 3.5 pixels above
    // the ring, half the diameter of the hovered handle. A shorter side of 13 or less gives no
    // positive radius.
    geometry.d = static_cast<float> (std::min (width, height) - 6);
    geometry.centre = { 0.5f * static_cast<float> (width), 0.5f * geometry.d };
    geometry.radius = 0.5f * (geometry.d - 7.0f);
    return geometry;
}

void kvKnob2::paint (juce::Graphics& g)
{
    const bool enabled = vc::isEnabledWithParents (*this);
    const auto text = textColourFor (enabled);
    valueLabel.setColour (juce::Label::textColourId, findSchemeColour (this, CK::textmain));

    const auto geometry = geometryFor (getWidth(), getHeight());

    // Tiny knobs would give a negative radius: nothing to draw then.
    if (geometry.radius <= 0.0f)
        return;

    g.setColour (findSchemeColour (this, CK::widgetrail, CK::backgroundbottom));
    strokeArc (g, geometry.centre, geometry.radius, -2.0943952f, 2.0943952f, 2.0f, juce::PathStrokeType::butt);
    paintTicks (g, displayPoints, geometry.centre, geometry.radius - 1.0f, geometry.radius + 3.6f,
                geometry.radius + 3.0f, 0.0f, 1.0f);

    paintValueArc (g, geometry.centre, geometry.radius, enabled);

    // A d above 24 means a shorter side above 30, the same limit at which resized shows the value
    // label.
    if (geometry.d > 24.0f)
    {
        const juce::Rectangle<float> square (0.5f * static_cast<float> (getWidth()) - 0.5f * geometry.d, 0.0f, geometry.d,
                                             geometry.d);
        auto area = square.getSmallestIntegerContainer();
        // Taking height off the bottom lifts the centred text by 1 pixel, or by half a pixel when
        // d is 36 or less.
        area.setHeight (area.getHeight() - (geometry.d > 36.0f ? 2 : 1));

        g.setColour (text);
        g.setFont (defaultUiFont());
        g.drawText (unitText, area, juce::Justification::centred, false);
    }

    if (enabled)
        paintHandle (g, geometry.centre, geometry.radius);
}

void kvKnob2::resized()
{
    kvKnob::resized();
    valueLabel.setVisible (std::min (getWidth(), getHeight()) > 30);
}

} // namespace plkv
