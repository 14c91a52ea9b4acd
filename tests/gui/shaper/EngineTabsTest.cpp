// The harmonic, tube, saturation and steps tabs: layout, bindings and host slots of their
// controls, and the curves their previews draw, measured (with the wavefold tab's) against what
// the product plays through the engine.

#include "PanelFixture.h"

#include "core/RangeTable.h"
#include "engines/HarmonicController.h"
#include "engines/SaturationController.h"
#include "engines/StepsController.h"
#include "engines/TubeController.h"
#include "gui/shaper/HarmonicTab.h"
#include "gui/shaper/SaturationTab.h"
#include "gui/shaper/StepsTab.h"
#include "gui/shaper/TubeTab.h"
#include "gui/shaper/WavefoldTab.h"
#include "processor/GraphNodeIds.h"
#include "processor/KnobController.h"

#include <cmath>

namespace
{
using namespace plkv;
using namespace plkv::test;
using PK = ProcessorKeySet;
using SK = SaturationKeys;
using MK = juce::ModifierKeys;

// Reads the host slot a control carries in its component properties. A control without one yields
// -1, which equals none of the slots expected below, so a missing binding fails the test instead
// of matching by accident.
int slotOf (juce::Component& c)
{
    return c.getProperties().getWithDefault (GlobalKeySet::parameterid, -1);
}

// Lists the menu's stored values in display order. An item's id is its value plus 1000, because
// JUCE reserves id 0 for "nothing selected" and the value 0 ("off") still needs an id: it gets
// 1000.
std::vector<int> itemValues (ComboBoxVT& menu)
{
    std::vector<int> values;

    for (int i = 0; i < menu.getNumItems(); ++i)
        values.push_back (menu.getItemId (i) - 1000);

    return values;
}

/** The curve at the given inputs through a tab's curve function. */
template <typename Tab>
std::vector<float> curveAt (Tab& tab, std::vector<float> xs)
{
    // The curve function overwrites each x with its y in place. The vector is taken by value, so a
    // caller's inputs stay intact and a braced list can be passed.
    tab.evaluateCurve (xs);
    return xs;
}

// Shared ground for the tab tests: one bench with its editor and state per test. Tests create
// their tabs as locals, so a tab is destroyed before the bench whose trees and editor it refers
// to.
class EngineTabs : public ::testing::Test
{
protected:
    // These accessors return a ValueTree by value, but that is only a handle to shared data: a
    // property written through the copy reaches the bench's state and the tabs that listen to it.
    juce::ValueTree harmonic() { return bench.child (HarmonicKeys::harmonic); }
    juce::ValueTree tube() { return bench.child (TubeKeys::tube); }
    juce::ValueTree saturation() { return bench.child (SK::saturation); }
    juce::ValueTree steps() { return bench.child (StepsKeys::steps); }

    /** A knob's value text after the property is written. */
    static juce::String knobTextAt (kvKnobVT& knob, juce::ValueTree tree, const juce::Identifier& key, double value)
    {
        // Written without an undo manager, so nothing lands in the history. Tree listeners are
        // called synchronously, which is why the text can be read on the very next line without
        // pumping messages.
        tree.setProperty (key, value, nullptr);
        return knob.getValueText();
    }

    // Declared before the bench on purpose: members are built in this order and destroyed in
    // reverse, so JUCE's message manager exists for the bench's whole life.
    juce::ScopedJuceInitialiser_GUI gui;
    PanelBench bench;
};

//==============================================================================
TEST_F (EngineTabs, HarmonicLayoutRowsAndRightColumn)
{
    HarmonicTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });

    // Both rows advance by 25.5 px per harmonic, but the halves round differently: the second
    // bar's 25.5 becomes 25, while the second button's 5 + 25.5 = 30.5 becomes 31. A layout change
    // that rounds both rows alike breaks one of the two lists.
    const int columns[] = { 0, 25, 51, 76, 102, 127, 153, 178 };
    const int phases[] = { 5, 31, 56, 82, 107, 133, 158, 184 };

    for (int i = 0; i < 8; ++i)
    {
        // The sliders and buttons have bounds relative to their rows, so they are converted to tab
        // coordinates before they are compared.
        auto& slider = *tab.levelSliders[(size_t) i];
        EXPECT_EQ (tab.getLocalArea (&tab.levelRow, slider.getBounds()), juce::Rectangle<int> (columns[i], 169, 24, 96)) << i;
        EXPECT_EQ (tab.getLocalArea (&tab.phaseRow, tab.phaseButtons[(size_t) i]->getBounds()),
                   juce::Rectangle<int> (phases[i], 266, 14, 14)) << i;
        // Level and phase slots interleave: harmonic i (from 0) has its level at 11 + 2i and its
        // phase at 12 + 2i. The eight pairs fill 11 to 26, and the two saturation stages follow
        // from 27.
        EXPECT_EQ (slotOf (slider), 11 + 2 * i);
        EXPECT_EQ (slotOf (*tab.phaseButtons[(size_t) i]), 12 + 2 * i);
    }

    // Each row reaches 2 px beyond its controls on every side. The bars span x 0 to 202 and y 169
    // to 265, the row -2 to 204 and 167 to 267, so it deliberately overhangs the 202 px wide tab.
    EXPECT_EQ (tab.levelRow.getBounds(), juce::Rectangle<int> (-2, 167, 206, 100));
    EXPECT_EQ (tab.phaseRow.getBounds(), juce::Rectangle<int> (3, 264, 197, 18));
    EXPECT_EQ (tab.curveView->getBounds(), juce::Rectangle<int> (0, 20, 148, 148));
    EXPECT_EQ (tab.inputType->getBounds(), juce::Rectangle<int> (154, 19, 42, 14));
    EXPECT_EQ (tab.outputKnee->getBounds(), juce::Rectangle<int> (156, 109, 38, 39));
    EXPECT_EQ (tab.deltaButton->getBounds(), juce::Rectangle<int> (167, 151, 16, 16));
    EXPECT_EQ (tab.titleLabel->getText(), "HARMONIC");
    // The label has a character outside ASCII, which juce::String must be given through fromUTF8.
    // The hex escape ends at the "i" because that is no hex digit; text starting with a to f would
    // be swallowed by it.
    EXPECT_EQ (tab.inputLabel->getText(), juce::String::fromUTF8 ("sat\xe2\x80\x89in"));

    EXPECT_EQ (slotOf (*tab.inputType), 27);
    EXPECT_EQ (slotOf (*tab.inputKnee), 28);
    EXPECT_EQ (slotOf (*tab.outputType), 29);
    EXPECT_EQ (slotOf (*tab.outputKnee), 30);
    // The editor's own lookup, the one a host calls for the control under the mouse, must agree
    // with the stored slots: for index 3 that is 11 + 6 = 17 and 12 + 6 = 18.
    EXPECT_EQ (bench.editor().getControlParameterIndex (*tab.levelSliders[3]), 17);
    EXPECT_EQ (bench.editor().getControlParameterIndex (*tab.phaseButtons[3]), 18);

    for (auto* menu : { tab.inputType.get(), tab.outputType.get() })
    {
        // Menu order is not value order: the second entry has the value 2 and reads "tape". Saved
        // states hold the value, so entries may be moved in the menu but not renumbered.
        EXPECT_EQ (itemValues (*menu), (std::vector<int> { 0, 2, 1, 3, 4, 5 }));
        EXPECT_EQ (menu->getItemText (1), "tape");
        EXPECT_TRUE (menu->getTooltip().startsWith ("Choose the type of saturation to apply to the harmonic engine output. \n\n"));
    }

    // Arrays count harmonics from 0, the texts from 1. The asterisks are part of the tooltip
    // string itself.
    EXPECT_EQ (tab.levelSliders[0]->getTooltip(), "Drag to adjust the **level** of the **harmonic** distortion of order 1");
}

