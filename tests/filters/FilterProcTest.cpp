/*
 * Checks a filter band node by driving it block by block and comparing what comes out with an
 * independent calculation. The rig sets parameters, feeds noise or silence through the node and
 * advances a clock that the node sees through the graph. Expected signals come from a separately
 * designed reference filter run over the same block sizes, since fades and ramps move in steps
 * tied to the blocks. Timing drives much of the setup: a rebuild has to wait 0.3 s after the last
 * one and a fade takes 0.25 s, so tests idle for 0.35 or 0.4 s before a change that must land at
 * once.
 */
#include "FilterTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/GraphOwner.h"
#include "support/TestSignals.h"

#include "core/Tuning.h"
#include "filters/FilterProc.h"
#include "filters/VariFilter.h"
#include "graph/AudioProcessorGraphTS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using plkv::Filter;
using plkv::FilterProc;

namespace
{
using Channels = std::vector<std::vector<double>>;

// Test buffers carry every input of the node, the stereo audio pair in channels 0 and 1 followed
// by the modulation inputs. Audio is processed in place, so the pair also holds the output.
constexpr int numNodeChannels = FilterProc::numInputChannels;

/** A band node in a graph that does not render: the test feeds it block by block and keeps the
    graph's run state as the product processor would (block time before each block, "running"
    after the first block). The audio inputs and outputs are wired; modulation inputs when asked. */
struct BandRig
{
    explicit BandRig (double rate = 48000.0, int preparedBlockSize = 512, bool stereo = true)
        : owner (stereo), graph (owner, preparedBlockSize, rate), sampleRate (rate)
    {
        graph.isStereo = stereo;
        node.setFactory (&factory);
        connect (0b11);
        node.prepareToPlay (rate, preparedBlockSize);
    }

    // Bit n of the mask stands for input channel n. For example 0b1011 wires the audio pair and
    // modulation channel 3, giving three connected inputs. Both outputs are wired whatever the
    // mask is.
    void connect (uint64_t inputs)
    {
        node.connectedInputs = inputs;
        node.connectedOutputs = 0b11;
        node.numConnectedInputs = __builtin_popcountll (inputs);
        node.numConnectedOutputs = 2;
    }

    /** The audio pair and any modulation channels through the node in blocks (sizes cycled). */
    Channels run (Channels channels, const std::vector<int>& blockSizes = { 512 })
    {
        const auto length = channels.at (0).size();
        // Channels the caller left out become silent modulation inputs. Channels that are supplied
        // must be as long as the first one, because resize does not touch them.
        channels.resize (numNodeChannels, std::vector<double> (length, 0.0));
        juce::AudioBuffer<double> buffer (numNodeChannels, 4096);

        // Block sizes repeat from the list and the last block is cut to what remains. With 3000
        // samples and sizes 37, 200, 1, 64, nine rounds of 302 cover 2718 samples, then come 37,
        // 200, 1 and a final 44. At least one size must be above zero or the loop would not
        // advance.
        for (size_t pos = 0, b = 0; pos < length; ++b)
        {
            const int n = std::min (blockSizes[b % blockSizes.size()], static_cast<int> (length - pos));
            // The last argument asks JUCE to keep the existing allocation, so blocks up to the
            // initial 4096 samples reuse the same memory.
            buffer.setSize (numNodeChannels, n, false, false, true);

            for (int ch = 0; ch < numNodeChannels; ++ch)
                std::copy_n (channels[static_cast<size_t> (ch)].begin() + static_cast<long> (pos), n, buffer.getWritePointer (ch));

            processBlock (buffer);

            for (int ch = 0; ch < numNodeChannels; ++ch)
                std::copy_n (buffer.getReadPointer (ch), n, channels[static_cast<size_t> (ch)].begin() + static_cast<long> (pos));

            pos += static_cast<size_t> (n);
        }

        // Modulation channels are dropped, so the result has the shape of a stereo input and can
        // be compared with it directly.
        channels.resize (2);
        return channels;
    }

    /** One block, with the graph's run state kept as the owner keeps it. */
    void processBlock (juce::AudioBuffer<double>& buffer)
    {
        // The node sees the time at which the block starts; the clock moves on after the call.
        // Tests read the same clock to know when a rebuild becomes possible.
        graph.runningTime = time;
        node.processBlock (buffer, midi);
        time += buffer.getNumSamples() / sampleRate;

        // An empty block leaves the graph in its not yet running state, so a test can trigger a
        // rebuild alone without making later changes ramp or fade.
        if (buffer.getNumSamples() > 0)
            graph.hasProcessedBlock = true;
    }

    /** Silence for a while (the node keeps running and its fades advance). */
    void idle (double seconds, int blockSize = 512)
    {
        // The length is rounded to samples, not to whole blocks. At 48 kHz, 0.1 s is 4800 samples:
        // nine blocks of 512 and one of 192.
        const auto n = static_cast<size_t> (std::lround (seconds * sampleRate));
        run ({ std::vector<double> (n, 0.0), std::vector<double> (n, 0.0) }, { blockSize });
    }

    // Parameters not set here stay at the node's own values. A test that compares against a
    // reference relies on BandValues holding equal values for those.
    void setBand (int type, double note, double gainDb, double poles = 2.0)
    {
        node.setParameter (FilterProc::paramType, type);
        node.setParameter (FilterProc::paramNote, note);
        node.setParameter (FilterProc::paramGain, gainDb);
        node.setParameter (FilterProc::paramPoles, poles);
    }

