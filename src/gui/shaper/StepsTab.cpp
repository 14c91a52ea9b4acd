/*
 * Builds the controls of the steps engine, binds four knobs to its subtree and draws its curve
 * through a private preview node. The constructor does nearly all the work, and its order matters:
 * widgets exist before they are added, sized or captured by callbacks. The preview's controller
 * follows a mirrored copy of the subtree and asks the curve view to repaint, and the view calls
 * back into evaluateCurve for its values. The destructor cuts that link before the members go.
 */
#include "gui/shaper/StepsTab.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/shaper/EngineTabSupport.h"
#include "gui/toolkit/PluginEditor.h"

using namespace plkv;
using PK = ProcessorKeySet;

namespace
{
// The last hex escape ends at N because N is not a hex digit; a digit or a letter from A to F in
// that place would be read as part of it.
const juce::String bitsText = juce::String::fromUTF8 ("2\xcb\x86N"); // modifier letter circumflex
} // namespace

StepsTab::StepsTab (PluginEditor* owningEditor)
    : ShaperTab (owningEditor)
{
    auto* undo = &owningEditor->getUndoManager();
    const auto centred = juce::Justification::centred;

    bitsKnob = engineTab::makeKnob (bitsText, "The number of bits to use leading to **2^n** steps. Non-integer values are possible.");
    slopeKnob = engineTab::makeKnob ("slope", "The **slope** defines the steepness between the steps. Slope zero means classic "
                                              "bitcrushing. Other values make the effect more or less pronounced as they add/subtract "
                                              "the original signal to/from the result.");
    bitsLabel = engineTab::makeLabel (bitsText, 13.0f, centred);
    slopeLabel = engineTab::makeLabel ("slope", 13.0f, centred);
    skewKnob = engineTab::makeKnob ("skew", "The **skew** parameter adjusts where the steps are close/wide. The lower the value the "
                                            "more concentrated the steps are near zero. 0.5 leads to all steps having the same size.\n");
    skewLabel = engineTab::makeLabel ("skew", 13.0f, centred);
    // Has to exist before the preview is attached below, since that callback dereferences it.
    curveView = std::make_unique<ShaperView> (owningEditor);
    curveView->setName ("new component");
    kneeKnob = engineTab::makeKnob ("clipknee", "The **knee** parameter adjusts the classic saturation that is applied after the steps "
                                                "function. Saturation is easily reached when low 2^N and high slope values are used.\n\n");
    kneeLabel = engineTab::makeLabel ("knee", 13.0f, centred);
    titleLabel = engineTab::makeLabel ("STEPS", 14.0f, juce::Justification::centredLeft, true);
    engineSwitch = std::make_unique<ComboBoxLargeItems> ("new combo box");
    deltaButton = engineTab::makeDeltaButton();

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             bitsKnob.get(), slopeKnob.get(), bitsLabel.get(), slopeLabel.get(), skewKnob.get(), skewLabel.get(),
             curveView.get(), kneeKnob.get(), kneeLabel.get(), titleLabel.get(), engineSwitch.get(), deltaButton.get() })
        addAndMakeVisible (c);

    // Triggers resized, which dereferences the widgets, so it must stay below their creation.
    setSize (202, 284);
    steps.setTree (getStateChild (StepsKeys::steps), nullptr);

    engineTab::attachKnob (*bitsKnob, getStateChild (StepsKeys::steps), StepsKeys::steps_n, &pr::stepsExponent, undo, 43);
    engineTab::attachKnob (*slopeKnob, getStateChild (StepsKeys::steps), StepsKeys::stepsslope, &pr::stepsSlope, undo, 44);
    engineTab::attachKnob (*skewKnob, getStateChild (StepsKeys::steps), StepsKeys::stepsskew, &pr::stepsSkew, undo, 45);
    engineTab::attachKnob (*kneeKnob, getStateChild (StepsKeys::steps), PK::clippostknee, &pr::knee, undo, 46);

    previewController.node = new StepsProc (nullptr);
    // Follow first, then hand over the copy on the next line.
    previewTree.follow (getStateChild (StepsKeys::steps));
    previewController.attachToData (previewTree.getCopy(), nullptr, [this] { curveView->repaint(); });

    // The function captures this, which is why the destructor resets it.
    engineTab::drawCurveThrough (*curveView, steps, [this] (std::vector<float>& values) { evaluateCurve (values); });

    engineTab::setupDeltaButton (*deltaButton, *this, params);

    applySchemeColours (*this);
    setupCommonControls (engineSwitch.get());
}

StepsTab::~StepsTab()
{
    // Only the controller deletes the preview (it has no graph); the tab never does.
    steps.propertyCallbacks.clear();
    // As a member, the view is still alive after this body, so it must not keep a function that
    // calls into a tab being destroyed.
    curveView->curveFunction = nullptr;
}

void StepsTab::evaluateCurve (std::vector<float>& values)
{
    engineTab::evaluateCurve (previewController.node, getEditor(), shaperType::steps, values);
}

// The rows below the curve are measured from the bottom edge. At the constructor's height of 284
// the curve ends at 222, the labels start at 224 and the knobs span 240 to 279.
void StepsTab::resized()
{
    const int w = getWidth(), h = getHeight();
    titleLabel->setBounds (0, 0, 53, 20);
    engineTab::placeEngineSwitch (*titleLabel, *engineSwitch, 1, 18);
    curveView->setBounds (0, 20, 202, 202);
    // Starts left of the tab so that the centred 60 pixel label shares its middle, x = 23, with
    // the 38 pixel knob at 4.
    bitsLabel->setBounds (-7, h - 60, 60, 18);
    bitsKnob->setBounds (4, h - 44, 38, 39);
    slopeLabel->setBounds (39, h - 60, 60, 18);
    slopeKnob->setBounds (50, h - 44, 38, 39);
    skewLabel->setBounds (86, h - 60, 60, 18);
    skewKnob->setBounds (96, h - 44, 38, 39);
    // Measured from the right edge, while the knob below it has a fixed x; at width 202 both are
    // centred on 159.
    kneeLabel->setBounds (w - 73, h - 60, 60, 18);
    kneeKnob->setBounds (140, h - 44, 38, 39);
    deltaButton->setBounds (w - 20, h - 39, 16, 16);
}
