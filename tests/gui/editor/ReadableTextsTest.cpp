// What the user reads in the product's editor at 100 %, 125 % and 200 %: the closed menus of the
// modulation pane and of the shaper tabs, and the analyser popup, read back from the glyphs the
// editor really draws.

#include "support/EditorFixture.h"
#include "support/RenderedText.h"

#include "core/Keys.h"
#include "gui/editor/TornelGUI.h"
#include "gui/modulation/ModulationView.h"
#include "gui/spectrum/FrequencyViewSettings.h"
#include "gui/toolkit/LookNFeel.h"
#include "gui/toolkit/UiFonts.h"

#include <gtest/gtest.h>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

using plkv::test::collect;

juce::Label* textLabelOf (juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

/** Whether `c` and its parents up to (not including) `root` are visible. */
bool isShowingIn (juce::Component& root, juce::Component& c)
{
    for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
        if (! p->isVisible())
            return false;

    return true;
}

/** The text `component` draws at `scale`, joined from its runs (whitespace dropped). */
juce::String drawnText (juce::Component& component, float scale)
{
    juce::String text;

    for (const auto& r : plkv::test::renderTexts (component, scale))
        text << r.text;

    return text;
}

/** Expects `component`, painted at the editor's `scale`, to show `expected` whole: every
    character drawn, narrowed no further than a combo box's text may be, inside its bounds. */
void expectWhole (juce::Component& component, float scale, const juce::String& expected, const juce::String& where)
{
    const auto runs = plkv::test::renderTexts (component, scale);
    const auto area = component.getLocalBounds().toFloat() * scale;
    juce::String text;

    for (const auto& r : runs)
    {
        text << r.text;
        EXPECT_GE (r.horizontalScale, plkv::LookNFeel::comboTextMinimumScale - 1.0e-4f) << where << ": " << r.text;
        EXPECT_TRUE (area.expanded (0.5f).contains (r.area)) << where << ": " << r.text << " drawn at " << r.area.toString()
                                                              << " outside " << area.toString();
    }

    EXPECT_EQ (text, plkv::test::withoutSpaces (plkv::withLigatures (expected))) << where;
}

/** Every closed menu showing under `section` reads its whole text; returns the texts read. */
juce::StringArray expectWholeMenuTexts (juce::Component& root, juce::Component& section, float scale, const juce::String& where)
{
    std::vector<juce::ComboBox*> boxes;
    collect (section, boxes);
    juce::StringArray read;

    for (auto* box : boxes)
    {
        auto* label = textLabelOf (*box);

        // The engine switch draws its text transparent over the tab's title.
        if (label == nullptr || ! isShowingIn (root, *box) || label->findColour (juce::Label::textColourId).getAlpha() == 0)
            continue;

        expectWhole (*label, scale, box->getText(), where + " / " + box->getText());
        read.add (drawnText (*label, scale));
    }

    EXPECT_FALSE (read.isEmpty()) << where;
    return read;
}

class ReadableTexts : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        h.setSetting (GK::guiscale, GetParam());
        auto state = h.processor().state;
        auto rules = state.getChildWithName (GK::cablelist);
        rules.removeAllChildren (nullptr);

        // LFO A -> harmonic level 3, LFO B -> harmonic level 5, dynamics A -> saturation floor +,
        // midi cc #7 -> saturation floor -.
        for (const auto& [source, target] : { std::pair { 28160, 26372 }, { 28416, 26374 }, { 30720, 25859 }, { 70403, 25860 } })
        {
            juce::ValueTree rule (GK::cable);
            rule.setProperty (GK::enabled, true, nullptr);
            rule.setProperty ("source", source, nullptr);
            rule.setProperty ("target", target, nullptr);
            rule.setProperty ("amp", 50.0, nullptr);
            rules.appendChild (rule, nullptr);
        }

        h.params().setProperty (PK::widescopetab, 2, nullptr);
        h.open();
        plkv::test::pumpMessages (30);
    }

    juce::Component& root() { return h.outer(); }

    float scale() const { return static_cast<float> (GetParam()) / 100.0f; }

    juce::String where (const char* what) const { return juce::String (what) + " at " + juce::String (GetParam()) + " %"; }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
};

