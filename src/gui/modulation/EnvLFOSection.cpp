/*
 * Switches one panel between a knob page, two dynamics pages and two LFO pages by a row of tabs.
 * The constructor builds all five pages and binds each to its part of the state; afterwards only
 * the chosen one has a parent. A tab writes visibleenvlfotab through tabGroup, and pageSwitch
 * watches the same property and calls showPage, so the tabs do not swap pages themselves. The
 * numbers given to tabGroup and the cases of pageFor must therefore agree.
 */
#include "gui/modulation/EnvLFOSection.h"

#include "core/Keys.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginEditor.h"
#include "modulators/DynamicsController.h"
#include "processor/KnobController.h"
#include "processor/LFOController.h"

namespace
{
using PK = plkv::ProcessorKeySet;

std::unique_ptr<plkv::kvKettaTabButton> makeTab (juce::Rectangle<int> bounds)
{
    auto tab = std::make_unique<plkv::kvKettaTabButton> ("new button");
    // Joined to the page below and the panel's top: square corners; insets on all four sides.
    tab->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    tab->insetLeft = tab->insetTop = tab->insetRight = tab->insetBottom = true;
    // JUCE applies a radio group among siblings, so switching one tab on switches the others off.
    tab->setRadioGroupId (1);
    tab->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffffff));
    tab->setBounds (bounds);
    return tab;
}

juce::String lettered (const char* word, const char* letter)
{
    // The separator is one non-ASCII character written as three UTF-8 bytes; juce::String's plain
    // char constructor expects ASCII.
    return juce::String (word) + juce::String::fromUTF8 ("\xe2\x80\x89") + letter;
}
} // namespace

EnvLFOSection::EnvLFOSection (plkv::PluginEditor* owner) : plkv::PluginComponent (owner)
{
    dynTabA = makeTab ({ 51, 0, 44, 22 });
    lfoTabA = makeTab ({ 139, 0, 44, 22 });
    // Gets empty bounds because resized() aligns it to the right edge.
    lfoTabB = makeTab ({});
    knobsTab = makeTab ({ 0, 0, 51, 22 });
    pageArea = std::make_unique<juce::Component> ("new component");
    dynTabB = makeTab ({ 95, 0, 44, 22 });

    addAndMakeVisible (*dynTabA);
    addAndMakeVisible (*lfoTabA);
    addAndMakeVisible (*lfoTabB);
    addAndMakeVisible (*knobsTab);
    addAndMakeVisible (*pageArea);
    addAndMakeVisible (*dynTabB);

    const auto lfos = getStateChild (plkv::LfoKeys::lfolist);
    lfoPageA = std::make_unique<LFOView> (owner);
    lfoPageA->attachToData (0, lfos.getChild (0));
    lfoPageB = std::make_unique<LFOView> (owner);
    lfoPageB->attachToData (1, lfos.getChild (1));
    dynPageA = std::make_unique<EnvFollowerView> (owner);
    dynPageA->attachToData (0, getStateChild (plkv::DynamicsKeys::dynamics));
    dynPageB = std::make_unique<EnvFollowerView> (owner);
    dynPageB->attachToData (1, getStateChild (plkv::DynamicsKeys::dynamics2));
    knobPage = std::make_unique<KnobView> (owner);
    knobPage->attachToData (getStateChild (plkv::KnobKeys::knobs));

    // The unselected KNOBS tab sits flush against the panel's left edge.
    knobsTab->insetLeft = false;

    knobsTab->setButtonText ("KNOBS");
    dynTabA->setButtonText (lettered ("DYN", "A"));
    dynTabB->setButtonText (lettered ("DYN", "B"));
    lfoTabA->setButtonText (lettered ("LFO", "A"));
    lfoTabB->setButtonText (lettered ("LFO", "B"));

    // The numbers are stored values, not positions: DYN B stands third in the row but is 4.
    tabGroup.addButton (knobsTab.get(), 0);
    tabGroup.addButton (dynTabA.get(), 1);
    tabGroup.addButton (dynTabB.get(), 4);
    tabGroup.addButton (lfoTabA.get(), 2);
    tabGroup.addButton (lfoTabB.get(), 3);

    for (auto* tab : tabGroup.buttons)
        tab->setClickingTogglesState (true);

    setSize (227, 125);

    const auto params = getStateChild (plkv::GlobalKeySet::params);
    // No undo manager here, since this binding only listens; tabGroup does the writing and
    // receives the editor's undo manager below.
    pageSwitch.setTree (params, nullptr);
    pageSwitch.addPropertyCallback (PK::visibleenvlfotab, [this] (const juce::var& v) { showPage (v); });

    tabGroup.attach (params, PK::visibleenvlfotab, owner != nullptr ? &owner->getUndoManager() : nullptr);
    tabGroup.updateButtons();
}

EnvLFOSection::~EnvLFOSection()
{
    // Tabs and page area before the group that listens to the tabs and the pages they host.
    dynTabA.reset();
    lfoTabA.reset();
    lfoTabB.reset();
    knobsTab.reset();
    // Deleting a JUCE parent only detaches its children, so the page it shows survives until its
    // own pointer goes.
    pageArea.reset();
    dynTabB.reset();
}

juce::Component* EnvLFOSection::pageFor (int value) noexcept
{
    switch (value)
    {
        case 0: return knobPage.get();
        case 1: return dynPageA.get();
        case 2: return lfoPageA.get();
        case 3: return lfoPageB.get();
        case 4: return dynPageB.get();
        default: return nullptr;
    }
}

void EnvLFOSection::showPage (const juce::var& value)
{
    // Counts down because each removal shifts the later indices. The removed pages are not
    // deleted.
    for (int i = pageArea->getNumChildComponents(); --i >= 0;)
        pageArea->removeChildComponent (i);

    // A number without a page, such as 7, leaves the area empty. The page keeps the size it gave
    // itself.
    if (auto* page = pageFor (static_cast<int> (value)))
        pageArea->addAndMakeVisible (page);
}

void EnvLFOSection::tickMeters()
{
    // A page without a parent is not on show, so its meter rests until showPage brings it back.
    for (auto* page : { dynPageA.get(), dynPageB.get() })
        if (page->getParentComponent() != nullptr)
            page->tickMeter();
}

void EnvLFOSection::paint (juce::Graphics& g)
{
    g.setColour (getSchemeColour (plkv::ColourKeys::backgroundtop));

    for (auto* tab : tabGroup.buttons)
    {
        if (! tab->getToggleState())
            continue;

        // Bridges the selected tab and the page: for a tab 22 high the strip runs from y = 20 to
        // 24, two pixels on either side of the edge. The minimum keeps it from starting above a
        // tab lower than 2 pixels.
        const int joint = std::min (tab->getHeight(), 2);
        g.fillRect (tab->getX(), tab->getBottom() - joint, tab->getWidth(), joint + 2);
    }
}

void EnvLFOSection::resized()
{
    // At width 227 this starts at 183, exactly where LFO A ends.
    lfoTabB->setBounds (getWidth() - 44, 0, 44, 22);
    pageArea->setBounds (0, 22, getWidth(), getHeight() - 22);
}
