#include "core/HostParam.h"

#include "core/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plkv
{

HostParam::HostParam (int slotIndex, const juce::String& slotName)
    : juce::AudioProcessorParameterWithID (juce::ParameterID (parameterIdForSlot (slotIndex), 1), slotName),
      index (slotIndex)
{
    auto initial = std::make_unique<Binding>();
    initial->range = &fallbackRange;
    initial->name = slotName;
    initial->shortName = slotName;
    initial->generation = ++lastGeneration;
    current.store (initial.release());
}

HostParam::~HostParam()
{
    listenedNode.removeListener (this);
    delete current.load();
}

std::size_t HostParam::replacedBindingsHeld() const
{
    const std::lock_guard lock (bindLock);
    return replaced.size();
}

juce::String HostParam::parameterIdForSlot (int slotIndex)
{
    return "p" + juce::String (slotIndex).paddedLeft ('0', 3);
}

//==============================================================================
HostParam::BindingRef::BindingRef (const HostParam& slot) noexcept : owner (slot)
{
    // Counted in under the epoch that is current once counted, before the pointer is read: a
    // binding replaced after this point is not freed until this epoch's count drops to 0. The
    // epoch moves on at most twice per binding or push, so this settles at once.
    for (;;)
    {
        const auto e = owner.epoch.load();
        epochParity = e & 1u;
        owner.readersIn[epochParity].fetch_add (1);

        if (owner.epoch.load() == e)
            break;

        owner.readersIn[epochParity].fetch_sub (1);
    }

    binding = owner.current.load();
}

HostParam::BindingRef::~BindingRef()
{
    owner.readersIn[epochParity].fetch_sub (1);
}

PluginProcessor* HostParam::processor() const noexcept { return binding()->processor; }
juce::ValueTree HostParam::tree() const { return binding()->tree; }
juce::Identifier HostParam::key() const { return binding()->key; }
const ParameterRange* HostParam::range() const noexcept { return binding()->range; }
juce::String HostParam::name() const { return binding()->name; }
juce::String HostParam::shortName() const { return binding()->shortName; }

float HostParam::BoundFloat::load() const noexcept
{
    const BindingRef b (owner);
    return in (*b).load();
}

void HostParam::BoundFloat::store (float newValue) noexcept
{
    const BindingRef b (owner);
    in (*b).store (newValue);
}

float HostParam::BoundFloat::exchange (float newValue) noexcept
{
    const BindingRef b (owner);
    return in (*b).exchange (newValue);
}

std::uint64_t HostParam::packWrite (std::uint32_t generation, float position) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &position, sizeof (bits));
    return (static_cast<std::uint64_t> (generation) << 32) | bits;
}

float HostParam::positionOfWrite (std::uint64_t write) noexcept
{
    const auto bits = static_cast<std::uint32_t> (write);
    float position = 0.0f;
    std::memcpy (&position, &bits, sizeof (position));
    return position;
}

