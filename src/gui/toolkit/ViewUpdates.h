#pragma once

#include "core/DataTree.h"
#include "core/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace plkv
{

class PluginEditor;

/*  How the editor meets threads.

    Hosts write the state tree from threads of their own (state loads on workers, host automation
    on the rendering thread while they render offline), and tree listeners run on the writing
    thread. Components may only be touched where JUCE allows it: on the message thread, or on a
    thread that holds JUCE's message-manager lock (hosts on Linux create and delete editors on
    their own thread under it). So every view reacts to the tree through the classes below: at
    once where components may be touched, otherwise handed to the message thread, where a burst of
    changes costs one update that reads the tree as it is then.

    The tree lock (PluginProcessor::ScopedTreeLock) guards the tree: every editor write holds it,
    and so does every handed-over update while it reads. It is never held while waiting for
    another thread; handing over only posts a message.
*/

/** True where components may be touched: the message thread, or a thread holding JUCE's
    message-manager lock. */
bool mayTouchComponents() noexcept;

/** Holds the tree lock of the processor whose editor holds `component` (the component itself may
    be an editor) while alive; nothing when the component sits in no editor of a PluginProcessor.
    Message thread, or a thread that holds JUCE's message-manager lock. */
class EditorTreeLock
{
public:
    explicit EditorTreeLock (const juce::Component* component);
    explicit EditorTreeLock (PluginEditor* editor);

private:
    std::optional<PluginProcessor::ScopedTreeLock> lock;

    JUCE_DECLARE_NON_COPYABLE (EditorTreeLock)
};

namespace detail
{
    class HandOverQueue;

    /*  Work that a change on another thread leaves for the message thread. handOver() (any
        thread) queues it once in a queue shared by the process; the queue runs everything queued
        in one message, taking each editor's tree lock once for all of that editor's work, so a
        burst of changes costs one pass however many views it touches and the writing thread never
        waits for the message thread. Destruction withdraws what is queued.
    */
    class HandOver
    {
    public:
        explicit HandOver (const juce::Component* owner);
        virtual ~HandOver();

        void setOwner (const juce::Component* newOwner);

        /** Any thread: queues the work unless it is queued already. */
        void handOver();

        /** Message thread: forgets queued work. */
        void withdraw();

        bool isHandedOver() const noexcept { return queued.load(); }

    protected:
        /** Message thread, under the owner's tree lock. */
        virtual void runHandedOver() = 0;

    private:
        friend class HandOverQueue;

        juce::Component::SafePointer<juce::Component> owner;
        std::atomic<bool> queued { false };
        juce::SharedResourcePointer<HandOverQueue> queue;

        JUCE_DECLARE_NON_COPYABLE (HandOver)
    };
} // namespace detail

/*  One update of a view, requested from any thread: run at once where components may be touched,
    else once on the message thread (detail::HandOver) for every request made before it runs, under
    the owner's tree lock. The owner component outlives it (it is normally the owner's member).
*/
class ViewUpdate : private detail::HandOver
{
public:
    ViewUpdate (const juce::Component& owner, std::function<void()> update);
    ~ViewUpdate() override;

    void request();

    /** True while a handed-over update waits for the message thread. */
    bool isPending() const noexcept { return isHandedOver(); }

private:
    void runHandedOver() override;

    std::function<void()> update;

    JUCE_DECLARE_NON_COPYABLE (ViewUpdate)
};

/*  The tree changes a juce::ValueTree::Listener hears, delivered where components may be touched.
    Each listener callback asks the relay first:

        void MyView::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
        {
            if (! isMine (tree, key) || relay.deferProperty (tree, key))
                return;
            ...act on the change...
        }

    Off the message thread the change is queued and the callback returns; on the message thread
    the relay calls the same callback again for every queued change, in the order they happened
    (a property that changed several times once, at its first place), holding the owner's tree
    lock. A change that arrives where components may be touched first delivers the queued ones, so
    the listener sees every change in order.
*/
class TreeChangeRelay : private detail::HandOver
{
public:
    /** The owner component finds the tree lock (none outside an editor); it may be set later. */
    explicit TreeChangeRelay (juce::ValueTree::Listener& target, const juce::Component* owner = nullptr);
    ~TreeChangeRelay() override;

    using detail::HandOver::setOwner;

    /** True when the change was queued for the message thread (the caller returns at once). */
    bool deferProperty (juce::ValueTree& tree, const juce::Identifier& key);
    bool deferChildAdded (juce::ValueTree& parent, juce::ValueTree& child);
    bool deferChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex);

    /** Forgets queued changes (the listener binds to something else). */
    void clear();

    /** True while the relay hands queued changes to the listener: a listener may gather what
        they change and act once, in onDelivered. */
    bool isDelivering() const noexcept { return delivering; }

    /** Called after the queued changes have been handed to the listener. */
    std::function<void()> onDelivered;

private:
    struct Change
    {
        enum class Kind
        {
            property,
            childAdded,
            childRemoved
        };

        Kind kind;
        juce::ValueTree tree, child;
        juce::Identifier key;
        int index = 0;
    };

    bool defer (Change&& change);
    void deliverQueued();
    void runHandedOver() override;

    juce::ValueTree::Listener& target;
    juce::CriticalSection queueLock;
    std::vector<Change> queued;
    bool delivering = false;

    JUCE_DECLARE_NON_COPYABLE (TreeChangeRelay)
};

/*  A DataTree for views: its callbacks (onPropertyChanged, onChildAdded, onChildRemoved and the
    per-key callbacks) run where components may be touched, through a TreeChangeRelay owned by the
    given component.
*/
class ViewDataTree : public DataTree
{
public:
    explicit ViewDataTree (const juce::Component& owner);

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& key) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;

private:
    TreeChangeRelay relay;

    JUCE_DECLARE_NON_COPYABLE (ViewDataTree)
};

/*  A copy of a state subtree that changes only on the message thread, for listeners that are no
    views but drive one (an engine controller computing a view's preview curve attaches to the
    copy). Changes of the live subtree reach the copy through a ViewUpdate: at once on the message
    thread, else a burst of them in one pass. Only properties that differ are written, so the
    copy's listeners hear real changes only; a changed structure copies the subtree again.
*/
class SubtreeMirror
{
public:
    explicit SubtreeMirror (const juce::Component& owner);
    ~SubtreeMirror();

    /** Follows `live` from now on (copied at once). */
    void follow (const juce::ValueTree& live);

    /** The copy: listen to it, never write it. */
    const juce::ValueTree& getCopy() const noexcept { return copy; }

private:
    void updateCopy();

    DataTree live;
    juce::ValueTree copy;
    ViewUpdate copyUpdate;

    JUCE_DECLARE_NON_COPYABLE (SubtreeMirror)
};

/** A juce::Value bound to one property of a node, for JUCE widgets that bind through values
    (toggle buttons, labels): reads and writes hold the tree lock of `owner`'s editor, writes go
    through `undo`, and listeners hear of changes where components may be touched (handed to the
    message thread otherwise). */
juce::Value boundPropertyValue (const juce::ValueTree& node, const juce::Identifier& key, juce::UndoManager* undo,
                                juce::Component& owner);

} // namespace plkv
