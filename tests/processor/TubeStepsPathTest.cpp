/*
 * Plays the tube and steps shapers inside a whole product and compares the output with the curve
 * of the engine's own node. A test writes a setting into the state tree or through a host
 * parameter, calls prepare or settle so that the change is wired, then reads the last sample of a
 * constant input or the level of a sine. A requested value can be seen at once, while routing,
 * clip type in use and latency are read after prepare or settle.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "support/AllocationCounter.h"
#include "support/ReportedLatency.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace
{
using namespace plkv::test;
using TK = plkv::TubeKeys;
using StK = plkv::StepsKeys;
namespace shaperType = plkv::shaperType;

constexpr double tubeStepsRate = 48000.0;
constexpr int tubeStepsBlock = 512;

struct TubeStepsPath : public ProductTest
{
    // A constant input is pure DC, so DC removal stays at its lowest setting; otherwise it would
    // pull the output away from the curve value the tests compare with.
    TubeStepsPath() { setParam (PK::dckillerfreq, static_cast<double> (plkv::pr::dcKillFreq.minimum)); }

    juce::ValueTree tube() { return child (TK::tube); }
    juce::ValueTree steps() { return child (StK::steps); }

    void select (int type, int quality = plkv::renderQuality::naive)
    {
        setParam (PK::shapertype, type);
        setParam (PK::renderquality, quality);
    }

    // Gives 4 * 512 = 2048 samples of one value. Callers take back(), the sample furthest from a
    // transition at the start.
    std::vector<double> constant (double value) { return run (std::vector<double> (static_cast<size_t> (4 * tubeStepsBlock), value)); }
};
} // namespace

TEST_F (TubeStepsPath, FreshProductHasBothSubtreesWithTheirDefaultsAndSlots)
{
    ASSERT_TRUE (tube().isValid());
    EXPECT_EQ (static_cast<double> (tube().getProperty (TK::tubedistortion)), 50.0);
    EXPECT_EQ (static_cast<double> (tube().getProperty (TK::tubefloor)), 25.0);
    // The value alone would not tell a number from a bool, because false also converts to 0. The
    // property holds a clip type, so it must be stored as an int.
    EXPECT_TRUE (tube().getProperty (PK::clippostenabled).isInt());
    EXPECT_EQ (static_cast<int> (tube().getProperty (PK::clippostenabled)), 0);
    // The default is a float widened to double, which differs from the double literal 0.001, so
    // the expectation goes through the same cast.
    EXPECT_EQ (static_cast<double> (tube().getProperty (PK::clippostknee)), static_cast<double> (0.001f));

    ASSERT_TRUE (steps().isValid());
    EXPECT_EQ (static_cast<double> (steps().getProperty (StK::steps_n)), 3.0);
    EXPECT_EQ (static_cast<double> (steps().getProperty (StK::stepsslope)), 0.0);
    EXPECT_EQ (static_cast<double> (steps().getProperty (StK::stepsskew)), 0.4);
    EXPECT_EQ (static_cast<double> (steps().getProperty (PK::clippostknee)), 0.0);

    EXPECT_TRUE (proc->defaultState.getChildWithName (TK::tube).isValid());
    EXPECT_TRUE (proc->defaultState.getChildWithName (StK::steps).isValid());

    // The graph must render the very objects the controllers hold; with a second instance, edits
    // would reach a node that is not heard.
    EXPECT_EQ (proc->graph->getNodeForId (GraphNodeIds::tube)->getProcessor(), proc->tubeController->node);
    EXPECT_EQ (proc->graph->getNodeForId (GraphNodeIds::steps)->getProcessor(), proc->stepsController->node);
}

TEST_F (TubeStepsPath, SelectedEnginePlaysItsCurveAndReportsTheLatency)
{
    select (shaperType::tube);
    prepare (tubeStepsRate, tubeStepsBlock);
    EXPECT_EQ (proc->getWiredRouting().shaperType, shaperType::tube);
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 0);
    EXPECT_NEAR (constant (0.5).back(), proc->tubeController->node->evaluate (0.5), 1.0e-12);

    // The product is already prepared here, so the switch needs settle before the wired type is
    // read.
    select (shaperType::steps);
    settle();
    EXPECT_EQ (proc->getWiredRouting().shaperType, shaperType::steps);
    EXPECT_NEAR (constant (0.5).back(), proc->stepsController->node->evaluate (0.5), 1.0e-12);
    EXPECT_NEAR (proc->stepsController->node->evaluate (0.5), 0.4, 1.0e-4); // skew 0.4: the level 0.4

    select (shaperType::tube, plkv::renderQuality::max);
    setParam (PK::linphaseprocessing, true);
    settle();
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 150);
}

TEST_F (TubeStepsPath, TubeClipTypeComesIntoUseBehindTheBypass)
{
    select (shaperType::tube);
    tube().setProperty (TK::tubedistortion, 70.0, nullptr);
    prepare (tubeStepsRate, tubeStepsBlock);

    const double unclipped = constant (1.5).back(); // the tube follows x closely on the positive side
    // The clip check at the end proves something only if the tube alone exceeds 1, so the test
    // stops here when it does not.
    ASSERT_GT (unclipped, 1.0);

    tube().setProperty (PK::clippostenabled, plkv::saturatorType::clip, nullptr);
    // The request is visible at once. The type in use is read after settle, because the swap needs
    // the bypass.
    EXPECT_EQ (proc->tubeController->node->outputStage.getRequestedType(), plkv::saturatorType::clip);
    EXPECT_TRUE (proc->rewireNeedsBypass());
    settle();
    EXPECT_EQ (proc->tubeController->node->outputStage.getTypeInUse(), plkv::saturatorType::clip);
    EXPECT_NEAR (constant (1.5).back(), 1.0, 1.0e-3);
}

TEST_F (TubeStepsPath, HostWritesFromAnotherThreadReachTheNodesBeforeTheTree)
{
    auto* distortion = proc->hostParams[31];
    auto* skew = proc->hostParams[45];

    std::thread host ([&]
    {
        distortion->setValueNotifyingHost (plkv::pr::percent.convertTo0to1 (80.0f));
        skew->setValueNotifyingHost (plkv::pr::stepsSkew.convertTo0to1 (0.7f));
    });
    host.join();

    // Neither a tick nor a block comes between the writes and these reads, so the write itself
    // must have carried the value to the node. The tolerances cover the trip through the host's 0
    // to 1 float scale.
    EXPECT_NEAR (proc->tubeController->node->getModulatedParameter (plkv::TubeProc::distortion).getLatestTarget(), 80.0f, 1.0e-4f);
    EXPECT_NEAR (proc->stepsController->node->getModulatedParameter (plkv::StepsProc::skew).getLatestTarget(), 0.7f, 1.0e-6f);

    // The tree follows from the timer, or earlier from the rewiring thread's own push.
    tick();
    EXPECT_NEAR (static_cast<double> (tube().getProperty (TK::tubedistortion)), 80.0, 1.0e-4);
    EXPECT_NEAR (static_cast<double> (steps().getProperty (StK::stepsskew)), 0.7, 1.0e-6);
}

TEST_F (TubeStepsPath, HostWriteOfTheTubeClipFromAnotherThreadRewiresFromTheTimer)
{
    select (shaperType::tube);
    prepare (tubeStepsRate, tubeStepsBlock);
    settle();

    std::thread host ([&] { proc->hostParams[33]->setValueNotifyingHost (plkv::pr::clipFunction.convertTo0to1 (5.0f)); });
    host.join();
    // Holds although the test has not ticked since the host's write.
    EXPECT_TRUE (proc->rewireNeedsBypass());

    settle();
    EXPECT_EQ (proc->tubeController->node->outputStage.getTypeInUse(), 5);
}

TEST_F (TubeStepsPath, PresetWithBadValuesInEveryTubeAndStepsKeyKeepsTheOutputFiniteAndAudible)
{
    juce::MemoryBlock bytes;
    proc->getStateInformation (bytes);
    const auto original = bytes.toString();

    for (const int type : { shaperType::tube, shaperType::steps })
    {
        // Two engines times six strings give twelve rounds. 1e300 and 1e12 are finite, so a check
        // for NaN and infinity alone would let them through.
        for (const char* bad : { "nan", "inf", "-inf", "1e300", "-1e300", "1e12" })
        {
            SCOPED_TRACE (std::string (type == shaperType::tube ? "tube " : "steps ") + bad);

            auto xml = juce::parseXML (original);
            ASSERT_NE (xml, nullptr);
            xml->getChildByName ("params")->setAttribute ("shapertype", type);
            xml->getChildByName ("params")->setAttribute ("renderquality", plkv::renderQuality::naive);

            // Both subtrees get the bad value whichever engine plays, so the idle one has to load
            // it as well.
            for (const char* engine : { "tube", "steps" })
            {
                auto* e = xml->getChildByName (engine);
                ASSERT_NE (e, nullptr) << engine;

                for (int i = 0; i < e->getNumAttributes(); ++i)
                    e->setAttribute (e->getAttributeName (i), bad);
            }

            const auto text = xml->toString();
            proc->setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
            prepare (tubeStepsRate, tubeStepsBlock);

            const auto out = run (sine (0.5, 1000.0, tubeStepsRate, 8 * tubeStepsBlock));

            // Infinity is greater than 0.05 and would pass the level check below, so the samples
            // are tested one by one first.
            for (const double v : out)
                ASSERT_TRUE (std::isfinite (v));

            // An unshaped sine of amplitude 0.5 has an RMS of about 0.354; 0.05 leaves room for
            // reshaping and still catches silence.
            EXPECT_GT (rms (out, 0, out.size()), 0.05);
            EXPECT_EQ (proc->getWiredRouting().shaperType, type);

            // back to the fresh state between rounds
            proc->setStateInformation (original.toRawUTF8(), static_cast<int> (original.getNumBytesAsUTF8()));
        }
    }
}
