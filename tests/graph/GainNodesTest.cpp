/*
 * Runs constant signals through single gain, cable and mixer nodes, without rendering a graph, and
 * checks the exact samples where a ramp starts, crosses zero or lands. A test prepares a node,
 * marks its channels as connected and sets its parameter before the first block, because a value
 * set later glides in slowly. Ramps and levels stay in the node between runs, so a second run goes
 * on where the first one stopped. The last tests cover the agreement between the mixer and the
 * source of its dry path, which may idle only while the mixer does not hear it.
 */
#include "GraphTestHelpers.h"
#include "dsp/FastPow2.h"
#include "graph/AudioGainProc.h"
#include "graph/CableGainProc.h"
#include "graph/MixerProc.h"
#include "graph/PhaseCompensationProc.h"

#include <gtest/gtest.h>

#include <cmath>

using plkv::AudioGainProc;
using plkv::CableGainProc;
using plkv::NLPassthroughMixerProc;
using plkv::test::OwnerProcessor;
using Graph = AudioProcessorGraphTS;

namespace
{
// Marks channels as the wiring plus a rebuild would.
void connect (plkv::NodeProc& node, uint64_t inputs, uint64_t outputs)
{
    // Bit n stands for channel n, and masks and counts have to agree: 0b011 marks channels 0 and 1
    // and gives a count of 2. The pending masks are set along with the connected ones, so the node
    // does not look as if a rebuild were still due.
    node.pendingInputs = node.connectedInputs = inputs;
    node.pendingOutputs = node.connectedOutputs = outputs;
    node.numConnectedInputs = __builtin_popcountll (inputs);
    node.numConnectedOutputs = __builtin_popcountll (outputs);
}

double dbGain (double db)
{
    // Uses the approximation under test in FastPow2 rather than std::pow, so settled gains can be
    // compared for equality instead of within a tolerance.
    return plkv::fastPow2 (db * plkv::dbToLog2Factor);
}

struct NodeFixture : ::testing::Test
{
    // The graph is constructed with a reference to owner, so owner has to be declared before it.
    OwnerProcessor owner { true };
    Graph graph { owner, 1024, 48000.0 };
    juce::MidiBuffer midi;

    /** Runs `numSamples` samples through node in blocks of blockSize; channels are filled with
        the given constants before every block. Returns the buffer of the last block. */
    template <typename NodeType>
    std::vector<std::vector<double>> run (NodeType& node, std::vector<double> channelValues, int numSamples, int blockSize = 512)
    {
        const int numChannels = static_cast<int> (channelValues.size());
        std::vector<std::vector<double>> out (static_cast<size_t> (numChannels));
        juce::AudioBuffer<double> buffer (numChannels, blockSize);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int n = std::min (blockSize, numSamples - start);
            // The last block may be shorter: 1000 samples in blocks of 37 make 27 full blocks and
            // one of a single sample. The final argument lets the buffer keep its memory when it
            // shrinks.
            buffer.setSize (numChannels, n, false, false, true);

            // Nodes write their result into the same channels they read, so without a refill the
            // next block would apply the gain to samples that already carry it.
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), channelValues[static_cast<size_t> (ch)], n);

            node.processBlock (buffer, midi);

            // Each block is appended, so out[ch][j] is sample j of the whole run, across block
            // borders.
            for (int ch = 0; ch < numChannels; ++ch)
                out[static_cast<size_t> (ch)].insert (out[static_cast<size_t> (ch)].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
        }

        return out;
    }
};
} // namespace

