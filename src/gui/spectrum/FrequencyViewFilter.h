#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "filters/Filter.h"
#include "gui/spectrum/FrequencyView.h"
#include "gui/spectrum/GraphRotaryHandle.h"
#include "gui/toolkit/GraphDragHandle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace plkv
{
class FilterFactory;
class FilterProc;
class ParameterRange;
} // namespace plkv

/** Start values of one key of the selected bands, taken when a gesture begins. */
struct BandValueSnapshot
{
    /** Empties the lists, sets the key and appends every band of bandNodes whose "selected" is
        true with its value of the key as a float. */
    void capture (const juce::Identifier& key, const std::vector<juce::ValueTree>& bandNodes);

    /** Writes each value (as a double) to its band under the key; non-finite values are never
        written (the band keeps its value). */
    void apply (juce::UndoManager* undo) const;

    void clear();
    bool empty() const noexcept { return nodes.empty(); }

    juce::Identifier key;
    std::vector<juce::ValueTree> nodes;
    std::vector<float> values;
};

/*  The overlay of one filter band on the spectrum view: the band's response curve (with the
    modulation its processing node applies), its position colour, the main handle, the bandwidth
    handles and the poles and slope rings of a selected band, the name label, and the editing by
    those handles (drag, wheel, type menu, double-click). Every write goes to the band nodes
    through the processor's undo manager; drags and wheel steps edit all selected bands together.
    The overlay covers the whole view and lets clicks through to its handles. Message thread; the
    modulation read-outs are read as relaxed atomic floats without a lock. Painting reads only
    what layoutHandles copied of the band under the tree lock.
*/
class FrequencyViewFilter : public FrequencyView::BandOverlay,
                            public plkv::GraphHandleListener
{
public:
    explicit FrequencyViewFilter (FrequencyView& owner);
    ~FrequencyViewFilter() override;

    //==============================================================================
    void attachToBand (const juce::ValueTree& bandToFollow) override { setBand (bandToFollow); }
    void updateResponse (bool force) override { computeResponse (force); }
    bool isInteracting() const override { return activeHandle != nullptr; }
    void drawCurve (juce::Graphics& g, juce::Colour colour, bool mirrored) override { drawBandCurve (g, colour, mirrored); }
    juce::Colour positionColour() override { return getPositionColour(); }
    const std::vector<juce::Point<float>>& getResponse() const override { return curveLevels; }
    juce::ValueTree getBandTree() const override { return band.tree; }
    ShownBand getShownBand() const override { return shownBand; }

    /** Attaches to a band node, or refreshes the extra handles when it is the same node. */
    void setBand (const juce::ValueTree& newBand);

    /** Lays out the handles and, when forced or the band's "timestamp" advanced, recomputes the
        curve. */
    void computeResponse (bool force);

    /** Copies what painting needs of the band, then places the main handle, the bandwidth
        handles, the rings and the name label. Holds the tree lock. */
    void layoutHandles();

    /** The scheme colour of the band's "position" (grey for an unknown one), as last copied. */
    juce::Colour getPositionColour();

    /** The band's curve in a colour; `mirrored` for the gain-inverted copy of a position-6 band. */
    void drawBandCurve (juce::Graphics& g, juce::Colour colour, bool mirrored);

    /** The type menu of a right-click. */
    juce::PopupMenu buildTypeMenu();

    /** The type menu's action: gives the band another type (renaming it when its name holds the
        old type's name). */
    void changeBandType (int index);

    //==============================================================================
    void graphHandlePressed (juce::Component* handle) override;
    void graphHandleDragged (juce::Component* handle, juce::Point<double>& value) override;
    void graphHandleReleased (juce::Component* handle, const juce::MouseEvent&) override;
    void graphHandleDoubleClicked (juce::Component* handle, const juce::MouseEvent&) override;
    void graphHandleRightClicked (juce::Component* handle, const juce::MouseEvent&) override;
    void graphHandleDragAutoScroll (juce::Component* handle, int x, int y, int margin, int step) override;
    void graphHandleMouseEnter (juce::Component* handle, const juce::MouseEvent&) override;
    void graphHandleMouseExit (juce::Component* handle, const juce::MouseEvent&) override;
    void graphHandleMouseWheel (juce::Component* handle, const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void paint (juce::Graphics&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

    //==============================================================================
    /** Whether the key B is held (a main-handle drag then sets the bandwidth); tests replace it. */
    std::function<bool()> isBandKeyDown;

    /** The processing node of band k (null when there is none); tests may replace it. */
    std::function<plkv::FilterProc*(int)> findBandNode;

    FrequencyView* view = nullptr;
    plkv::ViewDataTree band { *this };
    std::vector<juce::ValueTree> bandNodes;
    std::unique_ptr<plkv::Filter> responseFilter;
    double lastTimestamp = -1.0;
    float handleLevelOffset = 0.0f;
    bool selectedState = false;
    bool handleHovered = false;
    ShownBand shownBand;
    double shownPosition = -1.0; // "position"; -1 when there is none
    int shownCaps = 0;           // the capabilities of the band's type
    std::vector<float> curveFrequencies;
    std::vector<juce::Point<float>> curveLevels; // (low dB, high dB) per table frequency
    juce::Path outlinePath, centrePath, fillPath;
    bool animated = false;
    int animationCounter = 0;

    std::unique_ptr<plkv::GraphDragHandle> mainHandle;
    std::unique_ptr<plkv::GraphDragHandle> bandwidthHandles[2]; // left, right
    std::unique_ptr<GraphRotaryHandle> polesRing, slopeRing;
    std::unique_ptr<juce::Label> nameLabel;

    /** The most of a band name ("|" starts a line) that its label shows. */
    static constexpr int maxNameLines = 4, maxNameLineLength = 40;
    const plkv::ParameterRange* polesRange = nullptr;

    juce::Component* activeHandle = nullptr;
    int axisLock = 0; // 0 free, 1 frequency only, 2 gain only
    juce::ValueTree pressCopy;
    BandValueSnapshot freqSnapshot, gainSnapshot, bwSnapshot, polesSnapshot, slopeSnapshot;

    /** How many curve evaluations and handle layouts ran (tests and benchmarks). */
    int evaluationCount = 0, layoutCount = 0;

    static constexpr float slopeMinimum = -6.0206f, slopeMaximum = 48.1648f;

private:
    /** Switches this band, or with allSelected every selected band, to this band's opposite state. */
    void toggleEnabled (bool allSelected, juce::UndoManager* undo);

    juce::UndoManager* undoManager() const;
    plkv::FilterFactory* factory() const;
    const plkv::Filter* prototype (const juce::var& type) const;
    int flagsOf (const juce::var& type) const;
    int bandIndex() const;
    void makeExtraHandles();
    void removeExtraHandles();
    void pinGuides (juce::Point<float> at, bool both);
    void unpinGuides();
    void applyModulation (plkv::FilterProc& node, int caps);
    void writeSnapshot (const BandValueSnapshot& snapshot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencyViewFilter)
};
