/*
 * Drives four analyser nodes and their controller without a host, from audio blocks to the curves
 * in the state tree. A test wires a node with connect, pushes sine blocks through it with feed,
 * then calls publishCurves, which writes a curve as a block of floats that curve reads back.
 * Settings take the other way: a property set on the "analyzer" subtree reaches the nodes through
 * the controller. The last test uses a bare processor instead, to show that curves stay out of the
 * saved state.
 */
#include "modulators/FrequencyAnalyzer.h"
#include "modulators/FrequencyAnalyzerController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "graph/AudioProcessorGraphTS.h"
#include "support/AllocationCounter.h"
#include "support/GraphOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using plkv::FrequencyAnalyzerController;
using plkv::FrequencyAnalyzerProc;
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using Controller = FrequencyAnalyzerController;

/** Four analyser nodes in a graph, bound to an "analyzer" subtree of a state root. */
struct AnalyzerFixture : ::testing::Test
{
    // The nodes are prepared and handed to the controller before setupData, so they are in place
    // when the settings are first applied. The callback counts how often the controller asks for a
    // reroute.
    AnalyzerFixture()
    {
        for (size_t k = 0; k < nodes.size(); ++k)
        {
            nodes[k] = std::make_unique<FrequencyAnalyzerProc> (&graph);
            nodes[k]->prepareToPlay (44100.0, 512);
            controller.nodes[k] = nodes[k].get();
        }

        controller.setupData (root, [this] { ++reroutes; });
    }

    /** Feeds node k blocks of 512 samples of a sine per channel (amplitudes left, right),
        advancing the graph's block time as the owner would. */
    void feed (int k, double seconds, double left, double right, double frequency = 1000.0)
    {
        auto& node = *nodes[static_cast<size_t> (k)];
        juce::AudioBuffer<double> buffer (2, 512);
        juce::MidiBuffer midi;
        // Truncation drops a partial block: 0.5 s gives 43 blocks, or 22016 samples.
        const int blocks = static_cast<int> (seconds * 44100.0 / 512.0);

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                // The phase comes from the running sampleIndex, so the sine goes on without a jump
                // from block to block and from one feed to the next at the same frequency.
                const double s = std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (sampleIndex + i) / 44100.0);
                buffer.setSample (0, i, left * s);
                buffer.setSample (1, i, right * s);
            }

            // The block's start time must be set before processBlock. All nodes share this clock,
            // so feeding one of them moves time on for the others too.
            graph.runningTime = sampleIndex / 44100.0;
            node.processBlock (buffer, midi);
            sampleIndex += 512;
        }
    }

    static void connect (FrequencyAnalyzerProc& node, bool stereo)
    {
        // The mask has bit 0 for left and bit 1 for right, so stereo is 3. Mask and count are set
        // together so that they agree.
        node.connectedInputs = stereo ? 3u : 1u;
        node.numConnectedInputs = stereo ? 2 : 1;
    }

    std::vector<float> curve (int k) const
    {
        // The local var keeps the memory block alive while it is copied. A tree with no curve yet
        // gives an empty vector.
        const auto vd = controller.curveTree (k).getProperty (GK::vd);
        const auto* block = vd.getBinaryData();

        if (block == nullptr)
            return {};

        std::vector<float> v (block->getSize() / sizeof (float));
        block->copyTo (v.data(), 0, block->getSize());
        return v;
    }

    juce::ValueTree analyzer() const { return root.getChildWithName (Controller::analyzerType); }

    // Declaration order matters: the graph refers to the owner and the nodes to the graph, and
    // members are destroyed in reverse.
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph { owner, 512, 44100.0 };
    std::array<std::unique_ptr<FrequencyAnalyzerProc>, 4> nodes;
    juce::ValueTree root { GK::plugindata };
    Controller controller;
    int reroutes = 0;
    long long sampleIndex = 0;
};

