/*
 * Lets the user edit the harmonic engine's state and shows the transfer curve that results. The
 * constructor creates and places the controls first, then points "harmonic" at its state subtree
 * and binds them to properties there, so edits travel through the tree and the undo manager. A
 * separate preview node follows a mirrored copy of that subtree. When the copy or the "timestamp"
 * changes, the curve view repaints and calls back into evaluateCurve, which loads the preview from
 * the running engine before computing. The destructor cuts these callbacks before the members go.
 */
#include "gui/shaper/HarmonicTab.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/shaper/EngineTabSupport.h"
#include "gui/toolkit/PluginEditor.h"

using namespace plkv;
using PK = ProcessorKeySet;

namespace
{
const juce::String stageTooltip =
    "Choose the type of saturation to apply to the harmonic engine output. \n\nThe types available are described in "
    "more detail in the saturation engine section of the manual.";

const juce::String thinSpace = juce::String::charToString (0x2009);
} // namespace

// The editor must not be null, as its undo manager is fetched at once. Order matters below:
// controls exist before setSize, the tree is set before anything binds to it, and the curve view
// exists before the preview's repaint callback is registered.
HarmonicTab::HarmonicTab (PluginEditor* owningEditor)
    : ShaperTab (owningEditor)
{
    auto* undo = &owningEditor->getUndoManager();

    for (int i = 0; i < 8; ++i)
    {
        const auto n = juce::String (i + 1);
        levelSliders[(size_t) i] = std::make_unique<kvSlider2VT> ("h" + n + " level");
        addAndMakeVisible (*levelSliders[(size_t) i]);
        // The 25.5 px pitch is cut to whole pixels: the columns start at 0, 25, 51, 76 and so on
        // up to 178, where the last slider ends at 178 + 24 = 202, the tab's full width.
        levelSliders[(size_t) i]->setBounds ((int) (25.5 * i), 169, 24, 96);
        rowControls.push_back (levelSliders[(size_t) i].get());
    }

    for (int i = 0; i < 8; ++i)
    {
        const auto n = juce::String (i + 1);
        phaseButtons[(size_t) i] = std::make_unique<PushToggleButton<juce::TextButton>> ("h" + n + " phase");
        phaseButtons[(size_t) i]->setButtonText (juce::String::charToString (0x00D8));
        addAndMakeVisible (*phaseButtons[(size_t) i]);
        // The extra 5.5 centres a 14 px button under its 24 px slider, to within a pixel: the
        // first starts at 5, the second at 31. The row ends at 266 + 14 = 280, the tab's height.
        phaseButtons[(size_t) i]->setBounds ((int) (25.5 * i + 5.5), 266, 14, 14);
        rowControls.push_back (phaseButtons[(size_t) i].get());
    }

    curveView = std::make_unique<ShaperView> (owningEditor);
    curveView->setName ("new component");
    addAndMakeVisible (*curveView);
    curveView->setBounds (0, 20, 148, 148);

    inputKnee = std::make_unique<kvKnob2> ("input knee");
    inputKnee->setTooltip ("The input clipper softknee range in decibel. Zero equals hard clipping.");
    outputKnee = std::make_unique<kvKnob2> ("output knee");
    outputKnee->setTooltip ("The output clipper softknee range in decibel. Zero equals hard clipping.");

    for (auto* knob : { inputKnee.get(), outputKnee.get() })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
        addAndMakeVisible (*knob);
    }

    titleLabel = engineTab::makeLabel ("HARMONIC", 14.0f, juce::Justification::centredLeft, true);
    addAndMakeVisible (*titleLabel);
    titleLabel->setBounds (0, 0, 84, 20);

    engineSwitch = std::make_unique<ComboBoxLargeItems> ("shaper type");
    addAndMakeVisible (*engineSwitch);
    // Replaces the 84 px title width set above with the measured one.
    engineTab::placeEngineSwitch (*titleLabel, *engineSwitch, 2, 16);

    inputLabel = engineTab::makeLabel ({}, 13.0f, juce::Justification::centred);
    outputLabel = engineTab::makeLabel ({}, 13.0f, juce::Justification::centred);
    addAndMakeVisible (*inputLabel);
    addAndMakeVisible (*outputLabel);

    outputType = std::make_unique<ComboBoxVT> ("clip type");
    inputType = std::make_unique<ComboBoxVT> ("clip type");

    for (auto* menu : { outputType.get(), inputType.get() })
    {
        menu->setJustificationType (juce::Justification::centred);
        menu->setTooltip (stageTooltip);
        addAndMakeVisible (*menu);
    }

    deltaButton = engineTab::makeDeltaButton();
    addAndMakeVisible (*deltaButton);

    // Changing the size runs resized() immediately, and that dereferences the stage labels, menus,
    // knobs and the delta button, so they all have to be created above this line.
    setSize (202, 280);

    harmonic.setTree (getStateChild (HarmonicKeys::harmonic), undo);

    addAndMakeVisible (levelRow);
    addAndMakeVisible (phaseRow);

    for (int i = 0; i < 8; ++i)
    {
        const auto n = juce::String (i + 1);
        auto& slider = *levelSliders[(size_t) i];
        levelRow.addItem (&slider);
        slider.setValueLabelVisible (true);
        slider.attachWithParamRange (harmonic.tree, HarmonicKeys::levels()[(size_t) i], &pr::harmonicLevel, undo);
        slider.setOriginValue (pr::harmonicLevel.minimum);
        slider.setHandleText (n);
        slider.setTooltip ("Drag to adjust the **level** of the **harmonic** distortion of order " + n);
        // Level and phase slots alternate: order 1 has 11 and 12, order 2 has 13 and 14, order 8
        // has 25 and 26. The stage controls carry on from there with 27 to 30, type before knee.
        engineTab::setParameterId (slider, 11 + 2 * i);

        auto& phase = *phaseButtons[(size_t) i];
        phaseRow.addItem (&phase);
        // The button's toggle state refers to the bound property's value, so clicks and outside
        // changes need no listener here.
        phase.getToggleStateValue().referTo (plkv::boundPropertyValue (harmonic.tree, HarmonicKeys::phases()[(size_t) i], undo, *this));
        phase.setTooltip ("Click to toggle the **phase** of the harmonic distortion of order " + n);
        engineTab::setParameterId (phase, 12 + 2 * i);
    }

    inputLabel->setText ("sat" + thinSpace + "in", juce::dontSendNotification);
    // Starts the knob on the ordinary knee range; the callback below rebinds it when the stage
    // type changes. The slot is set only here, because bindKnee leaves it alone.
    engineTab::attachKnob (*inputKnee, harmonic.tree, PK::clippreknee, &pr::knee, undo, 28);
    engineTab::addStageTypeItems (*inputType);
    inputType->attachToProperty (harmonic.tree, PK::clippreenabled, nullptr, undo);
    harmonic.addPropertyCallback (PK::clippreenabled, [this] (const juce::var& type) { bindKnee (*inputKnee, PK::clippreknee, type); });
    engineTab::setParameterId (*inputType, 27);

    outputLabel->setText ("sat" + thinSpace + "out", juce::dontSendNotification);
    engineTab::attachKnob (*outputKnee, harmonic.tree, PK::clippostknee, &pr::knee, undo, 30);
    engineTab::addStageTypeItems (*outputType);
    outputType->attachToProperty (harmonic.tree, PK::clippostenabled, nullptr, undo);
    harmonic.addPropertyCallback (PK::clippostenabled, [this] (const juce::var& type) { bindKnee (*outputKnee, PK::clippostknee, type); });
    engineTab::setParameterId (*outputType, 29);

    previewController.createProcessor (nullptr);
    previewTree.follow (getStateChild (HarmonicKeys::harmonic));
    // The preview gets the mirror's copy instead of the live subtree, and changes arriving through
    // it repaint the curve.
    previewController.attachToData (previewTree.getCopy(), {}, [this] { curveView->repaint(); });

    engineTab::drawCurveThrough (*curveView, harmonic, [this] (std::vector<float>& values) { evaluateCurve (values); });

    // Bound to the tab's params, unlike the controls above, which live in the harmonic subtree.
    engineTab::setupDeltaButton (*deltaButton, *this, params);

    applySchemeColours (*this);
    applySchemeColours (phaseRow);

    setupCommonControls (engineSwitch.get());
}

