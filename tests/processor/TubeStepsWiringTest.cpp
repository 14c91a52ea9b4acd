/*
 * Drives the processor directly, with no helper between test and product: the fixture cuts a
 * signal into blocks for processBlock, and the tests call onTimer by hand. That makes the stages
 * of a change visible one at a time: a host write reaches the node first and the state tree at the
 * timer call, and a new clip type is requested at once but comes into use with the next block. The
 * processor and its state live as long as one test, so steps inside a test build on each other.
 * One test also counts allocations while a block takes up changed settings.
 */
#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace
{
using PK = plkv::ProcessorKeySet;
using TK = plkv::TubeKeys;
using StK = plkv::StepsKeys;
namespace shaperType = plkv::shaperType;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct TubeStepsWiringTest : public ::testing::Test
{
    juce::ValueTree tube() { return proc.state.getChildWithName (TK::tube); }
    juce::ValueTree steps() { return proc.state.getChildWithName (StK::steps); }

    // Writes straight into the parameter tree. The change still has to be wired, either by a later
    // prepareToPlay or, once prepared, by running a block and calling onTimer.
    void select (int type, int quality = plkv::renderQuality::naive)
    {
        proc.params.setProperty (PK::shapertype, type, nullptr);
        proc.params.setProperty (PK::renderquality, quality, nullptr);
    }

    /** Runs a signal on both main inputs through the product in blocks; returns channel 0 (and
        checks that channel 1 matches it). */
    std::vector<double> run (const std::vector<double>& x)
    {
        std::vector<double> out (x.size());
        // Four channels: the signal goes to 0 and 1, while 2 and 3 are fed silence.
        juce::AudioBuffer<double> buffer (4, blockSize);

        for (size_t start = 0; start < x.size(); start += blockSize)
        {
            // The last block may be short: 1000 samples run as 512 and then 488.
            const int n = static_cast<int> (std::min<size_t> (blockSize, x.size() - start));
            // The final true lets a shorter block reuse the memory already held. Old contents are
            // not kept, so the buffer has to be cleared next; otherwise channels 2 and 3 could
            // carry over the previous block's output.
            buffer.setSize (4, n, false, false, true);
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (x.begin() + static_cast<long> (start), n, buffer.getWritePointer (ch));

            proc.processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                out[start + static_cast<size_t> (i)] = buffer.getSample (0, i);
                // Equal inputs must give bit-identical outputs, hence no tolerance. A NaN on both
                // channels fails here too, because NaN does not equal itself.
                EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
            }
        }

        return out;
    }

    static std::vector<double> sine (double amplitude, double frequency, int length)
    {
        std::vector<double> x (static_cast<size_t> (length));

        for (int i = 0; i < length; ++i)
            x[static_cast<size_t> (i)] = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);

        return x;
    }

    // Needs at least one sample: an empty vector would divide zero by zero and give NaN.
    static double rmsOf (const std::vector<double>& x)
    {
        double sum = 0.0;

        for (const double v : x)
            sum += v * v;

        return std::sqrt (sum / static_cast<double> (x.size()));
    }

    // Declared before the processor, so JUCE's message system is up when the processor is
    // constructed and is shut down after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (TubeStepsWiringTest, FreshProductHasBothSubtreesWithTheirDefaultsAndSlots)
{
    ASSERT_TRUE (tube().isValid());
    EXPECT_EQ (static_cast<double> (tube().getProperty (TK::tubedistortion)), 50.0);
    EXPECT_EQ (static_cast<double> (tube().getProperty (TK::tubefloor)), 25.0);
    EXPECT_TRUE (tube().getProperty (PK::clippostenabled).isInt());
    EXPECT_EQ (static_cast<int> (tube().getProperty (PK::clippostenabled)), 0);
    EXPECT_EQ (static_cast<double> (tube().getProperty (PK::clippostknee)), static_cast<double> (0.001f));

    ASSERT_TRUE (steps().isValid());
    EXPECT_EQ (static_cast<double> (steps().getProperty (StK::steps_n)), 3.0);
    EXPECT_EQ (static_cast<double> (steps().getProperty (StK::stepsslope)), 0.0);
    EXPECT_EQ (static_cast<double> (steps().getProperty (StK::stepsskew)), 0.4);
    EXPECT_EQ (static_cast<double> (steps().getProperty (PK::clippostknee)), 0.0);

    EXPECT_TRUE (proc.defaultState.getChildWithName (TK::tube).isValid());
    EXPECT_TRUE (proc.defaultState.getChildWithName (StK::steps).isValid());

    // Host slots are addressed by index, so this table pins the order: tube at 31 to 34 and steps
    // at 43 to 46. The short names fit the limit of 8 characters passed to getName.
    const std::pair<int, const char*> names[] = { { 31, "TubeDist" }, { 32, "TubeFlr" }, { 33, "TubeClip" }, { 34, "TubeClKn" },
                                                  { 43, "Step2n" }, { 44, "StepSlp" }, { 45, "StepSkew" }, { 46, "StepClpK" } };

    for (const auto& [slot, shortName] : names)
        EXPECT_EQ (proc.hostParams[static_cast<size_t> (slot)]->getName (8), shortName) << slot;

    // both knees read "0" (the steps default 0.0 lies below the range and reads as its end)
    for (const int slot : { 34, 46 })
    {
        auto* p = proc.hostParams[static_cast<size_t> (slot)];
        EXPECT_EQ (p->getText (p->getValue(), 1024), "0") << slot;
    }

    EXPECT_EQ (proc.hostParams[31]->getText (proc.hostParams[31]->getValue(), 1024), "50");
    // Clip type 0 is shown as a word, not as a number.
    EXPECT_EQ (proc.hostParams[33]->getText (proc.hostParams[33]->getValue(), 1024), "off");
}

