#pragma once

#include "core/DataTree.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/ComboBoxes.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class ShaperView;

namespace plkv
{

class PluginEditor;
class ShaperEngineProc;

/*  What the engine tabs of the shaper panel share: caption labels, the host slot a control stands
    for, the delta-mode button, the choices of a saturator stage and the running engine whose
    values a tab's preview follows. Message thread.
*/
namespace engineTab
{
    /** The delta tooltip of the harmonic, tube and steps tabs. */
    extern const char* const deltaTooltip;

    /** A non-editable label in the interface face at `height` (kerning 0.03 for titles), with black
        editing text on a transparent editor background. */
    std::unique_ptr<juce::Label> makeLabel (const juce::String& text, float height, juce::Justification justification,
                                            bool title = false, bool bold = false);

    /** A tab's knob: rotary drag, no text box, the tooltip given. */
    std::unique_ptr<kvKnob2> makeKnob (const juce::String& name, const juce::String& tooltip);

    /** The host slot the editor reports for the control. */
    void setParameterId (juce::Component& control, int slot);

    /** Lays a tab's engine switch (no text of its own, only its arrow) over the tab's title: the
        title keeps the width of its text, the switch at (0, y) `height` high reaches past it so
        that its arrow begins a few pixels after the title's last letter. */
    void placeEngineSwitch (juce::Label& title, juce::Component& engineSwitch, int y, int height);

    /** Binds a tab's knob to `key` of `tree` through the range and undo manager, reporting host
        slot `slot`. */
    void attachKnob (kvKnob2& knob, const juce::ValueTree& tree, const juce::Identifier& key, const ParameterRange* range,
                     juce::UndoManager* undo, int slot);

    /** The delta-mode button ("d", the tooltip given); setupDeltaButton binds it. */
    std::unique_ptr<IconButtonVT> makeDeltaButton (const juce::String& tooltip = deltaTooltip);

    /** The choices of a harmonic, tube or steps saturator stage, in menu order: "off" 0, "tape" 2,
        "classic" 1, "dist" 3, "hyper" 4, "clip" 5. */
    void addStageTypeItems (ComboBoxVT& menu);

    /** The stage type that switches the knee to the clip-knee range. */
    inline constexpr int clipStageType = 5;

    /** The delta icon in "buttoncontent" (inset 1.5) on the button, bound to "deltamode" of params. */
    void setupDeltaButton (IconButtonVT& button, PluginComponent& owner, DataTree& params);

    /** The tab's curve view draws through `evaluate` (the tab's preview) and repaints on every
        "timestamp" of `tree`, when the running engine's values may have moved. */
    void drawCurveThrough (ShaperView& view, ViewDataTree& tree, std::function<void (std::vector<float>&)> evaluate);

    /** The product processor's engine node of a "shapertype" value, or nullptr (another
        processor, or no engine). */
    ShaperEngineProc* runningEngine (PluginEditor* editor, int shaperType);

    /** Loads a tab's preview engine with the running engine's live values, or with its own tree's
        when that engine is not running; false when there is no preview. */
    template <typename EngineProc>
    bool followRunningEngine (EngineProc* preview, PluginEditor* editor, int shaperType)
    {
        if (preview == nullptr)
            return false;

        if (auto* running = dynamic_cast<EngineProc*> (runningEngine (editor, shaperType)))
            preview->followCurveOf (*running);
        else
            preview->followCurveOf (*preview); // no running engine: the tree's values, as bound

        return true;
    }

    /** A tab's curve: every x of `values` becomes the preview's output for it, the preview
        loaded by followRunningEngine first; the values stay when there is no preview. */
    template <typename EngineProc>
    void evaluateCurve (EngineProc* preview, PluginEditor* editor, int shaperType, std::vector<float>& values)
    {
        if (! followRunningEngine (preview, editor, shaperType))
            return;

        for (auto& x : values)
            x = static_cast<float> (preview->evaluate (static_cast<double> (x)));
    }
} // namespace engineTab

} // namespace plkv
