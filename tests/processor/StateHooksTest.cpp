/*
 * Takes the processor's state through its XML text and back, and checks what saving leaves out,
 * what a load replaces, which versions are accepted, and what extreme values do to the wiring and
 * the audio. StateHooks saves to text, lets a test edit the parsed XML, loads it again and
 * compares the live tree, the graph's connections and the rendered samples. MidiPresetChange adds
 * a folder of preset files and sends program numbers through guiEvents, reading the answer from
 * pendingPresetPath. Tests clear that path between requests, so that an earlier answer cannot pass
 * for a new one.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "modulators/DynamicsController.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace plkv::test;
using DK = plkv::DynamicsKeys;

struct StateHooks : public ProductTest
{
    juce::String savedText()
    {
        // The block can be read as a string because the state is written as plain XML text;
        // savedXml() relies on this too.
        juce::MemoryBlock bytes;
        proc->getStateInformation (bytes);
        return bytes.toString();
    }

    // The size is counted in UTF-8 bytes, not characters, and leaves out the terminating null.
    void load (const juce::String& text) { proc->setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8())); }

    // Null when the text does not parse. The caller owns the result, and editing it leaves the
    // live state alone until it is loaded.
    std::unique_ptr<juce::XmlElement> savedXml() { return juce::parseXML (savedText()); }

    // Builds a rule that belongs to no list yet. Source and target are node and channel packed
    // into one int by GraphEndpoint::make.
    static juce::ValueTree makeRule (int source, int target, double amp, bool enabled = true)
    {
        juce::ValueTree rule (GK::cable);
        rule.setProperty (GK::enabled, enabled, nullptr);
        rule.setProperty (GK::source, source, nullptr);
        rule.setProperty (GK::target, target, nullptr);
        rule.setProperty (GK::amp, amp, nullptr);
        return rule;
    }
};
} // namespace

TEST_F (StateHooks, SavedStatesLeaveOutTheTransientValues)
{
    // These values are set first, so that their absence from the saved text comes from the saving
    // and not from their never having been there.
    proc->params.setProperty (GK::inputmeter, -3.0, nullptr);
    child (DK::dynamics).setProperty (GK::sidechainlisten, true, nullptr);
    auto analyzer = child (plkv::FrequencyAnalyzerController::analyzerType);
    analyzer.getChildWithName (GK::anlzdatapost).setProperty (GK::timestamp, 1.0, nullptr);

    const auto xml = savedXml();
    ASSERT_NE (xml, nullptr);
    const auto* params = xml->getChildByName ("params");
    ASSERT_NE (params, nullptr);

    for (const auto* key : { "inputmeter", "outputmeter", "testsignal", "timestamp", "editorsopen", "numoutch" })
        EXPECT_FALSE (params->hasAttribute (key)) << key;

    EXPECT_EQ (params->getChildByName ("shaperminmax"), nullptr);
    EXPECT_FALSE (xml->getChildByName ("signaldisplay")->hasAttribute ("timestamp"));
    EXPECT_FALSE (xml->getChildByName ("dynamics")->hasAttribute ("sidechainlisten"));
    // Only the first detector's flag is dropped on saving. The second one's is written, and the
    // next test uses it to check the loading side.
    EXPECT_TRUE (xml->getChildByName ("dynamics2")->hasAttribute ("sidechainlisten"));
    EXPECT_EQ (xml->getChildByName ("analyzer")->getNumChildElements(), 2); // "freqrange" and "gainrange"

    // The live tree keeps them.
    EXPECT_TRUE (proc->params.getChildWithName (PK::shaperminmax).isValid());
    EXPECT_TRUE (analyzer.getChildWithName (GK::anlzdatapost).isValid());
}

TEST_F (StateHooks, LoadedStatesReplaceTheRulesAndNeverListenToADetector)
{
    // Taken before any rule is added, so this text has an empty rule list and the original two
    // breakpoints.
    const auto withoutRules = savedText();

    // This handle, like the one to the breakpoints, is kept across every load below. The counts
    // read through it are right only if a load edits the live lists in place instead of swapping
    // in new ones.
    auto cables = proc->cableListBinding.tree;
    cables.appendChild (makeRule (GraphEndpoint::make (GraphNodeIds::lfoA, 0), GraphEndpoint::make (GraphNodeIds::inputGain, 2), 30.0), nullptr);
    cables.appendChild (makeRule (GraphEndpoint::make (GraphNodeIds::lfoB, 0), GraphEndpoint::make (GraphNodeIds::mixer, 4), 40.0), nullptr);

    auto xml = savedXml();
    // Set in the text and not in the live tree, so that the load itself has to turn it off.
    xml->getChildByName ("dynamics2")->setAttribute ("sidechainlisten", 1);
    const auto withTwoRules = xml->toString();

    // A third breakpoint that the preset does not have.
    auto breakpoints = child (PK::wavefold).getChildWithName (PK::breakpointlist);
    // A copy is needed because a tree node can have only one parent. It lands at index 2, after
    // the original two. These edits bypass the undo manager, so the undo further down can take
    // back only the load.
    breakpoints.appendChild (breakpoints.getChild (1).createCopy(), nullptr);
    breakpoints.getChild (2).setProperty (PK::xp, 1.5, nullptr);

    // As a preset: the removal of the rules and breakpoints is part of the load's undo step.
    const auto preset = juce::File ("~").getChildFile ("NoRules.trnlpreset");
    ASSERT_TRUE (preset.replaceWithText (withoutRules));
    // Separates the load from earlier changes, so that a single undo() reverts it alone.
    proc->undoManager.beginNewTransaction();
    proc->loadPresetFile (preset);
    EXPECT_EQ (cables.getNumChildren(), 0);
    EXPECT_EQ (breakpoints.getNumChildren(), 2);
    EXPECT_FALSE (connected (GraphNodeIds::lfoA, 0, GraphNodeIds::firstCable, 0));

    // Undone, both lists are back; the breakpoint list's change re-prepares the wavefold node
    // at the next timer tick (no audio runs), which then also wires the rules.
    proc->undoManager.undo();
    EXPECT_EQ (cables.getNumChildren(), 2);
    ASSERT_EQ (breakpoints.getNumChildren(), 3);
    EXPECT_EQ (static_cast<double> (breakpoints.getChild (2).getProperty (PK::xp)), 1.5);
    tick();
    EXPECT_TRUE (connected (GraphNodeIds::lfoA, 0, GraphNodeIds::firstCable, 0));
    EXPECT_EQ (proc->wavefoldController->node->getCountInUse(), 3);

    load (withTwoRules);
    EXPECT_EQ (cables.getNumChildren(), 2);
    EXPECT_FALSE (static_cast<bool> (child (DK::dynamics2).getProperty (GK::sidechainlisten)));
    // Rule k runs through cable node firstCable + k, so the second rule, from lfoB, is found at
    // firstCable + 1. No tick comes before this check: the wiring has to be up when the load
    // returns.
    EXPECT_TRUE (connected (GraphNodeIds::lfoB, 0, GraphNodeIds::firstCable + 1, 0));
    EXPECT_FALSE (proc->graph->rebuildHeld.load());
}

TEST_F (StateHooks, StatesUpToTheOwnVersionAreAccepted)
{
    auto xml = savedXml();
    // The gain of 3 is a marker: it shows up in the live tree only if the state was accepted.
    xml->getChildByName ("params")->setAttribute ("inputgain", 3.0);

    struct Case
    {
        const char* version;
        bool accepted;
    };

    for (const auto& c : { Case { "1.2.8", false }, Case { "1.3", false }, Case { "1.2.7", true }, Case { "0.9.0", true } })
    {
        // Without this reset, the 3.0 left by "1.2.7" would let "0.9.0" pass even if it were
        // refused.
        setParam (PK::inputgain, 0.0);
        xml->setAttribute ("version", c.version);
        load (xml->toString());
        EXPECT_EQ (static_cast<double> (proc->params.getProperty (PK::inputgain)), c.accepted ? 3.0 : 0.0) << c.version;
    }

    juce::ValueTree noVersion ("plugindata");
    EXPECT_TRUE (proc->isStateAcceptable (noVersion));
}

TEST_F (StateHooks, HostileStatesLoadWireAsUsualAndRenderFiniteAudio)
{
    auto xml = savedXml();
    ASSERT_NE (xml, nullptr);

    // Five bands, twenty rules (some closing a loop through the main path), and "nan" in every
    // attribute of every subtree but the version fields.
    auto* filters = xml->getChildByName ("filters");
    ASSERT_NE (filters, nullptr);

    // Copies of the first band fill the list up to five; the load has to cut it back to three.
    while (filters->getNumChildElements() < 5)
        filters->addChildElement (new juce::XmlElement (*filters->getChildElement (0)));

    auto* cables = xml->getChildByName ("cablelist");
    ASSERT_NE (cables, nullptr);

    // k = 0, 3, ... 18 gives seven rules from the output gain back to the input gain; the other
    // thirteen link the two LFOs.
    for (int k = 0; k < 20; ++k)
    {
        auto* rule = cables->createNewChildElement ("cable");
        rule->setAttribute ("enabled", 1);
        rule->setAttribute ("amp", 100.0);

        if (k % 3 == 0)
        {
            rule->setAttribute ("source", GraphEndpoint::make (GraphNodeIds::outputGain, 0));
            rule->setAttribute ("target", GraphEndpoint::make (GraphNodeIds::inputGain, 0));
        }
        else
        {
            // k = 1 goes from lfoA + 1 to lfoA, k = 2 the other way round, so together they form a
            // loop.
            rule->setAttribute ("source", GraphEndpoint::make (GraphNodeIds::lfoA + (k & 1), 0));
            rule->setAttribute ("target", GraphEndpoint::make (GraphNodeIds::lfoA + ((k + 1) & 1), 0)); // LFOs modulating each other
        }
    }

    const auto plain = xml->toString();

    // A std::function, since the lambda has to call itself for the children. The version fields
    // keep their values so that the state is not turned away before its contents are read.
    std::function<void (juce::XmlElement&)> poison = [&] (juce::XmlElement& e)
    {
        for (int i = 0; i < e.getNumAttributes(); ++i)
            if (e.getAttributeName (i) != "magic" && e.getAttributeName (i) != "version" && e.getAttributeName (i) != "pluginversion")
                e.setAttribute (e.getAttributeName (i), "nan");

        for (auto* c : e.getChildIterator())
            poison (*c);
    };

    auto poisoned = juce::parseXML (plain);
    poison (*poisoned);

    prepare (44100.0, 512);

    for (const auto& text : { plain, poisoned->toString() })
    {
        load (text);
        EXPECT_EQ (child (GK::filters).getNumChildren(), 3);
        // The tree keeps all twenty rules; the limit of sixteen applies to the wiring only.
        EXPECT_EQ (proc->cableListBinding.tree.getNumChildren(), 20);
        settle();

        // Rules beyond the sixteenth have no cable; loops through the main path are not wired.
        EXPECT_EQ (proc->getWiredRouting().numRules, 16);
        EXPECT_FALSE (connected (GraphNodeIds::outputGain, 0, GraphNodeIds::firstCable, 0));

        // What the graph renders, before the base cleans it for the host.
        hookOutput().resetWatch();
        run (sine (0.5, 440.0, 44100.0, 44100));
        // Guards the two checks below, which would also pass if no block had been watched.
        EXPECT_GT (hookOutput().hookBlocks, 0);
        EXPECT_EQ (hookOutput().nonFiniteSamples, 0);
        EXPECT_LE (hookOutput().peak, 1000.0);
        std::printf ("[hostile state] peak %.3f\n", hookOutput().peak);
    }

    // The plain one is audible and its LFO rules are wired.
    load (plain);
    settle();
    EXPECT_TRUE (connected (GraphNodeIds::lfoB, 0, GraphNodeIds::firstCable + 1, 0));
    EXPECT_TRUE (connected (GraphNodeIds::firstCable + 1, 0, GraphNodeIds::lfoA, 0));
    // Measures the second half of 0.2 s, leaving out the start.
    EXPECT_GT (rms (run (sine (0.5, 440.0, 44100.0, 8820)), 4410, 4410), 0.1);
}

//==============================================================================
struct MidiPresetChange : public StateHooks
{
    MidiPresetChange()
    {
        folder = proc->getDataSubfolder ("Presets").getChildFile ("Bank");
        folder.createDirectory();

        // In natural order these are programs 0 "A 2", 1 "A 10" and 2 "B"; plain text order would
        // put "A 10" first. Each file holds a real saved state, so it can actually be loaded.
        for (const auto* name : { "A 10", "B", "A 2" })
        {
            juce::MemoryBlock bytes;
            proc->getStateInformation (bytes);
            folder.getChildFile (juce::String (name) + ".trnlpreset").replaceWithData (bytes.getData(), bytes.getSize());
        }
    }

    /** The file a program change asks the base to load ("" when none). */
    juce::String request (int program)
    {
        loaded.clear();
        juce::ValueTree event (GK::midipresetchange);
        event.setProperty (GK::val, program, nullptr);
        // Appending the event is what triggers the request. The path is read straight afterwards
        // without a tick, so the answer has to come within this call.
        proc->guiEvents.appendChild (event, nullptr);
        return proc->pendingPresetPath;
    }

    // Drops a pending request and the bypass while proc still exists: the base fixture is
    // destroyed after this body.
    ~MidiPresetChange() override
    {
        proc->pendingPresetPath.clear();
        proc->bypassStage.internalBypass = false;
    }

    juce::File folder;
    juce::String loaded;
};

