#include "core/HostParam.h"

#include "core/PluginProcessor.h"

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

juce::String HostParam::parameterIdForSlot (int slotIndex)
{
    return "p" + juce::String (slotIndex).paddedLeft ('0', 3);
}

//==============================================================================
HostParam::BindingRef::BindingRef (const HostParam& slot) noexcept : owner (slot)
{
    // Counted in before the pointer is read: a binding replaced after this point is not freed
    // until the count drops back to 0.
    owner.readers.fetch_add (1);
    binding = owner.current.load();
}

HostParam::BindingRef::~BindingRef()
{
    owner.readers.fetch_sub (1);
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

    // A waiting write already reached what the binding it leaves drives, and never reaches that
    // control's property: what it drives goes back to the property's value.
    if (write != 0 && old->direct != nullptr && old->tree.isValid())
        (*old->direct) (static_cast<double> (old->range->limitValue (static_cast<double> (old->tree.getProperty (old->key)))));

    listenedNode.removeListener (this);
    listenedNode = node;
    listenedNode.addListener (this);

    current.store (fresh.release());
    retired.emplace_back (old);

    // No reader inside any binding now: none can still hold a replaced one.
    if (readers.load() == 0)
        retired.clear();

    return true;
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

    // Heard from the next block on, whatever thread later writes the tree.
    if (b->direct != nullptr)
        (*b->direct) (static_cast<double> (newValue));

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
