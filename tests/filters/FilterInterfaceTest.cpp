/*
 * Checks the behaviour that filter types have in common: how power becomes decibels, how pole
 * counts are limited and rounded, and what cloning, forgetting a design, a bad sample rate and
 * setDefaults leave behind. The tests watch the parameter fields, the dirty flag that asks for a
 * design and the cascade that filters the signal. A field write alone changes no sound; a design
 * must follow, by a direct call or through the flag. Signals that ought to match are compared
 * exactly, because a filter without a design must hand back its input unchanged.
 */
#include "FilterTestSupport.h"
#include "support/TestSignals.h"

#include "filters/FilterFactory.h"
#include "filters/VariFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using plkv::Filter;
using plkv::test::reportedDb;
using plkv::test::runFilter;

namespace
{
// Used as input only: NaN equals nothing, not even itself, so it could not serve as an expected
// value.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

/** A filter that reports a fixed power at every frequency (to test the dB mapping alone). */
class ConstantPowerFilter final : public plkv::VariFilter
{
public:
    explicit ConstantPowerFilter (double p) : power (p) {}

    std::unique_ptr<Filter> clone() const override { return std::make_unique<ConstantPowerFilter> (power); }
    const char* getName() const noexcept override { return "constant"; }
    int getFlags() const noexcept override { return 0; }

    // The vector works both ways: frequencies come in and are overwritten by their levels. This
    // filter ignores the incoming values.
    void magnitudeResponseDb (std::vector<float>& frequencies) const noexcept override
    {
        for (auto& f : frequencies)
            f = powerToDb (power);
    }

protected:
    bool designPrototype (AnalogList&) const noexcept override { return true; }

private:
    double power;
};
} // namespace

// Levels are ten times the base-ten logarithm of the power, so 100 gives 20. 1e-30 would give -300
// and is held at -200. The separate -1000 marks a power with no usable logarithm: zero, negative,
// subnormal, NaN or infinite. Callers can thus tell a very quiet response from an unusable one.
TEST (FilterInterface, PowerToDbFloorsAtMinus200AndMarksUnusablePowers)
{
    struct Case
    {
        double power;
        float db;
    };

    const Case cases[] = {
        { 1.0, 0.0f },
        { 100.0, 20.0f },
        { 1e-30, -200.0f },
        { 0.0, -1000.0f },
        { -1.0, -1000.0f },
        { 2.0e-308, -1000.0f }, // subnormal
        { notANumber, -1000.0f },
        { std::numeric_limits<double>::infinity(), -1000.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Filter::powerToDb (c.power), c.db) << c.power;

        // Sends the same power through the response call, where each of the two frequencies must
        // yield the same level.
        ConstantPowerFilter f (c.power);
        EXPECT_EQ (reportedDb (f, { 50.0f, 5000.0f }), (std::vector<float> { c.db, c.db })) << c.power;
    }

    // An empty list is valid input and must stay empty.
    ConstantPowerFilter f (1.0);
    std::vector<float> empty;
    f.magnitudeResponseDb (empty);
    EXPECT_TRUE (empty.empty());
}

TEST (FilterInterface, ResponsePairsHoldTheLevelTwiceAndLeaveTheirSizeAlone)
{
    plkv::VariFilterPeak peak;
    peak.frequency = 1000.0;
    peak.gainDb = 9.0;
    peak.design();

    std::vector<float> frequencies { 100.0f, 1000.0f, 3000.0f };
    // Taken before magnitudeResponsePairs, which replaces the frequencies with levels.
    const auto expected = reportedDb (peak, frequencies);

    // Two pairs for three frequencies: the call fills what fits and must not grow the vector. The
    // 7s would show any entry it failed to write.
    std::vector<std::pair<float, float>> pairs (2, { 7.0f, 7.0f });
    peak.magnitudeResponsePairs (frequencies, pairs);

    EXPECT_EQ (frequencies, expected);
    ASSERT_EQ (pairs.size(), 2u);
    EXPECT_EQ (pairs[0], std::make_pair (expected[0], expected[0]));
    EXPECT_EQ (pairs[1], std::make_pair (expected[1], expected[1]));
}