TEST_F (NodeFixture, PreparationSetsStepsAndRampLengths)
{
    AudioGainProc gain (&graph);
    CableGainProc cable (&graph);
    NLPassthroughMixerProc mixer (&graph);

    // The steps match 32 samples at 44100 Hz scaled with the rate and rounded: 48000 Hz gives
    // 34.8, hence 35, and 192000 Hz gives 139.3, hence 139. The gain ramp lasts 1 ms in whole
    // samples (44 at 44100 Hz), the cable and mixer ramps 10 ms.
    const std::tuple<double, int, double, double> cases[] = {
        { 44100.0, 32, 44.0, 441.0 }, { 48000.0, 35, 48.0, 480.0 }, { 96000.0, 70, 96.0, 960.0 }, { 192000.0, 139, 192.0, 1920.0 },
    };

    for (const auto& [rate, step, gainRamp, cableRamp] : cases)
    {
        // The same three nodes are prepared again for every rate, so a value left over from the
        // previous rate would show up.
        gain.prepareToPlay (rate, 512);
        cable.prepareToPlay (rate, 512);
        mixer.prepareToPlay (rate, 512);
        EXPECT_EQ (gain.controlStep, step);
        EXPECT_EQ (cable.controlStep, step);
        EXPECT_EQ (gain.gainRamp.length, gainRamp);
        EXPECT_EQ (cable.amountRamp.length, cableRamp);
        EXPECT_EQ (mixer.directRamp.length, cableRamp);
        EXPECT_EQ (mixer.shapedRamp.length, cableRamp);
        EXPECT_EQ (gain.samplePeriod, 1.0 / rate);
    }

    EXPECT_EQ (gain.getName(), "NodeProc");
    EXPECT_EQ (gain.getTotalNumInputChannels(), 3);
    EXPECT_EQ (cable.getTotalNumOutputChannels(), 1);
    EXPECT_EQ (mixer.getTotalNumInputChannels(), 5);
}

TEST_F (NodeFixture, GainAtZeroDecibelsFadesInOverOneMillisecondThenPassesUnchanged)
{
    AudioGainProc gain (&graph);
    gain.prepareToPlay (48000.0, 512);
    connect (gain, 0b011, 0b11);

    // Blocks of 37 split the 48-sample fade, which therefore has to carry on from one block into
    // the next.
    const auto out = run (gain, { 0.5, -0.25, 0.0 }, 1000, 37);

    for (int j = 0; j < 48; ++j)
        EXPECT_NEAR (out[0][static_cast<size_t> (j)], 0.5 * (j + 1) / 48.0, 1e-12) << j;

    // Sample 47 is the 48th step and already has the full gain. From there equality is required,
    // not closeness: the ramp must land on its target without a rounding remainder.
    for (size_t j = 47; j < 1000; ++j)
    {
        ASSERT_EQ (out[0][j], 0.5);
        ASSERT_EQ (out[1][j], -0.25);
    }
}

TEST_F (NodeFixture, PhaseInversionGlidesThroughZeroOverTheGainRamp)
{
    AudioGainProc gain (&graph);
    gain.prepareToPlay (48000.0, 512);
    connect (gain, 0b011, 0b11);
    gain.setParameter (0, 6.0);
    // The level was set before the first block and is taken without the slow parameter glide, so
    // 512 samples are enough to settle at 6 dB.
    run (gain, { 1.0, 1.0, 0.0 }, 512);

    const double g6 = dbGain (6.0);
    EXPECT_NEAR (g6, 1.995, 0.001);
    gain.setPhaseInverted (true);

    const auto out = run (gain, { 1.0, 1.0, 0.0 }, 96);

    for (size_t j = 1; j < 48; ++j)
        EXPECT_LT (out[0][j], out[0][j - 1]);

    // The gain travels 2 * g6 in 48 equal steps: one step is done at sample 0, 24 steps bring it
    // to zero at sample 23, and sample 47 lands on -g6.
    EXPECT_NEAR (out[0][0], g6 - 2.0 * g6 / 48.0, 1e-12);
    EXPECT_NEAR (out[0][23], 0.0, 1e-12);
    EXPECT_EQ (out[0][47], -g6);
    EXPECT_EQ (out[1][95], -g6);

    // Re-preparation keeps the inversion.
    gain.prepareToPlay (48000.0, 512);
    EXPECT_EQ (run (gain, { 1.0, 1.0, 0.0 }, 64)[0][63], -g6);

    // Switched back just before a preparation (a rewiring behind the bypass, where nothing is
    // heard), it takes effect at once: a glide through zero would reach the DC removal after it.
    gain.setPhaseInverted (false);
    gain.prepareToPlay (48000.0, 512);
    // A one-sample run looks at the very first sample after preparation, which leaves no room for
    // a fade from silence or a glide from -g6.
    EXPECT_EQ (run (gain, { 1.0, 1.0, 0.0 }, 1)[0][0], g6);
}