// Checks that each saturation stage drives its own knee alone. Despite their names the "enabled"
// keys hold a type number: 0 switches the stage off, 5 selects the capped knee range and 1 the
// wide one.
TEST_F (EngineTabs, HarmonicStageTypesSwitchTheirOwnKneeRange)
{
    HarmonicTab tab (&bench.editor());
    auto h = harmonic();

    // One saturation stage with what belongs to it. The pointers are borrowed from the tab, which
    // outlives the array.
    struct Stage
    {
        ComboBoxVT* menu;
        kvKnob2* knee;
        juce::Identifier typeKey, kneeKey;
        int kneeSlot;
    };

    const Stage stages[] = { { tab.inputType.get(), tab.inputKnee.get(), PK::clippreenabled, PK::clippreknee, 28 },
                             { tab.outputType.get(), tab.outputKnee.get(), PK::clippostenabled, PK::clippostknee, 30 } };

    for (const auto& stage : stages)
    {
        // The other stage is found by comparing addresses, so the loop variable has to be a
        // reference. With a copy the addresses would never match and the first stage would be
        // checked against itself.
        const auto& other = &stage == &stages[0] ? stages[1] : stages[0];
        // The other stage is held at type 1, enabled and with the wide range, so that any change
        // leaking over from the stage under test shows up in the checks on its knee.
        h.setProperty (other.typeKey, 1, nullptr);
        auto& knob = *stage.knee;

        // The menu writes its own key: "off" (item value 0) disables only this stage's knee.
        stage.menu->setSelectedId (stage.menu->getItemId (0), juce::sendNotificationSync);
        // The selection was sent with a synchronous notification, so the property is already
        // written here. An asynchronous one would need the message loop to run first.
        EXPECT_EQ (static_cast<int> (h.getProperty (stage.typeKey)), 0) << stage.typeKey.toString();
        EXPECT_FALSE (knob.isEnabled());
        EXPECT_TRUE (other.knee->isEnabled());

        h.setProperty (stage.typeKey, 5, nullptr);
        EXPECT_TRUE (knob.isEnabled());
        // Compares addresses, not contents: the knob must point at the shared range object, so a
        // private copy with equal limits would fail.
        EXPECT_EQ (knob.getParameterRange(), &pr::kneeClip);
        EXPECT_EQ (other.knee->getParameterRange(), &pr::knee);
        // Under the capped range 60 reads the same as 48. Each call writes its value before
        // reading the text, so it does not matter which argument is evaluated first.
        EXPECT_EQ (knobTextAt (knob, h, stage.kneeKey, 60.0), knobTextAt (knob, h, stage.kneeKey, 48.0));
        // U+221E is the infinity sign. The wide range shows it at 100, while the capped range must
        // not, since its top is an ordinary finite knee.
        EXPECT_FALSE (knobTextAt (knob, h, stage.kneeKey, 100.0).contains (juce::String::charToString (0x221E)));

        h.setProperty (stage.typeKey, 1, nullptr);
        // Going back to type 1 has to restore the wide range too, with infinity at the top and a
        // text starting with 0 at the bottom value 0.001. The host slot stays the same through
        // every switch.
        EXPECT_EQ (knob.getParameterRange(), &pr::knee);
        EXPECT_TRUE (knobTextAt (knob, h, stage.kneeKey, 100.0).startsWith (juce::String::charToString (0x221E)));
        EXPECT_TRUE (knobTextAt (knob, h, stage.kneeKey, 0.001).startsWith ("0"));
        EXPECT_EQ (slotOf (knob), stage.kneeSlot);
    }
}

// The expected values are those of Chebyshev polynomials: the first harmonic is T1(x) = x, the
// second T2(x) = 2x² - 1. Setting a phase negates its harmonic.
TEST_F (EngineTabs, HarmonicCurveSumsTheHarmonicsUnderTheirPhases)
{
    HarmonicTab tab (&bench.editor());
    auto h = harmonic();
    // Both saturation stages are switched off, because they would bend the sum and the exact
    // polynomial values could not be compared.
    h.setProperty (PK::clippreenabled, 0, nullptr);
    h.setProperty (PK::clippostenabled, 0, nullptr);

    for (int i = 0; i < 8; ++i)
        h.setProperty (HarmonicKeys::levels()[(size_t) i], i == 0 ? 0.0 : -80.0, nullptr);

    // With the first harmonic at 0 dB, a gain of 1, and the other seven off, the curve has to be
    // the identity, end points included.
    const std::vector<float> xs { -1.0f, -0.6f, -0.1f, 0.0f, 0.3f, 0.75f, 1.0f };
    const auto ys = curveAt (tab, xs);

    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR (ys[i], xs[i], 1.0e-4) << xs[i];

    // Now only the second harmonic sounds: at 0.5 it gives 2 * 0.25 - 1 = -0.5.
    h.setProperty (HarmonicKeys::levels()[0], -80.0, nullptr);
    h.setProperty (HarmonicKeys::levels()[1], 0.0, nullptr);
    EXPECT_NEAR (curveAt (tab, { 0.5f })[0], -0.5, 1.0e-4);

    // The phase button writes "p2" undoably and flips the harmonic.
    bench.undo().beginNewTransaction();
    // The press alone toggles the phase; no release is sent. The levels above were written without
    // an undo manager, so the transaction contains just this change.
    tab.phaseButtons[1]->mouseDown (mouseEventOn (*tab.phaseButtons[1], { 5.0f, 5.0f }, leftButton()));
    EXPECT_TRUE (static_cast<bool> (h.getProperty (HarmonicKeys::phases()[1])));
    EXPECT_NEAR (curveAt (tab, { 0.5f })[0], 0.5, 1.0e-4);

    // Undo must reach both the stored flag and the curve, which is evaluated again from the
    // restored state.
    bench.undo().undo();
    EXPECT_FALSE (static_cast<bool> (h.getProperty (HarmonicKeys::phases()[1])));
    EXPECT_NEAR (curveAt (tab, { 0.5f })[0], -0.5, 1.0e-4);
}

// One gesture on the row's cover has to pass from slider to slider. The cover receives the mouse
// events and hands them to the slider beneath the pointer, so a drag is not held by the slider
// where it began.
TEST_F (EngineTabs, HarmonicDragAcrossTheLevelRowSetsEverySliderItPasses)
{
    HarmonicTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });
    auto h = harmonic();

    // All levels start at the bottom, so a value above 0 dB at the end can only come from the
    // drag.
    for (int i = 0; i < 8; ++i)
        h.setProperty (HarmonicKeys::levels()[(size_t) i], -80.0, nullptr);

    // The positions below are in cover coordinates and are only valid for the row if the cover
    // spans all of it. Otherwise the test stops here.
    auto& cover = tab.levelRow.getCover();
    ASSERT_EQ (cover.getBounds(), tab.levelRow.getLocalBounds());

    // Along the upper part of the bars, from the first column to the last, in 10 px steps.
    auto& c = cover;
    // x = 12 lies in the first bar, which covers 2 to 26 in the row, and y = 8 is 6 px below the
    // bars' top edge, high enough to mean more than 0 dB.
    c.mouseDown (mouseEventOn (c, { 12.0f, 8.0f }, leftButton()));
    // The bars are 24 px wide, so steps of 10 px hit each of them at least twice. The last step is
    // x = 192, inside the eighth bar, which starts at 180.
    for (float x = 22.0f; x < 200.0f; x += 10.0f)
        c.mouseDrag (mouseEventOn (c, { x, 8.0f }, leftButton()));
    c.mouseUp (mouseEventOn (c, { 195.0f, 8.0f }, {}));


    // The sliders write on their asynchronous change notification.
    pumpUntil ([&h] {
        // Waits until all eight levels have arrived, not just the first. The loop afterwards
        // repeats the check so that a failure names the slider that was missed.
        for (const auto& key : HarmonicKeys::levels())
            if (static_cast<double> (h.getProperty (key)) <= 0.0)
                return false;
        return true;
    });

    for (int i = 0; i < 8; ++i)
        EXPECT_GT (static_cast<double> (h.getProperty (HarmonicKeys::levels()[(size_t) i])), 0.0) << i;
}

