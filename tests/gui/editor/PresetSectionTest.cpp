/*
 * Tests the preset bar inside a real editor, with a preset manager working on real files and with
 * scripted dialogs in place of the user's answers. Input goes in as properties of the processor's
 * state, mouse events sent to the window, or direct calls; results are read from the label, the
 * state, the recorded load requests and the files. The fixture builds the manager before the bar
 * and removes the files its tests made. The last two tests open the whole editor instead, to check
 * how the main view places the bar and that a save passes through the processor to disk.
 */
#include "gui/editor/PresetSection.h"

#include "../toolkit/WidgetFixture.h"
#include "PresetTestSupport.h"
#include "core/DataFolders.h"
#include "gui/editor/PresetManager.h"
#include "gui/toolkit/ColourKeys.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;
using plkv::PresetManager;
using plkv::PresetSection;

/** The preset bar in an editor of the product's processor, where the main view puts it, with a
    preset manager on the real presets folder and scripted dialogs. */
struct PresetBar : public ::testing::Test
{
    PresetBar()
    {
        // The editor takes a raw pointer to the state tree's owner side here and the manager on
        // the heap: dialogs are installed while the local pointer still holds the manager, because
        // the move into the editor leaves that pointer null. The bar is made last, so the editor
        // already has its manager by then.
        auto& editor = bench.gallery();
        auto manager = std::make_unique<PresetManager> (editor.stateTree, juce::String(), "trnlpreset", presets,
                                                        GK::loadprogram, GK::exportprogram);
        dialogs.install (*manager);
        editor.presetManager = std::move (manager);

        bar = std::make_unique<PresetSection> (&editor);
        bench.add (*bar, { 226, 5, 250, 18 });
    }

    ~PresetBar() override
    {
        // The bar was given a plain pointer to the editor, so it goes first, while the editor in
        // the bench still exists.
        bar.reset();
        // The folders this test made; the presets folder itself and the Init preset stay.
        for (auto& f : made)
            f.deleteRecursively();
    }

    // Works only while the editor holds a PresetManager, because the cast result is dereferenced
    // at once. After a test resets presetManager this must not be called.
    PresetManager& manager() { return *dynamic_cast<PresetManager*> (bench.gallery().presetManager.get()); }
    juce::ValueTree params() { return bench.processor().params; }

    // The null undo manager keeps this write out of the undo history, so whatever canUndo reports
    // afterwards comes from the bar and not from the test's own setup.
    void setName (const juce::String& name) { params().setProperty (GK::progname, name, nullptr); }

    /** Preset files below the presets folder; the top folders are removed after the test. */
    void make (std::initializer_list<const char*> paths)
    {
        for (const char* p : paths)
        {
            // Paths are relative to the presets folder, with "/" between the parts. The content is
            // a bare element, since the tests that use these files look at paths and requests and
            // do not load the presets.
            const auto file = presets.getChildFile (p);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<preset/>");
            // "Cyc/Sub/D.trnlpreset" records "Cyc", so the deletion takes the nested folder too. A
            // name without a slash, such as "Lead 2.trnlpreset", comes back whole and the file
            // itself is recorded. Several files in one folder record it repeatedly, which is
            // harmless, as deleting something already gone does nothing.
            made.add (presets.getChildFile (juce::String (p).upToFirstOccurrenceOf ("/", false, false)));
        }
    }

    /** The load requests one step posts (their paths). */
    juce::StringArray step (bool next)
    {
        // Old requests are dropped first, so the result holds what this step alone posted: an
        // empty array means that the bar did nothing, and one path means one load. The paths are
        // collected right after the call, without running the message loop, so the request has to
        // be posted synchronously.
        recorder.requests.clear();
        bar->stepPreset (next);
        juce::StringArray paths;

        for (const auto& r : recorder.requests)
        {
            EXPECT_EQ (r.type, GK::loadprogram);
            paths.add (r.path);
        }

        return paths;
    }

    juce::String path (const char* relative) const { return presets.getChildFile (relative).getFullPathName(); }

