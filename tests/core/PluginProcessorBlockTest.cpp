/*
 * Sends host blocks through a test product and checks how they reach its processing hook and what
 * comes back: splitting, cleaning of samples, channel layout, bypass fades, latency and memory
 * allocation. The hook is set to a simple known operation, such as adding 1 or a pure delay, so
 * the expected output can be calculated sample by sample. The tests prepare the product before the
 * first block. The order of the bypass switch and prepareToPlay matters: a bypass set before it
 * starts fully dry, one set after it starts a fade. Signals longer than a block go through run,
 * whose callback changes settings at block boundaries.
 */
#include "PluginProcessorTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace plkv;
using namespace plkv::test;

namespace
{
struct BlockFixture : public ::testing::Test
{
    // Keeps JUCE's message system alive for the length of one test. The member can share its name
    // with the namespace because a name before :: is looked up among namespaces and types only.
    juce::ScopedJuceInitialiser_GUI juce;
};

// The fixed seed makes each run repeat the same samples, which lie from -0.5 up to but not
// including 0.5.
std::vector<double> noise (int n, juce::int64 seed = 7)
{
    juce::Random r (seed);
    std::vector<double> v ((size_t) n);

    for (auto& x : v)
        x = r.nextDouble() - 0.5;

    return v;
}

/** Runs a mono signal on both main channels (side-chain silent) in host blocks of `block`
    samples; `beforeBlock` runs before each block with its first sample index. Returns channel 0. */
template <typename T>
std::vector<double> run (TestProduct& proc, const std::vector<double>& input, int block,
                         const std::function<void (int)>& beforeBlock = {})
{
    const int total = (int) input.size();
    std::vector<double> out ((size_t) total);
    juce::AudioBuffer<T> buffer (4, block);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);

        // Runs before the block is filled and processed, so a setting changed here applies from
        // sample index start on. An event is met only if its index is a multiple of the block
        // size.
        if (beforeBlock)
            beforeBlock (start);

        // The last block may be shorter. The final argument keeps the memory already allocated,
        // and the clear that follows removes the previous output and keeps the side-chain channels
        // silent.
        buffer.setSize (4, n, false, false, true);
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, static_cast<T> (input[(size_t) (start + i)]));

        proc.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            out[(size_t) (start + i)] = static_cast<double> (buffer.getSample (0, i));
    }

    return out;
}

// Goes through the host's parameter, as automation would. It only sets the value; the product acts
// on it in the next processBlock or prepareToPlay.
void setBypass (TestProduct& proc, bool on)
{
    proc.hostParams[0]->setValue (on ? 1.0f : 0.0f);
}
} // namespace

//==============================================================================
TEST_F (BlockFixture, LongHostBlockReachesTheHookInPreparedPiecesWithItsMidiMoved)
{
    TestProduct proc;
    proc.prepareToPlay (44100.0, 1024);

    juce::AudioBuffer<double> buffer (4, 2500);
    buffer.clear();
    juce::MidiBuffer midi;
    // The events fall into one piece each. Positions become relative to the piece: 1500 - 1024 =
    // 476 in the second, and 2499 - 2048 = 451 in the third, the last sample of its 452.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 61, 0.5f), 1500);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, 0.5f), 2499);
    const auto hostMidiBefore = midi.getNumEvents();

    proc.processBlock (buffer, midi);

    ASSERT_EQ (proc.hookCalls, 3);
    EXPECT_EQ (proc.blockSizes[0], 1024);
    EXPECT_EQ (proc.blockSizes[1], 1024);
    EXPECT_EQ (proc.blockSizes[2], 452);
    EXPECT_EQ (proc.blockOffsets[0], 0);
    EXPECT_EQ (proc.blockOffsets[1], 1024);
    EXPECT_EQ (proc.blockOffsets[2], 2048);

    ASSERT_EQ (proc.midiEvents.size(), 3u);
    EXPECT_EQ (proc.midiEvents[0].call, 0);
    EXPECT_EQ (proc.midiEvents[0].position, 10);
    EXPECT_EQ (proc.midiEvents[1].call, 1);
    EXPECT_EQ (proc.midiEvents[1].position, 476);
    EXPECT_EQ (proc.midiEvents[2].call, 2);
    EXPECT_EQ (proc.midiEvents[2].position, 451);
    EXPECT_EQ (midi.getNumEvents(), hostMidiBefore); // the host's MIDI is left as it came

    // The next host block fits and starts at its own beginning.
    juce::AudioBuffer<double> small (4, 512);
    small.clear();
    proc.processBlock (small, midi);
    EXPECT_EQ (proc.blockSizes[3], 512);
    EXPECT_EQ (proc.blockOffsets[3], 0);
    // The offset has to be back at 0, or positions in a block that needs no splitting would be
    // counted from the last piece of the block before.
    EXPECT_EQ (proc.subBlockOffset, 0);
}

