// The wavefold curve editor and tab: adding, selecting, dragging and deleting breakpoints, the
// ordering push of handle drags and of the x field, the mode switch, lists longer than the
// engine's eight slots, and the shaper panel that shows one tab per "shapertype".

#include "PanelFixture.h"

#include "core/RangeTable.h"
#include "engines/WavefoldProc.h"
#include "gui/shaper/HarmonicTab.h"
#include "gui/shaper/SaturationTab.h"
#include "gui/shaper/ShaperSection.h"
#include "gui/shaper/StepsTab.h"
#include "gui/shaper/TubeTab.h"
#include "gui/shaper/WavefoldTab.h"

#include <cmath>
#include <limits>

namespace
{
using namespace plkv;
using namespace plkv::test;
using PK = ProcessorKeySet;
using GK = GlobalKeySet;

int wavefoldSlotOf (juce::Component& c)
{
    return c.getProperties().getWithDefault (GK::parameterid, -1);
}

struct Point2
{
    double x, y;
};

class Wavefold : public ::testing::Test
{
protected:
    Wavefold()
    {
        tab = std::make_unique<WavefoldTab> (&bench.editor());
        bench.add (*tab, { 0, 0, 202, 280 });
        bench.undo().clearUndoHistory();
    }

    ~Wavefold() override
    {
        tab.reset();
    }

    juce::ValueTree wavefold() { return bench.child (PK::wavefold); }
    juce::ValueTree list() { return wavefold().getChildWithName (PK::breakpointlist); }
    ShaperViewWavefoldEdit& view() { return *tab->curveEditor; }

    /** Replaces the list (without undo) by breakpoints at the points; mode free or symm. */
    void setPoints (std::vector<Point2> points, bool free = false)
    {
        wavefold().setProperty (PK::asym, free ? 1 : 0, nullptr);
        auto l = list();
        l.removeAllChildren (nullptr);

        for (auto p : points)
        {
            juce::ValueTree b (PK::breakpoint);
            b.setProperty (PK::xp, p.x, nullptr);
            b.setProperty (PK::yp, p.y, nullptr);
            l.appendChild (b, nullptr);
        }

        bench.undo().clearUndoHistory();
    }

    std::vector<double> xs()
    {
        std::vector<double> result;
        for (int i = 0; i < list().getNumChildren(); ++i)
            result.push_back (list().getChild (i).getProperty (PK::xp));
        return result;
    }

    std::vector<int> selectedFlags()
    {
        std::vector<int> result;
        for (int i = 0; i < list().getNumChildren(); ++i)
            result.push_back (list().getChild (i).getProperty (GK::selected));
        return result;
    }

    void select (int index)
    {
        for (int i = 0; i < list().getNumChildren(); ++i)
            list().getChild (i).setProperty (GK::selected, i == index ? 1 : 0, nullptr);
    }

    static void expectNear (const std::vector<double>& actual, const std::vector<double>& expected, double tolerance = 1e-6)
    {
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], tolerance) << "breakpoint " << i;
    }

    int slotOfX() { return wavefoldSlotOf (*tab->xEditor); }

    /** One whole paint of the tab. */
    void paintTab()
    {
        juce::Image image (juce::Image::ARGB, 202, 280, true);
        juce::Graphics g (image);
        tab->paintEntireComponent (g, false);
    }

    PanelBench bench;
    std::unique_ptr<WavefoldTab> tab;
};

//==============================================================================
TEST_F (Wavefold, DoubleClickAddsOnlyInsideTheModesArea)
{
    setPoints ({ { 0.1, 0.1 }, { 0.5, 0.5 } });
    select (0);

    EXPECT_FALSE (view().addBreakpointAt (-0.3, 0.0));
    EXPECT_EQ (list().getNumChildren(), 2);
    EXPECT_EQ (selectedFlags(), (std::vector<int> { 0, 0 })) << "a refused click still deselects";

    EXPECT_TRUE (view().addBreakpointAt (0.3, 0.5));
    expectNear (xs(), { 0.1, 0.3, 0.5 });
    EXPECT_EQ (selectedFlags(), (std::vector<int> { 0, 1, 0 }));
    EXPECT_EQ (tab->getSelectedIndex(), 1);

    for (bool free : { false, true })
    {
        setPoints ({ { 0.1, 0.1 }, { 0.5, 0.5 } }, free);
        EXPECT_FALSE (view().addBreakpointAt (1.0, 0.0)) << free;
        EXPECT_FALSE (view().addBreakpointAt (0.3, 1.0)) << free;
        EXPECT_EQ (view().addBreakpointAt (-0.3, 0.0), free);
    }
}

