#include "gui/toolkit/ViewUpdates.h"

#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/PluginEditor.h"

#include <algorithm>

namespace plkv
{

bool mayTouchComponents() noexcept
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

//==============================================================================
namespace
{
    /** The processor of the editor that holds the component (or is it), through the component
        mix-in's editor or the first processor editor among the component and its parents. */
    PluginProcessor* owningProcessor (const juce::Component* component)
    {
        for (auto* c = const_cast<juce::Component*> (component); c != nullptr; c = c->getParentComponent())
        {
            if (auto* mixin = dynamic_cast<PluginComponent*> (c))
                if (auto* editor = mixin->getEditor())
                    return &editor->getPluginProcessor();

            if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (c))
                return dynamic_cast<PluginProcessor*> (editor->getAudioProcessor());
        }

        return nullptr;
    }
} // namespace

EditorTreeLock::EditorTreeLock (PluginEditor* editor)
{
    if (editor != nullptr)
        lock.emplace (editor->getPluginProcessor());
}

EditorTreeLock::EditorTreeLock (const juce::Component* component)
{
    if (auto* processor = owningProcessor (component))
        lock.emplace (*processor);
}

//==============================================================================
ViewUpdate::ViewUpdate (const juce::Component& ownerComponent, std::function<void()> updateFunction)
    : owner (ownerComponent), update (std::move (updateFunction))
{
}

ViewUpdate::~ViewUpdate()
{
    cancelPendingUpdate();
}

void ViewUpdate::request()
{
    if (! mayTouchComponents())
    {
        triggerAsyncUpdate();
        return;
    }

    cancelPendingUpdate();

    if (update)
        update();
}

void ViewUpdate::handleAsyncUpdate()
{
    const EditorTreeLock lock (&owner);

    if (update)
        update();
}

//==============================================================================
TreeChangeRelay::TreeChangeRelay (juce::ValueTree::Listener& listener, const juce::Component* ownerComponent)
    : target (listener), owner (ownerComponent)
{
}

TreeChangeRelay::~TreeChangeRelay()
{
    cancelPendingUpdate();
}

bool TreeChangeRelay::deferProperty (juce::ValueTree& tree, const juce::Identifier& key)
{
    return defer ({ Change::Kind::property, tree, {}, key, 0 });
}

bool TreeChangeRelay::deferChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    return defer ({ Change::Kind::childAdded, parent, child, {}, 0 });
}

bool TreeChangeRelay::deferChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    return defer ({ Change::Kind::childRemoved, parent, child, {}, formerIndex });
}

bool TreeChangeRelay::defer (Change&& change)
{
    if (mayTouchComponents())
    {
        // Delivering: this is the relay calling the listener. Otherwise older changes go first.
        if (! delivering)
            deliverQueued();

        return false;
    }

    {
        const juce::ScopedLock sl (queueLock);

        const bool known = change.kind == Change::Kind::property
                           && std::any_of (queued.begin(), queued.end(), [&change] (const Change& c) {
                                  return c.kind == Change::Kind::property && c.key == change.key && c.tree == change.tree;
                              });

        if (! known)
            queued.push_back (std::move (change));
    }

    triggerAsyncUpdate();
    return true;
}

void TreeChangeRelay::clear()
{
    const juce::ScopedLock sl (queueLock);
    queued.clear();
}

void TreeChangeRelay::deliverQueued()
{
    std::vector<Change> changes;

    {
        const juce::ScopedLock sl (queueLock);

        if (queued.empty())
            return;

        changes.swap (queued);
    }

    cancelPendingUpdate();
    const juce::ScopedValueSetter<bool> deliveringNow (delivering, true);

    for (auto& c : changes)
    {
        switch (c.kind)
        {
            case Change::Kind::property:     target.valueTreePropertyChanged (c.tree, c.key); break;
            case Change::Kind::childAdded:   target.valueTreeChildAdded (c.tree, c.child); break;
            case Change::Kind::childRemoved: target.valueTreeChildRemoved (c.tree, c.child, c.index); break;
        }
    }
}

void TreeChangeRelay::handleAsyncUpdate()
{
    const EditorTreeLock lock (owner);
    deliverQueued();
}

//==============================================================================
ViewDataTree::ViewDataTree (const juce::Component& owner)
    : relay (*this, &owner)
{
}

