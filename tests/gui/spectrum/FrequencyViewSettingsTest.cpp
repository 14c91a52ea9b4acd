/*
 * Tests the analyser settings pop-up, whose resolution, tilt and decay columns have four buttons
 * apiece. A click goes through the message loop, writes one analyzer property with undo, and the
 * lit button is then worked out from the stored value. Undo and direct tree writes therefore move
 * the light as well, without pumping. A stored value that matches no button leaves its column
 * dark.
 */
#include "SpectrumFixture.h"

#include "gui/spectrum/FrequencyViewSettings.h"

#include <gtest/gtest.h>

namespace
{
using namespace plkv;
using plkv::test::pumpMessages;
using GK = GlobalKeySet;

struct AnalyserPopup : public ::testing::Test
{
    plkv::test::SpectrumBench bench;
    std::unique_ptr<FrequencyViewSettings> popup;

    void SetUp() override
    {
        popup = std::make_unique<FrequencyViewSettings> (&bench.editor());
        bench.add (*popup, { 0, 0, FrequencyViewSettings::popupWidth, FrequencyViewSettings::popupHeight });
    }

    // The pop-up goes while the bench's editor, to which it holds a pointer, still exists.
    void TearDown() override { popup.reset(); }

    void click (juce::Button& button)
    {
        // triggerClick delivers the click as a message, so the property is not written until the
        // loop has been pumped.
        button.triggerClick();
        pumpMessages (20);
    }

    // Returns the toggle states from top to bottom, so one comparison shows both that the right
    // button is lit and that its neighbours are not.
    static std::vector<bool> lit (const std::array<std::unique_ptr<juce::TextButton>, 4>& buttons)
    {
        std::vector<bool> states;

        for (const auto& b : buttons)
            states.push_back (b->getToggleState());

        return states;
    }
};

TEST_F (AnalyserPopup, ResolutionAndTiltWriteTheirIndexWithUndo)
{
    auto analyzer = bench.analyzer();
    // Starting from index 1 makes the click on button 2 a real change and gives the undo below a
    // known value to return to.
    analyzer.setProperty (GK::analyzerresolution, 1, nullptr);
    bench.clearUndo();

    click (*popup->resolutionButtons[2]);
    EXPECT_TRUE (analyzer[GK::analyzerresolution].isInt());
    EXPECT_EQ (static_cast<int> (analyzer[GK::analyzerresolution]), 2);
    EXPECT_EQ (lit (popup->resolutionButtons), (std::vector<bool> { false, false, true, false }));

    click (*popup->tiltButtons[2]);
    EXPECT_EQ (static_cast<int> (analyzer[GK::analyzertilt]), 2);
    EXPECT_EQ (lit (popup->tiltButtons), (std::vector<bool> { false, false, true, false }));

    // A single undo reaches the resolution click although the tilt click came after it, so both
    // clicks lie in the same undo step.
    bench.undo().undo();
    EXPECT_EQ (static_cast<int> (analyzer[GK::analyzerresolution]), 1);
    EXPECT_EQ (lit (popup->resolutionButtons), (std::vector<bool> { false, true, false, false }));

    // The lit button stays lit when clicked again.
    click (*popup->resolutionButtons[1]);
    EXPECT_EQ (lit (popup->resolutionButtons), (std::vector<bool> { false, true, false, false }));

    // Index 7 has no button. Nothing is clamped to the last one, and the column goes dark.
    analyzer.setProperty (GK::analyzerresolution, 7, nullptr);
    EXPECT_EQ (lit (popup->resolutionButtons), (std::vector<bool> (4, false)));
}

TEST_F (AnalyserPopup, DecayWritesDoublesAndLightsOnlyAnExactMatch)
{
    auto analyzer = bench.analyzer();
    bench.clearUndo();

    click (*popup->decayButtons[2]);
    // The property holds the rate itself and not the button's index: button 2 stores 30.0, and
    // button 1 lights for 10.0.
    EXPECT_TRUE (analyzer[GK::analyzerdecay].isDouble());
    EXPECT_EQ (static_cast<double> (analyzer[GK::analyzerdecay]), 30.0);
    EXPECT_EQ (lit (popup->decayButtons), (std::vector<bool> { false, false, true, false }));

    // 50 lies between buttons for other rates, and the nearest one is not lit in its place.
    analyzer.setProperty (GK::analyzerdecay, 50.0, nullptr);
    EXPECT_EQ (lit (popup->decayButtons), (std::vector<bool> (4, false)));

    analyzer.setProperty (GK::analyzerdecay, 10.0, nullptr);
    EXPECT_EQ (lit (popup->decayButtons), (std::vector<bool> { false, true, false, false }));

    click (*popup->decayButtons[1]);
    EXPECT_EQ (lit (popup->decayButtons), (std::vector<bool> { false, true, false, false }));
}

TEST_F (AnalyserPopup, TextsTooltipsAndLayout)
{
    // The wrapper tells JUCE that the bytes are UTF-8; the plain char pointer constructor of
    // juce::String expects ASCII.
    const juce::String thin (juce::CharPointer_UTF8 ("\xe2\x80\x89"));
    const juce::String tilt[] { "0" + thin + "dB", "3" + thin + "dB", "4.5" + thin + "dB", "6" + thin + "dB" };
    const char* names[] { "tilt0dBButton", "tilt3dBButton", "tilt4_5dBButton", "tilt6db" };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (popup->tiltButtons[i]->getButtonText(), tilt[i]);
        EXPECT_EQ (popup->tiltButtons[i]->getName(), names[i]);
        // Buttons are stacked without gaps, 15 pixels apart from y = 20, so the last one covers 65
        // to 80 in a pop-up 86 high.
        EXPECT_EQ (popup->tiltButtons[i]->getBounds(), juce::Rectangle<int> (45, 20 + 15 * static_cast<int> (i), 30, 15));
        EXPECT_EQ (popup->decayButtons[i]->getBounds().getX(), 85);
    }

    EXPECT_EQ (popup->resolutionButtons[3]->getButtonText(), "32k");
    EXPECT_EQ (popup->resolutionButtons[3]->getTooltip(),
               "Use 32768-point FFTs to calculate the frequency spectrum.\nShort FFT = faster time response.\nLarge FFT = "
               "better frequency resolution.");
    // The button text shows a rounded 4.5 while the tooltip gives the slope as 4.515.
    EXPECT_EQ (popup->tiltButtons[2]->getTooltip(),
               "Tilt the frequency spectrum by 4.515dB per octave. This setting makes most mixes display a \"horizontal\" "
               "graph.");
    EXPECT_EQ (popup->decayButtons[0]->getButtonText(), "frz");
    EXPECT_EQ (popup->decayButtons[3]->getTooltip(), "Set frequency spectrum decay to 120dB/sec");
    EXPECT_EQ (popup->columnLabels[2]->getText(), "decay");
    EXPECT_EQ (popup->columnLabels[2]->getBounds(), juce::Rectangle<int> (79, 2, 42, 16));
    EXPECT_EQ (popup->getWidth(), 120);
    EXPECT_EQ (popup->getHeight(), 86);

    // Each column is one joined stack.
    EXPECT_EQ (popup->decayButtons[0]->getConnectedEdgeFlags(), juce::Button::ConnectedOnBottom);
    EXPECT_EQ (popup->decayButtons[1]->getConnectedEdgeFlags(), juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    EXPECT_EQ (popup->decayButtons[3]->getConnectedEdgeFlags(), juce::Button::ConnectedOnTop);
}

} // namespace
