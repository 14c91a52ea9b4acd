// What the user reads in the product's editor at 100 %, 125 % and 200 %: the closed menus of the
// modulation pane and of the shaper tabs, and the analyser popup, read back from the glyphs the
// editor really draws; the scale labels of the dynamics meter and the analyser over their fills,
// and the dynamics meter's labels in the editor over its bar and its knee band.

#include "support/EditorFixture.h"
#include "support/RenderedText.h"

#include "core/Keys.h"
#include "gui/editor/TornelGUI.h"
#include "gui/modulation/EnvFollowerView.h"
#include "gui/modulation/EnvLFOSection.h"
#include "gui/modulation/ModulationView.h"
#include "gui/shaper/ShaperSection.h"
#include "gui/spectrum/FrequencySection.h"
#include "gui/spectrum/FrequencyView.h"
#include "gui/spectrum/FrequencyViewSettings.h"
#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/MeterSliderVT.h"
#include "gui/toolkit/LookNFeel.h"
#include "gui/toolkit/UiFonts.h"
#include "modulators/DynamicsController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>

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
    character drawn, narrowed no further than a combo box's text may be, inside its bounds less
    `sideInset` pixels at the left and the right (a button's body lies 1 px inside its bounds). */
void expectWhole (juce::Component& component, float scale, const juce::String& expected, const juce::String& where,
                  float sideInset = 0.0f)
{
    const auto runs = plkv::test::renderTexts (component, scale);
    const auto area = (component.getLocalBounds().toFloat() * scale).reduced (sideInset * scale, 0.0f);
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
        expectWhole (*button, scale(), button->getButtonText(), where ("analyser popup") + " / " + button->getButtonText(), 1.0f);

    h.view().removeChildComponent (&popup);
}

TEST_P (ReadableTexts, EveryTextButtonOfTheEditorReadsWholeInsideItsBody)
{
    // The pages with text buttons: the wavefold tab, the dynamics and LFO pages, SPECTRUM and SIGNAL.
    h.params().setProperty (PK::shapertype, 4, nullptr);
    juce::StringArray read;

    for (const auto& [modulatorPage, bottomPage] : { std::pair { 1, 0 }, { 2, 1 } })
    {
        h.params().setProperty (PK::visibleenvlfotab, modulatorPage, nullptr);
        h.params().setProperty (PK::widescopetab, bottomPage, nullptr);
        plkv::test::pumpMessages (10);

        std::vector<juce::TextButton*> buttons;
        collect (root(), buttons);

        for (auto* button : buttons)
        {
            const auto text = button->getButtonText();

            if (text.isEmpty() || ! isShowingIn (root(), *button) || read.contains (button->getName() + text))
                continue;

            expectWhole (*button, scale(), text, where ("text button") + " / " + text, 1.0f);
            read.add (button->getName() + text);
        }
    }

    for (const auto* expected : { "max", "naive", "peak", "trans", "free", "sync", "symm", "del", "dyna", "dynb" })
        EXPECT_TRUE (read.joinIntoString ("|").contains (expected)) << where ("text button") << ": " << expected << " was not read";
}

/** The first and the last column `c` inks when painted alone at `scale`, in its parent's device
    pixels; empty when it draws nothing. */
juce::Range<int> inkedColumns (juce::Component& c, float scale)
{
    const auto picture = plkv::test::renderToImage (c, scale);
    int first = -1, last = -1;

    for (int x = 0; x < picture.getWidth(); ++x)
        for (int y = 0; y < picture.getHeight(); ++y)
            if (picture.getPixelAt (x, y).getAlpha() > 0x40)
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }

    const int offset = juce::roundToInt (static_cast<float> (c.getX()) * scale);
    return first < 0 ? juce::Range<int>() : juce::Range<int> (offset + first, offset + last + 1);
}

