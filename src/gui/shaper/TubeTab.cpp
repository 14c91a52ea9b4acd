/*
 * Builds the tube engine's controls, binds them to the engine's state subtree and draws its curve
 * from a private preview node. Edits go from a knob or menu into that subtree under the editor's
 * undo manager. The preview controller follows a copy of the mirrored subtree and asks for a
 * repaint when it has something new. The curve view then calls back into the tab, which fills the
 * curve values from the preview. The constructor creates the children first, then sets the tree,
 * then attaches controls to it, because each step uses the result of the one before.
 */
#include "gui/shaper/TubeTab.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/shaper/EngineTabSupport.h"
#include "gui/toolkit/PluginEditor.h"

using namespace plkv;
using PK = ProcessorKeySet;

TubeTab::TubeTab (PluginEditor* owningEditor)
    : ShaperTab (owningEditor)
{
    auto* undo = &owningEditor->getUndoManager();
    const auto centred = juce::Justification::centred;

    distortionKnob = engineTab::makeKnob ("distortion",
                                          "The **distortion** amount adjusts how quickly the curve changes from the linear part to the "
                                          "horizontal floor. The higher the value, the higher the harmonic frequencies produced.");
    distortionLabel = engineTab::makeLabel ("dist", 13.0f, centred);
    floorKnob = engineTab::makeKnob ("floor", "The **floor** parameter adjusts the minimum value of the curve. Higher values lead to "
                                              "softer input reaching distortion. ");
    floorLabel = engineTab::makeLabel ("floor", 13.0f, centred);
    curveView = std::make_unique<ShaperView> (owningEditor);
    curveView->setName ("new component");
    kneeKnob = engineTab::makeKnob ("soft knee", "Adjust the amount of **softknee** to use if the tube engine output clip algorithm is enabled.");
    kneeLabel = engineTab::makeLabel ("knee", 13.0f, centred);
    titleLabel = engineTab::makeLabel ("TUBE", 14.0f, juce::Justification::centredLeft, true);
    engineSwitch = std::make_unique<ComboBoxLargeItems> ("shaper type");
    outputType = std::make_unique<ComboBoxVT> ("clip type");
    outputType->setJustificationType (centred);
    outputType->setTooltip ("Choose the type of saturation to apply to the tube engine output. In high gain situations, "
                            "saturation overwhelms the tube curve and leads to more symmetrical output with odd "
                            "harmonics.\n\nThe types available are described in more detail in the saturation engine "
                            "section of the manual.");
    outputLabel = engineTab::makeLabel ("sat", 13.0f, centred);
    deltaButton = engineTab::makeDeltaButton();

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             distortionKnob.get(), distortionLabel.get(), floorKnob.get(), floorLabel.get(), curveView.get(),
             kneeKnob.get(), kneeLabel.get(), titleLabel.get(), engineSwitch.get(), outputType.get(),
             outputLabel.get(), deltaButton.get() })
        addAndMakeVisible (c);

    // Comes after the children are created, since the size change calls resized() at once and that
    // dereferences them.
    setSize (202, 284);

    tube.setTree (getStateChild (TubeKeys::tube), undo);

    engineTab::attachKnob (*distortionKnob, tube.tree, TubeKeys::tubedistortion, &pr::percent, undo, 31);
    engineTab::attachKnob (*floorKnob, tube.tree, TubeKeys::tubefloor, &pr::percent, undo, 32);
    engineTab::attachKnob (*kneeKnob, tube.tree, PK::clippostknee, &pr::knee, undo, 34);

    engineTab::addStageTypeItems (*outputType);
    outputType->attachToProperty (tube.tree, PK::clippostenabled, nullptr, undo);
    // Type 0 greys the knee out but still leaves it attached to the ordinary knee range. The clip
    // stage type swaps in its own range, so the knob is attached again on each type change.
    tube.addPropertyCallback (PK::clippostenabled, [this] (const juce::var& type) {
        const int t = static_cast<int> (type);
        kneeKnob->setEnabled (t != 0);
        kneeKnob->attachWithParamRange (tube.tree, PK::clippostknee, t == engineTab::clipStageType ? &pr::kneeClip : &pr::knee,
                                        tube.undoManager);
    });
    engineTab::setParameterId (*outputType, 33);

    // The node is handed over as a raw pointer with no graph behind it. It has to exist before
    // attachToData, which connects the controller to the mirrored data.
    previewController.node = new TubeProc (nullptr);
    previewTree.follow (getStateChild (TubeKeys::tube));
    previewController.attachToData (previewTree.getCopy(), nullptr, {}, [this] { curveView->repaint(); });

    engineTab::drawCurveThrough (*curveView, tube, [this] (std::vector<float>& values) { evaluateCurve (values); });

    engineTab::setupDeltaButton (*deltaButton, *this, params);

    applySchemeColours (*this);
    setupCommonControls (engineSwitch.get());
}

TubeTab::~TubeTab()
{
    // Only the controller deletes the preview (it has no graph); the tab never does.
    tube.propertyCallbacks.clear();
    // The function captures this tab, so it is dropped while the preview and the view both still
    // exist.
    curveView->curveFunction = nullptr;
}

void TubeTab::evaluateCurve (std::vector<float>& values)
{
    // The values are replaced in place: each entry comes in as an input and leaves as the curve's
    // output.
    engineTab::evaluateCurve (previewController.node, getEditor(), shaperType::tube, values);
}

void TubeTab::resized()
{
    // The curve ends at y 222 and, at the constructed height of 284, the labels start at 224. The
    // bottom row is measured from the height, except the output menu, whose y of 248 is fixed, so
    // a new height means changing that number too.
    const int w = getWidth(), h = getHeight();
    titleLabel->setBounds (0, 0, 45, 20);
    engineTab::placeEngineSwitch (*titleLabel, *engineSwitch, 2, 16);
    curveView->setBounds (0, 20, 202, 202);
    distortionLabel->setBounds (-4, h - 60, 50, 18);
    distortionKnob->setBounds (3, h - 44, 38, 39);
    floorLabel->setBounds (40, h - 60, 50, 18);
    floorKnob->setBounds (46, h - 44, 38, 39);
    outputLabel->setBounds (89, h - 53, 50, 18);
    outputType->setBounds (90, 248, 48, 16);
    kneeLabel->setBounds (140, h - 60, 42, 18);
    kneeKnob->setBounds (w - 60, h - 44, 38, 39);
    deltaButton->setBounds (w - 20, h - 39, 16, 16);
}
