/*
 * Checks the finished processor as a host meets it: its parameter slots, the bus layouts it
 * accepts, the versions of state it loads and the factory function that creates it. ProductFixture
 * gives each test a fresh processor with JUCE already initialised.
 */
#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
using GK = plkv::GlobalKeySet;

struct ProductFixture : public ::testing::Test
{
    // Declared before proc so that JUCE is set up before the processor is built and shut down
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;
};

juce::AudioChannelSet setOf (int channels)
{
    // Zero channels stands for a bus that is switched off.
    return channels == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (channels);
}
} // namespace

TEST_F (ProductFixture, HasTheProductsSlotsWithBypassFirst)
{
    EXPECT_EQ (proc.getParameters().size(), 112);
    ASSERT_EQ (proc.getBypassParameter(), proc.hostParams[0]);
    EXPECT_EQ (proc.hostParams[0]->getName (0), "Bypass");
    EXPECT_TRUE (proc.hostParams[0]->isBoolean());
    EXPECT_TRUE (proc.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (proc.saveStateAsXml);
    EXPECT_TRUE (proc.defaultState.isValid());
    EXPECT_TRUE (proc.initState.isValid());
    EXPECT_FALSE (proc.undoManager.canUndo());
}

TEST_F (ProductFixture, AcceptsOnlyTheProductsBusLayouts)
{
    struct Case
    {
        int in, out, side;
        bool accepted;
    };

    // Mono may widen to stereo (1/2), but stereo does not fold down to mono (2/1). The side chain
    // may be off, mono or stereo whatever the main input has.
    for (const auto& c : { Case { 2, 2, 2, true }, Case { 1, 2, 0, true }, Case { 1, 1, 1, true }, Case { 1, 2, 2, true },
                           Case { 2, 1, 2, false }, Case { 0, 2, 2, false }, Case { 3, 3, 0, false }, Case { 2, 2, 3, false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (setOf (c.in));
        // The order counts: the main input is bus 0 and the side chain bus 1.
        layout.inputBuses.add (setOf (c.side));
        layout.outputBuses.add (setOf (c.out));
        EXPECT_EQ (proc.checkBusesLayoutSupported (layout), c.accepted) << c.in << "/" << c.out << "/" << c.side;
    }
}

TEST_F (ProductFixture, RefusesStatesOfANewerVersion)
{
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    const auto text = saved.toString();

    auto loadText = [&] (const juce::String& t) { proc.setStateInformation (t.toRawUTF8(), (int) t.getNumBytesAsUTF8()); };

    // Bypass serves as the marker: it stays off if the load is refused and turns on if it is
    // accepted.
    loadText (text.replace ("version=\"0.9.0\"", "version=\"1.2.8\"").replace ("bypass=\"0\"", "bypass=\"1\""));
    EXPECT_FALSE ((bool) proc.params.getProperty (GK::bypass));

    loadText (text.replace ("version=\"0.9.0\"", "version=\"1.2.7\"").replace ("bypass=\"0\"", "bypass=\"1\""));
    EXPECT_TRUE ((bool) proc.params.getProperty (GK::bypass));

    // Saving again gives the state as written before, with the value it now holds.
    juce::MemoryBlock again;
    // The version is back at 0.9.0 too; the 1.2.7 of the loaded text is not carried over.
    proc.getStateInformation (again);
    EXPECT_EQ (again.toString(), text.replace ("bypass=\"0\"", "bypass=\"1\""));
}

TEST_F (ProductFixture, FactoryCreatesTheProduct)
{
    // The factory returns a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    EXPECT_NE (dynamic_cast<TornelAudioProcessor*> (created.get()), nullptr);
    EXPECT_EQ (created->getName(), "Tornel");
}
