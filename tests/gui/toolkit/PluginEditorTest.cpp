/*
 * Checks the behaviour shared by plug-in editors, using a harness that opens a real editor on a
 * real processor. Settings and parameters are written to the processor's value trees, and the
 * tests then read what the editor made of them: colours, timer interval, tooltip window, preset
 * name. The undo tests advance the editor's timer by hand and watch when it closes the current
 * transaction. Other tests open and close editors to follow the open count, or to load a colour
 * scheme, which is set while the editor is closed.
 */
#include "support/EditorFixture.h"

#include "gui/editor/TornelGUI.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginComponent.h"

#include <gtest/gtest.h>

namespace
{
using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;

struct EditorBase : public ::testing::Test
{
    // Declared before the harness, so the GUI environment exists before any editor is opened and
    // outlives it.
    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;

    void SetUp() override { h.open(); }
};

/** A section: a component carrying the mix-in. */
struct Section : public juce::Component, public plkv::PluginComponent
{
    using plkv::PluginComponent::PluginComponent;
};

//==============================================================================
TEST_F (EditorBase, SchemeColoursReachDirectChildrenOnly)
{
    // The section comes before its children, so these are destroyed first and take themselves out
    // of a parent that still exists.
    Section section;
    juce::Label label;
    juce::TextButton button;
    juce::ToggleButton toggle;
    juce::ComboBox box;
    juce::Component container;
    juce::TextButton nested;

    for (auto* c : std::initializer_list<juce::Component*> { &label, &button, &toggle, &box, &container })
        section.addAndMakeVisible (c);

    container.addAndMakeVisible (nested);
    // The section needs a place in the editor before it can apply colours, since it finds the
    // scheme through its parents.
    h.inner().addAndMakeVisible (section);

    section.applySchemeColours (section);

    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0xff141414u);
    // A JUCE label hands its own colours to the text editor it opens, which is why text editor
    // colours are set on a label.
    EXPECT_EQ (label.findColour (juce::TextEditor::highlightColourId).getARGB(), 0xffffa52au);
    EXPECT_EQ (label.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0xffffa52au);

    for (auto* b : std::initializer_list<juce::Button*> { &button, &toggle })
    {
        EXPECT_EQ (b->findColour (juce::TextButton::buttonColourId).getARGB(), 0xffffffffu);
        EXPECT_EQ (b->findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xffffa52au);
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOffId).getARGB(), 0xff141414u);
    }

    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId).getARGB(), 0xffffffffu);
    EXPECT_EQ (box.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xffffffffu);
    // The caret colour is checked only for being set on the box itself, not for its value.
    EXPECT_TRUE (box.isColourSpecified (juce::CaretComponent::caretColourId));

    // isColourSpecified looks at the component alone, while findColour would fall back on the
    // look-and-feel and give a colour in either case. The nested button must have none of its own,
    // as it is a grandchild of the section.
    EXPECT_FALSE (nested.isColourSpecified (juce::TextButton::buttonOnColourId));
    EXPECT_FALSE (container.isColourSpecified (juce::Label::textColourId));
}

TEST_F (EditorBase, ComponentsFindTheirEditorStateAndColours)
{
    Section late; // built without its editor, added later
    EXPECT_EQ (late.getEditor(), nullptr);
    // Without an editor a colour lookup gives transparent black and a state lookup gives an
    // invalid tree, so a section can be asked before it has a parent.
    EXPECT_EQ (late.getSchemeColour (CK::textmain).getARGB(), 0x00000000u);
    EXPECT_FALSE (late.getStateChild (GK::params).isValid());

    h.inner().addAndMakeVisible (late);
    // The failed lookup above was not remembered: the search is made again once the component has
    // a parent.
    EXPECT_EQ (late.getEditor(), &h.inner());
    EXPECT_EQ (late.getSchemeColour (CK::textmain).getARGB(), 0xff141414u);
    // The second key is used when the first is not in the scheme; without a second key the result
    // is transparent.
    EXPECT_EQ (late.getSchemeColour (juce::Identifier ("nosuchkey"), CK::selectionmain).getARGB(), 0xffffa52au);
    EXPECT_EQ (late.getSchemeColour (juce::Identifier ("nosuchkey")).getARGB(), 0x00000000u);

    EXPECT_EQ (late.getStateChild (GK::params), h.processor().params);
    EXPECT_FALSE (late.getStateChild (juce::Identifier ("nosuchchild")).isValid());
    EXPECT_EQ (late.getStateGrandchild (juce::Identifier ("saturation"), juce::Identifier ("x")), juce::ValueTree());

    // The editor is kept once found, even after the component moves out.
    h.inner().removeChildComponent (&late);
    EXPECT_EQ (late.getEditor(), &h.inner());

    // Any component: through a mix-in, the editor itself, or nothing.
    juce::Label plain;
    late.addAndMakeVisible (plain);
    // The label has no mix-in, so the search goes up to its parent. That section is already
    // outside the editor and answers from the editor it kept.
    EXPECT_EQ (plkv::findSchemeColour (&plain, CK::selectionmain).getARGB(), 0xffffa52au);
    EXPECT_EQ (plkv::findSchemeColour (&h.inner(), CK::dispruler).getARGB(), 0xaa000000u);

    juce::Component outside;
    EXPECT_EQ (plkv::findSchemeColour (&outside, CK::selectionmain).getARGB(), 0x00000000u);
    EXPECT_EQ (plkv::findSchemeColour (nullptr, CK::selectionmain).getARGB(), 0x00000000u);
}

