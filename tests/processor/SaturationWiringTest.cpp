/*
 * Runs the saturation engine in a processor that the tests drive directly: they set properties in
 * its trees, call prepareToPlay and processBlock, and call timerCallback where the host has to be
 * told something. Changes of type, render quality and phase are expected in the very next block,
 * with no wait for a fade, while the latency shown to the host follows with the timer. run() cuts
 * a signal into blocks and joins the output again, and needs a prepared processor; sine() and
 * amplitudeAt() make and measure the tones.
 */
#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "engines/SaturationController.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using SK = plkv::SaturationKeys;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct SaturationWiringTest : public ::testing::Test
{
    // The members are built before this body runs, so proc exists when its engine is chosen.
    SaturationWiringTest() { selectSaturation (proc); }

    /** The product starts with the harmonic engine; these tests run the saturation engine. */
    static void selectSaturation (TornelAudioProcessor& p) { p.params.setProperty (PK::shapertype, plkv::shaperType::saturation, nullptr); }

    // Stands before proc because members are built in order and destroyed in reverse: JUCE's
    // message system is up before the processor exists and stays until it is gone.
    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;
    juce::MidiBuffer midi;

    // A ValueTree is a handle to shared data, so a property set on the returned tree reaches the
    // processor.
    juce::ValueTree saturation() { return proc.state.getChildWithName (SK::saturation); }

    /** Runs a mono signal on both main inputs through the product in blocks; returns channel 0
        (and checks that channel 1 matches it). */
    std::vector<double> run (const std::vector<double>& x)
    {
        std::vector<double> out (x.size());
        juce::AudioBuffer<double> buffer (4, blockSize);

        for (size_t start = 0; start < x.size(); start += blockSize)
        {
            // The last block may be shorter: 24000 samples make 46 blocks of 512 and one of 448.
            const int n = static_cast<int> (std::min<size_t> (blockSize, x.size() - start));
            // The last argument keeps the allocated memory when the block shrinks. The buffer
            // still holds the previous output, so it is cleared; channels 2 and 3 then stay
            // silent, since the signal goes to 0 and 1.
            buffer.setSize (4, n, false, false, true);
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (x.begin() + static_cast<long> (start), n, buffer.getWritePointer (ch));

            proc.processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                out[start + static_cast<size_t> (i)] = buffer.getSample (0, i);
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

    /** Amplitude of the component at f over whole periods of x[start, start + length). */
    static double amplitudeAt (const std::vector<double>& x, size_t start, size_t length, double f)
    {
        double re = 0.0, im = 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * f * static_cast<double> (i) / rate;
            re += x[start + i] * std::cos (phase);
            im += x[start + i] * std::sin (phase);
        }

        // Over whole periods a sine of amplitude a gives sums with a magnitude of a * length / 2,
        // whatever its phase. An amplitude of 0.5 over 12000 samples gives 3000, and 2 * 3000 /
        // 12000 is 0.5 again.
        return 2.0 * std::hypot (re, im) / static_cast<double> (length);
    }
};
} // namespace

TEST_F (SaturationWiringTest, FreshProductHasTheSaturationSubtreeTheRenderSettingsAndSlots35To42)
{
    auto s = saturation();
    ASSERT_TRUE (s.isValid());
    EXPECT_EQ (static_cast<int> (s.getProperty (GK::type)), plkv::saturationType::classic);
    EXPECT_EQ (static_cast<double> (s.getProperty (GK::drive)), 0.0);
    EXPECT_EQ (static_cast<double> (s.getProperty (SK::softkneepos)), 100.0);
    EXPECT_TRUE (static_cast<bool> (s.getProperty (SK::floorlink)));
    // The latency of 6 samples in the next test rests on these two defaults, high quality and
    // minimum phase.
    EXPECT_EQ (static_cast<int> (proc.params.getProperty (PK::renderquality)), plkv::renderQuality::high);
    EXPECT_FALSE (static_cast<bool> (proc.params.getProperty (PK::linphaseprocessing)));

    EXPECT_TRUE (proc.defaultState.getChildWithName (SK::saturation).isValid());
    EXPECT_EQ (proc.hostParams[36]->getName (1024), "Saturation Drive");
    EXPECT_EQ (proc.hostParams[38]->getName (8), "SatFlr_");

    ASSERT_NE (proc.graph, nullptr);
    auto node = proc.graph->getNodeForId (TornelAudioProcessor::saturationNodeId);
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getProcessor(), proc.saturationController.node);
}

