// The host's view of the slots through LV2, where the host never reads a value back: it knows
// what it wrote and what the plug-in announced.

#include "ProductTestSupport.h"

#include <cmath>
#include <vector>

namespace
{
using namespace plkv::test;

/*  Stands in for JUCE's LV2 wrapper and host: a host write sets the host's value and reaches the
    slot through setValueNotifyingHost while the wrapper ignores the plug-in's announcements; an
    announcement made at any other time is sent at the next block as the slot's value then, and
    becomes the host's value. The host starts from each slot's declared default.
*/
class Lv2HostStandIn : private juce::AudioProcessorListener
{
public:
    explicit Lv2HostStandIn (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            view.push_back (param->getDefaultValue());

        announced.assign (view.size(), false);
        processor.addListener (this);
    }

    ~Lv2HostStandIn() override { processor.removeListener (this); }

    void write (int slot, float normalised)
    {
        auto* param = processor.getParameters()[slot];
        view[static_cast<size_t> (slot)] = normalised;
        ignoreAnnouncements = true;

        if (normalised != param->getValue())
            param->setValueNotifyingHost (normalised);

        ignoreAnnouncements = false;
    }

    /** One block as the wrapper runs it: the plug-in processes, then the wrapper sends the
        announced slots' values. Returns how many. */
    int block()
    {
        juce::AudioBuffer<float> buffer (4, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        int sent = 0;

        for (size_t i = 0; i < view.size(); ++i)
        {
            if (announced[i])
            {
                announced[i] = false;
                view[i] = processor.getParameters()[static_cast<int> (i)]->getValue();
                ++sent;
            }
        }

        return sent;
    }

    float hostValue (int slot) const { return view[static_cast<size_t> (slot)]; }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (! ignoreAnnouncements && index >= 0 && static_cast<size_t> (index) < announced.size())
            announced[static_cast<size_t> (index)] = true;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::vector<float> view;
    std::vector<bool> announced;
    bool ignoreAnnouncements = false;
};

class HostSlotEchoTest : public ProductTest
{
protected:
    /** Replaces the fixture's instance by one created as the given wrapper creates it. */
    void recreateAs (juce::AudioProcessor::WrapperType type)
    {
        host.reset();
        proc.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        proc = std::make_unique<TornelAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        proc->prepareToPlay (48000.0, 64);
        host = std::make_unique<Lv2HostStandIn> (*proc);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock bytes;
        proc->getStateInformation (bytes);
        return bytes;
    }

    void load (const juce::MemoryBlock& bytes) { proc->setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize())); }

    float slotValue (int slot) const { return proc->hostParams[static_cast<size_t> (slot)]->getValue(); }

    /** Every slot whose host value differs from the slot's, with both values. */
    std::string disagreements() const
    {
        juce::String text;

        for (int slot = 0; slot < TornelAudioProcessor::numHostParameterSlots; ++slot)
            if (std::abs (host->hostValue (slot) - slotValue (slot)) > 1.0e-6f)
                text << " " << slot << " (host " << host->hostValue (slot) << ", slot " << slotValue (slot) << ")";

        return text.toStdString();
    }

    std::unique_ptr<Lv2HostStandIn> host;
};

// Slots with steps (filter poles 1 to 16, the engine choice, the quality): a write
// between two steps is stored as the step nearest, and the host is told that step.
TEST_F (HostSlotEchoTest, Lv2HostLearnsTheRoundedValueOfAWriteBetweenSteps)
{
    recreateAs (juce::AudioProcessor::wrapperType_LV2);
    tick();
    host->block();

    const struct
    {
        int slot;
        float written;
    } writes[] = { { 94, 0.7f }, { 102, 0.03f }, { 1, 0.3f }, { 2, 0.4f } };

    for (const auto& w : writes)
        host->write (w.slot, w.written);

    tick();
    host->block();

    for (const auto& w : writes)
    {
        SCOPED_TRACE ("slot " + std::to_string (w.slot));
        EXPECT_GT (std::abs (slotValue (w.slot) - w.written), 1.0e-3f);
        EXPECT_FLOAT_EQ (host->hostValue (w.slot), slotValue (w.slot));
    }

    EXPECT_FLOAT_EQ (slotValue (94), 11.0f / 15.0f); // 12 poles

    // A continuous slot keeps the host's value: nothing is sent back.
    host->write (36, 0.3f);
    tick();
    host->block();
    EXPECT_FLOAT_EQ (host->hostValue (36), 0.3f);
    EXPECT_EQ (disagreements(), "");
}

// A state loaded right after host writes: at the next block the host's view is the loaded state
// also where the load changed no tree value (a rounded write equal to the loaded step) or changed
// the slot without a tree change (breakpoint slots without a breakpoint take their default).
TEST_F (HostSlotEchoTest, Lv2HostViewAgreesWithTheSlotsRightAfterAStateLoad)
{
    recreateAs (juce::AudioProcessor::wrapperType_LV2);
    tick();
    host->block();
    const auto defaults = save();

    host->write (94, 0.7f);
    tick();
    const auto twelvePoles = save();
    load (defaults);
    tick();
    host->block();
    ASSERT_EQ (disagreements(), "");

    for (int slot = 51; slot <= 62; ++slot)
        host->write (slot, 0.3f);

    host->write (94, 0.7f);

    // No timer tick between the writes and the load: the host learns the values from the load.
    load (twelvePoles);
    host->block();
    EXPECT_EQ (disagreements(), "");
    EXPECT_FLOAT_EQ (slotValue (51), 0.5f);
    EXPECT_FLOAT_EQ (slotValue (94), 11.0f / 15.0f);
}

// A fresh LV2 instance tells the host every slot once (the values it starts with need not be
// the defaults its manifest declares), then only what differs. VST3 hosts read values back: an
// instance of any other wrapper sends nothing of its own.
TEST_F (HostSlotEchoTest, OnlyLv2InstancesEchoAndTheFirstTickTellsEverySlot)
{
    recreateAs (juce::AudioProcessor::wrapperType_LV2);
    tick();
    EXPECT_EQ (host->block(), TornelAudioProcessor::numHostParameterSlots);
    tick();
    EXPECT_EQ (host->block(), 0);
    host->write (94, 0.7f);
    tick();
    EXPECT_EQ (host->block(), 1);
    EXPECT_EQ (disagreements(), "");

    recreateAs (juce::AudioProcessor::wrapperType_VST3);
    tick();
    EXPECT_EQ (host->block(), 0);
    host->write (94, 0.7f);
    tick();
    EXPECT_EQ (host->block(), 0);
    EXPECT_FLOAT_EQ (host->hostValue (94), 0.7f);
    EXPECT_FLOAT_EQ (slotValue (94), 11.0f / 15.0f);
}

} // namespace
