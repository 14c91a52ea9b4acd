// The mouse and value rules the knobs, the drag label and the linear slider share, as one table:
// every case runs for each widget whose rules include it.

#include "WidgetFixture.h"

#include "core/RangeTable.h"
#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/LinearSlider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace plkv;
using plkv::test::dragThrough;
using plkv::test::leftButton;
using plkv::test::mouseEventOn;
using plkv::test::settle;
using plkv::test::wheelDelta;

// Picks which widget class a Widget builds. The tests branch on it where the rules differ: the
// first two are dragged relative to the press, while the slider takes its value from where it is
// pressed.
enum class Kind
{
    knob,
    dragLabel,
    slider
};

const char* nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::knob:      return "knob";
        case Kind::dragLabel: return "drag label";
        case Kind::slider:    return "linear slider";
    }

    return "?";
}

const juce::Identifier valueKey ("v");

/** One widget of a kind, bound to the scratch tree's "v" and living in the gallery editor. */
struct Widget
{
    // The concrete type is needed for add() and attachWithParamRange(), so the pointer moves into
    // the base-class member only afterwards. The move keeps the object's address, so the editor's
    // child pointer stays valid. The editor does not own the child: the Widget does, and as a
    // local of a test it is destroyed before the bench.
    Widget (Kind k, plkv::test::WidgetBench& bench, const ParameterRange& range) : kind (k)
    {
        switch (kind)
        {
            case Kind::knob:
            {
                auto knob = std::make_unique<kvKnob2> ("knob");
                bench.add (*knob, { 10, 10, 60, 60 });
                knob->attachWithParamRange (bench.scratch(), valueKey, &range, &bench.undo());
                control = std::move (knob);
                break;
            }
            case Kind::dragLabel:
            {
                auto label = std::make_unique<DragLabelVT> ("label");
                bench.add (*label, { 10, 10, 80, 16 });
                label->attachWithParamRange (bench.scratch(), valueKey, &range, "label", &bench.undo());
                control = std::move (label);
                break;
            }
            case Kind::slider:
            {
                auto slider = std::make_unique<kvSlider2VT> ("slider");
                bench.add (*slider, { 10, 10, 20, 200 });
                slider->attachWithParamRange (bench.scratch(), valueKey, &range, &bench.undo());
                control = std::move (slider);
                break;
            }
        }
    }

    // Binds the existing control to another node. attachWithParamRange() is not part of
    // juce::Slider, so the concrete type is found again by casting.
    void rebind (const juce::ValueTree& tree, const ParameterRange& range, juce::UndoManager* undo)
    {
        if (auto* knob = dynamic_cast<kvKnobVT*> (control.get()))
            knob->attachWithParamRange (tree, valueKey, &range, undo);
        else if (auto* label = dynamic_cast<DragLabelVT*> (control.get()))
            label->attachWithParamRange (tree, valueKey, &range, "label", undo);
        else if (auto* slider = dynamic_cast<kvSlider2VT*> (control.get()))
            slider->attachWithParamRange (tree, valueKey, &range, undo);
    }

    void setDefault (double value)
    {
        if (auto* knob = dynamic_cast<kvKnobVT*> (control.get()))
            knob->setDefaultValue (value);
        else if (auto* label = dynamic_cast<DragLabelVT*> (control.get()))
            label->setDefaultValue (value);
        else if (auto* slider = dynamic_cast<kvSlider2VT*> (control.get()))
            slider->setDefaultValue (value);
    }

    // Lets a test read the shown text or type into it with setText(). The constructor builds only
    // three kinds, so what is neither knob nor drag label is taken as the slider.
    juce::Label& label()
    {
        if (auto* knob = dynamic_cast<kvKnob*> (control.get()))
            return knob->getValueLabel();
        if (auto* dragLabel = dynamic_cast<DragLabel*> (control.get()))
            return dragLabel->getValueLabel();
        return dynamic_cast<kvSlider2*> (control.get())->getValueLabel();
    }

    /** A wheel turn over the widget, at its own time stamp unless one is given. */
    void wheel (float deltaY, juce::ModifierKeys mods = {}, juce::Time time = juce::Time (nextTime++), float deltaX = 0.0f)
    {
        // The default time argument is evaluated at each call, so successive turns get 1000, 1001
        // and so on. A widget counts events with equal stamps once, so turns sharing a stamp would
        // be lost.
        control->mouseWheelMove (mouseEventOn (*control, { 5.0f, 5.0f }, mods, time), wheelDelta (deltaY, deltaX));
    }

