/*
 * Drives a whole processor with audio blocks and timer ticks and checks how it follows the host's
 * transport, when a new wiring comes into use and what latency it reports. Two ways of rewiring
 * are told apart: a plain one that is in place as soon as the property is set, and one behind the
 * internal bypass, where the processed path fades out and in again. Runtime plays sines and passes
 * the bypass gain after a block to FadeCounter, which turns the series into numbers of fades.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "support/AllocationCounter.h"
#include "support/ReportedLatency.h"

#include <cmath>

namespace
{
using namespace plkv::test;

/** A host play head with a fixed position. */
struct FakePlayHead : public juce::AudioPlayHead
{
    // An empty result is a host that has no position to give, which is a different case from
    // having no play head set.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        return info;
    }

    bool hasPosition = true;
    PositionInfo info;
};

/** The base's cross-fades seen block by block: how often the processed path faded out and in. */
struct FadeCounter
{
    // Takes the gain once per block, in playing order, and counts turning points. The series 1,
    // 0.5, 0, 0.5, 1 sets falling at the first 0.5, counts a fade-out at the second 0.5 and a
    // fade-in at the last 1. A gain that goes down and stays there leaves fadeOuts at 0.
    void observe (double gain)
    {
        if (gain < last)
            falling = true;

        // A dip that turns back before 0 counts as well, so reachedDry is needed to tell whether
        // the fade was complete.
        if (gain > last && falling)
        {
            ++fadeOuts;
            falling = false;
            rising = true;
        }

        // Must follow the block above: a gain that jumps from 0 to 1 between two calls then counts
        // as a fade-out and a fade-in in one call.
        if (gain == 1.0 && rising)
        {
            ++fadeIns;
            rising = false;
        }

        if (gain == 0.0)
            reachedDry = true;

        last = gain;
    }

    double last = 1.0;
    bool falling = false, rising = false, reachedDry = false;
    int fadeOuts = 0, fadeIns = 0;
};

struct Runtime : public ProductTest
{
    /** Runs a sine in blocks with the timer, for `seconds`, watching the base's fades. */
    std::vector<double> playSine (double seconds, FadeCounter& fades, double frequency = 200.0)
    {
        std::vector<double> out;
        // The loop runs whole blocks, so the result can be longer than asked for: 0.2 s at 48 kHz
        // is 9600 samples, which takes 19 blocks of 512 and returns 9728.
        const int total = static_cast<int> (seconds * rate);

        for (int start = 0; start < total; start += block)
        {
            const auto chunk = run (sine (0.5, frequency, rate, block, 2.0 * juce::MathConstants<double>::pi * frequency * (position + start) / rate));
            out.insert (out.end(), chunk.begin(), chunk.end());
            fades.observe (proc->bypassStage.gain.load());
        }

        position += total;
        return out;
    }

    int position = 0;
};
} // namespace

//==============================================================================
TEST_F (Runtime, HostPositionIsMovedOnByTheSubBlockOffset)
{
    FakePlayHead head;
    head.info.setBpm (120.0);
    head.info.setPpqPosition (8.0);
    head.info.setTimeInSeconds (4.0);
    head.info.setTimeInSamples (192000);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 8 });
    head.info.setIsPlaying (true);
    proc->setPlayHead (&head);
    prepare (48000.0, 512);

    // 256 samples at 48 kHz are 5.33333 ms. At 120 bpm two quarter notes pass per second, so the
    // musical position moves on by 0.0106667.
    proc->subBlockOffset = 256;
    juce::AudioPlayHead::CurrentPositionInfo info;
    ASSERT_TRUE (plkv::fillHostPosition (*proc, info));
    EXPECT_NEAR (info.ppqPosition, 8.0 + 256.0 / 48000.0 * 2.0, 1.0e-12);
    EXPECT_NEAR (info.ppqPosition - 8.0, 0.0106667, 1.0e-7);
    EXPECT_NEAR (info.timeInSeconds, 4.0 + 0.00533333, 1.0e-8);
    EXPECT_EQ (info.timeInSamples, 192256);
    EXPECT_EQ (info.timeSigNumerator, 3);
    EXPECT_EQ (info.timeSigDenominator, 8);
    EXPECT_TRUE (info.isPlaying);

    head.hasPosition = false;
    EXPECT_FALSE (plkv::fillHostPosition (*proc, info));
    EXPECT_EQ (info, juce::AudioPlayHead::CurrentPositionInfo());

    // Also detaches the local head before it goes out of scope. Having no play head must again
    // leave the defaults: 120 bpm, a numerator of 4, not playing.
    proc->setPlayHead (nullptr);
    proc->subBlockOffset = 0;
    EXPECT_FALSE (plkv::fillHostPosition (*proc, info));
    EXPECT_EQ (info.bpm, 120.0);
    EXPECT_EQ (info.timeSigNumerator, 4);
    EXPECT_FALSE (info.isPlaying);
}

