/*
 * Sends mouse events to the transparent-to-layout cover of a DragDistributionContainer and checks
 * which of its items receive them. The container takes over controls from its parent, grows around
 * them and keeps the cover on top, so one drag can pass across several controls. Loggers record
 * each forwarded event in one shared list, which fixes the order across controls. The final test
 * uses real sliders bound to a tree and follows a sweep through to the stored values and the undo
 * history.
 */
#include "WidgetFixture.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/toolkit/DragDistributionContainer.h"
#include "gui/toolkit/LinearSlider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace
{
using namespace plkv;
using plkv::test::leftButton;
using plkv::test::mouseEventOn;
using plkv::test::settle;

/** A control that logs the events it gets, with their positions in its own coordinates. */
struct Logger : public juce::Component,
                public juce::TooltipClient
{
    // The list is held by reference and shared, so it has to outlive each Logger that writes to
    // it.
    Logger (const juce::String& n, juce::StringArray& sharedLog) : log (sharedLog) { setName (n); }

    void note (const char* what, const juce::MouseEvent& e)
    {
        // A forwarded event must name the control as its component, not the cover, or its position
        // would be read in the wrong coordinates.
        EXPECT_EQ (e.eventComponent, this);
        log.add (getName() + " " + what + " " + juce::String (e.getPosition().x) + "," + juce::String (e.getPosition().y));
    }

    void mouseMove (const juce::MouseEvent& e) override { note ("move", e); }
    void mouseEnter (const juce::MouseEvent& e) override { note ("enter", e); }
    void mouseExit (const juce::MouseEvent& e) override { note ("exit", e); }
    void mouseDown (const juce::MouseEvent& e) override { note ("down", e); }
    void mouseDrag (const juce::MouseEvent& e) override { note ("drag", e); }
    void mouseUp (const juce::MouseEvent& e) override { note ("up", e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { note ("double", e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { note ("wheel", e); }
    juce::String getTooltip() override { return "tip " + getName(); }

    juce::StringArray& log;
};

struct DragRow : public ::testing::Test
{
    void SetUp() override
    {
        bench.add (parent, { 0, 0, 300, 200 });
        parent.addAndMakeVisible (container);
        // The bounds are given in the parent's coordinates. In the container's they become x = 2
        // to 14 for the first and 22 to 34 for the second, with a gap of 8 px between, which the
        // pointer positions below rely on.
        a.setBounds (10, 20, 12, 100);
        b.setBounds (30, 20, 12, 100);
        parent.addAndMakeVisible (a);
        parent.addAndMakeVisible (b);
        // The items are already children of the parent at this point; addItem() moves them into
        // the container and converts their bounds.
        container.addItem (&a);
        container.addItem (&b);
    }

    /** An event on the cover at a point in the container's coordinates. */
    juce::MouseEvent at (int x, int y, juce::ModifierKeys mods = leftButton())
    {
        return mouseEventOn (container.getCover(), { static_cast<float> (x), static_cast<float> (y) }, mods);
    }

    plkv::test::WidgetBench bench;
    juce::Component parent;
    DragDistributionContainer container;
    // Declared before the two loggers that refer to it, so it is destroyed after them.
    juce::StringArray log;
    Logger a { "a", log }, b { "b", log };
};

TEST_F (DragRow, GrowsAroundItsItemsWithoutMovingThemOnScreen)
{
    // The items together cover (10, 20) to (42, 120), and a margin of 2 px on each side gives this
    // rectangle.
    EXPECT_EQ (container.getBounds(), juce::Rectangle<int> (8, 18, 36, 104));
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (2, 2, 12, 100));
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (22, 2, 12, 100));
    EXPECT_EQ (container.getCover().getBounds(), juce::Rectangle<int> (0, 0, 36, 104));
    EXPECT_EQ (a.getParentComponent(), &container);
    EXPECT_EQ (container.getNumItems(), 2);

    // The cover stays on top of items added later, which may also lie up and left of the others.
    Logger c ("c", log);
    c.setBounds (0, 5, 5, 5);
    parent.addAndMakeVisible (c);
    container.addItem (&c);
    // The new union starts at (0, 5), so with the margin the container moves up and left. The
    // other items need new local bounds to stay where they are in the parent.
    EXPECT_EQ (container.getBounds(), juce::Rectangle<int> (-2, 3, 46, 119));
    EXPECT_EQ (parent.getLocalArea (&container, a.getBounds()), juce::Rectangle<int> (10, 20, 12, 100));
    // JUCE draws the last child on top and offers it the mouse first, so the cover has to be last
    // to catch the events.
    EXPECT_EQ (container.getChildren().getLast(), &container.getCover());
    // This logger is local to the test and ends before the fixture's container does.
    container.removeChildComponent (&c);
}

TEST_F (DragRow, ASweepEndsThePressOnOneControlAndStartsItOnTheNext)
{
    auto& cover = container.getCover();
    cover.mouseDown (at (5, 50));
    cover.mouseDrag (at (8, 52));
    cover.mouseDrag (at (18, 54)); // over the gap: still the first
    // The press has not found another control yet, so the first one keeps receiving drags outside
    // its bounds, at x = 18 - 2 = 16.
    cover.mouseDrag (at (25, 56)); // over the second
    cover.mouseDrag (at (27, 58));
    cover.mouseUp (at (27, 58, {}));

    // The first control is released at its last drag position, 16,52, not at the new one, so the
    // position over its neighbour can't change its value. Its exit carries the new point, 25 - 2 =
    // 23. The second gets enter, down and drag at one point, so it sees a complete press.
    const juce::StringArray expected { "a down 3,48", "a drag 6,50", "a drag 16,52", "a up 16,52", "a exit 23,54",
                                       "b enter 3,54", "b down 3,54", "b drag 3,54", "b drag 5,56", "b up 5,56" };
    EXPECT_EQ (log, expected) << log.joinIntoString (" | ");
    EXPECT_EQ (cover.getDragTarget(), nullptr);
}

TEST_F (DragRow, ComingBackStartsANewPressAndMovesWithoutAPressGiveNoEnterOrExit)
{
    auto& cover = container.getCover();
    cover.mouseDown (at (5, 50));
    cover.mouseDrag (at (25, 50));
    // The way back is treated like any other change of control: the second gets its exit at 5 - 22
    // = -17, left of its own edge, and the first a new press.
    cover.mouseDrag (at (5, 50));
    cover.mouseUp (at (5, 50, {}));

    EXPECT_EQ (log.joinIntoString (" | "), "a down 3,48 | a up 3,48 | a exit 23,48 | b enter 3,48 | b down 3,48 | b drag 3,48"
                                           " | b up 3,48 | b exit -17,48 | a enter 3,48 | a down 3,48 | a drag 3,48 | a up 3,48");

    log.clear();
    // Without a press only the control under the pointer is told, and the gap at x = 18 gives no
    // event.
    cover.mouseMove (at (5, 50, {}));
    cover.mouseMove (at (25, 50, {}));
    cover.mouseMove (at (18, 50, {}));
    EXPECT_EQ (log.joinIntoString (" | "), "a move 3,48 | b move 3,48");

    log.clear();
    cover.mouseDoubleClick (at (25, 50, {}));
    cover.mouseWheelMove (at (5, 50, {}), plkv::test::wheelDelta (1.0f));
    EXPECT_EQ (log.joinIntoString (" | "), "b double 3,48 | a wheel 3,48");
}

TEST_F (DragRow, TheHoveredControlAnswersForTooltipAndHostParameter)
{
    ASSERT_NE (bench.show(), nullptr);
    a.getProperties().set (GlobalKeySet::parameterid, 12);
    b.getProperties().set (GlobalKeySet::parameterid, 13);

    // A tooltip request brings no mouse event with it, so this test moves the real pointer, which
    // needs a window on screen.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto screenOf = [&] (juce::Component& c) { return c.localPointToGlobal (juce::Point<int> (6, 50)).toFloat(); };

    mouse.setScreenPosition (screenOf (b));
    settle (20);

    // Some systems do not let a program place the pointer. The answers below would then depend on
    // where it happens to be, so the test is skipped.
    if (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition() != screenOf (b))
        GTEST_SKIP() << "the pointer cannot be moved on this display";

    EXPECT_EQ (container.getCover().getTooltip(), "tip b");
    // The gallery is asked about the cover and still gets the id stored on the hovered control.
    EXPECT_EQ (bench.gallery().getControlParameterIndex (container.getCover()), 13);

    mouse.setScreenPosition (screenOf (a));
    settle (20);
    EXPECT_EQ (container.getCover().getTooltip(), "tip a");
    EXPECT_EQ (bench.gallery().getControlParameterIndex (container.getCover()), 12);

    // Over the gap between them, no press running: nothing.
    mouse.setScreenPosition (container.localPointToGlobal (juce::Point<int> (18, 50)).toFloat());
    settle (20);
    EXPECT_EQ (container.getCover().getTooltip(), "");
    EXPECT_EQ (bench.gallery().getControlParameterIndex (container.getCover()), -1);
}

TEST (DragRowOfSliders, ASweepSetsEachSliderToTheValueUnderThePointerInOneUndoStep)
{
    plkv::test::WidgetBench bench;
    juce::Component row;
    bench.add (row, { 0, 0, 400, 300 });

    DragDistributionContainer container;
    row.addAndMakeVisible (container);

    std::array<std::unique_ptr<kvSlider2VT>, 8> sliders;

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        auto& s = sliders[i];
        // The name also serves as the property key, so each slider has its own value in the shared
        // node.
        s = std::make_unique<kvSlider2VT> ("h" + juce::String (i + 1) + " level");
        s->setBounds (10 + 24 * static_cast<int> (i), 10, 20, 200);
        // Set before attaching, so each slider starts from the -80 that undo has to bring back.
        bench.scratch().setProperty (s->getName(), -80.0, nullptr);
        s->attachWithParamRange (bench.scratch(), s->getName(), &pr::harmonicLevel, &bench.undo());
        row.addAndMakeVisible (*s);
        container.addItem (s.get());
    }

    bench.undo().clearUndoHistory();

    // Across the row from left to right, the pointer 20 px lower over each next slider.
    auto& cover = container.getCover();
    const auto pointFor = [&] (size_t i) {
        const auto& s = *sliders[i];
        // After addItem() the bounds are relative to the container, whose origin the cover shares.
        // The point is in the middle of the 20 px width, and y runs from 20 to 160 within the
        // slider.
        return juce::Point<float> (static_cast<float> (s.getX() + 10), static_cast<float> (s.getY() + 20 + 20 * static_cast<int> (i)));
    };

    cover.mouseDown (mouseEventOn (cover, pointFor (0), leftButton()));

    // One drag for each slider: each ends the press on the previous slider and starts one on the
    // next.
    for (size_t i = 1; i < sliders.size(); ++i)
        cover.mouseDrag (mouseEventOn (cover, pointFor (i), leftButton()));

    cover.mouseUp (mouseEventOn (cover, pointFor (sliders.size() - 1)));
    settle (20);

    // A slider's click enters the history once it can no longer become a double-click.
    ASSERT_TRUE (plkv::test::pumpUntil ([&] {
        return std::none_of (sliders.begin(), sliders.end(), [] (const auto& s) { return s->isHoldingClick(); });
    }, 20000));

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        // y in the slider: 20 + 20 i, on a track from 4 to 196.
        const float q = 1.0f - (20.0f + 20.0f * static_cast<float> (i) - 4.0f) / 192.0f;
        EXPECT_NEAR (static_cast<double> (bench.scratch()[sliders[i]->getName()]), pr::harmonicLevel.convertFrom0to1 (q), 1.0e-4)
            << sliders[i]->getName();
    }

    // Eight separate presses, but one gesture for the user: a single undo has to bring all eight
    // sliders back.
    EXPECT_EQ (plkv::test::countUndoSteps (bench.undo()), 1);
    bench.undo().undo();

    for (auto& s : sliders)
        EXPECT_EQ (static_cast<double> (bench.scratch()[s->getName()]), -80.0);
}

} // namespace