    // Declaration order matters here. The graph is built on the owner and the node on the graph,
    // and members are destroyed in reverse, so the node goes before the graph and factory it
    // points to.
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph;
    plkv::TornelFilterFactory factory;
    FilterProc node { &graph };
    juce::MidiBuffer midi;
    double sampleRate;
    double time = 0.0;
};

Channels stereoNoise (int length, unsigned seed)
{
    return { testSignals::noise (length, seed, 0.5), testSignals::noise (length, seed + 100, 0.5) };
}

/** A band's values, for a filter made the way the node makes one. */
struct BandValues
{
    int type = 0;
    double note = 60.0, gainDb = 0.0, bandwidth = 1.0, slope = 3.0102999566, bass = 0.5, middle = 0.5, treble = 0.5, poles = 2.0;
};

// Follows the node's path from parameters to filter fields closely enough for a 1e-12 comparison.
// Values must be in place before design() runs, since the design is computed from them.
std::unique_ptr<Filter> referenceFilter (const plkv::FilterFactory& factory, const BandValues& v, double rate)
{
    auto f = factory.create (v.type);
    f->setNumChannels (1);
    f->setSampleRate (rate);
    f->setNumChannels (2);
    // Twelve notes make an octave above or below note 69, so note 72 at a 440 Hz reference gives
    // about 523.25 Hz. The value then passes through float before it is widened again; keeping
    // full double precision would shift the design and break the tight comparisons. Slope takes
    // the same detour, while gain and bandwidth are clamped as doubles.
    const double hz = plkv::tuningReferenceA4.load() * std::exp2 ((v.note - 69.0) / 12.0);
    f->frequency = static_cast<double> (std::clamp (static_cast<float> (hz), 10.0f, 30000.0f));
    f->gainDb = std::clamp (v.gainDb, -40.0, 40.0);
    f->q = static_cast<double> (0.71f);
    f->bandwidth = std::clamp (v.bandwidth, 0.01, 8.0);
    f->slope = static_cast<double> (std::clamp (static_cast<float> (v.slope), -6.0205998f, 48.164799f));
    f->bass = v.bass;
    f->middle = v.middle;
    f->treble = v.treble;
    f->setPoles (v.poles);
    f->dirty = false;
    f->design();
    f->reset();
    return f;
}

/** x through a filter in the given block sizes (as many channels as x has). */
Channels filtered (Filter& f, Channels x, const std::vector<int>& blockSizes)
{
    // Takes x by value and works on that copy, leaving the caller's signal intact. The filter
    // keeps its state between calls, so a signal can be fed in consecutive parts. x must hold one
    // or two channels, as the pointer array has room for two.
    const auto length = x.at (0).size();

    for (size_t pos = 0, b = 0; pos < length; ++b)
    {
        const int n = std::min (blockSizes[b % blockSizes.size()], static_cast<int> (length - pos));
        // The buffer refers to the samples of x directly, so the filter writes its output straight
        // into the result. For mono the second pointer is null and the channel count of 1 keeps it
        // out of use.
        double* ptrs[2] = { x[0].data() + pos, x.size() > 1 ? x[1].data() + pos : nullptr };
        juce::AudioBuffer<double> view (ptrs, static_cast<int> (x.size()), n);
        f.processBlock (view);
        pos += static_cast<size_t> (n);
    }

    return x;
}

// The assertion leaves this helper at the first differing sample, which keeps a failure to one
// message; the calling test goes on. Extra channels or samples in actual are not looked at.
void expectNear (const Channels& actual, const Channels& expected, double tolerance, const std::string& what)
{
    for (size_t ch = 0; ch < expected.size(); ++ch)
        for (size_t i = 0; i < expected[ch].size(); ++i)
            ASSERT_NEAR (actual[ch][i], expected[ch][i], tolerance) << what << ", channel " << ch << ", sample " << i;
}

Channels slice (const Channels& x, size_t from, size_t to)
{
    Channels out;

    for (const auto& ch : x)
        out.emplace_back (ch.begin() + static_cast<long> (from), ch.begin() + static_cast<long> (to));

    return out;
}
} // namespace

//==============================================================================
TEST (FilterBand, StartsEmptyAndPassesItsInput)
{
    // A new node has type -1, meaning no filter. The input has to come back bit for bit, hence the
    // exact comparison of the vectors.
    BandRig rig;
    EXPECT_EQ (rig.node.getName(), "Filter");
    EXPECT_EQ (rig.node.getTotalNumInputChannels(), 9);
    EXPECT_EQ (rig.node.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (rig.node.canBeRemoved());
    EXPECT_EQ (rig.node.getParameterValue (FilterProc::paramType), -1.0);

    const auto input = stereoNoise (1000, 1);
    EXPECT_EQ (rig.run (input), input);
}

TEST (FilterBand, ChangesBeforeTheFirstBlockAreImmediate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // One regular and one irregular pattern, including a block of a single sample, show that
        // the result does not depend on how the signal is cut up.
        for (const auto& blocks : std::vector<std::vector<int>> { { 512 }, { 37, 200, 1, 64 } })
        {
            BandRig rig (rate);
            BandValues v;
            v.type = 5;
            v.note = 72.0;
            v.gainDb = 9.0;
            v.poles = 4.0;
            rig.setBand (v.type, v.note, v.gainDb, v.poles);

            const auto input = stereoNoise (3000, 2);
            const auto output = rig.run (input, blocks);

            // The reference runs at full level from sample 0, so a ramp or fade in the node would
            // show as a difference right at the start.
            const auto reference = referenceFilter (rig.factory, v, rate);
            expectNear (output, filtered (*reference, input, blocks), 1e-12, "rate " + std::to_string (rate));
            EXPECT_EQ (rig.node.getCurrentGain(), 1.0);
            EXPECT_EQ (rig.node.getFadingFilter(), nullptr);
            EXPECT_FALSE (rig.node.canBeRemoved());
        }
    }
}

