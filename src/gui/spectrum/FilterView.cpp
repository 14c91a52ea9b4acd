/*
 * Shows the controls of one filter band at a time, chosen by three tabs. The tab group writes the
 * visible tab into the filters tree; the callback on that property marks the matching band as
 * selected and binds the four knobs and two menus to it. What the knobs mean follows from the
 * capability flags of the band's filter type, so a change of type or position on the visible band
 * runs the same binding again. The enable buttons stand apart from this: each stays bound to its
 * own band whichever tab is open. The tree must be set before the tabs and buttons are attached.
 */
#include "gui/spectrum/FilterView.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "filters/Filter.h"
#include "filters/FilterFactory.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/PluginEditor.h"

namespace
{
using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;
using Filter = plkv::Filter;

// Parameter ids are spaced eight apart per band, so the bands start from 88, 96 and 104, and the
// controls add 1 to 7 to that.
constexpr int firstBandSlot = 88;

const char* const positionTip =
    "Filter band position: \n**input**: at the plugin input after input gain.\n**shaper-in**: before entering the shaper "
    "engine.\n**shaper-out**: after the shaping has been applied.\n**direct**: applied to the direct signal which bypasses "
    "the shaper engine.\n**output**: applied to the plugin output before the final gain.\n**dynamics-in**: applied between "
    "input and dynamics detection\n**in+ out-**: applied to the input and a gain-inverted version is applied to the output "
    "to emphasize/deemphasize where distortion takes place.";

const char* const polesTip = "The number of **poles** this filter band uses. The more poles, the more defined/steep the filter "
                             "shape gets.\n**slope**: the varislope lowpass filters allow continuous slope adjustment in "
                             "dB/octave.";

// The id travels with the component as a property. An id of -1 marks a control that currently
// stands for no parameter.
void setParameterId (juce::Component& c, int id)
{
    c.getProperties().set (GK::parameterid, id);
}

void setUpLabel (juce::Label& label, float height)
{
    label.setEditable (false, false, false);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (height, juce::Font::plain));
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}
} // namespace

