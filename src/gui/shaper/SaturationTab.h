#pragma once

#include "gui/shaper/ShaperTab.h"
#include "gui/shaper/ShaperViewSaturation.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/Knob.h"

#include <memory>

/*  The saturation engine's tab: type, drive, the floor and knee pairs with their link switches
    (a linked pair edits the positive value in both fields; the stored negative value waits for
    the link to come off), the delta switch, and the curve editor with the floor handles.
    Message thread.
*/
class SaturationTab : public plkv::ShaperTab
{
public:
    explicit SaturationTab (plkv::PluginEditor* owningEditor);
    ~SaturationTab() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The link icon: two half rings joined by a bar, stroked 4 px wide (bevelled, round ends). */
    static juce::Path makeLinkIconPath();

private:
    plkv::ViewDataTree saturation { *this };

public:
    std::unique_ptr<juce::Label> typeLabel;
    std::unique_ptr<plkv::ComboBoxVT> typeMenu;
    std::unique_ptr<plkv::kvKnob2> driveKnob;
    std::unique_ptr<juce::Label> driveLabel;
    std::unique_ptr<plkv::DragLabelVT> kneePositive;
    std::unique_ptr<juce::Label> plusLabel;
    std::unique_ptr<plkv::DragLabelVT> kneeNegative;
    std::unique_ptr<juce::Label> minusLabel;
    std::unique_ptr<plkv::IconButtonVT> kneeLinkButton;
    std::unique_ptr<plkv::ShaperViewSaturation> curveEditor;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<plkv::ComboBoxLargeItems> engineSwitch;
    std::unique_ptr<plkv::DragLabelVT> floorPositive, floorNegative;
    std::unique_ptr<plkv::IconButtonVT> floorLinkButton;
    std::unique_ptr<juce::Label> kneeRowLabel, floorRowLabel;
    std::unique_ptr<plkv::IconButtonVT> deltaButton;

private:
    void bindKnees();
    void bindFloors();
    void toggleLink (const juce::Identifier& key);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturationTab)
};