//==============================================================================
TEST_F (EditorBase, RefreshRateSettingSetsTheTimerInterval)
{
    // The interval is 1000 / rate with the fraction cut off, so 30 gives 33 and 60 gives 16. It is
    // held between 4 and 1000 ms: a rate of 1000 would give 1 ms but gets 4, and a zero, a
    // negative number or a text without a number gets one second.
    const std::pair<juce::var, int> cases[] {
        { -1, 1000 }, { 0, 1000 }, { 0.5, 1000 }, { 20, 50 }, { 30, 33 }, { 60, 16 }, { 250, 4 }, { 1000, 4 }, { "abc", 1000 },
    };

    for (const auto& [rate, interval] : cases)
    {
        h.setSetting (GK::guirate, rate);
        EXPECT_EQ (h.inner().getTimerInterval(), interval) << rate.toString();
    }

    // Starts from 16 ms, so that the 1000 ms after the removal come from the missing property and
    // not from the last case above.
    h.setSetting (GK::guirate, 60);
    h.processor().globalParams.removeProperty (GK::guirate, nullptr);
    EXPECT_EQ (h.inner().getTimerInterval(), 1000);
}

TEST_F (EditorBase, TooltipWindowFollowsTheSetting)
{
    auto* first = h.inner().getTooltipWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "tooltip");
    EXPECT_FALSE (first->isOpaque());

    h.setSetting (GK::tooltips, true);
    // Both writes mean "on", the second as text. The same pointer afterwards shows that the window
    // was kept and not built again.
    h.setSetting (GK::tooltips, "1");
    EXPECT_EQ (h.inner().getTooltipWindow(), first);

    h.setSetting (GK::tooltips, false);
    EXPECT_EQ (h.inner().getTooltipWindow(), nullptr);

    h.setSetting (GK::tooltips, true);
    // Only checked for being there: a new window may well get the address of the deleted one, so
    // comparing it with the first would prove nothing.
    EXPECT_NE (h.inner().getTooltipWindow(), nullptr);
}

//==============================================================================
struct UndoGrouping : public EditorBase
{
    void SetUp() override
    {
        EditorBase::SetUp();
        // The other tests count in ticks, so the interval is fixed and confirmed here. Clearing
        // the history afterwards lets each test count undo steps from zero.
        h.setSetting (GK::guirate, 50); // 20 ms per tick
        ASSERT_EQ (h.inner().getTimerInterval(), 20);
        undo().clearUndoHistory();
    }

    juce::UndoManager& undo() { return h.processor().undoManager; }

    void edit()
    {
        // The value grows with each call because a value tree ignores a write that changes
        // nothing, and no undo action would be recorded.
        h.processor().params.setProperty (key, ++value, &undo());
    }

    /** Ticks for the given time of timer time. */
    void run (int milliseconds) { h.tick (milliseconds / 20); }

    const juce::Identifier key { "undotestvalue" };
    int value = 0;
};

TEST_F (UndoGrouping, EditsTwoSecondsApartAreTwoSteps)
{
    edit();
    run (2000);
    edit();
    run (2000);

    // No action in the current transaction means that the editor has closed the step and the next
    // edit will start another.
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ (plkv::test::countUndoSteps (undo()), 2);
}

TEST_F (UndoGrouping, AHeldDragIsOneStepHoweverLong)
{
    {
        // The button counts as held until this scope ends. The edits within it span 5 s, far more
        // than the quiet time that closes a step in the test above.
        const plkv::test::ScopedModifiers held (juce::ModifierKeys::leftButtonModifier);

        for (int i = 0; i < 50; ++i)
        {
            edit();
            run (100);
        }

        // Writes of one property coalesce; what matters is that the step is still open.
        EXPECT_GT (undo().getNumActionsInCurrentTransaction(), 0);
    }

    // The first tick after the release closes the step, with no further delay.
    h.tick();
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction(), 0);

    edit();
    run (1000);
    EXPECT_EQ (plkv::test::countUndoSteps (undo()), 2);
}

