#pragma once

#include "engines/StepsController.h"
#include "gui/shaper/ShaperTab.h"
#include "gui/shaper/ShaperView.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/Knob.h"

#include <memory>
#include <vector>

/*  The steps engine's tab (a quantiser before a classic saturation): bits, slope, skew and the
    saturation's knee, the delta switch, and the engine's curve from a private preview node that
    follows the running engine's values (modulation included) under the tree's knee.
    Message thread.
*/
class StepsTab : public plkv::ShaperTab
{
public:
    explicit StepsTab (plkv::PluginEditor* owningEditor);
    ~StepsTab() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The curve function the curve view calls: the preview loaded from the running engine,
        evaluated at every input in place. */
    void evaluateCurve (std::vector<float>& values);

    plkv::StepsProc* getPreview() const noexcept { return previewController.node; }

private:
    // Declared first: the controller alone owns (and deletes) the graph-less preview.
    plkv::SubtreeMirror previewTree { *this }; // what the preview controller follows
    plkv::StepsController previewController;
    plkv::ViewDataTree steps { *this }; // only for "timestamp"

public:
    std::unique_ptr<plkv::kvKnob2> bitsKnob, slopeKnob;
    std::unique_ptr<juce::Label> bitsLabel, slopeLabel;
    std::unique_ptr<plkv::kvKnob2> skewKnob;
    std::unique_ptr<juce::Label> skewLabel;
    std::unique_ptr<ShaperView> curveView;
    std::unique_ptr<plkv::kvKnob2> kneeKnob;
    std::unique_ptr<juce::Label> kneeLabel, titleLabel;
    std::unique_ptr<plkv::ComboBoxLargeItems> engineSwitch;
    std::unique_ptr<plkv::IconButtonVT> deltaButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepsTab)
};
