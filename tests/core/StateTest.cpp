/*
 * Checks how a processor's state is saved, read back, filtered and merged into the live tree. Most
 * tests build bytes with a second processor or by editing saved text, load them into `proc` or a
 * fresh product, and then compare the tree, the host slots or another save. Between them they pin
 * down what a save strips, which texts turn into numbers, how lists and missing parts merge, and
 * that a refused state changes nothing. The last tests follow loaded values on into the host
 * slots, where queued writes and numbers out of range must not win.
 */
#include "PluginProcessorTestSupport.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <string>

using namespace plkv;
using namespace plkv::test;

namespace
{
// `juce` is declared before `proc`, so JUCE is up before the processor is built and goes down
// after it is destroyed. Each test starts with a new processor in its default state.
struct StateFixture : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    TestProduct proc;

    static juce::MemoryBlock save (PluginProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static std::string text (const juce::MemoryBlock& b) { return b.toString().toStdString(); }

    static void load (PluginProcessor& p, const juce::MemoryBlock& b)
    {
        p.setStateInformation (b.getData(), (int) b.getSize());
    }

    static juce::MemoryBlock xmlBytes (const juce::String& xml)
    {
        juce::MemoryBlock b;
        // The byte count leaves out the terminating null, so the block holds the text and nothing
        // after it.
        b.append (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        return b;
    }

    /** The test product's state, as the plug-in writes it, with `edit` applied to the tree first. */
    juce::MemoryBlock stateWith (const std::function<void (juce::ValueTree&)>& edit)
    {
        // This product starts from the defaults, so the bytes also carry a default for whatever
        // `edit` leaves alone, and loading them overwrites other values in `proc`.
        TestProduct other;
        edit (other.state);
        return save (other);
    }

    // The returned ValueTree is a handle to the live node, so setting a property on it edits the
    // processor's own state.
    juce::ValueTree band (int i) { return proc.state.getChildWithName (GK::filters).getChild (i); }
};

// Appends to whatever the list already holds. The amps count up as 10, 20, 30, which lets the
// merge test tell the cables apart by position.
void addCables (juce::ValueTree root, int n)
{
    auto cables = root.getChildWithName (GK::cablelist);

    for (int i = 0; i < n; ++i)
    {
        juce::ValueTree cable (GK::cable);
        cable.setProperty (GK::source, 256 * (110 + i), nullptr);
        cable.setProperty (GK::amp, 10.0 * (i + 1), nullptr);
        cables.appendChild (cable, nullptr);
    }
}
} // namespace

//==============================================================================
TEST_F (StateFixture, SavedStateIsStrippedStampedXmlAndRepeatable)
{
    proc.params.setProperty (GK::presetundotimestamp, (juce::int64) 1234, nullptr);
    proc.params.setProperty (GK::editorsopen, 1, nullptr);
    proc.params.setProperty (GK::timestamp, 3.5, nullptr);
    // `vd` is planted both as a property and as a child node, since the save has to drop either
    // kind.
    band (0).setProperty (GK::vd, juce::var (juce::MemoryBlock (16, true)), nullptr);
    band (1).appendChild (juce::ValueTree (GK::vd), nullptr);
    proc.guiEvents.appendChild (juce::ValueTree ("pending"), nullptr); // removed at once; harmless
    proc.prepareToPlay (48000.0, 256);

    const auto first = save (proc);
    const auto second = save (proc);
    // Equal bytes show that a save holds nothing that varies from call to call and leaves no trace
    // in the next one.
    EXPECT_EQ (first, second);

    const auto s = text (first);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ (s.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<plugindata", 0), 0u);
    EXPECT_EQ (s.substr (s.size() - 2), "\r\n");

    // A plain substring search over the whole text: any property, node or value that contains one
    // of these words fails the test, even inside a longer name. Bear that in mind when adding to
    // the default state.
    for (const char* absent : { "globalparams", "guievents", "vd", "presetundotimestamp", "wrappertype", "samplerate",
                                "numinch", "numoutch", "editorsopen", "timestamp" })
        EXPECT_EQ (s.find (absent), std::string::npos) << absent;

    const auto magicAt = s.find ("magic=\"Tornel\"");
    // The value belongs to the search text because pluginversion ends in the same word; 0.9.0
    // keeps the match away from it.
    const auto versionAt = s.find ("version=\"0.9.0\"");
    const auto pluginVersionAt = s.find ("pluginversion=\"1.2.7\"");
    ASSERT_NE (magicAt, std::string::npos);
    EXPECT_LT (magicAt, versionAt);
    EXPECT_LT (versionAt, pluginVersionAt);

    // The live tree keeps what the save strips.
    EXPECT_TRUE (proc.params.hasProperty (GK::presetundotimestamp));
    EXPECT_TRUE (proc.state.getChildWithName (GK::globalparams).isValid());
}

TEST_F (StateFixture, SaveLoadSaveIsByteStable)
{
    proc.params.setProperty (GK::progname, "Bass/Warm 1-2", nullptr);
    proc.params.setProperty (GK::presetdesc, "12", nullptr);
    proc.params.setProperty (inputgainKey, -6.25, nullptr);
    // More digits than a float can hold, so the text must carry the full double.
    proc.params.setProperty (drywetmixKey, 37.123456789012345, nullptr);
    band (1).setProperty (GK::freq, 1e-7, nullptr);
    band (1).setProperty (GK::enabled, true, nullptr);
    // Read as a number, this text would become 1 and the second save would differ.
    band (2).setProperty (GK::nam, "1 2", nullptr);
    addCables (proc.state, 3);

    const auto saved = save (proc);

    TestProduct fresh;
    load (fresh, saved);
    EXPECT_EQ (save (fresh), saved);

    // And again into the same instance after other edits.
    proc.params.setProperty (inputgainKey, 3.0, nullptr);
    // The load has to put -6.25 back over the 3.0 just set; a value left over from the edit would
    // show in the bytes.
    load (proc, saved);
    EXPECT_EQ (save (proc), saved);
}

TEST_F (StateFixture, BinaryFormIsWrittenWhenAskedAndReadBack)
{
    proc.saveStateAsXml = false;
    proc.params.setProperty (inputgainKey, -12.5, nullptr);
    const auto saved = save (proc);
    EXPECT_NE (std::memcmp (saved.getData(), "<?xml", 5), 0);

    TestProduct fresh;
    // Needed for the comparison at the end, as a product writes XML unless told otherwise.
    fresh.saveStateAsXml = false;
    load (fresh, saved);
    EXPECT_DOUBLE_EQ (static_cast<double> (fresh.params.getProperty (inputgainKey)), -12.5);
    EXPECT_EQ (save (fresh), saved);
}

//==============================================================================
TEST_F (StateFixture, LoadedTextBecomesNumbersExceptUserText)
{
    struct Case
    {
        const char* text;
        juce::var expected;
    };

    const juce::String big64 (std::string (64, '1').c_str());

    // In this table, text with a point, a comma or an e gives a double and the other converted
    // texts an integer. Reading stops at the first character that does not fit: "1 2" gives 1 and
    // "1,5" gives 1.0. A lone sign or space gives 0, while letters such as "abc" and empty text
    // stay text.
    const std::vector<Case> numeric {
        { "12", 12 }, { "-3", -3 }, { "1 2", 1 }, { "0.25", 0.25 }, { "1e-07", 1e-07 }, { "1,5", 1.0 },
        { "e", 0.0 }, { "-", 0 }, { " ", 0 }, { "abc", "abc" }, { "", "" },
    };

    // A property the default state lacks, loaded into a fresh instance each time: a merge never
    // replaces a value by one that compares equal to it (0.0 and "abc" do).
    const juce::Identifier probe ("probe");

    auto loadProbe = [&] (const juce::var& text) {
        auto p = std::make_unique<TestProduct>();
        load (*p, stateWith ([&] (juce::ValueTree& root) {
            root.getChildWithName (GK::filters).getChild (0).setProperty (probe, text, nullptr);
        }));
        // The lambda's return type drops the reference, so the caller gets a copy that outlives
        // the product.
        return p->state.getChildWithName (GK::filters).getChild (0).getProperty (probe);
    };

    for (const auto& c : numeric)
    {
        const auto v = loadProbe (c.text);
        // The type has to match as well: a plain comparison of vars converts between text and
        // numbers, and would accept "12" where 12 is expected.
        EXPECT_TRUE (v.equalsWithSameType (c.expected)) << "'" << c.text << "' gave " << v.toString() << (v.isString() ? " (text)" : "");
    }

    // 64 characters is too long for a number: the text stays.
    EXPECT_TRUE (loadProbe (big64).isString());

    // Large integers keep their value instead of overflowing.
    EXPECT_TRUE (loadProbe ("12345678901234").equalsWithSameType ((juce::int64) 12345678901234));
}

TEST_F (StateFixture, UserTextIsNeverTurnedIntoNumbers)
{
    // All four texts would be taken for numbers under any other key. knob1nameKey lies in the
    // product's own node, so the exception is not limited to the common keys.
    const auto bytes = stateWith ([&] (juce::ValueTree& root) {
        auto p = root.getChildWithName (GK::params);
        p.setProperty (GK::progname, "1-2", nullptr);
        p.setProperty (GK::presetdesc, "3", nullptr);
        root.getChildWithName (GK::filters).getChild (0).setProperty (GK::nam, "12", nullptr);
        root.getChildWithName (knobsType).setProperty (knob1nameKey, "1 2", nullptr);
    });

    load (proc, bytes);

    struct Case
    {
        juce::ValueTree node;
        const juce::Identifier& key;
        const char* expected;
    };

    // The two version strings are checked as well: with two points in them, no number could hold
    // them.
    for (const auto& c : { Case { proc.params, GK::progname, "1-2" }, Case { proc.params, GK::presetdesc, "3" },
                           Case { band (0), GK::nam, "12" }, Case { proc.state.getChildWithName (knobsType), knob1nameKey, "1 2" },
                           Case { proc.state, GK::version, "0.9.0" }, Case { proc.state, GK::pluginversion, "1.2.7" } })
    {
        const auto& v = c.node.getProperty (c.key);
        EXPECT_TRUE (v.isString()) << c.key.toString();
        EXPECT_EQ (v.toString(), c.expected) << c.key.toString();
    }

    // These keys are not part of the load above, so the rule is asked directly.
    for (const auto* key : { &GK::filepath, &GK::guicolorscheme, &GK::lastexportfolder, &GK::magic })
        EXPECT_TRUE (PluginProcessor::isTextProperty (*key)) << key->toString();
}

//==============================================================================
TEST_F (StateFixture, LoadedListsMergeByPositionAndNeverRemove)
{
    // Five live cables with amps 10 to 50 meet a loaded list of two with -50 and -60. The result
    // is -50, -60, 30, 40, 50: the first two are overwritten and the rest stay.
    addCables (proc.state, 5);
    const auto bytes = stateWith ([] (juce::ValueTree& root) {
        addCables (root, 2);
        auto cables = root.getChildWithName (GK::cablelist);
        cables.getChild (0).setProperty (GK::amp, -50.0, nullptr);
        cables.getChild (1).setProperty (GK::amp, -60.0, nullptr);
    });

    load (proc, bytes);

    auto cables = proc.state.getChildWithName (GK::cablelist);
    ASSERT_EQ (cables.getNumChildren(), 5);
    EXPECT_DOUBLE_EQ ((double) cables.getChild (0).getProperty (GK::amp), -50.0);
    EXPECT_DOUBLE_EQ ((double) cables.getChild (1).getProperty (GK::amp), -60.0);
    EXPECT_DOUBLE_EQ ((double) cables.getChild (2).getProperty (GK::amp), 30.0);
    EXPECT_DOUBLE_EQ ((double) cables.getChild (4).getProperty (GK::amp), 50.0);

    // A product that empties its list in migrateLoadedState gets exactly the loaded list.
    proc.emptyCableListOnLoad = true;
    load (proc, bytes);
    // `cables` was fetched before this second load and still shows the live list, which holds only
    // if loading edits the list node in place instead of replacing it.
    ASSERT_EQ (cables.getNumChildren(), 2);
    EXPECT_DOUBLE_EQ ((double) cables.getChild (1).getProperty (GK::amp), -60.0);
}

TEST_F (StateFixture, MissingSubtreeAndPropertiesTakeTheDefaultState)
{
    // The 99 and the 10 exist only in the live tree, and the loaded state has neither value. A
    // bare merge would keep them; the expected 3000 and 100 are the defaults, so gaps are filled
    // from the default state and not from what was there.
    band (2).setProperty (GK::freq, 99.0, nullptr);
    proc.params.setProperty (drywetmixKey, 10.0, nullptr);

    const auto bytes = stateWith ([] (juce::ValueTree& root) {
        root.removeChild (root.getChildWithName (GK::filters), nullptr);
        root.getChildWithName (GK::params).removeProperty (drywetmixKey, nullptr);
        root.getChildWithName (GK::params).setProperty (inputgainKey, -1.0, nullptr);
    });

    load (proc, bytes);
    EXPECT_DOUBLE_EQ ((double) band (2).getProperty (GK::freq), 3000.0);
    EXPECT_DOUBLE_EQ ((double) proc.params.getProperty (drywetmixKey), 100.0);
    EXPECT_DOUBLE_EQ ((double) proc.params.getProperty (inputgainKey), -1.0);
}

TEST_F (StateFixture, MergeAppendsMissingNodesWithTheirChildrenAndSkipsOtherRoots)
{
    juce::ValueTree dest ("root");
    dest.appendChild (juce::ValueTree ("a"), nullptr);

    juce::ValueTree source ("root");
    source.setProperty ("x", 1, nullptr);
    juce::ValueTree a0 ("a"), b0 ("b"), a1 ("a"), deep ("c");
    a0.setProperty ("p", 1, nullptr);
    a1.setProperty ("p", 2, nullptr);
    deep.setProperty ("q", 3, nullptr);
    a1.appendChild (deep, nullptr);
    source.appendChild (a0, nullptr);
    source.appendChild (b0, nullptr);
    source.appendChild (a1, nullptr);

    juce::UndoManager undo;
    // The first `a` of the source meets the one in dest and only adds p = 1. `b` and the second
    // `a` have no partner, so they are appended, the latter together with its child `c`. That
    // makes the order a, b, a.
    PluginProcessor::mergeStateTree (dest, source, &undo);

    ASSERT_EQ (dest.getNumChildren(), 3);
    EXPECT_EQ ((int) dest.getProperty ("x"), 1);
    EXPECT_EQ ((int) dest.getChild (0).getProperty ("p"), 1);
    EXPECT_TRUE (dest.getChild (1).hasType ("b"));
    EXPECT_EQ ((int) dest.getChild (2).getProperty ("p"), 2);
    EXPECT_EQ ((int) dest.getChild (2).getChild (0).getProperty ("q"), 3);

    // The whole merge is one undo step. The first `a` was added without the undo manager, so it is
    // the one child that stays.
    undo.undo();
    EXPECT_EQ (dest.getNumChildren(), 1);

    juce::ValueTree otherRoot ("other");
    otherRoot.setProperty ("x", 5, nullptr);
    // The undo above also took x away again, so x could only be back if the differing root type
    // had been ignored.
    PluginProcessor::mergeStateTree (dest, otherRoot, nullptr);
    EXPECT_FALSE (dest.hasProperty ("x"));
}

//==============================================================================
TEST_F (StateFixture, HostLoadClearsUndoAndTakesBypassFromTheState)
{
    // Goes through the undo manager so that there is a step for the load to clear.
    proc.params.setProperty (inputgainKey, -2.0, &proc.undoManager);
    ASSERT_TRUE (proc.undoManager.canUndo());

    load (proc, stateWith ([] (juce::ValueTree& root) { root.getChildWithName (GK::params).setProperty (GK::bypass, true, nullptr); }));

    EXPECT_FALSE (proc.undoManager.canUndo());
    EXPECT_TRUE ((bool) proc.params.getProperty (GK::bypass));
    // Slot 0 is the bypass parameter, and the host must see the loaded value there as well as in
    // the tree.
    EXPECT_EQ (proc.hostParams[0]->getValue(), 1.0f);
    EXPECT_EQ (proc.afterLoadCalls, 1);
}

TEST_F (StateFixture, HostRestoredStateAnnouncesChangesInsideGestures)
{
    HostListener host;
    proc.addListener (&host);

    load (proc, stateWith ([] (juce::ValueTree& root) {
        root.getChildWithName (GK::params).setProperty (inputgainKey, -9.0, nullptr);
        root.getChildWithName (GK::params).setProperty (drywetmixKey, 20.0, nullptr);
    }));

    // When the load returns, only the starts of the two gestures are expected; the ends follow
    // from the timer, which the test ticks by hand below.
    EXPECT_EQ (host.countGestures (1, true), 1);
    EXPECT_EQ (host.countGestures (2, true), 1);

    for (int i = 0; i < 5; ++i)
        proc.timerCallback();

    EXPECT_EQ (host.countGestures (1, false), 1);
    EXPECT_EQ (host.countGestures (2, false), 1);
    // The listener is a local and dies before `proc`, so it has to be taken off first.
    proc.removeListener (&host);
}

//==============================================================================
TEST_F (StateFixture, LoadedEditorRequestsAndSettingsNeverReachTheLiveTree)
{
    const plkv::test::UniqueTempFolder scratch { "tornel-state" };
    const auto target = scratch.get().getChildFile ("victim.txt");
    target.replaceWithText ("user data");
    const auto rateBefore = proc.globalParams.getProperty (GK::guirate).toString();

    // A crafted state: the request channel and the settings appear twice, so that removing only
    // the first of each would let the second take its place.
    auto crafted = PluginProcessor::readStateTree (save (proc).getData(), save (proc).getSize());
    ASSERT_TRUE (crafted.isValid());

    for (int copy = 0; copy < 2; ++copy)
    {
        // A save strips these nodes, so they have to be put back by hand to get a state that
        // carries them.
        juce::ValueTree events (GK::guievents);
        juce::ValueTree exportRequest (GK::exportprogram);
        exportRequest.setProperty (GK::filepath, target.getFullPathName(), nullptr);
        events.appendChild (exportRequest, nullptr);
        juce::ValueTree loadRequest (GK::loadprogram);
        loadRequest.setProperty (GK::filepath, target.getFullPathName(), nullptr);
        events.appendChild (loadRequest, nullptr);
        crafted.appendChild (events, nullptr);

        juce::ValueTree settings (GK::globalparams);
        settings.setProperty (GK::guirate, 1.0, nullptr);
        settings.setProperty (GK::guicolorscheme, "hostile", nullptr);
        crafted.appendChild (settings, nullptr);

        // A node of the request type deeper down is plain data, never a request.
        crafted.getChildWithName (GK::filters).appendChild (events.createCopy(), nullptr);
    }

    load (proc, xmlBytes (crafted.toXmlString()));

    EXPECT_EQ (target.loadFileAsString(), "user data");
    // An empty path shows that the load request was not queued, just as the intact file above
    // shows that the export did not run.
    EXPECT_TRUE (proc.pendingPresetPath.isEmpty());
    EXPECT_FALSE (proc.bypassStage.internalBypass.load());
    EXPECT_EQ (proc.globalParams.getProperty (GK::guirate).toString(), rateBefore);
    EXPECT_NE (proc.globalParams.getProperty (GK::guicolorscheme).toString(), "hostile");
    EXPECT_EQ (proc.getTimerInterval(), 33);
    EXPECT_EQ (proc.guiEvents.getNumChildren(), 0);
    // Duplicates of guievents or globalparams merged at the top level would raise this count.
    EXPECT_EQ (proc.state.getNumChildren(), 6); // guievents, params, globalparams, filters, cablelist, knobs
    target.deleteFile();
}

TEST_F (StateFixture, EditorRequestPostedWhileAStateMergesIsIgnored)
{
    // Posts a load request from inside the merge, at a moment when the live request node could
    // still be listening.
    struct Poster : TestProduct
    {
        void migrateLoadedState (juce::ValueTree& merged) override
        {
            TestProduct::migrateLoadedState (merged);
            juce::ValueTree request (GK::loadprogram);
            request.setProperty (GK::filepath, "/tmp/whatever.trnlpreset", nullptr);
            guiEvents.appendChild (request, nullptr);
        }
    } poster;

    // The state is the product's own save, so it is a valid one and the request is dropped by the
    // load itself, not along with a refused state.
    load (poster, save (poster));
    EXPECT_TRUE (poster.pendingPresetPath.isEmpty());
    EXPECT_FALSE (poster.bypassStage.internalBypass.load());
    EXPECT_EQ (poster.guiEvents.getNumChildren(), 0);
}

//==============================================================================
TEST_F (StateFixture, BadStatesAreRefusedAndChangeNothing)
{
    // Made undoable on purpose: an accepted load clears the undo history, so canUndo() reveals a
    // bad state that slipped through even if it left the values alone.
    proc.params.setProperty (inputgainKey, -4.0, &proc.undoManager);
    const auto before = save (proc);
    const auto good = save (proc);
    const auto goodText = juce::String::fromUTF8 ((const char*) good.getData(), (int) good.getSize());

    proc.saveStateAsXml = false;
    const auto goodBinary = save (proc);
    // Has to go back to XML, since every later save is compared with the XML in `before`.
    proc.saveStateAsXml = true;

    auto truncated = [] (const juce::MemoryBlock& b, size_t n) { return juce::MemoryBlock (b.getData(), n); };

    juce::MemoryBlock random;
    {
        // The fixed seed gives the same 4096 bytes on every run.
        juce::Random r (99);
        for (int i = 0; i < 4096; ++i)
        {
            const auto byte = (char) r.nextInt (256);
            random.append (&byte, 1);
        }
    }

    juce::MemoryBlock garbageTree;
    {
        // A well-formed binary tree, but of another type and without the magic property.
        juce::ValueTree t ("junk");
        t.setProperty ("a", 1, nullptr);
        t.appendChild (juce::ValueTree ("more"), nullptr);
        juce::MemoryOutputStream out (garbageTree, false);
        t.writeToStream (out);
    }

    juce::MemoryBlock hugeChildCount;
    {
        // The binary layout is the type name, the number of properties, each name with its value,
        // then the number of children. Type and magic are right here, so only the child count is
        // at fault.
        juce::MemoryOutputStream out (hugeChildCount, false);
        out.writeString ("plugindata");
        out.writeCompressedInt (1);
        out.writeString ("magic");
        juce::var ("Tornel").writeToStream (out);
        out.writeCompressedInt (0x7fffffff); // children that are not there
    }

    juce::MemoryBlock hugeBinaryProperty;
    {
        juce::MemoryOutputStream out (hugeBinaryProperty, false);
        out.writeString ("plugindata");
        out.writeCompressedInt (2);
        out.writeString ("magic");
        juce::var ("Tornel").writeToStream (out);
        out.writeString ("blob");
        // The value claims about 2 GB, but only a byte or two follow. A reader that believed the
        // length would try to allocate all of it before noticing.
        out.writeCompressedInt (0x7ffffff0);
        out.writeByte (8); // binary, far longer than the data
        out.writeCompressedInt (0);
    }

    juce::MemoryBlock deepBinary;
    {
        juce::MemoryOutputStream out (deepBinary, false);
        // Each node holds the next one, 200000 levels deep, and just the outermost carries the
        // magic. A reader that calls itself once per level would run out of stack.
        for (int i = 0; i < 200000; ++i)
        {
            out.writeString ("n");
            out.writeCompressedInt (i == 0 ? 1 : 0);
            if (i == 0)
            {
                out.writeString ("magic");
                juce::var ("Tornel").writeToStream (out);
            }
            out.writeCompressedInt (1);
        }
    }

    // The 100000 opened tags are never closed, so the text is too deep and also incomplete.
    std::string deepXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugindata magic=\"Tornel\">");
    for (int i = 0; i < 100000; ++i)
        deepXml += "<n>";

    // The entity is made of two references to itself, so expanding it would double the work at
    // each step and never end.
    const juce::String entityBomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE plugindata [<!ENTITY a \"&a;&a;\">]>\n"
                                    "<plugindata magic=\"Tornel\" progname=\"&a;\"/>";

    // One byte over the limit, with a valid state at the front and zeros behind it.
    juce::MemoryBlock oversized (PluginProcessor::maxStateBytes + 1, true);
    std::memcpy (oversized.getData(), good.getData(), good.getSize());

    juce::MemoryBlock invalidUtf8 (good);
    {
        // indexOf counts characters while the write below counts bytes; the two agree as long as
        // the text before the name is plain ASCII. Offset 3 is the second i of "Init", and the t
        // after it cannot complete the sequence.
        const auto at = goodText.indexOf ("\"Init\"");
        ASSERT_GT (at, 0);
        static_cast<char*> (invalidUtf8.getData())[at + 3] = (char) 0xC3; // a lead byte without its follower
    }

    juce::MemoryBlock bom;
    // Behind the three bytes of the mark lies a complete valid state, so the mark alone leads to
    // the refusal.
    bom.append ("\xEF\xBB\xBF", 3);
    bom.append (good.getData(), good.getSize());

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    // The text cases rely on replace finding its pattern. If the default state stopped containing
    // it, the case would turn into a good state, which clears the undo history and fails the test.
    // In "newer version", 1.2.8 is one step above the product's own 1.2.7.
    const std::vector<Case> cases {
        { "empty", juce::MemoryBlock() },
        { "four bytes", truncated (good, 4) },
        { "truncated xml", truncated (good, good.getSize() / 2) },
        { "truncated xml tail", truncated (good, good.getSize() - 20) },
        { "truncated binary", truncated (goodBinary, goodBinary.getSize() - 7) },
        { "truncated binary header", truncated (goodBinary, 40) },
        { "random", random },
        { "garbage tree", garbageTree },
        { "huge child count", hugeChildCount },
        { "huge binary property", hugeBinaryProperty },
        { "deep binary", deepBinary },
        { "deep xml", juce::MemoryBlock (deepXml.data(), deepXml.size()) },
        { "entity bomb", xmlBytes (entityBomb) },
        { "oversized", oversized },
        { "byte-order mark", bom },
        { "leading white space", xmlBytes (" " + goodText) },
        { "other product", xmlBytes (goodText.replace ("magic=\"Tornel\"", "magic=\"Other\"")) },
        { "magic in other case", xmlBytes (goodText.replace ("magic=\"Tornel\"", "magic=\"tornel\"")) },
        { "no magic", xmlBytes (goodText.replace ("magic=\"Tornel\"", "")) },
        { "newer version", xmlBytes (goodText.replace ("version=\"0.9.0\"", "version=\"1.2.8\"")) },
        { "invalid utf-8", invalidUtf8 },
    };

    for (const auto& c : cases)
    {
        // The same processor goes through all cases, so the counter is compared with its value
        // just before each load.
        const int afterLoadsBefore = proc.afterLoadCalls;
        load (proc, c.bytes);
        EXPECT_EQ (save (proc), before) << c.what;
        EXPECT_TRUE (proc.undoManager.canUndo()) << c.what;
        EXPECT_EQ (proc.afterLoadCalls, afterLoadsBefore) << c.what;
    }

    // Still loads good states afterwards.
    load (proc, good);
    // The one call comes from this last load; none of the refused states added to it.
    EXPECT_EQ (proc.afterLoadCalls, 1);
}

TEST_F (StateFixture, MissingVersionIsAccepted)
{
    // Two saves of an unchanged processor give the same bytes, so pointer and length fit together,
    // and both temporaries live until the string has been made. The changed progname proves that
    // the state was loaded and not silently refused.
    auto goodText = juce::String::fromUTF8 ((const char*) save (proc).getData(), (int) save (proc).getSize());
    load (proc, xmlBytes (goodText.replace ("version=\"0.9.0\"", "").replace ("progname=\"Init\"", "progname=\"Old\"")));
    EXPECT_EQ (proc.params.getProperty (GK::progname).toString(), "Old");
}

//==============================================================================
// A host that writes its parameters and at once restores a project (a validator's state test):
// queued host writes must not reach the tree after the load and win over it.
TEST_F (StateFixture, HostWritesQueuedBeforeALoadNeverWinOverIt)
{
    // The saved state differs from the live tree in one slot and equals it in the others, the
    // case in which a merge alone changes nothing and the queued values would win.
    const auto saved = stateWith ([] (juce::ValueTree& root) { root.getChildWithName (GK::params).setProperty (inputgainKey, -7.0, nullptr); });

    // Slot 3 is bound to no node (like a breakpoint the state does not have): it mirrors nothing
    // the state holds and goes back to its default, telling the host.
    auto* unbound = proc.bindHostParam ({}, GK::freq, &testGain, "Point", "Point", 3);
    ASSERT_NE (unbound, nullptr);
    // Differs from the value the host is about to write, so the return to the default can be seen.
    unbound->defaultValue = -30.0f;

    struct Listener : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
    } told;

    // Slots 0 to 3 get 0.9, 0.7, 0.5 and 0.3 in the host's 0 to 1 scale. The 0.9 would switch
    // bypass on if it won over the load.
    for (int i = 0; i < 4; ++i)
        hostWrite (*proc.hostParams[(size_t) i], 0.9f - 0.2f * (float) i);

    EXPECT_FLOAT_EQ (unbound->value.load(), testGain.convertFrom0to1 (0.3f)); // kept until the load
    // Added only after the host's own writes and removed right after the load, so it records just
    // what the load reports.
    unbound->addListener (&told);
    load (proc, saved);
    unbound->removeListener (&told);
    ASSERT_EQ (told.values.size(), 1u);
    // Listeners get the normalised value, so -30 has to be converted before comparing.
    EXPECT_FLOAT_EQ (told.values[0], testGain.convertTo0to1 (-30.0f));

    auto expectLoadedValues = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        // -7 comes from the saved edit; bypass off and a mix of 100 are the defaults that state
        // also carries.
        EXPECT_FLOAT_EQ (proc.hostParams[0]->value.load(), 0.0f);
        EXPECT_FLOAT_EQ (proc.hostParams[1]->value.load(), -7.0f);
        EXPECT_FLOAT_EQ (proc.hostParams[2]->value.load(), 100.0f);
        EXPECT_FLOAT_EQ (unbound->value.load(), -30.0f);
        EXPECT_FALSE ((bool) proc.params[GK::bypass]);
        EXPECT_DOUBLE_EQ ((double) proc.params[inputgainKey], -7.0);
        EXPECT_DOUBLE_EQ ((double) proc.params[drywetmixKey], 100.0);
    };

