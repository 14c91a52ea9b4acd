#include "gui/shaper/ShaperTab.h"

#include "core/Keys.h"
#include "gui/shaper/EngineIcons.h"
#include "gui/toolkit/PluginEditor.h"

namespace plkv
{

using GK = GlobalKeySet;
using PK = ProcessorKeySet;

ShaperTab::ShaperTab (PluginEditor* owningEditor)
    : PluginComponent (owningEditor)
{
    jassert (owningEditor != nullptr);
    params.setTree (getStateChild (GK::params), &owningEditor->getUndoManager());
}

ShaperTab::~ShaperTab()
{
    // The switch belongs to the derived tab, which is gone by now.
    params.propertyCallbacks.clear();
    shaperTypeSwitch = nullptr;
}

void ShaperTab::setupCommonControls (ComboBoxLargeItems* engineSwitch)
{
    shaperTypeSwitch = engineSwitch;

    if (shaperTypeSwitch == nullptr)
        return;

    shaperTypeSwitch->setTooltip ("Click to switch the shaper engine.");
    shaperTypeSwitch->getProperties().set ("parameterid", 1);

    setupShaperTypeMenu();

    // Only shown: a notification would write the box's choice back later, by which time the host
    // may have automated the engine again, and the stale choice would replace its write.
    params.addPropertyCallback (PK::shapertype, [this] (const juce::var& value) {
        if (shaperTypeSwitch != nullptr)
            shaperTypeSwitch->setSelectedId (static_cast<int> (value) + shaperTypeIdOffset, juce::dontSendNotification);
    });
}

void ShaperTab::setupShaperTypeMenu()
{
    if (shaperTypeSwitch == nullptr)
        return;

    auto& box = *shaperTypeSwitch;
    box.clear (juce::dontSendNotification);

    static const char* const names[] = { "harmonic", "tube", "saturation", "steps", "wavefold" };

    for (int type = 0; type < 5; ++type)
        box.getRootMenu()->addItem (type + shaperTypeIdOffset, names[type], true, false,
                                    engineIcons::makeIcon (type, getSchemeColour ("dispbackground"),
                                                           getSchemeColour ("dispruler"), getSchemeColour ("dispsignal")));

    box.setStandardItemHeight (shaperTypeItemHeight);

    // The box shows neither a background nor the item text: the tab's title lies under it.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00ffffffu));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0x00ffffffu));

    box.onChange = [this] {
        const int id = shaperTypeSwitch != nullptr ? shaperTypeSwitch->getSelectedId() : 0;

        if (id < shaperTypeIdOffset || ! params.tree.isValid())
            return;

        const EditorTreeLock lock (this);
        params.tree.setProperty (PK::shapertype, id - shaperTypeIdOffset, params.undoManager);
    };
}

} // namespace plkv
