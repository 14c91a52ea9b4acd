/*
 * Builds the controls of one LFO page, binds them to its state tree and draws the waveform icons.
 * The constructor makes and groups the controls; attachToData then binds them and gives each its
 * host slot. The frequency knob is the exception: applySyncMode binds it, and binds it again on a
 * mode change, since its range depends on the mode. The waveform numbers 0 to 3 are shared by the
 * button group, the stored type and waveformPath, so these must agree.
 */
#include "gui/modulation/LFOView.h"

#include "gui/modulation/ModulatorControls.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginEditor.h"

#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using plkv::modulatorControls::makeKnob;

std::unique_ptr<juce::Label> makeCaption (const juce::String& text, juce::Justification justification)
{
    return plkv::modulatorControls::makeCaption ("new label", text, justification);
}

// The connected edges join neighbouring buttons into one strip: the first passes only the right
// edge, the last only the left, the middle ones both.
std::unique_ptr<plkv::IconButtonVT> makeWaveformButton (const juce::String& text, const juce::String& tooltip, int connected)
{
    auto button = std::make_unique<plkv::IconButtonVT> (juce::String());
    button->setButtonText (text);
    button->setTooltip (tooltip);
    button->setConnectedEdges (connected);
    return button;
}

// Stores the host slot in the component's property set. Buttons that are choices of one parameter
// get the same number.
void setParameterId (juce::Component& c, int slot)
{
    c.getProperties().set (GK::parameterid, slot);
}
} // namespace

LFOView::LFOView (plkv::PluginEditor* owner) : plkv::PluginComponent (owner)
{
    using B = juce::Button;

    freqKnob = makeKnob ("lfo freq", "The lfo frequency in hertz in **free** mode. In **sync** mode this value is multiplied "
                                     "with the duration of one beat to get the lfo wavelength.");
    freqCaption = makeCaption ("freq", juce::Justification::centred);
    ampKnob = makeKnob ("lfo amp", "lfo output amplitude.");
    ampCaption = makeCaption ("amp", juce::Justification::centred);

    freeButton = std::make_unique<plkv::TextButtonVT> (juce::String());
    freeButton->setButtonText ("free");
    freeButton->setTooltip ("Generate the lfo from an internal clock. The LFO frequency is defined in Hertz.");
    freeButton->setConnectedEdges (B::ConnectedOnRight);
    syncButton = std::make_unique<plkv::TextButtonVT> (juce::String());
    syncButton->setButtonText ("sync");
    syncButton->setTooltip ("Sync the lfo tempo to the host song tempo. The frequency is defined as a factor multiplied "
                            "with the host beat tempo.");
    syncButton->setConnectedEdges (B::ConnectedOnLeft);

    smoothKnob = makeKnob ("smoothing", "lfo smoothing time in % relative to the lfo wavelength (= 1/freq).");
    smoothCaption = makeCaption ("smooth", juce::Justification::centred);
    phaseKnob = makeKnob ("lfo phase", juce::String::fromUTF8 ("lfo phase as a percentage of 360\xc2\xb0 (25% = 90\xc2\xb0)"));
    phaseCaption = makeCaption ("phase", juce::Justification::centred);

    sinButton = makeWaveformButton ("sin", "Generate a sine waveform.", B::ConnectedOnRight);
    triButton = makeWaveformButton ("tri", "Generate a triangle waveform.", B::ConnectedOnLeft | B::ConnectedOnRight);
    sqrButton = makeWaveformButton ("sqr", "Generate a square waveform.", B::ConnectedOnLeft | B::ConnectedOnRight);
    rhButton = makeWaveformButton ("r&h",
                                   "Generate a random hold waveform. This works like a square waveform but instead of "
                                   "switching between -1 and 1, on every switch a random value is used.",
                                   B::ConnectedOnLeft);
    typeCaption = makeCaption ("type", juce::Justification::centredRight);

    // The casts give the braced list one element type; without them the mixed pointer types would
    // not deduce.
    for (juce::Component* c : { static_cast<juce::Component*> (freqKnob.get()), static_cast<juce::Component*> (freqCaption.get()),
                                static_cast<juce::Component*> (ampKnob.get()), static_cast<juce::Component*> (ampCaption.get()),
                                static_cast<juce::Component*> (freeButton.get()), static_cast<juce::Component*> (syncButton.get()),
                                static_cast<juce::Component*> (smoothKnob.get()), static_cast<juce::Component*> (smoothCaption.get()),
                                static_cast<juce::Component*> (phaseKnob.get()), static_cast<juce::Component*> (phaseCaption.get()),
                                static_cast<juce::Component*> (sinButton.get()), static_cast<juce::Component*> (triButton.get()),
                                static_cast<juce::Component*> (sqrButton.get()), static_cast<juce::Component*> (rhButton.get()),
                                static_cast<juce::Component*> (typeCaption.get()) })
        addAndMakeVisible (c);

    applySchemeColours (*this);

    // The second argument is the number that stands for the button in the state, so the order of
    // these calls does not matter but the numbers do: 2 must stay the square wave.
    waveformGroup.addButton (sqrButton.get(), 2);
    waveformGroup.addButton (sinButton.get(), 0);
    waveformGroup.addButton (triButton.get(), 1);
    waveformGroup.addButton (rhButton.get(), 3);
    syncGroup.addButton (syncButton.get(), 1);
    syncGroup.addButton (freeButton.get(), 0);

    // Calls resized at once, which dereferences every control, so it has to follow their creation.
    setSize (227, 108);

    const auto iconColour = getSchemeColour (plkv::ColourKeys::buttoncontent);
    int waveform = 0;

    // The list must run in waveform order, because the counter hands 0, 1, 2 and 3 to waveformPath
    // as the loop advances.
    for (auto* button : { sinButton.get(), triButton.get(), sqrButton.get(), rhButton.get() })
    {
        juce::Path outline;
        // Turns the open line into the outline of a 2 px stroke. The icon is painted by filling,
        // and filling the bare line would colour the area it encloses.
        juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath (outline, waveformPath (waveform++));

        juce::DrawablePath icon;
        icon.setPath (outline);
        icon.setFill (iconColour);
        button->setImages (&icon);
        button->iconInset = 1.0f;
        // The button got its bounds from setSize above and they do not change here, so the layout
        // is run by hand to take up the new inset.
        button->resized();
    }
}

