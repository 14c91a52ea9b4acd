/*
 * Runs one row of the modulation rule list: a source box, a target box, an amount slider and an
 * enable button. With a valid rule tree the row edits that rule; with an invalid one it is the row
 * for a new rule, and the first choice in either box appends a rule to the list. attachToVT
 * connects the trees and calls configureComboBoxes, which rebuilds both menus and binds the
 * controls, and does so again when a knob name, the shaper type or a filter type changes. Adding
 * or removing a rule deletes the row itself, so those methods copy what they need beforehand.
 */
#include "gui/modulation/ModulationRuleView.h"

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
using PK = plkv::ProcessorKeySet;
using CK = plkv::ColourKeys;

const juce::Identifier knobsKey { "knobs" };
const juce::Identifier knobNameKeys[] { "knob1name", "knob2name", "knob3name" };

// U+2009 is a thin space and U+FB01 the single glyph for "fi", so ligatureFi + "lter" reads as
// "filter".
const juce::String thin = juce::String::charToString (static_cast<juce::juce_wchar> (0x2009));
const juce::String ligatureFi = juce::String::charToString (static_cast<juce::juce_wchar> (0xfb01));

// Graph endpoints: node id * 256 + channel.
constexpr int endpoint (int node, int channel) noexcept { return node * 256 + channel; }

// The LFO nodes appear on both sides. As a source, channel 0 is the output; as a target, channels
// 0 to 3 are inputs. 110 * 256 = 28160 is therefore "lfo A" in the source box and "A freq" in the
// target box.
constexpr int lfoNodes[] { 110, 111 };
constexpr int dynamicsNodes[] { 120, 121 };
constexpr int knobNode = 125;
constexpr int midiNode = 275;
// The position in this list, not the controller number, is the channel: cc 7 sits at index 3 and
// gives 275 * 256 + 3 = 70403. Reordering would change what stored rules refer to. Pitch bend
// takes channel 12, right after the twelve entries.
constexpr int midiControllers[] { 1, 2, 4, 7, 8, 10, 11, 70, 71, 72, 73, 75 };
constexpr int pitchBendChannel = 12;
constexpr int firstFilterNode = 200;

// Menu item ids are values moved up by an offset, because PopupMenu reserves id 0 for "nothing
// chosen" while 0 is a real value here, "no source" or "no target".
constexpr int idOf (int value) noexcept { return value + plkv::ComboBoxVT::idOffset; }

/** One engine's target submenu: its items and their long texts. */
struct EngineTargets
{
    // Compared with the stored shaper type. The engines are listed in menu order, not by this
    // number, so it must not be replaced by the index.
    int shaperType;
    const char* name;
    // Text inside the submenu, endpoint value, and the text the closed box shows.
    std::vector<std::tuple<juce::String, int, juce::String>> items;
};

std::vector<EngineTargets> makeEngineTargets()
{
    std::vector<EngineTargets> engines;

    engines.push_back ({ 1, "tube", { { "distortion", endpoint (100, 2), "tube distortion" }, { "floor", endpoint (100, 3), "tube floor" } } });

    engines.push_back ({ 3,
                         "steps",
                         { { "2^n", endpoint (102, 2), "steps 2^n" },
                           { "slope", endpoint (102, 3), "steps slope" },
                           { "skew", endpoint (102, 4), "steps skew" } } });

    engines.push_back ({ 2,
                         "saturation",
                         { { "drive", endpoint (101, 2), "saturation drive" },
                           { "floor" + thin + "+", endpoint (101, 3), "saturation floor" + thin + "+" },
                           { "floor" + thin + "-", endpoint (101, 4), "saturation floor" + thin + "-" },
                           { "knee" + thin + "+", endpoint (101, 5), "saturation knee" + thin + "+" },
                           { "knee" + thin + "-", endpoint (101, 6), "saturation knee" + thin + "-" } } });

    EngineTargets harmonic { 0, "harmonic", {} };

    // Levels 1 to 8 use channels 2 to 9: level 1 is 103 * 256 + 2 = 26370.
    for (int n = 1; n <= 8; ++n)
        harmonic.items.emplace_back ("level" + thin + juce::String (n), endpoint (103, n + 1), "harmonic level" + thin + juce::String (n));

    engines.push_back (std::move (harmonic));

    EngineTargets wavefold { 4, "wavefold", {} };

    for (int n = 1; n <= 8; ++n)
    {
        // The x values take channels 2 to 9 and the y values 10 to 17, though the menu lists them
        // in pairs. y 1 is 104 * 256 + 10 = 26634.
        wavefold.items.emplace_back ("x" + thin + juce::String (n), endpoint (104, n + 1), "wavefold x" + thin + juce::String (n));
        wavefold.items.emplace_back ("y" + thin + juce::String (n), endpoint (104, n + 9), "wavefold y" + thin + juce::String (n));
    }

    engines.push_back (std::move (wavefold));
    return engines;
}

