#include "graph/ModulatedParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using plkv::ModulatedParameter;

namespace
{
struct Built
{
    std::vector<int> offsets;
    std::vector<float> values;
};

Built build (ModulatedParameter& p, const double* modulation, int n, int step, double period)
{
    p.buildEvents (modulation, n, step, period);
    Built b;

    for (; p.hasNextPoint(); p.advancePoint())
    {
        b.offsets.push_back (p.getNextPoint().offset);
        b.values.push_back (p.getNextPoint().value);
    }

    return b;
}

// A parameter that has rendered once since preparation, so that new values ramp.
ModulatedParameter runningParameter (float start)
{
    ModulatedParameter p;
    p.setStartValue (start);
    p.prepare();
    p.buildEvents (nullptr, 64, 32, 1.0 / 44100.0);
    return p;
}
} // namespace

TEST (ModulatedParameter, ControlStepFollowsTheSampleRate)
{
    const std::pair<double, int> cases[] = {
        { 44100.0, 32 }, { 48000.0, 35 }, { 88200.0, 64 }, { 96000.0, 70 }, { 192000.0, 139 }, { 22050.0, 16 },
        // Rates that round to nothing, or that no int can count, still give a usable step.
        { 100.0, 1 }, { 0.0, 1 }, { -44100.0, 1 }, { std::nan (""), 1 }, { 1.0e300, 1 },
    };

    for (const auto& [rate, step] : cases)
        EXPECT_EQ (ModulatedParameter::controlStepForSampleRate (rate), step) << rate;
}

TEST (ModulatedParameter, DefaultsAndConfiguredRampTime)
{
    ModulatedParameter p;
    EXPECT_EQ (p.rampTime, 0.10000000149011612);
    EXPECT_DOUBLE_EQ (p.rampRate, 9.99999985098839);
    EXPECT_EQ (p.amount, 1.0f);
    EXPECT_EQ (p.readoutTarget.load(), &p.readout[0]);
    EXPECT_GE (p.changePoints.capacity(), 64u);

    p.setRampTime (0.05f);
    EXPECT_EQ (p.rampTime, 0.05000000074505806);
    EXPECT_DOUBLE_EQ (p.rampRate, 19.99999970197678);
}

TEST (ModulatedParameter, SteadyWithoutModulationGivesOnePoint)
{
    auto p = runningParameter (0.3f);
    const auto b = build (p, nullptr, 512, 32, 1.0 / 44100.0);
    EXPECT_EQ (b.offsets, std::vector<int> { 0 });
    EXPECT_EQ (b.values, std::vector<float> { 0.3f });
    EXPECT_EQ (p.fillingReadout().last, 0.0f);
}

TEST (ModulatedParameter, RampFromZeroToOneAt44100InBlocksOf512)
{
    auto p = runningParameter (0.0f);
    p.setTarget (1.0);

    const double period = 1.0 / 44100.0;
    int samplesSinceStart = 0;
    bool reachedOne = false;

    for (int block = 0; block < 10 && ! reachedOne; ++block)
    {
        const auto b = build (p, nullptr, 512, 32, period);

        if (b.values.back() == 1.0f)
        {
            // The 138th step, 4384 samples after the start, carries exactly 1 and ends the list.
            EXPECT_EQ (samplesSinceStart + b.offsets.back(), 4384);
            EXPECT_EQ (p.rampRemaining, 0.0);
            reachedOne = true;
            break;
        }

        ASSERT_EQ (b.offsets.size(), 16u) << "block " << block;

        for (size_t i = 0; i < 16; ++i)
            ASSERT_EQ (b.offsets[i], static_cast<int> (i) * 32);

        // Each point carries the ramp's value at the end of its step.
        const double t = (samplesSinceStart + 32) * period;
        EXPECT_NEAR (b.values.front(), t / p.rampTime, 1e-5);
        samplesSinceStart += 512;
    }

    EXPECT_TRUE (reachedOne);

    // Afterwards: steady at 1.
    EXPECT_EQ (build (p, nullptr, 512, 32, period).values, std::vector<float> { 1.0f });
}

