/*
 * Runs the saturation engine inside the whole processor and compares the output with the curve,
 * harmonics and latency that its settings call for. The fixture selects the engine and turns the
 * DC killer off, so a constant input can be followed to an exact output value. Settings go in
 * through the property trees. A change made after prepare() comes into use behind the bypass, so
 * the tests let the rewiring finish before they look at the result.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "engines/SaturationController.h"
#include "support/AllocationCounter.h"
#include "support/ReportedLatency.h"

#include <cmath>
#include <limits>

namespace
{
using namespace plkv::test;
using SK = plkv::SaturationKeys;

constexpr double saturationRate = 48000.0;
constexpr int saturationBlock = 512;
constexpr int shaperSaturation = 2; // "shapertype" of the saturation engine

/** The saturation engine in the shaped path, nothing else that shapes: the DC killer off. */
struct SaturationPath : public ProductTest
{
    SaturationPath()
    {
        setParam (PK::shapertype, shaperSaturation);
        setParam (PK::dckillerfreq, static_cast<double> (plkv::pr::dcKillFreq.minimum));
    }

    juce::ValueTree saturation() { return child (SK::saturation); }
    // The first test checks that the graph runs this same object, so what the tests read here is
    // what the audio passes through.
    plkv::SaturationProc& node() { return *proc->saturationController->node; }
};
} // namespace

TEST_F (SaturationPath, FreshProductHasTheSaturationSubtreeAndSlots35To42)
{
    auto s = saturation();
    ASSERT_TRUE (s.isValid());
    EXPECT_EQ (static_cast<int> (s.getProperty (GK::type)), plkv::saturationType::classic);
    EXPECT_EQ (static_cast<double> (s.getProperty (GK::drive)), 0.0);
    EXPECT_EQ (static_cast<double> (s.getProperty (SK::softkneepos)), 100.0);
    EXPECT_TRUE (static_cast<bool> (s.getProperty (SK::floorlink)));

    EXPECT_TRUE (proc->defaultState.getChildWithName (SK::saturation).isValid());
    // The index is the slot number. The length given to getName() selects the form of the name:
    // 1024 allows the full one, 8 calls for a short one.
    EXPECT_EQ (proc->hostParams[36]->getName (1024), "Saturation Drive");
    EXPECT_EQ (proc->hostParams[38]->getName (8), "SatFlr_");

    auto graphNode = proc->graph->getNodeForId (GraphNodeIds::saturation);
    ASSERT_NE (graphNode, nullptr);
    EXPECT_EQ (graphNode->getProcessor(), proc->saturationController->node);
}

TEST_F (SaturationPath, DrivenSineIsSaturatedWithOddHarmonicsAndABoundedPeak)
{
    saturation().setProperty (GK::drive, 20.0, nullptr);
    prepare (saturationRate, saturationBlock);
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 6); // "high": 2x, minimum phase

    const auto out = run (sine (0.5, 1000.0, saturationRate, 24000));
    // The first 12000 samples are left out as settling time. The other 12000 hold 250 whole
    // periods of 1 kHz, and 500 and 750 of its harmonics, so one component does not leak into the
    // measurement of another.
    const size_t start = 12000, span = 12000;
    const double fundamental = amplitudeAt (out, start, span, 1000.0, saturationRate);

    EXPECT_GT (fundamental, 0.5);
    // A curve that is symmetric about zero makes odd harmonics, so the third must be strong and
    // the second almost absent.
    EXPECT_GT (amplitudeAt (out, start, span, 3000.0, saturationRate), 0.1 * fundamental);
    EXPECT_LT (amplitudeAt (out, start, span, 2000.0, saturationRate), 1.0e-3 * fundamental);

    double peak = 0.0;

    for (size_t i = start; i < out.size(); ++i)
        peak = std::max (peak, std::abs (out[i]));

    EXPECT_LT (peak, 1.1);
}

TEST_F (SaturationPath, FloatBlocksGiveTheDoubleResultInSinglePrecision)
{
    saturation().setProperty (GK::drive, 12.0, nullptr);
    prepare (saturationRate, saturationBlock);
    const auto x = sine (0.5, 440.0, saturationRate, 4 * saturationBlock);
    const auto expected = run (x);

    // A second fresh processor gets by hand the settings that the fixture gave to the first. Both
    // start without history and with equal delay, so their samples can be compared one to one.
    TornelAudioProcessor other;
    other.params.setProperty (PK::shapertype, shaperSaturation, nullptr);
    other.params.setProperty (PK::dckillerfreq, static_cast<double> (plkv::pr::dcKillFreq.minimum), nullptr);
    other.state.getChildWithName (SK::saturation).setProperty (GK::drive, 12.0, nullptr);
    other.prepareToPlay (saturationRate, saturationBlock);
    juce::AudioBuffer<float> buffer (4, saturationBlock);

    for (int start = 0; start < 4 * saturationBlock; start += saturationBlock)
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < saturationBlock; ++i)
                buffer.setSample (ch, i, static_cast<float> (x[static_cast<size_t> (start + i)]));

        other.processBlock (buffer, midi);

        for (int i = 0; i < saturationBlock; ++i)
            ASSERT_NEAR (buffer.getSample (0, i), expected[static_cast<size_t> (start + i)], 1.0e-6) << start + i;
    }
}

