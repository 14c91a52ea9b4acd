// The product's main view in the real editor: colours, layout, painting, controls and their
// actions, meters, gear, shortcuts, the PDF snapshot and the colour-scheme rebuild.

#include "support/EditorFixture.h"
#include "support/TempFolder.h"

#include "gui/editor/PdfSnapshot.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/OpenExternally.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <unistd.h>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using CK = plkv::ColourKeys;
using PCK = plkv::ProductColourKeys;
using MK = juce::ModifierKeys;

class MainView : public ::testing::Test
{
protected:
    TornelGUI& open()
    {
        h.open();
        return h.view();
    }

    juce::var param (const juce::Identifier& key) { return h.params().getProperty (key); }

    plkv::test::EditorHarness h;
};

juce::uint32 argbOf (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

//==============================================================================
TEST_F (MainView, IsAnOpaque684By312ViewInsideTheScalableEditor)
{
    auto& view = open();
    EXPECT_EQ (view.getWidth(), 684);
    EXPECT_EQ (view.getHeight(), 312);
    EXPECT_TRUE (view.isOpaque());
    EXPECT_EQ (h.outer().getInnerEditor(), &view);

    // One filter factory for the view's lifetime; file drags are declined.
    auto* factory = view.getFilterFactory();
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (view.getFilterFactory(), factory);
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/some.trnlpreset" }));
}

TEST_F (MainView, ProductColourKeysReadTheirDefaultsWithoutASchemeFile)
{
    auto& view = open();
    ASSERT_EQ (PCK::defaults().size(), 20u);

    for (const auto& [key, argb] : PCK::defaults())
        EXPECT_EQ (view.getSchemeColour (key).getARGB(), argb) << key.toString();
}

TEST_F (MainView, ASchemeFileChangesOnlyTheKeysItSetsAndRecordsOkhslSources)
{
    ASSERT_TRUE (plkv::test::writeColourScheme (
        "t", R"(<color id="signalin" r="17" g="34" b="51" a="255"/>)"
             R"(<color id="filterinput" ok_h="140" ok_s="80" ok_l="60" a="255"/>)"));
    h.setSetting (GK::guicolorscheme, "t");
    auto& view = open();

    EXPECT_EQ (view.getSchemeColour (PCK::signalin).getARGB(), 0xff112233u);

    for (const auto& [key, argb] : PCK::defaults())
    {
        if (key != PCK::signalin && key != PCK::filterinput)
        {
            EXPECT_EQ (view.getSchemeColour (key).getARGB(), argb) << key.toString();
        }
    }

    const auto source = view.colourScheme->findOkhslSource (PCK::filterinput);
    ASSERT_TRUE (source.has_value());
    EXPECT_EQ (*source, (plkv::ColorScheme::OkhslSource { 140.0f, 80.0f, 60.0f, 255.0f }));
    EXPECT_NE (view.getSchemeColour (PCK::filterinput).getARGB(), 0xff00c800u);
}

//==============================================================================
TEST_F (MainView, LaysOutTheControlsAndSectionsAndKeepsTheTabsWhereTheyWere)
{
    auto& v = open();

    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
        { &v.settingsButtonLarge, { 0, 1, 140, 26 } },   { &v.settingsButton, { 3, 3, 22, 22 } },
        { &v.titleLabel, { 22, 0, 125, 26 } },           { &v.presetBar, { 226, 5, 250, 18 } },
        { &v.undoButton, { 480, 4, 20, 20 } },           { &v.redoButton, { 500, 4, 20, 20 } },
        { &v.enableButton, { 660, 4, 20, 20 } },         { &v.inputMeter, { 0, 28, 10, 174 } },
        { &v.inputGainKnob, { 13, 49, 38, 38 } },        { &v.inputLabel, { 10, 31, 44, 20 } },
        { &v.inputPhaseButton, { 24, 87, 16, 16 } },     { &v.antialiasLabel, { -1, 203, 56, 20 } },
        { &v.linPhaseButton, { 8, 290, 38, 16 } },       { &v.higherButton, { 8, 238, 38, 16 } },
        { &v.highButton, { 8, 254, 38, 16 } },           { &v.naiveButton, { 8, 270, 38, 16 } },
        { &v.maxButton, { 8, 222, 38, 16 } },            { &v.shaperSection, { 55, 28, 202, 284 } },
        { &v.filterPanel, { 258, 28, 198, 130 } },       { &v.modulatorPanel, { 457, 28, 227, 130 } },
        { &v.bottomPanel, { 258, 181, 322, 131 } },      { &v.mixLabel, { 607, 160, 40, 20 } },
        { &v.mixKnob, { 607, 178, 40, 40 } },            { &v.directSoloButton, { 591, 187, 16, 16 } },
        { &v.dirLabel, { 583, 201, 32, 20 } },           { &v.shapedSoloButton, { 647, 187, 16, 16 } },
        { &v.shpLabel, { 639, 201, 32, 20 } },           { &v.dcKillLabel, { 583, 233, 48, 20 } },
        { &v.dcKillKnob, { 587, 251, 40, 40 } },         { &v.outputLabel, { 625, 233, 48, 20 } },
        { &v.outputGainKnob, { 629, 251, 40, 40 } },     { &v.outputPhaseButton, { 641, 291, 16, 16 } },
        { &v.outputMeter, { 674, 159, 10, 153 } },
    };

    const auto tabs = [&v] {
        return std::vector<juce::Rectangle<int>> { v.spectrumTab.getBounds(), v.signalTab.getBounds(),
                                                   v.modulationTab.getBounds() };
    };
    const std::vector<juce::Rectangle<int>> tabBounds { { 258, 159, 103, 22 }, { 361, 159, 88, 22 }, { 449, 159, 131, 22 } };

    for (int round = 0; round < 3; ++round)
    {
        for (const auto& [c, bounds] : expected)
            EXPECT_EQ (c->getBounds(), bounds) << c->getName() << " in layout " << round;

        EXPECT_EQ (tabs(), tabBounds);
        v.resized();
    }
}