// Covers both reset gestures on the level sliders, reached through the cover, and on the knee
// knobs, which get their events directly.
TEST_F (EngineTabs, HarmonicResetGesturesReachSlidersThroughTheRowAndTheKnees)
{
    // Alt-click may be taken by the window manager: Ctrl with the right button resets too. The
    // level sliders sit under the row's cover, which must pass the modifiers on.
    HarmonicTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });
    auto h = harmonic();
    auto& cover = tab.levelRow.getCover();

    // The second gesture is assembled from raw flags, as it needs the right button and Ctrl
    // together.
    const MK gestures[] = { leftButton (MK::altModifier), MK (MK::rightButtonModifier | MK::ctrlModifier) };

    for (const auto& mods : gestures)
    {
        // The first slider is included because its reset value differs from the others; 2 and 7
        // stand for the middle and the far end of the row.
        for (int i : { 0, 2, 7 })
        {
            const auto key = HarmonicKeys::levels()[(size_t) i];
            // -40 is neither of the two reset values, 0 and -80, so a gesture that does nothing
            // cannot pass.
            h.setProperty (key, -40.0, nullptr);
            auto& slider = *tab.levelSliders[(size_t) i];
            // The slider's centre is translated to the cover, since that is where the event
            // arrives. The assertion then makes sure that the cover finds the intended slider at
            // that point, which separates a wrong position from a failed reset.
            const auto at = cover.getLocalPoint (&slider, slider.getLocalBounds().getCentre()).toFloat();
            ASSERT_EQ (cover.controlAt (at.roundToInt()), &slider);

            cover.mouseDown (mouseEventOn (cover, at, mods));
            // On release only the button goes up; Alt or Ctrl is still held, as with a real hand
            // on the keyboard.
            cover.mouseUp (mouseEventOn (cover, at, mods.withoutMouseButtons()));
            // The sliders write their value on an asynchronous notification, so the property is
            // not up to date until some messages have been handled.
            pumpMessages (5);
            // Where a new instance starts: the first harmonic at 0 dB, the others off.
            EXPECT_EQ (static_cast<double> (h.getProperty (key)), i == 0 ? 0.0 : -80.0) << "h" << i + 1 << " " << mods.getRawFlags();
        }

        for (auto [knob, key] : { std::pair { tab.inputKnee.get(), PK::clippreknee }, { tab.outputKnee.get(), PK::clippostknee } })
        {
            // A knee knob is disabled while its stage is off, so both stages are switched on
            // before the press.
            h.setProperty (PK::clippreenabled, 1, nullptr);
            h.setProperty (PK::clippostenabled, 1, nullptr);
            h.setProperty (key, 40.0, nullptr);
            // (19, 19) is about the middle of the 38 by 39 knob.
            knob->mouseDown (mouseEventOn (*knob, { 19.0f, 19.0f }, mods));
            knob->mouseUp (mouseEventOn (*knob, { 19.0f, 19.0f }, mods.withoutMouseButtons()));
            // The knee resets to the bottom of its range, 0.001 rather than a true 0. It is read
            // without pumping: unlike the level sliders, these knobs write at once.
            EXPECT_NEAR (static_cast<double> (h.getProperty (key)), 0.001, 1.0e-9) << key.toString() << " " << mods.getRawFlags();
        }
    }

    // A plain left press under the cover drags instead of resetting.
    h.setProperty (HarmonicKeys::levels()[2], -40.0, nullptr);
    // The point is 4 px below the top edge of the third bar and halfway across its 24 px. Pressing
    // there must lift the level from -40 to above 0 dB, which neither reset value would satisfy.
    auto& third = *tab.levelSliders[2];
    const auto top = cover.getLocalPoint (&third, juce::Point<int> (12, 4)).toFloat();
    cover.mouseDown (mouseEventOn (cover, top, leftButton()));
    cover.mouseUp (mouseEventOn (cover, top, {}));
    pumpUntil ([&h] { return static_cast<double> (h.getProperty (HarmonicKeys::levels()[2])) > 0.0; });
    EXPECT_GT (static_cast<double> (h.getProperty (HarmonicKeys::levels()[2])), 0.0);
}

// A bar is filled from its lower end, and that end means "off", not merely a very quiet level. The
// curve has to agree with that reading.
TEST_F (EngineTabs, HarmonicLevelBarsGrowFromTheBottomAndReadOffThere)
{
    HarmonicTab tab (&bench.editor());
    auto h = harmonic();

    for (int i = 0; i < 8; ++i)
    {
        auto& slider = *tab.levelSliders[(size_t) i];
        // The origin is a proportion of the slider's length, so 0 is the bottom end.
        EXPECT_EQ (slider.getBipolarOrigin(), 0.0f) << "the fill starts at -80 dB, not at 0 dB";
        h.setProperty (HarmonicKeys::levels()[(size_t) i], -80.0, nullptr);
        EXPECT_EQ (slider.getValueLabel().getText(), "off") << i;
    }

    // -80 dB adds nothing to the curve: all eight off is the flat line.
    h.setProperty (PK::clippreenabled, 0, nullptr);
    h.setProperty (PK::clippostenabled, 0, nullptr);
    // The tolerance tells off from quiet. Taken as a plain gain, -80 dB is 0.0001; at x = 1, where
    // each of these polynomials is 1, eight unflipped harmonics would add up to 0.0008 and miss
    // the limit by far.
    for (float y : curveAt (tab, { -1.0f, -0.4f, 0.3f, 1.0f }))
        EXPECT_NEAR (y, 0.0f, 1.0e-6);
}

//==============================================================================
TEST_F (EngineTabs, TubeLayoutSlotsAndKnee)
{
    TubeTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });

    // These bounds hold for a tab height of 284, the same size the other tabs are laid out at.
    EXPECT_EQ (tab.outputType->getBounds(), juce::Rectangle<int> (90, 248, 48, 16));
    EXPECT_EQ (tab.curveView->getBounds(), juce::Rectangle<int> (0, 20, 202, 202));
    EXPECT_EQ (tab.engineSwitch->getBounds(), juce::Rectangle<int> (0, 2, 49, 16));
    EXPECT_EQ (tab.kneeKnob->getBounds(), juce::Rectangle<int> (142, 240, 38, 39));
    EXPECT_EQ (tab.deltaButton->getBounds(), juce::Rectangle<int> (182, 245, 16, 16));

    // The output menu does not follow the height.
    tab.setSize (202, 300);
    // With 16 px more height the knee knob moves down from 240 to 256, while the menu stays at
    // 248. The two are therefore anchored differently although they share a row at the normal
    // height.
    EXPECT_EQ (tab.outputType->getY(), 248);
    EXPECT_EQ (tab.kneeKnob->getY(), 256);

    EXPECT_EQ (slotOf (*tab.distortionKnob), 31);
    EXPECT_EQ (slotOf (*tab.floorKnob), 32);
    EXPECT_EQ (slotOf (*tab.outputType), 33);
    EXPECT_EQ (slotOf (*tab.kneeKnob), 34);
    EXPECT_EQ (itemValues (*tab.outputType), (std::vector<int> { 0, 2, 1, 3, 4, 5 }));
    // The trailing space belongs to the expected text.
    EXPECT_TRUE (tab.floorKnob->getTooltip().endsWith ("distortion. "));

    // The tube's stage follows the same type numbers as the harmonic tab's: 0 disables the knee, 5
    // enables it with the capped range.
    tube().setProperty (PK::clippostenabled, 0, nullptr);
    EXPECT_FALSE (tab.kneeKnob->isEnabled());
    tube().setProperty (PK::clippostenabled, 5, nullptr);
    EXPECT_TRUE (tab.kneeKnob->isEnabled());
    EXPECT_EQ (tab.kneeKnob->getParameterRange(), &pr::kneeClip);
}

