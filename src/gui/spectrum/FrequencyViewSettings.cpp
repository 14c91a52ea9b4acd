/*
 * Builds a small popup of three button columns and ties each to one property of the analyser
 * state. The constructor creates the children first, then binds the tree node, then attaches the
 * groups and the decay callback to it, and sets the size last. Resolution and tilt go through
 * radio group helpers that know each button by its row number, while decay buttons write a rate
 * and are lit by showDecay. The destructor undoes the bindings before any member is destroyed.
 */
#include "gui/spectrum/FrequencyViewSettings.h"

#include "core/Keys.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginEditor.h"

#include <functional>

namespace
{
using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;

const juce::Identifier analyzerKey { "analyzer" };
// The bytes are not ASCII, so they go through CharPointer_UTF8; the plain char constructor of
// juce::String expects ASCII.
const juce::String thin (juce::CharPointer_UTF8 ("\xe2\x80\x89"));

// The tips are matched to the buttons by row alone, so a change of order here must be repeated in
// the button texts.
constexpr const char* resolutionTips[] {
    "Use 4096-point FFTs to calculate the frequency spectrum.\nShort FFT = faster time response.\nLarge FFT = better frequency resolution.",
    "Use 8192-point FFTs to calculate the frequency spectrum.\nShort FFT = faster time response.\nLarge FFT = better frequency resolution.",
    "Use 16384-point FFTs to calculate the frequency spectrum.\nShort FFT = faster time response.\nLarge FFT = better frequency resolution.",
    "Use 32768-point FFTs to calculate the frequency spectrum.\nShort FFT = faster time response.\nLarge FFT = better frequency resolution."
};

constexpr const char* tiltTips[] {
    "Do not tilt the frequency spectrum. White noise is displayed as a horizontal line.",
    "Tilt the frequency spectrum by 3.01dB per octave. Purple noise is displayed as a horizontal line.",
    "Tilt the frequency spectrum by 4.515dB per octave. This setting makes most mixes display a \"horizontal\" graph.",
    "Tilt the frequency spectrum by 6.02dB per octave. Brown noise is displayed as a horizontal line."
};

// The rows follow decayValues: the first, with rate 0, is the one that freezes the curve.
constexpr const char* decayTips[] {
    "Turn off frequency graph spectrum decay. The curve keeps displaying the maximum values encountered.",
    "Set frequency spectrum decay to 10dB/sec",
    "Set frequency spectrum decay to 30dB/sec",
    "Set frequency spectrum decay to 120dB/sec"
};

// Each column is one joined stack: only its outer corners are rounded.
void connectInColumn (juce::Button& button, size_t row)
{
    // Row 0 joins only downwards, row 3 only upwards, and rows 1 and 2 both ways. The 3 is the
    // last row of a four-button column.
    int edges = 0;

    if (row > 0)
        edges |= juce::Button::ConnectedOnTop;

    if (row < 3)
        edges |= juce::Button::ConnectedOnBottom;

    button.setConnectedEdges (edges);
}
} // namespace