    // The order of these members matters. The recorder's initialiser uses the bench's processor,
    // so the bench has to come before it, and destruction runs in reverse, so the gui object
    // outlives the components made after it.
    plkv::test::ScopedGui gui;
    plkv::test::WidgetBench bench;
    juce::File presets = plkv::getDataSubfolder ("Presets");
    juce::Array<juce::File> made;
    plkv::test::ScriptedDialogs dialogs;
    plkv::test::RequestRecorder recorder { bench.processor().guiEvents, false };
    std::unique_ptr<PresetSection> bar;
};

//==============================================================================
TEST_F (PresetBar, ChildrenSitWhereTheLayoutPutsThemAndOnlyTheyTakeClicks)
{
    // The parts join without gaps: the name ends at 16 + 200 = 216, where the previous button
    // starts, and the next button ends at 232 + 16 = 248. That leaves two columns of the 250 wide
    // bar uncovered, which the hit test at x = 249 relies on.
    EXPECT_EQ (bar->getNameLabel().getBounds(), juce::Rectangle<int> (16, 1, 200, 16));
    EXPECT_EQ (bar->getPreviousButton().getBounds(), juce::Rectangle<int> (216, 0, 16, 18));
    EXPECT_EQ (bar->getNextButton().getBounds(), juce::Rectangle<int> (232, 0, 16, 18));
    EXPECT_EQ (bar->getDescriptionButton().getBounds(), juce::Rectangle<int> (1, 0, 15, 18));
    EXPECT_EQ (bar->getInfoLabel().getBounds(), juce::Rectangle<int> (1, 0, 16, 18));

    // Front to back: the info label lies over the description button, which takes its clicks.
    EXPECT_EQ (bar->getIndexOfChildComponent (&bar->getDescriptionButton()), 0);
    EXPECT_EQ (bar->getIndexOfChildComponent (&bar->getInfoLabel()), 1);
    // The point (8, 9) lies inside both the info label and the description button. The label is in
    // front, so getting the button back proves that the label lets clicks through.
    EXPECT_EQ (bar->getComponentAt (8, 9), &bar->getDescriptionButton());
    EXPECT_EQ (bar->getComponentAt (100, 9), &bar->getNameLabel());
    EXPECT_EQ (bar->getComponentAt (249, 9), nullptr) << "the bar's own area takes no clicks";

    auto& name = bar->getNameLabel();
    EXPECT_EQ (name.getName(), "preset name");
    EXPECT_EQ (name.getFont().getHeight(), 15.0f);
    EXPECT_EQ (name.getBorderSize(), juce::BorderSize<int> (1, 2, 1, 2));
    EXPECT_FALSE (name.isEditableOnSingleClick());
    EXPECT_TRUE (name.isEditableOnDoubleClick());
    EXPECT_EQ (bar->getInfoLabel().getText(), "i");
    EXPECT_EQ (bar->getNextButton().getName(), "next preset");
    EXPECT_EQ (bar->getPreviousButton().getName(), "previous preset");
    EXPECT_TRUE (bar->getNextButton().getTooltip().startsWith ("Replace the currently loaded preset file with the next one"));
    EXPECT_TRUE (bar->getPreviousButton().getTooltip().startsWith ("Replace the currently loaded preset file with the previous one"));
}

TEST_F (PresetBar, ABarOnAStateWithoutAProgramNameWritesNothing)
{
    // The fixture's constructor may have left a name or undo steps behind. Both are removed, so
    // that a property or an undo step found after the second bar is built could only come from
    // that bar.
    params().removeProperty (GK::progname, nullptr);
    bench.undo().clearUndoHistory();

    PresetSection another (&bench.gallery());
    EXPECT_EQ (another.getNameLabel().getText(), "Preset Name");
    EXPECT_FALSE (params().hasProperty (GK::progname));
    EXPECT_FALSE (bench.undo().canUndo());

    // Setting the property after construction shows that the bar listens to the state even if the
    // name was absent when it was made.
    setName ("Later");
    EXPECT_EQ (another.getNameLabel().getText(), "Later");
    EXPECT_FALSE (bench.undo().canUndo()) << "following the name writes nothing back";
}

TEST_F (PresetBar, NameFollowsTheProgramNameAndTheTooltipTheDescription)
{
    setName ("Pads/Warm");
    EXPECT_EQ (bar->getNameLabel().getText(), "Pads/Warm");

    params().setProperty (GK::presetdesc, "Dark and wide.", nullptr);
    EXPECT_EQ (bar->getDescriptionButton().getTooltip(), "Dark and wide.");
    // An emptied description has to clear the tooltip, not leave the previous text standing.
    params().setProperty (GK::presetdesc, "", nullptr);
    EXPECT_EQ (bar->getDescriptionButton().getTooltip(), "");
}

