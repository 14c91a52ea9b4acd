/*
 * Builds whole processors against an empty data folder and checks what construction leaves on
 * disk, in the state tree and in the graph. Several tests create a first instance in an inner
 * scope, let it end, alter the files and then create a second one, so the folder carries the state
 * between them. Two things decide about the Init preset: whether its file exists and whether the
 * global settings record that it was once written.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"

#include <set>

namespace
{
using namespace plkv::test;

/** Each test starts from a data folder that does not exist yet, as on a new machine. */
struct Construction : public ::testing::Test
{
    Construction()
    {
        EXPECT_TRUE (productDataFolder().isAChildOf (juce::File ("~"))) << "tests must not touch the real data folder";
        productDataFolder().deleteRecursively();
    }

    ~Construction() override { productDataFolder().deleteRecursively(); }

    static juce::File initFile() { return productDataFolder().getChildFile ("Presets").getChildFile ("Init.trnlpreset"); }

    // Sets up JUCE's message manager, which a processor needs. The processors are locals of the
    // test bodies and so are destroyed before this member.
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (Construction, FirstInstanceWritesTheInitPresetAndLoadsIt)
{
    // Without this, a file left by another run could pass for one written by the constructor
    // below.
    ASSERT_FALSE (initFile().exists());

    {
        TornelAudioProcessor proc;
        ASSERT_TRUE (initFile().existsAsFile());
        EXPECT_TRUE (static_cast<bool> (proc.globalParams.getProperty (GK::initpresetcreated)));
        EXPECT_EQ (proc.params.getProperty (GK::progname).toString(), "Init");

        // The file holds the fresh state, as saved.
        const auto xml = juce::parseXML (initFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("magic"), "Tornel");
        EXPECT_NE (xml->getChildByName ("harmonic"), nullptr);
        EXPECT_NE (xml->getChildByName ("cablelist"), nullptr);

        // Loading Init during construction must leave no undo step, or a user could undo past the
        // start of the session.
        EXPECT_FALSE (proc.undoManager.canUndo());
        EXPECT_EQ (proc.params.getProperty (GK::presetundotimestamp), juce::var (static_cast<juce::int64> (0)));
    }

    // A second instance finds the file and the record; the file is not written again.
    const auto written = initFile().getLastModificationTime();
    // File times have limited resolution. The pause makes sure that a second write would show as a
    // different modification time.
    juce::Thread::sleep (20);
    TornelAudioProcessor second;
    EXPECT_EQ (initFile().getLastModificationTime(), written);
}

TEST_F (Construction, InitPresetValuesBecomeTheHostDefaults)
{
    {
        TornelAudioProcessor first; // writes Init
    }

    auto xml = juce::parseXML (initFile());
    ASSERT_NE (xml, nullptr);
    xml->getChildByName ("params")->setAttribute ("inputgain", 6.0);
    xml->getChildByName ("harmonic")->setAttribute ("h3", -12.0);
    // The edited file survives the next construction because an existing preset is loaded, not
    // replaced.
    ASSERT_TRUE (xml->writeTo (initFile()));

    TornelAudioProcessor proc;
    EXPECT_EQ (static_cast<double> (proc.params.getProperty (PK::inputgain)), 6.0);
    EXPECT_FLOAT_EQ (proc.hostParams[3]->defaultValue.load(), 6.0f);
    EXPECT_FLOAT_EQ (proc.hostParams[15]->defaultValue.load(), -12.0f);

    // The two edited values stand for the rest: after construction the default of each slot must
    // equal its current value, so a host's reset returns to the preset.
    for (auto* slot : proc.hostParams)
        EXPECT_EQ (slot->defaultValue.load(), slot->value.load()) << slot->index;
}

TEST_F (Construction, DeletedInitIsNotWrittenAgainAndTheBuiltInDefaultsLoad)
{
    {
        TornelAudioProcessor first;
    }

    // The record in the global settings outlives the file. It tells a preset removed on purpose
    // from one never written, so the next instance leaves the folder as it is.
    ASSERT_TRUE (initFile().deleteFile());

    TornelAudioProcessor proc;
    EXPECT_FALSE (initFile().exists());
    EXPECT_TRUE (static_cast<bool> (proc.globalParams.getProperty (GK::initpresetcreated)));
    // With no file to read, the gain comes from the built-in 0 dB.
    EXPECT_EQ (static_cast<double> (proc.params.getProperty (PK::inputgain)), 0.0);
    EXPECT_FLOAT_EQ (proc.hostParams[3]->defaultValue.load(), 0.0f);
}

TEST_F (Construction, AFailedInitWriteIsNotRecordedAsDone)
{
    // A file where the presets folder belongs: the folder cannot be made, nothing can be written.
    ASSERT_TRUE (productDataFolder().createDirectory());
    ASSERT_TRUE (productDataFolder().getChildFile ("Presets").replaceWithText ("not a folder"));

    {
        TornelAudioProcessor proc;
        // A failed write must not set the record: the next instance would then take the preset for
        // deleted, as in the test above, and never write it. The processor still starts, with the
        // defaults under the name Init.
        EXPECT_FALSE (static_cast<bool> (proc.globalParams.getProperty (GK::initpresetcreated)));
        EXPECT_EQ (proc.params.getProperty (GK::progname).toString(), "Init");
        EXPECT_EQ (static_cast<int> (proc.params.getProperty (PK::shapertype)), 0);
    }

    // Once the folder can be made, the next instance writes the preset.
    ASSERT_TRUE (productDataFolder().getChildFile ("Presets").deleteFile());
    TornelAudioProcessor later;
    EXPECT_TRUE (initFile().existsAsFile());
    EXPECT_TRUE (static_cast<bool> (later.globalParams.getProperty (GK::initpresetcreated)));
}

TEST_F (Construction, SettingsFromTheFileKeepTheirValues)
{
    {
        TornelAudioProcessor first;
        EXPECT_TRUE (static_cast<bool> (first.globalParams.getProperty (GK::hosttimesync)));
        EXPECT_EQ (static_cast<int> (first.globalParams.getProperty (GK::midich)), 0);
        // The first instance ends before the second is built, so the setting can only reach the
        // second one through the saved file.
        first.globalParams.setProperty (GK::hosttimesync, false, nullptr);
    }

    TornelAudioProcessor second;
    EXPECT_FALSE (static_cast<bool> (second.globalParams.getProperty (GK::hosttimesync)));
}

TEST_F (Construction, GraphHoldsExactlyTheFixedNodesAndRunsAt44100Before)
{
    TornelAudioProcessor proc;

    // These are the 33 fixed ids; the 16 cables, 300 to 315, bring the total to 49. A node added
    // to the graph needs its id here.
    std::set<int> expected { 1, 2, 3, 100, 101, 102, 103, 104, 110, 111, 120, 121, 125, 130, 131, 132, 135, 136, 137, 138,
                             200, 201, 202, 210, 211, 212, 240, 248, 250, 251, 252, 253, 275 };

    for (int k = 0; k < 16; ++k)
        expected.insert (300 + k);

    std::set<int> present;

    for (int i = 0; i < proc.graph->getNumNodes(); ++i)
        present.insert (static_cast<int> (proc.graph->getNode (i)->nodeId));

    EXPECT_EQ (present, expected);
    EXPECT_EQ (present.size(), 49u);

    // A cable's position in the array and its node id must stay in step, since connections are
    // addressed by id and amounts through the array.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (proc.cableNodes[static_cast<size_t> (k)]->nodeId, 300 + k);

    EXPECT_EQ (proc.graph->getSampleRate(), 44100.0);
    EXPECT_EQ (proc.graph->getBlockSize(), 1024);
    // The graph is already prepared, with 44.1 kHz and blocks of 1024, though no host has called
    // prepareToPlay yet.
    EXPECT_TRUE (proc.graph->prepared.load());
    EXPECT_FALSE (proc.rewirePending());
}

TEST_F (Construction, StateSubtreesFollowTheCoreChildrenInTheirOrder)
{
    TornelAudioProcessor proc;
    juce::StringArray types;

    for (int i = 0; i < proc.state.getNumChildren(); ++i)
        types.add (proc.state.getChild (i).getType().toString());

    // Compares names and order in one string, so a subtree that is added, renamed or moved fails
    // here.
    EXPECT_EQ (types.joinIntoString (" "),
               "guievents params globalparams signaldisplay analyzer lfolist knobs dynamics dynamics2 filters harmonic tube "
               "saturation steps wavefold cablelist");
}