TEST_F (MidiPresetChange, ProgramNumbersSelectPresetsOfTheCurrentFolderInNaturalOrder)
{
    setParam (GK::progname, "Bank/B");
    EXPECT_EQ (request (0), folder.getChildFile ("A 2.trnlpreset").getFullPathName());

    proc->pendingPresetPath.clear();
    EXPECT_EQ (request (1), folder.getChildFile ("A 10.trnlpreset").getFullPathName());

    proc->pendingPresetPath.clear();
    setParam (GK::progname, "Bank/A 2");
    // Program 5 lies beyond the last index, 2, and still selects a file instead of nothing.
    EXPECT_EQ (request (5), folder.getChildFile ("B.trnlpreset").getFullPathName());

    proc->pendingPresetPath.clear();
    EXPECT_EQ (request (0), ""); // already loaded
}

TEST_F (MidiPresetChange, FollowsTheMenuOrderForDottedNamesAndTheExtensionInAnyCase)
{
    // "Pad 1.5" is "Pad 1.5.trnlpreset" (not "Pad 1.trnlpreset"), and an upper-case extension
    // counts, as in the preset menu and the preset bar's stepping.
    folder.getChildFile ("Pad 1.5.trnlpreset").replaceWithText ("<x/>");
    folder.getChildFile ("C.TRNLPRESET").replaceWithText ("<x/>");

    setParam (GK::progname, "Bank/Pad 1.5");
    // With the two new files the order is "A 2", "A 10", "B", "C", "Pad 1.5", so program 3 is "C".
    EXPECT_EQ (request (3), folder.getChildFile ("C.TRNLPRESET").getFullPathName());

    proc->pendingPresetPath.clear();
    setParam (GK::progname, "Bank/B");
    EXPECT_EQ (request (4), folder.getChildFile ("Pad 1.5.trnlpreset").getFullPathName());

    proc->pendingPresetPath.clear();
    setParam (GK::progname, "Bank/Pad 1.5");
    EXPECT_EQ (request (4), ""); // already loaded
}

