#include "ControllerTestSupport.h"
#include "TestEngine.h"
#include "support/TestSignals.h"

#include "core/Keys.h"
#include "engines/WavefoldController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using plkv::WavefoldController;
using plkv::WavefoldProc;
using PK = plkv::ProcessorKeySet;
namespace quality = plkv::renderQuality;

namespace
{
/*  Breakpoint lists that the editor never makes but a state or a host may: none, one, more than
    eight, coordinates out of range and "nan", driven through the controller into a node that
    runs at every quality. Meant for the sanitizer build as much as for the plain one: any read
    or write outside the polygon's tables shows there. */
struct HostileList
{
    const char* what;
    std::vector<std::pair<juce::var, juce::var>> points;
};

std::vector<HostileList> hostileLists()
{
    const juce::var nan (std::numeric_limits<double>::quiet_NaN());
    const juce::var inf (std::numeric_limits<double>::infinity());

    std::vector<HostileList> lists {
        { "empty", {} },
        { "one", { { 0.5, 0.25 } } },
        { "one at the origin", { { 0.0, 1.0 } } },
        { "nan text", { { "nan", "nan" }, { 0.5, "nan" } } },
        { "nan numbers", { { nan, 0.3 }, { 0.4, nan }, { inf, juce::var (-std::numeric_limits<double>::infinity()) } } },
        { "out of range", { { -50.0, 1.0e300 }, { 1.0e300, -1.0e300 }, { -1.0e300, 7.0 } } },
        { "all on one x", { { 0.3, 1.0 }, { 0.3, -1.0 }, { 0.3, 2.0 }, { 0.3, -2.0 } } },
    };

    HostileList nine { "nine", {} };
    HostileList twenty { "twenty", {} };

    for (int i = 0; i < 20; ++i)
    {
        const juce::var x (std::sin (1.3 * i)), y (2.5 * std::cos (0.7 * i));

        if (i < 9)
            nine.points.push_back ({ x, y });

        twenty.points.push_back ({ i == 13 ? nan : x, i == 4 ? juce::var ("nan") : y });
    }

    lists.push_back (nine);
    lists.push_back (twenty);
    return lists;
}

struct WavefoldRobustnessTest : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph { owner, 1024, 48000.0 };
    WavefoldController controller;
    juce::ValueTree subtree { PK::wavefold };
    int changes = 0;

    void SetUp() override
    {
        graph.isStereo = true;
        ASSERT_NE (graph.addNode (controller.createProcessor (&graph), 104), nullptr);
        plkv::test::markConnected (*controller.node, ~0ull >> (64 - (2 + WavefoldProc::numParameters)), 0b11);

        // The product's defaults first, as a loaded state merges over them.
        plkv::test::writeWavefoldDefaults (subtree);
        controller.attachToData (subtree, [this] { ++changes; }, {});
    }

    /** Replaces the children of the list one by one, as an edit or a state load would. */
    void setList (const HostileList& l)
    {
        auto list = subtree.getChildWithName (PK::breakpointlist);
        list.removeAllChildren (nullptr);

        for (const auto& [x, y] : l.points)
            list.appendChild (plkv::test::breakpoint (x, y), nullptr);
    }

    /** Runs numBlocks blocks of blockSize of full-scale noise with modulation on every input;
        returns the largest output magnitude, or NaN when any output is not finite. */
    double run (int blockSize, int numBlocks, unsigned seed)
    {
        constexpr int numChannels = 2 + WavefoldProc::numParameters;
        juce::AudioBuffer<double> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        const auto noise = testSignals::noise (blockSize * numBlocks * numChannels, seed);
        double largest = 0.0;
        size_t n = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, (ch < 2 ? 1.0 : 0.3) * noise[n++]);

            controller.node->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const double v = buffer.getSample (ch, i);

                    if (! std::isfinite (v))
                        return std::numeric_limits<double>::quiet_NaN();

                    largest = std::max (largest, std::abs (v));
                }
        }

        return largest;
    }
};
} // namespace

TEST_F (WavefoldRobustnessTest, HostileListsInBothModesKeepTheOutputFiniteAndBounded)
{
    const auto lists = hostileLists();
    unsigned seed = 1;

    for (const bool freeMode : { false, true })
    {
        subtree.setProperty (PK::asym, freeMode, nullptr);

        for (const auto& l : lists)
        {
            setList (l);

            for (const int q : { quality::naive, quality::high, quality::max })
            {
                for (const int blockSize : { 1, 37, 512 })
                {
                    SCOPED_TRACE (std::string (l.what) + (freeMode ? ", free" : ", symmetric") + ", quality " + std::to_string (q)
                                  + ", blocks of " + std::to_string (blockSize));

                    auto& node = *controller.node;
                    node.applyEngineSettings (plkv::engineSettingsForQuality (q, q == quality::max, false));
                    node.prepareToPlay (48000.0, 512);

                    ASSERT_EQ (node.isFreeModeActive(), freeMode);
                    ASSERT_LE (node.getCountInUse(), 8);

                    // The output stage clips at 10 and saturates at its floor of 1. Full-scale
                    // noise into polygons as steep as 1000 makes the second-order kernels and
                    // the down-samplers overshoot that (to about 5): bounded, never running away.
                    const double largest = run (blockSize, blockSize == 1 ? 600 : 8, seed++);
                    ASSERT_TRUE (std::isfinite (largest));
                    EXPECT_LT (largest, 20.0);

                    for (int i = 0; i < WavefoldProc::numParameters; ++i)
                        ASSERT_TRUE (std::isfinite (node.getLastValue (i))) << i;

                    for (int i = 0; i < 8; ++i)
                        ASSERT_TRUE (std::isfinite (node.evaluatePolygon (-1.0 + 0.25 * i))) << i;
                }
            }
        }
    }

    EXPECT_GT (changes, 0);
}

TEST_F (WavefoldRobustnessTest, FewerBreakpointsThanAPolygonNeedsGiveTheIdentity)
{
    const std::pair<bool, HostileList> cases[] = {
        { false, { "symmetric, none", {} } },
        { true, { "free, none", {} } },
        { true, { "free, one", { { 0.5, 0.25 } } } },
    };

    auto& node = *controller.node;
    node.applyEngineSettings (plkv::engineSettingsForQuality (quality::naive, false, false));

    for (const auto& [freeMode, l] : cases)
    {
        subtree.setProperty (PK::asym, freeMode, nullptr);
        setList (l);
        node.prepareToPlay (48000.0, 512);

        for (const double x : { -1.5, -0.4, 0.0, 0.3, 0.9 })
            EXPECT_EQ (node.evaluatePolygon (x), x) << l.what;

        EXPECT_TRUE (std::isfinite (run (64, 4, 5))) << l.what;
    }

    // One symmetric breakpoint stays a polygon: (0.5, 0.25) is the line x / 2.
    subtree.setProperty (PK::asym, false, nullptr);
    setList ({ "", { { 0.5, 0.25 } } });
    node.prepareToPlay (48000.0, 512);
    EXPECT_EQ (node.evaluatePolygon (-0.8), -0.4);
    EXPECT_EQ (node.evaluatePolygon (1.6), 0.8);
}