    // Both operators expose the control as a plain juce::Slider, so the tests drive it through
    // virtual functions such as mouseDown() and snapValue() whatever its kind.
    juce::Slider& operator*() { return *control; }
    juce::Slider* operator->() { return control.get(); }

    Kind kind;
    std::unique_ptr<juce::Slider> control;
    static inline juce::int64 nextTime = 1000;
};

struct SharedRules : public ::testing::Test
{
    // GoogleTest makes a new fixture for each test, so a test starts with its own processor,
    // scratch tree and undo history. The Widgets made within one test share them.
    plkv::test::WidgetBench bench;

    double stored() { return static_cast<double> (bench.scratch().getProperty (valueKey)); }
    // Passes no undo manager, so setting a start value adds no step that a canUndo() check could
    // mistake for the widget's.
    void store (const juce::var& v) { bench.scratch().setProperty (valueKey, v, nullptr); }

    /** A 0..1 range with points 0 and 1 (major), 0.75 (minor) and 0.25, 0.125 (fine): 0.5 is
        equally far from 0.75 and 0.25, and 0.75 comes first in the list. */
    static ParameterRange snapRange()
    {
        ParameterRange r ({}, 0.0f, 1.0f);
        r.setDisplayPoints (false, { 0.0f, 1.0f }, { 0.75f }, { 0.25f, 0.125f });
        return r;
    }
};

constexpr Kind everyKind[] { Kind::knob, Kind::dragLabel, Kind::slider };
// The slider is left out because a press alone sets its value, so its result depends on the end
// position and not on the distance travelled.
constexpr Kind relativeDrag[] { Kind::knob, Kind::dragLabel };

//==============================================================================
TEST_F (SharedRules, ARelativeDragOf250PixelsCoversTheRangeAndCtrlATenth)
{
    for (auto kind : relativeDrag)
    {
        for (const bool fine : { false, true })
        {
            Widget w (kind, bench, pr::zeroToOne);
            store (0.0);

            const auto mods = leftButton (fine ? juce::ModifierKeys::ctrlModifier : 0);
            // The moves add up to 250 px, from y 300 to y 50, and have to sum to the same result
            // as a single move. Points outside the widget work because the handlers are called
            // directly.
            dragThrough (*w, { 30.0f, 300.0f }, { { 30.0f, 250.0f }, { 30.0f, 175.0f }, { 30.0f, 100.0f }, { 30.0f, 50.0f } }, mods);
            settle();

            EXPECT_NEAR (stored(), fine ? 0.1 : 1.0, 1.0e-5) << nameOf (kind) << (fine ? " with Ctrl" : "");
        }
    }
}

TEST_F (SharedRules, RightAndUpAddUpWhileRightAndDownCancel)
{
    // The knob: 10 right and 10 up are 20 px. The drag label: 10 right and 10 down cancel out.
    {
        Widget knob (Kind::knob, bench, pr::zeroToOne);
        store (0.0);
        dragThrough (*knob, { 30.0f, 30.0f }, { { 40.0f, 30.0f }, { 40.0f, 20.0f } });
        settle();
        EXPECT_NEAR (stored(), 0.08, 1.0e-6);
    }
    {
        Widget label (Kind::dragLabel, bench, pr::zeroToOne);
        store (0.5);
        // The knob block above uses the same undo manager, so its steps are cleared before
        // checking that a cancelled drag leaves none.
        bench.undo().clearUndoHistory();
        dragThrough (*label, { 30.0f, 8.0f }, { { 40.0f, 18.0f } });
        settle();
        EXPECT_EQ (stored(), 0.5);
        EXPECT_FALSE (bench.undo().canUndo());
    }
}