float peakOf (const std::vector<float>& v)
{
    // The stand-by value for an empty curve lies far below the -200 dB that real points can read.
    return v.empty() ? -1000.0f : *std::max_element (v.begin(), v.end());
}

/** The curve point nearest 1 kHz over 50 Hz … 15 kHz in 400 points: 399 · ln 20 / ln 300. */
constexpr long oneKilohertzPoint = 209;

long peakPoint (const std::vector<float>& v)
{
    // The first of equal maxima wins, so a flat curve gives 0.
    return static_cast<long> (std::max_element (v.begin(), v.end()) - v.begin());
}
} // namespace

TEST_F (AnalyzerFixture, SetupWritesTheSubtreeAndSwitchesOnlyThePostAnalyser)
{
    const auto tree = analyzer();
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (static_cast<int> (tree[GK::analyzertilt]), 0);
    EXPECT_EQ (static_cast<double> (tree[GK::filterviewrange]), 20.0);
    EXPECT_EQ (static_cast<int> (tree[GK::analyzerresolution]), 1);
    EXPECT_EQ (static_cast<double> (tree[GK::analyzerdecay]), 10.0);
    EXPECT_FALSE (static_cast<bool> (tree[GK::analyzerpreenabled]));
    EXPECT_TRUE (static_cast<bool> (tree[GK::analyzerpostenabled]));

    const juce::Identifier children[] = { GK::freqrange, GK::gainrange, GK::anlzdatapre, GK::anlzdatapre1, GK::anlzdatapost,
                                          GK::anlzdatapost1, PK::anlzdatadyna, PK::anlzdatadyna1, PK::anlzdatadynb, PK::anlzdatadynb1 };
    // The two ranges come first, then a pair of curve trees for each of the four analysers: 2 + 4
    // * 2 = 10. The checks below address the ranges by index 0 and 1.
    ASSERT_EQ (tree.getNumChildren(), 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (tree.getChild (i).getType(), children[i]) << i;

    EXPECT_EQ (static_cast<double> (tree.getChild (0)[GK::min]), 50.0);
    EXPECT_EQ (static_cast<double> (tree.getChild (0)[GK::max]), 15000.0);
    EXPECT_EQ (static_cast<double> (tree.getChild (1)[GK::minwidth]), 0.2);

    // Setup calls back four times; the single switch flipped further down adds one more.
    EXPECT_EQ (reroutes, 4);
    EXPECT_FALSE (controller.enabled[0].load());
    EXPECT_TRUE (controller.enabled[1].load());

    for (const auto& node : nodes)
    {
        // Resolution 1 stands for 4096 << 1 = 8192.
        EXPECT_EQ (node->analyzer->fftSize.load(), 8192);
        EXPECT_EQ (node->analyzer->decay.load(), 10.0f);
        // Even the switched-off nodes are still active here, because it is publishCurves that
        // turns them off.
        EXPECT_TRUE (node->analyzer->active.load());
    }

    analyzer().setProperty (PK::analyzerdynbenabled, true, nullptr);
    EXPECT_TRUE (controller.enabled[3].load());
    EXPECT_EQ (reroutes, 5);

    // A second setup on the same root reuses the subtree.
    Controller again;
    // This controller has no nodes and no callback, and setup must cope with both.
    again.setupData (root, {});
    EXPECT_EQ (root.getNumChildren(), 1);
    EXPECT_EQ (analyzer().getNumChildren(), 10);
}

TEST_F (AnalyzerFixture, ResolutionClampsAndCorruptSettingsLeaveTheOldValue)
{
    auto tree = analyzer();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // The rows run in order and build on each other. Out-of-range numbers clamp to 0 or 3, and 2.9
    // truncates to 2, giving 4096 << 2 = 16384. NaN and infinity are not clamped but keep that
    // 16384, and the last row shows that a good value still gets through.
    const std::tuple<juce::var, int> resolutions[] = {
        { 0, 4096 }, { 3, 32768 }, { 2, 16384 }, { 7, 32768 }, { -1, 4096 }, { 2.9, 16384 }, { nan, 16384 }, { inf, 16384 }, { 1, 8192 },
    };

    for (const auto& [value, size] : resolutions)
    {
        tree.setProperty (GK::analyzerresolution, value, nullptr);

        for (const auto& node : nodes)
            EXPECT_EQ (node->analyzer->fftSize.load(), size) << value.toString();
    }

    // Refused values leave the 5 from the first row in place. 1.0e300 is finite as a double but
    // too large for a float, so it is refused like infinity, while 0 is a valid decay.
    const std::tuple<juce::var, float> decays[] = {
        { 5.0, 5.0f }, { -3.0, 5.0f }, { nan, 5.0f }, { inf, 5.0f }, { 1.0e300, 5.0f }, { 0.0, 0.0f }, { 30, 30.0f },
    };

    for (const auto& [value, decay] : decays)
    {
        tree.setProperty (GK::analyzerdecay, value, nullptr);

        for (const auto& node : nodes)
            EXPECT_EQ (node->analyzer->decay.load(), decay) << value.toString();
    }
}

TEST_F (AnalyzerFixture, TheDefaultStatePublishesOnlyThePostCurveVdThenTimestamp)
{
    for (auto& node : nodes)
        connect (*node, true);

    std::vector<juce::Identifier> order;
    // Tree listeners are called synchronously, so the recorded keys give the exact order of the
    // writes. With vd first, a listener that waits for the timestamp finds the new curve already
    // there.
    struct Recorder : juce::ValueTree::Listener
    {
        std::vector<juce::Identifier>* order;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& key) override { order->push_back (key); }
    } recorder;
    recorder.order = &order;
    // JUCE attaches a listener to this ValueTree object, not to the shared data, so a temporary
    // from curveTree would lose it at once.
    auto postTree = controller.curveTree (Controller::post);
    postTree.addListener (&recorder);

    // The pre node is unwired; the post node analyses; publishing switches pre's `active` off.
    nodes[Controller::pre]->numConnectedInputs = 0;
    // Nothing has been fed yet; this call is needed to bring the active flags in line with the
    // switches and the wiring.
    controller.publishCurves();
    feed (Controller::post, 0.5, 0.5, 0.5);
    feed (Controller::dyna, 0.5, 0.5, 0.5); // switched off: inactive after the first publication
    controller.publishCurves();

    const auto post = curve (Controller::post);
    ASSERT_EQ (post.size(), 400u);
    EXPECT_EQ (controller.curveTree (Controller::post).getProperty (GK::vd).getBinaryData()->getSize(), 1600u);
    EXPECT_EQ (order, (std::vector<juce::Identifier> { GK::vd, GK::timestamp }));

    const double timestamp = controller.curveTree (Controller::post)[GK::timestamp];
    // The last post block starts at 42 * 512 / 44100 = 0.488 s. The dyna feed then moves
    // sampleIndex on to 44032, which makes the upper bound 0.998 s.
    EXPECT_GT (timestamp, 0.4);
    EXPECT_LE (timestamp, sampleIndex / 44100.0);

    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FALSE (controller.curveTree (k, true).hasProperty (GK::vd)) << k;

        if (k != Controller::post)
        {
            EXPECT_FALSE (controller.curveTree (k).hasProperty (GK::vd)) << k;
        }
    }

    // A -6 dBFS sine at 1 kHz peaks there; the spline smooths over about three bins per point.
    EXPECT_NEAR (peakPoint (post), oneKilohertzPoint, 1);
    EXPECT_GT (peakOf (post), -20.0f);
    EXPECT_LT (peakOf (post), -6.0f);

    // Nothing new: nothing published again.
    order.clear();
    controller.publishCurves();
    EXPECT_TRUE (order.empty());
    postTree.removeListener (&recorder);
}

