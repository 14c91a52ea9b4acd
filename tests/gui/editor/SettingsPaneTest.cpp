#include "support/EditorFixture.h"
#include "support/ScopedEnvironment.h"

#include "core/GlobalSettings.h"
#include "core/Keys.h"
#include "gui/editor/SettingsPane.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/OpenExternally.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;
using plkv::test::click;
using plkv::test::mouseEventOn;
using plkv::test::pumpMessages;

using plkv::test::thin;

/*  A stand-in main view: an editor of the product's processor with the settings page and the
    overlay slot, closing the overlay as the main view does. */
class SettingsView : public plkv::PluginEditor
{
public:
    explicit SettingsView (plkv::PluginProcessor& owner) : plkv::PluginEditor (owner)
    {
        setSize (684, 312);
        // The page is added without being made visible, so it stays hidden until open() is called.
        // The 684 x 312 size set before it is what the page is later centred in.
        page = std::make_unique<GlobalSettingsPane> (this);
        addChildComponent (*page);
    }

    ~SettingsView() override
    {
        // Left to the members, destruction would run in reverse order of declaration, the page
        // before the layer. Resetting them here fixes the order, layer first, while the editor
        // itself is still whole.
        overlay.reset();
        page.reset();
    }

    // Takes the layer out of the view before destroying it, and does nothing when no layer is up,
    // so it may be called twice. The page is not touched here; this override deals with the layer
    // alone.
    void hideOverlay() override
    {
        if (overlay != nullptr)
        {
            removeChildComponent (overlay.get());
            overlay.reset();
        }
    }

    void open() { showSettingsPage (*this, overlay, *page); }

    // Counts the layers among the direct children instead of looking at `overlay`: a surplus layer
    // that the slot no longer points to would still show up here.
    int countBlockers() const
    {
        int n = 0;

        for (auto* c : getChildren())
            n += dynamic_cast<plkv::GUIBlocker*> (c) != nullptr ? 1 : 0;

        return n;
    }

    std::unique_ptr<juce::Component> overlay;
    std::unique_ptr<GlobalSettingsPane> page;
};

/** Types `text` into an editable box and presses Return, as a user does. */
void typeInto (juce::ComboBox& box, const juce::String& text)
{
    plkv::test::showOnDesktop (box);
    // A combo box keeps its text in a child label, and that label has a text editor only while
    // editing. The edit is therefore started first and the editor then searched for among the
    // children.
    box.showEditor();

    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (auto* editor = label->getCurrentTextEditor())
            {
                // The text is set without a change notification, so that Return alone commits it.
                editor->setText (text, false);
                editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
                // Return ends the edit and the label gives up its editor, so neither the pointer
                // nor the child list is used after it.
                return;
            }

    // Reports a failure without stopping the test; it is reached when no child label has an open
    // editor.
    ADD_FAILURE() << "box " << box.getName() << " opened no text editor";
}

std::vector<std::pair<int, juce::String>> itemsOf (const juce::ComboBox& box)
{
    // Ids are kept beside the texts because a selection goes by id, counted from 1 in these boxes,
    // while the list is indexed from 0.
    std::vector<std::pair<int, juce::String>> items;

    for (int i = 0; i < box.getNumItems(); ++i)
        items.emplace_back (box.getItemId (i), box.getItemText (i));

    return items;
}

struct SettingsPage : public ::testing::Test
{
    // Declared before the view, so it is destroyed after it: the view is an editor of this
    // harness's processor and must not outlive it.
    plkv::test::EditorHarness harness;
    std::unique_ptr<SettingsView> view;
    // Alerts the page asked for, in order. The presenter installed in SetUp() stores them here
    // instead of showing them.
    std::vector<juce::MessageBoxOptions> alerts;

    // Returned by value, yet a ValueTree is a handle to shared data: setting a property on the
    // result changes the processor's own settings. Listeners, however, belong to the handle, so a
    // test that listens has to keep a copy of its own.
    juce::ValueTree settings() { return harness.processor().globalParams; }
    GlobalSettingsPane& page() { return *view->page; }
    juce::UndoManager& undo() { return harness.processor().undoManager; }

    static juce::File schemeFolder() { return plkv::PluginProcessor::getUserDataFolder().getChildFile ("ColorSchemes"); }

    void SetUp() override
    {
        // Schemes and the manual live in real folders that outlast a test. Removing both here
        // gives each test the same start, even when an earlier one stopped at a failed assertion
        // before its own clean-up.
        schemeFolder().deleteRecursively();
        GlobalSettingsPane::getManualFile().deleteRecursively();
        // Gives these two toggles a known start. The tooltips setting is left as it is, so tests
        // read it before they change it.
        harness.setSetting (GK::hosttimesync, false);
        harness.setSetting (GK::cycleallpresets, false);
        // The presenter is static and this lambda holds the fixture's address, so TearDown() has
        // to clear it before the fixture is gone.
        GlobalSettingsPane::alertPresenter = [this] (const juce::MessageBoxOptions& o) { alerts.push_back (o); };
    }

    void TearDown() override
    {
        // The view goes first, while the processor and the alert presenter it may use are still in
        // place.
        view.reset();
        GlobalSettingsPane::alertPresenter = nullptr;
    }

    /** Builds the view, lets the page's initial display settle and starts a fresh undo history. */
    SettingsView& build()
    {
        view = std::make_unique<SettingsView> (harness.processor());
        view->setVisible (true);
        // Building the page queues updates. They have to run before the history is cleared, or
        // they could add steps that a later canUndo() would blame on the test.
        pumpMessages (20);
        undo().clearUndoHistory();
        return *view;
    }
};