TEST_F (Wavefold, MouseClicksOnEmptySpaceDeselectAndOnlyADoubleClickAdds)
{
    setPoints ({ { 0.1, 0.1 }, { 0.5, 0.5 } });
    select (1);
    const juce::Point<float> at { view().getWidth() * 0.9f, view().getHeight() * 0.4f };

    view().mouseDown (mouseEventOn (view(), at, leftButton(), juce::Time::getCurrentTime(), 3));
    EXPECT_EQ (list().getNumChildren(), 2);
    EXPECT_EQ (selectedFlags(), (std::vector<int> { 0, 0 }));

    view().mouseDown (mouseEventOn (view(), at, leftButton(), juce::Time::getCurrentTime(), 2));
    EXPECT_EQ (list().getNumChildren(), 3);
    EXPECT_EQ (selectedFlags(), (std::vector<int> { 0, 0, 1 }));
}

TEST_F (Wavefold, HandleDragsKeepTheOrderFromThePressPositions)
{
    setPoints ({ { 0.1, 0.0 }, { 0.3, 0.0 }, { 0.5, 0.0 } }, true);

    view().selectBreakpoint (1);
    view().moveBreakpoint (1, { 0.05, 0.0 });
    expectNear (xs(), { 0.049, 0.05, 0.5 });
    view().moveBreakpoint (1, { 0.2, 0.0 });
    expectNear (xs(), { 0.1, 0.2, 0.5 });
    view().moveBreakpoint (1, { 0.35, 0.0 });
    expectNear (xs(), { 0.1, 0.35, 0.5 });

    setPoints ({ { 0.1, 0.0 }, { 0.3, 0.0 }, { 0.5, 0.0 } }, true);
    view().selectBreakpoint (1);
    view().moveBreakpoint (1, { 0.05, 0.0 });
    view().moveBreakpoint (1, { 0.35, 0.0 });
    expectNear (xs(), { 0.049, 0.35, 0.5 });

    view().moveBreakpoint (1, { 0.35, 7.0 });
    EXPECT_DOUBLE_EQ (static_cast<double> (list().getChild (1).getProperty (PK::yp)), 2.0);
}

TEST_F (Wavefold, HandlesFollowAddRemoveUndoAndRedo)
{
    setPoints ({ { 0.2, 0.1 }, { 0.6, 0.5 } });
    EXPECT_EQ (view().getNumHandles(), 2);

    view().addBreakpointAt (0.4, 0.2);
    EXPECT_EQ (view().getNumHandles(), 3);
    bench.undo().beginNewTransaction();

    view().getHandle (1)->onDoubleClicked (mouseEventOn (*view().getHandle (1), {}));
    EXPECT_EQ (view().getNumHandles(), 2);
    bench.undo().beginNewTransaction();

    bench.undo().undo();
    EXPECT_EQ (view().getNumHandles(), 3);
    bench.undo().undo();
    EXPECT_EQ (view().getNumHandles(), 2);
    bench.undo().redo();
    EXPECT_EQ (view().getNumHandles(), 3);

    view().deleteBreakpoint (0);
    EXPECT_EQ (list().getNumChildren(), 2);
    view().deleteBreakpoint (0);
    EXPECT_EQ (list().getNumChildren(), 2) << "two breakpoints always remain";
}

TEST_F (Wavefold, DefaultStateDrawsTheIdentityInsideTheKnee)
{
    // The processor's default: symm, (0.25, 0.25), (1, 1).
    ASSERT_EQ (list().getNumChildren(), 2);
    paintTab();

    for (double x : { -0.2, -0.1, 0.0, 0.1, 0.2 })
        EXPECT_NEAR (view().evaluateCurve (x), x, 1e-3) << x;
}

TEST_F (Wavefold, ListsLongerThanEightGetEightHandlesAndEditSafely)
{
    for (int count : { 9, 12 })
    {
        std::vector<Point2> points;
        for (int i = 0; i < count; ++i)
            points.push_back ({ 0.05 + 0.07 * i, 0.5 });
        setPoints (points);

        EXPECT_EQ (view().getNumHandles(), 8) << count;
        paintTab();

        const double ninthX = list().getChild (8).getProperty (PK::xp);
        view().selectBreakpoint (7);
        view().moveBreakpoint (7, { 1.0, 0.3 });
        EXPECT_NEAR ((double) list().getChild (7).getProperty (PK::xp), 1.0, 1e-6) << "room is kept for the engine's eight only";
        EXPECT_EQ ((double) list().getChild (8).getProperty (PK::xp), ninthX) << "children after the eighth are not pushed";
        view().moveBreakpoint (7, { 0.2, 0.3 });
        EXPECT_EQ (tab->getSelectedIndex(), 7);
        EXPECT_EQ (slotOfX(), 47 + 14);

        select (count - 1); // a child the engine ignores: no field binds to it
        EXPECT_EQ (tab->getSelectedIndex(), -1);
        EXPECT_FALSE (tab->xEditor->isVisible());

        view().addBreakpointAt (0.9, 0.1);
        EXPECT_EQ (list().getNumChildren(), count);
        paintTab();
    }
}

