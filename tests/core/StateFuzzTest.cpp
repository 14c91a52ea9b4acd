// Hostile states, presets and audio through the processor base, built with AddressSanitizer and
// UndefinedBehaviorSanitizer: mutated valid states must be refused or loaded, never crash.

#include "core/PluginProcessorTestSupport.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plkv;
using namespace plkv::test;

namespace
{
// Each test gets its own fixture, so its random sequence starts from the same seed and a failing
// iteration comes back on the next run. JUCE is initialised by the first member, before a test
// creates its processors.
struct FuzzFixture : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Random random { 20240611 };

    /** A valid state with some content, in either form. */
    static juce::MemoryBlock seedState (bool asXml)
    {
        TestProduct p;
        // The flag decides whether getStateInformation writes XML or the binary form.
        p.saveStateAsXml = asXml;
        p.params.setProperty (GK::progname, "Bass/Warm 1-2", nullptr);
        p.params.setProperty (inputgainKey, -6.5, nullptr);

        auto cables = p.state.getChildWithName (GK::cablelist);

        for (int i = 0; i < 4; ++i)
        {
            juce::ValueTree cable (GK::cable);
            cable.setProperty (GK::source, 28160 + i, nullptr);
            // The amps are 0, 12.5, 25 and 37.5, and every other cable is enabled, so the bytes
            // hold integers, fractions and flags to damage.
            cable.setProperty (GK::amp, 12.5 * i, nullptr);
            cable.setProperty (GK::enabled, i % 2 == 0, nullptr);
            cables.appendChild (cable, nullptr);
        }

        juce::MemoryBlock bytes;
        p.getStateInformation (bytes);
        return bytes;
    }

    // Returns a damaged copy with one to three edits, leaving the original as it is. The loop also
    // stops once the block is empty, because random.nextInt needs a range above zero.
    juce::MemoryBlock mutate (const juce::MemoryBlock& original)
    {
        juce::MemoryBlock m (original);
        const int edits = 1 + random.nextInt (3);

        for (int e = 0; e < edits && m.getSize() > 0; ++e)
        {
            // Size and pointer are fetched again for each edit, since the edit before may have
            // resized the block and moved its memory.
            const auto size = (int) m.getSize();
            auto* d = static_cast<char*> (m.getData());

            // Of the 20 draws, 0 to 10 have their own labels and 11 to 19 fall to the swap. Digits
            // thus come up 4 times in 20 and swaps 9 times, which keeps many inputs close enough
            // to valid to get past the parser.
            switch (random.nextInt (20))
            {
                case 0: // flip a bit
                    d[random.nextInt (size)] ^= (char) (1 << random.nextInt (8));
                    break;
                case 1: // random byte
                    d[random.nextInt (size)] = (char) random.nextInt (256);
                    break;
                case 2: // truncate
                    // The new size is 0 to size - 1, so at least one byte goes; 0 empties the
                    // block and ends the loop.
                    m.setSize ((size_t) random.nextInt (size));
                    break;
                case 6:
                case 7:
                case 8:
                case 9: // a digit somewhere: values change, structure mostly survives
                    d[random.nextInt (size)] = (char) ('0' + random.nextInt (10));
                    break;
                case 3: // insert random bytes
                {
                    juce::MemoryBlock extra ((size_t) (1 + random.nextInt (16)));
                    for (size_t i = 0; i < extra.getSize(); ++i)
                        extra[i] = (char) random.nextInt (256);
                    m.insert (extra.getData(), extra.getSize(), (size_t) random.nextInt (size));
                    break;
                }
                case 4: // duplicate a range somewhere else
                {
                    const int start = random.nextInt (size);
                    // The length is cut at the end of the block: with size 10 and start 8, at most
                    // 2 bytes are copied.
                    const int len = std::min (size - start, 1 + random.nextInt (64));
                    // The range needs its own copy, because insert may reallocate the memory that
                    // d points into.
                    juce::MemoryBlock range (d + start, (size_t) len);
                    m.insert (range.getData(), range.getSize(), (size_t) random.nextInt (size));
                    break;
                }
                case 5: // large count bytes where a count might be
                {
                    const int at = random.nextInt (size);
                    d[at] = (char) (random.nextBool() ? 0x84 : 0x04);
                    break;
                }
                case 10: // remove a range
                {
                    const int start = random.nextInt (size);
                    m.removeSection ((size_t) start, (size_t) std::min (size - start, 1 + random.nextInt (32)));
                    break;
                }
                default: // swap two bytes
                    // Both positions may be the same, in which case this edit changes nothing.
                    std::swap (d[random.nextInt (size)], d[random.nextInt (size)]);
                    break;
            }
        }

        return m;
    }