//==============================================================================
TEST_F (SettingsPage, TypedGuiScaleIsReadFromItsStartLimitedAndShownWithAThinSpace)
{
    build().open(); // typing needs the page on the screen

    // The stored scale stays within 25 to 500: 1000 falls to 500 and 10 rises to 25. Text without
    // a number at its start ends at 25, as does "nan"; "1e999", beyond the range of a double, ends
    // at 500. "150 %" is read up to the blank, and 80.9 loses its fraction and becomes 80.
    const struct
    {
        const char* typed;
        double stored;
    } cases[] = { { "1000", 500.0 }, { "10", 25.0 }, { "abc", 25.0 }, { "150 %", 150.0 }, { "nan", 25.0 }, { "1e999", 500.0 }, { "80.9", 80.0 } };

    for (const auto& c : cases)
    {
        typeInto (page().guiScaleBox, c.typed);
        pumpMessages (20);
        EXPECT_EQ (static_cast<double> (settings()[GK::guiscale]), c.stored) << c.typed;
        // The box has to show the limited value and not the typed text: after "1000" it reads 500,
        // a thin space and the percent sign.
        EXPECT_EQ (page().guiScaleBox.getText(), juce::String (static_cast<int> (c.stored)) + thin + "%") << c.typed;
    }
}

TEST_F (SettingsPage, GuiScaleItemsCarryThinSpacesAndAChoiceStoresItsNumber)
{
    build();

    EXPECT_EQ (itemsOf (page().guiScaleBox),
               (std::vector<std::pair<int, juce::String>> { { 1, "50" + thin + "%" }, { 2, "75" + thin + "%" }, { 3, "100" + thin + "%" },
                                                            { 4, "125" + thin + "%" }, { 5, "150" + thin + "%" }, { 6, "200" + thin + "%" } }));
    EXPECT_EQ (page().guiScaleBox.getSelectedId(), 4) << "the stored 125 selects its item";

    // Item ids are positions, not percentages: id 6 is the entry for 200, and 200 is what must be
    // stored.
    page().guiScaleBox.setSelectedId (6, juce::sendNotificationAsync);
    pumpMessages (20);
    EXPECT_EQ (static_cast<double> (settings()[GK::guiscale]), 200.0);

    undo().beginNewTransaction();
    // The history was emptied by build(), so the step taken back is the choice above. The box must
    // follow the setting back to 125 and not write 200 again.
    undo().undo();
    pumpMessages (20);
    EXPECT_EQ (static_cast<double> (settings()[GK::guiscale]), 125.0);
    EXPECT_EQ (page().guiScaleBox.getText(), "125" + thin + "%");
}

TEST_F (SettingsPage, RedrawRateStoresTheSinglePrecisionValueThenTheTruncatedDisplay)
{
    build().open(); // typing needs the page on the screen
    EXPECT_EQ (itemsOf (page().redrawRateBox), (std::vector<std::pair<int, juce::String>> { { 1, "20" }, { 2, "30" }, { 3, "60" } }));

    // The typed value is not stored inside this call but when messages are pumped. That is why the
    // listener can be attached afterwards and still see the first write.
    typeInto (page().redrawRateBox, "33.3");

    // The typed value is written first; the display then reads 33, and its write-back stores 33.
    std::vector<double> written;
    struct Recorder : juce::ValueTree::Listener
    {
        std::vector<double>& out;
        explicit Recorder (std::vector<double>& o) : out (o) {}
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& k) override
        {
            // The listener hears of every property of the tree; only changes of the redraw rate
            // are recorded, each with the value held at that moment.
            if (k == GK::guirate)
                out.push_back (static_cast<double> (t[k]));
        }
    } recorder (written);

    // Listeners are attached to this handle and not to the shared data. Calling addListener on the
    // temporary returned by settings() would lose the listener at the end of the statement.
    auto tree = settings();
    tree.addListener (&recorder);
    pumpMessages (40);
    tree.removeListener (&recorder);

    // Stops here when fewer than two writes came, since front() and back() on an empty vector are
    // undefined.
    ASSERT_GE (written.size(), 2u);
    // The typed number passes through single precision: 33.3f widened to double is about
    // 33.2999992, so a comparison with the double 33.3 would fail.
    EXPECT_EQ (written.front(), static_cast<double> (33.3f));
    EXPECT_EQ (written.back(), 33.0);
    EXPECT_EQ (page().redrawRateBox.getText(), "33");

    typeInto (page().redrawRateBox, "0");
    pumpMessages (20);
    // The rate is limited to 1 to 250: 0 is stored as 1, and 999 further down as 250.
    EXPECT_EQ (static_cast<double> (settings()[GK::guirate]), 1.0);

    typeInto (page().redrawRateBox, "999");
    pumpMessages (20);
    EXPECT_EQ (static_cast<double> (settings()[GK::guirate]), 250.0);
}

TEST_F (SettingsPage, MidiChannelWritesItsPositionAndClampsAStoredValue)
{
    build();
    auto& box = page().midiChannelBox;
    // Seventeen entries, "all" and the channels 1 to 16. An entry's id is its position plus one
    // and the stored setting is the position, so id 17 stores 16 and id 1 stores 0 for "all".
    ASSERT_EQ (box.getNumItems(), 17);
    EXPECT_EQ (box.getItemText (0), "all");
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (16), "16");
    EXPECT_EQ (box.getItemId (16), 17);

    box.setSelectedId (17, juce::sendNotificationAsync);
    pumpMessages (20);
    EXPECT_EQ (static_cast<int> (settings()[GK::midich]), 16);

    box.setSelectedId (1, juce::sendNotificationAsync);
    pumpMessages (20);
    EXPECT_EQ (static_cast<int> (settings()[GK::midich]), 0);

    // Outside values are brought into 0 to 16 and written back: 20 shows "16" and becomes 16, -3
    // shows "all" and becomes 0. Numbers held as text are read too. The last two do not fit an
    // int, so they must be limited before any narrowing, or they could wrap to a channel in the
    // middle.
    for (auto [stored, shown, writtenBack] : { std::tuple { juce::var (20), "16", 16 }, std::tuple { juce::var (-3), "all", 0 },
                                                std::tuple { juce::var (7), "7", 7 }, std::tuple { juce::var ("12"), "12", 12 },
                                                std::tuple { juce::var (1.0e12), "16", 16 }, std::tuple { juce::var ("-99999999999"), "all", 0 } })
    {
        settings().setProperty (GK::midich, stored, nullptr);
        pumpMessages (20);
        EXPECT_EQ (box.getText(), shown) << stored.toString();
        EXPECT_EQ (static_cast<int> (settings()[GK::midich]), writtenBack) << stored.toString();
    }
}