TEST_F (PresetBar, TheArrowsAreTrianglesOfSideTenPointingDownAndUp)
{
    for (const bool down : { true, false })
    {
        const auto p = PresetSection::makeTriangle (down);
        const auto b = p.getBounds();
        EXPECT_NEAR (b.getCentreX(), 0.0f, 1e-4f);
        EXPECT_LE (b.getWidth(), 10.0f);
        EXPECT_GT (b.getWidth(), 9.0f) << "only the corners are rounded";
        // An equilateral triangle of side 10 is 10 * sqrt(3) / 2 = 8.6603 high, and rounding the
        // corners can only make it smaller.
        EXPECT_LE (b.getHeight(), 8.6603f);

        // The sign flips the y of each probe, so one set of points serves both arrows. For the
        // down arrow the wide edge is probed at y = -3.9, just inside -4.33, and the tip at 3.3.
        // At y = 3.0 the shape is less than 1 wide on either side of the centre, so x = 2.5 must
        // fall outside.
        const float s = down ? 1.0f : -1.0f; // the apex is at +4.33 for the down arrow
        EXPECT_TRUE (p.contains (-3.5f, -3.9f * s) && p.contains (3.5f, -3.9f * s)) << "the wide edge";
        EXPECT_TRUE (p.contains (0.0f, 3.3f * s)) << "the apex";
        EXPECT_FALSE (p.contains (-2.5f, 3.0f * s) || p.contains (2.5f, 3.0f * s));
    }

    // Drawn: the next button's icon is wide at the top, the previous button's at the bottom.
    setName ("Pads/Warm");
    // Drawn at four times the size, each row of the bar becomes four rows of pixels, which gives
    // the small icons enough pixels to compare areas.
    const auto image = plkv::test::renderToImage (*bar, 4.0f);

    if (auto dump = juce::SystemStats::getEnvironmentVariable ("TORNEL_DUMP", {}); dump.isNotEmpty())
    {
        // FileOutputStream appends to a file that exists, so an older picture has to be deleted
        // first. This happens only when the environment variable names a path.
        juce::File (dump).deleteFile();
        juce::FileOutputStream out { juce::File (dump) };
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    const auto ink = bar->getSchemeColour (CK::presettext);
    const auto paper = bar->getSchemeColour (CK::presetbackground);

    // The sum of the three channel differences. Comparing a pixel's distance to both colours sorts
    // the blended edge pixels to the nearer side, with no fixed threshold to choose.
    const auto distance = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };

    // Pixels nearer the icon colour than the bar's, in rows fromRow..toRow of the button.
    const auto inkIn = [&] (juce::Component& button, int fromRow, int toRow) {
        int n = 0;
        // Button bounds are in bar coordinates and the image is four times larger. The next
        // button, 16 wide at x = 232, covers columns 928 to 991, and its rows 6 to 9 become pixel
        // rows 24 to 35.
        const auto area = (button.getBounds().toFloat() * 4.0f).toNearestInt();

        for (int y = area.getY() + fromRow * 4; y < area.getY() + toRow * 4; ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); distance (c, ink) < distance (c, paper))
                    ++n;

        return n;
    };

    // The icon fills rows 6 to 12 of the button (its area 7 x 9 from inset and offset).
    EXPECT_GT (inkIn (bar->getNextButton(), 6, 9), 2 * inkIn (bar->getNextButton(), 9, 12));
    // A triangle cut at half its height has three quarters of its area on the wide side, a ratio
    // of 3 to 1. Asking for more than 2 leaves room for rounded corners and blended edges, yet
    // fails if the arrow is upside down.
    EXPECT_GT (inkIn (bar->getPreviousButton(), 9, 12), 2 * inkIn (bar->getPreviousButton(), 6, 9));
}

