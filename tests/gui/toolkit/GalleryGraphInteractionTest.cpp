/*
 * Builds the gallery editor, finds its "Graph interaction" section and checks that the section
 * fits the editor, holds exactly one TextInputSheet at any depth and can be rendered at its own
 * width.
 */
#include "support/EditorFixture.h"

#include "../../../tools/testhost/Gallery.h"
#include "gui/toolkit/TextInputSheet.h"

#include <gtest/gtest.h>

namespace
{

TEST (GalleryGraphInteraction, ThePageShowsTheGraphWidgetsWithTheSheetOverItsHost)
{
    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness harness;

    auto editor = std::make_unique<testhost::GalleryEditor> (harness.processor());
    auto* section = editor->findSection ("Graph interaction");
    ASSERT_NE (section, nullptr);
    EXPECT_TRUE (editor->getLocalBounds().contains (section->getBounds()));

    int sheets = 0;

    // Held in a std::function because the lambda calls itself, which it does through the captured
    // reference.
    std::function<void (juce::Component&)> count = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            sheets += dynamic_cast<plkv::TextInputSheet*> (child) != nullptr ? 1 : 0;
            count (*child);
        }
    };

    count (*section);
    EXPECT_EQ (sheets, 1);

    const auto image = plkv::test::renderToImage (*section);
    EXPECT_EQ (image.getWidth(), section->getWidth());
    // The editor goes while the harness that owns its processor is still alive. Pumping afterwards
    // lets queued messages run without it.
    editor.reset();
    plkv::test::pumpMessages (10);
}

} // namespace