    /** Structural changes to a parsed state: odd nodes, odd names, odd values, deep chains. */
    juce::ValueTree mutateTree (juce::ValueTree tree)
    {
        // Text that looks like a number, overflows one, is blank or repeats node names of the
        // state itself. The last entry has characters of two bytes, hence fromUTF8 below.
        static const char* const texts[] = { "1-2", "1e999", "-", " ", "nan", "0x10", "1,5,6", "", "guievents",
                                             "globalparams", "exportprogram", "\xc3\xa9t\xc3\xa9" };
        // A ValueTree is a handle to shared data, so these edits change the caller's tree; pass a
        // copy if the original is still needed.
        const int edits = 1 + random.nextInt (6);

        for (int e = 0; e < edits; ++e)
        {
            // A random node of the tree.
            auto node = tree;
            // Goes down zero to three levels and stops early at a node without children; zero
            // steps picks the root.
            for (int depth = random.nextInt (4); depth > 0 && node.getNumChildren() > 0; --depth)
                node = node.getChild (random.nextInt (node.getNumChildren()));

            switch (random.nextInt (5))
            {
                case 0:
                    node.setProperty (juce::Identifier ("p" + juce::String (random.nextInt (50))),
                                      juce::String::fromUTF8 (texts[random.nextInt (juce::numElementsInArray (texts))]), nullptr);
                    break;
                case 1:
                    node.appendChild (juce::ValueTree (juce::Identifier (random.nextBool() ? "guievents" : "globalparams")), nullptr);
                    break;
                case 2:
                {
                    auto chain = node;
                    for (int i = 0; i < random.nextInt (100); ++i)
                    {
                        juce::ValueTree child ("deep");
                        chain.appendChild (child, nullptr);
                        // The new node becomes the parent of the next, so the tree grows in depth
                        // and not in width.
                        chain = child;
                    }
                    break;
                }
                case 3:
                    if (node.getNumChildren() > 0)
                        node.removeChild (random.nextInt (node.getNumChildren()), nullptr);
                    break;
                default:
                    // A binary value of 0 to 63 zero bytes, so that the loader also meets a
                    // property that is neither text nor number.
                    node.setProperty (GK::vd, juce::var (juce::MemoryBlock ((size_t) random.nextInt (64), true)), nullptr);
                    break;
            }
        }

        return tree;
    }
};
} // namespace

TEST_F (FuzzFixture, MutatedStateBytesAreRefusedOrLoadedWithoutHarm)
{
    // The loop alternates between the two: even rounds damage the XML form, odd rounds the binary
    // one.
    const juce::MemoryBlock seeds[] = { seedState (true), seedState (false) };
    TestProduct proc;
    const plkv::test::UniqueTempFolder scratch { "tornel-fuzz" };
    const auto target = scratch.get().getChildFile ("victim");
    target.replaceWithText ("untouched");

    for (int i = 0; i < 3000; ++i)
    {
        const auto bytes = mutate (seeds[i % 2]);
        // The parser is also called on its own, and its result is dropped: here it only has to
        // return.
        const auto tree = PluginProcessor::readStateTree (bytes.getData(), bytes.getSize());
        juce::ignoreUnused (tree);
        // One processor takes all 3000 inputs, so each accepted state merges into whatever the
        // earlier ones left behind.
        proc.setStateInformation (bytes.getData(), (int) bytes.getSize());

        // Whatever was loaded, the live tree keeps its skeleton and no request survives.
        ASSERT_EQ (proc.guiEvents.getNumChildren(), 0);
        ASSERT_TRUE (proc.state.getChildWithName (GK::globalparams).isValid());
        ASSERT_FALSE (proc.bypassStage.internalBypass.load());
    }

    EXPECT_EQ (target.loadFileAsString(), "untouched");
    target.deleteFile();

    // The mutations reach the merge, not only the parser.
    EXPECT_GT (proc.afterLoadCalls, 300);

    // The processor still saves and loads ordinary states.
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    EXPECT_TRUE (PluginProcessor::hasValidMagic (PluginProcessor::readStateTree (saved.getData(), saved.getSize())));
}