TEST (ModulatedParameter, ConstantModulationWithoutRampGivesOnePoint)
{
    auto p = runningParameter (0.5f);
    p.amount = 40.0f;
    std::vector<double> m (256, 0.25);

    const auto b = build (p, m.data(), 256, 35, 1.0 / 48000.0);
    EXPECT_EQ (b.offsets, std::vector<int> { 0 });
    EXPECT_FLOAT_EQ (b.values[0], 10.5f);
    EXPECT_EQ (p.fillingReadout().last, 10.0f);
    EXPECT_EQ (p.fillingReadout().maximum, 10.0f);
}

TEST (ModulatedParameter, ModulationWithARampEndingMidBlockKeepsStepping)
{
    auto p = runningParameter (0.0f);
    p.setRampTime (0.001f); // about 44 samples at 44100 Hz
    p.setTarget (1.0);

    std::vector<double> m (512, 0.0);

    for (size_t i = 256; i < m.size(); ++i)
        m[i] = 0.5;

    const auto b = build (p, m.data(), 512, 32, 1.0 / 44100.0);

    // Ramp steps at 0 and 32 (ends), then nothing new until the modulation changes at 256.
    EXPECT_EQ (b.offsets, (std::vector<int> { 0, 32, 256 }));
    EXPECT_EQ (b.values[1], 1.0f);
    EXPECT_EQ (b.values[2], 1.5f);
}

TEST (ModulatedParameter, ChangePointToleranceIsStrict)
{
    ModulatedParameter p;
    p.addChangePoint (0, 1.0f, 0.5f);
    p.addChangePoint (1, 1.5f, 0.5f);  // not more than the tolerance away
    p.addChangePoint (2, 1.51f, 0.5f);
    EXPECT_EQ (p.changePoints.size(), 2u);
    EXPECT_EQ (p.changePoints[1].offset, 2);
}

TEST (ModulatedParameter, ValueBeforeTheFirstBlockJumpsAfterwardsItRamps)
{
    ModulatedParameter p;
    p.prepare();
    p.setTarget (0.7);
    auto b = build (p, nullptr, 64, 32, 1.0 / 44100.0);
    EXPECT_EQ (b.values, std::vector<float> { 0.7f });

    p.setTarget (0.2);
    b = build (p, nullptr, 64, 32, 1.0 / 44100.0);
    EXPECT_EQ (b.offsets.size(), 2u);
    EXPECT_GT (b.values[0], 0.2f);
    EXPECT_LT (b.values[1], 0.7f);

    // prepare ends the ramp and makes the next value jump again.
    p.prepare();
    EXPECT_EQ (p.current, p.target);
    p.setTarget (0.9);
    EXPECT_EQ (build (p, nullptr, 64, 32, 1.0 / 44100.0).values, std::vector<float> { 0.9f });
}

TEST (ModulatedParameter, SetTargetOnlyPublishesTheAudioThreadStartsTheRamp)
{
    auto p = runningParameter (0.0f);
    std::thread writer ([&] { p.setTarget (1.0); });
    writer.join();

    // No ramp field was touched by the writer.
    EXPECT_EQ (p.target, 0.0f);
    EXPECT_EQ (p.rampRemaining, 0.0);
    EXPECT_EQ (p.slope, 0.0);
    EXPECT_EQ (p.getLatestTarget(), 1.0f);

    p.buildEvents (nullptr, 32, 32, 1.0 / 44100.0);
    EXPECT_EQ (p.target, 1.0f);
    EXPECT_GT (p.rampRemaining, 0.0);

    // A second value before the next block restarts the ramp from the present value; last wins.
    const float now = p.current;
    p.setTarget (0.25);
    p.setTarget (0.5);
    p.buildEvents (nullptr, 32, 32, 1.0 / 44100.0);
    EXPECT_EQ (p.target, 0.5f);
    EXPECT_NEAR (p.slope, (0.5 - now) * p.rampRate, 1e-6);

    // Non-finite values are not published.
    p.setTarget (std::nan (""));
    p.setTarget (INFINITY);
    EXPECT_EQ (p.getLatestTarget(), 0.5f);
}

