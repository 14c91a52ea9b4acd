#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

class PluginEditor;

/*  The mix-in of every section, view and tree-bound control: it finds the owning PluginEditor (given
    at construction, or looked up among the component's ancestors on first use and then kept) and
    through it the children of the plug-in state tree and the scheme colours.

    Always combined with a juce::Component in the same object. Message thread.
*/
class PluginComponent : public juce::ValueTree::Listener
{
public:
    explicit PluginComponent (PluginEditor* owningEditor = nullptr) noexcept : editor (owningEditor) {}
    ~PluginComponent() override = default;

    /** The owning editor: the one given or found before, else the first PluginEditor among the
        component's parents (the component itself is not tested); null while there is none. */
    PluginEditor* getEditor();

    /** The first direct child of the editor's state root of that type; invalid when missing. */
    juce::ValueTree getStateChild (const juce::Identifier& type);

    /** The first child of `grandchildType` in the first child of `childType`; invalid when missing. */
    juce::ValueTree getStateGrandchild (const juce::Identifier& childType, const juce::Identifier& grandchildType);

    /** The editor's scheme colour for the key, else the fallback key's, else transparent black. */
    juce::Colour getSchemeColour (const juce::Identifier& key, const juce::Identifier& fallbackKey = {});

    /** Writes scheme colours into the JUCE colour ids of the parent's direct children (labels,
        buttons, combo boxes); grandchildren and other types are left alone. */
    void applySchemeColours (juce::Component& parent);

private:
    PluginEditor* editor = nullptr;
};

/** The scheme colour for any component, through the first ancestor (the component included) that
    carries a PluginComponent or is a PluginEditor; transparent black without one. */
juce::Colour findSchemeColour (const juce::Component* component, const juce::Identifier& key,
                               const juce::Identifier& fallbackKey = {});

/** The editor that findSchemeColour would use for the component, or null. */
PluginEditor* findOwningEditor (const juce::Component* component);

} // namespace plkv
