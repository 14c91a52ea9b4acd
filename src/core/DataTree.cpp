#include "core/DataTree.h"

namespace plkv
{

DataTree::DataTree()
{
    tree.addListener (this);
}

DataTree::DataTree (const juce::ValueTree& node, juce::UndoManager* undo)
    : tree (node), undoManager (undo)
{
    tree.addListener (this);
}

DataTree::DataTree (const juce::Identifier& type, juce::UndoManager* undo)
    : tree (type), undoManager (undo)
{
    tree.addListener (this);
}

DataTree::~DataTree()
{
    tree.removeListener (this);
}

void DataTree::setTree (const juce::ValueTree& node, juce::UndoManager* undo)
{
    // The listener belongs to the `tree` handle, so assigning moves the listening to the new node.
    tree = node;
    undoManager = undo;
}

void DataTree::setPropertyWithCallback (const juce::Identifier& key, const juce::var& value, PropertyCallback callback)
{
    if (tree.isValid())
        tree.setProperty (key, value, undoManager);

    // Registered after the write, so the new callback runs exactly once here.
    propertyCallbacks[key] = callback;

    if (callback)
        callback (value);
}

void DataTree::addPropertyCallback (const juce::Identifier& key, PropertyCallback callback)
{
    propertyCallbacks[key] = callback;

    if (callback)
    {
        const juce::var current = tree.getProperty (key);
        callback (current);
    }
}

void DataTree::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& key)
{
    if (onPropertyChanged)
        onPropertyChanged (changedTree, key);

    if (changedTree != tree)
        return;

    const auto found = propertyCallbacks.find (key);

    if (found != propertyCallbacks.end() && found->second)
    {
        // Copies of both: the callback may write the tree or replace itself.
        const auto callback = found->second;
        const juce::var current = tree.getProperty (key);
        callback (current);
    }
}

void DataTree::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (onChildAdded)
        onChildAdded (parent, child);
}

void DataTree::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    if (onChildRemoved)
        onChildRemoved (parent, child, formerIndex);
}

} // namespace plkv