TEST_F (Wavefold, AModulatedBreakpointMovesItsDotNotItsHandle)
{
    setPoints ({ { 0.25, 0.25 }, { 0.6, 0.8 } });
    auto* running = dynamic_cast<WavefoldProc*> (bench.processor().getEngine (4));
    ASSERT_NE (running, nullptr);

    paintTab();
    const auto before = view().getLiveBreakpoint (1);
    const auto handleBefore = view().getHandle (1)->value;

    running->setParameter (1, 0.7); // the engine's value moves, the tree's does not
    paintTab();

    EXPECT_NEAR (view().getLiveBreakpoint (1).x, 0.7, 1e-6);
    EXPECT_NE (view().getLiveBreakpoint (1).x, before.x);
    EXPECT_EQ (view().getHandle (1)->value, handleBefore);
}

TEST_F (Wavefold, AHostWriteLeavesEveryHandleWhereTheEngineHasItsBreakpoint)
{
    // A host writes one x through its slot; the engine clamps and orders what it gets. The open
    // view's handles, a fresh view's handles and the engine's breakpoints (the dots, no
    // modulation) agree, also for the breakpoints after the written one.
    struct Case
    {
        const char* what;
        bool free;
        std::vector<Point2> points;
        int written;
        double x;
    };

    const Case cases[] {
        { "symm, X1 left of 0", false, { { 0.25, 0.25 }, { 1.0, 1.0 } }, 0, -0.3 },
        { "symm, X2 left of X1", false, { { 0.25, 0.25 }, { 0.6, 0.8 }, { 1.0, 1.0 } }, 1, -0.5 },
        { "free, X2 left of X1", true, { { 0.2, 0.1 }, { 0.6, 0.5 } }, 1, -0.8 },
        { "free, X1 right of X2", true, { { 0.2, 0.1 }, { 0.5, 0.5 }, { 0.7, 0.2 } }, 0, 0.9 },
        { "free, X1 left of 0", true, { { 0.2, 0.1 }, { 0.6, 0.5 } }, 0, -0.3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setPoints (c.points, c.free);
        paintTab();

        auto* slot = bench.processor().hostParams[static_cast<size_t> (47 + 2 * c.written)];
        ASSERT_EQ (slot->tree(), list().getChild (c.written));
        slot->setValue (pr::wavefoldX.convertTo0to1 (static_cast<float> (c.x)));
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (xs()[(size_t) c.written] - c.x) < 1e-6; }));
        pumpMessages (30); // the write may have come from the rewiring thread: the view hears it next
        paintTab();

        WavefoldTab fresh (&bench.editor());
        bench.add (fresh, { 0, 0, 202, 280 });

        for (int k = 0; k < view().getNumHandles(); ++k)
        {
            const double engine = view().getLiveBreakpoint (k).x;
            EXPECT_NEAR (view().getHandle (k)->value.x, engine, 1e-6) << "open view, handle " << k + 1;
            EXPECT_NEAR (fresh.curveEditor->getHandle (k)->value.x, engine, 1e-6) << "fresh view, handle " << k + 1;
        }
    }
}

//==============================================================================
TEST_F (Wavefold, AddInsertsHalfwayAfterTheSelectionOrAtTheEnd)
{
    setPoints ({ { 0.2, 0.1 }, { 0.6, 0.5 } });
    tab->addBreakpoint();
    ASSERT_EQ (list().getNumChildren(), 3);
    EXPECT_NEAR ((double) list().getChild (2).getProperty (PK::xp), 0.8, 1e-12);
    EXPECT_NEAR ((double) list().getChild (2).getProperty (PK::yp), 0.75, 1e-12);

    setPoints ({ { 0.2, 0.1 }, { 0.6, 0.5 } });
    select (0);
    tab->addBreakpoint();
    ASSERT_EQ (list().getNumChildren(), 3);
    EXPECT_NEAR ((double) list().getChild (1).getProperty (PK::xp), 0.4, 1e-12);
    EXPECT_NEAR ((double) list().getChild (1).getProperty (PK::yp), 0.3, 1e-12);
    EXPECT_EQ (selectedFlags(), (std::vector<int> { 1, 0, 0 }));
}

