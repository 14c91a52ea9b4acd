/*
 * Compares the product's filter list with a fixed table, then checks how a factory clamps
 * requested numbers, clones prototypes and numbers the ones added to it. Two further tests loop
 * over the whole list: one applies extreme parameters and expects finite, limited output, the
 * other counts allocations. Both start from designedType, which writes the parameters first and
 * sets the sample rate last, because that call does the designing. Later parameter changes are
 * plain field writes, so a test raises the dirty flag or calls design() to bring them into force.
 */
#include "FilterTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include "filters/FilterFactory.h"
#include "filters/VariFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using plkv::Filter;
using plkv::FilterFactory;
using plkv::TornelFilterFactory;
using plkv::test::reportedDb;
using plkv::test::runFilter;

// A row's position is its type number: typeIndex and the menu id must both equal it, so a type
// inserted in the middle renumbers the ones after it.
TEST (FilterFactory, ListsTheThirteenTypesInMenuOrder)
{
    struct Entry
    {
        const char* name;
        int flags;
        float auxValueA;
    };

    // Flags are compared as whole numbers, so adding or dropping a single capability bit in a type
    // fails here until its row follows. Names must match exactly, lower case included.
    const Entry expected[] = {
        { "Low pass", 0x200024, 4.0f },      { "High pass", 0x100024, 4.0f },      { "Peak", 0x4000065, 2.0f },
        { "Band stop", 0x400061, 4.0f },     { "Band pass", 0x400165, 2.0f },      { "Low shelf", 0x4010024, 2.0f },
        { "High shelf", 0x4020024, 2.0f },   { "Tilt shelf", 0x4020024, 2.0f },    { "low pass vs", 0x84, 2.0f },
        { "vintage 1", 0x1000014, 2.0f },    { "vintage 2", 0x1000014, 2.0f },     { "vintage bass", 0x1000014, 2.0f },
        { "modern", 0x5000014, 2.0f },
    };

    const TornelFilterFactory factory;
    // Stops the test on a wrong count, since the loop below indexes prototypes 0 to 12 without
    // asking again.
    ASSERT_EQ (factory.size(), 13);

    for (int i = 0; i < 13; ++i)
    {
        const auto& p = factory.getPrototype (i);
        EXPECT_STREQ (p.getName(), expected[i].name);
        EXPECT_EQ (p.getFlags(), expected[i].flags) << p.getName();
        EXPECT_EQ (p.auxValueA(), expected[i].auxValueA) << p.getName();
        EXPECT_EQ (p.auxValueB(), 0.0f);
        EXPECT_TRUE (p.auxFlagA());
        EXPECT_EQ (p.typeIndex, i);
        EXPECT_EQ (factory.getId (i), i);
    }

    // The types that may sit at the shaper's input with an inverted twin at its output.
    std::vector<std::string> invertible;
    for (int i = 0; i < 13; ++i)
        if (factory.getPrototype (i).hasCapability (Filter::capInvertible))
            invertible.emplace_back (factory.getPrototype (i).getName());

    // Comparing the whole list catches a type that gains the capability as well as one that loses
    // it, and the order counts too.
    EXPECT_EQ (invertible, (std::vector<std::string> { "Peak", "Low shelf", "High shelf", "Tilt shelf", "modern" }));
}

// The number is clamped only to pick the prototype; the clone stores it as requested. Asking for
// 20 gives "modern" with typeIndex 20, and -3 gives "Low pass" with typeIndex -3, so typeIndex
// must not be used as a list index without clamping.
TEST (FilterFactory, TypeNumbersClampToTheListAndTheCloneKeepsTheRequest)
{
    const TornelFilterFactory factory;

    struct Case
    {
        int requested;
        const char* name;
    };

    for (const auto& c : { Case { -3, "Low pass" }, Case { 0, "Low pass" }, Case { 7, "Tilt shelf" }, Case { 12, "modern" },
                           Case { 13, "modern" }, Case { 20, "modern" } })
    {
        const auto f = factory.create (c.requested);
        EXPECT_STREQ (f->getName(), c.name) << c.requested;
        EXPECT_EQ (f->typeIndex, c.requested);
        // Works out the clamp from the stored request: -3 gives 0, 7 stays 7 and 20 gives 12, the
        // last position.
        EXPECT_EQ (factory.clampTypeNumber (c.requested), f->typeIndex < 0 ? 0 : std::min (f->typeIndex, 12));
    }

    // A clone is a fresh object of its own, whatever its prototype holds.
    const auto f = factory.create (4);
    EXPECT_EQ (f->gainDb, Filter::defaultGainDb);
    EXPECT_NE (f.get(), &factory.getPrototype (4));
}