/** Built once: every row refills from the same table. */
const std::vector<EngineTargets>& engineTargets()
{
    // Built at the first call, not at start-up, so the texts are joined after the global thin has
    // been constructed.
    static const auto engines = makeEngineTargets();
    return engines;
}
} // namespace

//==============================================================================
ModulationRuleView::ModulationRuleView (plkv::PluginEditor* owningEditor)
    : plkv::PluginComponent (owningEditor)
{
    if (owningEditor != nullptr)
        undoManager = &owningEditor->getUndoManager();

    arrow = std::make_unique<juce::Label> ("new label", ">");
    arrow->setFont (juce::Font (9.0f));
    arrow->setJustificationType (juce::Justification::centred);
    arrow->setEditable (false, false, false);
    arrow->setText (juce::String::charToString (static_cast<juce::juce_wchar> (0x2192)), juce::dontSendNotification);
    addAndMakeVisible (*arrow);

    source = std::make_unique<plkv::ComboBoxVT> ("new combo box");
    addAndMakeVisible (*source);

    target = std::make_unique<plkv::ComboBoxVT> ("new combo box");
    addAndMakeVisible (*target);

    amount = std::make_unique<plkv::kvSlider2VT> ("rule amplitude");
    amount->setVertical (false);
    amount->setValueLabelVisible (false);
    amount->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (*amount);

    enable = std::make_unique<plkv::IconButtonVT> ("Settings Button");
    enable->setTooltip ("Enable/disable this modulation rule.");
    enable->setButtonText ("E");
    enable->setClickingTogglesState (true);
    const auto icon = plkv::makePowerIcon (getSchemeColour (CK::buttoncontent));
    enable->setImages (icon.get());
    enable->setColour (juce::TextButton::buttonColourId, getSchemeColour (CK::backgroundtopmost));
    addAndMakeVisible (*enable);

    // Triggers resized, which uses all five controls.
    setSize (rowWidth, rowHeight);
    applySchemeColours (*this);
    // Set after the general colour pass so that this colour has the last word.
    arrow->setColour (juce::Label::textColourId, getSchemeColour (CK::buttoncontent));
}

ModulationRuleView::~ModulationRuleView()
{
    // The controls go before the bindings, in the order they were made.
    arrow.reset();
    source.reset();
    target.reset();
    amount.reset();
    enable.reset();

    // The callbacks capture this row and lead to configureComboBoxes, which dereferences the boxes
    // already deleted above. They are dropped before the trees are exchanged, so that detaching
    // cannot call them.
    filters.onPropertyChanged = nullptr;
    filters.setTree ({}, nullptr);
    knobs.propertyCallbacks.clear();
    knobs.setTree ({}, nullptr);
    params.propertyCallbacks.clear();
    params.setTree ({}, nullptr);
    rule.setTree ({}, nullptr);
}

void ModulationRuleView::resized()
{
    enable->setBounds (3, 4, 14, 14);
    source->setBounds (20, 3, 105, 16);
    // The arrow is centred on the gap between the boxes, 125 to 137, and being 24 px wide it
    // reaches 6 px into each of them.
    arrow->setBounds (119, 3, 24, 16);
    target->setBounds (137, 3, 111, 16);
    amount->setBounds (getWidth() - 60, 3, 60, 16);
}