// A drag has to keep the unlimited pointer distance. From 0, 350 px up is 1.4 of the range, and 60
// px back leaves 290 px or 1.16, still limited to 1. Limiting at each step and counting back from
// there would give 1 - 60/250 = 0.76.
TEST_F (SharedRules, AfterOvershootingTheTopTheWayBackDownStartsPastTheOvershoot)
{
    for (auto kind : everyKind)
    {
        Widget w (kind, bench, pr::zeroToOne);
        store (0.0);

        if (kind == Kind::slider)
            // Pressed at the top of the track (y 4), 100 px beyond it, then 60 px back.
            dragThrough (*w, { 10.0f, 4.0f }, { { 10.0f, -96.0f }, { 10.0f, -36.0f } });
        else
            // 350 px up from 0: 100 px past the top, then 60 px back down.
            dragThrough (*w, { 30.0f, 400.0f }, { { 30.0f, 50.0f }, { 30.0f, 110.0f } });

        settle();
        EXPECT_EQ (stored(), 1.0) << nameOf (kind);
    }
}

TEST_F (SharedRules, ShiftLandsOnTheNearestDisplayPointFinePointsIncludedTheFirstOnTies)
{
    // The widgets are given this object's address, so it is made before the loop and outlives each
    // of them.
    const auto range = snapRange();

    for (auto kind : everyKind)
    {
        Widget w (kind, bench, range);

        {
            // snapValue() has no modifier argument, so Shift is held for the length of this scope,
            // and the mouse events below carry it too. The last check of the loop relies on the
            // scope having ended.
            const plkv::test::ScopedModifiers shift (juce::ModifierKeys::shiftModifier);
            EXPECT_FLOAT_EQ (w->snapValue (0.5, juce::Slider::absoluteDrag), 0.75f) << nameOf (kind) << ": first on a tie";
            // 0.14 is 0.015 from 0.125 and 0.11 from 0.25. Without the fine points the nearest
            // would be 0.
            EXPECT_FLOAT_EQ (w->snapValue (0.14, juce::Slider::absoluteDrag), 0.125f) << nameOf (kind) << ": fine point";

            // A wheel step from 0 lands on the fine point 0.125 instead of 0.15.
            store (0.0);
            w.wheel (1.0f, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
            EXPECT_EQ (stored(), 0.125) << nameOf (kind) << ": wheel";

            // A drag: the relative ones move 0.14 from 0; the slider is pressed at the middle (a tie).
            store (0.0);

            // 35 px of 250 are 0.14. The slider needs no path: its press at y 100 of 200 already
            // gives 0.5.
            if (kind == Kind::slider)
                dragThrough (*w, { 10.0f, 100.0f }, {}, leftButton (juce::ModifierKeys::shiftModifier));
            else
                dragThrough (*w, { 30.0f, 100.0f }, { { 30.0f, 65.0f } }, leftButton (juce::ModifierKeys::shiftModifier));

            settle();
            EXPECT_EQ (stored(), kind == Kind::slider ? 0.75 : 0.125) << nameOf (kind) << ": drag";
        }

        EXPECT_FLOAT_EQ (w->snapValue (0.5, juce::Slider::absoluteDrag), 0.5f) << nameOf (kind) << ": no Shift, no snap";
    }
}

TEST_F (SharedRules, AWheelUnitMovesFifteenPercentCtrlSlowsItAndEachEventCountsOnce)
{
    for (auto kind : everyKind)
    {
        Widget w (kind, bench, pr::zeroToOne);

        store (0.0);
        // The result is read without settle(), so a wheel turn has to be in the tree when the
        // handler returns.
        w.wheel (1.0f);
        EXPECT_NEAR (stored(), 0.15, 1.0e-6) << nameOf (kind);

        store (0.0);
        // Ctrl makes the step twenty times smaller: 0.15 / 20 = 0.0075.
        w.wheel (1.0f, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        EXPECT_NEAR (stored(), 0.0075, 1.0e-6) << nameOf (kind) << " with Ctrl";

        // The same event again (a child passes it up): counted once.
        store (0.0);
        const juce::Time t (424242);
        w.wheel (1.0f, {}, t);
        w.wheel (1.0f, {}, t);
        EXPECT_NEAR (stored(), 0.15, 1.0e-6) << nameOf (kind) << " repeated time stamp";

        // Mostly sideways, or with a button held: nothing.
        store (0.0);
        // The horizontal 1.0 outweighs the vertical 0.2. The stamp is spelled out because deltaX
        // comes after it in the parameter list.
        w.wheel (0.2f, {}, juce::Time (Widget::nextTime++), 1.0f);
        w.wheel (1.0f, leftButton());
        EXPECT_EQ (stored(), 0.0) << nameOf (kind) << " sideways or button held";

        // A reversed wheel turns the other way.
        store (0.5);
        // wheel() has no argument for the reversed flag, so the event is built directly. The value
        // goes from 0.5 down by 0.15.
        w->mouseWheelMove (mouseEventOn (*w, { 5.0f, 5.0f }, {}, juce::Time (Widget::nextTime++)), wheelDelta (1.0f, 0.0f, true));
        EXPECT_NEAR (stored(), 0.35, 1.0e-6) << nameOf (kind) << " reversed";
    }
}

TEST_F (SharedRules, AResetWritesTheDefaultLimitedToTheRange)
{
    struct Case
    {
        const ParameterRange* range;
        // Empty leaves the widget on the default it gets from the range; otherwise the value goes
        // to setDefault() before the press.
        std::optional<double> ownersDefault;
        double expected;
        const char* what;
    };

    const Case cases[] {
        { &pr::ioGain, std::nullopt, 0.0, "-60..20 dB: 0 dB" },
        { &pr::dynamicsThreshold, 20.0, 10.0, "owner's 20 on -60..10: the top" },
        { &pr::dcKillFreq, std::nullopt, 1.0, "DC kill: the range table's 1 Hz" },
        { &pr::filterFreq, std::nullopt, 1000.0, "frequency: 1 kHz" },
    };

    for (auto kind : everyKind)
    {
        for (const auto& c : cases)
        {
            for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier),
                                     juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::ctrlModifier) })
            {
                Widget w (kind, bench, *c.range);

                if (c.ownersDefault)
                    w.setDefault (*c.ownersDefault);

                // Starts away from the expected result, so a reset that does nothing fails: 18 for
                // the gain, and 9 for the threshold that should end at 10.
                store (c.range->maximum * 0.9);
                w->mouseDown (mouseEventOn (*w, { 10.0f, 100.0f }, mods));
                // Moving on after the reset press must not change the value. As a normal drag
                // these 60 px would add 0.24 of the travel on the relative widgets.
                w->mouseDrag (mouseEventOn (*w, { 10.0f, 40.0f }, mods));
                w->mouseUp (mouseEventOn (*w, { 10.0f, 40.0f }, mods.withoutMouseButtons()));
                settle();

                EXPECT_NEAR (stored(), c.expected, 1.0e-4) << nameOf (kind) << ": " << c.what << (mods.isAltDown() ? " (Alt)" : " (Ctrl+right)");
            }
        }
    }
}