TEST_F (UndoGrouping, WheelTurnsKeepTheStepOpenUntilTheWheelRests)
{
    // Wheel events reach the editor through its window, over whatever child is under the mouse.
    auto& outer = h.outer();
    // Only a component on the desktop has a native window, and the wheel events are sent through
    // that window.
    outer.addToDesktop (0);
    outer.setVisible (true);
    auto* peer = outer.getPeer();
    ASSERT_NE (peer, nullptr);

    auto turnWheel = [&]
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.01f;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, { 300.0f, 200.0f },
                                juce::Time::currentTimeMillis(), wheel);
    };

    run (1000); // the countdown has run out: only the wheel keeps the step open

    for (int i = 0; i < 15; ++i)
    {
        turnWheel();
        edit();
        run (200);
        // Checked in each round, 200 ms after the last turn, so a failure tells how many turns
        // went well. All 15 edits have to end up in one step.
        ASSERT_GT (undo().getNumActionsInCurrentTransaction(), 0) << "closed after " << i << " wheel turns";
    }

    turnWheel();
    // Twelve ticks after the last turn the step is still open; the thirteenth, at 260 ms, closes
    // it.
    run (240);
    EXPECT_GT (undo().getNumActionsInCurrentTransaction(), 0);
    run (20);
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ (plkv::test::countUndoSteps (undo()), 1);
}

TEST_F (UndoGrouping, AProductThatBlocksTheCloseKeepsTheStepOpen)
{
    struct Blocking : public TornelGUI
    {
        using TornelGUI::TornelGUI;
        bool blocksUndoClose() override { return block; }
        void refreshTick() override { ++ticks; }
        bool block = true;
        int ticks = 0;
    };

    Blocking view (&h.processor());
    // Sets the 20 ms interval; the callbacks are then made directly, so 100 of them stand for two
    // seconds without the message loop.
    view.startTimer (20);
    h.processor().params.setProperty (key, 1, &undo());

    for (int i = 0; i < 100; ++i)
        view.timerCallback();

    EXPECT_GT (undo().getNumActionsInCurrentTransaction(), 0);
    // The refresh runs on each timer call, also while closing is blocked.
    EXPECT_EQ (view.ticks, 100);

    view.block = false;
    // One call is enough once the block is gone, because the quiet time passed long ago.
    view.timerCallback();
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction(), 0);
}

//==============================================================================
TEST_F (EditorBase, ParameterUnderTheMouseComesFromTheFirstVisibleBoundComponent)
{
    juce::Component section, control, unbound;
    section.getProperties().set (GK::parameterid, 7);
    control.getProperties().set (GK::parameterid, 12);
    section.addAndMakeVisible (control);
    section.addAndMakeVisible (unbound);
    h.inner().addAndMakeVisible (section);

    using Keys = juce::ModifierKeys;
    // The search starts at the component and goes up: the control has its own number 12, the
    // unbound one takes 7 from the section, and the editor has none, which gives -1.
    auto index = [&] (juce::Component& c) { return h.outer().getControlParameterIndex (c); };

    {
        const plkv::test::ScopedModifiers none (0);
        EXPECT_EQ (index (control), 12);
        EXPECT_EQ (index (unbound), 7);
        EXPECT_EQ (index (h.inner()), -1);
    }
    {
        const plkv::test::ScopedModifiers alt (Keys::altModifier);
        EXPECT_EQ (index (control), -1);
    }
    {
        const plkv::test::ScopedModifiers altWithButton (Keys::altModifier | Keys::leftButtonModifier);
        // Alt suppresses the lookup with or without a mouse button, but Alt with Shift lets it
        // through.
        EXPECT_EQ (index (control), -1);
    }
    {
        const plkv::test::ScopedModifiers altShift (Keys::altModifier | Keys::shiftModifier);
        EXPECT_EQ (index (control), 12);
    }

    control.setVisible (false);
    // A hidden control is passed over although it has a number, and the visible section above it
    // answers.
    EXPECT_EQ (index (control), 7);
}

