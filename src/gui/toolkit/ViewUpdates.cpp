/*
 * Brings state tree changes from the writing thread to a place where components may be touched. A
 * change reaches ViewUpdate, TreeChangeRelay or LockedPropertySource, which ask mayTouchComponents
 * and either act at once or call handOver(). Handed-over work waits in the process-wide
 * HandOverQueue, whose message takes the tree lock of the owner's processor and calls
 * runHandedOver(). The work carries no property values: they are read from the tree when it runs,
 * which is why several changes can share one run. ViewDataTree puts a relay before the DataTree
 * callbacks, and SubtreeMirror uses a ViewUpdate to keep its copy in step.
 */
#include "gui/toolkit/ViewUpdates.h"

#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/PluginEditor.h"

#include <algorithm>

namespace plkv
{

bool mayTouchComponents() noexcept
{
    // Answers false when no message manager exists, without creating one.
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

//==============================================================================
namespace
{
    /** The processor of the editor that holds the component (or is it), through the component
        mix-in's editor or the first processor editor among the component and its parents. */
    PluginProcessor* owningProcessor (const juce::Component* component)
    {
        // The search starts at the component itself, so an editor finds its own processor; a null
        // component skips the loop. A mix-in that has no editor yet does not end the search, which
        // goes on through its parents.
        for (auto* c = const_cast<juce::Component*> (component); c != nullptr; c = c->getParentComponent())
        {
            if (auto* mixin = dynamic_cast<PluginComponent*> (c))
                if (auto* editor = mixin->getEditor())
                    return &editor->getPluginProcessor();

            // The nearest processor editor decides: if its processor is of another class, the cast
            // gives null and no lock is taken.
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
namespace detail
{
    /*  The process's queue of handed-over work (see HandOver), shared while any exists. One
        message runs all of it: per editor, under that editor's tree lock taken once. */
    class HandOverQueue : private juce::AsyncUpdater
    {
    public:
        HandOverQueue() = default;
        // A pending message must be cancelled while this object is still whole, before the
        // AsyncUpdater base is destroyed.
        ~HandOverQueue() override { cancelPendingUpdate(); }

        void add (HandOver& work)
        {
            {
                // The lock ends before the message is posted, and the work is already in the list
                // by then, so the callback finds it. Further calls before the callback runs share
                // the same message.
                const juce::ScopedLock sl (lock);
                pending.push_back (&work);
            }

            triggerAsyncUpdate();
        }

        void remove (HandOver& work)
        {
            const juce::ScopedLock sl (lock);
            pending.erase (std::remove (pending.begin(), pending.end(), &work), pending.end());
            // Entries of the running pass are nulled, not erased: handleAsyncUpdate walks that
            // list by index, in parallel with its list of processors, and erasing would shift both
            // against each other.
            std::replace (running.begin(), running.end(), &work, static_cast<HandOver*> (nullptr));
        }

    private:
        void handleAsyncUpdate() override
        {
            {
                const juce::ScopedLock sl (lock);
                // Taking the whole list leaves pending empty, so work queued during this pass goes
                // into the next message.
                running.swap (pending);
                pending.clear();
            }

            // Work that is withdrawn meanwhile (a view deleted by an earlier one) is nulled.
            std::vector<PluginProcessor*> processors;
            processors.reserve (running.size());

            // Processors are looked up before anything runs. An owner that has been deleted reads
            // as null, and its work would run without a tree lock.
            for (auto* work : running)
                processors.push_back (owningProcessor (work->owner.getComponent()));

            // Work is grouped by processor. For A, B, A the first round locks A and runs entries 0
            // and 2, the second locks B and runs entry 1, and the third finds null. Order is kept
            // within one processor, not across them, and each lock is released before the next is
            // taken.
            for (size_t i = 0; i < running.size(); ++i)
            {
                if (running[i] == nullptr)
                    continue;

                auto* processor = processors[i];
                std::optional<PluginProcessor::ScopedTreeLock> treeLock;

                if (processor != nullptr)
                    treeLock.emplace (*processor);

                for (size_t k = i; k < running.size(); ++k)
                {
                    auto* work = running[k];

                    if (work == nullptr || processors[k] != processor)
                        continue;

                    // Both marks are cleared before the run. A change arriving while the work runs
                    // can then queue it again; clearing the flag afterwards would swallow that
                    // change. The work is not touched after its run, so it may delete itself
                    // there.
                    running[k] = nullptr;
                    work->queued = false;
                    work->runHandedOver();
                }
            }

            const juce::ScopedLock sl (lock);
            running.clear();
        }

        // Guards edits of the two lists and is not held while work runs, so writing threads can
        // queue more during a pass.
        juce::CriticalSection lock;
        std::vector<HandOver*> pending, running;

        JUCE_DECLARE_NON_COPYABLE (HandOverQueue)
    };

    HandOver::HandOver (const juce::Component* ownerComponent)
        : owner (const_cast<juce::Component*> (ownerComponent))
    {
    }

    HandOver::~HandOver()
    {
        // The queue holds plain pointers, so the entry has to go before the object does.
        withdraw();
    }

    void HandOver::setOwner (const juce::Component* newOwner)
    {
        // The owner is read when the queue's pass starts, so a new owner also applies to work that
        // is already waiting.
        owner = const_cast<juce::Component*> (newOwner);
    }

    void HandOver::handOver()
    {
        // Only the call that turns the flag on adds the work, so a burst of calls makes one entry.
        if (! queued.exchange (true))
            queue->add (*this);
    }

    void HandOver::withdraw()
    {
        if (queued.exchange (false))
            queue->remove (*this);
    }
} // namespace detail

//==============================================================================
ViewUpdate::ViewUpdate (const juce::Component& ownerComponent, std::function<void()> updateFunction)
    : detail::HandOver (&ownerComponent), update (std::move (updateFunction))
{
}

ViewUpdate::~ViewUpdate() = default;

void ViewUpdate::request()
{
    if (! mayTouchComponents())
    {
        handOver();
        return;
    }

    // The update about to run reads the current tree, so a waiting one would only repeat it. It is
    // withdrawn before the update, not after, so that a request made meanwhile on another thread
    // stays queued. This direct path takes no tree lock itself.
    withdraw();

    if (update)
        update();
}

void ViewUpdate::runHandedOver()
{
    if (update)
        update();
}

//==============================================================================
TreeChangeRelay::TreeChangeRelay (juce::ValueTree::Listener& listener, const juce::Component* ownerComponent)
    : detail::HandOver (ownerComponent), target (listener)
{
}

TreeChangeRelay::~TreeChangeRelay() = default;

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
    // The former index has to be stored: once removed, the child has no parent to be asked for it.
    return defer ({ Change::Kind::childRemoved, parent, child, {}, formerIndex });
}

bool TreeChangeRelay::defer (Change&& change)
{
    // Returning false tells the listener to act now. While delivering, the listener's callback
    // comes back through here; without the flag it would start another delivery in the middle of
    // the current one and put newer changes before older ones.
    if (mayTouchComponents())
    {
        // Delivering: this is the relay calling the listener. Otherwise older changes go first.
        if (! delivering)
            deliverQueued();

        return false;
    }

    {
        const juce::ScopedLock sl (queueLock);

        // Only property changes are merged, as they name a key and not a value: writes to A, B, A
        // deliver A, then B, each with its latest value. Every added or removed child is kept.
        const bool known = change.kind == Change::Kind::property
                           && std::any_of (queued.begin(), queued.end(), [&change] (const Change& c) {
                                  return c.kind == Change::Kind::property && c.key == change.key && c.tree == change.tree;
                              });

        if (! known)
            queued.push_back (std::move (change));
    }

    // Called after the change is stored and outside the queue lock, so the message finds the
    // change and the two locks are not nested.
    handOver();
    return true;
}

void TreeChangeRelay::clear()
{
    // A message that is already waiting is left alone: it finds the list empty and returns without
    // calling onDelivered.
    const juce::ScopedLock sl (queueLock);
    queued.clear();
}

void TreeChangeRelay::deliverQueued()
{
    std::vector<Change> changes;

    {
        // The changes are moved out so that the lock is not held while the listener runs, and
        // other threads can go on queueing.
        const juce::ScopedLock sl (queueLock);

        if (queued.empty())
            return;

        changes.swap (queued);
    }

    withdraw();

    {
        const juce::ScopedValueSetter<bool> deliveringNow (delivering, true);

        // The tree is already in its latest state here. A child that was added and then removed is
        // reported twice, and is no longer in its parent at the first call.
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

    // The delivering flag is back to false here, so isDelivering() separates the single changes
    // from this closing call.
    if (onDelivered)
        onDelivered();
}

void TreeChangeRelay::runHandedOver()
{
    deliverQueued();
}

//==============================================================================
ViewDataTree::ViewDataTree (const juce::Component& owner)
    : relay (*this, &owner)
{
}

void ViewDataTree::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& key)
{
    // The relay delivers by calling this same override again; the deferral then answers false and
    // the DataTree callback runs. The two child callbacks below work alike.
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
    /*  Makes `to` equal `from`, keeping every node of `to` whose place and type still match: a
        listener attached to a node of the copy (a list whose items come and go) keeps hearing
        it. Only what differs notifies. */
    void syncTree (juce::ValueTree& to, const juce::ValueTree& from)
    {
        // Also removes properties that the source lacks; equal values cause no notification.
        to.copyPropertiesFrom (from, nullptr);

        for (int i = 0; i < from.getNumChildren(); ++i)
        {
            const auto source = from.getChild (i);

            // Children are matched by index and type alone. If the source has A, B, C and the copy
            // A, C, then A is kept, C is replaced by a copy of B, and a new C is appended, so
            // listeners on the old C node no longer hear the copy.
            if (auto child = to.getChild (i); child.isValid() && child.getType() == source.getType())
            {
                syncTree (child, source);
                continue;
            }

            if (i < to.getNumChildren())
                to.removeChild (i, nullptr);

            // A node can have only one parent, so the live child is copied and never moved out of
            // its tree.
            to.addChild (source.createCopy(), i, nullptr);
        }

        // The loop above has matched every source child, so whatever remains is surplus at the
        // end.
        while (to.getNumChildren() > from.getNumChildren())
            to.removeChild (to.getNumChildren() - 1, nullptr);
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
    // The callbacks of live use copyUpdate, which is declared last and so destroyed first; live is
    // pointed at an empty tree before that happens.
    live.setTree ({}, nullptr);
}

void SubtreeMirror::follow (const juce::ValueTree& liveTree)
{
    live.setTree (liveTree, nullptr);
    // The copy becomes a new node. Handles taken from getCopy() earlier still refer to the old
    // one, so listeners have to attach again after each follow().
    copy = liveTree.isValid() ? liveTree.createCopy() : juce::ValueTree();
}

void SubtreeMirror::updateCopy()
{
    // A request handed over earlier may run after follow() was given an empty tree.
    if (! live.tree.isValid() || ! copy.isValid())
        return;

    syncTree (copy, live.tree);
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
            : tree (node), key (property), undoManager (undo), owner (&ownerComponent), handOver (*this, ownerComponent)
        {
            // The first read and the registration share one lock, so a write made under the tree
            // lock cannot fall between them and be missed.
            const EditorTreeLock lock (owner.getComponent());
            shown = tree[key];
            tree.addListener (this);
        }

        ~LockedPropertySource() override
        {
            // The listener goes first; in the other order a change could queue new work after the
            // withdrawal.
            tree.removeListener (this);
            handOver.withdraw();
        }

        juce::var getValue() const override { return shown; }

        void setValue (const juce::var& newValue) override
        {
            // Leaves shown alone: the write comes back through valueTreePropertyChanged, which
            // updates it. Writing an equal value notifies nobody and changes nothing.
            const EditorTreeLock lock (owner.getComponent());
            tree.setProperty (key, newValue, undoManager);
        }

    private:
        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            // A ValueTree listener also hears changes in the nodes below, so the node is compared
            // as well as the key.
            if (changed != tree || property != key)
                return;

            if (mayTouchComponents())
                takeOver();
            else
                handOver.handOver();
        }

        void takeOver()
        {
            // Withdrawn before the read, so a later change can queue again. The new value is
            // stored before the message, because listeners are called synchronously and read it
            // through getValue().
            handOver.withdraw();
            shown = tree[key];
            sendChangeMessage (true);
        }

        struct TakeOver : public detail::HandOver
        {
            TakeOver (LockedPropertySource& s, const juce::Component& ownerComponent)
                : detail::HandOver (&ownerComponent), source (s)
            {
            }

            void runHandedOver() override { source.takeOver(); }

            LockedPropertySource& source;
        };

        // JUCE registers listeners with the ValueTree object itself, so this handle has to live as
        // long as the source listens.
        juce::ValueTree tree;
        const juce::Identifier key;
        juce::UndoManager* const undoManager;
        // A juce::Value can outlive the widget's owner. The pointer then reads as null and
        // EditorTreeLock locks nothing.
        juce::Component::SafePointer<juce::Component> owner;
        juce::var shown;
        TakeOver handOver;
    };
} // namespace

juce::Value boundPropertyValue (const juce::ValueTree& node, const juce::Identifier& key, juce::UndoManager* undo,
                                juce::Component& owner)
{
    // The juce::Value shares ownership of the source by reference count, so the source is deleted
    // with the last Value that refers to it.
    return juce::Value (new LockedPropertySource (node, key, undo, owner));
}

} // namespace plkv