// The second argument of addFilter is the wanted menu id. 7 is kept although the position is 0,
// while -1 asks for the position itself, here 2. A hidden type gets -1 whatever was asked, so the
// 3 is dropped.
TEST (FilterFactory, AddFilterAssignsPositionsAndMenuIds)
{
    class HiddenFilter final : public plkv::VariFilter
    {
    public:
        std::unique_ptr<Filter> clone() const override { return std::make_unique<HiddenFilter>(); }
        const char* getName() const noexcept override { return "hidden"; }
        // The hidden bit stands alone, so the missing menu id can come from no other capability.
        int getFlags() const noexcept override { return capHidden; }

    protected:
        bool designPrototype (AnalogList&) const noexcept override { return true; }
    };

    FilterFactory factory;
    factory.addFilter (std::make_unique<plkv::VariFilterPeak>(), 7);
    factory.addFilter (std::make_unique<HiddenFilter>(), 3);
    factory.addFilter (std::make_unique<plkv::VariFilterLowpass>(), -1);

    ASSERT_EQ (factory.size(), 3);
    EXPECT_EQ (factory.getId (0), 7);
    EXPECT_EQ (factory.getPrototype (0).typeIndex, 0);
    EXPECT_EQ (factory.getId (1), -1); // hidden: left out of the menus, its position still counts
    EXPECT_EQ (factory.getPrototype (1).typeIndex, 1);
    EXPECT_EQ (factory.getId (2), 2);
    EXPECT_EQ (factory.getPrototype (2).typeIndex, 2);
}

TEST (FilterFactory, TypeRangeShowsTheThirteenNames)
{
    const auto& range = plkv::filterTypeRange();
    ASSERT_EQ (range.choices.size(), 13u);
    EXPECT_EQ (range.getText (7.0f), "Tilt shelf");
    EXPECT_EQ (range.getText (0.0f), "Low pass");
    EXPECT_EQ (range.getText (12.0f), "modern");
    EXPECT_EQ (range.getText (8.0f), "low pass vs");
    // Counts the choices themselves, 13, and not the 12 intervals between them.
    EXPECT_EQ (range.getNumSteps(), 13);
}

//==============================================================================
namespace
{
/** Every type of the factory, designed at 48 kHz, stereo. */
std::unique_ptr<Filter> designedType (const TornelFilterFactory& factory, int type)
{
    auto f = factory.create (type);
    f->frequency = 800.0;
    f->gainDb = 6.0;
    f->slope = 18.0;
    f->bass = 0.3;
    f->setPoles (4.0);
    f->setNumChannels (2);
    // Has to come last: it designs at once from the values above. A field written after it would
    // wait for the next design.
    f->setSampleRate (48000.0);
    return f;
}
} // namespace

