// The shaper panel (one tab per "shapertype", tabs kept for the panel's life) and the curve
// icons of the engine menu.

#include "PanelFixture.h"

#include "core/RangeTable.h"
#include "engines/HarmonicController.h"
#include "gui/shaper/EngineIcons.h"
#include "gui/shaper/HarmonicTab.h"
#include "gui/shaper/SaturationTab.h"
#include "gui/shaper/ShaperSection.h"
#include "gui/shaper/StepsTab.h"
#include "gui/shaper/TubeTab.h"
#include "gui/shaper/WavefoldTab.h"

#include <cmath>

namespace
{
using namespace plkv;
using namespace plkv::test;
using PK = ProcessorKeySet;

// The fixture puts a panel into a live editor, writes "shapertype" into the bench's parameter
// state and reads back which tab is the panel's child. Tests that change the type read the panel
// straight after the write, without pumping messages, so the panel has to react within the
// setProperty call.
class ShaperPanel : public ::testing::Test
{
protected:
    ShaperPanel()
    {
        section = std::make_unique<ShaperSection> (&bench.editor());
        bench.add (*section, { 55, 28, 202, 284 });
    }

    ~ShaperPanel() override { section.reset(); }

    // The child count proves the other tabs are detached rather than merely hidden, the cast
    // checks the tab's kind, and the last comparison ties the child to what getCurrentTab()
    // reports.
    template <typename Tab>
    bool showsOnly()
    {
        return section->getNumChildComponents() == 1 && dynamic_cast<Tab*> (section->getChildComponent (0)) != nullptr
               && section->getChildComponent (0) == section->getCurrentTab();
    }

    // Declared before the section because the section is built on the bench's editor: members are
    // constructed in this order and destroyed in reverse, so the editor outlives its child.
    PanelBench bench;
    std::unique_ptr<ShaperSection> section;
};

TEST_F (ShaperPanel, ShowsExactlyTheTabOfTheShaperType)
{
    auto params = bench.params();
    // Pairs of written value and expected tab. Values outside 0 to 4 and text that is no number
    // must give the harmonic tab. Placing 7 right after 4 makes that fallback a real switch away
    // from the wavefold tab, while -1 and "abc" check that the panel stays on harmonic.
    const std::pair<juce::var, int> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 7, 0 }, { -1, 0 }, { "abc", 0 } };

    for (const auto& [value, expected] : cases)
    {
        params.setProperty (PK::shapertype, value, nullptr);
        const bool ok = expected == 0   ? showsOnly<HarmonicTab>()
                        : expected == 1 ? showsOnly<TubeTab>()
                        : expected == 2 ? showsOnly<SaturationTab>()
                        : expected == 3 ? showsOnly<StepsTab>()
                                        : showsOnly<WavefoldTab>();
        EXPECT_TRUE (ok) << value.toString();
        EXPECT_EQ (section->getChildComponent (0)->getBounds(), juce::Rectangle<int> (0, 0, 202, 284));
    }

    // Start from the wavefold tab, so removing the property has to cause a visible change back to
    // harmonic.
    params.setProperty (PK::shapertype, 4, nullptr);
    params.removeProperty (PK::shapertype, nullptr);
    EXPECT_TRUE (showsOnly<HarmonicTab>()) << "missing";
}

