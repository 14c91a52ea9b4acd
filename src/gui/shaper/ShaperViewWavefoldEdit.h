#pragma once

#include "engines/WavefoldController.h"
#include "gui/shaper/ShaperView.h"
#include "gui/toolkit/GraphDragHandle.h"

#include <memory>
#include <vector>

namespace plkv
{

/*  The wavefold engine's transfer curve with one numbered handle per breakpoint of
    "wavefold"/"breakpointlist" (at most eight: the engine ignores children after the eighth, so
    they get no handle and are never indexed). A double-click on empty space adds a selected
    breakpoint, a press on a handle selects it, a drag moves it while keeping the x order
    (neighbours are pushed with gaps of 0.001), a double-click on a handle deletes it (two always
    remain). Every edit writes the tree through the editor's undo manager.

    The curve comes from a private preview node loaded on every paint with the running engine's
    values, modulation included; a dot on the curve shows where the engine has each breakpoint
    now, linked to its handle. Message thread.
*/
class ShaperViewWavefoldEdit : public ShaperView
{
public:
    static constexpr int maxHandles = WavefoldController::maxBreakpoints;
    static constexpr int handleKind = 18;

    explicit ShaperViewWavefoldEdit (PluginEditor* owningEditor);
    ~ShaperViewWavefoldEdit() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Makes the handles match the list (at most eight), configures and places each. */
    void updateDragHandles();
    void configureDragHandle (int index);

    /** Puts every handle where the engine has its breakpoint without modulation: the stored
        values within the slots' limits, clamped and ordered as the engine's polygon does. */
    void placeHandles();

    /** The handle actions, also what tests drive. */
    void selectBreakpoint (int index);
    void moveBreakpoint (int index, juce::Point<double> proposed);
    void deleteBreakpoint (int index);

    /** Adds a selected breakpoint at (x, y) in values when the point is accepted (mode range,
        fewer than eight handles); returns whether it did. Clears the selection first. */
    bool addBreakpointAt (double x, double y);

    int getNumHandles() const noexcept { return static_cast<int> (handles.size()); }
    GraphDragHandle* getHandle (int index) const;

    /** The curve at x as the last paint's preview shows it. */
    double evaluateCurve (double x) const;

    /** Loads the preview from the running engine (or the tree's values without one). */
    void loadPreview();

    WavefoldProc* getPreview() const noexcept { return previewController.node; }

    /** Where the dot of breakpoint k sits after the last loadPreview (values). */
    juce::Point<double> getLiveBreakpoint (int index) const;

    const std::vector<float>& getSnapshot() const noexcept { return snapshot; }

    /** The ordering push shared with the tab's x editor: writes breakpoint `index` to v and, on
        the side it moves towards, every breakpoint from its position in snapshot s unless
        pushed, gaps of 0.001, room for the breakpoints beyond up to 1 / down to -1. Writes
        nothing when s does not cover the list. */
    static void pushOrdered (juce::ValueTree list, const std::vector<float>& s, int index, float v, juce::UndoManager* undo);

private:
    void clearSelection();
    juce::ValueTree list() const { return listTree.tree; }
    int listSize() const;

    std::vector<float> snapshot;
    SubtreeMirror previewTree { *this }; // what the preview controller follows
    WavefoldController previewController;
    ViewDataTree modeTree { *this };
    ViewDataTree listTree { *this };
    bool freeMode = false;
    std::vector<std::unique_ptr<GraphDragHandle>> handles;
    std::vector<juce::Point<float>> curvePoints;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaperViewWavefoldEdit)
};

} // namespace plkv