TEST (FilterBand, TypeChangeWhilePlayingIsTheTwoFilterCrossFade)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& blocks : std::vector<std::vector<int>> { { 512 }, { 37, 300, 1 } })
        {
            BandRig rig (rate);
            BandValues before;
            before.type = 0;
            before.note = 70.0;
            before.gainDb = 6.0;
            rig.setBand (before.type, before.note, before.gainDb);

            const auto input = stereoNoise (static_cast<int> (rate), 3); // 1 s
            // The first rebuild happens at time 0, so switching after 0.35 s is past the 0.3 s
            // wait and the new type is taken up in the first block of the tail.
            const auto switchAt = static_cast<size_t> (0.35 * rate);
            const auto head = slice (input, 0, switchAt);
            const auto tail = slice (input, switchAt, input[0].size());

            rig.run (head, blocks);
            ASSERT_TRUE (rig.graph.hasProcessedBlock.load());

            BandValues after = before;
            after.type = 6;
            rig.node.setParameter (FilterProc::paramType, after.type); // lands at the next block
            const auto outTail = rig.run (tail, blocks);

            // Replayed: the new filter gets the input times the block-wise linear fade gain, the
            // old one keeps running on the plain input and its output falls by the same gain.
            const auto oldFilter = referenceFilter (rig.factory, before, rate);
            const auto newFilter = referenceFilter (rig.factory, after, rate);
            // Brings the old filter to the state the node's filter has at the switch. Head and
            // tail are filtered in separate calls because run() also restarts the block pattern
            // for each part.
            filtered (*oldFilter, head, blocks);

            // The gain grows by 1/12000 per sample at 48 kHz, so a block of 512 adds about 0.0427.
            // After 23 blocks it stands at 0.9813, and the 24th is capped at 1, so its line is
            // less steep than the ones before. Within a block the gain goes linearly from g
            // towards g1, reaching g1 at the start of the next block.
            const double fadeStep = 1.0 / (0.25 * rate);
            std::vector<double> gains (tail[0].size());
            double g = 0.0;

            for (size_t pos = 0, b = 0; pos < gains.size(); ++b)
            {
                const int n = std::min (blocks[b % blocks.size()], static_cast<int> (gains.size() - pos));
                const double g1 = std::min (1.0, g + n * fadeStep);

                for (int i = 0; i < n; ++i)
                    gains[pos + static_cast<size_t> (i)] = g + i * (g1 - g) / n;

                g = g1;
                pos += static_cast<size_t> (n);
            }

            Channels newInput = tail;
            for (auto& ch : newInput)
                for (size_t i = 0; i < gains.size(); ++i)
                    ch[i] *= gains[i];

            const auto oldPart = filtered (*oldFilter, tail, blocks);
            const auto newPart = filtered (*newFilter, newInput, blocks);
            Channels expected = tail;

            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < gains.size(); ++i)
                    expected[ch][i] = newPart[ch][i] + (gains[i] < 1.0 ? oldPart[ch][i] * (1.0 - gains[i]) : 0.0);

            expectNear (outTail, expected, 1e-12, "rate " + std::to_string (rate) + ", first block " + std::to_string (blocks[0]));

            // The two filters overlap for 0.25 s (to the block), their gains summing to 1.
            const auto overlap = std::count_if (gains.begin(), gains.end(), [] (double x) { return x < 1.0; });
            // The fade ends on a block boundary, so the overlap may exceed 0.25 s by part of a
            // block. With blocks of 512 at 48 kHz it is 24 × 512 = 12288 samples instead of 12000.
            // The tolerance is the largest size in either pattern.
            EXPECT_NEAR (static_cast<double> (overlap), 0.25 * rate, static_cast<double> (blocks[1 % blocks.size()])) << rate;
            EXPECT_EQ (rig.node.getFadingFilter(), nullptr);
            EXPECT_EQ (rig.node.getCurrentFilter()->typeIndex, 6);
            EXPECT_EQ (rig.node.getCurrentGain(), 1.0);
        }
    }
}

