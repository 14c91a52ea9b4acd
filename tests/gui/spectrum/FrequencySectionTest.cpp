/*
 * Tests the spectrum section on a bench editor: its layout, the two span sliders, the analyser
 * toggles, range reset, the select-all shortcut and the options pop-up. The section and the tests
 * share the bench's analyzer tree, so a test either writes a property and reads the widget, or
 * works the widget and reads the property. Tree writes show in the widgets at once, while clicks,
 * call-out boxes and delayed calls need the message loop pumped. Where undo matters, the history
 * is cleared just before the action, so that the count covers that action alone.
 */
#include "SpectrumFixture.h"

#include "core/RangeTable.h"
#include "gui/spectrum/FrequencySection.h"
#include "gui/spectrum/FrequencyViewSettings.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/LookNFeel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace plkv;
using plkv::test::pumpMessages;
using plkv::test::pumpUntil;
using GK = GlobalKeySet;
using PK = ProcessorKeySet;

struct SpectrumSection : public ::testing::Test
{
    // Declared before the section, which holds a pointer to the bench's editor: members are
    // destroyed in reverse order, so the editor outlives the section.
    plkv::test::SpectrumBench bench;
    std::unique_ptr<FrequencySection> section;

    void SetUp() override { rebuild(); }
    void TearDown() override { section.reset(); }

    void rebuild()
    {
        // Drops the old section first. Assignment alone would construct the new one while the old
        // one still exists and reacts to the same tree.
        section.reset();
        section = std::make_unique<FrequencySection> (&bench.editor());
        bench.add (*section, { 0, 0, 322, 131 });
    }

    // A ValueTree is a handle to a shared node, so a write through the returned value changes the
    // bench's own tree and notifies the section.
    juce::ValueTree range (const juce::Identifier& type) { return bench.analyzer().getChildWithName (type); }

    void setAllAnalysers (bool on)
    {
        // Written with no undo manager, so switching the analysers leaves nothing in the undo
        // history.
        for (const auto& key : FrequencySection::analyserKeys())
            bench.analyzer().setProperty (key, on, nullptr);
    }
};

TEST_F (SpectrumSection, LayoutAtTheBottomPanelSize)
{
    // The level slider and the narrower display depend on an analyser being on, so one is switched
    // on here whatever the bench starts with.
    bench.analyzer().setProperty (GK::analyzerpostenabled, true, nullptr);

    // The bottom row leaves one pixel between neighbouring toggles: the first spans 13 to 29 and
    // the second starts at 30. The display ends at 12 + 310 = 322, the full width of the section.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] {
        { section->view.get(), { 12, 0, 310, 115 } },         { section->frequencySlider.get(), { 106, 118, 196, 10 } },
        { section->levelSlider.get(), { 1, 0, 10, 115 } },    { section->resetButton.get(), { 0, 116, 12, 14 } },
        { section->optionsButton.get(), { 304, 116, 16, 14 } }, { section->toggles[0].get(), { 13, 116, 16, 14 } },
        { section->toggles[1].get(), { 30, 116, 20, 14 } },   { section->toggles[2].get(), { 51, 116, 26, 14 } },
        { section->toggles[3].get(), { 78, 116, 26, 14 } },
    };

    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    EXPECT_TRUE (section->levelSlider->isVisible());
    EXPECT_EQ (section->view->getName(), "EQ Display");

    const char* texts[] { "in", "out", "dyna", "dynb" };

    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (section->toggles[i]->getButtonText(), texts[i]);
}

TEST_F (SpectrumSection, WithoutAnalysersTheDisplayTakesTheLevelSlidersPlace)
{
    setAllAnalysers (false);
    EXPECT_FALSE (section->levelSlider->isVisible());
    // The right edge stays put: 2 + 320 = 322 here and 12 + 310 = 322 with the level slider shown.
    // The display gains 10 pixels on the left.
    EXPECT_EQ (section->view->getBounds(), juce::Rectangle<int> (2, 0, 320, 115));

    // A single analyser is enough to bring the slider back, and the layout follows from the
    // property change without a resize.
    bench.analyzer().setProperty (PK::analyzerdynbenabled, true, nullptr);
    EXPECT_TRUE (section->levelSlider->isVisible());
    EXPECT_EQ (section->view->getBounds(), juce::Rectangle<int> (12, 0, 310, 115));
}