TEST_F (Wavefold, StoredNonFiniteCoordinatesGiveFiniteHandlesAndAdds)
{
    // Written live (a state's are limited when it loads): handles stay on the graph, and an
    // add between such neighbours writes a finite breakpoint.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    setPoints ({ { nan, 0.1 }, { 0.6, inf } });
    paintTab();

    for (int i = 0; i < 2; ++i)
    {
        const auto v = view().getHandle (i)->value;
        EXPECT_TRUE (std::isfinite (v.x) && std::isfinite (v.y)) << i;
    }

    select (0);
    tab->addBreakpoint();
    tab->addBreakpoint();
    ASSERT_EQ (list().getNumChildren(), 4);

    for (int i = 1; i < 3; ++i)
    {
        EXPECT_TRUE (std::isfinite ((double) list().getChild (i).getProperty (PK::xp))) << i;
        EXPECT_TRUE (std::isfinite ((double) list().getChild (i).getProperty (PK::yp))) << i;
    }
}

TEST_F (Wavefold, ModeSwitchRemapsPositionsAsOneUndoStep)
{
    setPoints ({ { 0.0, 0.1 }, { 0.5, 0.2 }, { 1.0, 0.3 } });
    tab->freeButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    expectNear (xs(), { -1.0, 0.0, 1.0 });
    EXPECT_EQ ((int) wavefold().getProperty (PK::asym), 1);
    EXPECT_TRUE (tab->freeButton->getToggleState());

    tab->freeButton->triggerClick(); // the active mode: nothing
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    expectNear (xs(), { -1.0, 0.0, 1.0 });

    bench.undo().beginNewTransaction();
    bench.undo().undo();
    expectNear (xs(), { 0.0, 0.5, 1.0 });
    EXPECT_EQ ((int) wavefold().getProperty (PK::asym), 0);
    EXPECT_TRUE (tab->symmButton->getToggleState());
    EXPECT_TRUE (tab->freeButton->getTooltip().contains ("transfer functions which do not go through the origin"));
}

TEST_F (Wavefold, XFieldOfTheFirstBreakpoint)
{
    setPoints ({ { 0.1, 0.0 }, { 0.3, 0.0 }, { 0.5, 0.0 } });
    select (0);
    auto proxy = tab->getProxy();

    tab->xEditor->onDragStart();
    proxy.setProperty (PK::xp, 0.45, nullptr);
    expectNear (xs(), { 0.45, 0.451, 0.5 });
    proxy.setProperty (PK::xp, 1.0, nullptr);
    expectNear (xs(), { 0.998, 0.999, 1.0 });
    // 1.0 could not be applied as it stands: the field is set back to where the push put it.
    EXPECT_NEAR ((double) proxy.getProperty (PK::xp), 0.998, 1e-6);
    EXPECT_EQ (tab->xEditor->getValueLabel().getText(), tab->xEditor->textForValue (0.998f));
    proxy.setProperty (PK::xp, 0.2, nullptr);
    expectNear (xs(), { 0.2, 0.3, 0.5 });
    tab->xEditor->onDragEnd();
}

TEST_F (Wavefold, AFieldDragReleasedBeforeItsLastStepArrivedStillPushesFromThePress)
{
    // The field writes its drag steps asynchronously; a release handled before the last step's
    // write (both pending in one batch of window events) must not turn that step into an edit
    // of its own, which would keep the neighbour where the earlier steps pushed it.
    setPoints ({ { 0.1, 0.0 }, { 0.3, 0.0 }, { 0.5, 0.0 } });
    select (0);
    auto& field = *tab->xEditor;
    const auto at = [&field] (float x) { return mouseEventOn (field, { x, 9.0f }, leftButton()); };

    field.mouseDown (at (10.0f));
    field.mouseDrag (at (110.0f)); // +0.4: to 0.5, breakpoint 2 pushed to 0.501
    pumpUntil ([this] { return xs()[1] > 0.4; }, 500);
    expectNear (xs(), { 0.5, 0.501, 0.502 });

    field.mouseDrag (at (35.0f)); // back to 0.2: breakpoint 2 returns to 0.3 from the press
    field.mouseUp (mouseEventOn (field, { 35.0f, 9.0f }, {}));
    pumpMessages (30);
    expectNear (xs(), { 0.2, 0.3, 0.5 }, 1e-5);
}