TEST (FilterBand, RebuildsComeAtMostEvery300Milliseconds)
{
    BandRig rig;
    const double block = 512 / 48000.0;
    rig.setBand (0, 60.0, 0.0);
    rig.idle (0.5); // running, a steady low pass, the last rebuild at 0

    rig.node.setParameter (FilterProc::paramType, 2.0);
    // Reads the clock before the block runs, which is the start time the node sees at this
    // rebuild. Later waiting is counted from this value, 0.5 s.
    const double firstRebuild = rig.time;
    rig.idle (block);
    ASSERT_EQ (rig.node.getCurrentFilter()->typeIndex, 2);

    rig.idle (0.1);
    rig.node.setParameter (FilterProc::paramType, 4.0);

    // Each pass runs a block that starts no later than 0.3 s after the first rebuild, and the type
    // must not move yet. The loop ends with the clock at about 0.8027 s, so the next block is the
    // first one allowed to rebuild.
    while (rig.time <= firstRebuild + 0.3)
    {
        rig.idle (block);
        ASSERT_EQ (rig.node.getCurrentFilter()->typeIndex, 2) << rig.time;
    }

    rig.idle (block);
    EXPECT_EQ (rig.node.getCurrentFilter()->typeIndex, 4);
    ASSERT_NE (rig.node.getFadingFilter(), nullptr);
    // The 0.25 s fade out of type 0 is over before 0.3 s have passed, so the filter fading out
    // here is the one from the first change.
    EXPECT_EQ (rig.node.getFadingFilter()->typeIndex, 2); // cross-fading from the first change
}

TEST (FilterBand, DisablingFadesToTheDrySignalAndLetsTheNodeGo)
{
    BandRig rig;
    rig.setBand (1, 80.0, 0.0, 4.0);
    rig.idle (0.4);

    rig.node.setParameter (FilterProc::paramEnable, 0.0);
    // With blocks of 500 at 48 kHz the fade takes exactly 24 blocks, 12000 samples. The 512
    // samples after that are there to check the dry signal.
    const auto input = stereoNoise (12000 + 512, 4);
    const auto output = rig.run (input, { 500 });
    EXPECT_EQ (rig.node.getCurrentFilter(), nullptr);
    EXPECT_TRUE (rig.node.canBeRemoved());

    // Dry from 0.25 s after the rebuild on (to the rounding of the summed fade steps).
    for (size_t i = 12000; i < input[0].size(); ++i)
    {
        ASSERT_NEAR (output[0][i], input[0][i], 1e-12) << i;
        ASSERT_NEAR (output[1][i], input[1][i], 1e-12) << i;
    }

    // Still sounding halfway: the node must stay.
    BandRig half;
    half.setBand (1, 80.0, 0.0, 4.0);
    half.idle (0.4);
    half.node.setParameter (FilterProc::paramEnable, 0.0);
    half.idle (0.1);
    EXPECT_FALSE (half.node.canBeRemoved());
    // After 0.1 s of a 0.25 s fade the old filter's gain is about 0.6. The gain moves by 512/12000
    // per full block, so the check allows one block of difference.
    EXPECT_NEAR (half.node.getFadingGain(), 1.0 - 0.1 / 0.25, 512 / 12000.0);

    // Enabling again fades the filter in from the dry signal.
    half.idle (0.3);
    // By now 0.4 s have passed since the filter was switched off, so the wait is over and the fade
    // to dry has finished. The node has no older filter to fade out, and after 0.05 s the new one
    // has a gain of about 0.2.
    half.node.setParameter (FilterProc::paramEnable, 1.0);
    half.idle (0.05);
    EXPECT_NE (half.node.getCurrentFilter(), nullptr);
    EXPECT_EQ (half.node.getFadingFilter(), nullptr);
    EXPECT_GT (half.node.getCurrentGain(), 0.0);
    EXPECT_LT (half.node.getCurrentGain(), 1.0);
}

TEST (FilterBand, PrepareEndsEveryFade)
{
    BandRig rig;
    rig.setBand (0, 60.0, 0.0);
    rig.idle (0.4);
    rig.node.setParameter (FilterProc::paramType, 3.0);
    rig.idle (0.1);
    ASSERT_NE (rig.node.getFadingFilter(), nullptr);

    // Called in the middle of a fade, 0.1 s in. Preparing drops the outgoing filter and sets the
    // remaining one to full gain at the new rate.
    rig.node.prepareToPlay (96000.0, 256);
    EXPECT_EQ (rig.node.getFadingFilter(), nullptr);
    EXPECT_EQ (rig.node.getCurrentGain(), 1.0);
    EXPECT_EQ (rig.node.getCurrentFilter()->sampleRate, 96000.0);
    // The control step is about constant in time: 70 samples at 96 kHz last 0.729 ms, and the 32
    // expected at 44.1 kHz elsewhere last 0.726 ms.
    EXPECT_EQ (rig.node.getControlStep(), 70);
}

TEST (FilterBand, OutOfRangeIndicesAndNonFiniteValuesChangeNothing)
{
    BandRig rig;
    rig.setBand (2, 70.0, 6.0);
    rig.idle (0.4);
    // Keeps the address of the running filter. A rebuild would put another instance in its place,
    // so comparing pointers later detects one even if the settings came out equal.
    const auto* filter = rig.node.getCurrentFilter();

    std::vector<double> before;
    for (int i = 0; i < FilterProc::numParams; ++i)
        before.push_back (rig.node.getParameterValue (i));

    rig.node.setParameter (11, 3.0);
    rig.node.setParameter (-1, 3.0);
    rig.node.setParameter (FilterProc::paramNote, 1e300); // beyond the ramps' single precision

    // A band frequency of 0 or below in a preset arrives as a note of −∞.
    for (int i = 0; i < FilterProc::numParams; ++i)
        for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity() })
            rig.node.setParameter (i, bad);

    // Long enough for the rebuild wait and a parameter ramp to pass, so a bad value that had been
    // accepted would have reached the filter by now.
    rig.idle (0.4);

    for (int i = 0; i < FilterProc::numParams; ++i)
        EXPECT_EQ (rig.node.getParameterValue (i), before[static_cast<size_t> (i)]) << i;

    EXPECT_EQ (rig.node.getCurrentFilter(), filter); // no rebuild
    EXPECT_EQ (rig.node.getCurrentFilter()->frequency, static_cast<double> (static_cast<float> (440.0 * std::exp2 (1.0 / 12.0))));
}