TEST_F (ShaperPanel, SwitchAndUndoShowTheSameTabWithItsValues)
{
    auto params = bench.params();
    auto harmonic = bench.child (HarmonicKeys::harmonic);
    params.setProperty (PK::shapertype, 0, nullptr);

    // Gives each of the eight levels its own value, from -70 at index 0 to 0 at index 7, so a
    // slider bound to the wrong level would be noticed.
    for (int i = 0; i < 8; ++i)
        harmonic.setProperty (HarmonicKeys::levels()[(size_t) i], -70.0 + 10.0 * i, nullptr);

    bench.undo().clearUndoHistory();

    auto* harmonicTab = section->harmonicTab.get();
    ASSERT_EQ (section->getCurrentTab(), harmonicTab);
    // Raw pointers kept only to compare identity after the undo; the tab owns the sliders.
    std::vector<kvSlider2VT*> sliders;
    for (auto& slider : harmonicTab->levelSliders)
        sliders.push_back (slider.get());

    // The one write here that goes through the undo manager. The level write that follows passes
    // nullptr, so undo restores type 0 but leaves level 7 at 12.
    params.setProperty (PK::shapertype, 3, &bench.undo());
    EXPECT_TRUE (showsOnly<StepsTab>());

    // A hidden tab stays bound: a level written meanwhile is on its slider when it comes back.
    harmonic.setProperty (HarmonicKeys::levels()[7], 12.0, nullptr);
    bench.undo().beginNewTransaction();
    bench.undo().undo();

    ASSERT_TRUE (showsOnly<HarmonicTab>());
    EXPECT_EQ (section->getChildComponent (0), harmonicTab);
    EXPECT_TRUE (harmonicTab->isVisible());

    for (int i = 0; i < 8; ++i)
    {
        const double expected = i == 7 ? 12.0 : -70.0 + 10.0 * i;
        auto& slider = *harmonicTab->levelSliders[(size_t) i];
        EXPECT_EQ (&slider, sliders[(size_t) i]) << "the same slider objects";
        EXPECT_EQ (slider.getParentComponent(), &harmonicTab->levelRow);
        // The slider holds a 0 to 1 position, so it is mapped back through the level's range
        // before comparing; the tolerance absorbs the float conversion.
        EXPECT_NEAR (pr::harmonicLevel.convertFrom0to1 ((float) slider.getValue()), expected, 1.0e-3) << i;
        // Only the start of the label is compared, for example "-70" at index 0, which leaves room
        // for whatever follows the whole number.
        EXPECT_TRUE (slider.getValueLabel().getText().startsWith (juce::String (juce::roundToInt (expected))))
            << i << ": " << slider.getValueLabel().getText();
    }
}

TEST_F (ShaperPanel, ATabShownAfterAResizeFillsTheNewSize)
{
    bench.params().setProperty (PK::shapertype, 0, nullptr);
    section->setSize (250, 300);
    EXPECT_EQ (section->harmonicTab->getBounds(), juce::Rectangle<int> (0, 0, 250, 300));
    // Layout reaches only the attached tab. The wavefold tab keeps its width of 202 until the
    // switch below attaches it and gives it 250 by 300.
    EXPECT_EQ (section->wavefoldTab->getBounds().getWidth(), 202) << "hidden tabs keep their bounds";

    bench.params().setProperty (PK::shapertype, 4, nullptr);
    EXPECT_EQ (section->wavefoldTab->getBounds(), juce::Rectangle<int> (0, 0, 250, 300));
}

TEST_F (ShaperPanel, DestroyingWithTheWavefoldTabShownFreesEveryTab)
{
    bench.params().setProperty (PK::shapertype, 4, nullptr);
    // The fixture's destructor resets the pointer again, which does nothing once it is null.
    section.reset(); // leaks and double frees show under the sanitizers and JUCE's leak detector
    SUCCEED();
}