TEST_F (NodeFixture, ModulationInputAddsFortyDecibelsPerUnit)
{
    AudioGainProc gain (&graph);
    gain.prepareToPlay (48000.0, 512);
    connect (gain, 0b111, 0b11);
    gain.setParameter (0, -6.0);

    const auto out = run (gain, { 1.0, 1.0, 0.5 }, 512);
    // An input of 0.5 adds 0.5 * 40 = 20 dB to the -6 dB set, which makes 14 dB. The readout below
    // holds the added 20 dB, not the sum.
    EXPECT_EQ (out[0][511], dbGain (14.0));
    EXPECT_NEAR (out[0][511], std::pow (10.0, 14.0 / 20.0), 1e-5);
    EXPECT_EQ (gain.getParameter().fillingReadout().last, 20.0f);

    // Without the modulation input connected, the signal on channel 2 is ignored.
    connect (gain, 0b011, 0b11);
    const auto plain = run (gain, { 1.0, 1.0, 0.5 }, 512);
    EXPECT_EQ (plain[0][511], dbGain (-6.0));
}

TEST_F (NodeFixture, ModulationChangePointsStartANewRampEveryControlStep)
{
    AudioGainProc gain (&graph);
    gain.prepareToPlay (48000.0, 512);
    connect (gain, 0b111, 0b11);
    gain.setParameter (0, -6.0);
    // Settles at -6 dB first, so that the step in the modulation is the only change in the next
    // block. Control points are counted from the start of each block: the 512 samples run here are
    // no multiple of 35, yet the next block is sampled at 105.
    run (gain, { 1.0, 1.0, 0.0 }, 512);

    juce::AudioBuffer<double> buffer (3, 512);
    buffer.clear();

    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample (0, i, 1.0);
        buffer.setSample (2, i, i >= 100 ? 0.5 : 0.0);
    }

    gain.processBlock (buffer, midi);

    // Sampled at multiples of 35: the change appears at 105 and ramps over 48 samples.
    EXPECT_EQ (buffer.getSample (0, 104), dbGain (-6.0));
    EXPECT_GT (buffer.getSample (0, 105), dbGain (-6.0));
    EXPECT_LT (buffer.getSample (0, 151), dbGain (14.0));
    // The first ramp step falls on sample 105, so the 48th falls on 152. The control point at 140
    // lies inside the ramp and finds the same target, and it must not restart the ramp, or it
    // would end later.
    EXPECT_EQ (buffer.getSample (0, 152), dbGain (14.0));
}

TEST_F (NodeFixture, GainLevelIsLimitedBeforeConversion)
{
    AudioGainProc gain (&graph);

    // 765 dB corresponds to an exponent of about 127.06, just past the 127 where the power
    // function stops. NaN takes the lower limit, so a broken level turns the signal down rather
    // than up.
    const std::pair<double, double> cases[] = {
        { -60.0, dbGain (-60.0) },
        { 60.0, dbGain (60.0) },
        { 765.0, dbGain (AudioGainProc::maximumDecibels) },
        { 1.0e6, dbGain (AudioGainProc::maximumDecibels) },
        { -800.0, dbGain (AudioGainProc::minimumDecibels) },
        { std::nan (""), dbGain (AudioGainProc::minimumDecibels) },
    };

    for (const auto& [db, expected] : cases)
    {
        const double g = gain.signedGainForDecibels (db);
        EXPECT_TRUE (std::isfinite (g)) << db;
        EXPECT_EQ (g, expected) << db;
    }

    // Through the node: a level far outside the exponent range of the power function.
    gain.prepareToPlay (48000.0, 512);
    connect (gain, 0b111, 0b11);
    const auto out = run (gain, { 1.0e-3, 0.0, 30.0 }, 512); // 0 dB + 1200 dB of modulation

    for (double v : out[0])
        ASSERT_TRUE (std::isfinite (v));

    EXPECT_EQ (out[0][511], 1.0e-3 * dbGain (AudioGainProc::maximumDecibels));
}