TEST_F (MainView, ClicksOnTheTitleOrTheGearReachTheLargeSettingsButton)
{
    auto& v = open();

    for (const auto p : { juce::Point<int> (60, 13), juce::Point<int> (120, 10), juce::Point<int> (14, 14) })
        EXPECT_EQ (v.getComponentAt (p), &v.settingsButtonLarge) << p.toString();
}

//==============================================================================
TEST_F (MainView, PaintsEachAreaInItsKeysColourAndJoinsOnlyTheLitTab)
{
    // Distinct opaque colours for the five background keys and the three markers.
    const std::map<juce::String, juce::uint32> colours {
        { "backgroundbottom", 0xff100000 }, { "backgroundmiddle", 0xff200000 }, { "backgroundtop", 0xff300000 },
        { "labelmarkerinput", 0xff400000 }, { "labelmarkeroutput", 0xff500000 }, { "labelmarkerdirect", 0xff600000 },
    };
    juce::String entries;

    for (const auto& [key, argb] : colours)
    {
        const juce::Colour c (argb);
        entries << "<color id=\"" << key << "\" r=\"" << (int) c.getRed() << "\" g=\"" << (int) c.getGreen() << "\" b=\""
                << (int) c.getBlue() << "\" a=\"255\"/>";
    }

    ASSERT_TRUE (plkv::test::writeColourScheme ("distinct", entries));
    h.setSetting (GK::guicolorscheme, "distinct");
    h.params().setProperty (PK::widescopetab, 1, nullptr);
    open();

    const auto image = h.paintViewOnly();
    const auto at = [&image] (int x, int y) { return argbOf (image, x, y); };
    const auto top = colours.at ("backgroundtop"), bottom = colours.at ("backgroundbottom");

    // (point, colour): one point in each fill where no later fill covers it.
    const std::vector<std::tuple<int, int, juce::uint32>> probes {
        { 300, 27, bottom },                                   // 1: the row below the top bar
        { 300, 10, colours.at ("backgroundmiddle") },          // 2: the top bar (row 26 included)
        { 300, 26, colours.at ("backgroundmiddle") },
        { 5, 150, top },                                       // 3: input strip
        { 5, 250, top },                                       // 4: quality strip
        { 5, 202, bottom },                                    //    the gap between the two
        { 150, 200, top },                                     // 5: shaper
        { 54, 200, bottom },                                   //    the gap left of it
        { 300, 100, top },                                     // 6: filter panel
        { 300, 40, bottom },                                   //    its header row stays bottom
        { 600, 100, top },                                     // 7: modulator panel
        { 400, 250, top },                                     // 8: bottom panel
        { 650, 170, top },                                     // 9: the mix and output strip
        { 32, 41, colours.at ("labelmarkerinput") },           // 10
        { 649, 243, colours.at ("labelmarkeroutput") },        // 11
        { 599, 211, colours.at ("labelmarkerdirect") },        // 12
        { 400, 180, top },                                     // 13: the joint under "SIGNAL"
        { 300, 180, bottom },                                  //     none under "SPECTRUM"
        { 500, 180, bottom },                                  //     nor under "MODULATION"
        { 400, 179, top },                                     //     it starts 2 px above the tab's bottom
        { 400, 178, bottom },
    };

    for (const auto& [x, y, argb] : probes)
        EXPECT_EQ (at (x, y), argb) << x << ", " << y;
}

