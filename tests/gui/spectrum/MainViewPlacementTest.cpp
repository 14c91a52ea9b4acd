#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "gui/editor/TornelGUI.h"

#include <gtest/gtest.h>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

// The band panel and the SPECTRUM page inside the product's editor as a host opens it.
TEST (SpectrumInTheMainView, PanelAndPageSitInTheirPlacesAndTheTickGlidesTheRange)
{
    plkv::test::EditorHarness h;
    h.open();
    auto& view = h.view();

    EXPECT_EQ (view.filterPanel.getBounds(), juce::Rectangle<int> (258, 28, 198, 130));
    EXPECT_EQ (view.filterPanel.getParentComponent(), &view);
    EXPECT_EQ (view.filterPanel.typeMenu.getNumItems(), 13) << "the main view's filter factory fills the type menu";

    h.params().setProperty (PK::widescopetab, 0, nullptr);
    EXPECT_EQ (view.spectrumSection.getParentComponent(), &view.bottomPanel);
    EXPECT_EQ (view.spectrumSection.getBounds(), juce::Rectangle<int> (0, 0, 322, 131));

    auto& spectrum = *view.spectrumSection.view;
    double now = 0.0;
    spectrum.clockMs = [&now] { return now; };

    auto analyzer = view.stateTree.getChildWithName ("analyzer");
    ASSERT_TRUE (analyzer.isValid());
    analyzer.setProperty (GK::filterviewrange, 40.0, nullptr);
    now = 125.0;
    h.tick();
    EXPECT_NEAR (spectrum.getFilterAxis().maximum, 30.0, 1.0e-4);
    now = 250.0;
    h.tick();
    EXPECT_DOUBLE_EQ (spectrum.getFilterAxis().maximum, 40.0);
}

} // namespace