namespace
{
/** A type for the band node's tests: scales its input by its bass value times `scale` as last
    designed, and refuses a design with bass above 0.9 (as a design that could not run is). */
class ScalingFilter final : public Filter
{
public:
    explicit ScalingFilter (double factor) : scale (factor) {}

    void processBlock (juce::AudioBuffer<float>&) noexcept override {}

    // Applies one constant gain, so the output level tells which design the node is playing. With
    // an input of 1.0 the output is simply the designed value.
    void processBlock (juce::AudioBuffer<double>& buffer) noexcept override
    {
        designIfDirty();
        buffer.applyGain (designed);
    }

    void setRampLength (int) noexcept override {}
    // A clone takes over the factor but not the design, and starts neutral at 1.0.
    std::unique_ptr<Filter> clone() const override { return std::make_unique<ScalingFilter> (scale); }
    const char* getName() const noexcept override { return "scaling"; }
    int getFlags() const noexcept override { return capToneControls | capNoFrequency; }
    void setNumChannels (int) noexcept override {}
    void reset() noexcept override {}

    // A refused bass leaves the previous value in designed, so an instance that is used again
    // would still play its old level unless forgetDesign() was called first.
    void design() noexcept override
    {
        if (bass <= 0.9)
            designed = bass * scale;
    }

    void forgetDesign() noexcept override { designed = 1.0; }
    void magnitudeResponseDb (std::vector<float>&) const noexcept override {}
    int advanceRamp() noexcept override { return 0; }
    float tick (int, float x) noexcept override { return x * static_cast<float> (designed); }
    double tick (int, double x) noexcept override { return x * designed; }

private:
    const double scale;
    double designed = 1.0;
};
} // namespace

TEST (FilterBand, ARefusedDesignLeavesTheBandNeutralNeverAnOlderDesign)
{
    // Two scaling types: the second scales by half its bass. The factory outlives the node.
    plkv::FilterFactory factory;
    factory.addFilter (std::make_unique<ScalingFilter> (1.0), -1);
    factory.addFilter (std::make_unique<ScalingFilter> (0.5), -1);

    BandRig rig;
    rig.node.setFactory (&factory);

    // Each change applied at once, as after a prepare: no ramp, no fade.
    const auto levelAfterRebuild = [&rig] (int type, double bass)
    {
        rig.node.prepareToPlay (rig.sampleRate, 512);
        rig.graph.hasProcessedBlock = false;
        rig.node.setParameter (FilterProc::paramBass, bass);
        rig.node.setParameter (FilterProc::paramType, type);
        const Channels ones { std::vector<double> (64, 1.0), std::vector<double> (64, 1.0) };
        return rig.run (ones)[0].back();
    };

    // The level is bass times the factor of the type: 0.8 × 1 = 0.8 here, and 0.8 × 0.5 = 0.4 for
    // the second type.
    EXPECT_NEAR (levelAfterRebuild (0, 0.8), 0.8, 1e-6);
    EXPECT_NEAR (levelAfterRebuild (1, 0.8), 0.4, 1e-6);

    // Back to the first type with a bass its design refuses: the store's instance of that type
    // still holds the 0.8 design from before; the band must not play it.
    EXPECT_NEAR (levelAfterRebuild (0, 0.95), 1.0, 1e-6);

    // The second type's other instance, and then the first one again.
    EXPECT_NEAR (levelAfterRebuild (1, 0.6), 0.3, 1e-6);
    // A bass of 0.9 is the highest value the design accepts, so the level follows it. With 0.95 on
    // the next line the design is refused and the level is the neutral 1.0 rather than 0.95 × 0.5.
    EXPECT_NEAR (levelAfterRebuild (0, 0.9), 0.9, 1e-6);
    EXPECT_NEAR (levelAfterRebuild (1, 0.95), 1.0, 1e-6);
}

TEST (FilterBand, TypeNumbersAreRoundedAndClampedToTheList)
{
    struct Case
    {
        double requested;
        const char* name;
        int typeIndex;
    };

    // The filter is picked from the ends of the list when the number lies outside it, while
    // typeIndex keeps the rounded request: 20 stays 20 and -3 stays -3. Halves go up, as 6.5 gives
    // 7. The request of 1e30 is capped at 2000000000, which still fits a 32-bit int.
    for (const auto& c : { Case { 20.0, "modern", 20 }, Case { 12.6, "modern", 13 }, Case { 13.0, "modern", 13 },
                           Case { -3.0, "Low pass", -3 }, Case { 6.5, "Tilt shelf", 7 }, Case { 8.4, "low pass vs", 8 },
                           Case { 1e30, "modern", 2000000000 } })
    {
        BandRig rig;
        rig.node.setParameter (FilterProc::paramType, c.requested);
        rig.idle (0.01);
        ASSERT_NE (rig.node.getCurrentFilter(), nullptr);
        EXPECT_STREQ (rig.node.getCurrentFilter()->getName(), c.name) << c.requested;
        EXPECT_EQ (rig.node.getCurrentFilter()->typeIndex, c.typeIndex) << c.requested;
    }
}