TEST_P (ReadableTexts, EveryEngineTitleKeepsItsArrowApartFromItsLastLetter)
{
    for (int type = 0; type <= 4; ++type)
    {
        h.params().setProperty (PK::shapertype, type, nullptr);
        plkv::test::pumpMessages (5);

        auto* tab = h.view().shaperSection.getChildComponent (0);
        ASSERT_NE (tab, nullptr);

        juce::Label* title = nullptr;
        std::vector<juce::Label*> labels;
        collect (*tab, labels);

        // The title: the tab's own label in capitals at its top left corner.
        for (auto* label : labels)
            if (label->getParentComponent() == tab && label->getText().containsAnyOf ("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
                && label->getText() == label->getText().toUpperCase() && label->getPosition().isOrigin())
                title = label;

        // The engine switch: the box for host slot 1.
        std::vector<juce::ComboBox*> boxes, switches;
        collect (*tab, boxes);
        std::copy_if (boxes.begin(), boxes.end(), std::back_inserter (switches),
                      [] (auto* b) { return static_cast<int> (b->getProperties().getWithDefault (GK::parameterid, -1)) == 1; });
        ASSERT_NE (title, nullptr) << type;
        ASSERT_EQ (switches.size(), 1u) << type;

        const auto letters = inkedColumns (*title, scale());
        const auto arrow = inkedColumns (*switches[0], scale());
        ASSERT_FALSE (letters.isEmpty() || arrow.isEmpty()) << title->getText();

        // At least one clean column between the last letter and the arrow.
        EXPECT_GE (arrow.getStart() - letters.getEnd(), 1) << where ("engine title") << ": " << title->getText();
        EXPECT_EQ (plkv::test::renderTexts (*title, scale()).front().horizontalScale, 1.0f) << title->getText() << " narrowed";
    }
}

INSTANTIATE_TEST_SUITE_P (AtEditorScales, ReadableTexts, ::testing::Values (100, 125, 200));

//==============================================================================
/** The contrast of a label in a picture: the commonest colour of its box is the ground, the pixel
    that differs most from it the text. */
float contrastIn (const juce::Image& picture, juce::Rectangle<int> box)
{
    box = box.getIntersection (picture.getBounds());
    std::map<juce::uint32, int> counts;

    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            ++counts[picture.getPixelAt (x, y).getARGB()];

    if (counts.empty())
        return 0.0f;

    const auto ground = juce::Colour (std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) {
                                          return a.second < b.second;
                                      })->first);
    float best = 1.0f;

    for (const auto& [argb, n] : counts)
        best = std::max (best, plkv::GraphDisplay::contrastRatio (juce::Colour (argb), ground));

    return best;
}

/** Every label of `display`, painted alone three times enlarged (so the glyphs have whole pixels of
    their colour) and at its own size (where they have none), stands out from what lies under it by
    the ratio small text needs. */
void expectLabelsStandOut (plkv::GraphDisplay& display, const juce::String& where)
{
    for (const float enlarged : { 3.0f, 1.0f })
    {
        const auto picture = plkv::test::renderToImage (display, enlarged);
        EXPECT_FALSE (display.labels.empty()) << where;

        for (const auto& label : display.labels)
            EXPECT_GE (contrastIn (picture, (label.area * enlarged).getSmallestIntegerContainer()), plkv::GraphDisplay::labelContrast)
                << where << " at " << enlarged << "x: \"" << label.text << "\"";
    }
}

class ReadableOverFills : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.setSetting (GK::guiscale, 100);
        h.open();
        plkv::test::pumpMessages (20);
    }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
};

TEST_F (ReadableOverFills, TheDynamicsMetersScaleLabelsStandOutFromItsBar)
{
    h.params().setProperty (PK::visibleenvlfotab, 1, nullptr);
    plkv::test::pumpMessages (20);

    // A level at the top of the scale: the bar lies under every label.
    auto& meter = *h.view().modulatorPanel.dynPageA->meterSlider->meter;
    meter.setLevel (0, static_cast<float> (meter.levelAxis.maximum));
    expectLabelsStandOut (meter, "dynamics meter");
}

TEST_F (ReadableOverFills, TheAnalysersScaleLabelsStandOutFromEveryFill)
{
    h.params().setProperty (PK::widescopetab, 0, nullptr);
    plkv::test::pumpMessages (20);
    auto& view = *h.view().spectrumSection.view;
    auto analyser = h.processor().state.getChildWithName ("analyzer");

    const auto publish = [&analyser] (const juce::Identifier& child, float level) {
        juce::MemoryBlock block (200 * sizeof (float));

        for (size_t i = 0; i < 200; ++i)
            static_cast<float*> (block.getData())[i] = level;

        analyser.getOrCreateChildWithName (child, nullptr).setProperty (GK::vd, block, nullptr);
    };

    // Spectra far above the display: each fill covers every label. The output alone; the input
    // above the output, the output above the input, both alike (the common part).
    struct Case
    {
        bool pre, post;
        float in, out;
        const char* what;
    };

    for (const auto& c : { Case { false, true, 0.0f, 40.0f, "output alone" }, Case { true, true, 40.0f, -300.0f, "input above" },
                           Case { true, true, -300.0f, 40.0f, "output above" }, Case { true, true, 40.0f, 40.0f, "both" } })
    {
        analyser.setProperty (GK::analyzerpreenabled, c.pre, nullptr);
        analyser.setProperty (GK::analyzerpostenabled, c.post, nullptr);
        publish (GK::anlzdatapre, c.in);
        publish (GK::anlzdatapost, c.out);
        plkv::test::pumpMessages (10);
        expectLabelsStandOut (view, juce::String ("analyser, ") + c.what);
    }
}

