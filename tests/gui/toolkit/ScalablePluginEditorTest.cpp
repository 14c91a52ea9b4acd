/*
 * Checks how the outer plug-in editor sizes itself and scales its 684 x 312 inner editor by the
 * guiscale percentage. The tests write the setting through a harness, open the editor and then
 * compare outer bounds, scale factor and, in one case, rendered pixels. The scale changes by two
 * routes: the setting, read at opening and followed while open, and a size given from outside,
 * which stays until the setting changes or the deferred resize runs. The setting outlives a close,
 * so a second open in the same test starts from the last value written.
 */
#include "support/EditorFixture.h"

#include "gui/editor/TornelGUI.h"
#include "gui/toolkit/LookNFeel.h"

#include <gtest/gtest.h>

namespace
{
using GK = plkv::GlobalKeySet;

struct ScalableEditor : public ::testing::Test
{
    // Declared before the harness, so it is constructed first and destroyed last.
    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
};

TEST_F (ScalableEditor, SizeFollowsGuiScaleWithinItsRange)
{
    struct Case
    {
        juce::var setting;
        int width, height;
        float factor;
    };

    // Width and height are the base size times setting / 100: 125 gives 684 * 1.25 = 855 and 312 *
    // 1.25 = 390. 25 and 800 are the accepted ends; 24 and 801 fall back to 100 percent instead of
    // being clamped. Numeric text counts as its number, other text as the fallback.
    const Case cases[] {
        { 125, 855, 390, 1.25f }, { 100, 684, 312, 1.0f }, { 200, 1368, 624, 2.0f }, { 25, 171, 78, 0.25f },
        { 800, 5472, 2496, 8.0f }, { 24, 684, 312, 1.0f }, { 801, 684, 312, 1.0f }, { 0, 684, 312, 1.0f },
        { -150, 684, 312, 1.0f }, { "150", 1026, 468, 1.5f }, { "junk", 684, 312, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting.toString());
        // Closed before the setting is written, so each case tests the value read at opening, not
        // the reaction of an open editor.
        h.close();
        h.setSetting (GK::guiscale, c.setting);
        auto& editor = h.open();

        EXPECT_EQ (editor.getBaseWidth(), 684);
        EXPECT_EQ (editor.getBaseHeight(), 312);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_FLOAT_EQ (editor.getInnerScaleFactor(), c.factor);
        // The inner editor keeps its unscaled bounds at every factor; only the outer size grows.
        EXPECT_EQ (editor.getInnerEditor()->getBounds(), juce::Rectangle<int> (0, 0, 684, 312));
    }

    // A missing property also means 100 percent.
    h.close();
    h.processor().globalParams.removeProperty (GK::guiscale, nullptr);
    EXPECT_EQ (h.open().getWidth(), 684);
}

TEST_F (ScalableEditor, FollowsTheSettingWhileOpenAndIgnoresAnUnchangedValue)
{
    auto& editor = h.open();
    // With nothing set by the test, the harness opens at 125 percent, unlike the 684 of a removed
    // property.
    ASSERT_EQ (editor.getWidth(), 855);

    h.setSetting (GK::guiscale, 150);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1026, 468));

    // The host gives it another size; the same setting again must not undo that.
    editor.setSize (1000, 468);
    h.setSetting (GK::guiscale, 150);
    // The same number as text counts as unchanged too.
    h.setSetting (GK::guiscale, "150");
    EXPECT_EQ (editor.getWidth(), 1000);

    h.setSetting (GK::guiscale, 100);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 684, 312));
}