TEST_F (BlockFixture, EmptyHostBlockIsIgnored)
{
    TestProduct proc;
    proc.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (4, 0);
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi);
    EXPECT_EQ (proc.hookCalls, 0);
}

//==============================================================================
template <typename T>
void checkSanitisingAroundTheHook()
{
    TestProduct proc;
    proc.prepareToPlay (44100.0, 64);
    proc.captureView = true;

    using L = std::numeric_limits<T>;
    // The two lists match by index. Values that are not finite become 0 and not the limit, so an
    // infinity turns into silence, while finite values are cut to 1000 on either side. The
    // smallest denormal and negative zero both become plain zero.
    const T in[] = { L::quiet_NaN(), L::infinity(), -L::infinity(), T (-0.0), L::denorm_min(), T (1e6), T (-1e6), T (0.5) };
    const double expected[] = { 0, 0, 0, 0, 0, 1000, -1000, 0.5 };
    constexpr int n = 8;

    juce::AudioBuffer<T> buffer (4, n);
    buffer.clear();

    for (int i = 0; i < n; ++i)
        buffer.setSample (0, i, in[i]);

    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi);

    for (int i = 0; i < n; ++i)
    {
        const auto out = buffer.getSample (0, i);
        EXPECT_EQ ((double) out, expected[i]) << i;
        // Needed besides the comparison above, because -0.0 equals 0.0 and would pass it.
        EXPECT_FALSE (std::signbit (out) && out == T (0)) << i;
    }

    // A hook that writes NaN and 5000 still gives clean output.
    proc.hookMode = HookMode::writeHostile;
    buffer.clear();
    proc.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), T (0));
    EXPECT_EQ (buffer.getSample (0, 1), T (1000));
    EXPECT_EQ (buffer.getSample (1, 1), T (1000));
}

TEST_F (BlockFixture, SamplesAreSanitisedOnTheWayInAndOutInFloat) { checkSanitisingAroundTheHook<float>(); }
TEST_F (BlockFixture, SamplesAreSanitisedOnTheWayInAndOutInDouble) { checkSanitisingAroundTheHook<double>(); }

TEST_F (BlockFixture, HookSeesADoubleDenormalAsZero)
{
    TestProduct proc;
    proc.prepareToPlay (44100.0, 64);
    proc.captureView = true;
    juce::AudioBuffer<double> buffer (4, 4);
    buffer.clear();
    // Not zero, but below the smallest normal double of about 2.2e-308. The test reads the
    // captured hook view, as the output is cleaned once more and could not show what the hook
    // received.
    buffer.setSample (0, 2, 1e-310);
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi);
    EXPECT_EQ (proc.lastViewDouble.getSample (0, 2), 0.0);
    EXPECT_FALSE (std::signbit (proc.lastViewDouble.getSample (0, 2)));
}