// Checks the tube formula alone, at ordinary points and where it needs special treatment.
TEST_F (EngineTabs, TubeCurvePassesZeroAndFlattensTowardsItsFloor)
{
    TubeTab tab (&bench.editor());
    auto t = tube();
    // The output stage is off, so the numbers below are the tube's own transfer.
    t.setProperty (PK::clippostenabled, 0, nullptr);
    t.setProperty (TubeKeys::tubedistortion, 55.0, nullptr);
    t.setProperty (TubeKeys::tubefloor, 45.0, nullptr);

    const auto ys = curveAt (tab, { 0.0f, 1.0f, -1.0f });
    // The two halves are not mirror images: an input of 1 gives 0.8915, while -1 gets only as far
    // as -0.2612, the side the floor flattens.
    EXPECT_NEAR (ys[0], 0.0, 1.0e-4);
    EXPECT_NEAR (ys[1], 0.8915, 1.0e-4);
    EXPECT_NEAR (ys[2], -0.2612, 1.0e-4);

    // k x + c is 0 at x = -1: the series instead of 0 / 0.
    t.setProperty (TubeKeys::tubefloor, 25.0, nullptr);
    const auto series = curveAt (tab, { -1.0f });
    // Without the series this point would be 0 / 0, which is NaN. A NaN would also fail the
    // comparison below, but this check states the reason.
    EXPECT_TRUE (std::isfinite (series[0]));
    EXPECT_NEAR (series[0], -0.8258, 1.0e-3);

    // With the stage off the curve passes through the origin for any setting.
    for (double d : { 0.0, 30.0, 100.0 })
        for (double f : { 0.0, 60.0, 100.0 })
        {
            t.setProperty (TubeKeys::tubedistortion, d, nullptr);
            t.setProperty (TubeKeys::tubefloor, f, nullptr);
            // Nine combinations, with both ends of each setting among them. An offset that
            // depended on a setting would show up here as a constant in the output.
            EXPECT_NEAR (curveAt (tab, { 0.0f })[0], 0.0, 1.0e-6) << d << " " << f;
        }
}

//==============================================================================
TEST_F (EngineTabs, SaturationLinksRebindTheNegativeFieldsAndKeepTheirValues)
{
    SaturationTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });
    auto s = saturation();
    // The two floors start unlinked and unequal, 6 and 12, so that the field's text depends on
    // which of them it is bound to.
    s.setProperty (SK::floorlink, false, nullptr);
    s.setProperty (SK::floorpos, 6.0, nullptr);
    s.setProperty (SK::floorneg, 12.0, nullptr);
    // The history must be empty here, because the check at the end takes "nothing left to undo" as
    // proof that the click made a single step.
    bench.undo().clearUndoHistory();

    EXPECT_EQ (slotOf (*tab.floorNegative), 38);
    EXPECT_EQ (tab.floorNegative->getCaption(), "floor neg");
    // Kept as it reads now, to be compared with the text after the undo.
    const auto unlinkedText = tab.floorNegative->getValueLabel().getText();

    bench.undo().beginNewTransaction();
    click (*tab.floorLinkButton);
    EXPECT_TRUE (static_cast<bool> (s.getProperty (SK::floorlink)));
    EXPECT_TRUE (tab.floorLinkButton->getToggleState());
    // 37 is the positive floor's slot, so a host now sees the positive parameter under the
    // negative field.
    EXPECT_EQ (slotOf (*tab.floorNegative), 37);
    EXPECT_EQ (tab.floorNegative->getCaption(), "floor");
    EXPECT_EQ (tab.floorPositive->getCaption(), "floor");
    EXPECT_EQ (tab.floorNegative->getValueLabel().getText(), tab.floorPositive->getValueLabel().getText());
    // Linking must not copy 6 over the stored 12.
    EXPECT_EQ (static_cast<double> (s.getProperty (SK::floorneg)), 12.0);

    // One click is one undo step; undo brings back the negative binding and its value.
    EXPECT_TRUE (bench.undo().undo());
    // The undo restores the property, and the tab has to follow from that alone: button state,
    // slot and text are all renewed without another click.
    EXPECT_FALSE (static_cast<bool> (s.getProperty (SK::floorlink)));
    EXPECT_FALSE (tab.floorLinkButton->getToggleState());
    EXPECT_EQ (slotOf (*tab.floorNegative), 38);
    EXPECT_EQ (tab.floorNegative->getValueLabel().getText(), unlinkedText);
    EXPECT_FALSE (bench.undo().canUndo());

    // The knee pair likewise.
    s.setProperty (SK::softkneelink, true, nullptr);
    // This time the link is set through the property instead of the button, so the rebinding has
    // to come from the tab listening to its tree.
    EXPECT_EQ (slotOf (*tab.kneeNegative), 40);
    EXPECT_EQ (tab.kneeNegative->getCaption(), "knee");
    s.setProperty (SK::softkneelink, false, nullptr);
    EXPECT_EQ (slotOf (*tab.kneeNegative), 41);
    EXPECT_EQ (tab.kneeNegative->getCaption(), "knee neg");
}

TEST_F (EngineTabs, SaturationClipTypeCapsTheKneeFields)
{
    SaturationTab tab (&bench.editor());
    auto s = saturation();
    // Unlinked, so that the negative field shows its own value. Linked, it would show the positive
    // one and its check below would prove nothing new.
    s.setProperty (SK::softkneelink, false, nullptr);

    // In this tab type 4 has the capped knee; the saturation stages of the other tabs use 5 for
    // it. The two numberings must not be mixed.
    s.setProperty (GlobalKeySet::type, 4, nullptr);
    s.setProperty (SK::softkneepos, 60.0, nullptr);
    s.setProperty (SK::softkneeneg, 60.0, nullptr);
    // The expected text is produced by the field itself for 48, so the test depends on the cap and
    // not on the number format.
    const auto capped = tab.kneePositive->textForValue (48.0f);
    EXPECT_EQ (tab.kneePositive->getValueLabel().getText(), capped);
    EXPECT_EQ (tab.kneeNegative->getValueLabel().getText(), capped);
    EXPECT_FALSE (tab.kneePositive->textForValue (100.0f).contains (juce::String::charToString (0x221E)));

    // The cap belongs to the type and must go when the type changes.
    s.setProperty (GlobalKeySet::type, 1, nullptr);
    EXPECT_TRUE (tab.kneePositive->textForValue (100.0f).startsWith (juce::String::charToString (0x221E)));
    EXPECT_TRUE (tab.kneePositive->textForValue (0.001f).startsWith ("0"));
}

TEST_F (EngineTabs, SaturationLayoutTextsAndSlots)
{
    SaturationTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });

    EXPECT_EQ (tab.titleLabel->getBounds(), juce::Rectangle<int> (0, 0, 84, 20));
    EXPECT_EQ (tab.typeMenu->getBounds(), juce::Rectangle<int> (150, 2, 50, 16));
    EXPECT_EQ (tab.kneeNegative->getBounds(), juce::Rectangle<int> (71, 239, 46, 18));
    EXPECT_EQ (tab.floorLinkButton->getBounds(), juce::Rectangle<int> (116, 259, 16, 16));
    EXPECT_EQ (tab.floorPositive->getBounds(), juce::Rectangle<int> (134, 258, 46, 18));
    EXPECT_EQ (tab.curveEditor->getBounds(), juce::Rectangle<int> (0, 20, 202, 202));
    // The line break is part of the label's text.
    EXPECT_EQ (tab.kneeRowLabel->getText(), "knee\n");
    EXPECT_EQ (tab.floorLinkButton->getName(), "knee link button");
    EXPECT_TRUE (tab.typeMenu->getTooltip().contains ("the available functions"));

    // The slots run from 35 to 42: type, drive, the two floors, their link, the two knees and
    // their link.
    EXPECT_EQ (slotOf (*tab.typeMenu), 35);
    EXPECT_EQ (slotOf (*tab.driveKnob), 36);
    EXPECT_EQ (slotOf (*tab.floorLinkButton), 39);
    EXPECT_EQ (slotOf (*tab.kneeLinkButton), 42);
    // Five entries here, against the six of the saturation stages' menus.
    EXPECT_EQ (tab.typeMenu->getNumItems(), 5);

    // The link icon: two half rings 20 high, joined by the bar, grown by half the 4 px stroke.
    const auto icon = SaturationTab::makeLinkIconPath().getBounds();
    EXPECT_NEAR (icon.getX(), -2.0f, 0.05f);
    EXPECT_NEAR (icon.getRight(), 36.0f, 0.05f);
    EXPECT_NEAR (icon.getY(), -2.0f, 0.05f);
    EXPECT_NEAR (icon.getBottom(), 22.0f, 0.05f);
    // (17, 10) is the centre of the bounds just checked and lies on the joining bar. At y = 4 the
    // same column is the gap between the rings, so the icon must not be filled there.
    EXPECT_TRUE (SaturationTab::makeLinkIconPath().contains (17.0f, 10.0f));
    EXPECT_FALSE (SaturationTab::makeLinkIconPath().contains (17.0f, 4.0f));
}