TEST_F (SpectrumSection, ThumbsSitAtTheNormalisedSpans)
{
    // The frequency scale is logarithmic from 10 Hz to 30 kHz: 50 Hz sits at ln(5) / ln(3000) =
    // 0.20102 and 15 kHz at ln(1500) / ln(3000) = 0.91343.
    EXPECT_NEAR (section->frequencySlider->getMinValue(), 0.20102, 1.0e-4);
    EXPECT_NEAR (section->frequencySlider->getMaxValue(), 0.91343, 1.0e-4);
    EXPECT_NEAR (section->levelSlider->getMinValue(), 0.14729, 1.0e-4);
    EXPECT_NEAR (section->levelSlider->getMaxValue(), 0.76744, 1.0e-4);

    EXPECT_FLOAT_EQ (section->frequencySlider->minimumWidth, 0.1f) << "no \"minwidth\": 0.1";
    EXPECT_FLOAT_EQ (section->levelSlider->minimumWidth, 0.2f);
    EXPECT_FALSE (section->levelSlider->horizontal);
    EXPECT_EQ (section->view->xWheelTarget.getComponent(), section->frequencySlider.get());
    EXPECT_EQ (section->view->yWheelTarget.getComponent(), nullptr);
}

TEST_F (SpectrumSection, ASliderWritesSinglePrecisionValuesAndItsEchoLeavesTheThumbs)
{
    bench.clearUndo();
    section->frequencySlider->setMinAndMaxValues (0.3, 0.8, juce::sendNotificationSync);

    const auto freq = range (GK::freqrange);
    // The expected value takes the same single-precision path as the slider's write and is widened
    // afterwards, which allows the exact comparison below.
    const auto expectedMin = static_cast<double> (pr::displayFreq.convertFrom0to1 (0.3f));
    const auto expectedMax = static_cast<double> (pr::displayFreq.convertFrom0to1 (0.8f));
    EXPECT_EQ (static_cast<double> (freq[GK::min]), expectedMin);
    EXPECT_EQ (static_cast<double> (freq[GK::max]), expectedMax);
    // One recorded action for each end of the span, both in the same undo step.
    EXPECT_EQ (bench.actionsInStep(), 2);

    // Exact equality matters: had the section moved the thumbs back from the stored frequencies,
    // they would have gone through a float conversion and could drift under the user's drag.
    EXPECT_EQ (section->frequencySlider->getMinValue(), 0.3);
    EXPECT_EQ (section->frequencySlider->getMaxValue(), 0.8);

    // A change from elsewhere moves the thumbs.
    range (GK::freqrange).setProperty (GK::min, 100.0, nullptr);
    EXPECT_NEAR (section->frequencySlider->getMinValue(), pr::displayFreq.convertTo0to1 (100.0f), 1.0e-6);

    // Below the range's 10 Hz the thumb sits at the end; the node keeps its value.
    range (GK::freqrange).setProperty (GK::min, 5.0, nullptr);
    EXPECT_EQ (section->frequencySlider->getMinValue(), 0.0);
    EXPECT_EQ (static_cast<double> (range (GK::freqrange)[GK::min]), 5.0);
}

TEST_F (SpectrumSection, RangeNodesWithoutBothEndsLeaveTheSliderUnbound)
{
    auto freq = range (GK::freqrange);
    // The node is broken before the rebuild so that the new section meets it in this state when it
    // binds its sliders.
    freq.removeProperty (GK::max, nullptr);
    rebuild();

    EXPECT_FALSE (section->frequencySlider->boundNode.isValid());
    // The slider still moves, but with no bound node its notification writes neither end: the
    // maximum stays absent and the minimum stays at 50.
    section->frequencySlider->setMinAndMaxValues (0.4, 0.6, juce::sendNotificationSync);
    EXPECT_FALSE (freq.hasProperty (GK::max));
    EXPECT_DOUBLE_EQ (static_cast<double> (freq[GK::min]), 50.0);
}

TEST_F (SpectrumSection, ResetCopiesTheInitStateOrTheDefaults)
{
    // A default state: "freqrange" gains a "minwidth".
    auto freq = range (GK::freqrange);
    ASSERT_FALSE (freq.hasProperty (GK::minwidth));
    freq.setProperty (GK::min, 200.0, nullptr);
    section->resetRanges();
    EXPECT_EQ (static_cast<double> (freq[GK::min]), 50.0);
    // This is 0.1f widened to double, so the stored default is the single-precision value and a
    // comparison with 0.1 would fail.
    EXPECT_EQ (static_cast<double> (freq[GK::minwidth]), 0.10000000149011612);

    auto initAnalyzer = bench.processor().initState.getChildWithName ("analyzer");
    ASSERT_TRUE (initAnalyzer.isValid());
    auto initFreq = initAnalyzer.getChildWithName (GK::freqrange);
    initFreq.setProperty (GK::min, 100.0, nullptr);
    // With the maximum missing from the init state, the reset has to mix sources: 100 Hz comes
    // from the init state and 15000 Hz from the defaults.
    initFreq.removeProperty (GK::max, nullptr);

    freq.setProperty (GK::max, 9000.0, nullptr);
    range (GK::gainrange).setProperty (GK::min, -50.0, nullptr);
    bench.clearUndo();
    section->resetRanges();

    EXPECT_EQ (static_cast<double> (freq[GK::min]), 100.0);
    EXPECT_EQ (static_cast<double> (freq[GK::max]), 15000.0);
    EXPECT_EQ (static_cast<double> (freq[GK::minwidth]), 0.10000000149011612);
    EXPECT_EQ (static_cast<double> (range (GK::gainrange)[GK::min]), -80.0);
    EXPECT_EQ (range (GK::gainrange)[GK::minwidth], initAnalyzer.getChildWithName (GK::gainrange)[GK::minwidth])
        << "copied from the init state unchanged";
    // The first reset already stored the frequency node's minimum width. A ValueTree records no
    // action when the new value equals the old one, so that width adds nothing to the count.
    EXPECT_EQ (bench.actionsInStep(), 3) << "min and max of freqrange, min of gainrange";
    EXPECT_NEAR (section->frequencySlider->getMinValue(), pr::displayFreq.convertTo0to1 (100.0f), 1.0e-6);
}