//==============================================================================
TEST_F (MainView, ControlsCarryTheirHostSlotsTextsAndTooltips)
{
    auto& v = open();

    struct Case
    {
        juce::Component* control;
        const juce::Identifier* key; // null for controls without a property of their own
        int parameterId;
        const char* text;            // button text, or null
        const char* tooltip;         // verbatim, or null for none
    };

    const std::vector<Case> cases {
        { &v.inputGainKnob, &PK::inputgain, 3, nullptr,
          "Input gain. The incoming audio is boosted/cut by the set amount. This happens before any other processing. "
          "For the shaper to work well, the audio needs to have a good level." },
        { &v.outputGainKnob, &PK::outputgain, 9, nullptr, "**Output gain** in dB. Applied before the output meter." },
        { &v.dcKillKnob, &PK::dckillerfreq, 5, nullptr,
          "**DC kill filter frequency**. This uses a 12dB/oct highpass filter with very low cutoff frequency. At the "
          "minimum value, the filter is completely bypassed." },
        { &v.mixKnob, &PK::drywetmix, 6, nullptr,
          "Adjust the **mix** between the signal processed by the shaper engine and the direct signal." },
        { &v.inputPhaseButton, &PK::inputphase, 4, "\xc3\x98",
          "**Input phase** button. \nWhen enabled, the input audio is phase switched. If the shaper engine has an "
          "asymmetrical shape, switching the phase makes a big difference." },
        { &v.outputPhaseButton, &PK::outputphase, 10, "\xc3\x98",
          "**Output phase** button. \nWhen enabled, the output audio is phase switched. Usually this makes no audible "
          "difference, but if multiple tracks are mixed, adjusting the phase can affect the mix result." },
        { &v.directSoloButton, &PK::solodirect, 7, "s",
          "**Direct signal solo** button. Enable to feed just the direct signal to the output." },
        { &v.shapedSoloButton, &PK::soloshaped, 8, "s",
          "**Shaped signal solo** button. Enable to feed just the shaped signal to the output." },
        { &v.enableButton, &GK::bypass, 0, "E",
          "Enable plugin audio processing. When disabled, the audio goes through the plugin unaltered. Supported hosts "
          "hook up plugin bypass to this button." },
        { &v.maxButton, &PK::renderquality, 2, "max",
          "Maximum quality processing of the shaper engine. \nThe shaper algorithms use antiderivative antialiasing and "
          "8x oversampling." },
        { &v.higherButton, &PK::renderquality, 2, "higher",
          "Higher quality processing of the shaper engine. \nThe shaper algorithms use antiderivative antialiasing and "
          "4x oversampling." },
        { &v.highButton, &PK::renderquality, 2, "high",
          "High quality processing of the shaper engine. \nThe shaper algorithms use antiderivative antialiasing and 2x "
          "oversampling." },
        { &v.naiveButton, &PK::renderquality, 2, "naive",
          "Naive quality of the shaper engine. \nNothing is done to prevent aliasing.\nThis is only useful for "
          "testing/forcing digital aliasing noise." },
        { &v.linPhaseButton, &PK::linphaseprocessing, -1, "lin-\xc3\x98",
          "Use linear phase oversampling. This leads to cleaner results, and leaves the dry signal untouched but adds a "
          "few ms of latency.\nThe naive mode is always latency free and linear phase.\n\n**Note**: This setting does "
          "not affect user filters!" },
        { &v.spectrumTab, &PK::widescopetab, -1, "SPECTRUM", "" },
        { &v.signalTab, &PK::widescopetab, -1, "SIGNAL", "" },
        { &v.modulationTab, &PK::widescopetab, -1, "MODULATION", "" },
        { &v.settingsButton, nullptr, -1, nullptr, "Click this to open the plugin settings and info page." },
        { &v.settingsButtonLarge, nullptr, -1, "", "Click this to open the plugin settings and info page." },
        { &v.undoButton, nullptr, -1, nullptr, "**Undo** the last step. \nShortcut: Ctrl/Cmd-Z" },
        { &v.redoButton, nullptr, -1, nullptr, "**Redo** the last undo step.\nShortcut Shift-Ctrl/Cmd Z, Ctrl/Cmd Y" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control->getName());
        EXPECT_EQ (v.getControlParameterIndex (*c.control), c.parameterId);

        if (c.text != nullptr)
        {
            auto* button = dynamic_cast<juce::Button*> (c.control);
            ASSERT_NE (button, nullptr);
            EXPECT_EQ (button->getButtonText(), juce::String::fromUTF8 (c.text));
        }

        if (auto* tip = dynamic_cast<juce::TooltipClient*> (c.control); tip != nullptr && c.tooltip != nullptr)
        {
            EXPECT_EQ (tip->getTooltip(), juce::String::fromUTF8 (c.tooltip));
        }
    }

    // The labels and the title.
    for (const auto& [label, text] : std::vector<std::pair<juce::Label*, const char*>> {
             { &v.antialiasLabel, "antialias" }, { &v.inputLabel, "input" }, { &v.outputLabel, "output" },
             { &v.dcKillLabel, "dc kill" }, { &v.mixLabel, "mix" }, { &v.dirLabel, "dir" }, { &v.shpLabel, "shp" },
             { &v.titleLabel, "Tornel" } })
        EXPECT_EQ (label->getText(), text);

    // A knob's own reset value is the range default, the mix knob's 100 %.
    EXPECT_DOUBLE_EQ (v.mixKnob.getDefaultValue(), 100.0);
    EXPECT_DOUBLE_EQ (v.inputGainKnob.getDefaultValue(), 0.0);
}