TEST_F (Runtime, GraphSeesTheHostTransportOrTheDefaultOne)
{
    FakePlayHead head;
    head.info.setBpm (0.0);
    head.info.setTimeInSeconds (2.0);
    head.info.setIsPlaying (true);
    proc->setPlayHead (&head);
    prepare (48000.0, 480);

    runSilence (480);
    EXPECT_TRUE (proc->graph->hostPositionValid);
    EXPECT_EQ (proc->graph->transportInfo.bpm, 120.0); // a tempo of 0 is no tempo
    EXPECT_TRUE (proc->graph->lastIsPlaying);
    EXPECT_DOUBLE_EQ (proc->graph->blockEndTime, 2.01);

    head.hasPosition = false;
    runSilence (480);
    EXPECT_FALSE (proc->graph->hostPositionValid);
    EXPECT_FALSE (proc->graph->transportInfo.isPlaying);
    EXPECT_TRUE (proc->graph->lastIsPlaying); // kept
    // Two blocks of 480 samples make 0.02 s of processed time, while runningTime has moved on by a
    // single block, 0.01 s.
    EXPECT_NEAR (proc->processedTime.load(), 0.02, 1.0e-12);
    EXPECT_NEAR (proc->graph->runningTime, 0.01, 1.0e-12);
    proc->setPlayHead (nullptr);
}

TEST_F (Runtime, PlainRewiringAppliesBeforeTheNextBlock)
{
    prepare (44100.0, 256);
    settle();

    EXPECT_FALSE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::signalDisplay, 4));
    child (plkv::OscilloscopeKeys::signaldisplay).setProperty (plkv::OscilloscopeKeys::preenabled, true, nullptr);

    // No block and no timer tick needed: the wiring and the render sequence are in place, and
    // the next block renders with them.
    EXPECT_FALSE (proc->rewirePending());
    EXPECT_FALSE (proc->graph->rebuildPending.load());
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::signalDisplay, 4));
    // The graph has the cable already, but the display node learns of it with the next rendered
    // block.
    EXPECT_FALSE (proc->oscilloscopeController.displayNode->isInputConnected (4));
    runSilence (block);
    EXPECT_TRUE (proc->oscilloscopeController.displayNode->isInputConnected (4));

    // A rule: its cable is connected and carries its amount.
    juce::ValueTree rule (GK::cable);
    // The rule is filled in before it is appended, so one change of the tree brings in source,
    // target and amount together. An amp of 50 becomes a target of 0.5.
    rule.setProperty (GK::enabled, true, nullptr);
    rule.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::lfoA, 0), nullptr);
    rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::inputGain, 2), nullptr);
    rule.setProperty (GK::amp, 50.0, nullptr);
    proc->cableListBinding.tree.appendChild (rule, nullptr);
    EXPECT_TRUE (connected (GraphNodeIds::lfoA, 0, GraphNodeIds::firstCable, 0));
    EXPECT_TRUE (connected (GraphNodeIds::firstCable, 0, GraphNodeIds::inputGain, 2));
    EXPECT_FLOAT_EQ (proc->cableNodes[0]->getParameter().getLatestTarget(), 0.5f);
    EXPECT_FALSE (proc->bypassStage.internalBypass.load());
}

TEST_F (Runtime, RewiringBehindTheBypassFadesOnceAndReportsTheNewLatency)
{
    prepare (48000.0, 512);
    settle();
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 6);

    // One counter spans the steady 0.2 s and the 0.5 s with the change, so a stray fade in either
    // part would push the counts above 1.
    FadeCounter fades;
    playSine (0.2, fades);
    setParam (PK::linphaseprocessing, true);
    playSine (0.5, fades);

    EXPECT_EQ (fades.fadeOuts, 1);
    EXPECT_EQ (fades.fadeIns, 1);
    EXPECT_TRUE (fades.reachedDry);
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 145);
    EXPECT_FALSE (proc->rewirePending());
    EXPECT_FALSE (proc->bypassStage.internalBypass.load());
}