TEST (FilterInterface, EvenTypesRoundOddCountsUpAndKeepTheRequestedCount)
{
    plkv::VariFilterPeak peak;

    peak.setPoles (3.0);
    EXPECT_EQ (peak.poles, 4.0);
    EXPECT_EQ (peak.getRequestedPoles(), 3);
    EXPECT_TRUE (peak.dirty);

    peak.setPoles (3.5);
    EXPECT_EQ (peak.poles, 4.5);

    peak.setPoles (4.0);
    // Cleared by hand, so that a flag seen afterwards can only come from the next call.
    peak.dirty = false;
    peak.setPoles (4.0); // unchanged: no dirty flag, no reset
    EXPECT_FALSE (peak.dirty);
    EXPECT_EQ (peak.getRequestedPoles(), 4);

    peak.setPoles (3.0); // 4 again: only the requested count changes
    EXPECT_FALSE (peak.dirty);
    EXPECT_EQ (peak.poles, 4.0);
    EXPECT_EQ (peak.getRequestedPoles(), 3);
}

// Two equal filters are prepared, and only one hears signal before its pole count changes. If
// setPoles clears the memory, both must then answer new input with the same samples.
TEST (FilterInterface, ChangedPoleCountMarksDirtyAndClearsTheMemory)
{
    plkv::VariFilterLowpass filter, reference;

    for (auto* f : { &filter, &reference })
    {
        f->frequency = 300.0;
        f->gainDb = 0.0;
        f->setNumChannels (1);
        f->designIfDirty();
        f->design();
        f->reset();
    }

    runFilter (filter, { testSignals::noise (500, 1) });

    filter.setPoles (5.0);
    // 5 stays 5: unlike the peak, the low pass takes odd counts.
    EXPECT_EQ (filter.poles, 5.0);
    EXPECT_TRUE (filter.dirty);

    // Memory cleared and the old design in force until the next design: like a fresh start.
    filter.dirty = false;
    // With the flag still set, the run would design for five poles first and the two outputs would
    // no longer match.
    const auto input = testSignals::noise (64, 2);
    EXPECT_EQ (runFilter (filter, { input }), runFilter (reference, { input }));
}

TEST (FilterInterface, PoleCountsOutsideTheTypesRangeAreLimited)
{
    struct Case
    {
        double requested;
        double poles;
        int requestedPoles;
    };

    // NaN falls back to 2, while infinities and far values go to the nearer end of 0 to 16. 16.5
    // loses its fraction because the limit applies to the whole value.
    const Case lowPassCases[] = {
        { notANumber, 2.0, 2 },
        { -5.0, 0.0, 0 },
        { 100.0, 16.0, 16 },
        { 16.5, 16.0, 16 },
        { 1e300, 16.0, 16 },
        { -std::numeric_limits<double>::infinity(), 0.0, 0 },
    };

    for (const auto& c : lowPassCases)
    {
        plkv::VariFilterLowpass f;
        // Starts from 1, which no case expects, so a call that did nothing would fail, the NaN
        // case included.
        f.setPoles (1.0);
        f.setPoles (c.requested);
        EXPECT_EQ (f.poles, c.poles) << c.requested;
        EXPECT_EQ (f.getRequestedPoles(), c.requestedPoles) << c.requested;
    }

    plkv::VariFilterBandpass band;
    band.setPoles (15.5);
    // The odd 15 is rounded up to 16 and the .5 is kept, so an even type can end above 16. Code
    // that uses poles must not take 16 as the ceiling for all types.
    EXPECT_EQ (band.poles, 16.5);
    EXPECT_EQ (band.getRequestedPoles(), 15);
}

TEST (FilterInterface, CloneIsAFreshDefaultObjectThatPassesItsInput)
{
    plkv::VariFilterHighshelf designed;
    designed.typeIndex = 6;
    designed.gainDb = -12.0;
    // Close to the default of 0.7071067812 but not equal, so a copied value would show in the
    // exact comparison below.
    designed.q = 0.71;
    designed.setPoles (6.0);
    designed.setSampleRate (96000.0);

    const auto fresh = designed.clone();
    EXPECT_STREQ (fresh->getName(), "High shelf");
    // A clone belongs to no list position yet; the factory sets the number when it creates one.
    EXPECT_EQ (fresh->typeIndex, -1);
    EXPECT_EQ (fresh->gainDb, 6.0205999132796);
    EXPECT_EQ (fresh->q, 0.7071067812);
    EXPECT_EQ (fresh->poles, 2.0);
    EXPECT_EQ (fresh->sampleRate, 44100.0);
    // A clone has no design and does not ask for one. If it were dirty, the run below would design
    // it and the input would not come through unchanged.
    EXPECT_FALSE (fresh->dirty);

    const auto input = testSignals::noise (256, 3);
    EXPECT_EQ (runFilter (*fresh, { input })[0], input);
}

