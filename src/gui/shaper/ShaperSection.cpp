/*
 * Builds every engine tab up front and swaps the one matching "shapertype" in as the panel's
 * single child. A property callback drives the swap, so a change from the menu, undo or elsewhere
 * in the tree takes the same path through showTab.
 */
#include "gui/shaper/ShaperSection.h"

#include "core/Keys.h"
#include "engines/ShaperEngineNode.h"
#include "gui/shaper/HarmonicTab.h"
#include "gui/shaper/SaturationTab.h"
#include "gui/shaper/StepsTab.h"
#include "gui/shaper/TubeTab.h"
#include "gui/shaper/WavefoldTab.h"
#include "gui/toolkit/PluginEditor.h"

namespace plkv
{

ShaperSection::ShaperSection (PluginEditor* owningEditor)
    : PluginComponent (owningEditor)
{
    jassert (owningEditor != nullptr);

    stepsTab = std::make_unique<StepsTab> (owningEditor);
    harmonicTab = std::make_unique<HarmonicTab> (owningEditor);
    saturationTab = std::make_unique<SaturationTab> (owningEditor);
    tubeTab = std::make_unique<TubeTab> (owningEditor);
    wavefoldTab = std::make_unique<WavefoldTab> (owningEditor);

    params.setTree (getStateChild (GlobalKeySet::params), &owningEditor->getUndoManager());
    // Registering runs showTab at once, so the tabs must already exist; this is also what shows
    // the first tab.
    params.addPropertyCallback (ProcessorKeySet::shapertype, [this] (const juce::var& type) { showTab (type); });
}

ShaperSection::~ShaperSection()
{
    // The callback goes first because showTab reads the tabs, and the borrowed currentTab pointer
    // is cleared before its owner is reset.
    params.propertyCallbacks.clear();
    removeAllChildren();
    currentTab = nullptr;
    tubeTab.reset();
    wavefoldTab.reset();
    saturationTab.reset();
    harmonicTab.reset();
    stepsTab.reset();
}

ShaperTab* ShaperSection::tabForType (int type) const noexcept
{
    switch (type)
    {
        case shaperType::tube: return tubeTab.get();
        case shaperType::saturation: return saturationTab.get();
        case shaperType::steps: return stepsTab.get();
        case shaperType::wavefold: return wavefoldTab.get();
        default: return harmonicTab.get();
    }
}

void ShaperSection::showTab (const juce::var& type)
{
    currentTab = tabForType (static_cast<int> (type));

    // Counting down keeps the remaining indices valid while children are removed. Removal does not
    // delete the tabs, which the unique_ptrs own.
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);

    if (currentTab != nullptr)
    {
        currentTab->setBounds (getLocalBounds());
        addAndMakeVisible (currentTab);
    }
}

void ShaperSection::resized()
{
    // Hidden tabs keep their old size here; showTab fits them when they come back.
    if (currentTab != nullptr)
        currentTab->setBounds (getLocalBounds());
}

} // namespace plkv