HarmonicTab::~HarmonicTab()
{
    // These callbacks and the curve function capture this tab, so they are dropped while all
    // members still exist. Otherwise a late tree change or paint could call into a half-destroyed
    // tab.
    harmonic.propertyCallbacks.clear();
    curveView->curveFunction = nullptr;
}

// Type 0 disables the knob but keeps it bound; type 5 enables it on pr::kneeClip; types 1 to 4
// enable it on pr::knee. The key is the same in each case, so only the range changes. A missing
// property arrives as a void var, converts to 0 and counts as off.
void HarmonicTab::bindKnee (kvKnob2& knob, const juce::Identifier& kneeKey, const juce::var& type)
{
    const int t = static_cast<int> (type);
    knob.setEnabled (t != 0);
    knob.attachWithParamRange (harmonic.tree, kneeKey, t == engineTab::clipStageType ? &pr::kneeClip : &pr::knee,
                               harmonic.undoManager);
}

void HarmonicTab::evaluateCurve (std::vector<float>& values)
{
    // With no preview node the values come back unchanged, which draws the identity line if they
    // hold plain x positions.
    engineTab::evaluateCurve (previewController.node, getEditor(), shaperType::harmonic, values);
}

// Places only the right-hand column; sliders, phase buttons, curve and title keep their bounds
// from the constructor. Each item is centred on w - 27: at w = 202 that is x = 175, with the input
// label running from 148, where the curve view ends, to 202. Keep a new width and offset in step,
// for example 42 wide at w - 48.
void HarmonicTab::resized()
{
    const int w = getWidth();
    inputLabel->setBounds (w - 54, 1, 54, 18);
    inputType->setBounds (w - 48, 19, 42, 14);
    inputKnee->setBounds (w - 46, 36, 38, 39);
    outputLabel->setBounds (w - 57, 73, 60, 18);
    outputType->setBounds (w - 48, 91, 42, 14);
    outputKnee->setBounds (w - 46, 109, 38, 39);
    deltaButton->setBounds (w - 35, 151, 16, 16);
}