TEST (ModulatedParameter, ValuesBeyondSinglePrecisionAreLimitedToItNotLost)
{
    // 1e39 has no float: it is the largest one, which the owner's own limits then bring into
    // its range (a breakpoint's y of 1e39 plays as its largest y, not as the previous value).
    auto p = runningParameter (0.25f);
    constexpr float largest = std::numeric_limits<float>::max();

    for (const auto& [value, expected] : { std::pair { 1.0e39, largest }, std::pair { -1.0e39, -largest }, std::pair { 1.0e300, largest },
                                           std::pair { 3.5e38, largest }, std::pair { 0.5, 0.5f } })
    {
        p.setTarget (value);
        EXPECT_EQ (p.getLatestTarget(), expected) << value;
        p.buildEvents (nullptr, 32, 32, 1.0 / 44100.0);
        EXPECT_EQ (p.target, expected) << value;
    }
}

TEST (ModulatedParameter, WritersOnOtherThreadsNeverTearTheRamp)
{
    auto p = runningParameter (0.0f);
    p.setRampTime (0.002f);
    std::atomic<bool> stop { false };

    std::thread writerA ([&] { for (int i = 0; ! stop; ++i) p.setTarget ((i & 1) ? 1.0 : 0.0); });
    std::thread writerB ([&] { for (int i = 0; ! stop; ++i) p.setTarget ((i & 1) ? 0.0 : 1.0); });

    int outOfRange = 0;

    for (int block = 0; block < 20000; ++block)
    {
        p.buildEvents (nullptr, 64, 32, 1.0 / 44100.0);

        for (const auto& cp : p.changePoints)
            if (! (cp.value >= 0.0f && cp.value <= 1.0f))
                ++outOfRange;

        if (! (p.rampRemaining >= 0.0 && p.rampRemaining <= p.rampTime))
            ++outOfRange;
    }

    stop = true;
    writerA.join();
    writerB.join();

    EXPECT_EQ (outOfRange, 0);

    p.setTarget (0.75);

    for (int block = 0; block < 10; ++block)
        p.buildEvents (nullptr, 64, 32, 1.0 / 44100.0);

    EXPECT_EQ (p.current, 0.75f);
}

TEST (ModulatedParameter, CopiesKeepTheirOwnReadoutTarget)
{
    ModulatedParameter a;
    a.readoutTarget = &a.readout[1];
    a.configure (2, 3, 40.0f, 6.0f);

    const ModulatedParameter b (a);
    EXPECT_EQ (b.readoutTarget.load(), &b.readout[1]);
    EXPECT_EQ (&b.getPublishedReadout(), &b.readout[0]);
    EXPECT_EQ (b.parameterIndex, 3);
    EXPECT_EQ (b.current, 6.0f);

    std::vector<ModulatedParameter> many (3);
    many.push_back (a); // may reallocate: copies stay consistent
    EXPECT_EQ (many.back().readoutTarget.load(), &many.back().readout[1]);
}