TEST_F (EditorBase, CountsOpenEditorsOnTheInstance)
{
    auto editorsOpen = [this] { return static_cast<int> (h.processor().params.getProperty (GK::editorsopen)); };
    EXPECT_EQ (editorsOpen(), 1);
    EXPECT_EQ (plkv::PluginEditor::getOpenEditorCount(), 1);

    {
        // A second editor on the same processor raises both counts: the one stored in the
        // instance's parameters and the static one. Its destructor takes both back at the end of
        // the scope.
        TornelGUI second (&h.processor());
        EXPECT_EQ (editorsOpen(), 2);
        EXPECT_EQ (plkv::PluginEditor::getOpenEditorCount(), 2);
    }

    EXPECT_EQ (editorsOpen(), 1);
    h.close();
    EXPECT_EQ (editorsOpen(), 0);
    EXPECT_EQ (plkv::PluginEditor::getOpenEditorCount(), 0);

    // A count that is already 0 is never made negative.
    h.open();
    // Sets the stored count to 0 while an editor is open, so that closing would lead to -1 without
    // a lower limit.
    h.processor().params.setProperty (GK::editorsopen, 0, nullptr);
    h.close();
    EXPECT_EQ (editorsOpen(), 0);
}

TEST_F (EditorBase, DescribesItsWrapperArchitecturePlatformAndBuildDate)
{
    const auto date = juce::Time::getCompilationDate().formatted ("%y%m%d ");
    // Types 4 and 0 have no name and leave just the separating space; a missing property below
    // reads the same way.
    const std::pair<int, const char*> cases[] { { 2, "vst3 " }, { 8, "lv2 " }, { 6, "standalone " }, { 1, "vst " },
                                                { 3, "au " }, { 5, "aax " }, { 4, " " }, { 0, " " } };

    for (const auto& [type, prefix] : cases)
    {
        h.processor().params.setProperty (GK::wrappertype, type, nullptr);
        EXPECT_EQ (h.inner().getWrapperDescription(), juce::String (prefix) + "x64 Linux " + date);
    }

    h.processor().params.removeProperty (GK::wrappertype, nullptr);
    EXPECT_EQ (h.inner().getWrapperDescription(), " x64 Linux " + date);
}

TEST_F (EditorBase, PresetNameFollowsTheProgramName)
{
    h.processor().params.setProperty (GK::progname, "Before", nullptr); // no manager yet: ignored
    h.inner().presetManager = std::make_unique<plkv::PresetGUIManager>();
    h.processor().params.setProperty (GK::progname, "Folder/Warm", nullptr);
    EXPECT_EQ (h.inner().presetManager->currentPresetName, "Folder/Warm");

    // A "params" node elsewhere in the tree is not the program name.
    juce::ValueTree stray (GK::params);
    h.processor().state.getChildWithName (juce::Identifier ("saturation")).appendChild (stray, nullptr);
    // The write does reach listeners of the whole tree, since the stray node hangs below the
    // state. The editor must therefore compare the node itself and not only its type.
    stray.setProperty (GK::progname, "Stray", nullptr);
    EXPECT_EQ (h.inner().presetManager->currentPresetName, "Folder/Warm");
}

TEST_F (EditorBase, SchemeFileOfTheSettingColoursTheEditor)
{
    const auto folder = plkv::PluginProcessor::getDataSubfolder ("ColorSchemes");
    ASSERT_TRUE (folder.getChildFile ("night.xml")
                     .replaceWithText (R"(<colorscheme><color id="backgroundbottom" r="10" g="20" b="30" a="255"/>)"
                                       R"(<color id="popuptext" r="1" g="2" b="3" a="255"/></colorscheme>)"));
    // The editor is closed while the setting changes, so the colours below come from loading the
    // scheme on opening.
    h.close();
    h.setSetting (GK::guicolorscheme, "night");
    h.open();

    EXPECT_EQ (h.inner().getSchemeColour (CK::backgroundbottom).getARGB(), 0xff0a141eu);
    // The file gives two colours; a key that it leaves out keeps its default.
    EXPECT_EQ (h.inner().getSchemeColour (CK::textmain).getARGB(), 0xff141414u);

    // The shared look-and-feel follows the scheme of the editor opened last.
    EXPECT_EQ (h.inner().getLookAndFeel().findColour (juce::PopupMenu::textColourId).getARGB(), 0xff010203u);
    EXPECT_EQ (h.inner().getLookAndFeel().findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xfcffffffu);

    // The main view paints its background in the scheme's colour: base row 27 is physical row 34
    // at 125 %.
    const auto image = h.render();
    // Row 27 * 1.25 = 33.75, hence 34, and column 375 is base column 300.
    EXPECT_EQ (image.getPixelAt (375, 34).getARGB(), 0xff0a141eu);
}

} // namespace