//==============================================================================
TEST_F (BlockFixture, HookViewHasTheOutputChannelsThenAsManySideChainChannels)
{
    struct Case
    {
        int out, in, side;
        std::vector<double> view; // value seen on each hook channel; buffer channel k carries k + 1
    };

    // A mono input or mono side-chain is repeated on both channels of a stereo view, and a missing
    // side-chain gives silence. With one output, buffer channels 1 and 2 hold the side-chain pair
    // with the values 2 and 3, hence 5.
    const std::vector<Case> cases {
        { 2, 2, 2, { 1, 2, 3, 4 } },
        { 2, 2, 1, { 1, 2, 3, 3 } },
        { 2, 2, 0, { 1, 2, 0, 0 } },
        { 2, 1, 2, { 1, 1, 2, 3 } },
        { 2, 1, 1, { 1, 1, 2, 2 } },
        { 2, 1, 0, { 1, 1, 0, 0 } },
        { 1, 1, 2, { 1, 5 } }, // the side-chain pair summed, not averaged
        { 1, 1, 1, { 1, 2 } },
        { 1, 1, 0, { 1, 0 } },
    };

    auto setOf = [] (int channels) {
        return channels == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (channels);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "out " << c.out << " in " << c.in << " side " << c.side);
        TestProduct proc;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (setOf (c.in));
        layout.inputBuses.add (setOf (c.side));
        layout.outputBuses.add (setOf (c.out));
        ASSERT_TRUE (proc.setBusesLayout (layout));
        proc.prepareToPlay (44100.0, 32);
        proc.captureView = true;

        // Inputs and outputs share one buffer, so it needs room for the larger side. With two
        // outputs, one input and no side-chain, the second channel holds 2 but is no input; the
        // view must show 1 there, copied from the first.
        const int numChannels = std::max (c.in + c.side, c.out);
        juce::AudioBuffer<double> buffer (numChannels, 16);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < 16; ++i)
                buffer.setSample (ch, i, ch + 1.0);

        juce::MidiBuffer midi;
        proc.processBlock (buffer, midi);

        ASSERT_EQ (proc.lastViewDouble.getNumChannels(), (int) c.view.size());

        for (int ch = 0; ch < (int) c.view.size(); ++ch)
            for (int i = 0; i < 16; i += 5)
                EXPECT_EQ (proc.lastViewDouble.getSample (ch, i), c.view[(size_t) ch]) << "view channel " << ch;
    }
}

//==============================================================================
template <typename T>
void checkBypassFadeLength (double rate, int expectedLength)
{
    SCOPED_TRACE (testing::Message() << "rate " << rate);
    TestProduct proc;
    proc.hookMode = HookMode::addOne; // processed = input + 1, dry = input
    proc.prepareToPlay (rate, 256);
    EXPECT_DOUBLE_EQ (proc.bypassStage.fadeLength, (double) expectedLength);

    // With silent input the dry path adds nothing, so the output is the gain of the processed path
    // itself. The extra 2000 samples leave 1488 fully dry ones after the 512 before the fade.
    const std::vector<double> silence ((size_t) (expectedLength + 2000), 0.0);
    int rebuildsAtFadeEnd = -1;

    const auto out = run<T> (proc, silence, 256, [&] (int start) {
        if (start == 512)
            setBypass (proc, true);

        if (start > 512 && rebuildsAtFadeEnd < 0 && proc.rebuildCalls > 0)
            rebuildsAtFadeEnd = start;
    });

    // Fully processed before, the linear ramp down over the fade, fully dry from then on.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out[(size_t) i], 1.0) << i;

    // The first fade sample still has full gain, and zero is reached on the sample after the last
    // one, where the exact check below takes over.
    for (int i = 0; i < expectedLength; ++i)
        ASSERT_NEAR (out[(size_t) (512 + i)], 1.0 - (double) i / expectedLength, 1e-4) << i;

    for (size_t i = (size_t) (512 + expectedLength); i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0) << i;

    EXPECT_EQ (proc.rebuildCalls, 1);
    // Start of the block that holds the last fade sample. For 2205 samples, 2204 / 256 is 8 in
    // whole blocks, so it starts at 512 + 2048 = 2560 and the callback first sees the rebuild at
    // 2816.
    const int fadeEndBlockStart = 512 + ((expectedLength - 1) / 256) * 256;
    EXPECT_EQ (rebuildsAtFadeEnd, fadeEndBlockStart + 256); // seen before the block after it
    EXPECT_TRUE (proc.bypassStage.isFullyDry());
}