//==============================================================================
void ModulationRuleView::attachToVT (const juce::ValueTree& ruleTree)
{
    // An invalid tree is allowed and makes this the row for a new rule. Only this binding gets the
    // undo manager; the three below are just read.
    rule.setTree (ruleTree, undoManager);

    // Refill triggers, registered without the initial call.
    knobs.setTree (getStateChild (knobsKey), nullptr);

    // Knob names are part of the source texts, so a rename rebuilds the menus. Assigning by key
    // replaces an earlier callback instead of adding a second one.
    for (const auto& key : knobNameKeys)
        knobs.propertyCallbacks[key] = [this] (const juce::var&) { configureComboBoxes(); };

    params.setTree (getStateChild (GK::params), nullptr);
    params.propertyCallbacks[PK::shapertype] = [this] (const juce::var&) { configureComboBoxes(); };

    filters.setTree (getStateChild (GK::filters), nullptr);
    // The types sit on the child nodes, one per band, so this listens to the subtree and filters
    // by node and key. Changes to other filter properties do not affect the menus and are ignored.
    filters.onPropertyChanged = [this] (juce::ValueTree& changed, juce::Identifier key) {
        if (changed.hasType (GK::filter) && key == GK::type)
            configureComboBoxes();
    };

    // One fill after all four trees are set, since the menus draw on every one of them.
    configureComboBoxes();
}

void ModulationRuleView::addRemoveItem (plkv::ComboBoxVT& box)
{
    juce::PopupMenu::Item item ("remove rule");
    item.itemID = removeRuleItemId;
    // The action may run after the row has been deleted, for example when the list was rebuilt
    // while the menu was open. The pointer is then null and nothing happens.
    item.action = [safeThis = juce::Component::SafePointer<ModulationRuleView> (this)] {
        if (safeThis != nullptr)
            safeThis->removeRule();
    };

    box.getRootMenu()->addItem (std::move (item));
}

void ModulationRuleView::fillSourceMenu (bool ruleRow)
{
    auto& box = *source;
    // The menus are rebuilt from nothing each time, so repeated calls do not pile up items.
    box.clear (juce::sendNotificationAsync);

    if (ruleRow)
        box.addValueItem ("no source", 0, {});

    box.addValueItem ("lfo" + thin + "A", endpoint (lfoNodes[0], 0), {});
    box.addValueItem ("lfo" + thin + "B", endpoint (lfoNodes[1], 0), {});
    box.addValueItem ("dynamics" + thin + "A", endpoint (dynamicsNodes[0], 0), {});
    box.addValueItem ("dynamics" + thin + "B", endpoint (dynamicsNodes[1], 0), {});

    static const char* const defaultNames[] { "a", "b", "c" };

    for (int k = 0; k < 3; ++k)
    {
        // The letters stand in when the name or the whole tree is missing. A stored empty name is
        // kept and leaves just "knob".
        const auto name = knobs.tree.getProperty (knobNameKeys[k], defaultNames[k]).toString();
        box.addValueItem ("knob" + thin + name, endpoint (knobNode, k), {});
    }

    juce::PopupMenu midi;

    for (int i = 0; i < 12; ++i)
    {
        const juce::String number (midiControllers[i]);
        const int value = endpoint (midiNode, i);
        // Submenu items bypass addValueItem, so the id offset is applied here and the box text is
        // registered separately. The closed box then says "midi cc #7" where the submenu says only
        // "cc #7".
        midi.addItem (idOf (value), "cc" + thin + "#" + number);
        box.setValueText (value, "midi cc" + thin + "#" + number);
    }

    midi.addItem (idOf (endpoint (midiNode, pitchBendChannel)), "pitchbend");
    box.setValueText (endpoint (midiNode, pitchBendChannel), "midi pitchbend");

    box.getRootMenu()->addSubMenu ("midi", midi);
    box.getRootMenu()->addSeparator();

    if (ruleRow)
        addRemoveItem (box);
}