TEST_F (SettingsPage, ValuesHandedBackAsTextByTheSettingsFileAreNotRewritten)
{
    // The three settings are stored as text before the page exists, so its first display has to
    // read strings.
    harness.setSetting (GK::guiscale, "125");
    harness.setSetting (GK::guirate, "30");
    harness.setSetting (GK::midich, "3");
    build();

    EXPECT_FALSE (undo().canUndo()) << "building the page changed a setting";
    EXPECT_EQ (settings()[GK::guiscale].toString(), "125");
    EXPECT_EQ (page().midiChannelBox.getText(), "3");

    settings().setProperty (GK::guirate, "60", nullptr);
    pumpMessages (20);
    // The text "60" has to be compared as a number to find the third entry.
    EXPECT_EQ (page().redrawRateBox.getSelectedId(), 3);
    // Showing an outside change is no user action: if the box wrote its new selection back as an
    // undoable change, there would be a step here.
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (SettingsPage, SettingsTheFileDoesNotHoldStayAbsent)
{
    // A fresh settings file has no "midich" (the core fills no default for it); in a process that
    // ran other tests before, the file may hold one.
    const bool hadChannel = settings().hasProperty (GK::midich);
    build();
    view->open();
    pumpMessages (40);

    if (! hadChannel)
    {
        // An absent channel is shown like 0, without the setting being created for it.
        EXPECT_EQ (page().midiChannelBox.getText(), "all");
    }

    EXPECT_EQ (settings().hasProperty (GK::midich), hadChannel);
    EXPECT_FALSE (undo().canUndo());

    // A choice of the user is written.
    page().midiChannelBox.setSelectedId (3, juce::sendNotificationAsync);
    pumpMessages (20);
    // Id 3 is the entry at position 2, so channel 2 is stored.
    EXPECT_EQ (static_cast<int> (settings()[GK::midich]), 2);
}

//==============================================================================
TEST_F (SettingsPage, SchemeListShowsTheXmlFilesInNaturalOrderIgnoringCase)
{
    const auto folder = schemeFolder();
    ASSERT_TRUE (folder.createDirectory());

    // The names separate the sorting rules: compared as plain text, scheme10 would come before
    // scheme9, because "1" sorts before "9". The text file checks the filter on the extension.
    for (auto* name : { "dark.xml", "Bright.xml", "scheme10.xml", "scheme9.xml", "notes.txt" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<colors/>"));

    // A folder whose name ends in .xml passes a filter on names alone; it must not be listed.
    ASSERT_TRUE (folder.getChildFile ("sub.xml").createDirectory());

    harness.setSetting (GK::guicolorscheme, "dark");
    build();
    EXPECT_EQ (itemsOf (page().colourSchemeBox), (std::vector<std::pair<int, juce::String>> { { 1, "bright" }, { 2, "dark" } }))
        << "the list is read on the first opening, not before";

    view->open();
    pumpMessages (20);
    // The list read from disk replaces the two built-in entries, so "bright" now has the spelling
    // of its file. "dark" keeps id 2 and stays selected, which leaves nothing to write.
    EXPECT_EQ (itemsOf (page().colourSchemeBox),
               (std::vector<std::pair<int, juce::String>> { { 1, "Bright" }, { 2, "dark" }, { 3, "scheme9" }, { 4, "scheme10" } }));
    EXPECT_EQ (page().colourSchemeBox.getSelectedId(), 2);
    EXPECT_FALSE (undo().canUndo()) << "opening the page changed a setting";

    page().colourSchemeBox.setSelectedId (4, juce::sendNotificationAsync);
    pumpMessages (20);
    // The scheme is stored by name, so the setting does not depend on where the file stands in the
    // list.
    EXPECT_EQ (settings()[GK::guicolorscheme].toString(), "scheme10");
}

TEST_F (SettingsPage, WithoutASchemeFolderTheListIsEmptyAndTheStoredNameShows)
{
    harness.setSetting (GK::guicolorscheme, "my scheme");
    build();
    // Removed between building and opening, because the folder is read when the page opens.
    schemeFolder().deleteRecursively();

    view->open();
    pumpMessages (20);
    EXPECT_EQ (page().colourSchemeBox.getNumItems(), 0);
    // A stored name without an entry is still shown as text. The empty list must neither blank it
    // nor overwrite the setting.
    EXPECT_EQ (page().colourSchemeBox.getText(), "my scheme");
    EXPECT_EQ (page().colourSchemeBox.getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_EQ (settings()[GK::guicolorscheme].toString(), "my scheme");
}

//==============================================================================
TEST_F (SettingsPage, OpensCentredOverOneDimmingLayerAndClosesByTheLayerOnly)
{
    build();

    // Opened twice in a row on purpose: the second call has to find the layer in the slot and add
    // no other.
    view->open();
    view->open();
    EXPECT_EQ (view->countBlockers(), 1);
    ASSERT_NE (view->overlay, nullptr);
    EXPECT_EQ (view->overlay->getBounds(), juce::Rectangle<int> (0, 0, 684, 312));
    // Centred in 684 x 312: (684 - 420) / 2 = 132 and (312 - 222) / 2 = 45.
    EXPECT_EQ (page().getBounds(), juce::Rectangle<int> (132, 45, 420, 222));
    // A higher child index means nearer to the front, so the order of the indices is the order of
    // painting and of hit testing.
    const int layerIndex = view->getIndexOfChildComponent (view->overlay.get());
    EXPECT_EQ (view->getIndexOfChildComponent (&page()), layerIndex + 1) << "the page sits right above the layer";

    for (auto* child : view->getChildren())
    {
        // Children marked always-on-top are left out, since JUCE keeps them above ordinary
        // siblings whatever is added later.
        if (child != &page() && child != view->overlay.get() && ! child->isAlwaysOnTop())
        {
            EXPECT_LT (view->getIndexOfChildComponent (child), layerIndex) << child->getName();
        }
    }
    EXPECT_TRUE (page().isVisible());

    // A click inside the page reaches the page, not the layer.
    page().mouseDown (mouseEventOn (page(), { 100.0f, 100.0f }, juce::ModifierKeys::leftButtonModifier));
    page().mouseUp (mouseEventOn (page(), { 100.0f, 100.0f }));
    EXPECT_EQ (page().getParentComponent(), view.get());
    // (200, 150) lies within the page, which spans x 132 to 552 and y 45 to 267. The hit may be
    // one of its children, so both cases count. (20, 20) is outside it and has to hit the layer.
    auto* hit = view->getComponentAt (200, 150);
    EXPECT_TRUE (hit == &page() || page().isParentOf (hit));
    EXPECT_EQ (view->getComponentAt (20, 20), view->overlay.get());

    // The pointer is fetched before the click and not used after it, because closing empties the
    // slot that owns the layer.
    auto* layer = view->overlay.get();
    layer->mouseUp (mouseEventOn (*layer, { 20.0f, 20.0f }));
    EXPECT_EQ (view->overlay, nullptr);
    EXPECT_EQ (view->countBlockers(), 0);
    // The page leaves the view but is still owned by `page`, so it can be opened again with its
    // state.
    EXPECT_EQ (page().getParentComponent(), nullptr);
    EXPECT_TRUE (page().isVisible()) << "closing keeps the visible flag";

    // Open again: a new layer; the close button closes as well.
    view->open();
    EXPECT_EQ (view->countBlockers(), 1);
    click (page().closeButton);
    pumpMessages (20);
    EXPECT_EQ (view->overlay, nullptr);
    EXPECT_EQ (page().getParentComponent(), nullptr);
}

TEST_F (SettingsPage, DimmingLayerPaintsTranslucentBlack)
{
    plkv::GUIBlocker blocker;
    blocker.setBounds (0, 0, 10, 10);
    const auto image = plkv::test::renderToImage (blocker);
    // Black with alpha 0x3f, 63 of 255, which lets about three quarters of what lies below show
    // through.
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0x3f000000u);

    int calls = 0;
    // Released before a callback is set: this must pass quietly. It is not counted either, so only
    // the second release makes the 1 below.
    blocker.mouseUp (mouseEventOn (blocker, { 1.0f, 1.0f }));
    blocker.onMouseUp = [&calls] { ++calls; };
    blocker.mouseUp (mouseEventOn (blocker, { 1.0f, 1.0f }));
    EXPECT_EQ (calls, 1);
}

//==============================================================================
TEST_F (SettingsPage, ChildrenSitWhereTheLayoutPutsThem)
{
    build();
    auto& p = page();
    EXPECT_EQ (p.getWidth(), 420);
    EXPECT_EQ (p.getHeight(), 222);
    EXPECT_FALSE (p.isOpaque());

    // Bounds are relative to the page. In each labelled row the label ends where its box begins,
    // for instance 246 + 96 = 342 and 272 + 70 = 342, so moving the boxes means changing the label
    // widths too.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &p.versionLabel, { 2, 8, 246, 25 } },        { &p.creditsLabel, { 2, 35, 238, 136 } },
        { &p.manualButton, { 68, 168, 104, 18 } },     { &p.websiteButton, { 13, 192, 104, 18 } },
        { &p.updateButton, { 123, 192, 104, 18 } },    { &p.closeButton, { 396, 4, 20, 20 } },
        { &p.instanceHeading, { 246, 13, 140, 17 } },  { &p.midiChannelBox, { 342, 34, 64, 17 } },
        { &p.midiChannelLabel, { 246, 34, 96, 17 } },  { &p.globalHeading, { 246, 61, 140, 17 } },
        { &p.tooltipsToggle, { 270, 82, 119, 18 } },   { &p.lfoSyncToggle, { 270, 102, 130, 18 } },
        { &p.cycleToggle, { 270, 122, 130, 18 } },     { &p.guiScaleLabel, { 272, 148, 70, 17 } },
        { &p.guiScaleBox, { 342, 148, 64, 17 } },      { &p.redrawRateLabel, { 247, 170, 95, 17 } },
        { &p.redrawRateBox, { 342, 170, 64, 17 } },    { &p.colourSchemeLabel, { 247, 192, 95, 17 } },
        { &p.colourSchemeBox, { 342, 192, 64, 17 } },
    };

    for (const auto& [child, bounds] : expected)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();

    // Children in the order of creation, the close button first.
    const juce::Component* order[] = { &p.closeButton,     &p.creditsLabel,    &p.tooltipsToggle,  &p.updateButton,
                                       &p.manualButton,    &p.globalHeading,   &p.versionLabel,    &p.websiteButton,
                                       &p.guiScaleBox,     &p.guiScaleLabel,   &p.redrawRateBox,   &p.redrawRateLabel,
                                       &p.colourSchemeBox, &p.colourSchemeLabel, &p.midiChannelBox, &p.midiChannelLabel,
                                       &p.instanceHeading, &p.lfoSyncToggle,   &p.cycleToggle };

    // The index is also the stacking order. For an index past the end getChildComponent returns
    // null, so a missing child fails the comparison instead of crashing.
    for (int i = 0; i < static_cast<int> (std::size (order)); ++i)
        EXPECT_EQ (p.getChildComponent (i), order[i]) << i;
}

TEST_F (SettingsPage, PaintsTwoHalvesAndAThinOutline)
{
    build();
    const auto image = plkv::test::renderToImage (page());
    auto colour = [this] (const juce::Identifier& key) { return view->getSchemeColour (key); };

    // The samples sit on bare background, away from the children placed by the layout; a moved
    // child could cover one of them.
    EXPECT_EQ (image.getPixelAt (5, 200), colour (CK::backgroundtopmost));
    EXPECT_EQ (image.getPixelAt (239, 144), colour (CK::backgroundtopmost));
    EXPECT_EQ (image.getPixelAt (240, 144), colour (CK::backgroundtop)) << "the right half starts at x 240, over the left";
    EXPECT_EQ (image.getPixelAt (250, 144), colour (CK::backgroundtop));
    EXPECT_EQ (image.getPixelAt (410, 215), colour (CK::backgroundtop));

    // The 0.87 px outline on the left edge, and transparent rounded corners.
    const auto edge = image.getPixelAt (0, 100);
    const auto outline = colour (CK::backgroundbottommost);
    EXPECT_GT (edge.getAlpha(), 200);
    // The outline covers most of column 0 but not all of it, so its colour is blended and cannot
    // be compared exactly. The sum of the red and green distances has to be no larger to the
    // outline colour than to the background.
    EXPECT_LT (std::abs (edge.getRed() - outline.getRed()) + std::abs (edge.getGreen() - outline.getGreen()),
               std::abs (edge.getRed() - colour (CK::backgroundtopmost).getRed())
                   + std::abs (edge.getGreen() - colour (CK::backgroundtopmost).getGreen()) + 1);
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 8) << "rounded top-left corner";
    EXPECT_LT (image.getPixelAt (419, 221).getAlpha(), 8) << "rounded bottom-right corner";
    // One column further in, the outline has ended and the plain background is expected exactly.
    EXPECT_EQ (image.getPixelAt (1, 100).getARGB(), colour (CK::backgroundtopmost).getARGB());
}

TEST_F (SettingsPage, TextsAndTooltipsAreTheProductsOwn)
{
    build();
    auto& p = page();

    EXPECT_EQ (p.versionLabel.getText(), "Korvane Tornel 1.2.7");
    // The first line is the wrapper's description, which depends on how the plugin is hosted, so
    // it is asked from the view. The year is looked for after the line break only, and taken from
    // the clock so that the test does not age.
    EXPECT_TRUE (p.creditsLabel.getText().startsWith (view->getWrapperDescription() + "\n"));
    EXPECT_TRUE (p.creditsLabel.getText().fromFirstOccurrenceOf ("\n", false, false)
                     .contains (juce::String (juce::Time::getCurrentTime().getYear())));
    EXPECT_EQ (p.versionLabel.getFont().getHeight(), 16.0f);
    EXPECT_TRUE (p.versionLabel.getFont().isBold());
    EXPECT_EQ (p.globalHeading.getFont().getExtraKerningFactor(), 0.03f);

    const std::pair<juce::Button*, const char*> buttons[] = {
        { &p.tooltipsToggle, "tooltips" }, { &p.updateButton, "update check.." }, { &p.manualButton, "view manual.." },
        { &p.websiteButton, "Korvane website.." }, { &p.lfoSyncToggle, "lfo timeline sync" }, { &p.cycleToggle, "cycle all presets" },
    };

    for (const auto& [button, text] : buttons)
        EXPECT_EQ (button->getButtonText(), text);

    const std::pair<juce::Label*, const char*> labels[] = {
        { &p.globalHeading, "GLOBAL" },      { &p.instanceHeading, "INSTANCE" },      { &p.guiScaleLabel, "gui scale" },
        { &p.redrawRateLabel, "redraw rate" }, { &p.colourSchemeLabel, "color scheme" }, { &p.midiChannelLabel, "midi channel" },
    };

    for (const auto& [label, text] : labels)
    {
        EXPECT_EQ (label->getText(), text);
        // Neither a single nor a double click may turn a caption into a text field.
        EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());
    }

    EXPECT_EQ (p.tooltipsToggle.getTooltip(), "Display tooltips on many controls after hovering with the mouse pointer for a while.");
    EXPECT_EQ (p.updateButton.getTooltip(), "Launch your default browser to check online for updates to the plugin.");
    EXPECT_EQ (p.manualButton.getTooltip(), "Open the Tornel manual in the default PDF reader.");
    EXPECT_TRUE (p.websiteButton.getTooltip().isNotEmpty());
    EXPECT_EQ (p.guiScaleBox.getTooltip(),
               "The scale at which to draw the user interface. On windows, tweaking this setting helps to work around scaling "
               "problems in various hosts. Changing the scale might lead to a bad window size. In that case reopen the plugin "
               "editor window. ");
    EXPECT_EQ (p.redrawRateBox.getTooltip(),
               "The number of interface redraws per second. A slow computer might not be able to reach high rates. High refresh "
               "rates will only work well with small host audio buffer sizes.");
    EXPECT_EQ (p.colourSchemeBox.getTooltip(),
               "Choose the dark or bright color scheme. Advanced users can create their own custom scheme as explained in the manual.");
    EXPECT_EQ (p.midiChannelBox.getTooltip(), "The midi channel to react to.");
    EXPECT_EQ (p.lfoSyncToggle.getTooltip(),
               "Sync LFO position to the global host timeline.\n\nThis makes LFOs recalculate their position every time the host "
               "time jumps.\n\n**Note:** Some hosts might not send accurate time information.");
    EXPECT_EQ (p.cycleToggle.getTooltip(), "Make the preset cycle buttons go through the entire preset folder structure instead "
                                           "of cycling inside the current folder.");

    const std::pair<juce::Label*, juce::ComboBox*> labelledBoxes[] = {
        { &p.guiScaleLabel, &p.guiScaleBox }, { &p.redrawRateLabel, &p.redrawRateBox },
        { &p.colourSchemeLabel, &p.colourSchemeBox }, { &p.midiChannelLabel, &p.midiChannelBox },
    };

    for (const auto& [label, box] : labelledBoxes)
    {
        // Label and box explain the same setting, so hovering over either has to give the same
        // text.
        EXPECT_EQ (label->getTooltip(), box->getTooltip()) << label->getText();
        EXPECT_EQ (box->getTextWhenNoChoicesAvailable(), "(no choices)");
    }

    // The two numeric boxes accept typed values; the other two offer their lists only, so no
    // unlisted text can be entered there.
    EXPECT_TRUE (p.guiScaleBox.isTextEditable());
    EXPECT_TRUE (p.redrawRateBox.isTextEditable());
    EXPECT_FALSE (p.colourSchemeBox.isTextEditable());
    EXPECT_FALSE (p.midiChannelBox.isTextEditable());
    EXPECT_EQ (p.guiScaleBox.getTextWhenNothingSelected(), "100" + thin + "%");
    EXPECT_EQ (p.redrawRateBox.getTextWhenNothingSelected(), "20");
    EXPECT_EQ (p.colourSchemeBox.getTextWhenNothingSelected(), "bright");
    EXPECT_EQ (p.midiChannelBox.getTextWhenNothingSelected(), "all");
}