TEST_F (BlockFixture, BypassFadesLast50msAtEachRate)
{
    for (const auto& [rate, length] : { std::pair { 44100.0, 2205 }, std::pair { 48000.0, 2400 }, std::pair { 96000.0, 4800 } })
    {
        checkBypassFadeLength<double> (rate, length);
        checkBypassFadeLength<float> (rate, length);
    }
}

template <typename T>
void checkDryPathAlignedToLatency (double tolerance)
{
    TestProduct proc;
    // The hook delays its input by the latency, and the dry path has to do the same. Mixing two
    // equal signals gives the same signal at any gain, so the expected output does not depend on
    // the fade, and a shift of either path shows up as an error.
    proc.hookMode = HookMode::pureDelay;
    proc.setTestLatency (300);
    proc.prepareToPlay (48000.0, 256);

    const auto input = noise (20000);

    // Bypass on, fully dry, off again, and a turnaround in the middle of a fade.
    const auto out = run<T> (proc, input, 256, [&] (int start) {
        if (start == 1024)
            setBypass (proc, true);
        if (start == 6144)
            setBypass (proc, false);
        if (start == 11264)
            setBypass (proc, true);
        // Only 1024 samples of the 2400-sample fade have passed by now, so the direction changes
        // before the path is fully dry.
        if (start == 12288)
            setBypass (proc, false);
    });

    // Whatever the state of the fade, the output is the input delayed by the latency.
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double expected = i < 300 ? 0.0 : input[i - 300];
        ASSERT_NEAR (out[i], expected, tolerance) << i;
    }
}

TEST_F (BlockFixture, DryPathIsAlignedToTheReportedLatencyDuringFadesInDouble) { checkDryPathAlignedToLatency<double> (1e-12); }
TEST_F (BlockFixture, DryPathIsAlignedToTheReportedLatencyDuringFadesInFloat) { checkDryPathAlignedToLatency<float> (1e-5); }

TEST_F (BlockFixture, ResumedProcessingWaitsForTheLatencyBeforeFadingIn)
{
    TestProduct proc;
    proc.hookMode = HookMode::pureDelayPlusOne; // processed = delayed input + 1
    proc.setTestLatency (300);
    proc.prepareToPlay (48000.0, 256);
    setBypass (proc, true);
    // Preparing again with bypass already on takes the dry state over at once; without this call
    // the switch above would start a fade from the processed path.
    proc.prepareToPlay (48000.0, 256); // starts fully dry, without a fade

    const auto input = noise (8192);
    int hookCallsWhileDry = -1;

    const auto out = run<double> (proc, input, 256, [&] (int start) {
        if (start == 1024)
        {
            hookCallsWhileDry = proc.hookCalls;
            setBypass (proc, false);
        }
    });

    EXPECT_EQ (hookCallsWhileDry, 0); // fully bypassed: the hook is not called

    // The processed signal is the delayed input plus 1, so taking the delayed input away leaves
    // the gain of the processed path: 0 when dry, 1 when fully processed.
    auto processedShare = [&] (size_t i) { return out[i] - (i < 300 ? 0.0 : input[i - 300]); };

    // Dry (delayed input) up to the release and for the 300 samples that fill the latency, which
    // end inside the second block after the release.
    for (size_t i = 0; i < 1024 + 300; ++i)
        ASSERT_NEAR (processedShare (i), 0.0, 1e-12) << i;

    // Then, from the first aligned sample on, a 2400-sample linear fade to the processed path.
    for (size_t k = 0; k < 2400; ++k)
        ASSERT_NEAR (processedShare (1324 + k), (double) k / 2400.0, 1e-9) << k;

    for (size_t i = 1324 + 2400; i < out.size(); ++i)
        ASSERT_NEAR (processedShare (i), 1.0, 1e-12) << i;
}