TEST_F (SaturationPath, TypeChangeComesIntoUseBehindTheBypassWithTheCurrentValues)
{
    setParam (PK::renderquality, plkv::renderQuality::naive);
    prepare (saturationRate, saturationBlock);
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 0);

    // Naive rendering has no delay, and a constant input holds the output on one point of the
    // curve: tanh (0.5), about 0.4621.
    const std::vector<double> half (static_cast<size_t> (4 * saturationBlock), 0.5);
    EXPECT_NEAR (run (half).back(), std::tanh (0.5), 1.0e-9);

    // The floor changes together with the type, so the new type must start with the present floor
    // and not with the one from prepare().
    saturation().setProperty (SK::floorpos, 6.0, nullptr);
    saturation().setProperty (GK::type, plkv::saturationType::dist, nullptr);
    EXPECT_TRUE (proc->rewireNeedsBypass());
    settle();

    const double floor = plkv::SaturationProc::floorGain (6.0);
    const auto out = run (half);

    EXPECT_EQ (node().getTypeInUse(), plkv::saturationType::dist);
    // For positive input this curve starts with slope 1 and levels off at floor.
    EXPECT_NEAR (out.back(), floor * (1.0 - std::exp (-0.5 / floor)), 1.0e-9);
}

TEST_F (SaturationPath, RenderSettingsChangeTheReportedLatencyBehindTheBypass)
{
    prepare (saturationRate, saturationBlock);

    struct Case
    {
        int quality;
        bool linear;
        int latency;
    };

    // The expected latency changes at each step, from 6 to 150, 6, 0, 145 and 7, so a value left
    // over from the case before fails. Naive gives 0 even when linear phase is asked for.
    for (const auto& c : { Case { plkv::renderQuality::max, true, 150 }, Case { plkv::renderQuality::higher, false, 6 },
                           Case { plkv::renderQuality::naive, true, 0 }, Case { plkv::renderQuality::high, true, 145 },
                           Case { plkv::renderQuality::max, false, 7 } })
    {
        setParam (PK::renderquality, c.quality);
        setParam (PK::linphaseprocessing, c.linear);
        settle();
        EXPECT_EQ (plkv::test::reportedLatency (*proc), c.latency) << c.quality << " " << c.linear;
        EXPECT_EQ (node().getLatencySamples(), c.latency);
    }
}

TEST_F (SaturationPath, RewiringBehindTheBypassAllocatesNothingOnTheAudioThread)
{
    prepare (saturationRate, saturationBlock);
    settle();
    juce::AudioBuffer<double> buffer (4, saturationBlock);

    for (const int quality : { plkv::renderQuality::max, plkv::renderQuality::naive, plkv::renderQuality::higher })
    {
        setParam (PK::renderquality, quality);
        setParam (PK::linphaseprocessing, quality != plkv::renderQuality::higher);
        // The quality number doubles as the type number, which holds as long as these three values
        // are valid types too.
        saturation().setProperty (GK::type, quality, nullptr);

        // Runs until nothing is pending and the gain is back at 1. The time limit keeps a rewiring
        // that does not finish from hanging the test; the check after the loop then reports it.
        for (const WaitLimit limit; ! limit.passed() && (proc->rewirePending() || proc->bypassStage.gain.load() < 1.0);)
        {
            buffer.clear();

            {
                // The inner braces end the count before tick(), whose timer work is not part of
                // the audio thread.
                plkv::test::ScopedAllocationCounter counter;
                proc->processBlock (buffer, midi);
                ASSERT_EQ (counter.count(), 0u) << quality;
            }

            tick();
        }

        EXPECT_FALSE (proc->rewirePending());
        EXPECT_EQ (node().getTypeInUse(), quality);
    }
}

TEST_F (SaturationPath, PresetWithNanInEveryNumericSaturationKeyKeepsTheOutputFiniteAndAudible)
{
    juce::MemoryBlock bytes;
    proc->getStateInformation (bytes);
    auto xml = juce::parseXML (bytes.toString());
    ASSERT_NE (xml, nullptr);
    auto* s = xml->getChildByName ("saturation");
    ASSERT_NE (s, nullptr);

    for (const auto* key : { "type", "drive", "floorpos", "floorneg", "floorlink", "softkneepos", "softkneeneg", "softkneelink" })
        s->setAttribute (key, "nan");

    const auto text = xml->toString();
    proc->setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));

    prepare (saturationRate, saturationBlock);
    const auto out = run (sine (0.5, 1000.0, saturationRate, 8 * saturationBlock));

    for (const double v : out)
        ASSERT_TRUE (std::isfinite (v));

    // Silence is finite too, so the level is checked as well. The sine put in has an rms of about
    // 0.354.
    EXPECT_GT (rms (out, out.size() / 2, out.size() / 2), 0.1);
    // Every key is a host slot's: the load gives each the default of the slot's range.
    EXPECT_EQ (node().getTypeInUse(), static_cast<int> (plkv::pr::saturationType.defaultValue));
}

TEST_F (SaturationPath, MonoLayoutShapesTheSingleChannel)
{
    setParam (PK::renderquality, plkv::renderQuality::naive);
    prepare (saturationRate, saturationBlock, false);
    EXPECT_FALSE (proc->graph->isStereo.load());

    juce::AudioBuffer<double> buffer (2, saturationBlock);

    for (int b = 0; b < 8; ++b)
    {
        buffer.clear();

        // Filled again for each block, because processBlock writes its output over the input; the
        // second block would otherwise shape 0.46 instead of 0.5.
        for (int i = 0; i < saturationBlock; ++i)
            buffer.setSample (0, i, 0.5);

        proc->processBlock (buffer, midi);
    }

    EXPECT_NEAR (buffer.getSample (0, saturationBlock - 1), std::tanh (0.5), 1.0e-9);
}