//==============================================================================
TEST_F (SettingsPage, TogglesWriteTheirSettingsWithUndoAndFollowOutsideChanges)
{
    build();

    const std::pair<juce::ToggleButton*, juce::Identifier> toggles[] = {
        { &page().tooltipsToggle, GK::tooltips },
        { &page().lfoSyncToggle, GK::hosttimesync },
        { &page().cycleToggle, GK::cycleallpresets },
    };

    for (const auto& [toggle, key] : toggles)
    {
        // Read rather than assumed, so the round trip works from either start: click to the
        // opposite, undo to this value, then an outside change to the opposite again.
        const bool before = static_cast<bool> (settings()[key]);
        EXPECT_EQ (toggle->getToggleState(), before) << key.toString();

        // Starts a separate step, so the undo below takes back this click and nothing from the
        // previous toggle.
        undo().beginNewTransaction();
        click (*toggle);
        pumpMessages (20);
        EXPECT_EQ (static_cast<bool> (settings()[key]), ! before) << key.toString();

        undo().beginNewTransaction();
        undo().undo();
        pumpMessages (20);
        EXPECT_EQ (static_cast<bool> (settings()[key]), before) << key.toString();
        EXPECT_EQ (toggle->getToggleState(), before) << key.toString();

        // The settings file hands values back as text.
        settings().setProperty (key, before ? "0" : "1", nullptr);
        pumpMessages (20);
        // JUCE converts the text "0" to false and "1" to true. A test for non-empty text would
        // take "0" for on.
        EXPECT_EQ (toggle->getToggleState(), ! before) << key.toString();
    }
}