// The product hears of every block that ran entirely on the dry path, and of no other: in each
// block either the hook ran (processing, fades, the wait for the latency) or the block was dry.
TEST_F (BlockFixture, EveryBlockFullyOnTheDryPathIsReportedAndNoOther)
{
    TestProduct proc;
    proc.setTestLatency (300);
    proc.prepareToPlay (48000.0, 256);

    const std::vector<double> silence (256 * 40, 0.0);
    int hooksBefore = 0, dryBefore = 0, dryBlocks = 0;

    // Called before a block, so it judges the one before it, by how far the two counters have
    // moved since the last call. At start 0 there is no earlier block, and only the counters are
    // noted.
    auto checkLastBlock = [&] (int start)
    {
        if (start > 0)
        {
            const int hooks = proc.hookCalls - hooksBefore;
            const int dry = proc.dryBlocks - dryBefore;
            EXPECT_EQ (hooks + dry, 1) << "block at " << start - 256;
            EXPECT_TRUE (dry == 0 || proc.bypassStage.isFullyDry()) << "block at " << start - 256;
            dryBlocks += dry;
        }

        hooksBefore = proc.hookCalls;
        dryBefore = proc.dryBlocks;
    };

    run<double> (proc, silence, 256, [&] (int start)
    {
        checkLastBlock (start);

        if (start == 256 * 4)
            setBypass (proc, true);

        if (start == 256 * 25)
            setBypass (proc, false);
    });

    // The callback does not run after the final block, so that block is checked here.
    checkLastBlock (256 * 40);

    // The fade of 2400 samples from sample 1024 ends inside block 13: blocks 14 to 24 are dry.
    EXPECT_EQ (dryBlocks, 11);
}

TEST_F (BlockFixture, BypassReleasedMidFadeTurnsAroundWithAFullLengthFade)
{
    TestProduct proc;
    proc.hookMode = HookMode::addOne;
    proc.prepareToPlay (44100.0, 100);

    const std::vector<double> silence (6000, 0.0);
    const auto out = run<double> (proc, silence, 100, [&] (int start) {
        if (start == 0)
            setBypass (proc, true);
        if (start == 1000)
            setBypass (proc, false);
    });

    // After 1000 of 2205 samples the gain is about 0.547. The way back starts from there and takes
    // the full 2205 samples, not just the 1000 already used, so the gain rises more slowly than it
    // fell and does not jump at the turn.
    const double gainAtTurn = 1.0 - 1000.0 / 2205.0;
    EXPECT_NEAR (out[1000], gainAtTurn, 1e-9);

    for (size_t k = 0; k < 2205; ++k)
        ASSERT_NEAR (out[1000 + k], gainAtTurn + (1.0 - gainAtTurn) * (double) k / 2205.0, 1e-9) << k;

    EXPECT_LT (out[1000 + 2204], 1.0);
    EXPECT_EQ (out[1000 + 2205], 1.0);
    EXPECT_EQ (proc.rebuildCalls, 1); // only the fade that ended
}

TEST_F (BlockFixture, FullyBypassedOutputIsTheInputDelayedAndMidiUntouched)
{
    TestProduct proc;
    proc.hookMode = HookMode::addOne;
    proc.setTestLatency (37);
    setBypass (proc, true);
    proc.prepareToPlay (44100.0, 128);

    const auto input = noise (1000);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 3);

    juce::AudioBuffer<double> buffer (4, 128);
    std::vector<double> out;

    for (int start = 0; start < 1000; start += 128)
    {
        const int n = std::min (128, 1000 - start);
        buffer.setSize (4, n, false, false, true);
        buffer.clear();

        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, input[(size_t) (start + i)]);

        // The same MIDI buffer goes in with each block, so the count of 1 at the end shows that no
        // block removed or added an event.
        proc.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
    }

    EXPECT_EQ (proc.hookCalls, 0);
    EXPECT_EQ (midi.getNumEvents(), 1);

    // Exact equality is possible because a fully dry block is a plain delayed copy, with no gain
    // applied.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i < 37 ? 0.0 : input[i - 37]) << i;
}