//==============================================================================
/*  The dynamics meter in the editor as the user sees it, at the editor's scale: each scale label
    against what lies under its text there, the plain meter, the level bar, the knee band over
    the meter and the band over the bar. Small glyphs never fill a whole device pixel at 100 %, so
    the text's strongest pixel is what counts. */
class ReadableMeterLabels : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        h.setSetting (GK::guiscale, GetParam());
        h.open();
        h.params().setProperty (PK::visibleenvlfotab, 1, nullptr);
        plkv::test::pumpMessages (30);
    }

    plkv::MeterSliderVT& slider() { return *h.view().modulatorPanel.dynPageA->meterSlider; }
    plkv::Meter& meter() { return *slider().meter; }

    /** Where the label's text lies in the meter: its width at its justification, inside the meter. */
    juce::Rectangle<float> inkOf (const plkv::GraphLabel& label)
    {
        const float width = plkv::GraphDisplay::layerFont().getStringWidthFloat (label.text);
        auto area = label.area;
        area = (label.justification & juce::Justification::right) != 0 ? area.removeFromRight (width) : area.removeFromLeft (width);
        return area.getIntersection (meter().getLocalBounds().toFloat());
    }

    /** The knee band over `ink` (none when empty), the threshold line beside it, outside it. */
    void setBand (juce::Rectangle<float> ink)
    {
        auto band = h.processor().state.getChildWithName (plkv::DynamicsKeys::dynamics);
        band.setProperty (GK::range, 60.0, nullptr); // no marker lines
        double threshold = -10.0, knee = 0.0;

        if (! ink.isEmpty())
        {
            const auto& axis = meter().levelAxis;
            const double start = axis.toValue (ink.getX()), end = axis.toValue (ink.getRight());
            threshold = end + 2.0 < axis.maximum ? end + 2.0 : start - 2.0;
            knee = 2.0 * (std::max (std::abs (threshold - start), std::abs (threshold - end)) + 1.0);
        }

        band.setProperty (GK::threshold, threshold, nullptr);
        band.setProperty (GK::softknee, knee, nullptr);
        plkv::test::pumpMessages (10);
    }

    /** The editor with the meter's bar at the top of its scale or at rest, no peak line on it. */
    juce::Image picture (bool bar)
    {
        meter().setLevel (0, static_cast<float> (bar ? meter().levelAxis.maximum : meter().levelAxis.minimum));
        meter().displayedPeak[0] = meter().restLevel;
        return h.render();
    }

    float contrastOf (const juce::Image& editorPicture, juce::Rectangle<float> ink)
    {
        return contrastIn (editorPicture, h.outer().getLocalArea (&meter(), ink).getSmallestIntegerContainer());
    }

    juce::String where (const juce::String& what, const plkv::GraphLabel& label) const
    {
        return what + " at " + juce::String (GetParam()) + " %: \"" + label.text + "\"";
    }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
};

TEST_P (ReadableMeterLabels, EveryScaleLabelStandsOutFromWhatLiesUnderIt)
{
    for (const bool bar : { false, true })
    {
        const juce::String ground = bar ? "bar" : "meter";

        setBand ({});
        const auto plain = picture (bar);
        const auto labels = meter().labels;
        ASSERT_EQ (labels.size(), 5u) << "60, 40, 20, 0 and the caption";

        for (const auto& label : labels)
            EXPECT_GE (contrastOf (plain, inkOf (label)), plkv::GraphDisplay::labelContrast) << where (ground, label);

        for (const auto& label : labels)
        {
            const auto ink = inkOf (label);
            setBand (ink);
            ASSERT_GT (slider().bandWidth, 0.0f);
            EXPECT_GE (contrastOf (picture (bar), ink), plkv::GraphDisplay::labelContrast) << where ("band over the " + ground, label);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (AtEditorScales, ReadableMeterLabels, ::testing::Values (100, 125, 150, 200));

} // namespace