TEST_F (SharedRules, ADisabledWidgetIgnoresPressesDragsResetsAndTheWheel)
{
    for (auto kind : everyKind)
    {
        Widget w (kind, bench, pr::zeroToOne);
        store (0.5);
        bench.undo().clearUndoHistory();
        w->setEnabled (false);

        // On an enabled knob or drag label these 130 px would add 0.52 and reach the top.
        dragThrough (*w, { 10.0f, 150.0f }, { { 10.0f, 20.0f } });
        dragThrough (*w, { 10.0f, 150.0f }, {}, leftButton (juce::ModifierKeys::altModifier));
        w.wheel (1.0f);
        settle();

        EXPECT_EQ (stored(), 0.5) << nameOf (kind);
        EXPECT_FALSE (bench.undo().canUndo()) << nameOf (kind);
    }
}

TEST_F (SharedRules, TypedValuesAreReadByTheRangeAndLimitedToIt)
{
    for (auto kind : everyKind)
    {
        Widget w (kind, bench, pr::ioGain);
        store (-6.0);

        // Stands in for a finished text edit. The label's listeners run during the call, so no
        // settle() is needed before reading the tree.
        w.label().setText ("35", juce::sendNotification);
        EXPECT_EQ (stored(), 20.0) << nameOf (kind);

        // For these two the text must begin with the range's own wording for 20, which shows that
        // the label displays the limited value and not the typed 35.
        if (kind != Kind::knob)
        {
            EXPECT_TRUE (w.label().getText().startsWith (pr::ioGain.getDisplayText (20.0f))) << nameOf (kind) << ": " << w.label().getText();
        }

        w.label().setText ("-12.5 dB", juce::sendNotification);
        EXPECT_EQ (stored(), -12.5) << nameOf (kind);

        w.label().setText ("-1000", juce::sendNotification);
        EXPECT_EQ (stored(), -60.0) << nameOf (kind);
    }
}

