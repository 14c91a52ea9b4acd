#pragma once

#include "engines/TubeController.h"
#include "gui/shaper/ShaperTab.h"
#include "gui/shaper/ShaperView.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/Knob.h"

#include <memory>
#include <vector>

/*  The tube engine's tab: distortion and floor of the tube curve, the output saturator stage with
    its knee, the delta switch, and the engine's curve from a private preview node that follows
    the running engine's distortion and floor (modulation included) under the tree's stage.
    Message thread.
*/
class TubeTab : public plkv::ShaperTab
{
public:
    explicit TubeTab (plkv::PluginEditor* owningEditor);
    ~TubeTab() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The curve function the curve view calls: the preview loaded from the running engine,
        evaluated at every input in place. */
    void evaluateCurve (std::vector<float>& values);

    plkv::TubeProc* getPreview() const noexcept { return previewController.node; }

private:
    // Declared first: the controller alone owns (and deletes) the graph-less preview, after the
    // children that draw from it are gone.
    plkv::SubtreeMirror previewTree { *this }; // what the preview controller follows
    plkv::TubeController previewController;

public:
    std::unique_ptr<plkv::kvKnob2> distortionKnob;
    std::unique_ptr<juce::Label> distortionLabel;
    std::unique_ptr<plkv::kvKnob2> floorKnob;
    std::unique_ptr<juce::Label> floorLabel;
    std::unique_ptr<ShaperView> curveView;
    std::unique_ptr<plkv::kvKnob2> kneeKnob;
    std::unique_ptr<juce::Label> kneeLabel, titleLabel;
    std::unique_ptr<plkv::ComboBoxLargeItems> engineSwitch;
    std::unique_ptr<plkv::ComboBoxVT> outputType;
    std::unique_ptr<juce::Label> outputLabel;
    std::unique_ptr<plkv::IconButtonVT> deltaButton;

private:
    plkv::ViewDataTree tube { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeTab)
};