//==============================================================================
bool HostParam::bind (PluginProcessor& owner, const juce::ValueTree& node, const juce::Identifier& property,
                      const ParameterRange& newRange, const juce::String& longName, const juce::String& newShortName,
                      std::shared_ptr<const DirectTarget> direct)
{
    const auto shortNameToUse = newShortName.isEmpty() ? longName : newShortName;
    const std::lock_guard lock (bindLock);
    auto* old = current.load();

    // A slot that already mirrors this property keeps its binding: binding again would take the
    // tree's value over a host write that has not reached the tree yet.
    if (old->processor == &owner && old->tree == node && old->key == property && old->range == &newRange
        && old->name == longName && old->shortName == shortNameToUse && old->direct == direct)
        return false;

    auto fresh = std::make_unique<Binding>();
    fresh->processor = &owner;
    fresh->tree = node;
    fresh->key = property;
    fresh->range = &newRange;
    fresh->name = longName;
    fresh->shortName = shortNameToUse;
    fresh->generation = ++lastGeneration;
    fresh->direct = std::move (direct);

    const auto here = newRange.limitValue (static_cast<double> (node.getProperty (property)));
    fresh->defaultValue.store (here);

    // The write that the push in progress carries for this slot was made for the binding it is
    // leaving (a band's type written first in the same batch moves slot 91 from "Freq" to "Bass"):
    // its position is read in the new range, and the push writes it there. Any other waiting write
    // is dropped by the push.
    const auto write = pendingWrite.load();
    const bool takesBatchWrite = write != 0 && batchGeneration != 0 && generationOfWrite (write) == batchGeneration;
    fresh->value.store (takesBatchWrite ? newRange.limitValue (newRange.convertFrom0to1 (positionOfWrite (write))) : here);

    listenedNode.removeListener (this);
    listenedNode = node;
    listenedNode.addListener (this);

    current.store (fresh.release());
    replaced.push_back ({ std::unique_ptr<Binding> (old), epoch.load(), false });

    // A host write that reached what the old binding drives never reaches its property now (the
    // push drops it, or carries it into the new binding): that target goes back to the tree's
    // value. Only after the publish, and only once no write that took the old binding is still
    // calling it; a write that starts later finds the binding replaced and calls nothing.
    if (old->directCallsInside.load() == 0)
        restoreWhatItDrove (*old);
    else
        replaced.back().restoreOwed = true;

    freeUnreadReplaced();
    return true;
}

void HostParam::settleReplacedBindings()
{
    PluginProcessor* owner = nullptr;

    {
        const std::lock_guard lock (bindLock);

        for (auto& r : replaced)
        {
            if (r.restoreOwed && r.binding->directCallsInside.load() == 0)
            {
                restoreWhatItDrove (*r.binding);
                r.restoreOwed = false;
            }
        }

        freeUnreadReplaced();

        if (! replaced.empty())
            owner = current.load()->processor;
    }

    // Settled by a later push, once the readers have left.
    if (owner != nullptr)
        owner->queueHostWrite (*this);
}

void HostParam::restoreWhatItDrove (const Binding& r)
{
    if (r.direct == nullptr || ! r.reachedTarget.load() || r.processor == nullptr || ! r.tree.isValid())
        return;

    // A target replaced since (a breakpoint list change hands each node's coordinates to new
    // targets) was given the tree's values by whoever replaced it; this one may drive something
    // that now stands for another property.
    if (r.processor->directTargetFor (r.tree, r.key) != r.direct)
        return;

    (*r.direct) (static_cast<double> (r.range->limitValue (static_cast<double> (r.tree.getProperty (r.key)))));
}

void HostParam::freeUnreadReplaced()
{
    for (int pass = 0; pass < 2 && ! replaced.empty(); ++pass)
    {
        const auto e = epoch.load();

        // The readers of the epoch before this one have left (those of earlier ones had left when
        // the epoch moved on): nothing replaced before this epoch began can still be held.
        if (readersIn[(e + 1u) & 1u].load() != 0)
            return;

        for (auto& r : replaced)
            if (r.epoch != e && r.restoreOwed)
                restoreWhatItDrove (*r.binding);

        replaced.erase (std::remove_if (replaced.begin(), replaced.end(), [e] (const Replaced& r) { return r.epoch != e; }),
                        replaced.end());

        if (replaced.empty())
            return;

        // New readers count where the readers just seen to have left counted; those of this
        // epoch are awaited next.
        epoch.store (e + 1u);
    }
}

float HostParam::getValue() const
{
    const BindingRef b (*this);
    return b->range->convertTo0to1 (b->value.load());
}