TEST_P (ReadableTexts, RulesOnHarmonicLevelsAndSaturationFloorsReadWhole)
{
    const auto shown = expectWholeMenuTexts (root(), *h.view().modulationView, scale(), where ("modulation pane"));

    // The texts are the rules' own, told apart by their ends.
    const auto space = juce::String::charToString (0x2009);

    for (const auto& expected : { "harmonic level" + space + "3", "harmonic level" + space + "5", "saturation floor" + space + "+",
                                  "saturation floor" + space + "-", "lfo" + space + "A", "midi cc" + space + "#7" })
        EXPECT_TRUE (shown.contains (plkv::test::withoutSpaces (plkv::withLigatures (expected)))) << where ("modulation pane") << ": " << expected << " among " << shown.joinIntoString (", ");
}

TEST_P (ReadableTexts, EveryStageTypeOfTheHarmonicTabReadsWhole)
{
    auto harmonic = h.processor().state.getChildWithName ("harmonic");
    h.params().setProperty (PK::shapertype, 0, nullptr);
    juce::StringArray shown;

    for (int type = 0; type <= 5; ++type)
    {
        harmonic.setProperty (PK::clippreenabled, type, nullptr);
        harmonic.setProperty (PK::clippostenabled, 5 - type, nullptr);
        plkv::test::pumpMessages (5);
        shown.addArray (expectWholeMenuTexts (root(), h.view().shaperSection, scale(), where ("harmonic tab") + " type " + juce::String (type)));
    }

    for (const auto* expected : { "off", "tape", "classic", "dist", "hyper", "clip" })
        EXPECT_TRUE (shown.contains (expected)) << where ("harmonic tab") << ": " << expected;
}

TEST_P (ReadableTexts, EverySaturationTypeReadsWhole)
{
    auto saturation = h.processor().state.getChildWithName ("saturation");
    h.params().setProperty (PK::shapertype, 2, nullptr);
    juce::StringArray shown;

    for (int type = 0; type <= 4; ++type)
    {
        saturation.setProperty (GK::type, type, nullptr);
        plkv::test::pumpMessages (5);
        shown.addArray (expectWholeMenuTexts (root(), h.view().shaperSection, scale(), where ("saturation tab") + " type " + juce::String (type)));
    }

    for (const auto* expected : { "tape", "classic", "dist", "hyper", "clip" })
        EXPECT_TRUE (shown.contains (expected)) << where ("saturation tab") << ": " << expected;
}

TEST_P (ReadableTexts, TheAnalyserPopupReadsWhole)
{
    // The popup as the options button shows it: inside the editor, scaled with it.
    FrequencyViewSettings popup (&h.view());
    popup.setTopLeftPosition (500, 150);
    h.view().addAndMakeVisible (popup);

    std::vector<juce::Label*> labels;
    collect (popup, labels);
    juce::StringArray captions;

    for (auto* label : labels)
    {
        expectWhole (*label, scale(), label->getText(), where ("analyser popup") + " / " + label->getText());
        captions.add (label->getText());
    }

    EXPECT_EQ (captions, juce::StringArray ({ "res", "tilt", "decay" }));

    std::vector<juce::TextButton*> buttons;
    collect (popup, buttons);
    EXPECT_EQ (buttons.size(), 12u);

    for (auto* button : buttons)
        expectWhole (*button, scale(), button->getButtonText(), where ("analyser popup") + " / " + button->getButtonText());

    h.view().removeChildComponent (&popup);
}

INSTANTIATE_TEST_SUITE_P (AtEditorScales, ReadableTexts, ::testing::Values (100, 125, 200));

} // namespace
