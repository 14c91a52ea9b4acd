/*
 * Checks that one stored integer, visibleenvlfotab, decides which page sits in the page area and
 * which tab is lit. Tests either write that integer or click a tab, then read the area's child and
 * the lit tabs back. Pages are not rebuilt on a switch: the panel keeps the objects and changes
 * which one has a parent, so a hidden page keeps following its data. The last tests cover the
 * strip painted under the lit tab and the refresh tick of the meters.
 */
#include "ModPanelFixture.h"

namespace
{
using namespace plkv;
using PK = ProcessorKeySet;

class ModulatorPanel : public plkv::test::ModPanel
{
protected:
    // Returns null when no page is shown. The check for a second child uses EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    juce::Component* shownPage()
    {
        auto& area = *panel().pageArea;
        EXPECT_LE (area.getNumChildComponents(), 1);
        return area.getNumChildComponents() == 1 ? area.getChildComponent (0) : nullptr;
    }

    // Positions are returned instead of a count, so that a wrong tab and a second lit tab both
    // show in the comparison.
    std::vector<int> litTabXs()
    {
        std::vector<int> xs;
        for (auto* tab : panel().tabGroup.buttons)
            if (tab->getToggleState())
                xs.push_back (tab->getX());
        return xs;
    }
};

TEST_F (ModulatorPanel, TheStoredValueChoosesThePageAndTheLitTab)
{
    auto& p = panel();
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (457, 28, 227, 130));
    EXPECT_EQ (p.pageArea->getBounds(), juce::Rectangle<int> (0, 22, 227, 108));
    EXPECT_EQ (p.lfoTabB->getBounds(), juce::Rectangle<int> (183, 0, 44, 22));

    // The stored values do not follow the order on screen: value 4 has its tab at 95, between
    // those of 1 and 2. Values without a page, 9 and -1, leave the area empty and no tab lit.
    const std::tuple<int, juce::Component*, std::vector<int>> cases[] {
        { 4, p.dynPageB.get(), { 95 } }, { 1, p.dynPageA.get(), { 51 } },  { 2, p.lfoPageA.get(), { 139 } },
        { 3, p.lfoPageB.get(), { 183 } }, { 0, p.knobPage.get(), { 0 } }, { 9, nullptr, {} },
        { -1, nullptr, {} },
    };

    for (const auto& [value, page, tabs] : cases)
    {
        params().setProperty (PK::visibleenvlfotab, value, nullptr);
        EXPECT_EQ (shownPage(), page) << value;
        EXPECT_EQ (litTabXs(), tabs) << value;

        if (page != nullptr)
        {
            EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, 0, 227, 108));
        }
    }

    // A missing property counts as 0 and shows the knob page, unlike a stored value that is out of
    // range.
    params().removeProperty (PK::visibleenvlfotab, nullptr);
    EXPECT_EQ (shownPage(), p.knobPage.get());
    EXPECT_EQ (litTabXs(), std::vector<int> { 0 });

    EXPECT_EQ (p.dynTabB->getButtonText(), juce::String::fromUTF8 ("DYN\xe2\x80\x89" "B"));
    EXPECT_FALSE (p.knobsTab->insetLeft);
    EXPECT_TRUE (p.knobsTab->insetTop && p.knobsTab->insetRight && p.knobsTab->insetBottom);
    EXPECT_TRUE (p.lfoTabA->insetLeft && p.lfoTabA->insetTop && p.lfoTabA->insetRight && p.lfoTabA->insetBottom);
}