//==============================================================================
/*  A fake xdg-open early on PATH that records its arguments, one per line. */
struct FakeOpener
{
    // Used for its unique path; a folder, not a file, is created there.
    juce::TemporaryFile binFolder;
    juce::File record;
    juce::String previousPath;

    FakeOpener()
    {
        const auto bin = binFolder.getFile();
        bin.createDirectory();
        // The record lies beside the folder, with "-args.txt" added to its name, and does not
        // exist until the script has run.
        record = bin.getSiblingFile (bin.getFileName() + "-args.txt");
        const auto script = bin.getChildFile ("xdg-open");
        // The arguments go to a .tmp file that is then renamed. waitForCall() polls for the final
        // name, and the rename makes it appear with its full content, so a half-written record is
        // never read.
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.getFullPathName() + ".tmp'\nmv '"
                                + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n",
                                false, false, "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), 0755);

        // The old search path is kept behind the new folder, since the script still needs `mv`
        // from it. PATH belongs to the whole process and is inherited by the programs it starts.
        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~FakeOpener()
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        // The folder still holds the script, and TemporaryFile's own clean-up does not remove a
        // folder with content.
        binFolder.getFile().deleteRecursively();
        record.deleteFile();
    }

    /** The recorded arguments (the program first), waiting for them: a process started on a loaded
        machine may take seconds, the limit only keeps a broken build from hanging. */
    juce::StringArray waitForCall()
    {
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 30000.0;

        while (! record.existsAsFile() && juce::Time::getMillisecondCounterHiRes() < giveUp)
            juce::Thread::sleep (10);

        // After a timeout the file is missing and reads as empty text, so the caller gets an empty
        // list and its check of the size fails.
        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
};

TEST_F (SettingsPage, MissingManualShowsOneAlertAndChangesNothing)
{
    build();
    // A deep copy is needed: a second handle would share the data and compare equal after any
    // change.
    const auto before = settings().createCopy();

    click (page().manualButton);
    pumpMessages (20);

    // A fatal check, because the lines below index the first alert.
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].getTitle(), "Manual pdf file not found.");
    EXPECT_EQ (alerts[0].getMessage(), "Please run the Tornel installer again to re-install the manual pdf to the right location.");
    ASSERT_EQ (alerts[0].getNumButtons(), 1);
    EXPECT_EQ (alerts[0].getButtonText (0), " OK ");
    EXPECT_EQ (alerts[0].getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts[0].getAssociatedComponent(), &page());
    EXPECT_TRUE (settings().isEquivalentTo (before));
    EXPECT_FALSE (undo().canUndo());

    // A folder or a fifo of that name is no manual either.
    const auto manual = GlobalSettingsPane::getManualFile();
    // A test for mere existence would accept this folder and the fifo below, so the page has to
    // ask for a regular file. Reading a fifo without a writer could also block.
    ASSERT_TRUE (manual.createDirectory());
    click (page().manualButton);
    // The name has to be free again, since mkfifo fails when the path exists.
    manual.deleteRecursively();
    ASSERT_EQ (::mkfifo (manual.getFullPathName().toRawUTF8(), 0644), 0);
    click (page().manualButton);
    manual.deleteFile();
    // One alert for each of the three clicks: missing, folder and fifo.
    EXPECT_EQ (alerts.size(), 3u);
}