TEST (FilterBand, ParametersAreLimitedWhereTheyReachTheFilter)
{
    // The pointer to member names the filter field that the parameter should end up in, so one
    // loop can check different fields.
    struct Case
    {
        int index;
        double value;
        double Filter::*field;
        double expected;
    };

    const Case cases[] = {
        { FilterProc::paramNote, 200.0, &Filter::frequency, 30000.0 },
        { FilterProc::paramNote, -300.0, &Filter::frequency, 10.0 },
        { FilterProc::paramNote, 1e6, &Filter::frequency, 30000.0 },
        { FilterProc::paramGain, -60.0, &Filter::gainDb, -40.0 },
        { FilterProc::paramGain, 45.0, &Filter::gainDb, 40.0 },
        { FilterProc::paramBandwidth, 20.0, &Filter::bandwidth, 8.0 },
        { FilterProc::paramBandwidth, 0.0, &Filter::bandwidth, 0.01 },
        { FilterProc::paramSlope, 100.0, &Filter::slope, static_cast<double> (48.164799f) },
        { FilterProc::paramSlope, -100.0, &Filter::slope, static_cast<double> (-6.0205998f) },
        { FilterProc::paramBass, 1.7, &Filter::bass, 1.7 }, // the tone stacks limit their own
    };

    // Values reach a filter by two routes. Set before the first block, they are read by the
    // rebuild; set while the node runs, they ramp into the existing filter. The limits must hold
    // on both. The 0.1 s of idling covers the 0.05 s ramp.
    for (const bool atRebuild : { true, false })
    {
        for (const auto& c : cases)
        {
            BandRig rig;
            rig.node.setParameter (FilterProc::paramType, 8.0);

            if (! atRebuild)
                rig.idle (0.01);

            rig.node.setParameter (c.index, c.value);

            if (atRebuild)
            {
                // An empty block: the rebuild alone, whose filter is designed with limited values.
                juce::AudioBuffer<double> empty (numNodeChannels, 0);
                rig.processBlock (empty);
            }
            else
            {
                rig.idle (0.1);
            }

            ASSERT_NE (rig.node.getCurrentFilter(), nullptr);
            // Ramped values pass through single precision.
            EXPECT_NEAR (rig.node.getCurrentFilter()->*c.field, c.expected, atRebuild ? 0.0 : 1e-6 * std::abs (c.expected))
                << c.index << " = " << c.value << (atRebuild ? " at rebuild" : "");
            EXPECT_EQ (rig.node.getCurrentFilter()->q, static_cast<double> (0.71f));
        }
    }

    // Notes follow the tuning reference; the limits do not.
    plkv::setTuningReferenceA4 (432.0);
    BandRig rig;
    // Note 69 is the reference note itself, so its frequency is exactly the 432 Hz set above. Note
    // 200 would lie far above 30000 Hz with either reference and ends at the limit.
    rig.setBand (0, 69.0, 0.0);
    rig.idle (0.01);
    EXPECT_EQ (rig.node.getCurrentFilter()->frequency, 432.0);
    rig.node.setParameter (FilterProc::paramNote, 200.0);
    rig.idle (0.1);
    EXPECT_EQ (rig.node.getCurrentFilter()->frequency, 30000.0);
    // The reference is shared by the whole process and other tests expect 440, so it must be put
    // back. The checks above are EXPECTs, which carry on after a failure and so still reach this
    // line.
    plkv::setTuningReferenceA4 (440.0);
}

TEST (FilterBand, MonoGraphFiltersChannelZeroOnly)
{
    BandRig rig (48000.0, 512, false);
    BandValues v;
    v.type = 6;
    v.note = 90.0;
    v.gainDb = -12.0;
    rig.setBand (v.type, v.note, v.gainDb);
    // In a mono graph the channel mode has no effect: the node reports mode 0 despite the 3
    // requested here. Channel 1 must come back unchanged, bit for bit.
    rig.node.setParameter (FilterProc::paramChannelMode, 3.0);

    const auto input = stereoNoise (2000, 5);
    const auto output = rig.run (input);
    EXPECT_EQ (rig.node.getCurrentChannelMode(), 0);

    const auto reference = referenceFilter (rig.factory, v, 48000.0);
    expectNear ({ output[0] }, filtered (*reference, { input[0] }, { 512 }), 1e-12, "mono");
    EXPECT_EQ (output[1], input[1]);
}