TEST_F (Runtime, PresetLoadWhilePlayingFadesOnceAndComesBackWithItsValues)
{
    prepare (48000.0, 512);
    settle();

    // A preset in the presets folder: a louder input, the wavefold engine.
    const auto file = proc->getDataSubfolder ("Presets").getChildFile ("Loud.trnlpreset");
    {
        juce::MemoryBlock bytes;
        // The state is XML text, so the current state with two attributes changed can serve as a
        // preset file.
        proc->getStateInformation (bytes);
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr);
        xml->getChildByName ("params")->setAttribute ("inputgain", 6.0);
        xml->getChildByName ("params")->setAttribute ("shapertype", plkv::shaperType::wavefold);
        ASSERT_TRUE (xml->writeTo (file));
    }

    FadeCounter fades;
    playSine (0.1, fades);

    juce::ValueTree load (GK::loadprogram);
    load.setProperty (GK::filepath, file.getFullPathName(), nullptr);
    proc->guiEvents.appendChild (load, nullptr);
    EXPECT_TRUE (proc->bypassStage.internalBypass.load());

    // No block may render the harmonic engine once the loaded state is in the tree.
    bool harmonicAfterLoad = false;
    std::vector<double> out;

    for (int b = 0; b < 100; ++b)
    {
        // The engine consumes a reset request of its input range with every block it renders.
        const bool loaded = static_cast<int> (proc->params.getProperty (PK::shapertype)) == plkv::shaperType::wavefold;
        auto& range = proc->harmonicController->node->inputRange;
        range.requestReset();
        // 512.0 / rate turns back into 512 samples, or 511 if rounding falls short; playSine runs
        // one block either way.
        const auto chunk = playSine (512.0 / rate, fades);
        out.insert (out.end(), chunk.begin(), chunk.end());

        // loaded was read before the block. If the timer brings in the state after the block is
        // rendered, that block still belonged to the old state and was free to use the harmonic
        // engine.
        if (loaded && ! range.isResetRequested())
            harmonicAfterLoad = true;
    }

    EXPECT_EQ (proc->params.getProperty (GK::progname).toString(), "Loud");
    EXPECT_EQ (static_cast<double> (proc->params.getProperty (PK::inputgain)), 6.0);
    EXPECT_EQ (fades.fadeOuts, 1);
    EXPECT_EQ (fades.fadeIns, 1);
    EXPECT_FALSE (harmonicAfterLoad);
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::wavefold, 0));

    // After the fade-in the output is the louder sine (the default polygon passes it).
    const size_t tail = static_cast<size_t> (0.5 * rate);
    // The 0.5 sine has an rms of about 0.354 and the limit is 1.5 times that, about 0.53, so a
    // load that lost the input gain fails.
    EXPECT_GT (rms (out, out.size() - tail, tail), 0.5 * std::sqrt (0.5) * 1.5);
    file.deleteFile();
}

TEST_F (Runtime, NoAudioRewiresAtTheNextTimerTickWithoutAFade)
{
    prepare (44100.0, 512);
    settle();

    // Audio stops: the timer rewires and prepares on its own once 0.25 s have passed.
    juce::Thread::sleep (300);
    // Changed after the pause, so the single tick below already finds more than 0.25 s without a
    // block.
    setParam (PK::renderquality, plkv::renderQuality::max);
    tick();
    EXPECT_FALSE (proc->rewirePending());
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 7);
    EXPECT_FALSE (proc->bypassStage.internalBypass.load());
}

TEST_F (Runtime, ReadinessForTheBypassReleaseWaitsForTheRewiring)
{
    prepare (44100.0, 512);
    settle();

    EXPECT_TRUE (proc->isReadyForBypassChange());
    setParam (PK::deltamode, true);
    EXPECT_FALSE (proc->isReadyForBypassChange());
    settle();
    EXPECT_TRUE (proc->isReadyForBypassChange());

    // Set by hand to show that a pending rebuild holds back readiness on its own, with no wiring
    // change involved.
    proc->graph->rebuildPending = true;
    EXPECT_FALSE (proc->isReadyForBypassChange());
    tick();
    EXPECT_TRUE (proc->isReadyForBypassChange());
}

TEST_F (Runtime, ChannelCountChangeRewiresForMono)
{
    prepare (44100.0, 256);
    EXPECT_TRUE (proc->graph->isStereo.load());
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 1, GraphNodeIds::harmonic, 1));

    // The third argument selects mono. Preparing again must remove the cable of channel 1 and keep
    // that of channel 0.
    prepare (44100.0, 256, false);
    EXPECT_FALSE (proc->graph->isStereo.load());
    EXPECT_FALSE (connected (GraphNodeIds::inputGain, 1, GraphNodeIds::harmonic, 1));
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::harmonic, 0));
    EXPECT_EQ (proc->graph->getTotalNumInputChannels(), 2);
    EXPECT_EQ (proc->graph->getTotalNumOutputChannels(), 1);
}

TEST_F (Runtime, FloatPathResizesItsScratchOnlyWhenABlockGrows)
{
    prepare (44100.0, 256);
    juce::AudioBuffer<float> buffer (4, 256);
    buffer.clear();
    proc->processBlock (buffer, midi);

    for (const int n : { 1, 17, 255, 256 })
    {
        juce::AudioBuffer<float> b (4, n);
        b.clear();
        // Created after b, so the buffer's own memory is not counted. No size here exceeds the 256
        // samples already processed above, so none may allocate.
        plkv::test::ScopedAllocationCounter counter;
        proc->processBlock (b, midi);
        EXPECT_EQ (counter.count(), 0u) << n;
    }
}