TEST_F (AnalyzerFixture, ARightOnlySignalReadsSixDecibelsLowerInStereoAndIsMissedInMono)
{
    auto& node = *nodes[Controller::post];
    // A decay far above the default 10 keeps the louder curve of one feed from lingering in the
    // next reading.
    analyzer().setProperty (GK::analyzerdecay, 1000.0, nullptr);

    connect (node, true);
    feed (Controller::post, 0.6, 0.5, 0.5);
    controller.publishCurves();
    const float both = peakOf (curve (Controller::post));

    // 0.6 s is 51 blocks or 26112 samples, over three transforms of 8192, so the earlier signal
    // has left the window. Stereo reads like the mean of both channels: 0.25 instead of 0.5, which
    // is 20 * log10 (2) = 6.02 dB less.
    feed (Controller::post, 0.6, 0.0, 0.5);
    controller.publishCurves();
    const float rightOnly = peakOf (curve (Controller::post));
    EXPECT_NEAR (both - rightOnly, 6.02f, 0.05f);

    connect (node, false);
    feed (Controller::post, 0.6, 0.0, 0.5);
    controller.publishCurves();
    EXPECT_LT (peakOf (curve (Controller::post)), -150.0f) << "mono analyses the left channel alone";
}

TEST_F (AnalyzerFixture, AnUnusableFrequencyRangePublishesNothingUntilItIsMended)
{
    connect (*nodes[Controller::post], true);
    // This is the sole feed of the test. The curve published at the end comes from it, so the
    // refused attempts must not use up the pending analysis.
    feed (Controller::post, 0.3, 0.5, 0.5);
    auto range = analyzer().getChildWithName (GK::freqrange);

    // Zero and negative minima have no logarithm, and 0.5 Hz is refused although positive. Empty
    // and reversed ranges, non-finite limits and a maximum beyond float range fail as well.
    const std::pair<double, double> refused[] = {
        { 0.0, 15000.0 }, { -50.0, 15000.0 }, { 0.5, 100.0 }, { 500.0, 500.0 }, { 800.0, 100.0 },
        { std::numeric_limits<double>::quiet_NaN(), 100.0 }, { 50.0, std::numeric_limits<double>::infinity() }, { 50.0, 1.0e300 },
    };

    for (const auto& [lo, hi] : refused)
    {
        range.setProperty (GK::min, lo, nullptr);
        range.setProperty (GK::max, hi, nullptr);
        // Publishing waits until both limits are set, so no mix of an old and a new limit is
        // judged.
        controller.publishCurves();
        EXPECT_FALSE (controller.curveTree (Controller::post).hasProperty (GK::vd)) << lo << " " << hi;
    }

    // A range far beyond Nyquist is usable: the points past the last bin read -200 dB.
    range.setProperty (GK::min, 50.0, nullptr);
    range.setProperty (GK::max, 1.0e30, nullptr);
    controller.publishCurves();
    const auto v = curve (Controller::post);
    ASSERT_EQ (v.size(), 400u);
    EXPECT_EQ (v.back(), -200.0f);

    for (const float x : v)
        ASSERT_TRUE (std::isfinite (x));
}