TEST (FilterBand, ChannelModesFilterTheirPartOfTheStereoSignal)
{
    const auto input = stereoNoise (3000, 6);
    BandValues v;
    v.type = 0;
    v.note = 75.0;
    v.poles = 4.0;

    // Modes 1 and 2 filter the left or right channel, 3 and 4 the mid or side signal. The unlisted
    // modes 7 and -1 are reported as set and pass the input through, which is why expected starts
    // as a copy of it.
    for (const int mode : { 1, 2, 3, 4, 7, -1 })
    {
        BandRig rig;
        rig.setBand (v.type, v.note, v.gainDb, v.poles);
        rig.node.setParameter (FilterProc::paramChannelMode, mode);
        const auto output = rig.run (input, { 300 });
        EXPECT_EQ (rig.node.getCurrentChannelMode(), mode);

        const auto reference = referenceFilter (rig.factory, v, 48000.0);
        Channels expected = input;

        if (mode == 1 || mode == 2)
        {
            const auto ch = static_cast<size_t> (mode - 1);
            expected[ch] = filtered (*reference, { input[ch] }, { 300 })[0];
        }
        else if (mode == 3 || mode == 4)
        {
            std::vector<double> m (input[0].size()), s (input[0].size());

            // Halving here lets plain sums restore the channels later. Left 0.5 and right 0.1 give
            // mid 0.3 and side 0.2, and 0.3 + 0.2 and 0.3 - 0.2 return the original pair when
            // neither part is filtered.
            for (size_t i = 0; i < m.size(); ++i)
            {
                m[i] = (input[0][i] + input[1][i]) * 0.5;
                s[i] = (input[0][i] - input[1][i]) * 0.5;
            }

            auto& part = mode == 3 ? m : s;
            part = filtered (*reference, { part }, { 300 })[0];

            for (size_t i = 0; i < m.size(); ++i)
            {
                expected[0][i] = m[i] + s[i];
                expected[1][i] = m[i] - s[i];
            }
        }

        expectNear (output, expected, 1e-12, "mode " + std::to_string (mode));
    }
}

TEST (FilterBand, RampsAndModulationMoveInControlSteps)
{
    BandRig rig (44100.0);
    rig.setBand (2, 60.0, 0.0);
    rig.idle (0.4);
    const int step = rig.node.getControlStep();
    ASSERT_EQ (step, 32);

    // +12 dB ramps over 0.05 s in control steps; each step redesigns.
    rig.node.setParameter (FilterProc::paramGain, 12.0);
    std::vector<double> levels;

    // Each pass is one block of a single control step, so levels gets one entry per step. 80 steps
    // are 2560 samples, more than the 2205 of the 0.05 s ramp, so the target is reached inside the
    // loop.
    for (int b = 0; b < 80; ++b)
    {
        rig.idle (step / 44100.0, step);
        levels.push_back (rig.node.getCurrentFilter()->gainDb);
    }

    for (size_t b = 1; b < levels.size(); ++b)
        EXPECT_GE (levels[b], levels[b - 1]);

    // The search needs the ramp to land on exactly 12.0. The index counts from 0, hence the + 1;
    // about 2205 / 32 = 68.9 steps are expected. Halfway there the level should be near 6 dB,
    // which the bounds of 3 and 9 check loosely.
    const auto reached = std::find (levels.begin(), levels.end(), 12.0) - levels.begin();
    EXPECT_NEAR (static_cast<double> (reached + 1), 0.05 * 44100.0 / step, 1.0); // 0.05 s
    EXPECT_GT (levels[static_cast<size_t> (reached / 2)], 3.0);
    EXPECT_LT (levels[static_cast<size_t> (reached / 2)], 9.0);

    // Two steps per block: the second step's design glides on past the end of the block.
    rig.node.setParameter (FilterProc::paramGain, 0.0);
    rig.idle (2 * step / 44100.0, 2 * step);
    const auto& cascade = dynamic_cast<const plkv::VariFilter&> (*rig.node.getCurrentFilter()).getCascade();
    EXPECT_EQ (cascade.getRampRemaining(), 32 - step);

    // Modulation of the gain (input 3, 40 dB per unit) is sampled at the control steps.
    rig.idle (0.1);
    rig.connect (0b1011);
    const auto n = static_cast<size_t> (2 * step);
    // Two audio channels, one unused modulation channel and the gain modulation in channel 3.
    // run() works on a copy, so the modulation written here is still in place for the later calls.
    Channels channels (4, std::vector<double> (n, 0.0));
    std::fill (channels[3].begin() + step + 8, channels[3].end(), 0.25); // rises between two steps
    rig.run (channels, { 2 * step });
    EXPECT_EQ (rig.node.getCurrentFilter()->gainDb, 0.0);

    // Now the modulation is present at both steps, and 0.25 × 40 dB adds 10 dB to the base gain of
    // 0.
    std::fill (channels[3].begin(), channels[3].end(), 0.25);
    rig.run (channels, { 2 * step });
    EXPECT_EQ (rig.node.getCurrentFilter()->gainDb, 10.0);
    EXPECT_EQ (rig.node.getModulatedParameter (FilterProc::paramGain).readout[0].maximum, 10.0f);

    // An unconnected modulation input is not read.
    rig.connect (0b11);
    rig.run (channels, { 2 * step });
    EXPECT_EQ (rig.node.getCurrentFilter()->gainDb, 0.0);
}

TEST (FilterBand, ToggledTypeFromAnotherThreadEndsOnTheLastValueSent)
{
    BandRig rig (48000.0, 128);
    rig.setBand (0, 64.0, 3.0);
    rig.idle (0.4, 128);

    std::atomic<bool> done { false };
    constexpr int toggles = 100000;
    // The last value sent is 99999 % 13 = 3, and the node has to end on it however many values in
    // between it skipped.
    constexpr int lastValue = (toggles - 1) % 13;

    std::thread toggler ([&rig, &done]
    {
        for (int i = 0; i < toggles; ++i)
        {
            rig.node.setParameter (FilterProc::paramType, i % 13);

            if (i % 64 == 0)
                std::this_thread::yield();
        }

        done = true;
    });

    juce::AudioBuffer<double> buffer (numNodeChannels, 128);
    buffer.clear();
    int blocks = 0;

    // At least ten blocks are processed even if the other thread finishes before the loop starts.
    while (! done.load() || blocks < 10)
    {
        // The audio channels are filled again for each block because the node overwrites them with
        // its output.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1, 128);

        rig.processBlock (buffer);
        ++blocks;

        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }

    toggler.join();

    // Wait and fade take 0.55 s together. The remaining 0.01 s is 3.75 blocks of 128, which leaves
    // room for both of them to end on block boundaries.
    rig.idle (0.56, 128); // the 0.3 s gate and the 0.25 s fade
    ASSERT_NE (rig.node.getCurrentFilter(), nullptr);
    EXPECT_EQ (rig.node.getCurrentFilter()->typeIndex, lastValue);
    EXPECT_EQ (rig.node.getFadingFilter(), nullptr);
    EXPECT_EQ (rig.node.getCurrentGain(), 1.0);
}

