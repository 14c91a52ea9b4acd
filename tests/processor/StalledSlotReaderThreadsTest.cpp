// A host thread preempted while it reads a slot (between taking its binding and leaving it) holds
// on to that binding while band A's type moves the slot back and forth: what it reads stays whole,
// the slot keeps no more than the bindings replaced during the reader's stay and one more, and the
// first binding after the reader leaves frees them all.

#include "ProductTestSupport.h"

#include <atomic>
#include <thread>

namespace stalled_slot_reader
{
using plkv::test::GK;

constexpr int movingSlot = 91;

struct StalledSlotReader : public plkv::test::ProductTest
{
};
} // namespace stalled_slot_reader

using stalled_slot_reader::StalledSlotReader;

TEST_F (StalledSlotReader, KeepsWhatItReadsAndTheSlotFreesAllOnceItLeaves)
{
    using namespace stalled_slot_reader;
    auto& p = product();
    const int toneStack = toneStackType();
    ASSERT_GE (toneStack, 0);
    auto& slot = *p.hostParams[static_cast<size_t> (movingSlot)];
    auto band = p.filterController.bands[0].tree;
    int flips = 0;

    // Each flip of the type moves the slot between "Filter A Freq" and a tone stack's control.
    auto flip = [&]
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (p);
        band.setProperty (GK::type, flips++ % 2 == 0 ? toneStack : 0, nullptr);
    };

    for (const int rebindings : { 1, 10, 1000 })
    {
        SCOPED_TRACE ("bindings replaced during the reader's stay: " + std::to_string (rebindings));
        std::atomic<bool> inside { false }, leave { false };
        juce::String nameOnEntry, nameOnLeaving;
        const plkv::ParameterRange* rangeOnEntry = nullptr;
        const plkv::ParameterRange* rangeOnLeaving = nullptr;

        std::thread reader ([&]
        {
            const auto b = slot.binding();
            nameOnEntry = b->name;
            rangeOnEntry = b->range;
            inside = true;

            while (! leave.load())
                std::this_thread::yield();

            nameOnLeaving = b->name;
            rangeOnLeaving = b->range;
        });

        while (! inside.load())
            std::this_thread::yield();

        for (int i = 0; i < rebindings; ++i)
            flip();

        EXPECT_LE (slot.replacedBindingsHeld(), static_cast<size_t> (rebindings) + 1);

        leave = true;
        reader.join();
        EXPECT_EQ (nameOnLeaving, nameOnEntry);
        EXPECT_EQ (rangeOnLeaving, rangeOnEntry);

        flip();
        EXPECT_EQ (slot.replacedBindingsHeld(), 0u) << "after the first binding once the reader left";
    }
}