TEST_F (AnalyzerFixture, ProcessingAllocatesNothingAcrossResolutionChanges)
{
    auto& node = *nodes[Controller::post];
    connect (node, true);
    // Wiring and a first feed come before the counter starts, so the count covers the size changes
    // and the blocks after them.
    feed (Controller::post, 0.1, 0.5, 0.5);

    plkv::test::ScopedAllocationCounter counter;

    // From 8192 the size goes to 32768, 4096, 16384, 8192 and 32768, so it both grows and shrinks.
    for (const int resolution : { 3, 0, 2, 1, 3 })
    {
        // Storing straight into the node leaves the value tree, and whatever it may allocate, out
        // of the count.
        node.analyzer->fftSize = 4096 << resolution; // what the key callback stores
        node.analyzer->decay = static_cast<float> (resolution * 10);
        feed (Controller::post, 0.2, 0.5, 0.5);
    }

    EXPECT_EQ (counter.count(), 0u);
    // The engine takes over the requested size while it processes blocks, so it ends at the last
    // request, 4096 << 3.
    EXPECT_EQ (node.analyzer->engines[0]->fftSize, 32768);
    EXPECT_EQ (node.analyzer->engines[1]->fftSize, 4096) << "the second engine is never fed";
}

TEST_F (AnalyzerFixture, SwitchingToTheLongestTransformGivesAtMostOneFlatCurve)
{
    connect (*nodes[Controller::post], true);
    feed (Controller::post, 0.5, 0.5, 0.5);
    analyzer().setProperty (GK::analyzerresolution, 3, nullptr);
    feed (Controller::post, 512 / 44100.0, 0.0, 0.0); // the next block switches and clears
    controller.publishCurves();

    const auto flat = curve (Controller::post);
    ASSERT_EQ (flat.size(), 400u);
    // A cleared analysis reads -160 dB, unlike the -200 dB of points past the last bin.
    EXPECT_NEAR (peakOf (flat), -160.0f, 1e-3f);

    // Silence gives no further curve; the signal does.
    feed (Controller::post, 0.5, 0.0, 0.0);
    // An unchanged timestamp shows that the next call published nothing, since each publication
    // writes a new one.
    const double before = controller.curveTree (Controller::post)[GK::timestamp];
    controller.publishCurves();
    EXPECT_EQ (static_cast<double> (controller.curveTree (Controller::post)[GK::timestamp]), before);

    // These 22016 samples fill less than one transform of 32768, yet the peak must already stand
    // at its place.
    feed (Controller::post, 0.5, 0.5, 0.5);
    controller.publishCurves();
    EXPECT_NEAR (peakPoint (curve (Controller::post)), oneKilohertzPoint, 1);
    EXPECT_GT (peakOf (curve (Controller::post)), -20.0f);
}