FilterView::FilterView (plkv::PluginEditor* owningEditor)
    : plkv::PluginComponent (owningEditor)
{
    // 1. The children, in their stacking order.
    setUpLabel (headerLabel, 14.0f);
    // Replaces the font that setUpLabel has just set, so it has to come after that call.
    headerLabel.setFont (juce::Font (14.0f, juce::Font::plain).withExtraKerningFactor (0.03f));
    // The interface face is wider than the one the box was drawn for: squeeze rather than elide.
    headerLabel.setMinimumHorizontalScale (0.7f);
    headerLabel.setBorderSize ({ 1, 2, 1, 2 });

    for (auto* label : { &positionLabel, &knob1Label, &knob2Label, &knob3Label, &typeLabel, &knob4Label })
        setUpLabel (*label, 13.0f);

    for (auto* knob : knobs)
    {
        knob->setRange (0.0, 1.0);
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    }

    for (auto* menu : { &positionMenu, &typeMenu })
    {
        menu->setEditableText (false);
        menu->setJustificationType (juce::Justification::centred);
        menu->setTextWhenNoChoicesAvailable ("(no choices)");
    }

    positionMenu.setTextWhenNothingSelected ("input");
    typeMenu.setTextWhenNothingSelected ("peak");

    positionLabel.setTooltip (positionTip);
    positionMenu.setTooltip (positionTip);
    knob1.setTooltip ("The filter band center frequency.");
    knob2.setTooltip ("The filter band gain in decibels.");
    knob3.setTooltip ("The filter band width in octaves.");
    typeMenu.setTooltip ("The type to use for this filter band. Consult the manual if you want to know more about the "
                         "various filter types.");
    knob4.setTooltip (polesTip);

    for (auto* c : std::initializer_list<juce::Component*> { &headerLabel, &positionLabel, &positionMenu, &knob1, &knob1Label,
                                                             &knob2, &knob2Label, &knob3, &knob3Label, &typeLabel, &typeMenu,
                                                             &knob4, &knob4Label })
        addAndMakeVisible (c);

    const char* const letters[] { "A", "B", "C" };
    const int tabX[] { 52, 101, 150 };
    const int tabWidth[] { 49, 49, 48 };

    for (size_t b = 0; b < 3; ++b)
    {
        auto& tab = tabs[b];
        tab.setButtonText (letters[b]);
        tab.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        tab.setRadioGroupId (1);
        tab.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
        tab.setTooltip ("Display filter band " + juce::String (letters[b]) + " controls.");
        addAndMakeVisible (tab);
        // The enable button lies on top of its tab: tab B covers x 101 to 150 and its button 123
        // to 139. It is added after the tab, which puts it in front and lets it take the clicks
        // there.
        tab.setBounds (tabX[b], 0, tabWidth[b], 22);

        auto& enable = enableButtons[b];
        enable.setButtonText ("E");
        enable.setTooltip ("Enable/disable filter band " + juce::String (letters[b]) + ".");
        addAndMakeVisible (enable);
        enable.setBounds (tabX[b] + 22, 3, 16, 16);
    }

    headerLabel.setBounds (0, 1, 51, 21);

    // 2. The tree.
    auto* undo = getEditor() != nullptr ? &getEditor()->getUndoManager() : nullptr;
    filters.setTree (getStateChild (GK::filters), undo);

    // 3, 4. Tabs into the tab group; enable buttons onto their bands' "enabled".
    const auto icon = plkv::makePowerIcon (getSchemeColour (CK::buttoncontent));

    for (size_t b = 0; b < 3; ++b)
    {
        auto& tab = tabs[b];
        // Moves the letter left to make room for the enable button on the tab.
        tab.textOffset = { -8.0f, 0.0f };
        tab.setClickingTogglesState (true);
        // The number given to the group is the band's child index, and visibleTabChanged uses the
        // stored value as such.
        tabGroup.addButton (&tab, static_cast<int> (b));

        auto& enable = enableButtons[b];
        enable.setClickingTogglesState (true);
        const auto copy = icon->createCopy();
        enable.setImages (copy.get());
        enable.iconInset = 0.5f;
        // The button already has its bounds, so its layout is run again by hand to take in the new
        // inset.
        enable.resized();
        enable.setColour (juce::TextButton::buttonColourId, getSchemeColour (CK::backgroundtopmost));

        // getChild returns an invalid tree when the band does not exist, and the button is then
        // left unbound.
        auto band = filters.tree.getChild (static_cast<int> (b));

        if (band.isValid())
            enable.getToggleStateValue().referTo (plkv::boundPropertyValue (band, GK::enabled, undo, *this));
    }

    // 5 - 8.
    setSize (panelWidth, panelHeight);
    tabGroup.attach (filters.tree, GK::visibletab, undo);
    // Opening the editor is no edit: the first selection leaves the undo history alone.
    {
        const juce::ScopedValueSetter<bool> opening (selectingWithoutUndo, true);
        // Registering also runs the callback for the current value, which is what binds the
        // controls of the initially visible band.
        filters.addPropertyCallback (GK::visibletab, [this] (const juce::var& v) { visibleTabChanged (v); });
    }

    filters.onPropertyChanged = [this] (juce::ValueTree& tree, juce::Identifier key) { bandPropertyChanged (tree, key); };

    // 9.
    applySchemeColours (*this);
}

FilterView::~FilterView()
{
    filters.onPropertyChanged = nullptr;
    filters.propertyCallbacks.clear();

    // The toggles let go of the band properties while the view is still whole, since those bound
    // values were made with this view.
    for (auto& enable : enableButtons)
        enable.getToggleStateValue().referTo (juce::Value());
}