    expectLoadedValues ("when the load returns");

    // A write still in the queue could reach the tree on a later tick, so the values are checked a
    // second time after five of them.
    for (int i = 0; i < 5; ++i)
        proc.timerCallback();

    expectLoadedValues ("after timer ticks");
}

// Every value a slot reports is finite and within its range, whatever a state, a preset or the
// host hands over: NaN takes the range's default, anything else outside the range the nearest end.
// A state value that is no finite number is replaced in the tree as well; the rest of the state
// loads as it is.
TEST_F (StateFixture, NonFiniteAndOutOfRangeStateValuesBecomeValuesTheSlotsCanHold)
{
    // The same text goes into both parameters, so each row shows the effect on two ranges. For
    // "-61" the gain is raised to -60 and the mix to 0.
    struct Case
    {
        const char* text;
        float gain;   // "inputgain", -60..20 dB, default 0
        float mix;    // "drywetmix", 0..100 %, default 0
        bool replaced; // the tree holds the slot's value too (not a finite number before)
    };

    // NaN takes the range's default of 0 even for the mix, not the 100 that a state without that
    // property would get. 1e300 is finite as a double but too large for the slot's float, so it is
    // replaced like an infinity. 5000 fits a float and stays in the tree.
    const Case cases[] = {
        { "nan", 0.0f, 0.0f, true },
        { "NaN", 0.0f, 0.0f, true },
        { "inf", 20.0f, 100.0f, true },
        { "-inf", -60.0f, 0.0f, true },
        { "1e999", 20.0f, 100.0f, true },
        { "-1e999", -60.0f, 0.0f, true },
        { "1e300", 20.0f, 100.0f, true },
        { "5000", 20.0f, 100.0f, false },
        { "-61", -60.0f, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A new product per row, so no value from the row before can pass for a result.
        TestProduct p;

        // The texts as a state file holds them: inputgain="nan" and so on.
        auto xml = StateFixture::text (stateWith ([] (juce::ValueTree& root) { root.getChildWithName (GK::params).setProperty (GK::progname, "Kept", nullptr); }));
        xml = std::regex_replace (xml, std::regex ("inputgain=\"[^\"]*\""), std::string ("inputgain=\"") + c.text + "\"");
        xml = std::regex_replace (xml, std::regex ("drywetmix=\"[^\"]*\""), std::string ("drywetmix=\"") + c.text + "\"");
        // regex_replace returns the text unchanged if nothing matches, so these checks catch a
        // renamed property before it makes the row meaningless.
        ASSERT_NE (xml.find (std::string ("inputgain=\"") + c.text + "\""), std::string::npos);
        ASSERT_NE (xml.find (std::string ("drywetmix=\"") + c.text + "\""), std::string::npos);

        load (p, xmlBytes (xml));

        for (const auto* slot : p.hostParams)
        {
            EXPECT_TRUE (std::isfinite (slot->value.load()));
            // value is in the parameter's own units and getValue() in the host's 0 to 1 scale;
            // both have to be finite, for the bypass slot too.
            EXPECT_TRUE (std::isfinite (slot->getValue()));
            EXPECT_GE (slot->getValue(), 0.0f);
            EXPECT_LE (slot->getValue(), 1.0f);
        }

        EXPECT_FLOAT_EQ (p.hostParams[1]->value.load(), c.gain);
        EXPECT_FLOAT_EQ (p.hostParams[2]->value.load(), c.mix);

        if (c.replaced)
        {
            EXPECT_DOUBLE_EQ ((double) p.params[inputgainKey], (double) c.gain);
            EXPECT_DOUBLE_EQ ((double) p.params[drywetmixKey], (double) c.mix);
            // The product's own copy of the gain has to follow the replacement, or it would go on
            // using the value the tree no longer holds.
            EXPECT_DOUBLE_EQ (p.treeInputGain.load(), (double) c.gain);
        }
        else
        {
            // A finite value stays as stored; only what the slot reports is limited.
            EXPECT_DOUBLE_EQ ((double) p.params[inputgainKey], std::stod (c.text));
        }

        // Nothing else in the state is lost.
        EXPECT_EQ (p.params[GK::progname].toString(), "Kept");
        EXPECT_EQ (p.state.getChildWithName (GK::filters).getChild (1)[GK::nam].toString(), "Band 2");
    }

    // The binary form carries doubles as they are.
    TestProduct source;
    source.saveStateAsXml = false;
    // Set as real doubles, so no text has to be parsed on the way and the check on loaded numbers
    // is met directly.
    source.params.setProperty (inputgainKey, std::numeric_limits<double>::quiet_NaN(), nullptr);
    source.params.setProperty (drywetmixKey, -std::numeric_limits<double>::infinity(), nullptr);
    load (proc, save (source));
    EXPECT_FLOAT_EQ (proc.hostParams[1]->value.load(), 0.0f);
    // Negative infinity goes to the low end of the range. The mix stood at 100 before, so the 0
    // can only come from this load.
    EXPECT_FLOAT_EQ (proc.hostParams[2]->value.load(), 0.0f);
    EXPECT_DOUBLE_EQ ((double) proc.params[inputgainKey], 0.0);
}