// Each pair of type and change gets a new filter, so no bad value carries over to the next pair.
// The filter runs and reports its response, takes the change, then runs and reports again. Finite
// but absurd values may alter the design and need only stay bounded; non-finite fields must leave
// it exactly as it was.
TEST (FilterFactory, AbsurdParametersNeverReachTheOutputOfAnyType)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Change
    {
        const char* what;
        std::function<void (Filter&)> apply;
        bool keepsDesign; // a non-finite value: the previous design stays
    };

    // A NaN pole count is not among the cases that keep the design: setPoles replaces it with a
    // usable count, so the filter may well be designed anew. A NaN written straight into a field
    // has no such setter in its way and must be caught by the design.
    const Change changes[] = {
        { "poles 100", [] (Filter& f) { f.setPoles (100.0); }, false },
        { "poles -5", [] (Filter& f) { f.setPoles (-5.0); }, false },
        { "poles NaN", [] (Filter& f) { f.setPoles (nan); }, false },
        { "frequency NaN", [] (Filter& f) { f.frequency = nan; }, true },
        { "frequency -inf", [] (Filter& f) { f.frequency = -inf; }, true },
        { "frequency 0", [] (Filter& f) { f.frequency = 0.0; }, false },
        { "frequency 1e300", [] (Filter& f) { f.frequency = 1e300; }, false },
        { "gain NaN", [] (Filter& f) { f.gainDb = nan; }, true },
        { "gain inf", [] (Filter& f) { f.gainDb = inf; }, true },
        { "gain -1e6", [] (Filter& f) { f.gainDb = -1e6; }, false },
        { "bandwidth NaN", [] (Filter& f) { f.bandwidth = nan; }, true },
        { "bandwidth -1", [] (Filter& f) { f.bandwidth = -1.0; }, false },
        { "slope NaN", [] (Filter& f) { f.slope = nan; }, true },
        { "slope -inf", [] (Filter& f) { f.slope = -inf; }, true },
        { "bass NaN", [] (Filter& f) { f.bass = nan; }, true },
        { "middle inf", [] (Filter& f) { f.middle = inf; }, true },
        { "treble -inf", [] (Filter& f) { f.treble = -inf; }, true },
    };

    const TornelFilterFactory factory;
    const auto input = testSignals::noise (4096, 5, 0.5);
    const std::vector<float> grid { 40.0f, 800.0f, 9000.0f };

    for (int type = 0; type < factory.size(); ++type)
    {
        for (const auto& change : changes)
        {
            const auto f = designedType (factory, type);
            // Puts signal through the filter first, so the change meets one that is already
            // running.
            runFilter (*f, { input, input });
            const auto before = reportedDb (*f, grid);

            change.apply (*f);
            // Assigning a field does not raise the flag. Without this line the field changes would
            // never reach a design and the test would pass without trying them.
            f->dirty = true;

            // The limit of 1e6 is wide enough for any sensible gain and only catches runaway. The
            // ASSERT leaves the whole test at the first bad sample, so later types stay untried
            // until it passes.
            for (const auto& channel : runFilter (*f, { input, input }))
                for (const double y : channel)
                    ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 1e6) << f->getName() << ", " << change.what;

            for (const float level : reportedDb (*f, grid))
                EXPECT_TRUE (std::isfinite (level)) << f->getName() << ", " << change.what;

            if (change.keepsDesign)
            {
                // Exact equality of the reported levels is intended: a rejected value must leave
                // the design untouched, not merely close to what it was.
                EXPECT_EQ (reportedDb (*f, grid), before) << f->getName() << ", " << change.what;
            }
        }
    }
}

// All buffers are made before the loop and reused for each type, so what is counted comes from the
// filter's own calls.
TEST (FilterFactory, NoTypeAllocatesToDesignProcessOrAnswer)
{
    const TornelFilterFactory factory;
    juce::AudioBuffer<double> buffer (2, 512);
    buffer.clear();
    std::vector<float> frequencies (400, 1000.0f);
    std::vector<std::pair<float, float>> pairs (400);
    // Cosine and sine of four angles: zero frequency, one point between, a quarter of the sample
    // rate and half of it. The second pair belongs together, as the root of 1 - 0.9 * 0.9 is
    // 0.43588989.
    float cosW[4] = { 1.0f, 0.9f, 0.0f, -1.0f }, sinW[4] = { 0.0f, 0.43588989f, 1.0f, 0.0f };
    float re[4] = { 1.0f, 1.0f, 1.0f, 1.0f }, im[4] = {};

    for (int type = 0; type < factory.size(); ++type)
    {
        const auto f = designedType (factory, type);

        // Starts after the clone, because creating a filter does allocate. Everything from here to
        // the end of the loop body must do without.
        plkv::test::ScopedAllocationCounter counter;
        f->setSampleRate (96000.0);
        // More than the 16 poles at which the low pass stops, so that type designs at its largest
        // count.
        f->setPoles (17.0);
        f->gainDb = -7.0;
        f->slope = 40.0;
        f->bass = 0.9;
        // A direct design first; further down the dirty flag leaves it to processBlock. The gain
        // goes from -7 to 7 in between, so the second design has a real change to make.
        f->design();
        f->processBlock (buffer);
        f->gainDb = 7.0;
        f->dirty = true;
        f->processBlock (buffer);
        f->magnitudeResponsePairs (frequencies, pairs);
        f->digitalResponse (cosW, sinW, re, im, 4);
        for (int i = 0; i < 64; ++i)
        {
            f->tick (0, 0.5);
            f->tick (1, 0.25f);
            // Steps once per frame after both channels have ticked, since the ramp belongs to the
            // filter and not to one channel.
            f->advanceRamp();
        }
        EXPECT_EQ (counter.count(), 0u) << f->getName();
    }
}
