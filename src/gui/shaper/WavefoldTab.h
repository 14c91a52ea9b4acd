#pragma once

#include "gui/shaper/ShaperTab.h"
#include "gui/shaper/ShaperViewWavefoldEdit.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/Knob.h"

#include <memory>
#include <vector>

/*  The wavefold engine's tab: the symm/free mode pair (a switch remaps every breakpoint's x
    between [0, 1] and [-1, 1]), the curve editor, x and y fields of the selected breakpoint, "add"
    and "del", the output knee and the delta switch.

    The x field edits a private proxy node, not the breakpoint: each change is pushed into the
    list with the curve editor's ordering push, from a snapshot of all positions taken when that
    edit began (a drag's press, else the change itself). The snapshot is dropped when the list or
    an x changes by any other way, so an edit never restores positions from an older one; a change
    that cannot be applied sets the field back from the tree. Message thread.
*/
class WavefoldTab : public plkv::ShaperTab
{
public:
    explicit WavefoldTab (plkv::PluginEditor* owningEditor);
    ~WavefoldTab() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** Binds the value fields, the number label and "add"/"del" to the current selection. */
    void configureValueEditors();

    /** The button actions. */
    void addBreakpoint();
    void deleteSelected();
    void setFreeMode (bool free);

    int getSelectedIndex() const noexcept { return selectedIndex; }
    juce::ValueTree getProxy() const { return proxy.tree; }

private:
    juce::ValueTree breakpointList() const;
    void takeSnapshot();
    void proxyChanged (int index);

    plkv::ViewDataTree wavefold { *this };
    plkv::ViewDataTree proxy { *this };
    plkv::ViewDataTree selection { *this };
    std::vector<float> xSnapshot;
    bool guard = false;
    bool pushing = false;
    bool xDragging = false;
    int selectedIndex = -1;

public:
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<plkv::ComboBoxLargeItems> engineSwitch;
    std::unique_ptr<juce::TextButton> symmButton;
    std::unique_ptr<plkv::DragLabelVT> xEditor, yEditor;
    std::unique_ptr<juce::Label> numberLabel;
    std::unique_ptr<juce::TextButton> addButton, delButton;
    std::unique_ptr<plkv::ShaperViewWavefoldEdit> curveEditor;
    std::unique_ptr<plkv::kvKnob2> kneeKnob;
    std::unique_ptr<juce::Label> kneeLabel, xLabel, yLabel, breakpointLabel;
    std::unique_ptr<juce::TextButton> freeButton;
    std::unique_ptr<plkv::IconButtonVT> deltaButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavefoldTab)
};