TEST (FilterInterface, ForgottenDesignPassesTheInputLikeAFreshClone)
{
    const plkv::TornelFilterFactory factory;
    const auto input = testSignals::noise (256, 5);

    for (int type = 0; type < factory.size(); ++type)
    {
        const auto f = factory.create (type);
        f->gainDb = 12.0;
        f->bass = 0.9;
        f->treble = 0.1;
        f->setPoles (4.0);
        f->setNumChannels (2);
        f->setSampleRate (48000.0);
        // Shows that the filter does alter the signal at these settings; otherwise the equality
        // after forgetDesign would prove nothing.
        ASSERT_NE (runFilter (*f, { input })[0], input) << f->getName();

        const double gain = f->gainDb;
        // Drops the design but keeps the parameters, so a later design() needs no values set
        // again.
        f->forgetDesign();
        EXPECT_EQ (f->gainDb, gain) << f->getName();
        EXPECT_EQ (runFilter (*f, { input })[0], input) << f->getName();

        // It designs again on request.
        f->design();
        f->reset();
        EXPECT_NE (runFilter (*f, { input })[0], input) << f->getName();
    }
}

TEST (FilterInterface, SampleRateIsNeverRampedAndFallsBackTo44100)
{
    for (const double rate : { 0.0, -48000.0, notANumber, std::numeric_limits<double>::infinity() })
    {
        plkv::VariFilterLowpass f;
        // Sets a valid rate other than 44100 first, which tells falling back from merely keeping
        // the previous rate.
        f.setSampleRate (48000.0);
        f.setSampleRate (rate);
        EXPECT_EQ (f.sampleRate, 44100.0) << rate;
        EXPECT_EQ (f.samplePeriod, 1.0 / 44100.0) << rate;
    }

    plkv::VariFilterLowpass f;
    // Raised by hand to show that setSampleRate designs by itself and clears the flag, rather than
    // leaving the work to the next block.
    f.dirty = true;
    f.setSampleRate (96000.0);
    EXPECT_FALSE (f.dirty);
    EXPECT_GT (f.getCascade().getNumSections(), 0); // designed
    EXPECT_EQ (f.getCascade().getRampRemaining(), 0); // and jumped there
}

TEST (FilterInterface, SetDefaultsWritesTheTypesDefaultsAndAlwaysDesigns)
{
    // Owns its filter through a unique_ptr and so cannot be copied; that is why the loop below
    // takes each case by reference.
    struct Case
    {
        std::unique_ptr<Filter> filter;
        double poles, frequency, gainDb, bandwidth;
        bool writesSlope;
    };

    Case cases[] = {
        { std::make_unique<plkv::VariFilterLowpass>(), 2, 1000, 6.0205999132796, 1, true },
        { std::make_unique<plkv::VariFilterBandstop>(), 2, 1000, 6.0205999132796, 1, true },
        { std::make_unique<plkv::VariFilterBandpass>(), 2, 1000, 0, 2, false },
        { std::make_unique<plkv::VariFilterLowshelf>(), 4, 666, 5, 1, false },
        { std::make_unique<plkv::VariFilterHighshelf>(), 4, 1500, 5, 1, false },
        { std::make_unique<plkv::VariFilterTiltshelfMx>(), 4, 1000, 3.01, 1, false },
    };

    for (auto& c : cases)
    {
        auto& f = *c.filter;
        // A value to be overwritten or kept: types that write the slope replace it with the
        // default, the others must leave 12 alone.
        f.slope = 12.0;
        f.setDefaults();
        EXPECT_EQ (f.poles, c.poles) << f.getName();
        EXPECT_EQ (f.frequency, c.frequency) << f.getName();
        EXPECT_EQ (f.gainDb, c.gainDb) << f.getName();
        EXPECT_EQ (f.bandwidth, c.bandwidth) << f.getName();
        EXPECT_EQ (f.q, 0.71) << f.getName();
        EXPECT_EQ (f.slope, c.writesSlope ? Filter::defaultSlope : 12.0) << f.getName();

        // Already at the defaults: designs all the same (the ramp restarts).
        auto block = testSignals::noise (40, 4);
        // Forty samples outlast the ramp of 32, so the 32 steps found below can only come from the
        // second setDefaults.
        runFilter (f, { block });
        f.dirty = false;
        f.setDefaults();
        // getCascade is reached through VariFilter while the case holds a Filter; the reference
        // cast throws if a type of another family is added to the table.
        EXPECT_EQ (dynamic_cast<plkv::VariFilter&> (f).getCascade().getRampRemaining(), 32) << f.getName();
    }
}