//==============================================================================
void FilterView::paint (juce::Graphics& g)
{
    // Fills behind the header up to x 52, where the first tab starts, and down to y 24, two pixels
    // below the tabs.
    g.setColour (getSchemeColour (CK::backgroundtop));
    g.fillRect (-2.0f, -2.0f, 54.0f, 26.0f);

    for (auto& tab : tabs)
    {
        if (! tab.getToggleState())
            continue;

        const auto r = tab.getBounds().toFloat();
        // The strip starts two pixels above the tab's lower edge and ends two below it. For a tab
        // 22 high that is y 20 to 24, which joins the open tab to the panel beneath.
        const float top = r.getBottom() - std::min (r.getHeight(), 2.0f);
        g.fillRect (r.getX(), top, r.getWidth(), r.getBottom() + 2.0f - top);
    }

    // The first tab borders on the header, so when it is open a vertical strip from x 50 to 54
    // bridges that edge as well.
    if (tabs[0].getToggleState())
    {
        const auto r = tabs[0].getBounds().toFloat();
        const float left = r.getX() - 2.0f;
        g.fillRect (left, r.getY(), r.getX() + std::min (r.getWidth(), 2.0f) - left, r.getHeight());
    }
}

void FilterView::resized()
{
    const int w = getWidth();

    typeLabel.setBounds (30, 23, 42, 20);
    typeMenu.setBounds (6, 42, 90, 16);
    positionLabel.setBounds (w - 68, 23, 36, 20);
    positionMenu.setBounds (w - 94, 42, 88, 16);

    // Columns are 50 pixels apart. A label is 48 wide and its knob 42 with an offset of 3, so both
    // share the same centre line.
    for (int i = 0; i < 4; ++i)
    {
        knobLabels[static_cast<size_t> (i)]->setBounds (50 * i, 63, 48, 20);
        knobs[static_cast<size_t> (i)]->setBounds (50 * i + 3, 80, 42, 42);
    }
}

//==============================================================================
void FilterView::disableBandControls()
{
    // A "visibletab" that names no band (a damaged state): nothing to show or to edit.
    for (size_t i = 0; i < 4; ++i)
    {
        knobs[i]->attachWithParamRange ({}, {}, nullptr, nullptr);
        knobs[i]->setEnabled (false);
        knobLabels[i]->setEnabled (false);
        setParameterId (*knobs[i], -1);
    }

    for (auto* menu : { &typeMenu, &positionMenu })
    {
        // The menu is detached before its selection is cleared, so showing nothing cannot write to
        // a band.
        menu->attachToProperty ({}, {}, nullptr, nullptr);
        menu->setSelectedId (0, juce::dontSendNotification);
        menu->setEnabled (false);
        setParameterId (*menu, -1);
    }
}