TEST_F (SaturationWiringTest, DrivenSineIsSaturatedWithOddHarmonicsAndABoundedPeak)
{
    saturation().setProperty (GK::drive, 20.0, nullptr);
    proc.prepareToPlay (rate, blockSize);
    EXPECT_EQ (proc.getLatencySamples(), 6); // "high": 2x, minimum phase

    const auto out = run (sine (0.5, 1000.0, 24000));
    // Half of the signal is left for settling. The window holds 250 periods of 1 kHz, the whole
    // number that amplitudeAt() needs, and 2 and 3 kHz fit it as well.
    const size_t start = 12000, span = 12000;
    const double fundamental = amplitudeAt (out, start, span, 1000.0);

    // The sine goes in with an amplitude of 0.5, so the drive has to raise the fundamental, while
    // the curve keeps the peak near 1.
    EXPECT_GT (fundamental, 0.5);
    EXPECT_GT (amplitudeAt (out, start, span, 3000.0), 0.1 * fundamental);
    EXPECT_LT (amplitudeAt (out, start, span, 2000.0), 1.0e-3 * fundamental);

    double peak = 0.0;

    for (size_t i = start; i < out.size(); ++i)
        peak = std::max (peak, std::abs (out[i]));

    EXPECT_LT (peak, 1.1);
}

TEST_F (SaturationWiringTest, FloatBlocksGiveTheDoubleResultInSinglePrecision)
{
    saturation().setProperty (GK::drive, 12.0, nullptr);
    proc.prepareToPlay (rate, blockSize);
    const auto x = sine (0.5, 440.0, 4 * blockSize);
    const auto expected = run (x);

    TornelAudioProcessor other;
    // The fixture's constructor has set up proc alone, so the second processor needs the engine
    // and the drive set before it is prepared.
    selectSaturation (other);
    other.state.getChildWithName (SK::saturation).setProperty (GK::drive, 12.0, nullptr);
    other.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (4, blockSize);

    for (int start = 0; start < 4 * blockSize; start += blockSize)
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, static_cast<float> (x[static_cast<size_t> (start + i)]));

        other.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (buffer.getSample (0, i), expected[static_cast<size_t> (start + i)], 1.0e-6) << start + i;
    }
}

TEST_F (SaturationWiringTest, TypeChangeComesIntoUseAtTheNextBlockWithTheCurrentValues)
{
    proc.params.setProperty (PK::renderquality, plkv::renderQuality::naive, nullptr);
    proc.prepareToPlay (rate, blockSize);
    EXPECT_EQ (proc.getLatencySamples(), 0);

    const std::vector<double> half (blockSize, 0.5);
    EXPECT_NEAR (run (half).back(), std::tanh (0.5), 1.0e-9);

    // There is no second prepareToPlay: the next processBlock has to pick up the new floor and the
    // new type by itself.
    saturation().setProperty (SK::floorpos, 6.0, nullptr);
    saturation().setProperty (GK::type, plkv::saturationType::dist, nullptr);
    const double floor = plkv::SaturationProc::floorGain (6.0);
    const auto out = run (half);

    EXPECT_EQ (proc.saturationController.node->getTypeInUse(), plkv::saturationType::dist);
    // front() and not back(), because the very first sample after the change must already lie on
    // the new curve. With a latency of 0 it answers to the 0.5 at the same position.
    EXPECT_NEAR (out.front(), floor * (1.0 - std::exp (-0.5 / floor)), 1.0e-9);
}

TEST_F (SaturationWiringTest, RenderSettingsChangeTheReportedLatencyFromTheNextBlock)
{
    proc.prepareToPlay (rate, blockSize);

    struct Case
    {
        int quality;
        bool linear;
        int latency;
    };

    // Starting from 6, the latency changes at each step to 150, 6, 0 and 145, so a stale value
    // fails. Linear phase adds nothing to naive rendering, which stays at 0.
    for (const auto& c : { Case { plkv::renderQuality::max, true, 150 }, Case { plkv::renderQuality::higher, false, 6 },
                           Case { plkv::renderQuality::naive, true, 0 }, Case { plkv::renderQuality::high, true, 145 } })
    {
        proc.params.setProperty (PK::renderquality, c.quality, nullptr);
        proc.params.setProperty (PK::linphaseprocessing, c.linear, nullptr);
        // One silent block puts the settings to use. The processor's current latency and the
        // node's must agree right after it, before the timer has run.
        run (std::vector<double> (blockSize, 0.0));
        EXPECT_EQ (proc.getCurrentLatency(), c.latency) << c.quality << " " << c.linear;
        EXPECT_EQ (proc.saturationController.node->getLatencySamples(), c.latency);

        // The host hears of it from the timer, off the audio thread.
        proc.timerCallback();
        EXPECT_EQ (proc.getLatencySamples(), c.latency) << c.quality << " " << c.linear;
    }
}