TEST (ChangePointWalk, SmallestOffsetFirstAndEarlierParameterOnTies)
{
    ModulatedParameter a, b;
    a.parameterIndex = 0;
    b.parameterIndex = 1;
    a.changePoints = { { 0, 1.0f }, { 64, 2.0f } };
    b.changePoints = { { 0, 10.0f }, { 32, 20.0f }, { 64, 30.0f } };

    plkv::ChangePointWalk walk (2);
    ModulatedParameter* params[] = { &a, &b };

    // Segments are logged as (-start, end), applied points as (parameter index, value).
    std::vector<std::pair<int, int>> log;

    walk.run (
        params, 2, 100,
        [&] (int s, int e) { log.emplace_back (-s - 1000, e); },
        [&] (ModulatedParameter& p, float v) { log.emplace_back (p.parameterIndex, static_cast<int> (v)); });

    const std::vector<std::pair<int, int>> expected {
        { 0, 1 }, { 1, 10 }, { -1000, 32 }, { 1, 20 }, { -1032, 64 }, { 0, 2 }, { 1, 30 }, { -1064, 100 }
    };
    EXPECT_EQ (log, expected);
}

// The display hand-over: a swap asked for on the message thread happens at the audio thread's next
// block; the half it filled is published, the other continues from its last value.
TEST (ModulatedParameter, ReadoutSwapPublishesTheFilledHalfAtTheNextBlock)
{
    auto p = runningParameter (0.0f);
    std::vector<double> modulation (64, 0.5);

    build (p, modulation.data(), 64, 32, 1.0 / 44100.0);
    modulation.assign (64, -0.25);
    build (p, modulation.data(), 64, 32, 1.0 / 44100.0);
    EXPECT_EQ (p.fillingReadout().minimum, -0.25f);
    EXPECT_EQ (p.fillingReadout().maximum, 0.5f);

    EXPECT_FALSE (p.isReadoutSwapPending());
    p.swapReadout();
    EXPECT_TRUE (p.isReadoutSwapPending());

    modulation.assign (64, 0.125);
    build (p, modulation.data(), 64, 32, 1.0 / 44100.0);
    EXPECT_FALSE (p.isReadoutSwapPending());

    const auto& published = p.getPublishedReadout();
    EXPECT_EQ (published.minimum, -0.25f);
    EXPECT_EQ (published.maximum, 0.5f);
    EXPECT_EQ (published.last, -0.25f);

    // The new half started at the published last value and widened with this block.
    EXPECT_EQ (p.fillingReadout().minimum, -0.25f);
    EXPECT_EQ (p.fillingReadout().maximum, 0.125f);
    EXPECT_EQ (p.fillingReadout().last, 0.125f);
    EXPECT_NE (&published, p.readoutTarget.load());

    // No block, no swap: the published half stays as it is.
    p.swapReadout();
    EXPECT_TRUE (p.isReadoutSwapPending());
}

TEST (ModulatedParameter, ReadoutHandOverBetweenThreadsNeverTearsAHalf)
{
    auto p = runningParameter (0.0f);
    std::atomic<bool> done { false };
    std::atomic<int> badHalves { 0 }, published { 0 };

    // Every block writes one value v into every field it touches; a published half must hold
    // minimum <= last <= maximum of values the audio thread wrote.
    std::thread audio ([&]
    {
        std::vector<double> modulation (32);

        for (int b = 0; ! done.load(); ++b)
        {
            modulation.assign (32, static_cast<double> (b % 100));
            p.buildEvents (modulation.data(), 32, 32, 1.0 / 44100.0);
        }
    });

    // Run until enough halves were handed over, not for a fixed number of polls: under load (sanitizers,
    // parallel tests) the audio thread may get few time slices.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    for (int i = 0; (i < 20000 || published.load() <= 10) && std::chrono::steady_clock::now() < deadline; ++i)
    {
        if (! p.isReadoutSwapPending())
        {
            const auto& r = p.getPublishedReadout();

            if (! (r.minimum <= r.last && r.last <= r.maximum && r.maximum <= 99.0f && r.minimum >= 0.0f))
                ++badHalves;

            ++published;
            p.swapReadout();
        }

        std::this_thread::yield();
    }

    done = true;
    audio.join();
    EXPECT_EQ (badHalves.load(), 0);
    EXPECT_GT (published.load(), 10);
}