void ModulationRuleView::fillTargetMenu (bool ruleRow, int shaperType)
{
    auto& box = *target;
    box.clear (juce::sendNotificationAsync);

    if (ruleRow)
        box.addValueItem ("no target", 0, {});

    box.addValueItem ("input gain", endpoint (130, 2), {});
    box.addValueItem ("output gain", endpoint (131, 2), {});
    box.addValueItem ("direct/shaped mix", endpoint (135, 4), {});

    // Every engine's long texts are known, so a rule keeps its text when the engine changes.
    for (const auto& engine : engineTargets())
    {
        juce::PopupMenu menu;

        for (const auto& [text, value, longText] : engine.items)
        {
            menu.addItem (idOf (value), text);
            box.setValueText (value, longText);
        }

        // Only the active engine is offered: type 1 shows "tube" alone, and a type matching no
        // entry shows no engine submenu.
        if (engine.shaperType == shaperType)
            box.getRootMenu()->addSubMenu (engine.name, menu);
    }

    juce::PopupMenu lfo;

    for (int l = 0; l < 2; ++l)
    {
        const juce::String letter = l == 0 ? "A" : "B";
        // Listed in display order, which differs from channel order, hence the explicit numbers.
        static const std::pair<const char*, int> inputs[] { { " freq", 0 }, { " smooth", 3 }, { " phase", 2 }, { " amp", 1 } };

        for (const auto& [suffix, channel] : inputs)
        {
            const int value = endpoint (lfoNodes[l], channel);
            lfo.addItem (idOf (value), letter + suffix);
            box.setValueText (value, "lfo" + thin + letter + suffix);
        }

        lfo.addSeparator();
    }

    box.getRootMenu()->addSubMenu ("lfo", lfo);

    juce::PopupMenu filterMenu;
    const auto* factory = getEditor() != nullptr ? getEditor()->getFilterFactory() : nullptr;

    // Without a factory (or with an empty one) no band type can be read: the submenu stays empty.
    if (factory != nullptr && factory->size() > 0 && filters.tree.isValid())
    {
        for (int k = 0; k < filters.tree.getNumChildren(); ++k)
        {
            const auto band = filters.tree.getChild (k);
            // Clamped so that an out-of-range stored type still names an existing prototype; a
            // missing one reads as 0. The size check above keeps the upper limit from falling
            // below 0.
            const auto type = juce::jlimit (0, factory->size() - 1, static_cast<int> (band.getProperty (GK::type)));
            const auto& prototype = factory->getPrototype (type);
            const int capabilities = prototype.getFlags();
            const auto letter = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + k));
            // Band k is node 200 + k and its controls start at channel 2: the second band, B,
            // starts at 201 * 256 + 2 = 51458.
            const int base = endpoint (firstFilterNode + k, 2);

            filterMenu.addSectionHeader (letter + thin + "-" + thin + juce::String (prototype.getName()));

            struct Control
            {
                const char* text;
                bool shown;
            };

            using F = plkv::Filter;
            // The order is the channel order, since the index is added to base. A control the
            // filter type lacks is left out of the menu but keeps its number, so slope on band A
            // is 51202 + 3 = 51205 whether or not gain is shown.
            const Control controls[] { { "freq", (capabilities & F::capNoFrequency) == 0 },
                                       { "gain", (capabilities & F::capGain) != 0 },
                                       { "bandwidth", (capabilities & F::capBandwidth) != 0 },
                                       { "slope", (capabilities & F::capSlope) != 0 },
                                       { "bass", (capabilities & F::capToneControls) != 0 },
                                       { "mid", (capabilities & F::capToneControls) != 0 },
                                       { "treble", (capabilities & F::capToneControls) != 0 } };

            for (int c = 0; c < 7; ++c)
            {
                if (! controls[c].shown)
                    continue;

                filterMenu.addItem (idOf (base + c), controls[c].text);
                box.setValueText (base + c, ligatureFi + "lter" + thin + letter + " " + controls[c].text);
            }

            if (k <= 2)
                filterMenu.addSeparator();
        }
    }

    box.getRootMenu()->addSubMenu (ligatureFi + "lter", filterMenu);
    box.getRootMenu()->addSeparator();

    if (ruleRow)
        addRemoveItem (box);
}

