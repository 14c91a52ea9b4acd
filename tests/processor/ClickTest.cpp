/*
 * Plays a continuous sine through the product, changes one setting in mid-signal and measures the
 * largest sample-to-sample step around the change. Each case names a setup that runs before
 * playback and a change made during it, and the parameterised test runs the same measurement for
 * each of them. The steps before the change and after it has settled serve as the yardstick, so
 * the limits adapt to the level of each setting.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "engines/SaturationController.h"
#include "support/ReportedLatency.h"

#include <cmath>
#include <functional>

namespace
{
using namespace plkv::test;
using SK = plkv::SaturationKeys;

constexpr double testRate = 48000.0;
constexpr int testBlock = 512;
constexpr double frequency = 200.0;

struct ClickCase
{
    const char* name;
    std::function<void (ProductTest&)> setUp;  // before playing
    std::function<void (ProductTest&)> change; // while playing
};

struct NoClick : public ProductTest, public ::testing::WithParamInterface<ClickCase>
{
};

std::string caseName (const ::testing::TestParamInfo<ClickCase>& info)
{
    // Googletest accepts only letters, digits and underscores here and needs the names to be
    // unique, so a new case must not have spaces in its name.
    return info.param.name;
}

const ClickCase cases[] = {
    { "Quality", [] (ProductTest&) {}, [] (ProductTest& t) { t.product().params.setProperty (PK::renderquality, plkv::renderQuality::max, nullptr); } },
    { "LinearPhase", [] (ProductTest&) {}, [] (ProductTest& t) { t.product().params.setProperty (PK::linphaseprocessing, true, nullptr); } },
    { "DeltaMode",
      [] (ProductTest& t)
      {
          // Selecting and driving the engine during setup keeps that switch out of the measured
          // stretch, where only delta mode changes.
          t.product().params.setProperty (PK::shapertype, 2, nullptr);
          t.product().state.getChildWithName (SK::saturation).setProperty (GK::drive, 12.0, nullptr);
      },
      [] (ProductTest& t) { t.product().params.setProperty (PK::deltamode, true, nullptr); } },
    { "ShaperType", [] (ProductTest&) {}, [] (ProductTest& t) { t.product().params.setProperty (PK::shapertype, 1, nullptr); } },
    { "SaturationType",
      [] (ProductTest& t) { t.product().params.setProperty (PK::shapertype, 2, nullptr); },
      [] (ProductTest& t) { t.product().state.getChildWithName (SK::saturation).setProperty (GK::type, plkv::saturationType::dist, nullptr); } },
};
} // namespace

// A 200 Hz sine at -6 dBFS plays while a setting that rewires behind the bypass changes: the
// output fades to the latency-aligned dry signal and back, without a click or a gap, also where
// the latency changes in between.
TEST_P (NoClick, SettingThatRewiresChangesTheOutputSmoothly)
{
    const auto& c = GetParam();
    c.setUp (*this);
    prepare (testRate, testBlock);
    settle();

    // At 48 kHz this is 14400 samples, with 48000 for the change and 14400 more at the end.
    const int steadyLength = static_cast<int> (0.3 * testRate);
    const int changeLength = static_cast<int> (1.0 * testRate);
    const auto x = sine (0.5, frequency, testRate, steadyLength + changeLength + steadyLength);

    std::vector<double> head (x.begin(), x.begin() + steadyLength);
    auto out = run (head);
    const double latencyBefore = plkv::test::reportedLatency (*proc);

    c.change (*this);
    // Continues the same sine at the sample where the head stopped, so the input itself adds no
    // jump at the change.
    const auto rest = run (std::vector<double> (x.begin() + steadyLength, x.end()));
    out.insert (out.end(), rest.begin(), rest.end());

    // The tail only counts as steady if the rewiring is done and the bypass has faded fully back
    // to the engine.
    EXPECT_FALSE (proc->rewirePending());
    EXPECT_EQ (proc->bypassStage.gain.load(), 1.0);

    const size_t changeAt = static_cast<size_t> (steadyLength);
    const size_t tailAt = out.size() - static_cast<size_t> (steadyLength / 2);
    // Measures the second half of the head and the last 7200 samples, leaving out the start-up.
    // The larger value counts because the level may differ before and after.
    const double steady = std::max (largestStep (out, changeAt / 2, changeAt), largestStep (out, tailAt, out.size()));
    const double during = largestStep (out, changeAt, tailAt);

    std::printf ("[no click] %-15s steady step %.4f, largest step while changing %.4f, latency %d -> %d\n", c.name, steady,
                 during, static_cast<int> (latencyBefore), plkv::test::reportedLatency (*proc));

    // Keeps a silent output from passing. The input sine steps by at most 0.5 * 2 * pi * 200 /
    // 48000, about 0.013 per sample.
    EXPECT_GT (steady, 0.005);
    EXPECT_LT (during, 2.0 * steady);
    // A sine may touch exact zero for a single sample; two zeros in a row count as a gap.
    EXPECT_LT (longestZeroRun (out, changeAt, out.size()), 2);
}

INSTANTIATE_TEST_SUITE_P (Settings, NoClick, ::testing::ValuesIn (cases), caseName);