//==============================================================================
TEST_F (EngineTabs, SaturationEditorLevelApproximations)
{
    for (double d : { 0.0, 3.0, 6.0, 20.0, 60.0 })
    {
        const double exact = std::pow (10.0, -d / 20.0);
        // Compared as a ratio, because at 60 dB the level is just 0.001 and an absolute tolerance
        // of 1e-6 would already let a 0.1 % error through.
        EXPECT_NEAR (ShaperViewSaturation::levelFromDb (d) / exact, 1.0, 1.0e-6) << d;
        EXPECT_NEAR (ShaperViewSaturation::dbFromLevel (exact), d, 1.0e-4) << d;
    }
}

// Calls the drag functions with curve values instead of mouse positions, which leaves the pixel
// mapping out of the test.
TEST_F (EngineTabs, SaturationEditorFloorDragsWriteTheFloors)
{
    SaturationTab tab (&bench.editor());
    auto& view = *tab.curveEditor;
    auto s = saturation();
    s.setProperty (SK::floorlink, false, nullptr);
    // 3 dB is a value that none of the drags below produces, so a stray write to the negative
    // floor would be noticed.
    s.setProperty (SK::floorneg, 3.0, nullptr);

    view.dragFloorPositive (0.5);
    // A level of 0.5 is 20 * log10(2) = 6.0206 dB below full scale.
    EXPECT_NEAR (static_cast<double> (s.getProperty (SK::floorpos)), 6.0206, 1.0e-3);
    EXPECT_NEAR (view.floorPositiveHandle.value.y, 0.5, 1.0e-6);
    // The positive floor has no level below zero: dragging past the axis stops at the largest
    // floor, 60 dB, and dragging above 1 stops at 0 dB.
    view.dragFloorPositive (-0.2);
    EXPECT_EQ (static_cast<double> (s.getProperty (SK::floorpos)), 60.0);
    view.dragFloorPositive (1.1);
    EXPECT_EQ (static_cast<double> (s.getProperty (SK::floorpos)), 0.0);

    s.setProperty (SK::floorlink, true, nullptr);
    // While linked, the negative handle writes the positive floor: -0.25 counts by its magnitude
    // and gives 12.04 dB. The stored negative floor is left alone and both handles move, mirrored.
    view.dragFloorNegative (-0.25);
    EXPECT_NEAR (static_cast<double> (s.getProperty (SK::floorpos)), 12.04, 1.0e-2);
    EXPECT_EQ (static_cast<double> (s.getProperty (SK::floorneg)), 3.0);
    EXPECT_NEAR (view.floorPositiveHandle.value.y, 0.25, 1.0e-6);
    EXPECT_NEAR (view.floorNegativeHandle.value.y, -0.25, 1.0e-6);
    EXPECT_TRUE (view.floorPositiveHandle.isVisible());
    EXPECT_FALSE (view.kneePositiveHandle.isVisible());
}

TEST_F (EngineTabs, SaturationEditorCurveAndUnknownType)
{
    SaturationTab tab (&bench.editor());
    auto s = saturation();
    s.setProperty (GlobalKeySet::type, 1, nullptr);
    s.setProperty (GlobalKeySet::drive, 0.0, nullptr);
    s.setProperty (SK::floorlink, true, nullptr);
    s.setProperty (SK::softkneelink, true, nullptr);
    s.setProperty (SK::floorpos, 0.0, nullptr);
    s.setProperty (SK::softkneepos, 0.001, nullptr);

    // With floor and drive at 0 dB and the smallest knee, the curve is almost a hard limit at 1. A
    // level 0.001 dB below 1 is 0.99988, so the input 1.05 ends up there, while 0.5 passes
    // unchanged.
    std::vector<float> xs { 1.05f, 0.5f };
    tab.curveEditor->evaluateCurve (xs);
    EXPECT_NEAR (xs[0], 0.99988, 1.0e-4);
    EXPECT_NEAR (xs[1], 0.5, 1.0e-4);

    // A type number the curve does not know draws a flat zero line instead of passing the input
    // through. The comparison is exact, as nothing is calculated on the way.
    s.setProperty (GlobalKeySet::type, 7, nullptr);
    std::vector<float> flat { -1.0f, 0.4f, 1.0f };
    tab.curveEditor->evaluateCurve (flat);
    EXPECT_EQ (flat, (std::vector<float> { 0.0f, 0.0f, 0.0f }));
}

//==============================================================================
TEST_F (EngineTabs, StepsLayoutSlotsAndSkewReset)
{
    StepsTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });

    EXPECT_EQ (tab.engineSwitch->getBounds(), juce::Rectangle<int> (0, 1, 57, 18));
    EXPECT_EQ (tab.kneeLabel->getBounds(), juce::Rectangle<int> (129, 224, 60, 18));
    EXPECT_EQ (tab.skewKnob->getBounds(), juce::Rectangle<int> (96, 240, 38, 39));
    // As above, a character outside ASCII needs fromUTF8, and the escape ends at the "N", which is
    // no hex digit.
    EXPECT_EQ (tab.bitsLabel->getText(), juce::String::fromUTF8 ("2\xcb\x86N"));
    // The two line breaks at the end belong to the tooltip.
    EXPECT_TRUE (tab.kneeKnob->getTooltip().endsWith (".\n\n"));

    EXPECT_EQ (slotOf (*tab.bitsKnob), 43);
    EXPECT_EQ (slotOf (*tab.slopeKnob), 44);
    EXPECT_EQ (slotOf (*tab.skewKnob), 45);
    EXPECT_EQ (slotOf (*tab.kneeKnob), 46);

    // Alt-click and Ctrl + right press both reset the skew to the value the plug-in starts with.
    auto st = steps();
    // A press and release near the middle of the knob, with the keys still held on release.
    const auto pressWith = [&tab] (juce::ModifierKeys mods) {
        tab.skewKnob->mouseDown (mouseEventOn (*tab.skewKnob, { 19.0f, 19.0f }, mods));
        tab.skewKnob->mouseUp (mouseEventOn (*tab.skewKnob, { 19.0f, 19.0f }, mods.withoutMouseButtons()));
    };

    // Set away from 0.4 before each gesture. Without the second write the first reset would still
    // be in place and the other gesture could do nothing and pass.
    st.setProperty (StepsKeys::stepsskew, 0.7, nullptr);
    pressWith (leftButton (MK::altModifier));
    EXPECT_NEAR (static_cast<double> (st.getProperty (StepsKeys::stepsskew)), 0.4, 1.0e-6);

    st.setProperty (StepsKeys::stepsskew, 0.7, nullptr);
    pressWith (MK (MK::rightButtonModifier | MK::ctrlModifier));
    EXPECT_NEAR (static_cast<double> (st.getProperty (StepsKeys::stepsskew)), 0.4, 1.0e-6);
}