TEST_F (NodeFixture, PeakMeterResetTakesTheNextSegmentEvenWhenSmaller)
{
    AudioGainProc gain (&graph);
    gain.prepareToPlay (48000.0, 512);
    connect (gain, 0b011, 0b11);

    run (gain, { 0.8, -0.9, 0.0 }, 512);
    // The meter takes the largest magnitude over both channels, so -0.9 wins over 0.8. The quieter
    // run that follows leaves it standing until a reset is requested.
    EXPECT_EQ (gain.getPeakLevel(), 0.9);

    run (gain, { 0.1, 0.2, 0.0 }, 512);
    EXPECT_EQ (gain.getPeakLevel(), 0.9);

    gain.requestPeakReset();
    run (gain, { 0.1, 0.2, 0.0 }, 512);
    EXPECT_EQ (gain.getPeakLevel(), 0.2);
}

TEST_F (NodeFixture, NodeWithoutConnectedInputOrOutputLeavesTheBlockAlone)
{
    AudioGainProc gain (&graph);
    gain.prepareToPlay (48000.0, 512);

    connect (gain, 0, 0b11);
    EXPECT_EQ (run (gain, { 0.5, 0.5, 0.0 }, 64)[0][63], 0.5);
    connect (gain, 0b11, 0);
    EXPECT_EQ (run (gain, { 0.5, 0.5, 0.0 }, 64)[0][63], 0.5);
    // At 0 dB a finished fade would also return 0.5, so the samples alone prove little. The
    // untouched flag and a ramp still at 0 show that the gain stage was not entered.
    EXPECT_FALSE (gain.blockProcessed);
    EXPECT_EQ (gain.gainRamp.current, 0.0);
}

TEST_F (NodeFixture, MonoGraphGainTouchesOnlyChannelZero)
{
    graph.isStereo = false;
    AudioGainProc gain (&graph);
    gain.prepareToPlay (48000.0, 512);
    connect (gain, 0b1, 0b1);
    gain.setParameter (0, -6.0);

    const auto out = run (gain, { 1.0, 1.0, 0.0 }, 512);
    EXPECT_EQ (out[0][511], dbGain (-6.0));
    // Channel 1 would drop to the -6 dB level as well if the node still treated the graph as
    // stereo.
    EXPECT_EQ (out[1][511], 1.0);
}

TEST_F (NodeFixture, CableSettlesAtItsAmountPlusTheAmountModulation)
{
    CableGainProc cable (&graph);
    cable.prepareToPlay (48000.0, 512);
    connect (cable, 0b01, 0b1);
    cable.setParameter (0, 0.5);
    cable.setParameter (3, 9.0); // ignored

    auto out = run (cable, { 1.0, 0.25 }, 960);
    // The 10 ms ramp has 480 samples at this rate, so sample 478 is one step short and 479 is the
    // first at the full amount.
    EXPECT_LT (out[0][478], 0.5);
    EXPECT_EQ (out[0][479], 0.5);
    EXPECT_EQ (out[1][100], 0.25); // the modulation input is only read

    // A fresh node starts its ramp from the beginning and takes 0.5 directly; the modulation of
    // 0.25 is added to it, giving 0.75.
    CableGainProc modulated (&graph);
    modulated.prepareToPlay (48000.0, 512);
    connect (modulated, 0b11, 0b1);
    modulated.setParameter (0, 0.5);
    out = run (modulated, { 1.0, 0.25 }, 960);
    EXPECT_EQ (out[0][959], 0.75);
}

