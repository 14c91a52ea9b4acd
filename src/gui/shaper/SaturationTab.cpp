/*
 * Builds the controls of the saturation tab, lays them out and ties them to the "saturation" state
 * node. Edits go into that tree with its undo manager, and property callbacks bring the changes
 * back to the controls, so the tree and not a button or field holds the truth. Switching a link or
 * the type re-attaches the paired fields instead of copying values between them. The constructor
 * depends on its order: children first, then the size, the tree, the bindings, the colours and
 * finally the engine switch.
 */
#include "gui/shaper/SaturationTab.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "engines/SaturationController.h"
#include "gui/shaper/EngineTabSupport.h"
#include "gui/toolkit/PluginEditor.h"

#include <cmath>

using namespace plkv;
using SK = SaturationKeys;

namespace
{
constexpr int clipType = 4; // the saturation engine's own type numbers

std::unique_ptr<DragLabelVT> makeField (const juce::String& name, const juce::String& tooltip)
{
    auto field = std::make_unique<DragLabelVT> (name);
    field->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // With NoTextBox the 80 and 20 have no visible effect; the number appears in the field's own
    // value label, which the constructor styles separately.
    field->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    field->setTooltip (tooltip);
    return field;
}

std::unique_ptr<IconButtonVT> makeLinkButton (const juce::String& tooltip)
{
    auto button = std::make_unique<IconButtonVT> ("knee link button");
    button->setButtonText ("L");
    button->setTooltip (tooltip);
    return button;
}
} // namespace

juce::Path SaturationTab::makeLinkIconPath()
{
    // The angle step in radians. Half a turn takes 63 points, the last at 3.10, just short of pi,
    // so the straight line after each loop closes the remaining gap.
    constexpr double step = 0.05;
    juce::Path centre;

    centre.startNewSubPath (13.0f, 0.0f);
    centre.lineTo (10.0f, 0.0f);
    // The angle runs negative, so the sine pushes the arc left of its centre (10, 10): it starts
    // at (10, 0), passes x = 0 at a quarter turn and comes down to y = 20.
    for (double a = 0.0; a > -juce::MathConstants<double>::pi; a -= step)
        centre.lineTo ((float) (10.0 + 10.0 * std::sin (a)), (float) (10.0 - 10.0 * std::cos (a)));
    centre.lineTo (10.000001f, 20.0f);
    centre.lineTo (13.0f, 20.0f);

    centre.startNewSubPath (21.0f, 0.0f);
    centre.lineTo (24.0f, 0.0f);
    // The mirror image about the centre (24, 10): with a positive angle the arc bulges right, as
    // far as x = 34.
    for (double a = 0.0; a < juce::MathConstants<double>::pi; a += step)
        centre.lineTo ((float) (24.0 + 10.0 * std::sin (a)), (float) (10.0 - 10.0 * std::cos (a)));
    centre.lineTo (24.0f, 20.0f);
    centre.lineTo (21.0f, 20.0f);

    centre.startNewSubPath (10.0f, 10.0f);
    centre.lineTo (24.0f, 10.0f);

    juce::Path outline;
    // The centre lines enclose no usable area. Stroking them into an outline gives a shape that a
    // plain fill can paint, which is how the constructor colours the icon.
    juce::PathStrokeType (4.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded).createStrokedPath (outline, centre);
    return outline;
}

