#include "WidgetFixture.h"

#include "gui/toolkit/Knob.h"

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

    const auto stateBefore = bench.processor().state.toXmlString();

    plkv::kvKnobVT* gain = nullptr;

    for (auto* child : section->getChildren())
        if (auto* k = dynamic_cast<plkv::kvKnobVT*> (child); k != nullptr && k->getName() == "gain")
            gain = k;

    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getTree(), bench.scratch());

    const double before = bench.scratch()["gain"];
    gain->mouseWheelMove (mouseEventOn (*gain, { 10.0f, 10.0f }), plkv::test::wheelDelta (1.0f));
    EXPECT_GT (static_cast<double> (bench.scratch()["gain"]), before);
    EXPECT_EQ (bench.processor().state.toXmlString(), stateBefore);

    // The whole page draws, at the scales the screenshot command offers.
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto picture = plkv::test::renderToImage (gallery, scale);
        EXPECT_EQ (picture.getWidth(), juce::roundToInt (gallery.getWidth() * scale));
    }
}

} // namespace