TEST_F (PresetBar, TheBarIsARoundedRectangleOfThePresetBackground)
{
    const auto image = plkv::test::renderToImage (*bar);
    const auto background = bar->getSchemeColour (CK::presetbackground);

    // The limit of 6 applies to the sum over all four channels, not to each one, and absorbs small
    // rounding differences in drawing.
    const auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue())
                   + std::abs (a.getAlpha() - b.getAlpha())
               <= 6;
    };

    EXPECT_TRUE (near (image.getPixelAt (249, 9), background));
    EXPECT_TRUE (near (image.getPixelAt (125, 0), background));
    EXPECT_TRUE (near (image.getPixelAt (125, 17), background));
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80) << "the corners are rounded";
}

TEST_F (PresetBar, AClickOnTheNameOpensTheMenuOverTheWholeBarAtAnyScale)
{
    make ({ "BarMenu/One.trnlpreset" });
    setName ("BarMenu/One");
    auto* peer = bench.show();
    ASSERT_NE (peer, nullptr);

    // At scale 2 the bar sits in a scaled holder, as the main view does inside the scalable editor.
    juce::Component holder;
    // The holder is unscaled and empty in the first pass, where the bar still sits directly in the
    // bench.
    bench.add (holder, { 0, 100, 300, 30 });

    for (const float scale : { 1.0f, 2.0f })
    {
        if (scale != 1.0f)
        {
            // Adding the bar to the holder takes it away from its former parent, and its bounds
            // now count from the holder's corner, hence 0, 0 instead of 226, 5.
            holder.addAndMakeVisible (*bar);
            bar->setBounds (0, 0, 250, 18);
            holder.setTransform (juce::AffineTransform::scale (scale));
        }

        // Cleared in each pass, so that exactly one menu is expected every time, and the one left
        // after the loop belongs to scale 2.
        dialogs.menus.clear();

        // The peer expects positions relative to its window, so the window's screen position is
        // subtracted. Starting from the label's screen bounds brings the holder's scale into the
        // calculation.
        const auto centre = bar->getNameLabel().getScreenBounds().getCentre().toFloat()
                            - peer->getBounds().getPosition().toFloat();
        const auto now = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, now);
        // Empty modifiers mean that no button is held any more, so this event is the release, 10
        // ms after the press.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, now + 10);

        ASSERT_EQ (dialogs.menus.size(), 1u) << "scale " << scale;
        const auto& options = dialogs.menus[0].options;
        EXPECT_EQ (options.getTargetComponent(), &bar->getNameLabel());
        // The menu targets the label but lines up with the whole bar in screen pixels: 250 wide at
        // scale 1 and 500 at scale 2.
        EXPECT_EQ (options.getTargetScreenArea(), bar->getScreenBounds());
        EXPECT_EQ (options.getTargetScreenArea().getWidth(), juce::roundToInt (250 * scale));
        EXPECT_GE (options.getMinimumWidth(), 250);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        EXPECT_EQ (manager().currentPresetName, "BarMenu/One");
        EXPECT_EQ (manager().ownerEditor, &bench.gallery());

        // The choice goes to the manager: a preset's id loads it.
        int id = 0;

        // Ids are handed out when the menu is built, so the test looks up the one for its own
        // file. The folder may hold other presets, and a fixed number would depend on them.
        for (const auto& [itemId, itemPath] : manager().getMenuItemPaths())
            if (itemPath == path ("BarMenu/One.trnlpreset"))
                id = itemId;

        ASSERT_GE (id, PresetManager::firstPresetId);
        recorder.requests.clear();
        dialogs.menus[0].choose (id);
        ASSERT_EQ (recorder.requests.size(), 1u);
        EXPECT_EQ (recorder.requests[0].path, path ("BarMenu/One.trnlpreset"));
    }

    // The holder is a local that is destroyed at the end of this test, while the bar belongs to
    // the fixture and lives on.
    holder.removeChildComponent (bar.get());

    // Without a manager a click does nothing.
    bench.gallery().presetManager.reset();
    // The bar is no longer in a window, so the event is handed to it directly. The size stays at 1
    // because the menu from the last pass is still in the list.
    bar->mouseDown (plkv::test::mouseEventOn (bar->getNameLabel(), { 5.0f, 5.0f }, plkv::test::leftButton()));
    EXPECT_EQ (dialogs.menus.size(), 1u);
}