TEST_F (SharedRules, TreeChangesBelowATenThousandthMoveTheTextButNotAKnobOrSlider)
{
    const ParameterRange wide ({}, 0.0f, 100000.0f);

    for (auto kind : everyKind)
    {
        Widget w (kind, bench, wide);
        store (50000.0);
        // getValue() is the position on 0..1, not the parameter value: 50000 of 100000 is 0.5.
        ASSERT_DOUBLE_EQ (w->getValue(), 0.5) << nameOf (kind);

        // 5 of 100000: 0.00005 of the travel.
        store (50005.0);
        EXPECT_TRUE (w.label().getText().contains ("50005")) << nameOf (kind) << ": " << w.label().getText();

        if (kind == Kind::dragLabel)
        {
            EXPECT_NEAR (w->getValue(), 0.50005, 1.0e-7);
        }
        else
        {
            EXPECT_DOUBLE_EQ (w->getValue(), 0.5) << nameOf (kind);
        }

        // Nothing was written back by the tree-driven update.
        EXPECT_EQ (stored(), 50005.0) << nameOf (kind);

        // 20 of 100000 is 0.0002 of the travel, enough for a knob or slider to move, and it moves
        // to the full new position, including the part skipped before.
        store (50020.0);
        EXPECT_NEAR (w->getValue(), 0.5002, 1.0e-7) << nameOf (kind);
    }
}

TEST_F (SharedRules, BoundAgainAWidgetFollowsAndWritesOnlyTheNewNode)
{
    for (auto kind : everyKind)
    {
        juce::ValueTree first ("band"), second ("band");
        first.setProperty (valueKey, 0.2, nullptr);
        second.setProperty (valueKey, 0.6, nullptr);

        Widget w (kind, bench, pr::zeroToOne);
        // The constructor already bound the scratch tree, so the widget goes through three
        // bindings in a row and has to let go of the earlier ones.
        w.rebind (first, pr::zeroToOne, &bench.undo());
        w.rebind (second, pr::zeroToOne, &bench.undo());
        EXPECT_NEAR (w->getValue(), 0.6, 1.0e-6) << nameOf (kind);

        first.setProperty (valueKey, 0.9, nullptr);
        EXPECT_NEAR (w->getValue(), 0.6, 1.0e-6) << nameOf (kind) << " followed the old node";

        second.setProperty (valueKey, 0.3, nullptr);
        EXPECT_NEAR (w->getValue(), 0.3, 1.0e-6) << nameOf (kind);

        w.wheel (1.0f);
        EXPECT_NEAR (static_cast<double> (second[valueKey]), 0.45, 1.0e-6) << nameOf (kind);
        EXPECT_EQ (static_cast<double> (first[valueKey]), 0.9) << nameOf (kind) << " wrote the old node";
    }
}

TEST_F (SharedRules, StoredNanOrInfinityLeavesEveryWidgetDrawable)
{
    // The values come both as text and as doubles, because a property can hold either and they
    // reach a number by different conversions.
    const juce::var values[] { juce::var ("nan"), juce::var ("inf"), juce::var ("-inf"),
                               juce::var (std::numeric_limits<double>::quiet_NaN()),
                               juce::var (std::numeric_limits<double>::infinity()) };

    for (auto kind : everyKind)
    {
        // The casts give both pointers one type, which the braced list needs for its element type
        // to be deduced.
        for (const auto* range : { static_cast<const ParameterRange*> (&pr::ioGain), static_cast<const ParameterRange*> (&pr::filterFreq) })
        {
            Widget w (kind, bench, *range);

            for (const auto& v : values)
            {
                store (v);
                const double position = w->getValue();
                EXPECT_TRUE (std::isfinite (position) && position >= 0.0 && position <= 1.0) << nameOf (kind) << " " << v.toString();
                EXPECT_FALSE (w.label().getText().containsIgnoreCase ("nan")) << nameOf (kind) << " " << v.toString();

                const auto image = plkv::test::renderToImage (*w);
                EXPECT_TRUE (image.isValid());

                // The next edit writes a finite value (one of the two turns moves it).
                w.wheel (1.0f);
                w.wheel (-1.0f);
                EXPECT_TRUE (std::isfinite (stored())) << nameOf (kind) << " " << v.toString();
            }
        }
    }
}

} // namespace
