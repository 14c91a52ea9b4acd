#include "dsp/CrossfadingDelayLine.h"
#include "dsp/DelayLine.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{
using plkv::DelayLine;

template <class T>
class DelayLineTest : public ::testing::Test
{
protected:
    /** Feeds `length` samples numbered from `first` in blocks of the given sizes (cycled). */
    std::vector<T> feed (int length, const std::vector<int>& blocks, T first = T (1))
    {
        std::vector<T> x (static_cast<size_t> (length));
        std::iota (x.begin(), x.end(), first);

        for (int pos = 0, b = 0; pos < length; ++b)
        {
            const int n = std::min (blocks[static_cast<size_t> (b) % blocks.size()], length - pos);
            line.process (x.data() + pos, n);
            pos += n;
        }

        return x;
    }

    /** Output expected from input numbered from `first`: `silence` zeros, then the input `delay` late. */
    static std::vector<T> delayed (int length, int silence, int delay, T first = T (1))
    {
        std::vector<T> y (static_cast<size_t> (length), T (0));

        for (int i = silence; i < length; ++i)
            y[static_cast<size_t> (i)] = first + static_cast<T> (i - delay);

        return y;
    }

    DelayLine<T> line;
};

using SampleTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE (DelayLineTest, SampleTypes);

TYPED_TEST (DelayLineTest, DelaysByExactlyItsLengthAcrossAnyBlockSplit)
{
    struct Case
    {
        int delay;
        int ringSize;
        std::vector<int> blocks;
    };

    const Case cases[] = {
        { 0, 0, { 64 } },            // passes through
        { 1, 1, { 1 } },             // ring of one slot, first output 0
        { 1, 1, { 5, 3 } },
        { 3, 4, { 2, 0, 7 } },
        { 5, 8, { 64 } },            // first 5 outputs 0, then input sample 1
        { 5, 8, { 1, 2, 3 } },
        { 64, 64, { 64 } },          // delay = ring size: read the slot before overwriting it
        { 64, 64, { 13, 100, 1 } },
        { 65, 128, { 31 } },
        { 1000, 1024, { 512, 7 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "delay " << c.delay << ", first block " << c.blocks[0]);
        this->line = {};
        this->line.setDelay (c.delay);

        EXPECT_EQ (this->line.getRingSize(), c.ringSize);
        EXPECT_EQ (this->line.getDelay(), c.delay);
        EXPECT_EQ (this->feed (3000, c.blocks), this->delayed (3000, c.delay, c.delay));
    }
}

TYPED_TEST (DelayLineTest, SettingTheSameLengthMidStreamChangesNothingButRestartBeginsAnew)
{
    this->line.setDelay (10);
    this->feed (25, { 25 });

    this->line.setDelay (10); // no new warm-up, stream continues
    EXPECT_EQ (this->feed (30, { 7 }, TypeParam (26)), this->delayed (30, 0, 10, TypeParam (26)));

    this->line.restart(); // silence again, nothing from before the restart comes out
    EXPECT_EQ (this->feed (30, { 4 }, TypeParam (100)), this->delayed (30, 10, 10, TypeParam (100)));
}

TYPED_TEST (DelayLineTest, ChangingTheLengthStartsOverWithoutStaleSamples)
{
    struct Step
    {
        int delay;
        int ringSize;
    };

    // Shrinking keeps old samples in the ring, growing keeps them at the front: never read.
    const Step steps[] = { { 1000, 1024 }, { 3, 4 }, { 100, 128 }, { 7, 8 }, { 8, 8 }, { 0, 0 }, { 2, 2 } };
    TypeParam first = 1;

    for (const auto& s : steps)
    {
        SCOPED_TRACE (::testing::Message() << "delay " << s.delay);
        this->line.setDelay (s.delay);
        EXPECT_EQ (this->line.getRingSize(), s.ringSize);
        EXPECT_EQ (this->feed (1500, { 333 }, first), this->delayed (1500, s.delay, s.delay, first));
        first += 5000;
    }
}

TYPED_TEST (DelayLineTest, ZeroAfterALongDelayPassesTheNextBlockUnchanged)
{
    this->line.setDelay (100);
    this->feed (50, { 50 });

    this->line.setDelay (0);
    EXPECT_EQ (this->line.getRingSize(), 0);
    EXPECT_EQ (this->feed (40, { 40 }, TypeParam (7)), this->delayed (40, 0, 0, TypeParam (7)));
}

TYPED_TEST (DelayLineTest, NegativeLengthActsAsNoDelay)
{
    this->line.setDelay (4);
    this->line.setDelay (-5);

    EXPECT_EQ (this->line.getDelay(), 0);
    EXPECT_EQ (this->feed (20, { 6 }), this->delayed (20, 0, 0));
}

TYPED_TEST (DelayLineTest, AllocatesOnlyWhenGrowingBeyondWhatItHeld)
{
    this->line.reserve (4096);
    std::vector<TypeParam> block (512, TypeParam (1));

    plkv::test::ScopedAllocationCounter counter;

    for (const int delay : { 4096, 3, 2000, 0, 4000 })
    {
        this->line.setDelay (delay);
        this->line.process (block.data(), 512);
        this->line.restart();
        this->line.process (block.data(), 512);
    }

    EXPECT_EQ (counter.count(), 0u);
}

} // namespace

//==============================================================================
// push takes samples into a cross-fading line's history without producing output and leaves the
// line exactly where process would: what comes out afterwards is the same, through a running
// change of delay and across the ring's end.
TEST (CrossfadingDelayLine, PushLeavesTheLineAsProcessWould)
{
    struct Case
    {
        int delayBefore, delayAfter, fade, pushed;
    };

    const Case cases[] = {
        { 6, 6, 1, 512 },      // steady, the ring wraps within the block
        { 0, 7, 300, 200 },    // a fade that the pushed block only starts
        { 6, 150, 100, 64 },   // a fade that ends inside the pushed block
        { 3, 3, 1, 5000 },     // more than the ring holds
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.delayBefore << " -> " << c.delayAfter << ", fade " << c.fade << ", " << c.pushed << " pushed");
        plkv::CrossfadingDelayLine<double> pushed, processed;
        std::vector<double> x (20000);
        std::iota (x.begin(), x.end(), 1.0);

        for (auto* line : { &pushed, &processed })
        {
            line->reserve (256);
            line->setDelay (c.delayBefore, 1);
            auto head = std::vector<double> (x.begin(), x.begin() + 100);
            line->process (head.data(), 100);
            line->setDelay (c.delayAfter, c.fade);
        }

        pushed.push (x.data() + 100, c.pushed);
        auto discarded = std::vector<double> (x.begin() + 100, x.begin() + 100 + c.pushed);
        processed.process (discarded.data(), c.pushed);

        EXPECT_EQ (pushed.isFading(), processed.isFading());

        auto a = std::vector<double> (x.begin() + 100 + c.pushed, x.begin() + 600 + c.pushed);
        auto b = a;
        pushed.process (a.data(), 500);
        processed.process (b.data(), 500);
        EXPECT_EQ (a, b);
    }
}