TEST_F (BlockFixture, LatencyChangeMovesTheDryPathWithoutTouchingProcessedOutput)
{
    TestProduct proc;
    proc.hookMode = HookMode::addOne;
    proc.prepareToPlay (44100.0, 64);

    const auto input = noise (640);
    const auto out = run<double> (proc, input, 64, [&] (int start) {
        // The hook does not delay anything in this mode, so the new latency concerns only the
        // reading point of the dry path. The output stays the input plus 1, without a gap or fade.
        if (start == 320)
            proc.setTestLatency (100);
    });

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_DOUBLE_EQ (out[i], input[i] + 1.0) << i;

    EXPECT_EQ (proc.bypassStage.dryDelay, 100);
    // The dry path records its input while processing is on. By the change it held 320 samples,
    // more than the 100 now needed, so it has nothing to wait for.
    EXPECT_EQ (proc.bypassStage.dryDelayDouble[0].getWarmUpRemaining(), 0); // the history was already there
}

// While fully bypassed, a new latency moves the dry path by cross-fading the reads at the old
// and the new delay over the fade length: no silence, no restart, the new delay afterwards.
TEST_F (BlockFixture, LatencyChangeWhileBypassedCrossFadesTheDryPathToTheNewDelay)
{
    TestProduct proc;
    proc.setTestLatency (37);
    setBypass (proc, true);
    proc.prepareToPlay (44100.0, 64);
    const int fade = static_cast<int> (proc.bypassStage.fadeLength);
    ASSERT_EQ (fade, 2205);

    // A multiple of the block size, as the callback would otherwise never meet this index.
    constexpr int change = 6400;
    const int total = change + 2 * fade + 640;
    std::vector<double> input ((size_t) total);

    for (int i = 0; i < total; ++i)
        input[(size_t) i] = std::sin (0.01 * i) + 2.0; // never 0: a restart would show

    const auto out = run<double> (proc, input, 64, [&] (int start) {
        if (start == change)
            proc.setTestLatency (100);
    });

    for (int i = 37; i < change; ++i)
        ASSERT_DOUBLE_EQ (out[(size_t) i], input[(size_t) (i - 37)]) << i;

    for (int i = change; i < change + fade; ++i)
    {
        // Weight of the new delay. Unlike the bypass ramp it has already moved on the first
        // sample, to 1/2205, and reaches 1 on the last sample of the fade, so the next one comes
        // from the new delay alone.
        const double a = static_cast<double> (i - change + 1) / fade;
        ASSERT_NEAR (out[(size_t) i], (1.0 - a) * input[(size_t) (i - 37)] + a * input[(size_t) (i - 100)], 1.0e-12) << i;
    }

    for (int i = change + fade; i < total; ++i)
        ASSERT_DOUBLE_EQ (out[(size_t) i], input[(size_t) (i - 100)]) << i;
}

TEST_F (BlockFixture, HostBufferMarkedClearGivesASilentDryPath)
{
    TestProduct proc;
    proc.hookMode = HookMode::addOne;
    proc.prepareToPlay (44100.0, 64);
    // Set after prepareToPlay, so the block below begins a fade instead of being dry from its
    // first sample.
    setBypass (proc, true);

    juce::AudioBuffer<double> buffer (4, 64);
    buffer.clear(); // marked clear by the framework
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi);

    // First fade block: processed (1) ramps down, the dry path adds silence.
    EXPECT_EQ (buffer.getSample (0, 0), 1.0);
    EXPECT_NEAR (buffer.getSample (0, 63), 1.0 - 63.0 / 2205.0, 1e-12);
}