TEST_F (SaturationWiringTest, RebuildAtTheBlockBoundaryAllocatesNothing)
{
    proc.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<double> buffer (4, blockSize);
    buffer.clear();
    // A first block outside the count, so that anything set up on first use does not show up in
    // the rounds below.
    proc.processBlock (buffer, midi);

    for (const int quality : { plkv::renderQuality::max, plkv::renderQuality::naive, plkv::renderQuality::higher })
    {
        proc.params.setProperty (PK::renderquality, quality, nullptr);
        proc.params.setProperty (PK::linphaseprocessing, quality != plkv::renderQuality::higher, nullptr);
        // The quality number doubles as the type number, so one block has to take in a new type
        // along with the new render settings.
        saturation().setProperty (GK::type, quality, nullptr);

        // Starts after the properties are set, since storing them may allocate and is not part of
        // the audio block.
        plkv::test::ScopedAllocationCounter counter;
        proc.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u) << quality;
        // Shows that the block did switch the engine; a count of 0 would mean little if nothing
        // had been rebuilt.
        EXPECT_EQ (proc.saturationController.node->getTypeInUse(), quality);
    }
}

TEST_F (SaturationWiringTest, PresetWithNanInEveryNumericSaturationKeyKeepsTheOutputFiniteAndAudible)
{
    juce::MemoryBlock bytes;
    proc.getStateInformation (bytes);
    auto xml = juce::parseXML (bytes.toString());
    ASSERT_NE (xml, nullptr);
    auto* s = xml->getChildByName ("saturation");
    ASSERT_NE (s, nullptr);

    for (const auto* key : { "type", "drive", "floorpos", "floorneg", "floorlink", "softkneepos", "softkneeneg", "softkneelink" })
        s->setAttribute (key, "nan");

    const auto text = xml->toString();
    proc.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));

    // Every key is a host slot's: the load gives each the default of the slot's range.
    EXPECT_DOUBLE_EQ (static_cast<double> (saturation().getProperty (GK::drive)), static_cast<double> (plkv::pr::saturationDrive.defaultValue));
    EXPECT_DOUBLE_EQ (static_cast<double> (saturation().getProperty (GK::type)), static_cast<double> (plkv::pr::saturationType.defaultValue));

    // Eight keys and eight slots: the values held by the slots are checked besides those in the
    // tree.
    for (int slot = 35; slot <= 42; ++slot)
        EXPECT_TRUE (std::isfinite (proc.hostParams[static_cast<size_t> (slot)]->value.load())) << "slot " << slot;

    proc.prepareToPlay (rate, blockSize);
    const auto out = run (sine (0.5, 1000.0, 8 * blockSize));

    double sum = 0.0;

    for (const double v : out)
    {
        // Checked before it is summed, because one NaN would turn the whole sum into NaN.
        ASSERT_TRUE (std::isfinite (v));
        sum += v * v;
    }

    // Silence would pass the check for finite samples, so the level must also exceed 0.1; the sine
    // put in has an rms of about 0.354.
    EXPECT_GT (std::sqrt (sum / static_cast<double> (out.size())), 0.1);
    EXPECT_EQ (proc.saturationController.node->getTypeInUse(), static_cast<int> (plkv::pr::saturationType.defaultValue));
}

TEST_F (SaturationWiringTest, MonoLayoutShapesTheSingleChannel)
{
    // One mono input, the second input bus off and one mono output. The layout is set before
    // prepareToPlay, so the graph is prepared for mono from the start, and a single buffer channel
    // serves as input and output.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (proc.setBusesLayout (layout));

    proc.params.setProperty (PK::renderquality, plkv::renderQuality::naive, nullptr);
    proc.prepareToPlay (rate, blockSize);
    EXPECT_FALSE (proc.graph->isStereo.load());

    juce::AudioBuffer<double> buffer (1, blockSize);

    for (int i = 0; i < blockSize; ++i)
        buffer.setSample (0, i, 0.5);

    proc.processBlock (buffer, midi);
    // One block is enough: without latency the constant 0.5 comes out as tanh (0.5), about 0.4621,
    // within the same block.
    EXPECT_NEAR (buffer.getSample (0, blockSize - 1), std::tanh (0.5), 1.0e-9);
}
