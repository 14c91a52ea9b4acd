#pragma once

#include "core/HostParam.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace plkv
{

/*  Keeps an LV2 host's view of the host slots equal to the slots' values.

    An LV2 host never reads a parameter back: it knows what it wrote and what the plug-in
    announced (JUCE's LV2 wrapper turns each announcement into a patch:Set on the output port at
    the next run). Two kinds of change reach no announcement of their own:
    - a host write the slot stores otherwise (a stepped range rounds 0.7 to the step nearest):
      JUCE's wrapper ignores announcements made while it delivers the host's write, so the
      rounded value can only go back afterwards;
    - a slot value a state load gives without a tree change (a breakpoint slot bound to nothing
      again takes its default; a stepped slot whose rounded host write equals the loaded value).
    VST3 hosts read every value back after a state load (getParamNormalized), so this is for LV2.

    The echo listens to every slot and records the last value exchanged with the host either way
    (host writes arrive through setValueNotifyingHost, announcements through
    sendValueChangedMessageToListeners); announceDifferences tells the host each slot whose
    value differs from that record. Until a slot has been heard of, its record is unknown, so the
    first call announces every slot (the values the plug-in started with may differ from the
    defaults its manifest declares).

    An LV2 instance makes every announcement on the audio thread, at the start of the next block
    (PluginProcessor::announceHostValue): JUCE's wrapper drops one made on another thread while it
    hands a host write to the plug-in, and the record would then hold a value the host never got.

    Threads: the record is written by whichever thread notifies (the host's audio thread for host
    writes and announcements) and is lock-free; announceDifferences runs on the message thread
    (timer) or on the thread that loads a state, never inside a host write.
*/
class HostSlotEcho : private juce::AudioProcessorParameter::Listener
{
public:
    HostSlotEcho() = default;
    ~HostSlotEcho() override;

    /** Starts listening to the slots, every record unknown. Once; message thread. */
    void attach (const std::vector<HostParam*>& slotsToFollow);

    bool isAttached() const noexcept { return ! slots.empty(); }

    /** Announces every slot whose value differs from the host's record by more than the
        tolerance (a value round trip through a range may move the last bits). */
    void announceDifferences();

    /** The value the host last exchanged for a slot (normalised), NaN when unknown or for an
        index outside the slots. */
    float hostValue (int slotIndex) const noexcept;

    static constexpr float tolerance = 1.0e-5f;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    std::vector<HostParam*> slots;
    std::unique_ptr<std::atomic<float>[]> heard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostSlotEcho)
};

} // namespace plkv