TEST_F (MainView, TheMixKnobsResetGestureWritesAFullyShapedMix)
{
    h.params().setProperty (PK::drywetmix, 30.0, nullptr);
    auto& v = open();

    v.mixKnob.mouseDown (plkv::test::mouseEventOn (v.mixKnob, { 20.0f, 20.0f }, plkv::test::leftButton (MK::altModifier)));
    v.mixKnob.mouseUp (plkv::test::mouseEventOn (v.mixKnob, { 20.0f, 20.0f }, MK (MK::altModifier)));
    EXPECT_DOUBLE_EQ (static_cast<double> (param (PK::drywetmix)), 100.0);
}

//==============================================================================
TEST_F (MainView, EnableWritesTheNegatedBypassAndOneUndoRestoresIt)
{
    h.params().setProperty (GK::bypass, false, nullptr);
    auto& v = open();
    EXPECT_TRUE (v.enableButton.getToggleState());

    h.closeUndoStep();
    plkv::test::click (v.enableButton);
    EXPECT_TRUE (static_cast<bool> (param (GK::bypass)));
    EXPECT_FALSE (v.enableButton.getToggleState());

    h.closeUndoStep();
    h.undo().undo();
    EXPECT_FALSE (static_cast<bool> (param (GK::bypass)));
    EXPECT_TRUE (v.enableButton.getToggleState());
}

TEST_F (MainView, SoloSwitchesAreExclusiveOnClickAndOneUndoRestores)
{
    h.params().setProperty (PK::solodirect, true, nullptr);
    h.params().setProperty (PK::soloshaped, false, nullptr);
    auto& v = open();
    EXPECT_TRUE (v.directSoloButton.getToggleState());

    h.closeUndoStep();
    plkv::test::click (v.shapedSoloButton);
    EXPECT_TRUE (static_cast<bool> (param (PK::soloshaped)));
    EXPECT_FALSE (static_cast<bool> (param (PK::solodirect)));
    EXPECT_TRUE (v.shapedSoloButton.getToggleState());
    EXPECT_FALSE (v.directSoloButton.getToggleState());

    h.closeUndoStep();
    h.undo().undo();
    EXPECT_TRUE (static_cast<bool> (param (PK::solodirect)));
    EXPECT_FALSE (static_cast<bool> (param (PK::soloshaped)));

    // The lit one switched off leaves the other off.
    h.closeUndoStep();
    plkv::test::click (v.directSoloButton);
    EXPECT_FALSE (static_cast<bool> (param (PK::solodirect)));
    EXPECT_FALSE (static_cast<bool> (param (PK::soloshaped)));

    // A state with both on (a preset, the host) shows both lit.
    h.params().setProperty (PK::solodirect, true, nullptr);
    h.params().setProperty (PK::soloshaped, true, nullptr);
    EXPECT_TRUE (v.directSoloButton.getToggleState());
    EXPECT_TRUE (v.shapedSoloButton.getToggleState());
}

TEST_F (MainView, NaiveQualityDisablesLinearPhaseAndKeepsItsState)
{
    h.params().setProperty (PK::linphaseprocessing, true, nullptr);
    h.params().setProperty (PK::renderquality, 1, nullptr);
    auto& v = open();
    EXPECT_TRUE (v.highButton.getToggleState());
    EXPECT_TRUE (v.linPhaseButton.isEnabled());

    plkv::test::click (v.naiveButton);
    EXPECT_EQ (static_cast<int> (param (PK::renderquality)), 2);
    EXPECT_TRUE (v.naiveButton.getToggleState());
    EXPECT_FALSE (v.highButton.getToggleState());
    EXPECT_FALSE (v.linPhaseButton.isEnabled());
    EXPECT_TRUE (v.linPhaseButton.getToggleState());

    plkv::test::click (v.maxButton);
    EXPECT_EQ (static_cast<int> (param (PK::renderquality)), 3);
    EXPECT_TRUE (v.linPhaseButton.isEnabled());
    EXPECT_TRUE (static_cast<bool> (param (PK::linphaseprocessing)));

    // The switch writes through the undo manager.
    h.closeUndoStep();
    plkv::test::click (v.linPhaseButton);
    EXPECT_FALSE (static_cast<bool> (param (PK::linphaseprocessing)));
    h.closeUndoStep();
    h.undo().undo();
    EXPECT_TRUE (static_cast<bool> (param (PK::linphaseprocessing)));
    EXPECT_TRUE (v.linPhaseButton.getToggleState());
}