void HostParam::setValue (float newNormalisedValue)
{
    const BindingRef b (*this);

    // A NaN or infinite position names no value: the host gets the slot's present value back.
    if (b->processor == nullptr || ! std::isfinite (newNormalisedValue))
        return;

    const auto position = juce::jlimit (0.0f, 1.0f, newNormalisedValue);
    const auto newValue = b->range->limitValue (b->range->convertFrom0to1 (position));

    // The slot's value is what a pending write would store, so an equal one changes nothing. A
    // write back to the tree's value while another is pending is not equal and still queues. One
    // whose binding has just been replaced queues too: the push drops it and answers the host.
    if (newValue == b->value.load() && current.load() == &*b)
        return;

    // The value before the write that announces it: a push on another thread that takes the write
    // reads the value it carries, never the one before it.
    b->value.store (newValue);
    pendingWrite.store (packWrite (b->generation, position));

    // Heard from the next block on, whatever thread later writes the tree. Counted in before the
    // binding is checked: a bind that publishes meanwhile sees the count and leaves the restore
    // of what this binding drives until the call has returned.
    if (b->direct != nullptr)
    {
        b->directCallsInside.fetch_add (1);

        if (current.load() == &*b)
        {
            b->reachedTarget.store (true);
            (*b->direct) (static_cast<double> (newValue));
        }

        b->directCallsInside.fetch_sub (1);
    }

    b->processor->queueHostWrite (*this);
}

float HostParam::getDefaultValue() const
{
    const BindingRef b (*this);
    const auto normalised = b->range->convertTo0to1 (b->defaultValue.load());

    if (! std::isfinite (normalised))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, normalised);
}

juce::String HostParam::getName (int maximumStringLength) const
{
    const BindingRef b (*this);

    if (b->name.isEmpty())
        return "reserve";

    if (maximumStringLength <= 0 || b->name.length() <= maximumStringLength)
        return b->name;

    return b->shortName.substring (0, maximumStringLength);
}

juce::String HostParam::getLabel() const
{
    return range()->getUnit (0.0f);
}

int HostParam::getNumSteps() const
{
    const int steps = range()->getNumSteps();
    return steps == 0 ? juce::AudioProcessor::getDefaultNumParameterSteps() : steps;
}

bool HostParam::isDiscrete() const
{
    return range()->isDiscrete();
}

bool HostParam::isBoolean() const
{
    return dynamic_cast<const ParameterRangeOnOff*> (range()) != nullptr;
}

namespace
{
    /** True when the range shows this text as one of its words ("off") rather than a number. */
    bool isSpecialValueText (const ParameterRange& range, const juce::String& text)
    {
        for (const auto& special : range.specialValues)
            if (special.text == text)
                return true;

        return false;
    }
} // namespace

juce::String HostParam::getText (float normalisedValue, int maximumStringLength) const
{
    // Ranges outlive their slots: the text, the label and the unit all come from this one.
    const auto& r = *range();
    const auto v = r.convertFrom0to1 (normalisedValue);
    auto text = r.getText (v);

    // Hosts show the text followed by the label. A range whose unit changes with the value prints
    // "1.5" for 1500 Hz (unit "kHz"), which beside the label "Hz" would read as 1.5 Hz and be read
    // back as 1.5 Hz; the unit's prefix keeps the number in the label's unit.
    const auto hostUnit = r.getUnit (0.0f);
    const auto unitHere = r.getUnit (v);

    if (hostUnit.isNotEmpty() && unitHere != hostUnit && unitHere.endsWith (hostUnit) && ! isSpecialValueText (r, text))
        text += unitHere.dropLastCharacters (hostUnit.length());

    if (maximumStringLength > 0)
        text = text.substring (0, maximumStringLength);

    return text;
}

float HostParam::getValueForText (const juce::String& text) const
{
    const auto& r = *range();
    return r.convertTo0to1 (r.getValueForText (text));
}

void HostParam::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    float normalised = 0.0f;
    PluginProcessor* owner = nullptr;

    {
        const BindingRef b (*this);

        // Only the bound node itself, and never the processor's own write of a host value: that is
        // what keeps a host write from being announced back to the host.
        if (changedTree != b->tree || property != b->key || writingFromHost.load() || b->processor == nullptr)
            return;

        const auto limited = b->range->limitValue (static_cast<double> (changedTree.getProperty (property)));
        b->value.store (limited);
        normalised = b->range->convertTo0to1 (limited);
        owner = b->processor;
    }

    owner->queueHostNotification (index, normalised);
}

} // namespace plkv