// Binds all controls to one band. The filter type's flags decide the label, property, range and id
// of each knob; both menus are then filled again, and combinations of type and position that do
// not go together are greyed out.
void FilterView::updateBandControls (int b, const juce::ValueTree& band)
{
    auto* owner = getEditor();
    auto* factory = owner != nullptr ? owner->getFilterFactory() : nullptr;

    // Without a band, or without a factory that has at least one prototype, there are no flags to
    // go by, so the controls are switched off.
    if (! band.isValid() || factory == nullptr || factory->size() == 0)
    {
        disableBandControls();
        return;
    }

    auto* undo = &owner->getUndoManager();
    const int count = factory->size();
    // The stored type is an index into the factory's prototypes. It is limited to the existing
    // ones for this lookup, so with 10 prototypes a stored 12 uses the flags of number 9.
    const int typeFlags = factory->getPrototype (juce::jlimit (0, count - 1, static_cast<int> (band[GK::type]))).getFlags();
    const int slot = firstBandSlot + 8 * b;

    // One row for each knob. A null range means that the knob's present binding and name are left
    // alone.
    struct KnobSetup
    {
        const char* label;
        const char* name;
        juce::Identifier key;
        const plkv::ParameterRange* range;
        bool enabled;
        int parameterId;
    };

    std::array<KnobSetup, 4> setups;

    // Tone stacks put bass, mid and treble on the first three knobs and move gain to the fourth.
    // Gain keeps its id of slot + 4, while the others reuse the ids of frequency, bandwidth and
    // slope, so an id belongs to a slot in the band and not to a fixed property.
    if ((typeFlags & Filter::capToneControls) != 0)
    {
        setups = { { { "bass", "bass", GK::bass, &plkv::pr::toneStackControl, true, slot + 3 },
                     { "mid", "mid", GK::middle, &plkv::pr::toneStackControl, true, slot + 5 },
                     { "treble", "treble", GK::treble, &plkv::pr::toneStackControl, true, slot + 7 },
                     { "gain", "gain", GK::gain, &plkv::pr::filterGain, true, slot + 4 } } };
    }
    else
    {
        setups[0] = { "freq", "freq", GK::freq, &plkv::pr::filterFreq, true, slot + 3 };
        setups[1] = { "gain", "gain", GK::gain, &plkv::pr::filterGain, (typeFlags & Filter::capGain) != 0, slot + 4 };
        setups[2] = { "bw", "bandwidth", GK::bw, &plkv::pr::filterBandwidth, (typeFlags & Filter::capBandwidth) != 0, slot + 5 };

        // Poles are tested before slope, so a type with both flags shows its poles on the fourth
        // knob.
        if ((typeFlags & Filter::capPoles) != 0)
        {
            const plkv::ParameterRange* poles = (typeFlags & Filter::capEvenPoles) != 0
                                                    ? static_cast<const plkv::ParameterRange*> (&plkv::pr::filterPolesEven)
                                                    : &plkv::pr::filterPoles;
            setups[3] = { "poles", "poles", GK::poles, poles, true, slot + 6 };
        }
        else if ((typeFlags & Filter::capSlope) != 0)
        {
            setups[3] = { "slope", "slope", GK::slope, &plkv::pr::filterSlope, true, slot + 7 };
        }
        else
        {
            // Neither: knob 4 keeps its binding and name and stands for no parameter.
            setups[3] = { "-", nullptr, {}, nullptr, false, -1 };
        }
    }

    for (size_t i = 0; i < 4; ++i)
    {
        const auto& s = setups[i];
        auto& knob = *knobs[i];
        knobLabels[i]->setText (s.label, juce::dontSendNotification);
        knobLabels[i]->setEnabled (s.enabled);

        if (s.range != nullptr)
        {
            knob.setName (s.name);
            knob.attachWithParamRange (band, s.key, s.range, undo);
        }

        knob.setEnabled (s.enabled);
        setParameterId (knob, s.parameterId);
    }

    // Type menu: the ordinary types, then the tone stacks, in the factory's id order.
    typeMenu.setEnabled (true);
    typeMenu.clear (juce::sendNotificationAsync);
    typeMenu.addSectionHeading ("Filter Bands");
    // The heading is inserted once, in front of the first tone stack. It separates the two groups
    // properly as long as the tone stacks have the highest ids.
    bool toneHeaderAdded = false;

    // Ids set the order of the list, but the value stored by an item is the prototype's index. If
    // prototype 4 has id 0, it is listed first and still stores 4. An id that no prototype carries
    // is skipped.
    for (int id = 0; id < count; ++id)
    {
        int j = -1;

        for (int p = 0; p < count; ++p)
        {
            if (factory->getId (p) == id)
            {
                j = p;
                break;
            }
        }

        if (j < 0)
            continue;

        const auto& prototype = factory->getPrototype (j);

        // Hidden types get no menu item, though a band that already stores one still gets its
        // knobs from that type's flags.
        if ((prototype.getFlags() & Filter::capHidden) != 0)
            continue;

        if ((prototype.getFlags() & Filter::capToneControls) != 0 && ! toneHeaderAdded)
        {
            typeMenu.addSectionHeading ("Tone Controls");
            toneHeaderAdded = true;
        }

        typeMenu.addValueItem (prototype.getName(), j, {});
    }

    typeMenu.attachToProperty (band, GK::type, nullptr, undo);
    setParameterId (typeMenu, slot + 1);

    // Position menu: bound through the position range, then listed in menu order.
    positionMenu.setEnabled (true);
    positionMenu.attachToProperty (band, GK::position, &plkv::pr::filterPosition, undo);
    setParameterId (positionMenu, slot + 2);
    positionMenu.clear (juce::sendNotificationAsync);

    for (const int value : positionMenuOrder)
        positionMenu.addValueItem (plkv::pr::filterPosition.choices[static_cast<size_t> (value)], value, {});

    // Refilling the menu has dropped the selection, so the property change is replayed to pick the
    // item of the stored position. The copy is needed because the callback takes a non-const tree;
    // it refers to the same node.
    auto bandTree = band;
    positionMenu.valueTreePropertyChanged (bandTree, GK::position);

    // Position 6 needs an invertible filter. While it is chosen, types without that flag are
    // disabled, and the check further down disables position 6 for such a type, so the menus do
    // not offer the pair from either side.
    if (static_cast<int> (band[GK::position]) == 6)
    {
        // A combo box reserves item id 0 for no selection, so a value is turned into its item id
        // by adding the offset.
        for (int j = 0; j < count; ++j)
            typeMenu.setItemEnabled (j + plkv::ComboBoxVT::idOffset,
                                     (factory->getPrototype (j).getFlags() & Filter::capInvertible) != 0);
    }

    if ((typeFlags & Filter::capInvertible) == 0)
        positionMenu.setItemEnabled (6 + plkv::ComboBoxVT::idOffset, false);
}