LFOView::~LFOView()
{
    // The controls in creation order, then the groups and the binding (declaration order reversed).
    freqKnob.reset();
    freqCaption.reset();
    ampKnob.reset();
    ampCaption.reset();
    freeButton.reset();
    syncButton.reset();
    smoothKnob.reset();
    smoothCaption.reset();
    phaseKnob.reset();
    phaseCaption.reset();
    sinButton.reset();
    triButton.reset();
    sqrButton.reset();
    rhButton.reset();
    typeCaption.reset();
}

juce::Path LFOView::waveformPath (int waveform)
{
    juce::Path p;
    // A path element takes three floats, a marker, x and y. The sine is the longest case with 1 +
    // 30 + 1 = 32 elements, 96 floats, which fits in the 102 reserved.
    p.preallocateSpace (3 * 34);

    switch (waveform)
    {
        case 0:
            p.startNewSubPath (0.0f, 0.0f);
            // One period over 30 units: k = 7 gives about -9.9, the upper crest, k = 15 is back
            // near 0 and k = 22 gives about +9.9. The last point is set apart so that the curve
            // ends exactly on y = 0.
            for (int k = 0; k < 30; ++k)
                p.lineTo (static_cast<float> (k), -10.0f * std::sin (static_cast<float> (k) * juce::MathConstants<float>::pi / 15.0f));
            p.lineTo (30.0f, 0.0f);
            break;
        case 1:
            p.startNewSubPath (0.0f, 0.0f);
            p.lineTo (7.5f, -10.0f);
            p.lineTo (22.5f, 10.0f);
            p.lineTo (30.0f, 0.0f);
            break;
        case 2:
            p.startNewSubPath (0.0f, 0.0f);
            p.lineTo (0.0f, -10.0f);
            p.lineTo (15.0f, -10.0f);
            p.lineTo (15.0f, 10.0f);
            p.lineTo (30.0f, 10.0f);
            p.lineTo (30.0f, 0.0f);
            break;
        case 3:
            // Three fixed levels, 5, 10 and -10, each held for 10 units. The short verticals at
            // both ends hint at neighbouring steps.
            p.startNewSubPath (0.0f, -3.0f);
            p.lineTo (0.0f, 5.0f);
            p.lineTo (10.0f, 5.0f);
            p.lineTo (10.0f, 10.0f);
            p.lineTo (20.0f, 10.0f);
            p.lineTo (20.0f, -10.0f);
            p.lineTo (30.0f, -10.0f);
            p.lineTo (30.0f, -2.0f);
            break;
        // Other numbers give an empty path.
        default: break;
    }

    return p;
}

