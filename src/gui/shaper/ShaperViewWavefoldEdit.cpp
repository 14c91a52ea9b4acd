/*
 * Turns mouse gestures into edits of the breakpoint list in the state tree, and draws the
 * resulting curve with its handles. A gesture writes the tree through the undo manager, and the
 * list's callbacks then rebuild or move the handles, so undo takes the same path as a drag. Handle
 * k stands for child k of the list, a pairing that updateDragHandles restores after an addition or
 * removal. A drag relies on the x positions that selectBreakpoint stored at the press. Painting
 * loads the preview node first and then samples it.
 */
#include "gui/shaper/ShaperViewWavefoldEdit.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/shaper/EngineTabSupport.h"
#include "gui/toolkit/PluginEditor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plkv
{

namespace
{
using PK = ProcessorKeySet;
using GK = GlobalKeySet;

// The x distance pushOrdered leaves between a breakpoint and one it pushes. With eight breakpoints
// the first can go no further right than 1 - 7 * 0.001 = 0.993.
constexpr float gap = 0.001f;
// Limit of a dragged y in either direction, twice as far as addBreakpointAt accepts for a new
// point.
constexpr double yLimit = 2.0;

// A missing property reads as 0. The x values stored below are doubles widened from floats, so
// narrowing them gives back the same float.
float floatProperty (const juce::ValueTree& tree, const juce::Identifier& key)
{
    return static_cast<float> (static_cast<double> (tree.getProperty (key)));
}
} // namespace

ShaperViewWavefoldEdit::ShaperViewWavefoldEdit (PluginEditor* owningEditor)
    : ShaperView (owningEditor)
{
    auto wavefold = getStateChild (PK::wavefold);
    modeTree.setTree (wavefold, nullptr);

    previewController.createProcessor (nullptr);
    // The mirror has to follow the subtree before its copy goes to the controller on the next
    // line.
    previewTree.follow (wavefold);
    previewController.attachToData (previewTree.getCopy(), {}, [this] { repaint(); });

    // The mode sets the lowest x, -1 when on and 0 when off, and takes part in where the engine
    // puts the points, so a switch has to place all handles again.
    modeTree.addPropertyCallback (PK::asym, [this] (const juce::var& value) {
        freeMode = static_cast<bool> (value);
        updateDragHandles();
    });

    listTree.setTree (getStateGrandchild (PK::wavefold, PK::breakpointlist), nullptr);

    listTree.onPropertyChanged = [this] (juce::ValueTree& changed, juce::Identifier key) {
        // Drops changes of the list node itself or of anything deeper than its direct children.
        if (changed.getParent() != listTree.tree)
            return;

        const int k = listTree.tree.indexOf (changed);

        if (k < 0 || k >= getNumHandles())
            return;

        if (key == PK::xp || key == PK::yp)
        {
            // One breakpoint's x can move where the engine puts the ones after it.
            placeHandles();
            repaint();
        }
        else if (key == GK::selected)
        {
            auto& handle = *handles[(size_t) k];
            const bool selected = static_cast<bool> (changed.getProperty (GK::selected));

            if (handle.selected != selected)
            {
                handle.selected = selected;
                handle.repaint();
            }
        }
    };

    // An insertion shifts the index of the breakpoints after it, so the whole set is configured
    // again and not just the new handle.
    listTree.onChildAdded = [this] (juce::ValueTree& parent, juce::ValueTree&) {
        if (parent == listTree.tree)
            updateDragHandles();
    };

    listTree.onChildRemoved = [this] (juce::ValueTree& parent, juce::ValueTree&, int) {
        if (parent == listTree.tree)
            updateDragHandles();
    };

    // Comes last: the size change calls resized, which creates the first handles from the trees
    // set above.
    setSize (164, 164);
}

ShaperViewWavefoldEdit::~ShaperViewWavefoldEdit()
{
    // The callbacks capture this and reach into handles, so they go before the handles are
    // destroyed.
    listTree.onPropertyChanged = nullptr;
    listTree.onChildAdded = nullptr;
    listTree.onChildRemoved = nullptr;
    modeTree.propertyCallbacks.clear();

    while (! handles.empty())
    {
        removeChildComponent (handles.back().get());
        handles.pop_back();
    }
}

int ShaperViewWavefoldEdit::listSize() const
{
    return list().isValid() ? list().getNumChildren() : 0;
}

GraphDragHandle* ShaperViewWavefoldEdit::getHandle (int index) const
{
    return juce::isPositiveAndBelow (index, getNumHandles()) ? handles[(size_t) index].get() : nullptr;
}

void ShaperViewWavefoldEdit::resized()
{
    ShaperView::resized();
    updateDragHandles();
}

// Handles are interchangeable: surplus ones go from the back whichever breakpoint was removed,
// then the rest are configured for their index. When child 1 of 4 is removed, handle 3 goes, and
// handles 1 and 2 take over what were children 2 and 3.
void ShaperViewWavefoldEdit::updateDragHandles()
{
    // Also a resize's, outside any tree callback.
    const EditorTreeLock lock (this);
    freeMode = static_cast<bool> (modeTree.tree.getProperty (PK::asym));
    const int n = std::min (listSize(), maxHandles);

    while (getNumHandles() > n)
    {
        removeChildComponent (handles.back().get());
        handles.pop_back();
    }

    while (getNumHandles() < n)
    {
        auto handle = std::make_unique<GraphDragHandle> (&xAxisLinear, &yAxisLinear, handleKind);
        handle->colour = getSchemeColour ("handle");
        handle->labelColour = getSchemeColour ("dispbackground");
        addAndMakeVisible (*handle);
        handles.push_back (std::move (handle));
    }

    for (int k = 0; k < n; ++k)
        configureDragHandle (k);

    placeHandles();
    repaint();
}

void ShaperViewWavefoldEdit::placeHandles()
{
    // Fits the array below, because updateDragHandles caps the handles at maxHandles.
    const int n = getNumHandles();
    std::array<double, maxHandles> xs {};

    // As the slots report them (a NaN lands on the default, not through the limits), then where
    // the engine puts them: a symmetric polygon's first breakpoint right of 0, each further one
    // beyond the one before.
    for (int k = 0; k < n; ++k)
        xs[(size_t) k] = static_cast<double> (pr::wavefoldX.limitValue (list().getChild (k).getProperty (PK::xp)));

    // Rewrites xs in place. It needs all positions at once, as each depends on the one before; y
    // is not affected and is read separately below.
    WavefoldProc::positionsInUse (freeMode, xs.data(), n);

    for (int k = 0; k < n; ++k)
    {
        auto& handle = *handles[(size_t) k];
        const float y = pr::wavefoldY.limitValue (list().getChild (k).getProperty (PK::yp));
        handle.value = { xs[(size_t) k], static_cast<double> (y) };
        handle.place();
    }
}

// The actions capture the index, not the breakpoint, so they are right only until the list's order
// changes; updateDragHandles therefore runs this again for each handle.
void ShaperViewWavefoldEdit::configureDragHandle (int index)
{
    auto* handle = getHandle (index);

    if (handle == nullptr)
        return;

    const auto breakpoint = list().getChild (index);
    handle->labelText = juce::String (index + 1);

    const bool selected = static_cast<bool> (breakpoint.getProperty (GK::selected));

    if (handle->selected != selected)
    {
        handle->selected = selected;
        handle->repaint();
    }

    handle->onPressed = [this, index] { selectBreakpoint (index); };
    handle->onDragged = [this, index] (juce::Point<double> p) { moveBreakpoint (index, p); };
    handle->onDoubleClicked = [this, index] (const juce::MouseEvent&) { deleteBreakpoint (index); };
}

// Also covers children past the eighth. addBreakpointAt calls this with the editor lock already
// held, so the lock must be re-entrant.
void ShaperViewWavefoldEdit::clearSelection()
{
    const EditorTreeLock lock (this);
    auto* undo = &getEditor()->getUndoManager();
    auto l = list();

    for (int i = 0; i < l.getNumChildren(); ++i)
        l.getChild (i).setProperty (GK::selected, 0, undo);
}

void ShaperViewWavefoldEdit::mouseDown (const juce::MouseEvent& e)
{
    // The first press of a double-click arrives with a count of 1 and clears the selection; the
    // second, with a count of 2, adds the point.
    if (e.getNumberOfClicks() != 2)
    {
        clearSelection();
        return;
    }

    addBreakpointAt (xAxisLinear.toValue (e.position.x), yAxisLinear.toValue (e.position.y));
}

bool ShaperViewWavefoldEdit::addBreakpointAt (double xValue, double yValue)
{
    const EditorTreeLock lock (this);
    clearSelection();

    auto l = list();

    if (! l.isValid() || getNumHandles() > maxHandles - 1 || l.getNumChildren() >= maxHandles)
        return false;

    const auto x = static_cast<float> (xValue), y = static_cast<float> (yValue);
    freeMode = static_cast<bool> (modeTree.tree.getProperty (PK::asym));

    // Written as a negated condition so that a NaN coordinate is refused as well. The upper bounds
    // are exclusive and the lower ones inclusive: y = -1 is accepted, y = 1 is not.
    if (! (x < 1.0f && x >= (freeMode ? -1.0f : 0.0f) && y >= -1.0f && y < 1.0f))
        return false;

    // Inserts before the first breakpoint with a larger x, or at the end if there is none. An
    // equal x goes after the existing one: 0.5 into 0.2, 0.5, 0.8 gets index 2.
    int index = l.getNumChildren();

    for (int i = 0; i < l.getNumChildren(); ++i)
        if (floatProperty (l.getChild (i), PK::xp) > x)
        {
            index = i;
            break;
        }

    // The properties are set without undo while the node is still outside the tree, so the
    // addChild below is one undoable step that brings or removes a complete breakpoint.
    juce::ValueTree breakpoint (PK::breakpoint);
    breakpoint.setProperty (PK::xp, static_cast<double> (x), nullptr);
    breakpoint.setProperty (PK::yp, static_cast<double> (y), nullptr);
    breakpoint.setProperty (GK::selected, 1, nullptr);
    l.addChild (breakpoint, index, &getEditor()->getUndoManager());
    return true;
}

void ShaperViewWavefoldEdit::selectBreakpoint (int index)
{
    const EditorTreeLock lock (this);
    // Takes the x of every child, those past the eighth included, because pushOrdered refuses a
    // snapshot shorter than the list.
    snapshot.clear();
    auto* undo = &getEditor()->getUndoManager();
    auto l = list();

    for (int i = 0; i < l.getNumChildren(); ++i)
    {
        auto child = l.getChild (i);
        child.setProperty (GK::selected, i == index ? 1 : 0, undo);
        snapshot.push_back (floatProperty (child, PK::xp));
    }
}

// Walks from the moved breakpoint in the direction of travel and carries the nearest free position
// in cur. From 0.2, 0.5, 0.8 with index 0 and v = 0.6 it writes 0.6, then 0.601 as 0.5 is
// overtaken, then 0.8 unchanged.
void ShaperViewWavefoldEdit::pushOrdered (juce::ValueTree l, const std::vector<float>& s, int index, float v, juce::UndoManager* undo)
{
    // Only the engine's eight breakpoints are ordered; children after them are left alone.
    const int n = std::min (l.getNumChildren(), maxHandles);

    if (static_cast<int> (s.size()) < l.getNumChildren() || ! juce::isPositiveAndBelow (index, n))
        return;

    // Measured from the position at the press, not the current one, so neighbours pushed aside
    // return towards their old places as the drag retreats.
    const float d = v - s[(size_t) index];

    if (d > 0.0f)
    {
        float cur = v;

        for (int k = index; k < n; ++k)
        {
            // Highest x that still leaves a gap for each breakpoint to the right: with n = 4 and k
            // = 0 it is 0.997, and the last one may reach 1.
            const float w = 1.0f - gap * static_cast<float> (n - 1 - k);
            const float a = std::min (w, cur);
            const float x = std::max (a, std::min (w, s[(size_t) k]));
            l.getChild (k).setProperty (PK::xp, static_cast<double> (x), undo);
            cur = x + gap;
        }
    }
    else if (d < 0.0f)
    {
        float cur = v;

        for (int k = index; k >= 0; --k)
        {
            // The mirror image on the left: breakpoint k keeps k gaps free above -1, so k = 2
            // stops at -0.998.
            const float m = -1.0f + gap * static_cast<float> (k);
            const float a = std::max (cur, m);
            const float x = std::max (m, std::min (a, s[(size_t) k]));
            l.getChild (k).setProperty (PK::xp, static_cast<double> (x), undo);
            cur = x - gap;
        }
    }
}

// Expects selectBreakpoint to have run at the press. If the snapshot no longer covers the list, y
// is still written but x stays as it is.
void ShaperViewWavefoldEdit::moveBreakpoint (int index, juce::Point<double> proposed)
{
    const EditorTreeLock lock (this);
    freeMode = static_cast<bool> (modeTree.tree.getProperty (PK::asym));
    auto l = list();

    if (! juce::isPositiveAndBelow (index, std::min (l.getNumChildren(), maxHandles)))
        return;

    auto* undo = &getEditor()->getUndoManager();
    l.getChild (index).setProperty (PK::yp, static_cast<double> (static_cast<float> (juce::jlimit (-yLimit, yLimit, proposed.y))), undo);

    const float v = juce::jlimit (freeMode ? -1.0f : 0.0f, 1.0f, static_cast<float> (proposed.x));
    pushOrdered (l, snapshot, index, v, undo);
}

void ShaperViewWavefoldEdit::deleteBreakpoint (int index)
{
    const EditorTreeLock lock (this);
    auto l = list();

    // The minimum of two counts all children of the list, not just those with a handle.
    if (l.getNumChildren() < 3 || ! juce::isPositiveAndBelow (index, l.getNumChildren()))
        return;

    l.removeChild (index, &getEditor()->getUndoManager());
}

void ShaperViewWavefoldEdit::loadPreview()
{
    engineTab::followRunningEngine (previewController.node, getEditor(), shaperType::wavefold);
}

double ShaperViewWavefoldEdit::evaluateCurve (double x) const
{
    auto* preview = previewController.node;
    // Without a preview the curve is the identity, output equal to input.
    return preview != nullptr ? preview->evaluate (x) : x;
}

juce::Point<double> ShaperViewWavefoldEdit::getLiveBreakpoint (int index) const
{
    auto* preview = previewController.node;

    if (preview == nullptr || ! juce::isPositiveAndBelow (index, WavefoldProc::numBreakpointSlots))
        return {};

    // Only x comes from the live position; y is read off the curve at that x, which keeps the dot
    // on the drawn line.
    const double x = preview->getLivePosition (index).x;
    return { x, evaluateCurve (x) };
}

void ShaperViewWavefoldEdit::paint (juce::Graphics& g)
{
    paintGuides (g);
    // Must come before any sampling below, as the live positions and the curve are both read from
    // the preview.
    loadPreview();

    auto* preview = previewController.node;

    if (preview == nullptr)
        return;

    const auto width = static_cast<float> (getWidth());
    // The handles stand for the breakpoints as last copied (maxHandles at most).
    const int n = std::min (getNumHandles(), preview->getCountInUse());

    curvePoints.clear();
    curvePoints.reserve (static_cast<size_t> (width * samplesPerPixel) + 2);

    int next = 0;
    float nextPixel = n > 0 ? xAxisLinear.toPixel (preview->getLivePosition (0).x) : 0.0f;

    for (float z = 0.0f; z < width; z += sampleStep)
    {
        float pixel = z;

        // The first sample at or past a breakpoint is moved back onto it, so the corner is drawn
        // at its true place instead of being cut off. With nextPixel at 10.3, that sample is taken
        // at 10.3 whatever z is.
        if (next < n && z >= nextPixel)
        {
            pixel = nextPixel;
            ++next;

            if (next < n)
                nextPixel = xAxisLinear.toPixel (preview->getLivePosition (next).x);
        }

        auto y = static_cast<float> (preview->evaluate (xAxisLinear.toValue (pixel)));

        // A NaN or infinite result is drawn as value 0, which keeps bad coordinates out of the
        // path.
        if (! std::isfinite (y))
            y = 0.0f;

        curvePoints.emplace_back (pixel, yAxisLinear.toPixel (static_cast<double> (y)));
    }

    drawCurveSegments (g, curvePoints);

    g.setColour (getSchemeColour ("dispruler"));

    for (int k = 0; k < std::min (getNumHandles(), WavefoldProc::numBreakpointSlots); ++k)
    {
        const auto& handle = *handles[(size_t) k];
        const auto live = getLiveBreakpoint (k);
        const juce::Point<float> dot { xAxisLinear.toPixel (live.x), yAxisLinear.toPixel (live.y) };
        // The anchor is the resting place set by placeHandles, so the line's horizontal extent
        // shows how far the breakpoint has moved from it.
        const juce::Point<float> anchor { xAxisLinear.toPixel (handle.value.x), yAxisLinear.toPixel (handle.value.y) };

        g.drawLine ({ anchor, dot }, 0.5f);
        g.fillRoundedRectangle (juce::Rectangle<float> (3.0f, 3.0f).withCentre (dot), 3.0f);
    }
}

} // namespace plkv
