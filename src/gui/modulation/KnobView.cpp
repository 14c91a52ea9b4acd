/*
 * Builds three knob and label pairs, binds them to the state and lays them out. Construction needs
 * no data, so the controls exist and have bounds before attachToData ties each pair to its value
 * and name properties. Knob, label, property key, host slot and letter are matched by array index
 * alone, so the tables and both loops must keep one order.
 */
#include "gui/modulation/KnobView.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/toolkit/FieldKeys.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/UiFonts.h"
#include "processor/KnobController.h"

namespace
{
using KK = plkv::KnobKeys;

// Parallel tables: index 1 gives "knob2val", "knob2name", slot 66 and letter "b".
const juce::Identifier* const valueKeys[] { &KK::knob1val, &KK::knob2val, &KK::knob3val };
const juce::Identifier* const nameKeys[] { &KK::knob1name, &KK::knob2name, &KK::knob3name };
constexpr int hostSlots[] { 65, 66, 87 };
const char* const letters[] { "a", "b", "c" };
} // namespace

KnobView::KnobView (plkv::PluginEditor* owner) : plkv::PluginComponent (owner)
{
    for (size_t k = 0; k < numKnobs; ++k)
    {
        auto& knob = knobs[k];
        knob = std::make_unique<plkv::kvKnob2> (juce::String ("knob ") + letters[k]);
        knob->setTooltip (tooltipFor (knob->getName()));
        knob->setRange (0.0, 1.0, 0.0);
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        addAndMakeVisible (*knob);
    }

    // A second pass, because each label takes over the tooltip of its finished knob.
    for (size_t k = 0; k < numKnobs; ++k)
    {
        auto& label = labels[k];
        label = std::make_unique<juce::Label> (juce::String ("label ") + letters[k], letters[k]);
        label->setTooltip (knobs[k]->getTooltip());
        label->setFont (plkv::defaultUiFont());
        label->setJustificationType (juce::Justification::centredBottom);
        label->setBorderSize (juce::BorderSize<int> (1));
        // Double-click opens the editor, a single click does not. The last false means that losing
        // focus commits the text instead of discarding it.
        label->setEditable (false, true, false);
        label->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

        auto* labelPointer = label.get();
        // Runs once the editor has been sized to the label, so these bounds win. The raw pointer
        // holds because the label owns this callback.
        label->onEditorShow = [labelPointer] {
            if (auto* textEditor = labelPointer->getCurrentTextEditor())
            {
                textEditor->setBounds (editorBoundsIn (textEditor->getBounds()));
                textEditor->setJustification (juce::Justification::centredBottom);
            }
        };

        plkv::actOnFieldKeysAtOnce (*label);
        addAndMakeVisible (*label);
    }

    applySchemeColours (*this);
    setSize (227, 108);
}

KnobView::~KnobView()
{
    // Labels before knobs, as they were declared after them.
    for (auto it = labels.rbegin(); it != labels.rend(); ++it)
        it->reset();

    for (auto it = knobs.rbegin(); it != knobs.rend(); ++it)
        it->reset();
}

juce::String KnobView::tooltipFor (const juce::String& knobComponentName)
{
    return "**User " + knobComponentName
           + "**. Using modulation rules on the modulation pane, any combination of parameters can be adjusted using "
             "this knob. Double-click the label to change the name.";
}

juce::Rectangle<int> KnobView::editorBoundsIn (juce::Rectangle<int> labelBounds)
{
    // A 74 x 32 label gives a 74 x 16 strip starting at y 16; a label under 16 px high is filled
    // whole.
    const int m = std::min (labelBounds.getHeight(), 16);
    return { labelBounds.getX(), labelBounds.getBottom() - m, labelBounds.getWidth(), m };
}

void KnobView::attachToData (juce::ValueTree knobsTree)
{
    auto* undo = getEditor() != nullptr ? &getEditor()->getUndoManager() : nullptr;
    // Comes first: the label values below are made from binding.tree.
    binding.setTree (knobsTree, undo);

    for (size_t k = 0; k < numKnobs; ++k)
    {
        knobs[k]->attachWithParamRange (knobsTree, *valueKeys[k], &plkv::pr::zeroToOne, undo);
        knobs[k]->getProperties().set (plkv::GlobalKeySet::parameterid, hostSlots[k]);
        labels[k]->getTextValue().referTo (plkv::boundPropertyValue (binding.tree, *nameKeys[k], undo, *this));
    }
}

void KnobView::resized()
{
    // At width 227 mid is 113 and the knob centres lie at 39, 113 and 187. The 74 px step equals
    // the label width, so the labels touch without overlapping.
    const int mid = getWidth() / 2;

    knobs[0]->setBounds (mid - 99, 40, 50, 50);
    labels[0]->setBounds (mid - 111, 6, 74, 32);
    knobs[1]->setBounds (mid - 25, 40, 50, 50);
    labels[1]->setBounds (mid - 37, 6, 74, 32);
    knobs[2]->setBounds (mid + 49, 40, 50, 50);
    labels[2]->setBounds (mid + 37, 6, 74, 32);
}
