#pragma once

#include "core/ParameterRange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace plkv
{

class PluginProcessor;

/*  One host parameter slot: a JUCE parameter that mirrors one numeric property of the state tree.

    The tree is the single source of truth. A host write only stores the value here and marks the
    slot pending; the processor writes it into the tree later (normally from its timer, on the
    message thread), without undo and without announcing it back. A tree change that did not come
    from the host (editor, undo, preset, product code) is announced to the host at once, inside a
    change gesture that the processor opens and closes.

    Slots are created by the processor ("reserve" + index, unbound) and owned by JUCE's parameter
    list; the product binds them with PluginProcessor::bindHostParam, any number of times.

    Every slot carries a fixed parameter ID, "p" and its index zero-padded to three digits ("p007").
    Without one, JUCE's wrappers fall back to the index: the LV2 wrapper cannot turn "7" into a
    symbol (symbols start with a letter), so slots 0 to 9 would all become "_". The padding makes
    the IDs sort in slot order (JUCE's LV2 host lists parameters by URI). VST3 parameter IDs are
    hashes of these strings; they never change, whatever a slot is bound to.

    `value` is in the range's own units (not normalised) and is a lock-free atomic: the host's
    thread, the message thread and the audio thread read and write it.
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
    // juce::AudioProcessorParameter

    float getValue() const override;

    /** Host write (any thread): stores the value and queues the slot for the next push into the
        tree; the last value before a push wins. Ignored until the slot is bound, for a NaN or
        infinite position, and when the value (in range units) is the one the slot already holds:
        some wrappers write the same value on every block (JUCE's LV2 wrapper its bypass), and each
        queued write costs a push into the tree. A position outside 0..1 is limited to it. Never
        allocates. */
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
    /** Current value in range units; always finite and within the range. */
    std::atomic<float> value { 0.0f };

    /** Value in range units that the host sees as the default. */
    std::atomic<float> defaultValue { 0.0f };

    /** Raised only while the processor writes this slot's value into its property. */
    std::atomic<bool> writingFromHost { false };

    /** The position (0..1) of the last host write, and whether it still waits for its push; a
        re-binding meanwhile reads that position in the new range. */
    std::atomic<float> pendingPosition { 0.0f };
    std::atomic<bool> hostWritePending { false };

    PluginProcessor* processor = nullptr;
    juce::ValueTree tree;
    juce::Identifier key;
#if defined(__clang__)
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-Wshadow-field"
#endif
    juce::String name;      // long name; hides the base's fixed name, which stays the initial one
#if defined(__clang__)
 #pragma clang diagnostic pop
#endif
    juce::String shortName;
    int index = 0;
    const ParameterRange* range = nullptr;

    /** The slot's own plain 0..1 range, used until the slot is bound. */
    const ParameterRange fallbackRange { juce::String(), juce::Range<float> (0.0f, 1.0f) };

private:
    friend class PluginProcessor;

    /** True when the range shows this text as one of its words ("off") rather than a number. */
    bool isSpecialValueText (const juce::String& text) const;

    /** Binding, called by PluginProcessor::bindHostParam: moves the tree listening to `node`, takes
        the property's current value as default and as value, unless a host write waits for its
        push (its position is then read in the new range). Sends nothing to the host. */
    void bind (PluginProcessor& owner, const juce::ValueTree& node, const juce::Identifier& property,
               const ParameterRange& newRange, const juce::String& longName, const juce::String& newShortName,
               int slotIndex);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParam)
};

} // namespace plkv