TEST_F (PresetBar, EditingTheNameIsAnUndoableChangeOfTheProgramName)
{
    setName ("Before");
    auto& undo = bench.undo();
    // The history starts empty, so the single undo below can only take back the edit made through
    // the label.
    undo.clearUndoHistory();

    auto& label = bar->getNameLabel();
    auto* peer = bench.show();
    ASSERT_NE (peer, nullptr);

    // The real preset menu: the first click opens it, and while it is open it takes the mouse.
    manager().dialogs.showMenu = manager().makeDefaultDialogs().showMenu;
    auto& modal = *juce::ModalComponentManager::getInstance();
    // The checks below count modal components, which are shared by the whole application, so one
    // left open earlier would spoil them.
    ASSERT_EQ (modal.getNumModalComponents(), 0);

    // The pointer really over the name, as for a user's clicks: the open menu looks at it.
    const auto centre = label.getScreenBounds().getCentre().toFloat() - peer->getBounds().getPosition().toFloat();
    // The events carry their own positions, but an open popup menu also asks the desktop where the
    // pointer is, so the real mouse source is moved as well.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (label.getScreenBounds().getCentre().toFloat());
    const auto now = juce::Time::currentTimeMillis();
    const auto clickAt = [&] (juce::int64 time) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time + 10);
    };

    // A single click opens the menu and leaves the name alone.
    clickAt (now);
    EXPECT_EQ (modal.getNumModalComponents(), 1) << "the preset menu is open";
    EXPECT_FALSE (label.isBeingEdited());

    // Its second click (the menu still open) opens the editor and closes the menu.
    clickAt (now + 80);
    // The menu closes through the message loop, so the count can pass through other values first.
    // The wait ends when the label is the sole modal component; its result is not checked, because
    // the two checks that follow report a timeout.
    plkv::test::pumpUntil ([&modal, &label] { return modal.getNumModalComponents() == 1 && modal.getModalComponent (0) == &label; });
    ASSERT_EQ (modal.getNumModalComponents(), 1) << "no menu stays open";
    EXPECT_EQ (modal.getModalComponent (0), &label) << "the label's editor is the only modal component";

    ASSERT_TRUE (label.isBeingEdited());
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (params().getProperty (GK::progname).toString(), "Before") << "opening the editor writes nothing";
    label.getCurrentTextEditor()->setText ("After", false);
    // False means that the typed text is kept rather than discarded, which is what sends the new
    // name to the state.
    label.hideEditor (false);

    EXPECT_EQ (params().getProperty (GK::progname).toString(), "After");
    EXPECT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_EQ (params().getProperty (GK::progname).toString(), "Before");
    EXPECT_EQ (label.getText(), "Before");
}

//==============================================================================
TEST_F (PresetBar, StepsThroughTheFolderWrappingAtBothEnds)
{
    // The extra entries are decoys: stepping on from C must reach A again, passing over both the
    // text file and the subfolder. Solo has no second file to go to, and in Pair both directions
    // lead to the same neighbour.
    make ({ "Cyc/A.trnlpreset", "Cyc/B.trnlpreset", "Cyc/C.trnlpreset", "Cyc/notes.txt", "Cyc/Sub/D.trnlpreset",
            "Solo/Only.trnlpreset", "Pair/One.trnlpreset", "Pair/Two.trnlpreset" });

    struct Case
    {
        const char* name;
        bool next;
        const char* expected; // null: nothing
    };

    const Case cases[] = {
        { "Cyc/A", true, "Cyc/B.trnlpreset" },
        { "Cyc/B", true, "Cyc/C.trnlpreset" },
        { "Cyc/C", true, "Cyc/A.trnlpreset" },  // last -> first
        { "Cyc/A", false, "Cyc/C.trnlpreset" }, // first -> last
        { "Cyc/C", false, "Cyc/B.trnlpreset" },
        { "cyc/a", true, nullptr },             // a folder of another case is another folder here
        { "Cyc/a", true, "Cyc/B.trnlpreset" },  // the file matches ignoring case
        { "Cyc/A.trnlpreset", true, "Cyc/B.trnlpreset" },
        { "Cyc/Missing", true, nullptr },
        { "Cyc/Sub/D", true, nullptr },         // alone in its folder
        { "Solo/Only", true, nullptr },
        { "Solo/Only", false, nullptr },
        { "Pair/One", true, "Pair/Two.trnlpreset" },
        { "Pair/One", false, "Pair/Two.trnlpreset" },
        { "Pair/Two", true, "Pair/One.trnlpreset" },
        { "Nowhere/A", true, nullptr },
        { "", true, nullptr },
    };

    for (const auto& c : cases)
    {
        setName (c.name);
        const auto posted = step (c.next);

        // Comparing whole arrays also checks the count, so a step that posted the right path twice
        // would fail.
        if (c.expected == nullptr)
            EXPECT_TRUE (posted.isEmpty()) << c.name << " posted " << posted.joinIntoString (", ");
        else
            EXPECT_EQ (posted, juce::StringArray (path (c.expected))) << c.name << (c.next ? " next" : " previous");
    }
}

