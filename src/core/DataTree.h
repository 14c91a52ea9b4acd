#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>

namespace plkv
{

/*  One state-tree node with the undo manager used for its own writes, and callbacks.

    - onPropertyChanged, onChildAdded, onChildRemoved hear changes anywhere in the node's subtree;
      the holder assigns them directly.
    - A per-key callback hears changes of the node itself only, runs after onPropertyChanged, and
      is called once when it is registered.

    The DataTree listens through its own `tree` member, so a node assigned later (setTree) is heard
    without a further registration. Callbacks run on the thread that writes the tree, normally the
    message thread. Holders own DataTrees by value; destruction stops the listening.
*/
class DataTree : public juce::ValueTree::Listener
{
public:
    using PropertyCallback = std::function<void (const juce::var&)>;

    /** No node (an invalid tree), no undo manager. */
    DataTree();

    /** Wraps `node` (shared, not copied). */
    DataTree (const juce::ValueTree& node, juce::UndoManager* undo);

    /** Creates a new empty node of `type` and wraps it. */
    DataTree (const juce::Identifier& type, juce::UndoManager* undo);

    ~DataTree() override;

    /** Makes `tree` refer to `node` and keeps listening through it. */
    void setTree (const juce::ValueTree& node, juce::UndoManager* undo);

    /** Writes the value (through the undo manager, when the node is valid), then registers the
        callback for the key, replacing any earlier one, and calls it once with the given value. */
    void setPropertyWithCallback (const juce::Identifier& key, const juce::var& value, PropertyCallback callback);

    /** Registers the callback for the key, replacing any earlier one, and calls it once with the
        property's current value (void when the property or the node does not exist). */
    void addPropertyCallback (const juce::Identifier& key, PropertyCallback callback);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& key) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    //==============================================================================
    std::function<void (juce::ValueTree&, juce::Identifier)> onPropertyChanged;
    std::function<void (juce::ValueTree&, juce::ValueTree&)> onChildAdded;
    std::function<void (juce::ValueTree&, juce::ValueTree&, int)> onChildRemoved;
    juce::ValueTree tree;
    juce::UndoManager* undoManager = nullptr;
    /** Orders keys by their pooled text's address: keys compare by identity anyway. */
    struct IdentifierOrder
    {
        bool operator() (const juce::Identifier& a, const juce::Identifier& b) const noexcept
        {
            return std::less<const void*>() (a.getCharPointer().getAddress(), b.getCharPointer().getAddress());
        }
    };

    std::map<juce::Identifier, PropertyCallback, IdentifierOrder> propertyCallbacks;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataTree)
};

} // namespace plkv