// Moves the selected mark to the band named by the new value, then binds the controls to it. A
// value that names no band clears the mark everywhere and leads to disabled controls.
void FilterView::visibleTabChanged (const juce::var& value)
{
    const int b = static_cast<int> (value);
    const auto band = b >= 0 ? filters.tree.getChild (b) : juce::ValueTree();
    // Undo and redo restore the selection that went with the tab themselves.
    const bool undoing = filters.undoManager != nullptr && filters.undoManager->isPerformingUndoRedo();
    // With a null undo manager the marks are still written but leave no history entry.
    auto* undo = selectingWithoutUndo || undoing ? nullptr : filters.undoManager;

    // The other bands are cleared before the new one is set, so listeners do not see two marked
    // bands on the way.
    for (int i = 0; i < filters.tree.getNumChildren(); ++i)
    {
        auto child = filters.tree.getChild (i);

        if (child != band)
            child.setProperty (GK::selected, false, undo);
    }

    auto shown = band;

    if (shown.isValid())
        shown.setProperty (GK::selected, true, undo);

    updateBandControls (b, band);
}

// Reacts to type and position because those two decide which knobs and menu items apply. Other
// properties reach their controls through the bindings.
void FilterView::bandPropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (! tree.hasType (GK::filter) || (key != GK::type && key != GK::position))
        return;

    // A band that is not on view is skipped here, since its controls are built when its tab is
    // opened.
    if (tree.getParent() == filters.tree
        && filters.tree.indexOf (tree) == static_cast<int> (filters.tree[GK::visibletab]))
        updateBandControls (filters.tree.indexOf (tree), tree);

    // Views that follow the selection rebuild the band when it leaves and rejoins it.
    if (key == GK::type && static_cast<bool> (tree[GK::selected]))
    {
        // Setting true on a mark that is already true would notify nobody, hence the step through
        // false. Neither write enters the undo history, and the calls they cause here return at
        // the first test because the key is neither type nor position.
        tree.setProperty (GK::selected, false, nullptr);
        tree.setProperty (GK::selected, true, nullptr);
    }
}