TEST_F (MidiPresetChange, NamesOutsideThePresetsFolderOrSmallFoldersSelectNothing)
{
    // A folder of presets outside the presets folder, reachable by a crafted name.
    const auto outside = juce::File ("~").getChildFile ("elsewhere");
    outside.createDirectory();
    outside.getChildFile ("x.trnlpreset").replaceWithText ("<x/>");
    outside.getChildFile ("y.trnlpreset").replaceWithText ("<y/>");

    // The presets folder itself holds only Init: too few to step through.
    for (const auto& f : proc->getDataSubfolder ("Presets").findChildFiles (juce::File::findFiles, false, "*.trnlpreset"))
        if (f.getFileNameWithoutExtension() != "Init")
            f.deleteFile();

    // In turn: a climb out of the folder, an absolute path, a folder that does not exist, and a
    // folder with a single preset. If the first were followed, program 1 would give "y", which is
    // not the current preset and so could not be mistaken for "already loaded".
    for (const auto* name : { "../../../../elsewhere/x", "/etc/passwd", "Missing/x", "Init" })
    {
        proc->pendingPresetPath.clear();
        setParam (GK::progname, name);
        EXPECT_EQ (request (1), "") << name;
    }

    outside.deleteRecursively();
}

TEST_F (MidiPresetChange, TheTimerTurnsAMidiProgramChangeIntoALoad)
{
    setParam (GK::progname, "Bank/B");
    prepare (44100.0, 256);

    // Program numbers count from 0 here, so 1 means the second file, "A 10".
    midi.addEvent (juce::MidiMessage::programChange (1, 1), 10);
    runSilence (256);
    // Keeps later blocks from sending the same program change again.
    midi.clear();
    EXPECT_EQ (proc->pendingPresetPath, ""); // the audio thread only hands the number over

    tick();
    settle();
    EXPECT_EQ (proc->params.getProperty (GK::progname).toString(), "Bank/A 10");
}
