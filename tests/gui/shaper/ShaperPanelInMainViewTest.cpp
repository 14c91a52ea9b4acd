// The shaper panel inside the product's editor as a host opens it: the tab of "shapertype" is
// what the pointer reaches and what the view draws, and an engine pick in the shown tab is
// undone by the view's Ctrl+Z.

#include "support/EditorFixture.h"

#include "gui/shaper/HarmonicTab.h"
#include "gui/shaper/SaturationTab.h"
#include "gui/shaper/StepsTab.h"
#include "gui/shaper/TubeTab.h"
#include "gui/shaper/WavefoldTab.h"
#include "gui/toolkit/ColourKeys.h"

#include <gtest/gtest.h>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

/** The pixels of the image inside `area` whose colour is `colour` within a small tolerance. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (std::abs (p.getRed() - colour.getRed()) < 8 && std::abs (p.getGreen() - colour.getGreen()) < 8
                && std::abs (p.getBlue() - colour.getBlue()) < 8)
                ++count;
        }

    return count;
}

TEST (ShaperPanelInTheMainView, TheShownTabTakesThePointerAndDrawsItsCurve)
{
    plkv::test::EditorHarness h;
    h.open();
    auto& view = h.view();
    auto& section = view.shaperSection;

    ASSERT_EQ (section.getParentComponent(), &view);
    EXPECT_TRUE (section.isVisible());

    // The curve is drawn thick in "dispsignal" across the input range the shaper has seen.
    auto range = h.params().getChildWithName (PK::shaperminmax);
    if (! range.isValid())
    {
        range = juce::ValueTree (PK::shaperminmax);
        h.params().appendChild (range, nullptr);
    }

    const auto signal = view.getSchemeColour (plkv::ColourKeys::dispsignal);
    const std::pair<int, juce::Component*> tabs[] = {
        { 0, section.harmonicTab.get() }, { 1, section.tubeTab.get() },     { 2, section.saturationTab.get() },
        { 3, section.stepsTab.get() },    { 4, section.wavefoldTab.get() },
    };

    for (const auto& [type, tab] : tabs)
    {
        h.params().setProperty (PK::shapertype, type, nullptr);
        ASSERT_EQ (section.getCurrentTab(), tab) << type;
        EXPECT_EQ (tab->getBounds(), juce::Rectangle<int> (0, 0, 202, 284)) << type;

        // A point on the curve area, in the view's coordinates, reaches the tab (no sibling
        // covers the panel) and lies inside the panel's area of the view.
        const juce::Point<int> onCurve { 55 + 70, 28 + 80 };
        auto* hit = view.getComponentAt (onCurve);
        EXPECT_TRUE (hit == tab || tab->isParentOf (hit)) << type << ": " << (hit != nullptr ? hit->getName() : "none");

        range.setProperty (GK::min, -1.0, nullptr);
        range.setProperty (GK::max, 1.0, nullptr);
        const auto image = h.renderView();
        EXPECT_GT (countPixels (image, { 55, 48, 148, 148 }, signal), 40) << type;
        range.setProperty (GK::min, 0.0, nullptr);
        range.setProperty (GK::max, 0.0, nullptr);
    }

    // Closing the editor with the wavefold tab shown frees every tab once (the sanitizer builds
    // and JUCE's leak detector report anything else).
    ASSERT_EQ (section.getCurrentTab(), section.wavefoldTab.get());
    h.close();
    EXPECT_FALSE (h.isOpen());
}

TEST (ShaperPanelInTheMainView, AnEnginePickInTheShownTabIsUndoneByCtrlZ)
{
    plkv::test::EditorHarness h;
    h.open();
    auto& view = h.view();
    auto& section = view.shaperSection;

    h.params().setProperty (PK::shapertype, 0, nullptr);
    h.undo().clearUndoHistory();
    auto* harmonic = section.harmonicTab.get();
    ASSERT_EQ (section.getCurrentTab(), harmonic);

    // The engine switch of the shown tab, as a pick in its menu.
    auto* engineSwitch = harmonic->getShaperTypeSwitch();
    ASSERT_NE (engineSwitch, nullptr);
    engineSwitch->setSelectedId (plkv::ShaperTab::shaperTypeIdOffset + 4, juce::sendNotificationSync);

    EXPECT_EQ (static_cast<int> (h.params().getProperty (PK::shapertype)), 4);
    EXPECT_EQ (section.getCurrentTab(), section.wavefoldTab.get());
    EXPECT_EQ (section.getNumChildComponents(), 1);

    // Every tab's switch follows, hidden ones included.
    plkv::test::pumpMessages (20);
    for (plkv::ShaperTab* tab : { (plkv::ShaperTab*) section.harmonicTab.get(), (plkv::ShaperTab*) section.tubeTab.get(),
                                  (plkv::ShaperTab*) section.saturationTab.get(), (plkv::ShaperTab*) section.stepsTab.get(),
                                  (plkv::ShaperTab*) section.wavefoldTab.get() })
        EXPECT_EQ (tab->getShaperTypeSwitch()->getSelectedId(), plkv::ShaperTab::shaperTypeIdOffset + 4);

    h.closeUndoStep();
    EXPECT_TRUE (view.keyPressed (plkv::test::commandKey ('z')));
    EXPECT_EQ (static_cast<int> (h.params().getProperty (PK::shapertype)), 0);
    EXPECT_EQ (section.getCurrentTab(), harmonic);
    EXPECT_EQ (section.getChildComponent (0), harmonic);
}

} // namespace