TEST_F (ShaperPanel, EngineSwitchesCarryAnIconPerEngine)
{
    auto* box = section->harmonicTab->getShaperTypeSwitch();
    ASSERT_NE (box, nullptr);
    int icons = 0;

    for (juce::PopupMenu::MenuItemIterator it (*box->getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_NE (item.image, nullptr) << item.text;
        icons += item.image != nullptr ? 1 : 0;
    }

    // The count also guards the loop itself: an empty menu would run no expectation in it and
    // pass.
    EXPECT_EQ (icons, 5);
}

//==============================================================================
TEST (EngineIcons, SampleTheEnginesCurves)
{
    using engineIcons::makeCurve;

    const auto harmonic = makeCurve (0);
    EXPECT_NEAR (harmonic (-1.0), -0.65, 1e-9);
    EXPECT_NEAR (harmonic (0.0), 0.35, 1e-9);
    EXPECT_NEAR (harmonic (1.0), 1.35, 1e-9);
    // Scans the left half in steps of 0.001 for the lowest point. The start value of 10 lies above
    // the curve, so the first sample replaces it. The dip is below the value at -1, which shows
    // that the curve turns back up towards the left edge.
    double minimum = 10.0, at = 0.0;
    for (double x = -1.0; x <= 0.0; x += 0.001)
        if (harmonic (x) < minimum)
            minimum = harmonic (x), at = x;
    EXPECT_NEAR (minimum, -0.742, 2e-3);
    EXPECT_NEAR (at, -0.891, 5e-3);
    // Together these place the crossing of 1.0 between x = 0.95 and x = 0.97.
    EXPECT_LT (harmonic (0.95), 1.0);
    EXPECT_GT (harmonic (0.97), 1.0);

    const auto tube = makeCurve (1);
    EXPECT_NEAR (tube (0.0), 0.0, 1e-9);
    EXPECT_NEAR (tube (1.0), 0.8915, 1e-3);
    EXPECT_NEAR (tube (-1.0), -0.2612, 1e-3);

    const auto saturation = makeCurve (2);
    // Around zero the curve is a straight line of slope 2, so 0.125 gives 0.25; by x = 1 it has
    // flattened to 0.986 instead of 2.
    for (double x : { -0.125, -0.06, 0.0, 0.06, 0.125 })
        EXPECT_NEAR (saturation (x), 2.0 * x, 1e-9) << x;
    EXPECT_NEAR (saturation (1.0), 0.986, 1e-3);
    EXPECT_NEAR (saturation (-1.0), -0.986, 1e-3);

    const auto steps = makeCurve (3);
    for (double x : { -0.8, -0.4, 0.0, 0.4, 0.8 })
        EXPECT_NEAR (steps (x), x, 1e-9) << x;

    // Inside the frame the icon shows only those five levels, each over a stretch of its own.
    const double levels[] = { -0.8, -0.4, 0.0, 0.4, 0.8 };
    // Counts the samples on each level; the levels are 0.4 apart, so a full step covers about 40
    // samples of 0.01 and the minimum of 20 leaves room at the ends.
    int samplesAt[5] = {};
    for (double x = -0.99; x <= 0.99; x += 0.01)
    {
        const double y = steps (x);
        int level = -1;
        for (int i = 0; i < 5; ++i)
            if (std::abs (y - levels[i]) < 1e-9)
                level = i;
        // Must stop the test, not just record a failure, because a level of -1 would index before
        // the array on the next line.
        ASSERT_GE (level, 0) << "y(" << x << ") = " << y;
        ++samplesAt[level];
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_GE (samplesAt[i], 20) << levels[i];
    // The left edge lies halfway between -0.8 and -1.2 and takes the lower one, which rowOf puts
    // at 40, the bottom edge of the icon.
    EXPECT_NEAR (steps (-1.0), -1.2, 1e-9);
    EXPECT_EQ (engineIcons::rowOf (steps (-1.0)), 40.0f);

    const auto wavefold = makeCurve (4);
    EXPECT_NEAR (wavefold (1.0), 0.967, 1e-3);
    EXPECT_NEAR (wavefold (-1.0), -0.967, 1e-3);
    EXPECT_NEAR (wavefold (0.5), 0.3, 1e-9);
}

TEST (EngineIcons, FrameClipsTheCurveAndOutlinesAtHalfAlpha)
{
    // Pure red for the curve against a grey background and a white ruler lets a pixel be
    // recognised as the curve by its red and green channels alone.
    const auto iconBackground = juce::Colour (0xff202020), iconRuler = juce::Colour (0xffffffff), signal = juce::Colour (0xffff0000);

    for (int type = 0; type < 5; ++type)
    {
        auto icon = engineIcons::makeIcon (type, iconBackground, iconRuler, signal);
        ASSERT_EQ (icon->getNumChildComponents(), 2);

        auto* frame = dynamic_cast<juce::DrawablePath*> (icon->getChildComponent (0));
        ASSERT_NE (frame, nullptr);
        EXPECT_EQ (frame->getStrokeFill().colour.getAlpha(), 128);

        // Cleared to transparent, so any alpha found later was drawn by the icon.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            // The inner block ends the Graphics object before the pixels are read.
            juce::Graphics g (image);
            icon->draw (g, 1.0f);
        }

        // The centre of pixel (0, 0) is about 4.95 from the corner's centre at (4, 4), beyond the
        // radius of 4, so it must stay almost transparent.
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 16) << type;

        // Outside the rounded corners (corner 4) no pixel is the curve's.
        juce::Path inside;
        inside.addRoundedRectangle (0.0f, 0.0f, 40.0f, 40.0f, 4.0f);

        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (! inside.intersectsLine ({ x + 0.5f, y + 0.5f, x + 0.5f, y + 0.5f }) && ! inside.contains (x + 0.5f, y + 0.5f))
                {
                    const auto p = image.getPixelAt (x, y);
                    // Only nearly opaque red counts as the curve, so faint antialiased edge pixels
                    // do not fail the test.
                    EXPECT_FALSE (p.getRed() > 200 && p.getGreen() < 60 && p.getAlpha() > 200) << type << " at " << x << ", " << y;
                }
    }
}
} // namespace
