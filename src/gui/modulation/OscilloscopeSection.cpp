/*
 * Assembles the oscilloscope page and ties its controls to properties of the "signaldisplay" tree.
 * The controls never talk to the view directly: a slider or toggle changes the tree, and the view
 * listens to the same tree for the zoom and the duration. The constructor creates all children,
 * sizes the page, then binds the tree and only after that the controls, since each binding needs
 * the tree.
 */
#include "gui/modulation/OscilloscopeSection.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginEditor.h"
#include "processor/OscilloscopeController.h"

namespace
{
using OK = plkv::OscilloscopeKeys;

const char* const dynamicsTip = "Display the modulation output signal of the dynamics module. Note: this graph is not "
                                "centered and has 0 at the bottom.";

std::unique_ptr<plkv::TextButtonVT> makeToggle (juce::Component& parent, const juce::String& text, const juce::String& tooltip)
{
    auto button = std::make_unique<plkv::TextButtonVT> (juce::String());
    parent.addAndMakeVisible (*button);
    button->setTooltip (tooltip);
    button->setButtonText (text);
    return button;
}
} // namespace

OscilloscopeSection::OscilloscopeSection (plkv::PluginEditor* owner) : plkv::PluginComponent (owner)
{
    view = std::make_unique<OscilloscopeView> (owner);
    view->resized();
    addAndMakeVisible (*view);
    view->setName ("new component");

    inButton = makeToggle (*this, "in", "Display the signal at the plugin input (after input gain).");
    outButton = makeToggle (*this, "out", "Display the waveform at the plugin output (after output gain).");
    dynaButton = makeToggle (*this, "dyna", dynamicsTip);

    durationSlider = std::make_unique<plkv::kvSlider2VT> ("view duration");
    addAndMakeVisible (*durationSlider);
    durationSlider->setTooltip ("Signal display time duration. Drag to adjust how far into the past is visible. For short "
                                "time spans the signal display syncs to the fundamental frequency.");

    yScaleSlider = std::make_unique<plkv::kvSlider2VT> ("value scale");
    addAndMakeVisible (*yScaleSlider);
    yScaleSlider->setTooltip ("Signal display Y scale. Drag to adjust.");

    dynbButton = makeToggle (*this, "dynb", dynamicsTip);

    // Runs resized(), which dereferences every child without a check, so all of them must be
    // created above this line.
    setSize (240, 110);

    auto* undo = owner != nullptr ? &owner->getUndoManager() : nullptr;
    // Without an editor the undo manager is null, and the same null goes to every binding below.
    tree.setTree (getStateChild (OK::signaldisplay), undo);

    // Longer histories to the left; the bar grows from the shortest one.
    durationSlider->setVertical (false);
    durationSlider->setInverted (true);
    durationSlider->setValueLabelVisible (false);
    durationSlider->attachWithParamRange (tree.tree, plkv::GlobalKeySet::duration, &plkv::pr::scopeDuration, undo);
    // The origin is the shortest duration, which the inverted slider has at its right end, so the
    // bar grows leftwards.
    durationSlider->setOriginValue (plkv::pr::scopeDuration.minimum);

    // Zooms above 1 grow the bar upwards from the 1 x point, zooms below it downwards.
    yScaleSlider->setVertical (true);
    yScaleSlider->setInverted (false);
    yScaleSlider->setValueLabelVisible (false);
    yScaleSlider->attachWithParamRange (tree.tree, OK::yscale, &plkv::pr::scopeYScale, undo);
    yScaleSlider->setOriginValue (1.0f);

    const std::pair<plkv::TextButtonVT*, const juce::Identifier*> toggles[] {
        { inButton.get(), &OK::preenabled },
        { outButton.get(), &OK::postenabled },
        { dynaButton.get(), &OK::envenabled },
        { dynbButton.get(), &OK::env2enabled },
    };

    for (const auto& [button, key] : toggles)
    {
        button->setClickingTogglesState (true);
        // The button's toggle state becomes the property's value itself: a click writes the tree
        // and a change of the tree switches the button, with no click handler needed.
        button->getToggleStateValue().referTo (plkv::boundPropertyValue (tree.tree, *key, undo, *this));
    }

    applySchemeColours (*this);
}

OscilloscopeSection::~OscilloscopeSection()
{
    view.reset();
    inButton.reset();
    outButton.reset();
    dynaButton.reset();
    durationSlider.reset();
    yScaleSlider.reset();
    dynbButton.reset();
}

void OscilloscopeSection::paint (juce::Graphics& g)
{
    // Fills the strips at the left and bottom that the view leaves to the controls.
    g.fillAll (getSchemeColour (plkv::ColourKeys::backgroundtop));
}

void OscilloscopeSection::resized()
{
    const int w = getWidth(), h = getHeight();

    // At 240 x 110 the view gets 228 x 94 at x = 12, the zoom slider the 12 px column beside it,
    // and the duration slider the remaining 147 px of the bottom row, from x = 91.
    view->setBounds (12, 0, w - 12, h - 16);
    inButton->setBounds (0, h - 15, 16, 14);
    outButton->setBounds (17, h - 15, 20, 14);
    dynaButton->setBounds (38, h - 15, 26, 14);
    dynbButton->setBounds (65, h - 15, 26, 14);
    durationSlider->setBounds (91, h - 16, w - 93, 16);
    yScaleSlider->setBounds (0, 2, 12, h - 20);
}