void LFOView::attachToData (int index, juce::ValueTree lfoTree)
{
    auto* undo = getEditor() != nullptr ? &getEditor()->getUndoManager() : nullptr;
    binding.setTree (lfoTree, undo);

    // Each LFO takes six slots in a row. Index 0 uses 75 to 80 and index 1 uses 81 to 86, so its
    // amplitude is 6 + 78 = 84.
    const int base = 6 * index;

    ampKnob->attachWithParamRange (lfoTree, GK::amp, &plkv::pr::percent200, undo);
    setParameterId (*ampKnob, base + 78);
    ampKnob->setDefaultValue (100.0);

    phaseKnob->attachWithParamRange (lfoTree, GK::offset, &plkv::pr::percent, undo);
    setParameterId (*phaseKnob, base + 79);
    phaseKnob->setDefaultValue (0.0);

    smoothKnob->attachWithParamRange (lfoTree, GK::smoothing, &plkv::pr::percent, undo);
    setParameterId (*smoothKnob, base + 77);
    smoothKnob->setDefaultValue (0.0);

    waveformGroup.attach (lfoTree, GK::type, undo);
    syncGroup.attach (lfoTree, GK::syncmode, undo);

    // The four buttons are one choice parameter and share a slot, as do free and sync below.
    for (auto* button : { sinButton.get(), triButton.get(), sqrButton.get(), rhButton.get() })
        setParameterId (*button, base + 75);

    setParameterId (*freeButton, base + 80);
    setParameterId (*syncButton, base + 80);

    // The knob's slot is set here, but its value is bound in applySyncMode, which reads the tree
    // and the undo manager from the binding. binding.setTree must therefore have run before.
    binding.addPropertyCallback (GK::syncmode, [this] (const juce::var& mode) { applySyncMode (mode); });
    setParameterId (*freqKnob, base + 76);
}

void LFOView::applySyncMode (const juce::var& mode)
{
    // A missing mode converts to 0, so anything but 1 counts as free.
    const bool synced = static_cast<int> (mode) == 1;
    freqCaption->setText (synced ? "ratio" : "freq", juce::dontSendNotification);
    // Both modes bind the same property, and nothing is converted here: a stored 2 means 2 Hz in
    // free mode and a ratio of 2 in sync mode. Only the range, and with it the reading of the
    // number, changes.
    freqKnob->attachWithParamRange (binding.tree, GK::freq, synced ? &plkv::pr::lfoBeatRatio : &plkv::pr::lfoFreq,
                                    binding.undoManager);
    freqKnob->setDefaultValue (1.0);
}

void LFOView::resized()
{
    // Phase and amp are placed from the right edge, everything else from the left, so extra width
    // opens a gap in the middle. Captions are 8 px wider than their knobs and start 4 px earlier,
    // which centres them: 8 + 25 = 12 + 21 = 33.
    const int w = getWidth();

    freeButton->setBounds (6, 20, 27, 16);
    syncButton->setBounds (33, 20, 28, 16);
    typeCaption->setBounds (88, 6, 50, 20);
    sinButton->setBounds (137, 7, 20, 18);
    triButton->setBounds (157, 7, 20, 18);
    sqrButton->setBounds (177, 7, 20, 18);
    rhButton->setBounds (197, 7, 20, 18);
    freqCaption->setBounds (8, 41, 50, 20);
    freqKnob->setBounds (12, 58, 42, 42);
    smoothCaption->setBounds (60, 41, 50, 20);
    smoothKnob->setBounds (64, 58, 42, 42);
    phaseCaption->setBounds (w - 110, 41, 50, 20);
    phaseKnob->setBounds (w - 106, 58, 42, 42);
    ampCaption->setBounds (w - 58, 41, 50, 20);
    ampKnob->setBounds (w - 54, 58, 42, 42);
}