TEST_F (TubeStepsWiringTest, SelectedEnginePlaysItsCurveAndReportsTheLatency)
{
    select (shaperType::tube);
    proc.prepareToPlay (rate, blockSize);
    EXPECT_EQ (proc.getWiredShaperType(), shaperType::tube);
    EXPECT_EQ (proc.getLatencySamples(), 0);

    // One block of a constant is enough here: at naive quality its last sample already equals the
    // curve to within 1e-12.
    const std::vector<double> half (blockSize, 0.5);
    EXPECT_NEAR (run (half).back(), proc.tubeController.node->evaluate (0.5), 1.0e-12);

    select (shaperType::steps);
    // The new selection gets one block and one timer call before it is checked. The output of this
    // block is dropped, as it may still belong to the change-over.
    run (half);
    proc.onTimer();
    EXPECT_EQ (proc.getWiredShaperType(), shaperType::steps);
    EXPECT_NEAR (run (half).back(), proc.stepsController.node->evaluate (0.5), 1.0e-12);
    EXPECT_NEAR (proc.stepsController.node->evaluate (0.5), 0.4, 1.0e-4); // skew 0.4: the level 0.4

    select (shaperType::tube, plkv::renderQuality::max);
    // Latency depends on quality and phase mode together: naive reported 0 above, and max with
    // linear phase has to report 150.
    proc.params.setProperty (PK::linphaseprocessing, true, nullptr);
    run (half);
    proc.onTimer();
    EXPECT_EQ (proc.getLatencySamples(), 150);
}

TEST_F (TubeStepsWiringTest, TubeClipTypeComesIntoUseAtTheNextBlock)
{
    select (shaperType::tube);
    tube().setProperty (TK::tubedistortion, 70.0, nullptr);
    proc.prepareToPlay (rate, blockSize);

    const std::vector<double> loud (blockSize, 1.5); // the tube follows x closely on the positive side
    const double unclipped = run (loud).back();
    // Guards the last check: if the tube stayed at or below 1 by itself, a result near 1 would say
    // nothing about the clip stage.
    ASSERT_GT (unclipped, 1.0);

    tube().setProperty (PK::clippostenabled, plkv::saturatorType::clip, nullptr);
    EXPECT_EQ (proc.tubeController.node->outputStage.getRequestedType(), plkv::saturatorType::clip);
    // This one block both brings the requested type into use and renders with it; no timer call is
    // needed in between.
    const double clipped = run (loud).back();
    EXPECT_EQ (proc.tubeController.node->outputStage.getTypeInUse(), plkv::saturatorType::clip);
    EXPECT_NEAR (clipped, 1.0, 1.0e-3);
}

