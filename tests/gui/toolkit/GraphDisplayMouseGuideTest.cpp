/*
 * Checks the mouse guides of a frequency display: small read-outs that follow the pointer along
 * one axis each. Mouse events only store a new value and mark it as pending; the read-out moves,
 * appears or hides when the owner calls applyPending, unless deferral is switched off. The fixture
 * feeds the same events to a frequency guide and a level guide and then applies both. Fixed
 * positions set on the display override the pointer, and update places a guide again from its
 * stored value after an axis changes.
 */
#include "GraphInteractionTestSupport.h"
#include "support/EditorFixture.h"

#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/GraphDisplayMouseGuide.h"

#include <gtest/gtest.h>

namespace
{
using plkv::GraphDisplayMouseGuide;
using MK = juce::ModifierKeys;

/** A 400 x 200 frequency display (30 Hz .. 21 kHz, levels A -40..40 and B -80..0 dB) with a
    frequency guide along its bottom and a level guide for axis A at its right edge. */
struct MouseGuides : public ::testing::Test
{
    // The display's main level axis is B while the level guide is built on A, so a guide that used
    // the display's axis and not its own would give wrong values here.
    MouseGuides()
    {
        display.setSize (400, 200);
        display.xAxis = &display.frequencyAxis;
        display.yAxis = &display.levelAxisB;
        // The read-outs get their fixed coordinate here: y = 187 for the frequency one and x = 380
        // for the level one.
        frequencyGuide.readout->setBounds (0, 187, 28, 13);
        levelGuide.readout->setBounds (380, 0, 20, 12);
    }

    // Calls the handlers directly on both guides. The point is relative to the given component,
    // which may be a child of the display.
    void move (juce::Component& c, juce::Point<float> p)
    {
        const auto e = plkv::test::makeMouseEvent (c, p, {}, p);
        frequencyGuide.mouseMove (e);
        levelGuide.mouseMove (e);
    }

    void enter()
    {
        const auto e = plkv::test::makeMouseEvent (display, {}, {}, {});
        frequencyGuide.mouseEnter (e);
        levelGuide.mouseEnter (e);
    }

    void exit()
    {
        const auto e = plkv::test::makeMouseEvent (display, {}, {}, {});
        frequencyGuide.mouseExit (e);
        levelGuide.mouseExit (e);
    }

    // Stands in for the owner's regular tick.
    void applyPending()
    {
        frequencyGuide.applyPending();
        levelGuide.applyPending();
    }

    /** The pixel of the guide mark in the display. */
    static float markX (const GraphDisplayMouseGuide& g) { return g.readout->centre.x - g.readout->offset.x; }
    // The read-out sits beside its mark, so the offset is taken off its centre to get the mark
    // back.
    static float markY (const GraphDisplayMouseGuide& g) { return g.readout->centre.y - g.readout->offset.y; }