void ViewDataTree::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& key)
{
    if (! relay.deferProperty (changedTree, key))
        DataTree::valueTreePropertyChanged (changedTree, key);
}

void ViewDataTree::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! relay.deferChildAdded (parent, child))
        DataTree::valueTreeChildAdded (parent, child);
}

void ViewDataTree::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    if (! relay.deferChildRemoved (parent, child, formerIndex))
        DataTree::valueTreeChildRemoved (parent, child, formerIndex);
}

//==============================================================================
namespace
{
    bool sameShape (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        if (a.getType() != b.getType() || a.getNumChildren() != b.getNumChildren())
            return false;

        for (int i = 0; i < a.getNumChildren(); ++i)
            if (! sameShape (a.getChild (i), b.getChild (i)))
                return false;

        return true;
    }

    void copyChangedProperties (juce::ValueTree& to, const juce::ValueTree& from)
    {
        to.copyPropertiesFrom (from, nullptr);

        for (int i = 0; i < from.getNumChildren(); ++i)
        {
            auto child = to.getChild (i);
            copyChangedProperties (child, from.getChild (i));
        }
    }
} // namespace

SubtreeMirror::SubtreeMirror (const juce::Component& owner)
    : copyUpdate (owner, [this] { updateCopy(); })
{
    // Heard on the writing thread: only a request, which the update coalesces.
    live.onPropertyChanged = [this] (juce::ValueTree&, juce::Identifier) { copyUpdate.request(); };
    live.onChildAdded = [this] (juce::ValueTree&, juce::ValueTree&) { copyUpdate.request(); };
    live.onChildRemoved = [this] (juce::ValueTree&, juce::ValueTree&, int) { copyUpdate.request(); };
}

SubtreeMirror::~SubtreeMirror()
{
    live.setTree ({}, nullptr);
}

void SubtreeMirror::follow (const juce::ValueTree& liveTree)
{
    live.setTree (liveTree, nullptr);
    copy = liveTree.isValid() ? liveTree.createCopy() : juce::ValueTree();
}

void SubtreeMirror::updateCopy()
{
    if (! live.tree.isValid() || ! copy.isValid())
        return;

    if (sameShape (copy, live.tree))
        copyChangedProperties (copy, live.tree);
    else
        copy.copyPropertiesAndChildrenFrom (live.tree, nullptr);
}

//==============================================================================
namespace
{
    /*  The widget side of a bound value is a copy that changes where components may be touched:
        a widget reads its value (Button::getToggleState, Label::getText) through it, so a change
        written on another thread shows only once the message thread has taken it over. */
    class LockedPropertySource : public juce::Value::ValueSource,
                                 private juce::ValueTree::Listener
    {
    public:
        LockedPropertySource (const juce::ValueTree& node, const juce::Identifier& property, juce::UndoManager* undo,
                              juce::Component& ownerComponent)
            : tree (node), key (property), undoManager (undo), owner (&ownerComponent)
        {
            const EditorTreeLock lock (owner.getComponent());
            shown = tree[key];
            tree.addListener (this);
        }

        ~LockedPropertySource() override { tree.removeListener (this); }

        juce::var getValue() const override { return shown; }

        void setValue (const juce::var& newValue) override
        {
            const EditorTreeLock lock (owner.getComponent());
            tree.setProperty (key, newValue, undoManager);
        }

    private:
        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            if (changed != tree || property != key)
                return;

            if (mayTouchComponents())
                takeOver();
            else
                sendChangeMessage (false); // handleAsyncUpdate on the message thread
        }

        void handleAsyncUpdate() override
        {
            const EditorTreeLock lock (owner.getComponent());
            takeOver();
        }

        void takeOver()
        {
            shown = tree[key];
            sendChangeMessage (true);
        }

        juce::ValueTree tree;
        const juce::Identifier key;
        juce::UndoManager* const undoManager;
        juce::Component::SafePointer<juce::Component> owner;
        juce::var shown;
    };
} // namespace

juce::Value boundPropertyValue (const juce::ValueTree& node, const juce::Identifier& key, juce::UndoManager* undo,
                                juce::Component& owner)
{
    return juce::Value (new LockedPropertySource (node, key, undo, owner));
}

} // namespace plkv