TEST_F (MainView, TheTabSelectsTheBottomSectionAndASwitchIsOneUndoStep)
{
    auto& v = open();
    juce::Component* const sections[] { &v.spectrumSection, &v.signalSection, &v.modulationSection };

    for (int tab : { 0, 1, 2 })
    {
        h.params().setProperty (PK::widescopetab, tab, nullptr);
        ASSERT_EQ (v.bottomPanel.getNumChildComponents(), 1);
        EXPECT_EQ (v.bottomPanel.getChildComponent (0), sections[tab]);
        EXPECT_EQ (sections[tab]->getBounds(), v.bottomPanel.getLocalBounds());
        EXPECT_TRUE (sections[tab]->isVisible());
    }

    h.params().setProperty (PK::widescopetab, 7, nullptr);
    EXPECT_EQ (v.bottomPanel.getNumChildComponents(), 0);
    EXPECT_FALSE (v.spectrumTab.getToggleState() || v.signalTab.getToggleState() || v.modulationTab.getToggleState());

    h.params().setProperty (PK::widescopetab, 0, nullptr);
    h.closeUndoStep();
    plkv::test::click (v.modulationTab);
    EXPECT_EQ (static_cast<int> (param (PK::widescopetab)), 2);
    EXPECT_EQ (v.bottomPanel.getChildComponent (0), &v.modulationSection);
    EXPECT_TRUE (v.modulationTab.getToggleState());

    h.closeUndoStep();
    h.undo().undo();
    EXPECT_EQ (static_cast<int> (param (PK::widescopetab)), 0);
    EXPECT_EQ (v.bottomPanel.getChildComponent (0), &v.spectrumSection);
}

TEST_F (MainView, UndoAndRedoButtonsFollowTheUndoManager)
{
    auto& v = open();
    h.undo().clearUndoHistory();
    EXPECT_FALSE (v.undoButton.isEnabled());
    EXPECT_FALSE (v.redoButton.isEnabled());

    // The undo manager announces its changes through the message loop.
    h.params().setProperty (PK::inputgain, 6.0, &h.undo());
    h.closeUndoStep();
    EXPECT_TRUE (plkv::test::pumpUntil ([&v] { return v.undoButton.isEnabled(); }));
    EXPECT_FALSE (v.redoButton.isEnabled());

    plkv::test::click (v.undoButton);
    EXPECT_TRUE (plkv::test::pumpUntil ([&v] { return v.redoButton.isEnabled(); }));
    EXPECT_FALSE (v.undoButton.isEnabled());
    EXPECT_NE (static_cast<double> (param (PK::inputgain)), 6.0);

    plkv::test::click (v.redoButton);
    EXPECT_DOUBLE_EQ (static_cast<double> (param (PK::inputgain)), 6.0);
    EXPECT_TRUE (v.undoButton.isEnabled());
}

//==============================================================================
TEST_F (MainView, MetersHoldTheirPeakASecondThenFallAt30DbPerSecond)
{
    double now = 50.0;
    plkv::MeterClock::ScopedSource clock { [&now] { return now; } };
    auto& v = open();
    h.processor().stopTimer(); // its periodic update would publish the silent input's meter levels over ours
    auto& meter = v.inputMeter;

    EXPECT_FLOAT_EQ (meter.bottomLevel, -48.0f);
    EXPECT_FLOAT_EQ (meter.topLevel, 12.0f);

    // A meter hears its property through the message loop.
    h.params().setProperty (GK::inputmeter, 0.0, nullptr);
    ASSERT_TRUE (plkv::test::pumpUntil ([&meter] { return meter.level[0] == 0.0f; }));
    h.params().setProperty (GK::inputmeter, -1000.0, nullptr);
    ASSERT_TRUE (plkv::test::pumpUntil ([&meter] { return meter.level[0] == -48.0f; }));

    for (const auto& [t, expected] : std::vector<std::pair<double, float>> { { 0.5, 0.0f }, { 0.99, 0.0f }, { 1.5, -15.0f } })
    {
        now = 50.0 + t;
        v.refreshTick();
        EXPECT_NEAR (meter.displayedPeak[0], expected, 0.1f) << "at " << t << " s";
    }
}

TEST_F (MainView, ALevelAboveTheSpanFillsTheBarInTheHighZoneColour)
{
    auto& v = open();
    h.processor().stopTimer(); // its periodic update would publish the silent input's meter levels over ours
    h.params().setProperty (GK::outputmeter, 20.0, nullptr);
    h.params().setProperty (GK::inputmeter, 20.0, nullptr);
    ASSERT_TRUE (plkv::test::pumpUntil ([&v] { return v.inputMeter.level[0] == 12.0f; }));
    v.refreshTick();

    const auto image = plkv::test::renderToImage (v.inputMeter);
    const auto high = v.getSchemeColour (PCK::gainmeterhigh);

    // The 0 dB pixel of the 174 px meter lies at 174 * 12 / 60 = 34.8 from the top.
    for (const int y : { 3, 15, 30 })
    {
        const auto pixel = image.getPixelAt (6, y);
        EXPECT_GT (pixel.getRed(), pixel.getGreen() + 40) << "row " << y << " " << pixel.toDisplayString (true);
        EXPECT_NEAR (pixel.getRed(), high.getRed(), 40) << "row " << y;
    }

    // Silence leaves an empty bar: the background.
    h.params().setProperty (GK::inputmeter, -1000.0, nullptr);
    h.params().setProperty (GK::outputmeter, -1000.0, nullptr);
    EXPECT_TRUE (plkv::test::pumpUntil ([&v] { return v.outputMeter.level[0] == -48.0f; }));
}

