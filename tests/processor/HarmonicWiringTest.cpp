/*
 * Drives one processor instance as a host would and checks that the harmonic subtree, host slots
 * 11 to 30 and the harmonic node agree. Values enter through a slot, through the state tree or
 * through a loaded preset, and are read back from the tree, the node or the rendered audio. Tests
 * that render call prepareToPlay first and then runSine, which feeds whole buffers through
 * processBlock in place. A slot write is followed by onTimer before the tree is read, while a tree
 * write is followed by a block before the node is read.
 */
#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <string>

namespace
{
using PK = plkv::ProcessorKeySet;
using HK = plkv::HarmonicKeys;

// At this rate one period of the 1 kHz test sine is exactly 48 samples, so averages over a
// multiple of 48 samples contain no remainder of the sine.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct HarmonicWiringTest : public ::testing::Test
{
    // The returned ValueTree is a handle to shared data, so setProperty on it changes the
    // processor's own state, not a copy.
    juce::ValueTree harmonic() { return proc.state.getChildWithName (HK::harmonic); }

    /** A 1 kHz sine of amplitude 0.5 on both main inputs, in blocks; returns channel 0. */
    std::vector<double> runSine (int length)
    {
        std::vector<double> out (static_cast<size_t> (length));
        juce::AudioBuffer<double> buffer (4, blockSize);

        for (int start = 0; start < length; start += blockSize)
        {
            // The last block may be short: 9600 samples make 18 blocks of 512 and one of 384.
            const int n = std::min (blockSize, length - start);
            // The last argument keeps the allocated memory when the size shrinks; the contents are
            // not preserved in a usable form, hence the clear that follows.
            buffer.setSize (4, n, false, false, true);
            // Processing is in place, so without this the previous block's output would remain in
            // channels 2 and 3, which get no sine.
            buffer.clear();

            // The phase comes from start + i, the position in the whole run, so the sine continues
            // without a jump at block borders.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (start + i) / rate));

            proc.processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
                out[static_cast<size_t> (start + i)] = buffer.getSample (0, i);
        }

        return out;
    }

    // Declared before proc, so it is constructed first and destroyed last: JUCE's message system
    // exists for the processor's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (HarmonicWiringTest, FreshProductHasTheHarmonicSubtreeWithItsTypedDefaults)
{
    auto h = harmonic();
    ASSERT_TRUE (h.isValid());
    EXPECT_TRUE (proc.defaultState.getChildWithName (HK::harmonic).isValid());

    // after the core's children, before the saturation subtree
    EXPECT_LT (proc.state.indexOf (h), proc.state.indexOf (proc.state.getChildWithName (plkv::SaturationKeys::saturation)));

    for (int i = 0; i < 8; ++i)
    {
        // The var's type is checked as well as its number, because an integer 0 would pass the
        // cast to double unnoticed.
        const auto& level = h.getProperty (HK::levels()[static_cast<size_t> (i)]);
        const auto& phase = h.getProperty (HK::phases()[static_cast<size_t> (i)]);
        EXPECT_TRUE (level.isDouble()) << i;
        EXPECT_EQ (static_cast<double> (level), i == 0 ? 0.0 : -80.0) << i;
        EXPECT_TRUE (phase.isBool()) << i;
        EXPECT_FALSE (static_cast<bool> (phase)) << i;
    }

    EXPECT_TRUE (h.getProperty (PK::clippreenabled).isInt());
    EXPECT_EQ (static_cast<int> (h.getProperty (PK::clippostenabled)), 0);
    // The comparison is exact, and 0.001f widened to double is not the double 0.001, so the
    // expected value takes the same route through float.
    EXPECT_EQ (static_cast<double> (h.getProperty (PK::clippreknee)), static_cast<double> (0.001f));
    EXPECT_EQ (static_cast<double> (h.getProperty (PK::clippostknee)), static_cast<double> (0.001f));

    auto node = proc.graph->getNodeForId (TornelAudioProcessor::harmonicNodeId);
    ASSERT_NE (node, nullptr);
    // The controller's pointer must be the very object the graph owns, or its changes would go to
    // a node that makes no sound.
    EXPECT_EQ (node->getProcessor(), proc.harmonicController.node);
}

TEST_F (HarmonicWiringTest, SlotsElevenToThirtyCarryTheHarmonicKeys)
{
    struct Slot
    {
        int index;
        std::string name, shortName;
        const plkv::ParameterRange* range;
        juce::Identifier key;
    };

    std::vector<Slot> slots;

    // Level and phase alternate: n = 1 gives slots 11 and 12, n = 8 gives 25 and 26, which leaves
    // 27 to 30 for the clip stages.
    for (int n = 1; n <= 8; ++n)
    {
        const auto s = std::to_string (n);
        slots.push_back ({ 9 + 2 * n, "Harmonic Level " + s, "HarmLev" + s, &plkv::pr::harmonicLevel, HK::levels()[static_cast<size_t> (n - 1)] });
        slots.push_back ({ 10 + 2 * n, "Harmonic Phase " + s, "HarmPhs" + s, &plkv::pr::phase, HK::phases()[static_cast<size_t> (n - 1)] });
    }

    slots.push_back ({ 27, "Harmonic Pre-Clip", "HarmPreC", &plkv::pr::clipFunction, PK::clippreenabled });
    slots.push_back ({ 28, "Harmonic Pre-Clip Knee", "HarmPreK", &plkv::pr::knee, PK::clippreknee });
    slots.push_back ({ 29, "Harmonic Post-Clip", "HarmPosC", &plkv::pr::clipFunction, PK::clippostenabled });
    slots.push_back ({ 30, "Harmonic Post-Clip Knee", "HarmPosK", &plkv::pr::knee, PK::clippostknee });

    for (const auto& s : slots)
    {
        auto* p = proc.hostParams[static_cast<size_t> (s.index)];
        EXPECT_EQ (p->getName (1024), juce::String (s.name)) << s.index;
        // A limit of 8 characters selects the short name instead of cutting off the long one.
        EXPECT_EQ (p->getName (8), juce::String (s.shortName)) << s.index;
        EXPECT_EQ (p->range, s.range) << s.index;
        EXPECT_EQ (p->key, s.key) << s.index;
    }

    EXPECT_EQ (proc.hostParams[11]->getText (proc.hostParams[11]->getValue(), 1024), "0");
    EXPECT_EQ (proc.hostParams[13]->getText (proc.hostParams[13]->getValue(), 1024), "off");
    EXPECT_EQ (proc.hostParams[29]->getText (proc.hostParams[29]->getValue(), 1024), "off");
}

TEST_F (HarmonicWiringTest, HostWriteOfASecondHarmonicLevelAddsTheSecondHarmonic)
{
    proc.params.setProperty (PK::renderquality, plkv::renderQuality::naive, nullptr);
    proc.prepareToPlay (rate, blockSize);

    auto* slot = proc.hostParams[13];
    // Hosts write normalised values, so 0 dB has to pass through the slot's range first.
    slot->setValueNotifyingHost (plkv::pr::harmonicLevel.convertTo0to1 (0.0f));
    proc.onTimer();
    EXPECT_EQ (static_cast<double> (harmonic().getProperty (HK::levels()[1])), 0.0);

    // x + 2x^2 - 1 for x = 0.5 sin: a DC of -0.75 and a 2nd harmonic of 0.25, once ramped
    const auto out = runSine (9600);
    double mean = 0.0;

    // The first 4800 samples leave time for the level ramp. The other 4800 are 100 whole periods,
    // so the sine terms cancel and a constant delay would not change the mean.
    for (size_t i = 4800; i < out.size(); ++i)
        mean += out[i];

    EXPECT_NEAR (mean / 4800.0, -0.75, 1.0e-9);
}

TEST_F (HarmonicWiringTest, PhaseAndStageChangesComeIntoUseAtTheNextBlock)
{
    proc.params.setProperty (PK::renderquality, plkv::renderQuality::naive, nullptr);
    proc.prepareToPlay (rate, blockSize);
    auto* node = proc.harmonicController.node;

    harmonic().setProperty (HK::phases()[0], true, nullptr);
    harmonic().setProperty (PK::clippostenabled, plkv::saturatorType::clip, nullptr);
    // The tree already holds the new phase, but the node must keep the old one until a block
    // starts.
    EXPECT_FALSE (node->isPhaseInverted (0));

    runSine (blockSize);
    EXPECT_TRUE (node->isPhaseInverted (0));
    EXPECT_EQ (node->outputStage.getTypeInUse(), plkv::saturatorType::clip);
    // Level 1 is at its default of 0 dB, a gain of 1, and the inverted phase turns it into -1.
    EXPECT_EQ (node->shaper.getWeight (0), -1.0);
}

// Presets are outside input: every key of "harmonic" holds the same bad text. NaN takes the
// defaults, infinities and huge values the ends (levels at +20 dB, knees at "∞", types
// beyond the codes), negative ones are levels, inverted phases, unknown types and knees at "0".
TEST_F (HarmonicWiringTest, PresetWithBadValuesInEveryHarmonicKeyKeepsTheOutputFiniteAndAudible)
{
    for (const auto* bad : { "nan", "inf", "-inf", "1e300", "-7", "-1e300" })
    {
        SCOPED_TRACE (bad);

        juce::MemoryBlock bytes;
        // These bytes serve twice: as the preset to spoil and, untouched, as the state restored at
        // the end of the round.
        proc.getStateInformation (bytes);
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr);
        auto* h = xml->getChildByName ("harmonic");
        ASSERT_NE (h, nullptr);

        for (int i = 0; i < h->getNumAttributes(); ++i)
            h->setAttribute (h->getAttributeName (i), bad);

        // A NaN level loads as the default, so the preset name tells that the state was taken.
        xml->getChildByName ("params")->setAttribute ("progname", juce::String ("Bad ") + bad);

        const auto text = xml->toString();
        proc.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
        ASSERT_EQ (proc.params[plkv::GlobalKeySet::progname].toString(), juce::String ("Bad ") + bad) << "the preset did not load";

        proc.prepareToPlay (rate, blockSize);
        const auto out = runSine (8 * blockSize);

        double sum = 0.0;

        for (const double v : out)
        {
            // Checked per sample before summing, since a single NaN or infinity would spoil the
            // RMS without showing where it arose.
            ASSERT_TRUE (std::isfinite (v));
            sum += v * v;
        }

        // -1e300 and -inf turn every harmonic off (the lower end): silence is what they ask for.
        if (std::string (bad) != "-1e300" && std::string (bad) != "-inf")
        {
            // For scale, the plain input sine has an RMS of 0.5 / sqrt(2), about 0.354.
            EXPECT_GT (std::sqrt (sum / static_cast<double> (out.size())), 0.1);
        }

        // back to the defaults for the next round
        proc.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    }
}