TEST_F (TubeStepsWiringTest, HostWritesFromAnotherThreadReachTheNodesBeforeTheTree)
{
    auto* distortion = proc.hostParams[31];
    auto* skew = proc.hostParams[45];

    // The writes run on a second thread, as they may in a host. join completes them before the
    // checks, so nothing below races with them.
    std::thread host ([&]
    {
        distortion->setValueNotifyingHost (plkv::pr::percent.convertTo0to1 (80.0f));
        skew->setValueNotifyingHost (plkv::pr::stepsSkew.convertTo0to1 (0.7f));
    });
    host.join();

    EXPECT_NEAR (proc.tubeController.node->getModulatedParameter (plkv::TubeProc::distortion).getLatestTarget(), 80.0f, 1.0e-4f);
    EXPECT_NEAR (proc.stepsController.node->getModulatedParameter (plkv::StepsProc::skew).getLatestTarget(), 0.7f, 1.0e-6f);
    // Between the host's write and the timer call the two sides differ on purpose: the node aims
    // at 80 while the tree still holds the default 50.
    EXPECT_EQ (static_cast<double> (tube().getProperty (TK::tubedistortion)), 50.0);

    proc.onTimer();
    EXPECT_NEAR (static_cast<double> (tube().getProperty (TK::tubedistortion)), 80.0, 1.0e-4);
    EXPECT_NEAR (static_cast<double> (steps().getProperty (StK::stepsskew)), 0.7, 1.0e-6);
}

TEST_F (TubeStepsWiringTest, PresetWithBadValuesInEveryTubeAndStepsKeyKeepsTheOutputFiniteAndAudible)
{
    juce::MemoryBlock bytes;
    proc.getStateInformation (bytes);
    const auto original = bytes.toString();

    for (const int type : { shaperType::tube, shaperType::steps })
    {
        for (const char* bad : { "nan", "inf", "-inf", "1e300", "-1e300", "1e12" })
        {
            SCOPED_TRACE (std::string (type == shaperType::tube ? "tube " : "steps ") + bad);

            auto xml = juce::parseXML (original);
            ASSERT_NE (xml, nullptr);
            // Only the engine choice is set to a good value; the quality stays as the saved state
            // has it.
            xml->getChildByName ("params")->setAttribute ("shapertype", type);

            for (const char* engine : { "tube", "steps" })
            {
                auto* e = xml->getChildByName (engine);
                ASSERT_NE (e, nullptr) << engine;

                // Replacing the value of an existing attribute leaves the number and order of
                // attributes alone, so the index stays valid.
                for (int i = 0; i < e->getNumAttributes(); ++i)
                    e->setAttribute (e->getAttributeName (i), bad);
            }

            const auto text = xml->toString();
            // The size is the UTF-8 byte count without the terminating null.
            proc.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
            proc.prepareToPlay (rate, blockSize);

            const auto out = run (sine (0.5, 1000.0, 8 * blockSize));

            // Must come before the level check, which an infinite sum would pass.
            for (const double v : out)
                ASSERT_TRUE (std::isfinite (v));

            EXPECT_GT (rmsOf (out), 0.05);
            // Bad engine values must not cost the preset its choice of engine.
            EXPECT_EQ (proc.getWiredShaperType(), type);

            // back to the fresh state between rounds
            proc.setStateInformation (original.toRawUTF8(), static_cast<int> (original.getNumBytesAsUTF8()));
        }
    }
}

TEST_F (TubeStepsWiringTest, RebuildsForANewTubeClipTypeAllocateNothing)
{
    select (shaperType::tube, plkv::renderQuality::higher);
    proc.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<double> buffer (4, blockSize);
    buffer.clear();
    // One block runs before counting starts, so work done once at the first block is not charged
    // to the rebuilds.
    proc.processBlock (buffer, midi);

    // Neighbouring values differ, and the first differs from the default 0, so each round asks for
    // a real change of type; the third switches the clip off again.
    for (const int clip : { 1, 5, 0, 3 })
    {
        tube().setProperty (PK::clippostenabled, clip, nullptr);
        // The idle engine changes in the same round: the clips 1, 5, 0 and 3 give 3, 7, 2 and 5
        // here.
        steps().setProperty (StK::steps_n, 2.0 + clip, nullptr);

        // Counting starts after the property writes, which may allocate; the rule tested is for
        // processBlock.
        plkv::test::ScopedAllocationCounter counter;
        proc.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u) << clip;
        // Shows that the counted block really did the rebuild. Without this, a count of 0 could
        // mean that nothing had happened.
        EXPECT_EQ (proc.tubeController.node->outputStage.getTypeInUse(), clip);
    }
}