TEST_F (BlockFixture, BypassedBlockWithoutABypassParameterPassesUnchanged)
{
    TestProduct proc (false);
    proc.hookMode = HookMode::addOne;
    proc.prepareToPlay (44100.0, 64);

    juce::AudioBuffer<float> buffer (4, 8);
    buffer.clear();
    buffer.setSample (0, 0, 0.25f);
    juce::MidiBuffer midi;
    proc.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), 0.25f);
    EXPECT_EQ (proc.hookCalls, 0);

    TestProduct withBypass;
    withBypass.hookMode = HookMode::addOne;
    withBypass.prepareToPlay (44100.0, 64);
    // The product has a bypass parameter and it is off, so even this call processes the block and
    // the hook runs once.
    withBypass.processBlockBypassed (buffer, midi);
    EXPECT_EQ (withBypass.hookCalls, 1); // the ordinary road, which follows the bypass parameter
}

TEST_F (BlockFixture, ProcessedSampleCountSaturatesAfterLongRuns)
{
    TestProduct proc;
    proc.hookMode = HookMode::addOne;
    proc.prepareToPlay (44100.0, 512);
    // Puts the counter 100 short of the largest int, so one block of 512 would pass it. Overflow
    // of a signed int is undefined, so the count has to stop at the maximum, and the output must
    // stay fully processed.
    proc.bypassStage.processedSamples = std::numeric_limits<int>::max() - 100;

    juce::AudioBuffer<double> buffer (4, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi);

    EXPECT_EQ (proc.bypassStage.processedSamples, std::numeric_limits<int>::max());
    EXPECT_EQ (buffer.getSample (0, 511), 1.0);
}

//==============================================================================
template <typename T>
void checkNoAllocationInTheCallback (int hostBlock)
{
    SCOPED_TRACE (testing::Message() << "host block " << hostBlock << (std::is_same_v<T, float> ? " float" : " double"));

    TestProduct proc;
    proc.hookMode = HookMode::pureDelay;
    proc.setTestLatency (100);
    proc.prepareToPlay (44100.0, 4096);

    juce::AudioBuffer<T> buffer (4, hostBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    juce::Random r (1);

    // Enough blocks for two complete fades (in and out) at every size.
    const int totalSamples = 16000 + 3 * hostBlock;
    size_t allocations = 0;

    for (int start = 0; start < totalSamples; start += hostBlock)
    {
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < hostBlock; ++i)
                buffer.setSample (ch, i, static_cast<T> (r.nextFloat() - 0.5f));

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), hostBlock / 2);

        // Starts after the test has filled its own buffers, so the count covers just the bypass
        // switch and processBlock. The expectations, which may allocate themselves, come after the
        // loop.
        const ScopedAllocationCounter counter;

        // True for exactly one block, the first that starts at or after sample 2000, whatever the
        // block size: with 7 samples that is 2002, with 4096 it is 4096. The release below works
        // in the same way from 9000.
        if (start >= 2000 && start - hostBlock < 2000)
            setBypass (proc, true);
        if (start >= 9000 && start - hostBlock < 9000)
            setBypass (proc, false);

        proc.processBlock (buffer, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    // Shows that both fades really ran to their end; a run that stayed in one state could pass the
    // allocation check without meeting the fade code.
    EXPECT_GE (proc.rebuildCalls, 2);
}

TEST_F (BlockFixture, AllocationCounterSeesAllocationsOnItsThread)
{
    // Guards the test below, which a counter stuck at 0 would pass. The vector object and its ten
    // ints are separate allocations, hence at least 2.
    const ScopedAllocationCounter counter;
    auto v = std::make_unique<std::vector<int>> (10);
    EXPECT_GE (counter.count(), 2u);
}

TEST_F (BlockFixture, AudioCallbackDoesNotAllocateAfterPrepare)
{
    // From single samples, through sizes that do not divide the fade length evenly, up to the full
    // prepared size of 4096.
    for (int hostBlock : { 1, 7, 64, 1000, 4096 })
    {
        checkNoAllocationInTheCallback<double> (hostBlock);
        checkNoAllocationInTheCallback<float> (hostBlock);
    }
}