//==============================================================================
TEST (MainViewGear, HasTwentyEightCornersFromTheFirstBaseCornerClockwise)
{
    const auto corners = TornelGUI::gearCorners();
    EXPECT_NEAR (corners.front().x, -1.971367f, 1.0e-5f);
    EXPECT_NEAR (corners.front().y, -6.716674f, 1.0e-5f);
    EXPECT_NEAR (corners.back().x, -4.022177f, 1.0e-5f);
    EXPECT_NEAR (corners.back().y, -5.729056f, 1.0e-5f);

    for (const auto& c : corners)
    {
        const auto r = c.getDistanceFromOrigin();
        EXPECT_TRUE (std::abs (r - 7.0f) < 1.0e-4f || std::abs (r - 10.0f) < 1.0e-4f) << r;
    }

    // Clockwise (y down): the second corner, a tip, lies right of the first.
    EXPECT_GT (corners[1].x, corners[0].x);

    const auto gear = TornelGUI::gearIconPath();
    EXPECT_FALSE (gear.contains (0.0f, 0.0f));
    EXPECT_TRUE (gear.contains (5.5f, 0.0f));
    EXPECT_FALSE (gear.contains (11.0f, 0.0f));
}

TEST_F (MainView, ShortcutsMatchTheirModifiersExactly)
{
    auto& v = open();
    h.undo().clearUndoHistory();

    // Nothing to undo: handled all the same.
    EXPECT_TRUE (v.keyPressed (plkv::test::commandKey ('z')));

    h.params().setProperty (PK::outputgain, 3.0, &h.undo());
    h.closeUndoStep();
    const auto gain = [this] { return static_cast<double> (param (PK::outputgain)); };

    EXPECT_TRUE (v.keyPressed (plkv::test::commandKey ('Z')));
    EXPECT_NE (gain(), 3.0);
    EXPECT_TRUE (v.keyPressed (plkv::test::commandKey ('y')));
    EXPECT_DOUBLE_EQ (gain(), 3.0);
    EXPECT_TRUE (v.keyPressed (plkv::test::commandKey ('z')));
    EXPECT_TRUE (v.keyPressed (plkv::test::commandKey ('z', MK::shiftModifier)));
    EXPECT_DOUBLE_EQ (gain(), 3.0);

    for (const auto& key : { plkv::test::commandKey ('z', MK::altModifier), plkv::test::commandKey ('y', MK::shiftModifier),
                             juce::KeyPress ('z'), juce::KeyPress ('z', MK (MK::altModifier), 0),
                             plkv::test::commandKey ('z', MK::leftButtonModifier), plkv::test::commandKey ('x') })
        EXPECT_FALSE (v.keyPressed (key)) << key.getTextDescription();

    EXPECT_DOUBLE_EQ (gain(), 3.0);
}

/** A folder holding a stand-in `xdg-open` that records its arguments, put alone on PATH while
    the object lives: nothing a test opens ever reaches a desktop application. */
class StandInOpener
{
public:
    StandInOpener()
    {
        const auto script = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record().getFullPathName() + ".tmp'\n/bin/mv '"
                            + record().getFullPathName() + ".tmp' '" + record().getFullPathName() + "'\n";
        const auto opener = bin.get().getChildFile ("xdg-open");
        ready = bin.get() != juce::File() && opener.replaceWithText (script, false, false, "\n")
                && opener.setExecutePermission (true);

        const char* old = std::getenv ("PATH");
        savedPath = old != nullptr ? old : "";
        ::setenv ("PATH", bin.get().getFullPathName().toRawUTF8(), 1);
    }

    ~StandInOpener() { ::setenv ("PATH", savedPath.c_str(), 1); }

    juce::File folder() const { return bin.get(); }
    juce::File record() const { return bin.get().getChildFile ("arguments.txt"); }

    /** The recorded "count|arg|...|" once the detached opener has written it (a process started
        on a loaded machine may take seconds: the limit only keeps a broken build from hanging). */
    juce::String arguments() const
    {
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 30000.0;

        while (! record().existsAsFile() && juce::Time::getMillisecondCounterHiRes() < giveUp)
            juce::Thread::sleep (10);

        return record().loadFileAsString();
    }

    bool ready = false;

private:
    plkv::test::UniqueTempFolder bin { "tornel-fake-opener" };
    std::string savedPath;
};

TEST_F (MainView, OpensTheProductPageThroughXdgOpenWithoutAShell)
{
    StandInOpener fake;
    ASSERT_TRUE (fake.ready);

    std::vector<std::vector<std::string>> started;
    plkv::ScopedProcessStarter starter { [&started] (const std::vector<std::string>& argv) {
        started.push_back (argv);
        return true;
    } };

    auto& v = open();
    v.openProductPage();

    ASSERT_EQ (started.size(), 1u);
    ASSERT_EQ (started[0].size(), 2u);
    EXPECT_EQ (started[0][0], fake.folder().getChildFile ("xdg-open").getFullPathName().toStdString());
    EXPECT_EQ (started[0][1], TornelGUI::productPageAddress);
}