TEST_F (PresetBar, StepsNeverLeaveThePresetsFolder)
{
    make ({ "Cyc/A.trnlpreset", "Cyc/B.trnlpreset" });

    // Presets beside the presets folder and in an absolute folder, where a name could lead.
    const auto outside = presets.getParentDirectory().getChildFile ("Outside");
    // Two presets are made there, so a step that followed one of these names would find a
    // neighbour and post it. With a single file, nothing would be posted in any case and the test
    // would prove nothing.
    outside.getChildFile ("A.trnlpreset").create();
    outside.getChildFile ("B.trnlpreset").create();
    made.add (outside);

    // "Cyc/../../Outside/A" starts inside an existing folder but climbs out: Cyc/.. is the presets
    // folder and the next .. its parent. The full path matters because getChildFile takes an
    // absolute path as it stands and ignores the folder it is called on.
    for (const auto& name : { juce::String ("../Outside/A"), juce::String ("Cyc/../../Outside/A"),
                              outside.getChildFile ("A").getFullPathName(), juce::String ("~/Outside/A") })
    {
        for (const bool all : { false, true })
        {
            bench.processor().globalParams.setProperty (GK::cycleallpresets, all, nullptr);
            setName (name);
            EXPECT_TRUE (step (true).isEmpty()) << name;
        }
    }

    bench.processor().globalParams.setProperty (GK::cycleallpresets, false, nullptr);
}

TEST_F (PresetBar, CyclingAllPresetsFollowsTheMenuOrder)
{
    make ({ "Cyc/A.trnlpreset", "Cyc/B.trnlpreset", "Cyc/Sub/D.trnlpreset", "Pads/Warm.trnlpreset", "Pads/Cold.trnlpreset",
            "Lead 10.trnlpreset", "Lead 2.trnlpreset" });
    bench.processor().globalParams.setProperty (GK::cycleallpresets, "1", nullptr); // the settings file gives text

    // Building the menu fills the id to path table that is read next. The order found there is the
    // reference for the stepping, so no sorting rule is written down in this test.
    manager().createPresetMenu ({});
    juce::StringArray menuOrder;

    for (const auto& [id, p] : manager().getMenuItemPaths())
        menuOrder.add (p);

    // Seven files are made here, but the folder may hold others, such as the Init preset, so this
    // is a lower bound and the loop covers whatever is listed.
    ASSERT_GE (menuOrder.size(), 7);

    for (int i = 0; i < menuOrder.size(); ++i)
    {
        const auto relative = juce::File (menuOrder[i]).getRelativePathFrom (presets).dropLastCharacters (11); // ".trnlpreset"
        setName (relative);
        EXPECT_EQ (step (true), juce::StringArray (menuOrder[(i + 1) % menuOrder.size()])) << relative;
        // The size is added before subtracting 1, so the index never goes negative: with 8
        // entries, i = 0 gives (0 + 8 - 1) % 8 = 7, the last one.
        EXPECT_EQ (step (false), juce::StringArray (menuOrder[(i + menuOrder.size() - 1) % menuOrder.size()])) << relative;
    }

    // The stepping list is the menu read top to bottom with every submenu opened.
    juce::Array<juce::String> collected;
    PresetSection::collectPresetFiles (collected, presets, "trnlpreset", 0);
    EXPECT_EQ (juce::StringArray (collected), menuOrder);

    bench.processor().globalParams.setProperty (GK::cycleallpresets, false, nullptr);
}

