#include "ProductTestSupport.h"

#include "core/RangeTable.h"

#include <cmath>
#include <string>

namespace
{
using namespace plkv::test;
using HK = plkv::HarmonicKeys;

constexpr double harmonicRate = 48000.0;
constexpr int harmonicBlock = 512;

struct HarmonicPath : public ProductTest
{
    HarmonicPath() { setParam (PK::dckillerfreq, static_cast<double> (plkv::pr::dcKillFreq.minimum)); }

    juce::ValueTree harmonic() { return child (HK::harmonic); }

    std::vector<double> runSine (int length) { return run (sine (0.5, 1000.0, harmonicRate, length)); }
};
} // namespace

TEST_F (HarmonicPath, FreshProductHasTheHarmonicSubtreeWithItsTypedDefaults)
{
    auto h = harmonic();
    ASSERT_TRUE (h.isValid());
    EXPECT_TRUE (proc->defaultState.getChildWithName (HK::harmonic).isValid());

    // after the core's children, before the saturation subtree
    EXPECT_LT (proc->state.indexOf (h), proc->state.indexOf (proc->state.getChildWithName (plkv::SaturationKeys::saturation)));

    for (int i = 0; i < 8; ++i)
    {
        const auto& level = h.getProperty (HK::levels()[static_cast<size_t> (i)]);
        const auto& phase = h.getProperty (HK::phases()[static_cast<size_t> (i)]);
        EXPECT_TRUE (level.isDouble()) << i;
        EXPECT_EQ (static_cast<double> (level), i == 0 ? 0.0 : -80.0) << i;
        EXPECT_TRUE (phase.isBool()) << i;
        EXPECT_FALSE (static_cast<bool> (phase)) << i;
    }

    EXPECT_TRUE (h.getProperty (PK::clippreenabled).isInt());
    EXPECT_EQ (static_cast<int> (h.getProperty (PK::clippostenabled)), 0);
    EXPECT_EQ (static_cast<double> (h.getProperty (PK::clippreknee)), static_cast<double> (0.001f));
    EXPECT_EQ (static_cast<double> (h.getProperty (PK::clippostknee)), static_cast<double> (0.001f));

    auto node = proc->graph->getNodeForId (GraphNodeIds::harmonic);
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getProcessor(), proc->harmonicController->node);
}

TEST_F (HarmonicPath, HostWriteOfASecondHarmonicLevelAddsTheSecondHarmonic)
{
    setParam (PK::renderquality, plkv::renderQuality::naive);
    prepare (harmonicRate, harmonicBlock);

    auto* slot = proc->hostParams[13];
    slot->setValueNotifyingHost (plkv::pr::harmonicLevel.convertTo0to1 (0.0f));
    tick();
    EXPECT_EQ (static_cast<double> (harmonic().getProperty (HK::levels()[1])), 0.0);

    // x + 2x^2 - 1 for x = 0.5 sin: a DC of -0.75 and a 2nd harmonic of 0.25, once ramped
    const auto out = runSine (9600);
    double mean = 0.0;

    for (size_t i = 4800; i < out.size(); ++i)
        mean += out[i];

    EXPECT_NEAR (mean / 4800.0, -0.75, 1.0e-9);
}

TEST_F (HarmonicPath, PhaseAndStageChangesComeIntoUseBehindTheBypass)
{
    setParam (PK::renderquality, plkv::renderQuality::naive);
    prepare (harmonicRate, harmonicBlock);
    runSine (harmonicBlock); // audio plays: a change now waits for the fade
    auto* node = proc->harmonicController->node;

    harmonic().setProperty (HK::phases()[0], true, nullptr);
    harmonic().setProperty (PK::clippostenabled, plkv::saturatorType::clip, nullptr);
    EXPECT_FALSE (node->isPhaseInverted (0));
    EXPECT_TRUE (proc->rewireNeedsBypass());

    settle();
    EXPECT_TRUE (node->isPhaseInverted (0));
    EXPECT_EQ (node->outputStage.getTypeInUse(), plkv::saturatorType::clip);
    EXPECT_EQ (node->shaper.getWeight (0), -1.0);
}

// Presets are outside input: every key of "harmonic" holds the same bad text. NaN takes the
// defaults, infinities and huge values the ends (levels at +20 dB, knees at "∞", types
// beyond the codes), negative ones are levels, inverted phases, unknown types and knees at "0".
TEST_F (HarmonicPath, PresetWithBadValuesInEveryHarmonicKeyKeepsTheOutputFiniteAndAudible)
{
    for (const auto* bad : { "nan", "inf", "-inf", "1e300", "-7", "-1e300" })
    {
        SCOPED_TRACE (bad);

        juce::MemoryBlock bytes;
        proc->getStateInformation (bytes);
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr);
        auto* h = xml->getChildByName ("harmonic");
        ASSERT_NE (h, nullptr);

        for (int i = 0; i < h->getNumAttributes(); ++i)
            h->setAttribute (h->getAttributeName (i), bad);

        // A NaN level loads as the default, so the preset name tells that the state was taken.
        xml->getChildByName ("params")->setAttribute ("progname", juce::String ("Bad ") + bad);

        const auto text = xml->toString();
        proc->setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
        ASSERT_EQ (proc->params[plkv::GlobalKeySet::progname].toString(), juce::String ("Bad ") + bad) << "the preset did not load";

        prepare (harmonicRate, harmonicBlock);
        const auto out = runSine (8 * harmonicBlock);

        for (const double v : out)
            ASSERT_TRUE (std::isfinite (v));

        // -1e300 and -inf turn every harmonic off (the lower end): silence is what they ask for.
        if (std::string (bad) != "-1e300" && std::string (bad) != "-inf")
        {
            EXPECT_GT (rms (out, 0, out.size()), 0.1);
        }

        // back to the defaults for the next round
        proc->setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    }
}