//==============================================================================
TEST (OpenExternally, RefusesRelativePathsOtherSchemesAndControlCharacters)
{
    std::vector<std::string> started;
    plkv::ScopedProcessStarter starter { [&started] (const std::vector<std::string>& argv) {
        started.push_back (argv.back());
        return true;
    } };

    for (const char* target : { "", "relative/file.pdf", "javascript:alert(1)", "http:", "file.pdf; rm -rf ~",
                                "https://example.org/\nsecond", "/no/such/file/here.pdf", "-h" })
        EXPECT_FALSE (plkv::openExternally (juce::String (target))) << target;

    EXPECT_TRUE (started.empty());
}

TEST (OpenExternally, HandsTheTargetToTheProgramAsOneArgumentThatNoShellReads)
{
    StandInOpener fake;
    ASSERT_TRUE (fake.ready);

    const auto hostile = fake.folder().getChildFile ("a \"b\" $(touch pwned) `touch pwned2` 'c'.pdf");
    ASSERT_TRUE (hostile.replaceWithText ("x"));
    ASSERT_TRUE (plkv::openExternally (hostile));

    EXPECT_EQ (fake.arguments(), "1|" + hostile.getFullPathName() + "|");
    EXPECT_FALSE (fake.folder().getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned2").exists());
}

//==============================================================================
/** HOME is a fresh folder per test process; Pictures/ inside it is the snapshot folder. */
class Snapshot : public MainView
{
protected:
    void SetUp() override
    {
        pictures = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Pictures");
        pictures.deleteRecursively();
    }

    void TearDown() override { pictures.deleteRecursively(); }

    static juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess p;

        if (! p.start (command))
            return {};

        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (20000);
        return out;
    }

    /** One field of pdfinfo's report. */
    static juce::String pdfInfo (const juce::File& pdf, const juce::String& field)
    {
        juce::StringArray lines;
        lines.addLines (run ({ "pdfinfo", pdf.getFullPathName() }));

        for (const auto& line : lines)
            if (line.upToFirstOccurrenceOf (":", false, false) == field)
                return line.fromFirstOccurrenceOf (":", false, false).trim();

        return {};
    }

    juce::File pictures;
};

TEST_F (Snapshot, CtrlSWritesNumberedOnePagePdfsAtAnyScale)
{
    ASSERT_TRUE (pictures.createDirectory());
    h.setSetting (GK::guiscale, 200);
    auto& v = open();

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (v.keyPressed (juce::KeyPress ('s', MK (MK::ctrlModifier), 0)));

    const auto files = { pictures.getChildFile ("Tornel.pdf"), pictures.getChildFile ("Tornel(2).pdf"),
                         pictures.getChildFile ("Tornel(3).pdf") };

    for (const auto& f : files)
    {
        ASSERT_TRUE (f.existsAsFile()) << f.getFullPathName();
        EXPECT_EQ (pdfInfo (f, "Pages"), "1");
        EXPECT_EQ (pdfInfo (f, "Page size"), "684 x 312 pts");
    }

    EXPECT_EQ (pictures.getNumberOfChildFiles (juce::File::findFiles), 3);
}

TEST_F (Snapshot, ThePageLooksLikeTheViewAndIsVectorContent)
{
    ASSERT_TRUE (pictures.createDirectory());
    auto& v = open();
    const auto pdf = v.writeSnapshot();
    ASSERT_TRUE (pdf.existsAsFile());

    // No image covers the page: backgrounds, grids and text are vector content.
    const auto images = run ({ "pdfimages", "-list", pdf.getFullPathName() });
    juce::StringArray lines;
    lines.addLines (images);

    for (int i = 2; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], " ", "");
        juce::StringArray nonEmpty;

        for (const auto& f : fields)
            if (f.isNotEmpty())
                nonEmpty.add (f);

        if (nonEmpty.size() > 4)
        {
            EXPECT_LT (nonEmpty[3].getIntValue() * nonEmpty[4].getIntValue(), 684 * 312 / 4) << lines[i];
        }
    }

    // Rasterised at 72 dpi, the page matches the view rendered into an image.
    const auto stem = pictures.getChildFile ("page").getFullPathName();
    run ({ "pdftoppm", "-r", "72", "-png", "-singlefile", pdf.getFullPathName(), stem });
    const auto raster = juce::ImageFileFormat::loadFrom (juce::File (stem + ".png"));
    ASSERT_TRUE (raster.isValid());
    ASSERT_EQ (raster.getWidth(), 684);
    ASSERT_EQ (raster.getHeight(), 312);

    const auto view = h.renderView();
    double difference[3] {};

    for (int y = 0; y < 312; ++y)
        for (int x = 0; x < 684; ++x)
        {
            const auto a = raster.getPixelAt (x, y), b = view.getPixelAt (x, y);
            difference[0] += std::abs (a.getRed() - b.getRed());
            difference[1] += std::abs (a.getGreen() - b.getGreen());
            difference[2] += std::abs (a.getBlue() - b.getBlue());
        }

    for (const double d : difference)
        EXPECT_LE (d / (684.0 * 312.0 * 255.0), 0.03);
}