TEST_F (ModulatorPanel, ATabClickIsOneUndoStepAndASecondClickAddsNone)
{
    auto& p = panel();
    params().setProperty (PK::visibleenvlfotab, 0, nullptr);
    undo().clearUndoHistory();

    plkv::test::click (*p.lfoTabA);
    EXPECT_EQ (static_cast<int> (params().getProperty (PK::visibleenvlfotab)), 2);
    EXPECT_EQ (shownPage(), p.lfoPageA.get());
    // Closing the step before counting keeps a later write from joining it unseen.
    h.closeUndoStep();
    EXPECT_EQ (plkv::test::countUndoSteps (undo()), 1);

    // Clicking the lit tab must neither add a step nor switch the tab off.
    plkv::test::click (*p.lfoTabA);
    h.closeUndoStep();
    EXPECT_EQ (plkv::test::countUndoSteps (undo()), 1);
    EXPECT_TRUE (p.lfoTabA->getToggleState());

    undo().undo();
    EXPECT_EQ (shownPage(), p.knobPage.get());
    EXPECT_EQ (litTabXs(), std::vector<int> { 0 });
}

TEST_F (ModulatorPanel, SwitchingBackShowsTheSamePageObjectWithItsState)
{
    auto& p = panel();
    params().setProperty (PK::visibleenvlfotab, 2, nullptr);
    // A plain pointer is enough, since the panel still owns the page after it has left the area.
    auto* first = shownPage();
    params().setProperty (PK::visibleenvlfotab, 3, nullptr);
    EXPECT_NE (shownPage(), first);
    EXPECT_EQ (first->getParentComponent(), nullptr);
    lfo (0).setProperty (GlobalKeySet::type, 2, nullptr); // edited while hidden
    params().setProperty (PK::visibleenvlfotab, 2, nullptr);
    EXPECT_EQ (shownPage(), first);
    EXPECT_TRUE (p.lfoPageA->sqrButton->getToggleState());
}

TEST_F (ModulatorPanel, TheJointStripLiesUnderTheLitTab)
{
    auto& p = panel();
    editor().colourScheme->setColour (ColourKeys::backgroundtop, juce::Colour (0xff102030));
    params().setProperty (PK::visibleenvlfotab, 4, nullptr);

    // The panel's own paint: no children, so only the strip.
    juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
    {
        // The graphics context lives in its own scope so that drawing is finished before pixels
        // are read.
        juce::Graphics g (image);
        p.paint (g);
    }

    // The tab for value 4 is 44 wide from x = 95, so its columns are 95 to 138. The strip covers
    // two rows on each side of the border at y = 22 and nothing beyond.
    for (int y : { 20, 21, 22, 23 })
    {
        EXPECT_EQ (image.getPixelAt (95, y).getARGB(), 0xff102030u) << y;
        EXPECT_EQ (image.getPixelAt (138, y).getARGB(), 0xff102030u) << y;
        EXPECT_EQ (image.getPixelAt (94, y).getAlpha(), 0) << y;
        EXPECT_EQ (image.getPixelAt (139, y).getAlpha(), 0) << y;
    }

    EXPECT_EQ (image.getPixelAt (100, 19).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 24).getAlpha(), 0);
}

TEST_F (ModulatorPanel, TheRefreshTickAdvancesOnlyTheShownDynamicsMeter)
{
    double now = 100.0;
    // While this object lives, the meters take their time from the variable above, so the fall
    // does not depend on real time.
    const MeterClock::ScopedSource clock ([&now] { return now; });
    auto& p = panel();

    for (int b : { 0, 1 })
    {
        // Going from full level to zero leaves a peak at 0 dB that can start to fall.
        band (b).setProperty (GlobalKeySet::insignal, 1.0, nullptr);
        band (b).setProperty (GlobalKeySet::insignal, 0.0, nullptr);
    }

    params().setProperty (PK::visibleenvlfotab, 1, nullptr);
    now += 0.5 + 0.5; // past the hold: 0.5 s of fall at 60 dB/s
    // Both bands received the same input, so the tick alone makes the difference: the shown page
    // drops to -30 dB and the hidden one stays at 0.
    view().refreshTick();
    EXPECT_NEAR (p.dynPageA->meterSlider->meter->displayedPeak[0], -30.0f, 0.5f);
    EXPECT_NEAR (p.dynPageB->meterSlider->meter->displayedPeak[0], 0.0f, 0.01f);
}

} // namespace