// With slope 0 the curve is a staircase. At an even skew of 0.5 its levels lie 2 / 2^n apart
// around 0, and the curve switches halfway between two of them; slope 1 gives the input back. The
// saturation stage comes after all this.
TEST_F (EngineTabs, StepsQuantiserLevels)
{
    StepsTab tab (&bench.editor());
    auto st = steps();
    // A knee of 100 dB puts the saturation's knee point at 0; test the quantiser on its own by
    // checking values against the stage applied to the expected levels.
    st.setProperty (StepsKeys::stepsslope, 0.0, nullptr);
    st.setProperty (StepsKeys::stepsskew, 0.5, nullptr);
    st.setProperty (StepsKeys::steps_n, 1.0, nullptr);

    auto* preview = tab.getPreview();
    // Expected levels go through the same stage object the preview uses and are then cut to single
    // precision like the curve, so only the quantiser can cause a difference.
    const auto sat = [preview] (double v) { return static_cast<float> (preview->outputStage.evaluate (v)); };

    auto ys = curveAt (tab, { -1.1f, -0.6f, -0.4f, 0.0f, 0.4f, 0.6f, 1.1f });
    // n = 1 gives a spacing of 1, so the levels are -1, 0 and 1 with switches at ±0.5: 0.4 falls
    // to 0 and 0.6 rises to 1.
    const std::vector<float> n1 { sat (-1), sat (-1), sat (0), sat (0), sat (0), sat (1), sat (1) };
    for (size_t i = 0; i < ys.size(); ++i)
        EXPECT_NEAR (ys[i], n1[i], 1.0e-5) << i;

    st.setProperty (StepsKeys::steps_n, 0.0, nullptr);
    ys = curveAt (tab, { -1.0f, -0.99f, 0.5f, 0.99f, 1.0f });
    // n = 0 gives a spacing of 2 with switches at ±1. An input of exactly 1 already counts as the
    // outer level 2, while 0.99 is still 0.
    const std::vector<float> n0 { sat (-2), sat (0), sat (0), sat (0), sat (2) };
    for (size_t i = 0; i < ys.size(); ++i)
        EXPECT_NEAR (ys[i], n0[i], 1.0e-5) << i;

    // n need not be whole. With 2^n = 5 the spacing is 0.4 and the switches are at 0.2, 0.6 and 1:
    // 0.45 goes to 0.4 and 0.95 to 0.8.
    st.setProperty (StepsKeys::steps_n, std::log2 (5.0), nullptr);
    ys = curveAt (tab, { -0.95f, -0.5f, -0.05f, 0.15f, 0.45f, 0.95f });
    const std::vector<float> n5 { sat (-0.8), sat (-0.4), sat (0), sat (0), sat (0.4), sat (0.8) };
    for (size_t i = 0; i < ys.size(); ++i)
        EXPECT_NEAR (ys[i], n5[i], 1.0e-5) << i;

    // At full slope the steps vanish: the expected value is the input itself through the stage,
    // although n still asks for five steps.
    st.setProperty (StepsKeys::stepsslope, 1.0, nullptr);
    ys = curveAt (tab, { -0.9f, -0.33f, 0.2f, 0.77f });
    for (auto [y, x] : { std::pair { ys[0], -0.9f }, { ys[1], -0.33f }, { ys[2], 0.2f }, { ys[3], 0.77f } })
        EXPECT_NEAR (y, sat (x), 1.0e-5) << x;

    // Skew 0.25, n 2: levels 0, 0.25 and 1, switching at 0.0625 and 0.4375.
    st.setProperty (StepsKeys::stepsslope, 0.0, nullptr);
    st.setProperty (StepsKeys::stepsskew, 0.25, nullptr);
    st.setProperty (StepsKeys::steps_n, 2.0, nullptr);
    // Each input sits just beside a switch. A switch lies a quarter of the way from one level to
    // the next: 0.25 * 0.25 = 0.0625 and 0.25 + 0.25 * 0.75 = 0.4375. The last input checks that
    // the negative side mirrors this.
    ys = curveAt (tab, { 0.05f, 0.075f, 0.42f, 0.45f, -0.45f });
    const std::vector<float> skewed { sat (0), sat (0.25), sat (0.25), sat (1), sat (-1) };
    for (size_t i = 0; i < ys.size(); ++i)
        EXPECT_NEAR (ys[i], skewed[i], 1.0e-5) << i;

    // Skew 0.75: from |x| 1.125 on (v >= T) nothing is quantised.
    st.setProperty (StepsKeys::stepsskew, 0.75, nullptr);
    // Slope is still 0 and n still 2, so an output equal to the input can only come from the end
    // of the quantised range.
    ys = curveAt (tab, { 1.13f, -1.2f });
    EXPECT_NEAR (ys[0], sat (1.13), 1.0e-5);
    EXPECT_NEAR (ys[1], sat (-1.2), 1.0e-5);
}

//==============================================================================
// Knob A at 1 through a rule at full amount onto the first modulation input of a parameter: after
// a processed block the tab's curve shows the modulated value, its control the stored one. The
// product runs at "naive" quality with its DC killer off, so that what it plays of a ramp is the
// engine's transfer function itself, sample by sample, for the curves to be measured against.
class LiveCurves : public EngineTabs
{
protected:
    // Set in the constructor, so that it is in place before a test's first processed block.
    LiveCurves()
    {
        bench.params().setProperty (PK::renderquality, renderQuality::naive, nullptr);
        // The lowest frequency of the range is the setting that turns the DC killer off.
        bench.params().setProperty (PK::dckillerfreq, static_cast<double> (pr::dcKillFreq.minimum), nullptr);
    }

    // Selects the engine and adds one modulation rule to the state. Input 2 is an engine's first
    // modulated parameter and 3 its second. Nothing changes in the curves yet: the rule takes
    // effect with the blocks processed afterwards.
    void modulate (int shaperType, int engineNode, int input)
    {
        bench.params().setProperty (PK::shapertype, shaperType, nullptr);

        // The rule is filled in completely before it is appended, so listeners of the list never
        // meet one without source or target.
        juce::ValueTree rule (GlobalKeySet::cable);
        rule.setProperty (GlobalKeySet::enabled, true, nullptr);
        rule.setProperty (GlobalKeySet::source, GraphEndpoint::make (GraphNodeIds::knobs, 0), nullptr);
        rule.setProperty (GlobalKeySet::target, GraphEndpoint::make (engineNode, input), nullptr);
        rule.setProperty (GlobalKeySet::amp, 100.0, nullptr);
        bench.child (GlobalKeySet::cablelist).appendChild (rule, nullptr);
        bench.child (KnobKeys::knobs).setProperty (KnobKeys::knob1val, 1.0, nullptr);
    }

    // Plays silence until the processor has taken over the current state. Call it after the
    // settings are made and before a modulated curve is read or a ramp is played.
    void runBlocks()
    {
        auto& proc = bench.processor();
        proc.setRateAndBufferSizeDetails (44100.0, 256);
        proc.prepareToPlay (44100.0, 256);

        // processBlock reads its input from and writes its output to the same buffer, so there
        // must be enough channels for the larger of the two.
        const int channels = std::max (proc.getTotalNumInputChannels(), proc.getTotalNumOutputChannels());
        juce::AudioBuffer<double> buffer (channels, 256);
        juce::MidiBuffer midi;

        // Until the rule is wired and the bypass fade is over, then one more block.
        for (int i = 0; i < 400; ++i)
        {
            // The previous round left its output in the buffer; without clearing, it would be fed
            // back in as input.
            buffer.clear();
            proc.processBlock (buffer, midi);

            // At least 22 blocks are played, about 0.13 s at 44.1 kHz, and more while a rewire is
            // pending. The limit of 400 blocks keeps the test from hanging; if it is reached, the
            // comparisons that follow decide.
            if (i > 20 && ! proc.rewirePending())
                break;
        }

        buffer.clear();
        proc.processBlock (buffer, midi);
    }

    static const std::vector<float>& inputs()
    {
        // Sample points on both sides of zero and at uneven distances, so that a shift in any one
        // parameter moves at least some of the curve's values.
        static const std::vector<float> xs { -1.0f, -0.7f, -0.3f, 0.2f, 0.5f, 0.9f };
        return xs;
    }

