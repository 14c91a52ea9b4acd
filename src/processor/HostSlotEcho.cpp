#include "processor/HostSlotEcho.h"

#include "core/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace plkv
{

HostSlotEcho::~HostSlotEcho()
{
    // Leaving each slot's listener list waits for a notification in progress.
    for (auto* slot : slots)
        slot->removeListener (this);
}

void HostSlotEcho::attach (const std::vector<HostParam*>& slotsToFollow)
{
    jassert (slots.empty());

    if (! slots.empty() || slotsToFollow.empty())
        return;

    heard = std::make_unique<std::atomic<float>[]> (slotsToFollow.size());

    for (size_t i = 0; i < slotsToFollow.size(); ++i)
        heard[i].store (std::numeric_limits<float>::quiet_NaN());

    slots = slotsToFollow;

    for (auto* slot : slots)
        slot->addListener (this);
}

void HostSlotEcho::announceDifferences()
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto* slot = slots[i];
        const float value = slot->getValue();
        const float known = heard[i].load();

        if (! std::isnan (known) && std::abs (value - known) <= tolerance)
            continue;

        // The announcement comes back through parameterValueChanged and becomes the record: in an
        // LV2 instance on the audio thread, at the start of the next block.
        if (auto* processor = slot->processor())
            processor->announceHostValue (slot->index);
        else
            slot->sendValueChangedMessageToListeners (value);
    }
}

float HostSlotEcho::hostValue (int slotIndex) const noexcept
{
    if (slotIndex < 0 || static_cast<size_t> (slotIndex) >= slots.size())
        return std::numeric_limits<float>::quiet_NaN();

    return heard[static_cast<size_t> (slotIndex)].load();
}

void HostSlotEcho::parameterValueChanged (int parameterIndex, float newValue)
{
    // The slots are the processor's parameters in slot order: the parameter index is the slot.
    if (parameterIndex >= 0 && static_cast<size_t> (parameterIndex) < slots.size())
        heard[static_cast<size_t> (parameterIndex)].store (newValue);
}

} // namespace plkv
