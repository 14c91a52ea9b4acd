#pragma once

#include "engines/HarmonicController.h"
#include "gui/shaper/ShaperTab.h"
#include "gui/shaper/ShaperView.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/DragDistributionContainer.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/LinearSlider.h"

#include <array>
#include <memory>
#include <vector>

/*  The harmonic engine's tab: the levels and phase flips of the eight harmonics (each row one
    drag across), the input and output saturator stages with their knees, the delta switch, and
    the engine's curve from a private preview node that follows the running engine's levels
    (modulation included) under the tree's phases and stages. Message thread.
*/
class HarmonicTab : public plkv::ShaperTab
{
public:
    explicit HarmonicTab (plkv::PluginEditor* owningEditor);
    ~HarmonicTab() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The curve function the curve view calls: the preview loaded from the running engine,
        evaluated at every input in place. */
    void evaluateCurve (std::vector<float>& values);

    plkv::HarmonicProc* getPreview() const noexcept { return previewController.node; }

private:
    // Declared first: the controller owns the graph-less preview and outlives the children that
    // draw from it.
    plkv::SubtreeMirror previewTree { *this }; // what the preview controller follows
    plkv::HarmonicController previewController;

public:
    // Children, public for the panel's tests.
    std::array<std::unique_ptr<plkv::kvSlider2VT>, 8> levelSliders;
    std::array<std::unique_ptr<plkv::PushToggleButton<juce::TextButton>>, 8> phaseButtons;
    std::unique_ptr<ShaperView> curveView;
    std::unique_ptr<plkv::kvKnob2> inputKnee, outputKnee;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<plkv::ComboBoxLargeItems> engineSwitch;
    std::unique_ptr<juce::Label> inputLabel, outputLabel;
    std::unique_ptr<plkv::ComboBoxVT> outputType, inputType;
    std::unique_ptr<plkv::IconButtonVT> deltaButton;

    plkv::DragDistributionContainer levelRow, phaseRow;

private:
    void bindKnee (plkv::kvKnob2& knob, const juce::Identifier& kneeKey, const juce::var& type);

    std::vector<juce::Component*> rowControls;
    plkv::ViewDataTree harmonic { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicTab)
};
