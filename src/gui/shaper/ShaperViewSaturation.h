#pragma once

#include "engines/SaturationController.h"
#include "gui/shaper/ShaperView.h"
#include "gui/toolkit/GraphDragHandle.h"

#include <memory>
#include <vector>

namespace plkv
{

/*  The saturation engine's transfer curve with the two floor handles: the + handle at (1, F+), the
    - handle at (-1, -F-) (F = 10^(-floor/20)); dragging one writes its floor through the undo
    manager ("floorpos" for both while "floorlink" is on). The curve comes from a private preview
    node loaded on every paint with the running engine's values, modulation included, and a
    marker per floor shows where the modulated floor lies. The knee handles are placed and kept
    but never shown: the tab's value fields edit the knees. Message thread.
*/
class ShaperViewSaturation : public ShaperView
{
public:
    explicit ShaperViewSaturation (PluginEditor* owningEditor);
    ~ShaperViewSaturation() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Loads the preview from the running engine (or prepares it on the tree's values) and writes
        the curve at every input in place; a type outside 0 .. 4 gives 0. */
    void evaluateCurve (std::vector<float>& values);

    /** The drags of the floor handles at the dragged vertical value (axis units). */
    void dragFloorPositive (double y);
    void dragFloorNegative (double y);

    /** 10^(-d/20) and -20 log10(v), by the fast rational approximations of the display. */
    static double levelFromDb (double decibels) noexcept;
    static double dbFromLevel (double level) noexcept;

    SaturationProc* getPreview() const noexcept { return previewController.node; }

private:
    void placeHandles();
    void drawFloorMarker (juce::Graphics& g, const GraphDragHandle& handle, double level);

    ViewDataTree saturation { *this };
    SubtreeMirror previewTree { *this }; // what the preview controller follows
    SaturationController previewController;

public:
    GraphDragHandle floorPositiveHandle, floorNegativeHandle;
    GraphDragHandle kneePositiveHandle, kneeNegativeHandle; // placed, never shown

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaperViewSaturation)
};

} // namespace plkv