TEST_F (ScalableEditor, HostSizeSetsTheLargerRatioAndTheDeferredResizeRestoresTheScale)
{
    h.setSetting (GK::guiscale, 100);
    auto& editor = h.open();

    editor.setSize (1000, 312);
    // The width ratio 1000 / 684 beats the height ratio 312 / 312 = 1, so the content becomes
    // about 456 high in an editor of 312.
    EXPECT_NEAR (editor.getInnerScaleFactor(), 1000.0f / 684.0f, 1.0e-6f);
    EXPECT_NEAR (editor.getInnerScaleFactor(), 1.462f, 0.001f);

    // Drawn at that factor in both directions: the lower part is clipped by the outer bounds.
    const auto innerArea = editor.getLocalArea (editor.getInnerEditor(), editor.getInnerEditor()->getLocalBounds().toFloat());
    EXPECT_NEAR (innerArea.getWidth(), 1000.0f, 0.01f);
    EXPECT_NEAR (innerArea.getHeight(), 312.0f * 1000.0f / 684.0f, 0.01f);

    // Called directly, so this part does not depend on the timer.
    editor.runDeferredResize();
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 684, 312));
    EXPECT_FLOAT_EQ (editor.getInnerScaleFactor(), 1.0f);

    // The real timer fires once, 100 ms after creation: waited for, then a timer of 300 ms (due
    // after any second firing of it) must find the host's size left alone.
    h.close();
    auto& again = h.open();
    // Resized before any message is pumped, so the timer finds a size that differs from the
    // setting's.
    again.setSize (900, 900);
    EXPECT_TRUE (plkv::test::pumpUntil ([&again] { return again.getWidth() != 900; })) << "the deferred resize did not come";
    EXPECT_EQ (again.getBounds(), juce::Rectangle<int> (0, 0, 684, 312));
    again.setSize (900, 900);
    ASSERT_TRUE (plkv::test::pumpPastTimersDueWithin (300));
    EXPECT_EQ (again.getWidth(), 900);
}

TEST_F (ScalableEditor, ReplacingTheInnerEditorKeepsScaleAndLookAndFeel)
{
    h.setSetting (GK::guiscale, 200);
    auto& editor = h.open();
    auto* lookAndFeel = plkv::PluginEditor::getSharedLookAndFeel();
    ASSERT_NE (lookAndFeel, nullptr);

    // Turns null when the component is deleted, which shows that the replaced editor is destroyed,
    // not just detached.
    juce::Component::SafePointer<juce::Component> old (editor.getInnerEditor());
    auto replacement = std::make_unique<TornelGUI> (&h.processor());
    // Taken before the move, which leaves the unique_ptr empty.
    auto* added = replacement.get();

    editor.replaceInnerEditor (std::move (replacement));

    EXPECT_EQ (old.getComponent(), nullptr);
    EXPECT_EQ (editor.getInnerEditor(), added);
    EXPECT_EQ (added->getParentComponent(), &editor);
    EXPECT_TRUE (added->isVisible());
    EXPECT_FLOAT_EQ (editor.getInnerScaleFactor(), 2.0f);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1368, 624));
    EXPECT_EQ (plkv::PluginEditor::getSharedLookAndFeel(), lookAndFeel);
    EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), lookAndFeel);
    // A replacement is not a further open editor, so both counts stay at 1.
    EXPECT_EQ (plkv::PluginEditor::getOpenEditorCount(), 1);
    EXPECT_EQ (static_cast<int> (h.processor().params.getProperty (GK::editorsopen)), 1);
}

TEST_F (ScalableEditor, RendersTheInnerEditorAtTheScale)
{
    h.setSetting (GK::guiscale, 200);
    h.open();
    const auto rendered = h.render();
    EXPECT_EQ (rendered.getWidth(), 1368);
    EXPECT_EQ (rendered.getHeight(), 624);

    // The main view's row 27 is "backgroundbottom" (physical rows 54 and 55 here), the shaper's
    // area below it "backgroundtop".
    EXPECT_EQ (rendered.getPixelAt (300, 55).getARGB(), 0xff9e9e9eu);
    // Row 28 starts at physical row 28 * 2 = 56, so a shift of one pixel either way fails one of
    // the two checks.
    EXPECT_EQ (rendered.getPixelAt (300, 56).getARGB(), 0xffdcdcdcu);
}

TEST_F (ScalableEditor, OpensThroughTheProcessorAsAHostDoes)
{
    auto& proc = h.processor();
    EXPECT_TRUE (proc.hasEditor());

    auto& editor = h.open();
    EXPECT_EQ (proc.getActiveEditor(), &editor);
    EXPECT_NE (dynamic_cast<TornelGUI*> (editor.getInnerEditor()), nullptr);

    juce::Component control;
    control.getProperties().set (GK::parameterid, 35);
    // The parent does not take ownership; the control stays a local of this test.
    editor.getInnerEditor()->addAndMakeVisible (control);
    EXPECT_EQ (editor.getControlParameterIndex (control), 35);

    h.close();
    EXPECT_EQ (proc.getActiveEditor(), nullptr);
}

} // namespace