void ModulationRuleView::configureComboBoxes()
{
    const bool ruleRow = rule.tree.isValid();

    fillSourceMenu (ruleRow);
    // A missing shaper type reads as 0, which selects the "harmonic" submenu.
    fillTargetMenu (ruleRow, static_cast<int> (params.tree.getProperty (PK::shapertype)));

    if (ruleRow)
    {
        // Cleared before binding, so that a choice in an existing rule changes that rule and does
        // not append another.
        source->onChange = nullptr;
        target->onChange = nullptr;
        source->attachToProperty (rule.tree, GK::source, nullptr, undoManager);
        target->attachToProperty (rule.tree, GK::target, nullptr, undoManager);
        amount->attachWithParamRange (rule.tree, GK::amp, &plkv::pr::percentBipolar, undoManager);
        enable->attachToProperty (rule.tree, GK::enabled, undoManager);
        amount->setVisible (true);
        enable->setVisible (true);
    }
    else
    {
        // Prompts that stand for no value, so both boxes count as unchosen until the user picks
        // something.
        source->setText ("new source..", juce::sendNotificationAsync);
        target->setText ("new target..", juce::sendNotificationAsync);
        // One box is enough: the rule is created at the first choice, and its other end is picked
        // later in the row that edits it.
        source->onChange = [this] { addRule(); };
        target->onChange = [this] { addRule(); };
        amount->setVisible (false);
        enable->setVisible (false);
    }
}

//==============================================================================
void ModulationRuleView::addRule()
{
    // A negative value means no choice, while 0 is a valid one.
    const int s = source->getCurrentValue();
    const int t = target->getCurrentValue();

    // The change notifications of a refill find no choice.
    if (s < 0 && t < 0)
        return;

    // Everything is taken now: appending the rule deletes this row.
    juce::Component::SafePointer<juce::Viewport> viewport (findParentComponentOfClass<juce::Viewport>());
    auto list = getStateChild (GK::cablelist);
    auto* undo = undoManager;

    if (! list.isValid())
        return;

    juce::ValueTree cable (GK::cable);
    // Set without undo because the node is not in the state yet. The append is the only recorded
    // change, so undoing it takes the whole rule away at once.
    cable.setProperty (GK::enabled, true, nullptr);
    // An unchosen end becomes 0. Picking only "lfo B" stores source 111 * 256 = 28416 and target
    // 0, "no target".
    cable.setProperty (GK::source, std::max (s, 0), nullptr);
    cable.setProperty (GK::target, std::max (t, 0), nullptr);
    cable.setProperty (GK::amp, 50.0, nullptr);

    {
        const plkv::EditorTreeLock lock (getEditor());
        list.appendChild (cable, undo);
    }

    // The new rule is last in the list, so the view goes to the bottom. From the append on, only
    // locals may be used.
    if (viewport != nullptr)
        viewport->setViewPositionProportionately (0.0, 1.0);
}

void ModulationRuleView::removeRule()
{
    // A ValueTree is a counted reference, so this copy keeps the rule alive after the row and its
    // binding are gone.
    auto ruleTree = rule.tree;

    if (! ruleTree.isValid())
        return;

    auto parent = ruleTree.getParent();

    // A rule already taken out of the list has no parent, and there is nothing left to remove.
    if (! parent.isValid())
        return;

    // Everything is taken now: removing the rule deletes this row.
    juce::Component::SafePointer<juce::Viewport> viewport (findParentComponentOfClass<juce::Viewport>());
    double fraction = 0.0;

    if (viewport != nullptr)
    {
        const int contentHeight = viewport->getViewedComponent() != nullptr ? viewport->getViewedComponent()->getHeight() : 0;
        const int viewHeight = viewport->getViewHeight();

        // The position is kept as a share of the scrollable height: content 300, view 100 and
        // offset 50 give 50 / 200 = 0.25. If the content fits, the share stays 0, which also
        // avoids dividing by zero.
        if (contentHeight > viewHeight)
            fraction = static_cast<double> (viewport->getViewPositionY()) / static_cast<double> (contentHeight - viewHeight);
    }

    auto* undo = undoManager;

    {
        const plkv::EditorTreeLock lock (getEditor());
        parent.removeChild (parent.indexOf (ruleTree), undo);
    }

    // The share is applied to the shorter list: with 280 px of content left, 0.25 * 180 puts the
    // view at 45. This keeps the user near the removed rule.
    if (viewport != nullptr)
        viewport->setViewPositionProportionately (0.0, fraction);
}