TEST_F (Snapshot, WithoutAPicturesFolderNothingIsWrittenAndTheKeyIsHandled)
{
    auto& v = open();
    std::vector<juce::MessageBoxOptions> alerts;
    v.alertPresenter = [&alerts] (const juce::MessageBoxOptions& o) { alerts.push_back (o); };

    EXPECT_TRUE (v.keyPressed (juce::KeyPress ('s', MK (MK::ctrlModifier), 0)));
    EXPECT_FALSE (pictures.exists());
    EXPECT_EQ (v.writeSnapshot(), juce::File());

    // Each time, the user hears why nothing came.
    ASSERT_EQ (alerts.size(), 2u);
    EXPECT_EQ (alerts[0].getTitle(), TornelGUI::snapshotFailedTitle);
    EXPECT_TRUE (alerts[0].getMessage().contains (pictures.getFullPathName())) << alerts[0].getMessage();
    EXPECT_EQ (alerts[0].getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts[0].getAssociatedComponent(), &v);
}

TEST_F (Snapshot, ALinkToAMissingFileTakesTheNextNumberedNameAndIsLeftAlone)
{
    // Tornel.pdf a link to a file that does not exist, Tornel(2).pdf a link to a folder: neither
    // is written through nor replaced; the snapshots take the next free numbers.
    ASSERT_TRUE (pictures.createDirectory());
    const auto missing = pictures.getChildFile ("gone/away.pdf");
    const auto dangling = pictures.getChildFile ("Tornel.pdf");
    ASSERT_EQ (::symlink (missing.getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (pictures.getFullPathName().toRawUTF8(), pictures.getChildFile ("Tornel(2).pdf").getFullPathName().toRawUTF8()), 0);

    auto& v = open();
    std::vector<juce::MessageBoxOptions> alerts;
    v.alertPresenter = [&alerts] (const juce::MessageBoxOptions& o) { alerts.push_back (o); };

    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (v.keyPressed (juce::KeyPress ('s', MK (MK::ctrlModifier), 0)));

    EXPECT_TRUE (alerts.empty());

    for (const auto* name : { "Tornel(3).pdf", "Tornel(4).pdf" })
    {
        const auto f = pictures.getChildFile (name);
        ASSERT_TRUE (f.existsAsFile() && ! f.isSymbolicLink()) << name;
        EXPECT_EQ (pdfInfo (f, "Pages"), "1");
    }

    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ (dangling.getLinkedTarget(), missing);
    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (missing.getParentDirectory().exists());
}

TEST_F (Snapshot, AFolderThatTakesNoFilesGivesCannotCreateAndNoFile)
{
    // Nothing can be created in /proc, not even by root.
    auto& v = open();
    juce::File written;
    const juce::File preferred ("/proc/self/Tornel.pdf");
    EXPECT_EQ (plkv::writeComponentPdf (v, preferred, written), plkv::PdfWriteResult::cannotCreate);
    EXPECT_EQ (written, juce::File());
    EXPECT_FALSE (preferred.exists());
}

//==============================================================================
TEST_F (MainView, ASchemeChangeRebuildsTheViewAndKeepsTheTab)
{
    h.params().setProperty (PK::widescopetab, 2, nullptr);
    h.setSetting (GK::guiscale, 200);
    auto& old = open();
    juce::Component::SafePointer<TornelGUI> oldView (&old);
    const auto scaled = old.getTransform();
    EXPECT_FALSE (scaled.isIdentity());

    ASSERT_TRUE (plkv::test::writeColourScheme ("t", R"(<color id="signalin" r="17" g="34" b="51" a="255"/>)"));
    h.setSetting (GK::guicolorscheme, "t");
    EXPECT_NE (oldView, nullptr); // not inside the notification

    ASSERT_TRUE (plkv::test::pumpUntil ([&oldView] { return oldView == nullptr; }));
    auto& fresh = h.view();
    EXPECT_EQ (fresh.getSchemeColour (PCK::signalin).getARGB(), 0xff112233u);
    EXPECT_EQ (fresh.bottomPanel.getChildComponent (0), &fresh.modulationSection);
    EXPECT_TRUE (fresh.modulationTab.getToggleState());
    EXPECT_EQ (fresh.getParentComponent(), &h.outer());
    EXPECT_EQ (fresh.getTransform(), scaled);
    EXPECT_TRUE (fresh.isVisible());
}

TEST_F (MainView, ClosingTheEditorBeforeThePostedRebuildRunsIsClean)
{
    open();
    h.setSetting (GK::guicolorscheme, "another");
    h.close();
    plkv::test::pumpMessages (50);
    EXPECT_FALSE (h.isOpen());

    // The editor opens again with the new setting.
    auto& v = open();
    EXPECT_EQ (v.getWidth(), 684);
}

} // namespace