//==============================================================================
TEST_F (PresetBar, TheDescriptionEditorWritesEveryChangeWithUndoAndOpeningWritesNothing)
{
    params().setProperty (GK::presetdesc, "", nullptr);
    auto& undo = bench.undo();
    undo.clearUndoHistory();

    juce::StringArray written;
    struct Watch : juce::ValueTree::Listener
    {
        explicit Watch (juce::StringArray& w) : out (w) {}
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& k) override
        {
            if (k == GK::presetdesc)
                out.add (t.getProperty (k).toString());
        }
        juce::StringArray& out;
    } watch (written);
    // Listeners belong to one ValueTree object and not to the data it refers to. params() returns
    // a temporary, so a listener added to that would vanish with it; this copy stays alive until
    // the listener is removed.
    auto p = params();
    p.addListener (&watch);

    params().setProperty (GK::presetdesc, "Old", nullptr);
    // The setup write of "Old" was recorded too, and is dropped so that the list shows only what
    // the editor writes.
    written.clear();

    bench.show();
    auto* info = bar->openDescriptionEditor();
    ASSERT_NE (info, nullptr);
    plkv::test::settle (20);

    auto& text = info->getTextEditor();
    EXPECT_EQ (text.getText(), "Old");
    EXPECT_EQ (info->getWidth(), 300);
    EXPECT_EQ (info->getHeight(), 180);
    EXPECT_TRUE (text.isMultiLine());
    EXPECT_TRUE (text.getReturnKeyStartsNewLine());
    EXPECT_TRUE (written.isEmpty()) << "opening writes nothing";
    EXPECT_FALSE (undo.canUndo());

    auto* box = info->findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), &bench.gallery());
    EXPECT_EQ (box->findColour (0x70000000), bar->getSchemeColour (CK::popupbackground));
    EXPECT_EQ (box->findColour (0x70000001), bar->getSchemeColour (CK::popuptext));

    // Cleared without a change notification, so no empty string appears among the recorded writes.
    text.setText ({}, false);
    text.moveCaretToEnd();
    text.insertTextAtCaret ("a");
    // Changes are announced through the message loop. Letting it run between the letters makes the
    // bar write "a" by itself; otherwise the first announcement would already find "ab" in the
    // field.
    plkv::test::settle (20);
    text.insertTextAtCaret ("b");
    plkv::test::settle (20);

    EXPECT_EQ (written, juce::StringArray ({ "a", "ab" }));
    EXPECT_EQ (bar->getDescriptionButton().getTooltip(), "ab");

    // A single undo takes back both letters, so the writes of one editing session form one undo
    // step.
    undo.undo();
    EXPECT_EQ (params().getProperty (GK::presetdesc).toString(), "Old");

    p.removeListener (&watch);
    // dismiss only posts a message, so the loop has to run once more for the box to go away before
    // the test ends.
    box->dismiss();
    plkv::test::settle (20);
}

TEST_F (PresetBar, AClickIntoThePromptSelectsItSoThatTypingReplacesItWhileADescriptionKeepsItsText)
{
    // What a new state stores is the prompt the editor knows.
    const auto prompt = juce::String (plkv::PresetInfoEditor::promptText);
    EXPECT_EQ (bench.processor().defaultState.getChildWithName (GK::params).getProperty (GK::presetdesc).toString(), prompt);

    bench.show();
    juce::int64 t = juce::Time::currentTimeMillis();

    const auto clickAndType = [&] (const juce::String& stored, const juce::String& typed) {
        params().setProperty (GK::presetdesc, stored, nullptr);
        auto* info = bar->openDescriptionEditor();
        // The ASSERT macros return without a value, which a lambda returning a string cannot do,
        // so the null case is checked and then left by hand.
        EXPECT_NE (info, nullptr);

        if (info == nullptr)
            return juce::String();

        plkv::test::settle (20);
        auto& text = info->getTextEditor();

        // A click into the field at the end of the first line, then keys as the window hands them on.
        t += 1000;
        plkv::test::clickInWindow (text, { static_cast<float> (text.getWidth()) - 20.0f, 8.0f }, t);
        EXPECT_TRUE (plkv::test::pumpUntil ([&text] { return text.hasKeyboardFocus (false); }));

        // The focused component is looked up for every character, so the keys go wherever the
        // click really put the focus. All of them arrive before the loop runs again, so the first
        // announced change already holds the full text.
        for (const auto c : typed)
            if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
                focused->keyPressed (juce::KeyPress (c, 0, c));

        // The editor announces its changes through the message loop.
        plkv::test::pumpUntil ([&] { return params().getProperty (GK::presetdesc).toString() != stored; });
        // Read before the box is dismissed and while the description still holds what was typed.
        // The prompt is fully replaced, while "Dark and wide." gets the "!" at its end, where the
        // click put the caret.
        const auto result = params().getProperty (GK::presetdesc).toString();

        if (auto* box = info->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();

        plkv::test::settle (20);
        return result;
    };

    EXPECT_EQ (clickAndType (prompt, "warm drive"), "warm drive");
    EXPECT_EQ (clickAndType ("Dark and wide.", "!"), "Dark and wide.!");
}

} // namespace