TEST (FilterBand, RenderingRebuildsAndFadesDoNotAllocate)
{
    BandRig rig (48000.0, 256);
    rig.connect (0x1ff); // every modulation input
    rig.setBand (0, 60.0, 0.0);

    juce::AudioBuffer<double> buffer (numNodeChannels, 256);
    const auto noise = testSignals::noise (256, 7, 0.3);

    // Runs inside the counted part of the test, so it just writes into existing memory; the noise
    // it copies is made beforehand. The modulation channels get slow sines of 0.01 with a
    // different phase each.
    const auto fill = [&buffer, &noise] (int block)
    {
        for (int ch = 0; ch < numNodeChannels; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, ch < 2 ? noise[static_cast<size_t> (i)] : 0.01 * std::sin (0.01 * (block * 256 + i) + ch));
    };

    fill (0);
    rig.processBlock (buffer); // the first rebuild

    // Counting begins after the first block, so allocations made while setting up and during the
    // first rebuild are left out.
    plkv::test::ScopedAllocationCounter counter;

    // 1200 blocks of 256 samples are 6.4 s of audio. A type change every 66 blocks comes after
    // 0.352 s, which is beyond the 0.3 s wait, so the requests are not held back by the one
    // before.
    for (int block = 1; block < 1200; ++block)
    {
        // A new type every 0.35 s (a rebuild with a cross-fade), the switch and the channel
        // mode now and then, and ramps on every modulated parameter.
        if (block % 66 == 0)
            rig.node.setParameter (FilterProc::paramType, (block / 66) % 13);

        // Switches the band off at blocks 150 and 750 and on again at 450 and 1050, so fades to
        // and from the dry signal are counted too.
        if (block % 300 == 150)
            rig.node.setParameter (FilterProc::paramEnable, (block / 300) % 2);

        // Blocks 100, 300, 500, 700 and 900 request modes 0 to 4, and block 1100 returns to 0.
        if (block % 200 == 100)
            rig.node.setParameter (FilterProc::paramChannelMode, (block / 200) % 5);

        // New targets come every 2560 samples, slightly more than the 2400 of a 0.05 s ramp, so
        // the ramps are active for almost the whole run. The offset varies with the block number,
        // for example 0.3 at block 10 and 0.6 at block 20.
        if (block % 10 == 0)
            for (int p = 0; p < FilterProc::numModulatedParams; ++p)
                rig.node.setParameter (p, FilterProc::defaults[static_cast<size_t> (p)] + 0.1 * (block % 7));

        fill (block);
        rig.processBlock (buffer);
    }

    EXPECT_EQ (counter.count(), 0u);
}

TEST (FilterBand, LongBlocksRunInPreparedPieces)
{
    const auto input = stereoNoise (1000, 8);
    Channels outputs[2];

    // Both runs use the same input and history; one passes 1000 samples in a single block although
    // 256 were prepared, the other cuts them by hand into 256, 256, 256 and 232. The 1000 samples
    // lie within the 12000 of the fade, so the fade gains must be stepped per piece as well to
    // match.
    for (int k = 0; k < 2; ++k)
    {
        BandRig rig (48000.0, 256);
        rig.setBand (4, 67.0, 3.0, 4.0);
        rig.idle (0.35, 256);
        rig.node.setParameter (FilterProc::paramType, 5.0); // a fade in the middle
        outputs[k] = k == 0 ? rig.run (input, { 1000 }) : rig.run (input, { 256, 256, 256, 232 });
    }

    expectNear (outputs[0], outputs[1], 1e-15, "pieces");

    BandRig rig (48000.0, 256);
    rig.setBand (4, 67.0, 3.0);
    rig.idle (0.1, 256);
    juce::AudioBuffer<double> big (numNodeChannels, 3000);
    big.clear();
    // The 3000-sample buffer is allocated before the counter starts, so the count covers the node
    // alone. A block almost twelve times the prepared size must not make it grow its memory.
    plkv::test::ScopedAllocationCounter counter;
    rig.processBlock (big);
    EXPECT_EQ (counter.count(), 0u);
}

TEST (FilterBand, UnconnectedNodeLeavesTheBufferAlone)
{
    BandRig rig;
    rig.setBand (0, 40.0, 0.0, 8.0);
    // Set after the rig has wired both outputs, and run() does not wire them again, so the node
    // sees no outputs for the whole test.
    rig.node.numConnectedOutputs = 0;

    const auto input = stereoNoise (600, 9);
    EXPECT_EQ (rig.run (input), input);
    EXPECT_EQ (rig.node.getCurrentFilter(), nullptr); // nothing processed, nothing rebuilt
}