    plkv::test::ScopedGui gui;
    // Declared before the guides, because they take references to it and to its axes and must be
    // destroyed first.
    plkv::FreqDisplay display;
    GraphDisplayMouseGuide frequencyGuide { display, display.frequencyAxis, false };
    GraphDisplayMouseGuide levelGuide { display, display.levelAxisA, true };
};

TEST_F (MouseGuides, ReadoutsAreHiddenChildrenOfTheDisplayThatTakeNoClicks)
{
    for (auto* g : { &frequencyGuide, &levelGuide })
    {
        EXPECT_EQ (g->readout->getParentComponent(), &display);
        EXPECT_FALSE (g->readout->isVisible());
        // Preset to true, so the false values below can only come from the call.
        bool self = true, children = true;
        g->readout->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }

    EXPECT_EQ (frequencyGuide.readout->getKind(), 6);
    EXPECT_EQ (levelGuide.readout->getKind(), 5);
    EXPECT_EQ (frequencyGuide.readout->offset, juce::Point<float> (13.0f, 0.0f));
    EXPECT_EQ (levelGuide.readout->offset, juce::Point<float> (0.0f, 5.0f));

    // Built with their own sizes before the owner lays them out.
    plkv::FreqDisplay other;
    // The last argument is false for a guide along x and true for one along y.
    GraphDisplayMouseGuide a { other, other.frequencyAxis, false }, b { other, other.levelAxisB, true };
    EXPECT_EQ (a.readout->getBounds().getWidth(), 28);
    EXPECT_EQ (a.readout->getBounds().getHeight(), 16);
    EXPECT_EQ (b.readout->getBounds().getWidth(), 17);
    EXPECT_EQ (b.readout->getBounds().getHeight(), 12);
}

TEST_F (MouseGuides, TheReadoutsFollowTheMouseOnlyWhenTheOwnerAppliesTheChanges)
{
    enter();
    move (display, { 200.0f, 100.0f });
    EXPECT_FALSE (frequencyGuide.readout->isVisible()) << "nothing visible before applyPending";
    EXPECT_TRUE (frequencyGuide.updatePending);

    applyPending();
    EXPECT_TRUE (frequencyGuide.readout->isVisible());
    EXPECT_TRUE (levelGuide.readout->isVisible());
    EXPECT_FALSE (frequencyGuide.updatePending);
    // The value comes from the axis itself, so the check holds whatever scale the axis uses.
    EXPECT_NEAR (frequencyGuide.readout->value.x, display.frequencyAxis.toValue (200.0f), 1e-9);
    EXPECT_NEAR (levelGuide.readout->value.y, 0.0, 1e-9); // the middle of -40..40
    EXPECT_NEAR (markX (frequencyGuide), 200.0f, 1e-3f);
    EXPECT_NEAR (markY (levelGuide), 100.0f, 1e-3f);

    // A vertical value axis ignores x: the read-out keeps the x its owner gave it.
    EXPECT_EQ (levelGuide.readout->getX(), 380);
    // The mark is at 100, the offset moves the centre to 105, and half the height of 12 is taken
    // off, giving 99.
    EXPECT_EQ (levelGuide.readout->getY(), 100 + 5 - 6);
    // A horizontal one keeps its y.
    EXPECT_EQ (frequencyGuide.readout->getY(), 187);
}

TEST_F (MouseGuides, AMoveToTheSameValuesLeavesNothingPending)
{
    enter();
    move (display, { 120.0f, 40.0f });
    applyPending();

    // Repeating a position must not ask for another update, which spares the owner needless
    // repaints.
    move (display, { 120.0f, 40.0f });
    EXPECT_FALSE (frequencyGuide.updatePending);
    EXPECT_FALSE (levelGuide.updatePending);

    // A drag behaves as a move, and events of children arrive in display coordinates.
    juce::Component child;
    // The child's corner at (100, 20) is what has to be added to its event positions.
    child.setBounds (100, 20, 50, 50);
    display.addAndMakeVisible (child);
    const auto e = plkv::test::makeMouseEvent (child, { 20.0f, 20.0f }, MK::leftButtonModifier, { 20.0f, 20.0f });
    frequencyGuide.mouseDrag (e);
    EXPECT_FALSE (frequencyGuide.updatePending) << "(20, 20) in the child is (120, 40) in the display";

    // Ten pixels further right in the child is x = 130 in the display, so the frequency changes
    // and the guide becomes pending again.
    move (child, { 30.0f, 20.0f });
    EXPECT_TRUE (frequencyGuide.updatePending);
    applyPending();
    EXPECT_NEAR (markX (frequencyGuide), 130.0f, 1e-3f);
    display.removeChildComponent (&child);
}

TEST_F (MouseGuides, FixedGuidePositionsOverrideTheMouseUntilClearedAndUpdated)
{
    enter();
    move (display, { 300.0f, 150.0f });
    applyPending();

    // The two directions have separate flags and positions: x fixes the frequency guide and y the
    // level guide.
    display.guideFixX = display.guideFixY = true;
    display.guideFixedX = 80.0f;
    display.guideFixedY = 30.0f;
    // The pointer moves while the positions are fixed, and the marks must go to 80 and 30 and not
    // to 310 and 160.
    move (display, { 310.0f, 160.0f });
    applyPending();
    EXPECT_NEAR (markX (frequencyGuide), 80.0f, 1e-3f);
    EXPECT_NEAR (markY (levelGuide), 30.0f, 1e-3f);

    // Released: update re-places both from the stored values; the mouse takes over again.
    display.guideFixX = display.guideFixY = false;
    // Kept to show that update places the guide again without altering its value.
    const auto stored = levelGuide.guideValue;
    frequencyGuide.update();
    levelGuide.update();
    EXPECT_TRUE (levelGuide.updatePending) << "pending even though the value did not change";
    applyPending();
    EXPECT_EQ (levelGuide.guideValue, stored);
    // Releasing the fix does not make the guides jump to the pointer. They wait for the next move.
    EXPECT_NEAR (markX (frequencyGuide), 80.0f, 1e-3f);
    EXPECT_NEAR (markY (levelGuide), 30.0f, 1e-3f);
    EXPECT_TRUE (levelGuide.readout->isVisible());

    move (display, { 310.0f, 160.0f });
    applyPending();
    EXPECT_NEAR (markX (frequencyGuide), 310.0f, 1e-3f);
    EXPECT_NEAR (markY (levelGuide), 160.0f, 1e-3f);
}

TEST_F (MouseGuides, UpdateFollowsAZoomOfTheGuidesOwnAxis)
{
    // The display's main level axis is B; this guide shows A. A zoom of A keeps the value and
    // moves its mark.
    enter();
    move (display, { 50.0f, 50.0f });
    applyPending();
    // On -40 to 40 over 200 px, y = 50 is 40 - 80 * 50 / 200 = 20.
    EXPECT_NEAR (levelGuide.guideValue.y, 20.0, 1e-9);

    // The order matters: change the limit, let the axis recompute, then have the guide place
    // itself from the axis.
    display.levelAxisA.minimum = 0.0;
    display.levelAxisA.update();
    levelGuide.update();
    applyPending();
    EXPECT_NEAR (levelGuide.guideValue.y, 20.0, 1e-9);
    // On the new span of 0 to 40, the value 20 lies in the middle, so the mark moves from 50 to
    // 100.
    EXPECT_NEAR (markY (levelGuide), 100.0f, 1e-3f);
}

// Enter and exit both happen before the changes are applied, so only the final state counts and
// the read-out must not flash up.
TEST_F (MouseGuides, EnteringAndLeavingBeforeTheOwnersTickLeavesTheReadoutHidden)
{
    enter();
    move (display, { 200.0f, 100.0f });
    exit();
    applyPending();
    EXPECT_FALSE (frequencyGuide.readout->isVisible());
    EXPECT_FALSE (levelGuide.readout->isVisible());

    // A second enter while inside changes nothing; leaving twice neither.
    enter();
    applyPending();
    // The guide is already inside, so a repeated enter must leave nothing pending.
    enter();
    EXPECT_FALSE (frequencyGuide.updatePending);
    exit();
    exit();
    applyPending();
    EXPECT_FALSE (frequencyGuide.readout->isVisible());
}

TEST_F (MouseGuides, WithoutDeferredUpdatesEveryChangeShowsAtOnce)
{
    // Each handler now applies its change itself, and no call of applyPending is needed in this
    // test.
    frequencyGuide.deferUpdates = false;
    frequencyGuide.mouseEnter (plkv::test::makeMouseEvent (display, {}, {}, {}));
    EXPECT_TRUE (frequencyGuide.readout->isVisible());

    frequencyGuide.mouseMove (plkv::test::makeMouseEvent (display, { 90.0f, 10.0f }, {}, {}));
    EXPECT_FALSE (frequencyGuide.updatePending);
    EXPECT_NEAR (markX (frequencyGuide), 90.0f, 1e-3f);

    frequencyGuide.mouseExit (plkv::test::makeMouseEvent (display, {}, {}, {}));
    EXPECT_FALSE (frequencyGuide.readout->isVisible());
}

TEST_F (MouseGuides, DestroyingAGuideRemovesItsReadoutAndListener)
{
    auto guide = std::make_unique<GraphDisplayMouseGuide> (display, display.levelAxisB, true);
    // Counted after the guide is built, so its read-out is included. The fixture's own two guides
    // stay, and exactly one child must go.
    const int children = display.getNumChildComponents();
    guide.reset();
    EXPECT_EQ (display.getNumChildComponents(), children - 1);
}

} // namespace