namespace
{
TEST (PresetBarInTheMainView, TheMainViewOwnsAManagerOnThePresetsFolderAndTheBarInItsTopBar)
{
    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
    // The name is set before the editor opens, so both the manager and the label have to pick it
    // up during construction.
    h.processor().params.setProperty (GK::progname, "Pads/Warm", nullptr);
    h.open();

    auto* manager = dynamic_cast<PresetManager*> (h.inner().presetManager.get());
    ASSERT_NE (manager, nullptr);
    EXPECT_EQ (manager->getPresetsFolder(), plkv::getDataSubfolder ("Presets"));
    EXPECT_EQ (manager->getExtension(), "trnlpreset");
    EXPECT_EQ (manager->currentPresetName, "Pads/Warm");

    PresetSection* bar = nullptr;

    // Searches direct children only, so finding the bar also proves that it sits in the inner
    // editor itself and that its bounds are in that editor's coordinates.
    for (auto* child : h.inner().getChildren())
        if (auto* b = dynamic_cast<PresetSection*> (child))
            bar = b;

    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (226, 5, 250, 18));
    EXPECT_EQ (bar->getNameLabel().getText(), "Pads/Warm");

    if (auto dump = juce::SystemStats::getEnvironmentVariable ("TORNEL_DUMP_EDITOR", {}); dump.isNotEmpty())
    {
        juce::File (dump).deleteFile();
        juce::FileOutputStream out { juce::File (dump) };
        juce::PNGImageFormat().writeImageToStream (h.render(), out);
    }
}
} // namespace

namespace
{
TEST (PresetBarInTheMainView, SavingThroughTheProcessorWritesThePresetFileAndMenuLoadsIt)
{
    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
    h.open();

    auto& manager = *dynamic_cast<PresetManager*> (h.inner().presetManager.get());
    plkv::test::ScriptedDialogs dialogs;
    dialogs.install (manager);
    // A click on the bar normally sets this owner. Here the menu action is called directly, so the
    // test sets it.
    manager.ownerEditor = &h.inner();

    const auto file = manager.getPresetsFolder().getChildFile ("Integration/Warm.trnlpreset");
    // Removes anything left by an earlier run, so that a file found after the save was written by
    // this save.
    file.getParentDirectory().deleteRecursively();

    manager.presetMenuAction (PresetManager::saveId);
    ASSERT_EQ (dialogs.texts.size(), 1u);
    // The answer drives the whole save before it returns, which is why the file can be checked
    // next without running the message loop. The folder part of the name also has to be created on
    // the way, since it was just deleted.
    dialogs.texts[0].answer (false, "Integration/Warm");

    // The processor wrote the state while the request was added.
    EXPECT_TRUE (dialogs.messages.empty());
    ASSERT_TRUE (file.existsAsFile());
    auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("magic"), "Tornel");
    EXPECT_EQ (h.processor().params.getProperty (GK::progname).toString(), "Integration/Warm");
    EXPECT_EQ (h.processor().guiEvents.getNumChildren(), 0) << "the processor removed the request";

    // The new preset is in the menu.
    manager.createPresetMenu ({});
    bool listed = false;

    for (const auto& [id, p] : manager.getMenuItemPaths())
        listed = listed || p == file.getFullPathName();

    EXPECT_TRUE (listed);
    file.getParentDirectory().deleteRecursively();
}
} // namespace