FrequencyViewSettings::FrequencyViewSettings (plkv::PluginEditor* owningEditor)
    : plkv::PluginComponent (owningEditor)
{
    // The popup opens while the editor runs: its listeners join the tree under the lock.
    const plkv::EditorTreeLock lock (owningEditor);

    const juce::String resolutionTexts[] { "4k", "8k", "16k", "32k" };
    const juce::String tiltTexts[] { "0" + thin + "dB", "3" + thin + "dB", "4.5" + thin + "dB", "6" + thin + "dB" };
    const juce::String tiltNames[] { "tilt0dBButton", "tilt3dBButton", "tilt4_5dBButton", "tilt6db" };
    const juce::String decayTexts[] { "frz", "slow", "med", "fast" };
    const juce::String labelTexts[] { "res", "tilt", "decay" };

    // The returned pointer is the only owner, because addAndMakeVisible does not take ownership;
    // callers must store it.
    const auto makeButton = [this] (const juce::String& name, const juce::String& text, const char* tip, size_t row) {
        auto button = std::make_unique<juce::TextButton> (name);
        button->setButtonText (text);
        button->setTooltip (juce::CharPointer_UTF8 (tip));
        connectInColumn (*button, row);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::white);
        addAndMakeVisible (*button);
        return button;
    };

    for (size_t i = 0; i < 4; ++i)
        resolutionButtons[i] = makeButton ("new button", resolutionTexts[i], resolutionTips[i], i);

    for (size_t i = 0; i < 4; ++i)
        tiltButtons[i] = makeButton (tiltNames[i], tiltTexts[i], tiltTips[i], i);

    for (size_t i = 0; i < 4; ++i)
        decayButtons[i] = makeButton ("new button", decayTexts[i], decayTips[i], i);

    for (size_t i = 0; i < 3; ++i)
    {
        auto label = std::make_unique<juce::Label> ("new label", labelTexts[i]);
        label->setFont (juce::Font (13.0f, juce::Font::plain));
        label->setJustificationType (juce::Justification::centred);
        // The interface face is wide: "decay" needs its whole 42 px, so no side insets.
        label->setBorderSize ({ 1, 0, 1, 0 });
        label->setMinimumHorizontalScale (0.8f);
        label->setEditable (false, false, false);
        addAndMakeVisible (*label);
        columnLabels[i] = std::move (label);
    }

    applySchemeColours (*this);

    // Without an editor the undo manager is null, and the writes below then happen without undo.
    auto* undo = getEditor() != nullptr ? &getEditor()->getUndoManager() : nullptr;
    // The node must be bound before the attach calls below, which take analyzer.tree as it is at
    // that moment.
    analyzer.setTree (getStateChild (analyzerKey), undo);

    for (size_t i = 0; i < 4; ++i)
    {
        // The row number is the value registered for a button, so 4k is 0 and 32k is 3. Reordering
        // the rows would change the meaning of stored settings.
        resolutionGroup.addButton (resolutionButtons[i].get(), static_cast<int> (i));
        tiltGroup.addButton (tiltButtons[i].get(), static_cast<int> (i));
    }

    resolutionGroup.attach (analyzer.tree, GK::analyzerresolution, undo);
    tiltGroup.attach (analyzer.tree, GK::analyzertilt, undo);

    for (size_t i = 0; i < 4; ++i)
    {
        // The rate is copied into the lambda, so the third button writes 30.0. The handler does
        // not light the button itself; that follows from the property callback below.
        decayButtons[i]->onClick = [this, value = decayValues[i]] {
            const plkv::EditorTreeLock writeLock (this);

            if (analyzer.tree.isValid())
                analyzer.tree.setProperty (GK::analyzerdecay, value, analyzer.undoManager);
        };
    }

    analyzer.addPropertyCallback (GK::analyzerdecay, [this] (const juce::var& v) { showDecay (v); });

    // Setting the size calls resized(), which dereferences every button and label, so this has to
    // come after all of them exist.
    setSize (popupWidth, popupHeight);
}

// The buttons and labels go first (declared last), then the groups and the tree binding; the
// bindings leave the tree here, under the lock.
FrequencyViewSettings::~FrequencyViewSettings()
{
    const plkv::EditorTreeLock lock (this);
    resolutionGroup.attach ({}, {}, nullptr);
    tiltGroup.attach ({}, {}, nullptr);
    // The callbacks capture this and go before the node is swapped for an invalid one, so the swap
    // cannot reach showDecay.
    analyzer.propertyCallbacks.clear();
    analyzer.setTree ({}, nullptr);
}

void FrequencyViewSettings::showDecay (const juce::var& value)
{
    // Both sides are compared as floats, so a rate stored in single precision still matches. A
    // value outside the table, such as 20, lights no button, and a void value converts to 0 and
    // lights the first.
    const auto v = static_cast<float> (static_cast<double> (value));

    // No notification is sent, so showing a value cannot write it back to the tree.
    for (size_t i = 0; i < 4; ++i)
        decayButtons[i]->setToggleState (std::equal_to<float>() (v, static_cast<float> (decayValues[i])), juce::dontSendNotification);
}

void FrequencyViewSettings::paint (juce::Graphics& g)
{
    g.fillAll (getSchemeColour (CK::backgroundtop));
}

void FrequencyViewSettings::resized()
{
    columnLabels[0]->setBounds (5, 2, 30, 16);
    columnLabels[1]->setBounds (45, 2, 30, 16);
    // The label is wider than its 30 px column but shares its centre: 79 + 21 and 85 + 15 are both
    // 100.
    columnLabels[2]->setBounds (79, 2, 42, 16);

    for (size_t i = 0; i < 4; ++i)
    {
        // Rows start at 20, 35, 50 and 65. The step equals the button height, so the connected
        // edges touch, and the last row ends at 80 of the 86 px.
        const int y = 20 + 15 * static_cast<int> (i);
        resolutionButtons[i]->setBounds (5, y, 30, 15);
        tiltButtons[i]->setBounds (45, y, 30, 15);
        decayButtons[i]->setBounds (85, y, 30, 15);
    }
}
