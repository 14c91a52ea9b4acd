#pragma once

#include "core/ParameterRange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plkv
{

class PluginProcessor;

/*  One host parameter slot: a JUCE parameter that mirrors one numeric property of the state tree.

    The tree is the single source of truth. A host write stores the value here, hands it at once to
    what the slot drives (its DirectTarget: a node's parameter, a rewiring request) and marks the
    slot pending; the processor's push writes it into the tree later (on whichever thread runs the
    push, under the tree lock), without undo and without announcing it back. A tree change that did
    not come from the host (editor, undo, preset, product code) is announced to the host at once,
    inside a change gesture that the processor opens and closes.

    Slots are created by the processor ("reserve" + index, unbound) and owned by JUCE's parameter
    list; the product binds them with PluginProcessor::bindHostParam, any number of times.

    Every slot carries a fixed parameter ID, "p" and its index zero-padded to three digits ("p007").
    Without one, JUCE's wrappers fall back to the index: the LV2 wrapper cannot turn "7" into a
    symbol (symbols start with a letter), so slots 0 to 9 would all become "_". The padding makes
    the IDs sort in slot order (JUCE's LV2 host lists parameters by URI). VST3 parameter IDs are
    hashes of these strings; they never change, whatever a slot is bound to.

    What a slot is bound to (processor, node, property, range, names) is one immutable Binding,
    published through an atomic pointer: the host's threads read names, texts, ranges and values
    while a band's type re-binds its slots on another thread, and every read sees one whole
    binding. Each binding carries its own value and default (in its range's units, lock-free
    atomics), so a value is never read in another binding's range. Reading a binding never blocks
    or allocates. Readers count themselves in one of two epochs: a replaced binding is freed by the
    next binding or push of the slot once the readers of the epoch it was replaced in and of the
    one before have left, however many readers keep coming meanwhile (or with the slot). So a slot
    holds at most the bindings replaced since the oldest reader still inside came in, and one
    more: one while readers come and go; while a reader stalls inside (a host thread preempted
    there), every binding replaced meanwhile, all freed by the first binding or push after it
    leaves.

    A write that the push drops (its binding was replaced before it reached the tree) leaves no
    trace in what it drove: once the writes still calling the replaced binding's target have left,
    that target gets the tree's value of its property back, from the binding that replaced it or
    from the next push.

    Binding and the processor's push of host writes run under the processor's tree lock.
*/
class HostParam : public juce::AudioProcessorParameterWithID,
                  public juce::ValueTree::Listener
{
public:
    /** An unbound slot named `slotName` (name and short name) with the given slot number and the
        parameter ID of that number. */
    HostParam (int slotIndex, const juce::String& slotName);
    ~HostParam() override;

    /** The parameter ID of a slot: "p" and the index with at least three digits ("p000", "p111"). */
    static juce::String parameterIdForSlot (int slotIndex);

    //==============================================================================
    /** Where a host write goes at once, on the thread that writes (possibly the host's audio
        thread), long before the push writes it into the tree: it gets the value in the range's
        units, as the push writes it, and only publishes it to what the slot drives (a node's
        parameter, a rewiring request): no lock, no allocation, no tree. */
    using DirectTarget = std::function<void (double)>;

    /** What the slot mirrors. Everything but the atomics is fixed once published. */
    struct Binding
    {
        PluginProcessor* processor = nullptr; // null until the slot is first bound
        juce::ValueTree tree;
        juce::Identifier key;
        const ParameterRange* range = nullptr;
        juce::String name;      // long name; empty for "reserve"
        juce::String shortName;
        std::uint32_t generation = 0; // counts the slot's bindings, from 1

        /** Where host writes go at once; none when they reach what the slot drives only through
            the tree. */
        std::shared_ptr<const DirectTarget> direct;

        /** Value and default in this binding's range units, always finite and within the range. */
        mutable std::atomic<float> value { 0.0f };
        mutable std::atomic<float> defaultValue { 0.0f };

        /** Host writes between deciding to call `direct` and returning from it. */
        mutable std::atomic<int> directCallsInside { 0 };

        /** A host write has reached `direct`: when replaced, what it drives goes back to the
            tree's value. */
        mutable std::atomic<bool> reachedTarget { false };
    };

    /** The slot's current binding, kept alive while this lives. Any thread; lock-free, no
        allocation. Hold it only for a few reads: bindings replaced while it lives are not freed
        until it goes. */
    class BindingRef
    {
    public:
        explicit BindingRef (const HostParam& slot) noexcept;
        ~BindingRef();

        const Binding* operator->() const noexcept { return binding; }
        const Binding& operator*() const noexcept { return *binding; }

    private:
        const HostParam& owner;
        const Binding* binding;
        std::uint32_t epochParity = 0;

        JUCE_DECLARE_NON_COPYABLE (BindingRef)
    };

    BindingRef binding() const noexcept { return BindingRef (*this); }

    /** Fields of the current binding, each read on its own (use binding() for several at once). */
    PluginProcessor* processor() const noexcept;
    juce::ValueTree tree() const;
    juce::Identifier key() const;
    const ParameterRange* range() const noexcept;
    juce::String name() const;
    juce::String shortName() const;

    /** Replaced bindings not freed yet (some reader may still hold them). */
    std::size_t replacedBindingsHeld() const;

    //==============================================================================
    // juce::AudioProcessorParameter

    float getValue() const override;

    /** Host write (any thread): stores the value in the current binding, hands it to the binding's
        DirectTarget (not once the binding has been replaced: the push then decides alone) and
        queues the slot for the next push into the tree; the last value before a push wins. The
        write remembers the binding it was made for: a push finds the slot re-bound since then and
        drops it (the host is told the slot's value instead), except in the one case documented at
        PluginProcessor::pushHostParameterChangesToPluginData. Ignored until the slot is bound, for
        a NaN or infinite position, and when the value (in range units) is the one the slot already
        holds: some wrappers write the same value on every block (JUCE's LV2 wrapper its bypass),
        and each queued write costs a push into the tree. A position outside 0..1 is limited to
        it. Never allocates or locks a lock of its own. */
    void setValue (float newNormalisedValue) override;

    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    /** The range's unit of the value 0 (a frequency range answers "Hz"). */
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    /** The range's text of the value, agreeing with getLabel: where the range's unit of this value
        is a multiple of the label ("kHz" against "Hz"), the multiplier's prefix is appended to the
        number ("1.5k"), which getValueForText reads back. Cut to the limit when it is not 0. */
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isMetaParameter() const override { return true; }

    //==============================================================================
    // juce::ValueTree::Listener

    /** Tree write: a change of the bound property of the bound node, not made by the processor's
        own push of host values, updates `value` (limited by the range's limitValue, so the host
        never sees a NaN, an infinity or a value outside the range) and is announced to the host. */
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    //==============================================================================
    /** A float of the current binding (its value or its default), used like a std::atomic<float>. */
    class BoundFloat
    {
    public:
        BoundFloat (const HostParam& slot, bool isDefault) noexcept : owner (slot), selectsDefault (isDefault) {}

        float load() const noexcept;
        void store (float newValue) noexcept;
        float exchange (float newValue) noexcept;
        BoundFloat& operator= (float newValue) noexcept { store (newValue); return *this; }
        operator float() const noexcept { return load(); }

    private:
        std::atomic<float>& in (const Binding& b) const noexcept { return selectsDefault ? b.defaultValue : b.value; }

        const HostParam& owner;
        const bool selectsDefault;

        JUCE_DECLARE_NON_COPYABLE (BoundFloat)
    };

    /** Current value in range units; always finite and within the range. */
    BoundFloat value { *this, false };

    /** Value in range units that the host sees as the default. */
    BoundFloat defaultValue { *this, true };

    const int index;

    /** Raised only while the processor writes this slot's value into its property. */
    std::atomic<bool> writingFromHost { false };

    /** The last host write still waiting for its push, 0 when none waits: the generation of the
        binding it was made for (high 32 bits) and its position 0..1 (low 32 bits, the float's
        bits). */
    std::atomic<std::uint64_t> pendingWrite { 0 };

    /** The slot's own plain 0..1 range, used until the slot is bound. */
    const ParameterRange fallbackRange { juce::String(), juce::Range<float> (0.0f, 1.0f) };

private:
    friend class PluginProcessor;

    static std::uint64_t packWrite (std::uint32_t generation, float position) noexcept;
    static std::uint32_t generationOfWrite (std::uint64_t write) noexcept { return static_cast<std::uint32_t> (write >> 32); }
    static float positionOfWrite (std::uint64_t write) noexcept;

    /** Binding, called by PluginProcessor::bindHostParam (tree lock). Binding again to what the slot
        already mirrors (node, property, range and names) changes nothing: a host write waiting for
        its push stays what it was. Otherwise it publishes a new binding and moves the tree
        listening to `node`; its default is the property's current value, and so is its value,
        unless the push in progress re-binds the slot while it carries the slot's write (the write's
        position is then read in the new range, and the push writes it there). What the replaced
        binding drove goes back to its property's value once no write is calling it (now, or from
        a later push). Sends nothing to the host. True when a new binding was published. */
    bool bind (PluginProcessor& owner, const juce::ValueTree& node, const juce::Identifier& property,
               const ParameterRange& newRange, const juce::String& longName, const juce::String& newShortName,
               std::shared_ptr<const DirectTarget> direct);

    /** Called by the push for every slot it took (tree lock): restores what replaced bindings
        drove where it could not be done at their replacement, and frees those no reader can
        hold. A slot that still holds some queues itself for the next push. */
    void settleReplacedBindings();

    /** A replaced binding, and the epoch in which it was replaced. */
    struct Replaced
    {
        std::unique_ptr<Binding> binding;
        std::uint32_t epoch = 0;
        bool restoreOwed = false;
    };

    /** Gives the replaced binding's target its property's value from the tree, if a host write
        reached it and it still stands for that property (tree lock, no write calling it). */
    static void restoreWhatItDrove (const Binding& replaced);

    /** Frees the replaced bindings no reader can hold and moves the epoch on (bindLock). */
    void freeUnreadReplaced();

    /** The generation the slot was bound with when the push in progress took its write, 0 outside
        a push (tree lock). */
    std::uint32_t batchGeneration = 0;

    std::atomic<Binding*> current { nullptr };

    /** Readers count themselves under the epoch's parity, so that those of an epoch can be seen
        to have left while later ones keep arriving. The epoch moves on only once the readers of
        the one before it have left. */
    std::atomic<std::uint32_t> epoch { 0 };
    mutable std::array<std::atomic<int>, 2> readersIn {};

    /** Writers of bindings; guards the fields below. */
    mutable std::mutex bindLock;
    std::vector<Replaced> replaced;
    std::uint32_t lastGeneration = 0;
    juce::ValueTree listenedNode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParam)
};

} // namespace plkv