    // Largest absolute difference between two curves. The second must have at least as many points
    // as the first; empty curves give 0.
    static double maxDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double d = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            d = std::max (d, std::abs (static_cast<double> (a[i]) - static_cast<double> (b[i])));
        return d;
    }

    /** A ramp from -extent to extent over 0.1 s, in single precision as the curves take their inputs. */
    static std::vector<float> ramp (double extent)
    {
        // 4410 samples are 0.1 s at 44.1 kHz. The first sample is exactly -extent and the last
        // exactly extent, as the index is divided by the size less one.
        std::vector<float> xs (4410);

        for (size_t i = 0; i < xs.size(); ++i)
            xs[i] = static_cast<float> (extent * (2.0 * static_cast<double> (i) / static_cast<double> (xs.size() - 1) - 1.0));

        return xs;
    }

    /** What the product plays of xs (on both inputs, after runBlocks): output channel 0. */
    std::vector<double> play (const std::vector<float>& xs)
    {
        auto& proc = bench.processor();
        const int channels = std::max (proc.getTotalNumInputChannels(), proc.getTotalNumOutputChannels());
        juce::AudioBuffer<double> buffer (channels, 256);
        juce::MidiBuffer midi;
        std::vector<double> out;

        for (size_t start = 0; start < xs.size(); start += 256)
        {
            // 4410 is 17 blocks of 256 and a rest of 58, so the last block is shorter. The final
            // argument of setSize keeps the allocated memory when the buffer shrinks.
            const int n = static_cast<int> (std::min<size_t> (256, xs.size() - start));
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, static_cast<double> (xs[start + static_cast<size_t> (i)]));

            proc.processBlock (buffer, midi);
            // Only the n valid samples are appended, so output i belongs to input i. The
            // comparison relies on this pairing and makes no allowance for a delay.
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }

        return out;
    }

    /** The tab's curve (curve: every x of a vector becomes its y) is the engine's transfer of a
        ramp over -extent .. extent: what the product plays, within the curve's single precision.
        (The product limits its output to +-1000: keep the ramp inside.) */
    template <typename Curve>
    void expectCurveIsWhatTheEnginePlays (Curve&& curve, double extent = 1.25)
    {
        // The same single-precision inputs go to the engine and to the curve, so rounding of x
        // cannot show up as a difference.
        const auto xs = ramp (extent);
        const auto played = play (xs);
        auto drawn = xs;
        curve (drawn);

        // Absolute error for outputs up to 1, relative above. At an output near 1000 neighbouring
        // floats are about 0.00006 apart, so a fixed limit of 0.000002 could not be met there.
        const auto error = [&] (size_t i) { return std::abs (drawn[i] - played[i]) / std::max (1.0, std::abs (played[i])); };
        size_t worst = 0;

        // Looks for the worst sample first, so that a failure reports one telling point instead of
        // thousands.
        for (size_t i = 0; i < xs.size(); ++i)
            if (error (i) > error (worst))
                worst = i;

        EXPECT_LT (error (worst), 2.0e-6) << "x = " << xs[worst] << ": drawn " << drawn[worst] << ", played " << played[worst];

        // The ramp crosses the curve's whole drawn range: the comparison is not of two flat lines.
        EXPECT_GT (*std::max_element (played.begin(), played.end()) - *std::min_element (played.begin(), played.end()), 0.5);
    }
};

TEST_F (LiveCurves, HarmonicLevel)
{
    HarmonicTab tab (&bench.editor());
    harmonic().setProperty (HarmonicKeys::levels()[0], -20.0, nullptr);
    // Taken before the rule exists, as the curve of the stored value.
    const auto stored = curveAt (tab, inputs());
    const double sliderBefore = tab.levelSliders[0]->getValue();

    modulate (shaperType::harmonic, GraphNodeIds::harmonic, 2);
    // The rule stores its target as one packed number; this pins the packing for the first level's
    // input.
    ASSERT_EQ (GraphEndpoint::make (GraphNodeIds::harmonic, 2), 26370);
    runBlocks();

    EXPECT_GT (maxDifference (curveAt (tab, inputs()), stored), 0.05);

    // -20 dB + 80 dB: a gain of 1000, which meets the product's output limit (1000) at an input of 1.
    expectCurveIsWhatTheEnginePlays ([&tab] (std::vector<float>& xs) { tab.evaluateCurve (xs); }, 0.99);
    // Modulation must show in the curve only: the slider and the stored level stay as the user
    // left them.
    EXPECT_EQ (tab.levelSliders[0]->getValue(), sliderBefore);
    EXPECT_EQ (static_cast<double> (harmonic().getProperty (HarmonicKeys::levels()[0])), -20.0);
}

TEST_F (LiveCurves, TubeDistortionBeyondTheRangeDrawsTheTopCurve)
{
    TubeTab tab (&bench.editor());
    auto t = tube();
    t.setProperty (PK::clippostenabled, 0, nullptr);
    t.setProperty (TubeKeys::tubedistortion, 30.0, nullptr);
    t.setProperty (TubeKeys::tubefloor, 45.0, nullptr);
    const auto stored = curveAt (tab, inputs());
    const double knobBefore = tab.distortionKnob->getValue();

    modulate (shaperType::tube, GraphNodeIds::tube, 2);
    runBlocks();
    const auto live = curveAt (tab, inputs());
    EXPECT_GT (maxDifference (live, stored), 0.05);
    expectCurveIsWhatTheEnginePlays ([&tab] (std::vector<float>& xs) { tab.evaluateCurve (xs); });
    EXPECT_EQ (tab.distortionKnob->getValue(), knobBefore);

    // 30 + 100 by modulation is drawn as 100.
    t.setProperty (PK::clippostenabled, 0, nullptr);
    // The reference is an engine object without a host, set to the top of the range, 100, and the
    // same floor of 45. If the modulated 130 were drawn as it is, the curve would not match it.
    TubeProc top (nullptr);
    top.setParameter (0, 100.0);
    top.setParameter (1, 45.0);
    top.followCurveOf (top);

    for (size_t i = 0; i < live.size(); ++i)
        EXPECT_NEAR (live[i], top.evaluate (inputs()[i]), 1.0e-5) << inputs()[i];
}

TEST_F (LiveCurves, SaturationDrive)
{
    SaturationTab tab (&bench.editor());
    saturation().setProperty (GlobalKeySet::type, 1, nullptr);
    saturation().setProperty (GlobalKeySet::drive, 0.0, nullptr);
    // Copied first, because the curve function overwrites its argument and inputs() is shared by
    // the tests.
    std::vector<float> stored = inputs();
    tab.curveEditor->evaluateCurve (stored);
    const double knobBefore = tab.driveKnob->getValue();

    modulate (shaperType::saturation, GraphNodeIds::saturation, 2);
    runBlocks();

    std::vector<float> live = inputs();
    tab.curveEditor->evaluateCurve (live);
    EXPECT_GT (maxDifference (live, stored), 0.05);
    expectCurveIsWhatTheEnginePlays ([&tab] (std::vector<float>& xs) { tab.curveEditor->evaluateCurve (xs); });
    EXPECT_EQ (tab.driveKnob->getValue(), knobBefore);
}

TEST_F (LiveCurves, AModulatedFloorMovesTheMarkerDotOffItsHandle)
{
    SaturationTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });
    saturation().setProperty (SK::floorlink, false, nullptr);
    saturation().setProperty (SK::floorpos, 20.0, nullptr);
    auto& view = *tab.curveEditor;

    std::vector<float> xs = inputs();
    view.evaluateCurve (xs);
    // Without modulation the marker and the handle stand at the same level: 20 dB is 0.1.
    EXPECT_NEAR (view.getPreview()->getFloorReadout (0), view.floorPositiveHandle.value.y, 1.0e-3);

    // The marker dot (3 px in the translucent black "dispruler") is the darkest spot of the view
    // away from the handle: the marker's 0.5 px lines crossing there stay grey.
    const auto darkestNear = [] (const juce::Image& image, juce::Point<int> p) {
        // Takes the brightest channel of each pixel and returns the lowest of these over a 3 by 3
        // area. A saturated colour therefore does not count as dark, and an offset of one pixel is
        // tolerated.
        int darkest = 255;
        for (int y = p.y - 1; y <= p.y + 1; ++y)
            for (int x = p.x - 1; x <= p.x + 1; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                darkest = std::min (darkest, (int) std::max ({ c.getRed(), c.getGreen(), c.getBlue() }));
            }
        return darkest;
    };
    const auto& handle = view.floorPositiveHandle;

    modulate (shaperType::saturation, GraphNodeIds::saturation, 3); // floor +
    // The rule is already in the state, but no block has been processed since, so this picture
    // shows the marker still on its handle.
    const auto before = view.createComponentSnapshot (view.getLocalBounds());
    runBlocks();

    // Evaluated again for its side effect: the preview takes in the modulated values. The vector
    // holds the results of the first call by now, and what it receives is not looked at.
    view.evaluateCurve (xs);
    // The handle stays at the stored 0.1, while the marker has dropped to less than half of that.
    EXPECT_NEAR (handle.value.y, 0.1, 1.0e-3);
    const double live = view.getPreview()->getFloorReadout (0);
    EXPECT_LT (live, 0.5 * handle.value.y);

    // The dot is drawn at the modulated level on the handle's vertical, away from the handle.
    const auto after = view.createComponentSnapshot (view.getLocalBounds());
    // Pixel n has its centre at n + 0.5, so half a pixel is taken off before rounding to an index.
    const juce::Point<int> dot { juce::roundToInt (handle.pixelPosition.x - 0.5f), juce::roundToInt (handle.yAxis->toPixel (live) - 0.5f) };
    // If the two were closer, the 3 by 3 area could touch the handle, and its pixels would be
    // mistaken for the dot.
    ASSERT_GT (std::abs (dot.y - handle.pixelPosition.y), 6.0f);
    // The same spot has to be bright before and dark after; the second picture alone could not
    // tell the dot from something that is always there.
    EXPECT_GT (darkestNear (before, dot), 128);
    EXPECT_LT (darkestNear (after, dot), 64);
}