TEST_F (NodeFixture, SetParameterAfterTheFirstBlockRampsOverFiftyMilliseconds)
{
    CableGainProc cable (&graph);
    cable.prepareToPlay (48000.0, 512);
    connect (cable, 0b01, 0b1);
    cable.setParameter (0, 1.0);
    run (cable, { 1.0, 0.0 }, 1024);
    cable.setParameter (0, 0.0);

    const auto out = run (cable, { 1.0, 0.0 }, 4800);
    // Fifty milliseconds are 2400 samples, so sample 1200 is about halfway. The bounds are wide
    // because the node's own 10 ms ramp follows behind the parameter.
    EXPECT_GT (out[0][1200], 0.3);  // still on its way after 25 ms
    EXPECT_LT (out[0][1200], 0.7);
    EXPECT_EQ (out[0][4799], 0.0);
}

TEST_F (NodeFixture, MixerWeightsDirectAndShaped)
{
    struct Case
    {
        double parameter;
        double modulation; // on input 4 (connected when not 0)
        double expected;   // direct = 1, shaped = 2
    };

    // The output is direct * (1 - mix) + shaped * mix, with the mix limited to 0..1 after the
    // modulation is added. A mix of 0.25 gives 0.75 + 0.5 = 1.25, and 0.5 + 0.75 is limited to 1,
    // which leaves only the shaped 2.0.
    const Case cases[] = {
        { 1.3, 0.0, 2.0 }, { -0.2, 0.0, 1.0 }, { 0.25, 0.0, 1.25 }, { 0.5, 0.75, 2.0 }, { 0.0, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        // A new mixer per case, because a parameter changed on a running one would glide from the
        // previous case's value.
        NLPassthroughMixerProc mixer (&graph);
        mixer.prepareToPlay (48000.0, 512);
        connect (mixer, c.modulation != 0.0 ? 0b11111 : 0b01111, 0b11);
        mixer.setParameter (0, c.parameter);

        const auto out = run (mixer, { 1.0, 1.0, 2.0, 2.0, c.modulation }, 1024, 100);
        EXPECT_EQ (out[0][1023], c.expected) << c.parameter;
        EXPECT_EQ (out[1][1023], c.expected) << c.parameter;
        EXPECT_EQ (out[2][1023], 2.0) << "shaped inputs are only read";
    }
}

TEST_F (NodeFixture, MonoMixerReadsChannelsZeroAndTwoAndLeavesChannelOne)
{
    graph.isStereo = false;
    NLPassthroughMixerProc mixer (&graph);
    mixer.prepareToPlay (48000.0, 512);
    connect (mixer, 0b00101, 0b1);
    mixer.setParameter (0, 0.25);

    // The 7.0 and 3.0 sit on channels that a mono mixer must not use; either of them in the sum
    // would move the result away from 1.25.
    const auto out = run (mixer, { 1.0, 7.0, 2.0, 3.0, 0.0 }, 1024);
    EXPECT_EQ (out[0][1023], 1.25);
    EXPECT_EQ (out[1][1023], 7.0);
}

//==============================================================================
namespace
{
/** Hears the dry path or not, as the test says (stands in for the mixer towards node 136). */
struct Listener : plkv::DryPathConsumer
{
    bool ignoresDryPath() const noexcept override { return ignoring; }
    bool ignoring = true;
};
} // namespace

// The mixer tells its dry-path source that it does not hear it only while the direct factor
// rests at 0 and nothing could raise it in the next block.
TEST_F (NodeFixture, MixerIgnoresTheDryPathOnlyWhileFullyShapedAndSettled)
{
    struct Case
    {
        const char* what;
        double mix;          // set before preparation
        double published;    // set after the last block (NaN: none)
        bool modulated;
        bool expected;
    };

    const double none = std::nan ("");
    const Case cases[] = {
        { "fully shaped", 1.0, none, false, true },
        { "above 1 counts as 1", 1.5, none, false, true },
        { "a mix of 0.9", 0.9, none, false, false },
        { "a new mix waits", 1.0, 0.5, false, false },
        { "a new mix of 1 or more changes nothing", 1.0, 1.2, false, true },
        { "modulated", 1.0, none, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NLPassthroughMixerProc mixer (&graph);
        connect (mixer, c.modulated ? 0b11111 : 0b01111, 0b11);
        // Set before preparation, so the mixer starts out at this mix and needs only its
        // 480-sample ramp, which the run of 512 covers.
        mixer.setParameter (0, c.mix);
        mixer.prepareToPlay (48000.0, 512);

        EXPECT_FALSE (mixer.ignoresDryPath()) << "the graph's delay is not known before the first block";

        run (mixer, { 1.0, 1.0, 2.0, 2.0, 0.0 }, 512);

        // Published but not yet taken by any block. The answer has to look ahead to it: 0.5 would
        // bring the direct signal back, while 1.2 is limited to 1 and changes nothing.
        if (! std::isnan (c.published))
            mixer.setParameter (0, c.published);

        EXPECT_EQ (mixer.ignoresDryPath(), c.expected);
    }

    // While the direct factor glides down to 0 the dry path is still heard.
    NLPassthroughMixerProc mixer (&graph);
    connect (mixer, 0b01111, 0b11);
    mixer.setParameter (0, 0.5);
    mixer.prepareToPlay (48000.0, 512);
    run (mixer, { 1.0, 1.0, 2.0, 2.0, 0.0 }, 512);
    mixer.setParameter (0, 1.0);
    // 512 samples end well inside the 2400-sample glide from 0.5 to 1, so the direct factor is
    // still above 0. The full second run below leaves ample time to settle.
    run (mixer, { 1.0, 1.0, 2.0, 2.0, 0.0 }, 512);
    EXPECT_FALSE (mixer.ignoresDryPath());
    run (mixer, { 1.0, 1.0, 2.0, 2.0, 0.0 }, 48000);
    EXPECT_TRUE (mixer.ignoresDryPath());
}

// A mix that arrives after the idle dry path has passed its block through (a host write from
// another thread in between) waits for the next block: no passed-through sample is ever mixed in.
TEST_F (NodeFixture, MixerHoldsItsMixWhileTheDryPathIsNotAligned)
{
    Listener listener;
    plkv::PhaseCompensationProc dry (&graph);
    dry.setConsumer (&listener);
    dry.numConnectedInputs = 2;
    dry.numConnectedOutputs = 2;
    dry.configure (2, 1, false);
    dry.prepareToPlay (48000.0, 256);

    NLPassthroughMixerProc mixer (&graph);
    mixer.setDryPathSource (&dry);
    connect (mixer, 0b01111, 0b11);
    mixer.setParameter (0, 1.0);
    mixer.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<double> buffer (5, 256);

    auto block = [&]
    {
        for (int ch = 0; ch < 5; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch < 2 ? 1.0 : (ch < 4 ? 2.0 : 0.0), 256);

        // The dry path has to run before the mixer in each block, because the mixer decides by the
        // state its source is in for this same block whether a new mix may be taken.
        dry.processBlock (buffer, midi);
        mixer.processBlock (buffer, midi);
        return std::vector<double> (buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
    };

    for (int b = 0; b < 4; ++b) // past the shaped factor's first glide
        block();

    ASSERT_TRUE (dry.isIdle());

    // The listener still reports that the dry path is ignored, so the source stays idle in the
    // next block while the mixer already has a new mix waiting.
    mixer.setParameter (0, 0.5); // lands after the dry path's block, before the mixer's
    const auto held = block();
    EXPECT_EQ (held, std::vector<double> (256, 2.0)) << "the shaped signal alone";
    float pending = 0.0f;
    // The mix is held back, not dropped: it is still waiting to be taken by a later block.
    EXPECT_TRUE (mixer.parameter.peekPublishedTarget (pending));

    listener.ignoring = false; // the mixer now tells it, as the product's mixer would
    const auto mixed = block();
    EXPECT_FALSE (dry.isIdle());
    // Only 256 samples of the glide have passed, so the test asks for a first share of the direct
    // signal and not for the final 1.5.
    EXPECT_LT (mixed[255], 2.0) << "the new mix is taken once the dry path is aligned";
}