/** The plug-in base with nothing of its own: its state writer is what is tested. */
struct BareProduct : plkv::PluginProcessor
{
    BareProduct() : plkv::PluginProcessor (112) {}
    // These overrides are here because juce::AudioProcessor declares them pure virtual.
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

TEST (FrequencyAnalyzerState, SpectrumCurvesNeverReachASavedState)
{
    // JUCE must be initialised before the processor exists and shut down after it is gone, so this
    // comes first.
    juce::ScopedJuceInitialiser_GUI juce;
    BareProduct processor;
    Controller controller;
    // The subtree goes into the processor's own state, the tree that getStateInformation saves.
    controller.setupData (processor.state, {});

    plkv::FrequencyAnalyzer analyzer;
    analyzer.engines[0]->setRate (44100.0, 20.0);
    std::vector<float> x (44100);

    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (std::sin (0.1 * static_cast<double> (i)));

    // One second of a sine of 0.1 radians per sample, about 702 Hz, goes straight into the first
    // engine, with no graph or node.
    analyzer.engines[0]->push (x.data(), static_cast<int> (x.size()), 0.0);
    analyzer.publishCurves (controller.curveTree (Controller::post), {}, GK::vd, 50.0f, 15000.0f);
    // Without a live curve at this point, its absence from the saved tree would prove nothing.
    ASSERT_TRUE (controller.curveTree (Controller::post).hasProperty (GK::vd));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto tree = plkv::PluginProcessor::readStateTree (saved.getData(), saved.getSize());
    const auto savedAnalyzer = tree.getChildWithName (Controller::analyzerType);

    ASSERT_TRUE (savedAnalyzer.isValid());
    // The setting survives the round trip, so it is the curve data that is left out and not the
    // whole subtree.
    EXPECT_EQ (static_cast<double> (savedAnalyzer[GK::analyzerdecay]), 10.0);
    const auto savedPost = savedAnalyzer.getChildWithName (GK::anlzdatapost);
    ASSERT_TRUE (savedPost.isValid());
    EXPECT_FALSE (savedPost.hasProperty (GK::vd));
    EXPECT_TRUE (controller.curveTree (Controller::post).hasProperty (GK::vd)) << "the live tree keeps it";
}