TEST_F (LiveCurves, StepsSlope)
{
    StepsTab tab (&bench.editor());
    // Slope 0 with n = 1 leaves just the levels -1, 0 and 1, the coarsest contrast to a slope:
    // before the stage, -0.3 sits on 0 and would be -0.3 at full slope.
    steps().setProperty (StepsKeys::stepsslope, 0.0, nullptr);
    steps().setProperty (StepsKeys::steps_n, 1.0, nullptr);
    steps().setProperty (StepsKeys::stepsskew, 0.5, nullptr);
    const auto stored = curveAt (tab, inputs());
    const double knobBefore = tab.slopeKnob->getValue();

    modulate (shaperType::steps, GraphNodeIds::steps, 3);
    runBlocks();

    EXPECT_GT (maxDifference (curveAt (tab, inputs()), stored), 0.05);
    expectCurveIsWhatTheEnginePlays ([&tab] (std::vector<float>& xs) { tab.evaluateCurve (xs); });
    EXPECT_EQ (tab.slopeKnob->getValue(), knobBefore);
}

// Without modulation, at settings away from the defaults with every stage in use: each tab draws
// what its engine plays.
TEST_F (LiveCurves, EachTabDrawsWhatItsEnginePlays)
{
    {
        // Each engine has a scope of its own, so its tab is gone before the next is built, and the
        // trace names the engine in a failure. The settings of earlier engines remain in the
        // state; the shaper type decides which one plays.
        SCOPED_TRACE ("harmonic");
        HarmonicTab tab (&bench.editor());
        auto h = harmonic();
        // Mixes audible levels with two that are off, so both cases take part in the sum; the
        // third harmonic is flipped as well.
        const double levels[] = { -3.0, -12.0, -6.0, -80.0, -20.0, -80.0, -30.0, -40.0 };

        for (size_t i = 0; i < 8; ++i)
            h.setProperty (HarmonicKeys::levels()[i], levels[i], nullptr);

        h.setProperty (HarmonicKeys::phases()[2], true, nullptr);
        h.setProperty (PK::clippreenabled, saturatorType::tape, nullptr);
        h.setProperty (PK::clippreknee, 6.0, nullptr);
        h.setProperty (PK::clippostenabled, saturatorType::clip, nullptr);
        h.setProperty (PK::clippostknee, 3.0, nullptr);
        bench.params().setProperty (PK::shapertype, shaperType::harmonic, nullptr);
        // The blocks come after the last setting, as the ramp has to meet an engine that has taken
        // over all of them.
        runBlocks();
        expectCurveIsWhatTheEnginePlays ([&tab] (std::vector<float>& xs) { tab.evaluateCurve (xs); });
    }

    {
        SCOPED_TRACE ("tube");
        TubeTab tab (&bench.editor());
        auto t = tube();
        t.setProperty (TubeKeys::tubedistortion, 70.0, nullptr);
        t.setProperty (TubeKeys::tubefloor, 40.0, nullptr);
        t.setProperty (PK::clippostenabled, saturatorType::classic, nullptr);
        t.setProperty (PK::clippostknee, 12.0, nullptr);
        bench.params().setProperty (PK::shapertype, shaperType::tube, nullptr);
        runBlocks();
        expectCurveIsWhatTheEnginePlays ([&tab] (std::vector<float>& xs) { tab.evaluateCurve (xs); });
    }

    {
        SCOPED_TRACE ("saturation");
        SaturationTab tab (&bench.editor());
        auto s = saturation();
        s.setProperty (GlobalKeySet::type, saturationType::dist, nullptr);
        s.setProperty (GlobalKeySet::drive, 9.0, nullptr);
        // Both pairs are unlinked with unequal values, so a curve that used the positive
        // parameters on both sides would be caught.
        s.setProperty (SK::floorlink, false, nullptr);
        s.setProperty (SK::floorpos, 3.0, nullptr);
        s.setProperty (SK::floorneg, 8.0, nullptr);
        s.setProperty (SK::softkneelink, false, nullptr);
        s.setProperty (SK::softkneepos, 6.0, nullptr);
        s.setProperty (SK::softkneeneg, 20.0, nullptr);
        bench.params().setProperty (PK::shapertype, shaperType::saturation, nullptr);
        runBlocks();
        expectCurveIsWhatTheEnginePlays ([&tab] (std::vector<float>& xs) { tab.curveEditor->evaluateCurve (xs); });
    }

    {
        SCOPED_TRACE ("steps");
        StepsTab tab (&bench.editor());
        auto st = steps();
        // 2^2.5 is about 5.66, so the steps do not divide the range evenly, and the skew moves
        // them further.
        st.setProperty (StepsKeys::steps_n, 2.5, nullptr);
        st.setProperty (StepsKeys::stepsslope, 0.3, nullptr);
        st.setProperty (StepsKeys::stepsskew, 0.35, nullptr);
        st.setProperty (PK::clippostknee, 6.0, nullptr);
        bench.params().setProperty (PK::shapertype, shaperType::steps, nullptr);
        runBlocks();
        expectCurveIsWhatTheEnginePlays ([&tab] (std::vector<float>& xs) { tab.evaluateCurve (xs); });
    }

    {
        SCOPED_TRACE ("wavefold");
        WavefoldTab tab (&bench.editor());
        auto w = bench.child (PK::wavefold);
        w.setProperty (PK::asym, 1, nullptr);
        auto list = w.getChildWithName (PK::breakpointlist);
        // The list starts from nothing, so that the fold is made of exactly the four points below,
        // whatever the state held before.
        list.removeAllChildren (nullptr);

        // The points lie on both sides of zero in ascending x and do not mirror each other, so
        // swapped or reflected halves would not match.
        for (const auto& [x, y] : { std::pair { -0.6, 0.3 }, { -0.1, -0.5 }, { 0.35, 0.8 }, { 0.8, -0.7 } })
        {
            juce::ValueTree b (PK::breakpoint);
            b.setProperty (PK::xp, x, nullptr);
            b.setProperty (PK::yp, y, nullptr);
            list.appendChild (b, nullptr);
        }

        w.setProperty (PK::clippostknee, 6.0, nullptr);
        bench.params().setProperty (PK::shapertype, shaperType::wavefold, nullptr);
        runBlocks();

        auto& view = *tab.curveEditor;
        expectCurveIsWhatTheEnginePlays ([&view] (std::vector<float>& xs) {
            // This view's curve function takes one x at a time and does not load the settings
            // itself here, so they are loaded once before the loop rather than for each sample.
            view.loadPreview();

            for (auto& x : xs)
                x = static_cast<float> (view.evaluateCurve (static_cast<double> (x)));
        });
    }
}

//==============================================================================
TEST_F (EngineTabs, TabsComeAndGoCleanly)
{
    for (int round = 0; round < 2; ++round)
    {
        auto harmonicTab = std::make_unique<HarmonicTab> (&bench.editor());
        auto tubeTab = std::make_unique<TubeTab> (&bench.editor());
        auto saturationTab = std::make_unique<SaturationTab> (&bench.editor());
        auto stepsTab = std::make_unique<StepsTab> (&bench.editor());

        // The list type is spelled out because the four pointers have different classes and would
        // not deduce a common one.
        for (juce::Component* tab : std::initializer_list<juce::Component*> { harmonicTab.get(), tubeTab.get(), saturationTab.get(), stepsTab.get() })
        {
            bench.add (*tab, { 0, 0, 202, 284 });
            // The snapshot runs the paint code of the tab and its children without a window on the
            // screen.
            const auto image = tab->createComponentSnapshot (tab->getLocalBounds());
            EXPECT_TRUE (image.isValid());
        }
    }
}

} // namespace