TEST_F (SettingsPage, ManualIsHandedToTheOpenerAsADocumentAndNeverRun)
{
    build();
    FakeOpener opener;

    const auto marker = GlobalSettingsPane::getManualFile().getSiblingFile ("manual-ran");
    marker.deleteFile();
    const auto manual = GlobalSettingsPane::getManualFile();
    // The manual is made an executable script that creates the marker. If it were started as a
    // program instead of being passed to the opener, the marker would appear.
    ASSERT_TRUE (manual.replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_EQ (::chmod (manual.getFullPathName().toRawUTF8(), 0755), 0);

    click (page().manualButton);
    const auto call = opener.waitForCall();

    // The program itself and one argument: the path arrives whole and with no options added.
    ASSERT_EQ (call.size(), 2);
    EXPECT_TRUE (call[0].endsWith ("/xdg-open"));
    EXPECT_EQ (call[1], manual.getFullPathName());
    EXPECT_TRUE (alerts.empty());

    // Something that must not happen sends no signal, so a wrongly started script gets a short
    // time to create the marker.
    juce::Thread::sleep (200);
    EXPECT_FALSE (marker.exists()) << "the manual was executed";
    manual.deleteFile();
}

TEST_F (SettingsPage, UpdateCheckAndWebsiteOpenTheirAddresses)
{
    EXPECT_TRUE (GlobalSettingsPane::getUpdateCheckUrl().toString (true).endsWith ("?v=1.2.7"));
    EXPECT_EQ (GlobalSettingsPane::getUpdateCheckUrl().getParameterValues()[0], "1.2.7");

    build();

    {
        // Each link has its own opener in its own scope: the record path is new, so the second
        // wait cannot return the first call, and PATH is restored in between.
        FakeOpener opener;
        click (page().updateButton);
        const auto call = opener.waitForCall();
        ASSERT_EQ (call.size(), 2);
        // The version is appended directly to the address constant, which therefore has to end
        // where the number belongs.
        EXPECT_EQ (call[1], juce::String (GlobalSettingsPane::updateCheckAddress) + "1.2.7");
    }
    {
        FakeOpener opener;
        click (page().websiteButton);
        const auto call = opener.waitForCall();
        ASSERT_EQ (call.size(), 2);
        EXPECT_EQ (call[1], GlobalSettingsPane::homepageAddress);
    }
}

TEST_F (SettingsPage, LinksWithoutTheOpenerSayWhatIsMissing)
{
    build();
    const auto manual = GlobalSettingsPane::getManualFile();
    // The manual has to exist here, or its button would report the missing file instead of the
    // missing opener.
    ASSERT_TRUE (manual.replaceWithText ("%PDF-1.4\n"));

    const plkv::test::NothingOnPath nothing;
    // A fatal check, since the clicks below would otherwise start the machine's real opener.
    ASSERT_FALSE (plkv::isOpenerInstalled());

    const std::pair<juce::Button*, const char*> links[] { { &page().updateButton, GlobalSettingsPane::webPageFailedTitle },
                                                          { &page().websiteButton, GlobalSettingsPane::webPageFailedTitle },
                                                          { &page().manualButton, GlobalSettingsPane::manualFailedTitle } };

    for (const auto& [button, title] : links)
    {
        // Emptied for each link, so that the count of 1 and the index 0 refer to this click.
        alerts.clear();
        click (*button);
        pumpMessages (20);

        ASSERT_EQ (alerts.size(), 1u) << button->getButtonText();
        EXPECT_EQ (alerts[0].getTitle(), title);
        EXPECT_TRUE (alerts[0].getMessage().contains ("xdg-open")) << alerts[0].getMessage();
        EXPECT_TRUE (alerts[0].getMessage().contains ("xdg-utils")) << alerts[0].getMessage();
        EXPECT_EQ (alerts[0].getIconType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (alerts[0].getAssociatedComponent(), &page());
    }

    manual.deleteFile();
}

} // namespace

//==============================================================================
namespace
{
/*  The page in the product's own main view, opened as the host opens the editor. */
struct SettingsInMainView : public ::testing::Test
{
    plkv::test::EditorHarness h;

    void SetUp() override
    {
        const auto folder = plkv::PluginProcessor::getDataSubfolder ("ColorSchemes");
        // Schemes left by another test would change both the list and the colours of the view.
        folder.deleteRecursively();
        h.setSetting (GK::guiscale, 125);
    }

    TornelGUI& open()
    {
        h.open();
        h.outer().setVisible (true);
        pumpMessages (20);
        // Opening may queue changes of its own. Once they have run, the history is emptied, so
        // later checks see only the test's steps.
        h.undo().clearUndoHistory();
        return h.view();
    }

    static int countBlockers (juce::Component& view)
    {
        int n = 0;

        for (auto* c : view.getChildren())
            n += dynamic_cast<plkv::GUIBlocker*> (c) != nullptr ? 1 : 0;

        return n;
    }
};

TEST_F (SettingsInMainView, TheGearAndTheTitleOpenThePageOverOneLayer)
{
    auto& v = open();
    ASSERT_NE (v.settingsPane, nullptr);
    auto& page = *v.settingsPane;
    EXPECT_EQ (page.getParentComponent(), &v) << "the page is the view's child from the start";
    EXPECT_FALSE (page.isVisible());
    EXPECT_FALSE (v.isSettingsPageShowing());

    click (v.settingsButton);
    EXPECT_TRUE (v.isSettingsPageShowing());
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (132, 45, 420, 222));
    EXPECT_EQ (countBlockers (v), 1);

    click (v.settingsButtonLarge);
    EXPECT_EQ (countBlockers (v), 1) << "a second opening makes no second layer";

    auto* layer = v.settingsOverlay.get();
    ASSERT_NE (layer, nullptr);
    EXPECT_EQ (layer->getBounds(), v.getLocalBounds());
    // x = 5 lies left of the page, which begins at 132, so this is where a user would hit the
    // layer.
    layer->mouseUp (mouseEventOn (*layer, { 5.0f, 300.0f }));
    EXPECT_FALSE (v.isSettingsPageShowing());
    EXPECT_EQ (countBlockers (v), 0);
    EXPECT_EQ (page.getParentComponent(), nullptr);
    // The visible flag stays set after closing, so it cannot tell whether the page is open:
    // isSettingsPageShowing() has just returned false for the same page.
    EXPECT_TRUE (page.isVisible());
    EXPECT_FALSE (h.undo().canUndo()) << "opening and closing changed a setting";

    // The view still owns the page and opens it again.
    click (v.settingsButton);
    // The page lost its parent on closing, so opening has to add it to the view again and not
    // merely show it.
    EXPECT_TRUE (v.isSettingsPageShowing());
    EXPECT_EQ (countBlockers (v), 1);
}

TEST_F (SettingsInMainView, AGuiScaleChoiceResizesTheEditorAndUndoBringsTheSizeBack)
{
    auto& v = open();
    click (v.settingsButton);
    // The unscaled view is 684 x 312. At 125 % that gives 855 x 390, and at 200 % 1368 x 624.
    EXPECT_EQ (h.outer().getWidth(), 855);

    v.settingsPane->guiScaleBox.setSelectedId (6, juce::sendNotificationAsync);
    // The resize follows the setting through messages, so the test pumps until the width arrives
    // and fails if it does not.
    ASSERT_TRUE (plkv::test::pumpUntil ([this] { return h.outer().getWidth() == 1368; }));
    EXPECT_EQ (h.outer().getHeight(), 624);

    h.closeUndoStep();
    // Sent to the view as a key press, so the shortcut is tested along with the undo itself.
    EXPECT_TRUE (v.keyPressed (plkv::test::commandKey ('z')));
    ASSERT_TRUE (plkv::test::pumpUntil ([this] { return h.outer().getWidth() == 855; }));
    EXPECT_EQ (h.outer().getHeight(), 390);
    EXPECT_EQ (static_cast<double> (h.processor().globalParams[GK::guiscale]), 125.0);
    EXPECT_EQ (v.settingsPane->guiScaleBox.getText(), "125" + thin + "%");
}

TEST_F (SettingsInMainView, ChoosingASchemeWhileOpenRebuildsTheViewWithThePageOpenAgain)
{
    ASSERT_TRUE (plkv::test::writeColourScheme ("bright", ""));
    // The colour 17, 34, 51 is 0x11, 0x22, 0x33 in hexadecimal, which makes it easy to recognise
    // in the painted page below.
    ASSERT_TRUE (plkv::test::writeColourScheme ("night", R"(<color id="backgroundtop" r="17" g="34" b="51" a="255"/>)"));

    auto& v = open();
    // The safe pointer turns null when the view is deleted, which is how the test notices the
    // rebuild. The plain reference `v` must not be used from then on.
    juce::Component::SafePointer<TornelGUI> oldView (&v);
    click (v.settingsButton);
    pumpMessages (20);
    ASSERT_EQ (v.settingsPane->colourSchemeBox.getNumItems(), 2);
    EXPECT_EQ (v.settingsPane->colourSchemeBox.getText(), "bright");

    // Sorted by name, "bright" has id 1 and "night" id 2.
    v.settingsPane->colourSchemeBox.setSelectedId (2, juce::sendNotificationAsync);
    ASSERT_TRUE (plkv::test::pumpUntil ([&oldView] { return oldView == nullptr; }));
    pumpMessages (20);

    // Fetched again from the harness, since the scheme change has replaced the view.
    auto& fresh = h.view();
    EXPECT_EQ (h.processor().globalParams[GK::guicolorscheme].toString(), "night");
    EXPECT_TRUE (fresh.isSettingsPageShowing());
    EXPECT_EQ (countBlockers (fresh), 1);
    EXPECT_EQ (fresh.settingsPane->colourSchemeBox.getText(), "night");
    EXPECT_EQ (fresh.settingsPane->colourSchemeBox.getSelectedId(), 2);

    // The new scheme paints the page.
    const auto image = plkv::test::renderToImage (*fresh.settingsPane);
    // The sample lies in the right half of the page, which is filled with the one colour the
    // scheme file sets.
    EXPECT_EQ (image.getPixelAt (250, 144).getARGB(), 0xff112233u);

    // Chosen with the page closed, the new view keeps it closed.
    juce::Component::SafePointer<TornelGUI> second (&fresh);
    // The page is closed through its layer before the scheme changes, so the next view has no open
    // page to carry over. `fresh` is gone once the wait below ends.
    fresh.settingsOverlay->mouseUp (mouseEventOn (*fresh.settingsOverlay, { 5.0f, 5.0f }));
    h.setSetting (GK::guicolorscheme, "bright");
    ASSERT_TRUE (plkv::test::pumpUntil ([&second] { return second == nullptr; }));
    EXPECT_FALSE (h.view().isSettingsPageShowing());
}
} // namespace
