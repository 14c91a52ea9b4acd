/*
 * Checks the gallery's "Value widgets" section in two passes. First a wheel turn on the gain knob
 * must change the scratch tree and leave the processor's state untouched. Then the page is
 * rendered at two scales, and the text found inside each value label's area is compared with what
 * the label holds.
 */
#include "WidgetFixture.h"

#include "support/RenderedText.h"

#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/UiFonts.h"

#include <gtest/gtest.h>

namespace
{
using plkv::test::mouseEventOn;

TEST (Gallery, ShowsTheValueWidgetsBoundToItsScratchTreeOnly)
{
    plkv::test::WidgetBench bench (true);
    auto& gallery = bench.gallery();

    auto* section = gallery.findSection ("Value widgets");
    ASSERT_NE (section, nullptr);
    EXPECT_GE (gallery.getWidth(), section->getWidth());
    EXPECT_GE (gallery.getHeight(), section->getBottom());

    // A full XML snapshot, so a change anywhere in the processor's state shows up in the later
    // comparison.
    const auto stateBefore = bench.processor().state.toXmlString();

    plkv::kvKnobVT* gain = nullptr;

    for (auto* child : section->getChildren())
        if (auto* k = dynamic_cast<plkv::kvKnobVT*> (child); k != nullptr && k->getName() == "gain")
            gain = k;

    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getTree(), bench.scratch());

    const double before = bench.scratch()["gain"];
    // A positive wheel delta must raise the value. The exact step is left open.
    gain->mouseWheelMove (mouseEventOn (*gain, { 10.0f, 10.0f }), plkv::test::wheelDelta (1.0f));
    EXPECT_GT (static_cast<double> (bench.scratch()["gain"]), before);
    EXPECT_EQ (bench.processor().state.toXmlString(), stateBefore);

    // The page shows its widgets' values: every choice and drag label reads its whole text in its
    // own place, and at 200 % (the screenshot command's other scale) the same text twice as large.
    std::vector<juce::Label*> valueLabels;

    for (auto* child : section->getChildren())
    {
        // A combo box draws its choice through a child juce::Label, so that child is collected and
        // not the box.
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            for (auto* c : box->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (c))
                    valueLabels.push_back (label);

        if (auto* dragLabel = dynamic_cast<plkv::DragLabelVT*> (child))
            valueLabels.push_back (&dragLabel->getValueLabel());
    }

    // Guards the loop below, which would pass without checking anything if no labels were found.
    ASSERT_GE (valueLabels.size(), 7u);
    const auto once = plkv::test::renderTexts (gallery, 1.0f);
    const auto twice = plkv::test::renderTexts (gallery, 2.0f);

    for (auto* label : valueLabels)
    {
        // Rendered runs carry ligatures and the comparison ignores spaces, so the label's text is
        // brought into the same form first.
        const auto expected = plkv::test::withoutSpaces (plkv::withLigatures (label->getText()));
        const auto area = plkv::test::deviceArea (gallery, *label);
        // The area is measured at scale 1, so it is doubled to look up the same label in the
        // larger rendering.
        const auto small = plkv::test::runsIn (once, area);
        const auto large = plkv::test::runsIn (twice, area * 2.0f);

        EXPECT_EQ (plkv::test::textIn (once, area), expected) << label->getText();
        EXPECT_EQ (plkv::test::textIn (twice, area * 2.0f), expected) << label->getText();
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ (small.size(), large.size()) << label->getText();

        for (size_t i = 0; i < small.size(); ++i)
        {
            EXPECT_NEAR (large[i].height, 2.0f * small[i].height, 1.0e-3f) << label->getText();
            // Positions may differ by up to a pixel between the scales, while heights must double
            // almost exactly.
            EXPECT_NEAR (large[i].area.getX(), 2.0f * small[i].area.getX(), 1.0f) << label->getText();
        }
    }
}

} // namespace
