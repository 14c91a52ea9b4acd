#pragma once

#include "core/ParameterRange.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/ValueControl.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  What the knob and the drag label add when bound to one property of a state-tree node through a
    ParameterRange: the binding (node, key, range, undo manager), the reset to the value the
    plug-in starts with (Alt-click or Ctrl+right-click), writes as doubles through the undo
    manager under the tree lock, the popup value editor on a double-click, and tree changes (from
    any thread) shown from the message thread by the derived class's showTreeValue.

    `Control` is the unbound control: a juce::Slider and juce::Label::Listener with `valueLabel`
    and `caption`. Binding, typed text and slider moves are the derived class's. Message thread.
*/
template <typename Control>
class TreeBoundControl : public Control,
                         public juce::Slider::Listener,
                         public PluginComponent
{
public:
    explicit TreeBoundControl (const juce::String& name) : Control (name) { this->addListener (this); }

    ~TreeBoundControl() override
    {
        this->removeListener (this);
        tree.removeListener (this);
    }

    /** The reset value (Alt-click) where the plug-in's default state names none for the bound
        property (valuecontrol::resetValue); binding sets the range's default. Limited to the range
        when used. */
    void setDefaultValue (double value) noexcept { defaultValue = value; }
    double getDefaultValue() const noexcept { return defaultValue; }

    /** For a control bound to a stand-in node: the reset takes the start value of `key` of `node`
        (the property the stand-in edits) instead of the bound property's. */
    void setResetSource (const juce::ValueTree& node, const juce::Identifier& sourceKey)
    {
        resetNode = node;
        resetKey = sourceKey;
    }

    const juce::ValueTree& getTree() const noexcept { return tree; }
    const juce::Identifier& getKey() const noexcept { return key; }
    const ParameterRange* getParameterRange() const noexcept { return range; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (hasDefault && valuecontrol::isResetPress (e.mods))
        {
            // JUCE delivers presses to disabled components too: a disabled control keeps its value.
            if (range != nullptr && this->isEnabled())
                writeValue (resetNode.isValid() ? valuecontrol::resetValue (*this, *range, resetNode, resetKey, defaultValue)
                                                : valuecontrol::resetValue (*this, *range, tree, key, defaultValue));

            return;
        }

        Control::mouseDown (e);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (! this->isEnabled() || range == nullptr)
            return;

        const float v = [this] {
            const EditorTreeLock lock (this);
            return valuecontrol::readValue (*range, tree.getProperty (key));
        }();

        // The popup covers the control: its text and handle go back to plain.
        if (valuecontrol::showValueEditor (*this, this->valueLabel, this->caption + " " + range->getUnit (0.0f),
                                           valuecontrol::editText (*range, v), this))
            this->mouseExit (e);
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        // The node is not compared: a change of the key in a child node re-reads the bound node.
        if (property == key && range != nullptr)
            treeValueUpdate.request();
    }

protected:
    /** Writes the value (as a double) to the bound property through the undo manager, under the
        tree lock; nothing without a valid node. */
    void writeValue (float value)
    {
        const EditorTreeLock lock (this);

        if (tree.isValid())
            tree.setProperty (key, static_cast<double> (value), undoManager);
    }

    /** Shows the bound property's value (message thread). */
    virtual void showTreeValue() = 0;

    juce::UndoManager* undoManager = nullptr;
    bool hasDefault = false;
    double defaultValue = 0.0;
    juce::ValueTree tree;
    juce::Identifier key;
    const ParameterRange* range = nullptr;

private:
    juce::ValueTree resetNode;
    juce::Identifier resetKey;
    ViewUpdate treeValueUpdate { *this, [this] { showTreeValue(); } };

    JUCE_DECLARE_NON_COPYABLE (TreeBoundControl)
};

} // namespace plkv