TEST_F (Wavefold, ButtonsAndFieldsFollowTheSelection)
{
    setPoints ({ { 0.2, 0.1 }, { 0.6, 0.5 } });
    select (0);
    EXPECT_FALSE (tab->delButton->isEnabled());
    EXPECT_TRUE (tab->addButton->isEnabled());

    setPoints ({ { 0.1, 0 }, { 0.2, 0 }, { 0.3, 0 }, { 0.4, 0 }, { 0.5, 0 }, { 0.6, 0 }, { 0.7, 0 }, { 0.8, 0 } });
    select (2);
    EXPECT_FALSE (tab->addButton->isEnabled());
    EXPECT_TRUE (tab->delButton->isEnabled());
    EXPECT_EQ (wavefoldSlotOf (*tab->xEditor), 51);
    EXPECT_EQ (wavefoldSlotOf (*tab->yEditor), 52);
    EXPECT_EQ (tab->xEditor->getCaption(), "wavefold xp 3");
    EXPECT_EQ (tab->yEditor->getCaption(), "wavefold yp 3");
    EXPECT_EQ (tab->numberLabel->getText(), "3");

    tab->addBreakpoint(); // eight: nothing, even when clicked while enabled
    EXPECT_EQ (list().getNumChildren(), 8);

    setPoints ({ { 0.1, 0 }, { 0.2, 0 }, { 0.3, 0 } });
    select (1);
    tab->deleteSelected();
    EXPECT_EQ (list().getNumChildren(), 2);
    EXPECT_FALSE (tab->xEditor->isVisible());
    EXPECT_FALSE (tab->delButton->isEnabled());
}

TEST_F (Wavefold, EveryXEditStartsFromItsOwnPositions)
{
    // A handle drag, then a wheel step, a reset and a typed value on the x field: each edit
    // pushes from the positions at its start, and tree and field agree after each.
    setPoints ({ { 0.1, 0.0 }, { 0.3, 0.0 }, { 0.5, 0.0 } });
    auto proxy = tab->getProxy();

    view().selectBreakpoint (1);
    view().moveBreakpoint (1, { 0.55, 0.0 });
    expectNear (xs(), { 0.1, 0.55, 0.551 });
    bench.undo().beginNewTransaction();

    // A wheel step of the field: the neighbour keeps 0.551, not the drag's snapshot 0.5.
    tab->xEditor->mouseWheelMove (mouseEventOn (*tab->xEditor, { 5.0f, 5.0f }), wheelDelta (-0.1f));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const double afterWheel = list().getChild (1).getProperty (PK::xp);
    EXPECT_LT (afterWheel, 0.55);
    expectNear (xs(), { 0.1, afterWheel, 0.551 });
    EXPECT_NEAR ((double) proxy.getProperty (PK::xp), afterWheel, 1e-9);

    // Typed values, as the popup value editor hands them to the field's label: each is one edit
    // of its own.
    const auto type = [this] (const juce::String& text) {
        tab->xEditor->getValueLabel().setText (text, juce::sendNotificationSync);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };
    const auto fieldShowsTree = [this] {
        const double x = list().getChild (1).getProperty (PK::xp);
        return tab->xEditor->getValueLabel().getText() == tab->xEditor->textForValue ((float) x);
    };

    type ("0.05");
    expectNear (xs(), { 0.049, 0.05, 0.551 });
    EXPECT_TRUE (fieldShowsTree());
    type ("0.6");
    expectNear (xs(), { 0.049, 0.6, 0.601 });
    EXPECT_NEAR ((double) proxy.getProperty (PK::xp), 0.6, 1e-6);
    EXPECT_TRUE (fieldShowsTree());

    // A reset of the field, by Alt-click and by Ctrl + right press: towards where the second
    // breakpoint of a new instance starts (1), as far as the third one leaves room.
    using Mods = juce::ModifierKeys;
    const Mods resets[] = { leftButton (Mods::altModifier), Mods (Mods::rightButtonModifier | Mods::ctrlModifier) };

    for (const auto& mods : resets)
    {
        type ("0.05");
        const auto start = xs();
        tab->xEditor->mouseDown (mouseEventOn (*tab->xEditor, { 5.0f, 5.0f }, mods));
        tab->xEditor->mouseUp (mouseEventOn (*tab->xEditor, { 5.0f, 5.0f }, mods.withoutMouseButtons()));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        const auto x = xs();
        EXPECT_NEAR (x[1], 0.999, 1e-6) << "the start value, less the third breakpoint's gap";
        EXPECT_NEAR (x[2], 1.0, 1e-6) << "the third breakpoint is pushed to the end";
        EXPECT_NEAR ((double) proxy.getProperty (PK::xp), x[1], 1e-9);
        EXPECT_TRUE (fieldShowsTree());
        EXPECT_NEAR (x[0], start[0], 1e-6) << "the left neighbour stays where the last edit left it";
    }
}

} // namespace