SaturationTab::SaturationTab (PluginEditor* owningEditor)
    : ShaperTab (owningEditor)
{
    auto* undo = &owningEditor->getUndoManager();
    const auto centred = juce::Justification::centred;
    const auto right = juce::Justification::centredRight;

    typeLabel = engineTab::makeLabel ("type", 13.0f, right);
    typeMenu = std::make_unique<ComboBoxVT> ("new combo box");
    typeMenu->setJustificationType (centred);
    typeMenu->setTooltip ("Set the base function to use for saturation. Consult the manual for precise explanations of the available functions.");
    driveKnob = std::make_unique<kvKnob2> ("drive");
    driveKnob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    driveKnob->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    driveKnob->setTooltip ("**Saturation drive** in decibels. The input signal is amplified by this value.");
    driveLabel = engineTab::makeLabel ("drive", 13.0f, centred);
    kneePositive = makeField ("knee +", "(Positive) **knee** of the saturation function. This determines the curvature at the bottom left corner of the graph/function.");
    plusLabel = engineTab::makeLabel ("+", 15.0f, centred, false, true);
    kneeNegative = makeField ("knee -", "(Negative) **knee** of the saturation function. This determines the curvature at the bottom left corner of the graph/function.");
    minusLabel = engineTab::makeLabel ("-", 15.0f, centred, false, true);
    kneeLinkButton = makeLinkButton ("If the **knee link** button is enabled, positive and negative knees are using the same values.");
    curveEditor = std::make_unique<ShaperViewSaturation> (owningEditor);
    curveEditor->setName ("new component");
    titleLabel = engineTab::makeLabel ("SATURATION", 14.0f, juce::Justification::centredLeft, true);
    titleLabel->setBounds (0, 0, 90, 20);
    engineSwitch = std::make_unique<ComboBoxLargeItems> ("shaper type");
    floorPositive = makeField ("floor +", "(Positive) **floor** of the saturation function. This determines the upper bound of the function at the top of the graph. \nThe same value can be adjusted directly on the graph using the handle on the top right side.");
    floorNegative = makeField ("floor -", "(Negative) **floor** of the saturation function. This determines the lower bound of the function at the bottom of the graph. \nThe same value can be adjusted directly on the graph using the handle on the left lower side.");
    floorLinkButton = makeLinkButton ("If the **floor link** button is enabled, positive and negative floors are using the same values.");
    kneeRowLabel = engineTab::makeLabel ("knee\n", 13.0f, right);
    floorRowLabel = engineTab::makeLabel ("floor", 13.0f, right);
    deltaButton = engineTab::makeDeltaButton ("**Delta** signal mode. When enabled, the shaper input signal is subtracted "
                                              "from the shaper output. The shaper signal path then contains the change/delta "
                                              "the waveshaping produces. \nUse this to check what gets added by shaping or "
                                              "for creative effects. ");

    // Later children lie in front of earlier ones. The engine switch must come after the title
    // label, because the switch is transparent and has to take the clicks while the title shows
    // through.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             typeLabel.get(), typeMenu.get(), driveKnob.get(), driveLabel.get(), kneePositive.get(), plusLabel.get(),
             kneeNegative.get(), minusLabel.get(), kneeLinkButton.get(), curveEditor.get(), titleLabel.get(),
             engineSwitch.get(), floorPositive.get(), floorNegative.get(), floorLinkButton.get(), kneeRowLabel.get(),
             floorRowLabel.get(), deltaButton.get() })
        addAndMakeVisible (c);

    juce::DrawablePath linkIcon;
    linkIcon.setPath (makeLinkIconPath());
    linkIcon.setFill (getSchemeColour ("buttoncontent"));
    kneeLinkButton->setImages (&linkIcon);
    floorLinkButton->setImages (&linkIcon);

    // Setting the size calls resized(), which dereferences all the child pointers, so it must stay
    // below their creation.
    setSize (202, 284);

    // The tree and undo manager must be in place before anything below attaches to saturation.tree
    // or registers a callback.
    saturation.setTree (getStateChild (SK::saturation), undo);

    engineTab::attachKnob (*driveKnob, saturation.tree, GlobalKeySet::drive, &pr::saturationDrive, undo, 36);

    for (auto* field : { kneePositive.get(), kneeNegative.get(), floorPositive.get(), floorNegative.get() })
        field->getValueLabel().setJustificationType (centred);

    // A click flips the button's own state and then runs onClick, which flips the stored property.
    // The property's callback sets the button from the tree again, so the two end up in agreement.
    kneeLinkButton->setClickingTogglesState (true);
    floorLinkButton->setClickingTogglesState (true);
    kneeLinkButton->onClick = [this] { toggleLink (SK::softkneelink); };
    engineTab::setParameterId (*kneeLinkButton, 42);

    // Registering also runs the handler at once, which gives the knee fields their first binding.
    // The type is watched as well because it decides the range of the knees.
    saturation.addPropertyCallback (SK::softkneelink, [this] (const juce::var&) { bindKnees(); });
    saturation.addPropertyCallback (GlobalKeySet::type, [this] (const juce::var&) { bindKnees(); });
    // Assigned directly and not through addPropertyCallback, so it does not run now; it only
    // repaints the curve when a later timestamp arrives.
    saturation.propertyCallbacks[GlobalKeySet::timestamp] = [this] (const juce::var&) { curveEditor->repaint(); };

    floorLinkButton->onClick = [this] { toggleLink (SK::floorlink); };
    engineTab::setParameterId (*floorLinkButton, 39);
    saturation.addPropertyCallback (SK::floorlink, [this] (const juce::var&) { bindFloors(); });

    typeMenu->attachToProperty (saturation.tree, GlobalKeySet::type, &pr::saturationType, undo);
    engineTab::setParameterId (*typeMenu, 35);

    // This recolours the children, so the value label colours below, and the transparent colours
    // that setupCommonControls gives the engine switch, have to follow it or they would be
    // replaced.
    applySchemeColours (*this);

    for (auto* field : { kneePositive.get(), kneeNegative.get(), floorPositive.get(), floorNegative.get() })
        field->getValueLabel().setColour (juce::Label::textColourId, getSchemeColour ("textmain"));

    engineTab::setupDeltaButton (*deltaButton, *this, params);

    setupCommonControls (engineSwitch.get());
}

