/*
 * Builds and binds the controls that engine tabs have in common, and links a tab's curve view to
 * the engine that is running. The make functions return controls that the caller owns and still
 * has to add and place; the attach and setup functions then tie them to a tree property and an
 * undo manager. For the curve, drawCurveThrough stores the evaluating function in the view, and
 * runningEngine finds the node whose values that function can follow. Nothing is kept here between
 * calls.
 */
#include "gui/shaper/EngineTabSupport.h"

#include "core/Keys.h"
#include "engines/ShaperEngineNode.h"
#include "gui/shaper/ShaperView.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/UiFonts.h"
#include "processor/TornelAudioProcessor.h"

#include <cmath>

namespace plkv::engineTab
{

const char* const deltaTooltip =
    "**Delta** signal mode. When enabled, the linear parts of the transform are subtracted from the shaper output, "
    "which then contains the added nonlinearities only.\nThis is useful to check how the signal changes or for "
    "creative effects.";

std::unique_ptr<juce::Label> makeLabel (const juce::String& text, float height, juce::Justification justification,
                                        bool title, bool bold)
{
    auto label = std::make_unique<juce::Label> ("new label", text);
    auto font = defaultUiFont().withHeight (height);

    if (bold)
        font = font.boldened();

    if (title)
    {
        // The long titles ("SATURATION") fill their place under the engine switch.
        font = font.withExtraKerningFactor (0.03f);
        label->setBorderSize ({ 1, 2, 1, 0 });
        label->setMinimumHorizontalScale (0.8f);
    }

    // The bold signs are taller than their 14 px rows: no inset, or they turn into ellipses.
    if (bold)
        label->setBorderSize ({ 0, 0, 0, 0 });

    label->setFont (font);
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    return label;
}

std::unique_ptr<kvKnob2> makeKnob (const juce::String& name, const juce::String& tooltip)
{
    auto knob = std::make_unique<kvKnob2> (name);
    knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    knob->setTooltip (tooltip);
    return knob;
}

void setParameterId (juce::Component& control, int slot)
{
    control.getProperties().set (GlobalKeySet::parameterid, slot);
}

// The title must already have its text, font, border and position, since all of them are measured
// here. With a border of 2 on the left and 0 on the right, a text 70.2 px wide gives 2 + 71 + 0 +
// 1 = 74 px. For a title at x = 0 and a switch 16 px high, the arrow span is 0.75 * 12 = 9, so the
// switch becomes 74 + 3 + 9 = 86 px wide.
void placeEngineSwitch (juce::Label& title, juce::Component& engineSwitch, int y, int height)
{
    const auto border = title.getBorderSize();
    const auto text = title.getFont().getStringWidthFloat (title.getText());
    const int titleWidth = border.getLeft() + static_cast<int> (std::ceil (text)) + border.getRight() + 1;
    // Resized before getRight() is read below, so the switch follows the measured text and not the
    // title's earlier width.
    title.setSize (titleWidth, title.getHeight());

    // The look-and-feel draws a box's arrow from (h - 4) / 4 into its button, which takes the box's
    // right h - 4 pixels: the arrow's left edge lies 3/4 of (h - 4) before the box's right end.
    constexpr float gap = 3.0f;
    const auto arrowSpan = 0.75f * static_cast<float> (height - 4);
    engineSwitch.setBounds (0, y, static_cast<int> (std::ceil (static_cast<float> (title.getRight()) + gap + arrowSpan)), height);
}

void attachKnob (kvKnob2& knob, const juce::ValueTree& tree, const juce::Identifier& key, const ParameterRange* range,
                 juce::UndoManager* undo, int slot)
{
    knob.attachWithParamRange (tree, key, range, undo);
    setParameterId (knob, slot);
}

std::unique_ptr<IconButtonVT> makeDeltaButton (const juce::String& tooltip)
{
    auto button = std::make_unique<IconButtonVT> ("shaper delta mode");
    button->setButtonText ("d");
    button->setTooltip (tooltip);
    return button;
}

void addStageTypeItems (ComboBoxVT& menu)
{
    menu.clear (juce::dontSendNotification);

    // The second number is the value handed to the menu for each choice, and it differs from the
    // position: "tape" stands second but has value 2, "classic" third with value 1. Reordering the
    // rows is harmless to bound properties, renumbering them is not.
    static constexpr std::pair<const char*, int> items[] = {
        { "off", 0 }, { "tape", 2 }, { "classic", 1 }, { "dist", 3 }, { "hyper", 4 }, { "clip", 5 },
    };

    for (const auto& [text, value] : items)
        menu.addValueItem (text, value, text);
}

void setupDeltaButton (IconButtonVT& button, PluginComponent& owner, DataTree& params)
{
    std::unique_ptr<juce::Drawable> icon;
    makeDeltaIcon (icon, owner.getSchemeColour ("buttoncontent"));
    button.setImages (icon.get());
    button.iconInset = 1.5f;
    // The inset is set after the images, so layout and repaint are requested by hand.
    button.resized();
    button.repaint();
    button.attachToProperty (params.tree, ProcessorKeySet::deltamode, params.undoManager);
}

void drawCurveThrough (ShaperView& view, ViewDataTree& tree, std::function<void (std::vector<float>&)> evaluate)
{
    view.curveFunction = std::move (evaluate);
    // The callback holds a plain reference to the view, and the stored function may capture its
    // tab. Whoever owns them must remove both before either goes away, as ~HarmonicTab does. An
    // earlier "timestamp" callback of this tree is replaced.
    tree.propertyCallbacks[GlobalKeySet::timestamp] = [&view] (const juce::var&) { view.repaint(); };
}

ShaperEngineProc* runningEngine (PluginEditor* editor, int shaperType)
{
    if (editor == nullptr)
        return nullptr;

    // The cast fails for another processor type, which then counts as having no engine. The
    // pointer is not owned; followRunningEngine asks for it again on each call and does not store
    // it.
    if (auto* product = dynamic_cast<TornelAudioProcessor*> (&editor->getPluginProcessor()))
        return product->getEngine (shaperType);

    return nullptr;
}

} // namespace plkv::engineTab