TEST_F (FuzzFixture, StructurallyOddTreesInBothFormsLoadWithoutHarm)
{
    const auto seed = seedState (true);
    const auto base = PluginProcessor::readStateTree (seed.getData(), seed.getSize());
    ASSERT_TRUE (base.isValid());
    TestProduct proc;

    for (int i = 0; i < 500; ++i)
    {
        // The copy keeps base intact; without it the edits of all rounds would pile up in one
        // tree.
        const auto tree = mutateTree (base.createCopy());
        juce::MemoryBlock bytes;

        if (i % 2 == 0)
        {
            const auto text = tree.toXmlString();
            bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        else
        {
            // The stream must be gone before bytes is used, because its destructor trims the block
            // to the length written. The inner scope sees to that.
            juce::MemoryOutputStream out (bytes, false);
            tree.writeToStream (out);
        }

        proc.setStateInformation (bytes.getData(), (int) bytes.getSize());
        ASSERT_EQ (proc.guiEvents.getNumChildren(), 0);
        // The mutations add globalparams nodes and may hang children on them, yet none may reach
        // the live node.
        ASSERT_EQ (proc.state.getChildWithName (GK::globalparams).getNumChildren(), 0);
    }
}

TEST_F (FuzzFixture, MutatedPresetFilesAreRefusedOrLoadedWithoutHarm)
{
    const auto seed = seedState (true);
    TestProduct proc;
    const plkv::test::UniqueTempFolder scratch { "tornel-fuzz" };
    const auto file = scratch.get().getChildFile ("fuzz.trnlpreset");

    for (int i = 0; i < 300; ++i)
    {
        const auto bytes = mutate (seed);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        proc.loadPresetFile (file);
        // The flag must be down again after every call, whether the file was refused or loaded.
        ASSERT_FALSE (proc.loadingPreset.load());
    }

    file.deleteFile();
}

TEST_F (FuzzFixture, HostileAudioAndBlockSizesGiveCleanProcessedOutput)
{
    TestProduct proc;
    proc.hookMode = HookMode::pureDelayPlusOne;
    proc.setTestLatency (77);
    proc.prepareToPlay (48000.0, 512);

    // 1e-310 is a denormal and the values of 1e300 are finite but far beyond the limit of 1000;
    // 0.5 is the one ordinary sample.
    const double specials[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1e-310, -0.0, 1e300, -1e300, 0.5 };
    juce::MidiBuffer midi;

    // Hours of processing later: the processed-sample count must saturate, not overflow.
    proc.bypassStage.processedSamples = std::numeric_limits<int>::max() - 100;

    for (int i = 0; i < 400; ++i)
    {
        // Lengths run from 0 to 2999 although 512 was announced, so both empty blocks and blocks
        // longer than prepared occur.
        const int n = random.nextInt (3000);
        // Allocated with at least one sample and then set to n without reallocating, so a block of
        // length 0 still has memory behind its channels.
        juce::AudioBuffer<double> buffer (4, std::max (n, 1));
        buffer.setSize (4, n, false, false, true);

        for (int ch = 0; ch < 4; ++ch)
            for (int s = 0; s < n; ++s)
                buffer.setSample (ch, s, specials[random.nextInt (juce::numElementsInArray (specials))]);

        midi.clear();
        // nextInt needs a positive range, so an empty block gets no note inside it, only the one
        // beyond its end.
        if (n > 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), random.nextInt (n));
        midi.addEvent (juce::MidiMessage::noteOn (1, 61, 0.5f), n + 10); // outside the block

        if (random.nextInt (10) == 0)
            proc.hostParams[0]->setValue (random.nextBool() ? 1.0f : 0.0f);

        if (random.nextInt (20) == 0)
            proc.setTestLatency (random.nextInt (3000));

        // A bypassed block passes its input on as it came; a processed one is always clean.
        const bool processedThroughout = ! proc.bypassStage.bypassed && proc.bypassStage.fadeRemaining.load() == 0.0
                                         && proc.hostParams[0]->getValue() == 0.0f;

        // The bypass state has to be read before this call, which may change it.
        proc.processBlock (buffer, midi);

        // fadeRemaining is read again because a fade may have begun during the call, and such a
        // block need not be clean.
        if (processedThroughout && proc.bypassStage.fadeRemaining.load() == 0.0)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int s = 0; s < n; ++s)
                {
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, s)) && std::abs (buffer.getSample (ch, s)) <= 1000.0);
                }
            }
        }
    }
}
