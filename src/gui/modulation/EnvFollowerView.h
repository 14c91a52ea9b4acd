#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/MeterSliderVT.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/RadioButtonsEnumHelperVT.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{
class PluginEditor;
}

/*  The page of one envelope follower (dynamics band) in the modulator panel: detection mode
    (peak, rms, trans, thru), threshold, soft knee, range, window, lookahead, attack, release,
    output amplification, the side-chain and pre-listen switches, and a horizontal meter of the
    band's input level ("insignal") carrying the threshold, knee and range as draggable marks.
    Every edit is one write of the band's subtree through the processor's undo manager; thru mode
    disables the detection controls. 227 x 108. Message thread.
*/
class EnvFollowerView : public juce::Component,
                        public plkv::PluginComponent
{
public:
    /** The meter's level axis, dB. */
    static constexpr float meterBottom = -60.0f, meterTop = 10.0f;

    explicit EnvFollowerView (plkv::PluginEditor* owner);
    ~EnvFollowerView() override;

    /** Binds the page to band `index` (0 A: the controls also carry host slots 67 to 74; 1 B:
        none) and its subtree ("dynamics" or "dynamics2"). Once. */
    void attachToData (int index, juce::ValueTree bandTree);

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The meter's level in dB for a linear level: 20 log10 x through a single-precision
        rational approximation of log2 (no library logarithm), -1000 for x <= 0 or NaN. */
    static float levelInDb (double linear) noexcept;

    /** Advances the meter's held peak (the owner's refresh tick). */
    void tickMeter();

    plkv::ViewDataTree binding { *this };
    plkv::RadioButtonsEnumHelperVT modeGroup;
    std::unique_ptr<plkv::DragLabelVT> thresholdLabel, windowLabel;
    std::unique_ptr<plkv::kvKnob2> attackKnob, releaseKnob, outKnob;
    std::unique_ptr<plkv::MeterSliderVT> meterSlider;
    std::unique_ptr<plkv::DragLabelVT> lookaheadLabel;
    std::unique_ptr<juce::Label> threshCaption, aheadCaption, sizeCaption;
    std::unique_ptr<plkv::DragLabelVT> kneeLabel;
    std::unique_ptr<juce::Label> kneeCaption, atCaption, relCaption, outCaption;
    std::unique_ptr<juce::TextButton> sideChainButton;
    std::unique_ptr<plkv::IconButtonVT> listenButton;
    std::unique_ptr<juce::TextButton> peakButton, rmsButton, transButton, thruButton;
    std::unique_ptr<plkv::DragLabelVT> rangeLabel;
    std::unique_ptr<juce::Label> rangeCaption;

private:
    void applyMode (const juce::var& mode);
    void showLevel (const juce::var& level);
    void writeClamped (const juce::Identifier& key, double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerView)
};