SaturationTab::~SaturationTab()
{
    // The callbacks capture this tab and reach into its children. Those are declared after the
    // saturation member and so are destroyed before it; a callback left in place could then touch
    // a deleted control.
    saturation.propertyCallbacks.clear();
}

// Flips a stored link flag. The old state is read from the tree, not from the button, which has
// already toggled itself by the time onClick runs. A missing property reads as false, so the first
// click stores true. The lock spans both the read and the write.
void SaturationTab::toggleLink (const juce::Identifier& key)
{
    const plkv::EditorTreeLock lock (this);
    const bool linked = saturation.tree.getProperty (key);
    saturation.tree.setProperty (key, ! linked, saturation.undoManager);
}

// Points both knee fields at the property they should edit now. With positive 6 and negative 12
// stored, linking makes both fields show and edit the 6; nothing writes the 12, so it returns in
// the negative field on unlinking. Safe to run repeatedly, since it derives everything from the
// tree.
void SaturationTab::bindKnees()
{
    const bool linked = saturation.tree.getProperty (SK::softkneelink);
    const int type = saturation.tree.getProperty (GlobalKeySet::type);
    // Type 4 has a knee range of its own, so a change of type must re-attach the fields even if
    // the link stays as it is.
    const auto* range = type == clipType ? &pr::kneeClip : &pr::knee;
    auto* undo = saturation.undoManager;

    // A notification here would count as a click, run toggleLink and flip the very property that
    // is being shown.
    kneeLinkButton->setToggleState (linked, juce::dontSendNotification);

    kneePositive->attachWithParamRange (saturation.tree, SK::softkneepos, range, linked ? "knee" : "knee pos", undo, {});
    engineTab::setParameterId (*kneePositive, 40);
    kneeNegative->attachWithParamRange (saturation.tree, linked ? SK::softkneepos : SK::softkneeneg, range,
                                        linked ? "knee" : "knee neg", undo, {});
    // The id has to follow the property the field edits: 40 while it shares the positive knee, 41
    // when it has its own.
    engineTab::setParameterId (*kneeNegative, linked ? 40 : 41);
}

// The same scheme as bindKnees, with ids 37 and 38. The floor range does not depend on the type,
// so only the link flag triggers it.
void SaturationTab::bindFloors()
{
    const bool linked = saturation.tree.getProperty (SK::floorlink);
    auto* undo = saturation.undoManager;

    floorLinkButton->setToggleState (linked, juce::dontSendNotification);

    floorPositive->attachWithParamRange (saturation.tree, SK::floorpos, &pr::saturationFloor, linked ? "floor" : "floor pos", undo, {});
    engineTab::setParameterId (*floorPositive, 37);
    floorNegative->attachWithParamRange (saturation.tree, linked ? SK::floorpos : SK::floorneg, &pr::saturationFloor,
                                         linked ? "floor" : "floor neg", undo, {});
    engineTab::setParameterId (*floorNegative, linked ? 37 : 38);
}

// The controls hang from the right and bottom edges, while the curve editor keeps a fixed square.
// At the constructor's 202 x 284 the editor ends at y = 222 and the topmost control below it
// starts at 224; a lower tab would make them overlap.
void SaturationTab::resized()
{
    const int w = getWidth(), h = getHeight();
    engineTab::placeEngineSwitch (*titleLabel, *engineSwitch, 2, 16);
    typeLabel->setBounds (w - 90, 0, 40, 20);
    typeMenu->setBounds (w - 52, 2, 50, 16);
    curveEditor->setBounds (0, 20, 202, 202);
    driveLabel->setBounds (-2, h - 60, 50, 18);
    driveKnob->setBounds (4, h - 44, 38, 39);
    kneeRowLabel->setBounds (w - 166, h - 45, 40, 18);
    floorRowLabel->setBounds (w - 166, h - 26, 40, 18);
    minusLabel->setBounds (w - 118, h - 58, 20, 14);
    kneeNegative->setBounds (w - 131, h - 45, 46, 18);
    floorNegative->setBounds (w - 131, h - 26, 46, 18);
    kneeLinkButton->setBounds (w - 86, h - 44, 16, 16);
    floorLinkButton->setBounds (w - 86, h - 25, 16, 16);
    plusLabel->setBounds (w - 55, h - 58, 20, 14);
    kneePositive->setBounds (w - 68, h - 45, 46, 18);
    floorPositive->setBounds (w - 68, h - 26, 46, 18);
    deltaButton->setBounds (w - 20, h - 39, 16, 16);
}