TEST_F (SpectrumSection, CommandASelectsEveryBandOnce)
{
    const juce::KeyPress commandA ('a', juce::ModifierKeys::commandModifier, 'a');
    // One of the three bands starts selected, which is why the shortcut records two writes and not
    // three.
    bench.band (1).setProperty (GK::selected, true, nullptr);
    bench.clearUndo();

    EXPECT_TRUE (section->keyPressed (commandA));
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE (static_cast<bool> (bench.band (b)[GK::selected])) << b;

    EXPECT_EQ (bench.actionsInStep(), 2) << "one undoable write per band it changed";
    EXPECT_FALSE (section->keyPressed (commandA)) << "nothing left to select";

    for (int b = 0; b < 3; ++b)
        bench.band (b).setProperty (GK::selected, false, nullptr);

    // Deselecting first gives the shortcut work to do, so a false result here means the key was
    // refused and not that there was nothing to select. The last line shows that an upper-case key
    // code is accepted when Command is the sole modifier.
    EXPECT_FALSE (section->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'A')));
    EXPECT_FALSE (section->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::altModifier, 'a')));
    EXPECT_FALSE (section->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (section->keyPressed (juce::KeyPress ('A', juce::ModifierKeys::commandModifier, 'A')));

    // The delayed repaint must not outlive the section. It runs, finding the section gone, before a
    // timer that falls due later (JUCE calls timers in that order): waited for, not timed.
    section.reset();
    // The timer's callback holds its own share of the flag, so it can still write to it if the
    // wait gives up and the test returns first.
    auto later = std::make_shared<bool> (false);
    juce::Timer::callAfterDelay (30, [later] { *later = true; });
    EXPECT_TRUE (pumpUntil ([&later] { return *later; }, 10000));
}

TEST_F (SpectrumSection, AnalyserTogglesFollowTheirFlagsThroughUndo)
{
    auto analyzer = bench.analyzer();
    const bool before = static_cast<bool> (analyzer[GK::analyzerpostenabled]);
    EXPECT_EQ (section->toggles[1]->getToggleState(), before);

    bench.clearUndo();
    // triggerClick posts a message instead of clicking at once, so the flag changes during the
    // pump that follows.
    section->toggles[1]->triggerClick();
    pumpMessages (30);
    EXPECT_EQ (static_cast<bool> (analyzer[GK::analyzerpostenabled]), ! before);

    ASSERT_TRUE (bench.undo().undo());
    pumpMessages (30);
    EXPECT_EQ (static_cast<bool> (analyzer[GK::analyzerpostenabled]), before);
    // Undo changes the tree behind the button's back, and the toggle has to follow it like a
    // change from anywhere else.
    EXPECT_EQ (section->toggles[1]->getToggleState(), before);

    section->toggles[0]->triggerClick();
    pumpMessages (30);
    EXPECT_TRUE (static_cast<bool> (analyzer[GK::analyzerpreenabled]));
}

TEST_F (SpectrumSection, OptionsOpenTheSettingsInACallOutBox)
{
    // The section goes on the desktop before the options are opened, so the call-out box has an
    // on-screen component to point at.
    plkv::test::showOnDesktop (*section);
    section->showOptions();
    pumpMessages (50);

    juce::CallOutBox* box = nullptr;

    // The box is looked for among the editor's direct children, so the test also fixes where it is
    // parented.
    for (auto* child : bench.editor().getChildren())
        if (auto* b = dynamic_cast<juce::CallOutBox*> (child))
            box = b;

    ASSERT_NE (box, nullptr);
    EXPECT_NE (dynamic_cast<FrequencyViewSettings*> (box->getChildComponent (0)), nullptr);
    EXPECT_EQ (box->findColour (LookNFeel::calloutBackgroundColourId),
               bench.editor().getSchemeColour (ColourKeys::backgroundtop));
    // Dismissal is asynchronous too. Pumping lets the box and the settings inside it go before the
    // fixture takes down the section and the editor.
    box->dismiss();
    pumpMessages (50);
}

} // namespace
