// Editing through the band overlay: the handles' press, drag, wheel and double-click on all
// selected bands, the type menu, and the start values a gesture works from.

#include "gui/spectrum/FrequencyViewFilter.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "filters/FilterFactory.h"
#include "gui/spectrum/FrequencyViewFilterInternal.h"
#include "gui/toolkit/PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using F = plkv::Filter;

// Editing limits for the frequency, gain and bandwidth keys. The lower frequency and bandwidth
// limits are above zero because drags multiply and divide by these values, and they also stand in
// for a start value of zero or less.
constexpr float freqMin = 10.0f, freqMax = 25000.0f;
constexpr float gainMin = -40.0f, gainMax = 40.0f;
constexpr float bwMin = 0.01f, bwMax = 8.0f;

// The argument order of std::min matters: with a NaN both comparisons are false and the first
// argument, v, comes back. With the arguments swapped, a NaN would turn into hi and be written as
// a real value.
float clampTo (float v, float lo, float hi) noexcept
{
    // NaN stays NaN, so the writer can refuse it.
    return v < lo ? lo : std::min (v, hi);
}

using frequencyViewFilterDetail::isFiniteValue;
using frequencyViewFilterDetail::toFloat;
} // namespace

//==============================================================================
void BandValueSnapshot::capture (const juce::Identifier& newKey, const std::vector<juce::ValueTree>& bandNodes)
{
    nodes.clear();
    values.clear();
    // Set before the loop, which reads the bands through this member.
    key = newKey;

    for (const auto& node : bandNodes)
    {
        if (static_cast<bool> (node[GK::selected]))
        {
            // A ValueTree is a reference to shared data, so the list holds the live bands for
            // apply to write to, while the value beside it stays as it was at capture.
            nodes.push_back (node);
            values.push_back (toFloat (node[key]));
        }
    }
}

// Takes no lock itself; writeSnapshot and toggleEnabled hold the tree lock around the call.
void BandValueSnapshot::apply (juce::UndoManager* undo) const
{
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if (! isFiniteValue (values[i]))
            continue;

        // The copy is needed because this method is const and setProperty is not; it still refers
        // to the same band.
        auto node = nodes[i];
        node.setProperty (key, static_cast<double> (values[i]), undo);
    }
}

void BandValueSnapshot::clear()
{
    nodes.clear();
    values.clear();
    key = {};
}

//==============================================================================
void FrequencyViewFilter::pinGuides (juce::Point<float> at, bool both)
{
    // The vertical position is stored either way but held only with `both`: the main handle pins
    // both guides, a bandwidth handle only the X one.
    view->guideFixedX = at.x;
    view->guideFixedY = at.y;
    view->guideFixX = true;
    view->guideFixY = both;
    view->updateOverlays();
}

void FrequencyViewFilter::unpinGuides()
{
    view->guideFixX = false;
    view->guideFixY = false;
    view->updateOverlays();
}

void FrequencyViewFilter::writeSnapshot (const BandValueSnapshot& snapshot)
{
    const plkv::EditorTreeLock lock (this);
    snapshot.apply (undoManager());
}

// Order matters here: the selection is settled first, then the start values are taken, so that the
// following drag moves the bands selected by this very press.
void FrequencyViewFilter::graphHandlePressed (juce::Component* handle)
{
    const plkv::EditorTreeLock lock (this);
    auto* undo = undoManager();
    auto filters = band.tree.getParent();
    const int index = bandIndex();

    if (filters.isValid())
        filters.setProperty (GK::visibletab, index, undo);

    activeHandle = handle;

    const auto mods = juce::ModifierKeys::currentModifiers;
    const bool isSelected = band.tree[GK::selected];

    // Ctrl switches bands on or off and leaves the selection alone; a press on a selected band
    // applies to the whole selection.
    if (mods.isCtrlDown())
    {
        toggleEnabled (isSelected, undo);
    }
    else if (isSelected)
    {
        band.tree.setProperty (GK::selected, true, undo);
    }
    else
    {
        // With Shift held and no latch set, this call is skipped, so the band joins the existing
        // selection.
        if (! mods.isShiftDown() || view->shiftDragLatch)
            view->setBandsSelected (band.tree, false);

        band.tree.setProperty (GK::selected, true, undo);
    }

    if (handle == mainHandle.get())
        pinGuides (mainHandle->centre, true);
    else if (bandwidthHandles[0] != nullptr && (handle == bandwidthHandles[0].get() || handle == bandwidthHandles[1].get()))
        pinGuides (static_cast<plkv::GraphDragHandle*> (handle)->centre, false);

    // A detached deep copy: the drag writes to the live band, while ratios and differences keep
    // being measured from the values at the press.
    pressCopy = band.tree.createCopy();
    freqSnapshot.capture (GK::freq, bandNodes);
    gainSnapshot.capture (GK::gain, bandNodes);
    bwSnapshot.capture (GK::bw, bandNodes);
    polesSnapshot.capture (GK::poles, bandNodes);
    slopeSnapshot.capture (GK::slope, bandNodes);
    axisLock = 0;
}

// Apart from the bandwidth drag on the main handle, each event works out its result from the
// values at the press, not from the last event. Rounding and clamping therefore don't add up, and
// dragging back to the start restores every band.
void FrequencyViewFilter::graphHandleDragged (juce::Component* handle, juce::Point<double>& value)
{
    const auto mods = juce::ModifierKeys::currentModifiers;
    auto& fAxis = view->getFrequencyAxis();
    auto& lAxis = view->getFilterAxis();

    // A start value of 0 or below (a damaged preset) counts as the range minimum, so the ratios
    // below stay finite.
    auto startOf = [this] (const juce::Identifier& key, float minimum) {
        const float v = toFloat (pressCopy[key]);
        return v > 0.0f && std::isfinite (v) ? v : minimum;
    };

    if (handle == mainHandle.get())
    {
        // The handle is drawn handleLevelOffset away from the band's gain, so the offset comes off
        // before the level is used as a gain.
        const double level = value.y - static_cast<double> (handleLevelOffset);

        if (mods.isRightButtonDown() || (isBandKeyDown != nullptr && isBandKeyDown()))
        {
            // Turns the movement into a bandwidth change: twice the octaves moved sideways, less
            // twice the vertical pixels expressed as octaves. Moving from 1000 to 2000 at an
            // unchanged level gives d = 2 * log2 (2) = 2.
            const double py = lAxis.scale, px = fAxis.pixelsPerOctave;
            const double d = 2.0 * std::log2 (value.x / mainHandle->value.x)
                             - 2.0 * ((level - mainHandle->value.y) * py / px);

            if (std::isfinite (d))
            {
                // Adds into the snapshot itself, since d covers only the movement since the last
                // event; resetDragPosition below starts the next one afresh.
                for (auto& v : bwSnapshot.values)
                    v = clampTo (static_cast<float> (static_cast<double> (v) + d), bwMin, bwMax);

                writeSnapshot (bwSnapshot);
            }

            mainHandle->resetDragPosition();
            pinGuides (mainHandle->centre, true);
            layoutHandles();
            return;
        }

        if (mods.isShiftDown())
        {
            view->shiftDragLatch = true;

            // The axis is chosen once, by the larger pixel distance from the press position, and
            // kept until Shift is let go or the gesture ends. A tie picks gain only.
            if (axisLock == 0)
            {
                const float dx = fAxis.toPixel (value.x) - fAxis.toPixel (static_cast<double> (pressCopy[GK::freq]));
                const float dy = lAxis.toPixel (level) - lAxis.toPixel (static_cast<double> (pressCopy[GK::gain]));

                if (std::abs (dx) > std::abs (dy))
                {
                    axisLock = 1;
                    // Puts the gains back to their start values, undoing what the drag did to them
                    // before the lock; the other branch does the same for frequency.
                    writeSnapshot (gainSnapshot);
                }
                else
                {
                    axisLock = 2;
                    writeSnapshot (freqSnapshot);
                }

                repaint();
            }
        }
        else if (axisLock != 0)
        {
            axisLock = 0;
            repaint();
        }

        if (axisLock != 2)
        {
            // Frequencies move by a common ratio, which keeps the intervals between bands.
            // Dragging from 1000 to 2000 gives 2, so a selected band at 300 goes to 600, and one
            // at 15000 stops at freqMax.
            const float ratio = static_cast<float> (value.x) / startOf (GK::freq, freqMin);
            auto moved = freqSnapshot;

            for (auto& v : moved.values)
                v = clampTo ((v <= 0.0f ? freqMin : v) * ratio, freqMin, freqMax);

            writeSnapshot (moved);
        }

        if (axisLock != 1)
        {
            const float g0 = toFloat (pressCopy[GK::gain]);
            auto moved = gainSnapshot;
            // Several bands scale together: dragging from 6 to 3 halves each gain, so -8 becomes
            // -4. A single band, or a start gain within 0.1 of zero, where the division would blow
            // up, is shifted by the difference instead.
            const bool scale = gainSnapshot.nodes.size() >= 2 && std::abs (g0) > 0.1f;

            for (auto& v : moved.values)
                v = clampTo (scale ? v * (static_cast<float> (level) / g0) : v + (static_cast<float> (level) - g0), gainMin, gainMax);

            writeSnapshot (moved);
        }

        // Layout comes first, so that the guides are pinned to the handle's new centre.
        layoutHandles();
        pinGuides (mainHandle->centre, true);
        return;
    }

    for (int side = 0; side < 2; ++side)
    {
        if (bandwidthHandles[side] == nullptr || handle != bandwidthHandles[side].get())
            continue;

        const auto centreX = static_cast<float> (mainHandle->value.x);
        // Both sides give the distance from the centre as a ratio above 1 while the handle is on
        // its own side: the left one divides the centre by its frequency, the right one the
        // reverse.
        float ratio = side == 0 ? centreX / static_cast<float> (value.x) : static_cast<float> (value.x) / centreX;

        if (ratio < 1.0f)
        {
            // Dragged across the centre: the handles swap roles and the drag keeps working.
            ratio = 1.0f / ratio;
            // Only the owning pointers change places. The dragged component stays the same object,
            // so the next event finds it under the other side.
            std::swap (bandwidthHandles[0], bandwidthHandles[1]);
        }

        // The floor keeps the logarithm above zero, so the factor below can't reach zero. With the
        // centre at 1000 and the handle at 2000, the ratio 2 gives a bandwidth of 2 octaves, one
        // on each side; from a start of 1, every selected bandwidth doubles.
        ratio = ratio < 1.0001f ? 1.0001f : std::min (ratio, 100.0f);
        const float newBandwidth = 2.0f * std::log2 (ratio);
        const float factor = newBandwidth / startOf (GK::bw, bwMin);
        auto moved = bwSnapshot;

        for (auto& v : moved.values)
            v = clampTo ((v <= 0.0f ? bwMin : v) * factor, bwMin, bwMax);

        writeSnapshot (moved);
        layoutHandles();
        pinGuides (static_cast<plkv::GraphDragHandle*> (handle)->centre, false);
        return;
    }

    const float v = juce::jlimit (0.0f, 1.0f, static_cast<float> (value.x));

    if (handle == polesRing.get() && polesRing != nullptr && polesRange != nullptr)
    {
        // The ring sets this band's absolute value; the other selected bands get the same
        // difference added, each clamped by itself.
        const float delta = polesRange->convertFrom0to1 (v) - toFloat (pressCopy[GK::poles]);
        auto moved = polesSnapshot;

        for (auto& p : moved.values)
            p = clampTo (p + delta, polesRange->minimum, polesRange->maximum);

        writeSnapshot (moved);
        layoutHandles();
    }
    else if (handle == slopeRing.get() && slopeRing != nullptr)
    {
        // Maps 0 to 1 linearly onto the slope range: 0.5 gives -6.0206 + 0.5 * 54.1854 = 21.0721.
        const float delta = (slopeMinimum + v * (slopeMaximum - slopeMinimum)) - toFloat (pressCopy[GK::slope]);
        auto moved = slopeSnapshot;

        for (auto& s : moved.values)
            s = clampTo (s + delta, slopeMinimum, slopeMaximum);

        writeSnapshot (moved);
        layoutHandles();
    }
}

void FrequencyViewFilter::graphHandleReleased (juce::Component*, const juce::MouseEvent&)
{
    if (axisLock != 0)
    {
        axisLock = 0;
        repaint();
    }

    // Emptying the lists also makes the next wheel step capture current values, since it reuses a
    // list that is filled.
    freqSnapshot.clear();
    gainSnapshot.clear();
    bwSnapshot.clear();
    polesSnapshot.clear();
    slopeSnapshot.clear();
    unpinGuides();
    activeHandle = nullptr;
}

void FrequencyViewFilter::graphHandleDoubleClicked (juce::Component*, const juce::MouseEvent&)
{
    const plkv::EditorTreeLock lock (this);
    toggleEnabled (static_cast<bool> (band.tree[GK::selected]), undoManager());
}

// May run while the caller already holds the tree lock, as on a press or double-click, so the lock
// has to be re-entrant.
void FrequencyViewFilter::toggleEnabled (bool allSelected, juce::UndoManager* undo)
{
    const plkv::EditorTreeLock lock (this);
    if (allSelected)
    {
        BandValueSnapshot enabledSnapshot;
        enabledSnapshot.capture (GK::enabled, bandNodes);
        // All selected bands get the opposite of this band's state rather than each flipping its
        // own: with this band on and another off, both end up off.
        const float value = static_cast<bool> (band.tree[GK::enabled]) ? 0.0f : 1.0f;
        std::fill (enabledSnapshot.values.begin(), enabledSnapshot.values.end(), value);
        enabledSnapshot.apply (undo);
    }
    else
    {
        band.tree.setProperty (GK::enabled, ! static_cast<bool> (band.tree[GK::enabled]), undo);
    }
}

juce::PopupMenu FrequencyViewFilter::buildTypeMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("FILTER TYPE");

    auto* f = factory();

    if (f == nullptr)
        return menu;

    const plkv::EditorTreeLock lock (this);
    const int current = static_cast<int> (band.tree[GK::type]);
    std::vector<std::pair<int, int>> items; // id, position

    for (int i = 0; i < f->size(); ++i)
        if (f->getId (i) >= 0)
            items.emplace_back (f->getId (i), i);

    std::sort (items.begin(), items.end());

    for (const auto& [id, position] : items)
        menu.addItem (id + 1, f->getPrototype (position).getName(), true, position == current);

    return menu;
}

void FrequencyViewFilter::graphHandleRightClicked (juce::Component* handle, const juce::MouseEvent&)
{
    auto options = juce::PopupMenu::Options().withTargetComponent (handle);

    if (auto* editor = view->getEditor())
        options = options.withParentComponent (editor);

    // The menu answers later, when the overlay may be gone; the safe pointer is then null and the
    // choice is dropped.
    juce::Component::SafePointer<FrequencyViewFilter> safeThis (this);
    buildTypeMenu().showMenuAsync (options, [safeThis] (int result) {
        // Menu ids are type indices + 1, so that type 0 is not the dismissal's 0.
        if (safeThis != nullptr && result > 0)
            safeThis->changeBandType (result - 1);
    });
}

void FrequencyViewFilter::changeBandType (int index)
{
    auto* f = factory();

    if (f == nullptr || index < 0 || index >= f->size() || (f->getPrototype (index).getFlags() & F::capHidden) != 0)
        return;

    auto* undo = undoManager();
    const plkv::EditorTreeLock lock (this);
    // Read before the type is written, because afterwards the old type's name can no longer be
    // looked up.
    const juce::String oldName = prototype (band.tree[GK::type]) != nullptr ? prototype (band.tree[GK::type])->getName() : "";
    const juce::String newName = f->getPrototype (index).getName();

    band.tree.setProperty (GK::type, index, undo);

    const auto name = band.tree[GK::nam].toString();

    // A name without the old type's name in it is kept as it is. When the old type has no known
    // name, the new one replaces the whole name.
    if (oldName.isEmpty() || name.containsIgnoreCase (oldName))
    {
        juce::String renamed;

        if (oldName.isEmpty())
        {
            renamed = newName;
        }
        else
        {
            // Every occurrence, ignoring case.
            auto rest = name;

            // Searches only the text after the last match, so the loop ends even when the new name
            // contains the old one. From "Bell" to "Notch", "Bell 1 bell" becomes "Notch 1 Notch".
            for (int at = rest.indexOfIgnoreCase (oldName); at >= 0; at = rest.indexOfIgnoreCase (oldName))
            {
                renamed += rest.substring (0, at) + newName;
                rest = rest.substring (at + oldName.length());
            }

            renamed += rest;
        }

        band.tree.setProperty (GK::nam, renamed, undo);
    }

    if (static_cast<bool> (band.tree[GK::selected]))
    {
        // Every selection listener rebuilds for the new type.
        band.tree.setProperty (GK::selected, false, nullptr);
        // Writing true over true would notify nobody, hence the detour through false. The null
        // undo manager keeps both writes out of the undo history.
        band.tree.setProperty (GK::selected, true, nullptr);
    }
}

void FrequencyViewFilter::graphHandleDragAutoScroll (juce::Component* handle, int x, int y, int, int)
{
    // Only the main handle scrolls the view, with the view's own margins in place of those passed
    // in.
    if (handle == mainHandle.get())
        view->autoScrollAt (x, y, FrequencyView::autoScrollMarginX, FrequencyView::autoScrollMarginY);
}

void FrequencyViewFilter::graphHandleMouseEnter (juce::Component* handle, const juce::MouseEvent&)
{
    if (handle == mainHandle.get())
    {
        pinGuides (mainHandle->centre, true);
        handleHovered = true;
        repaint();
        view->repaint();
    }
    else if (bandwidthHandles[0] != nullptr && (handle == bandwidthHandles[0].get() || handle == bandwidthHandles[1].get()))
    {
        pinGuides (static_cast<plkv::GraphDragHandle*> (handle)->centre, false);
    }
}

void FrequencyViewFilter::graphHandleMouseExit (juce::Component* handle, const juce::MouseEvent&)
{
    if (handle == mainHandle.get())
    {
        handleHovered = false;
        unpinGuides();
        repaint();
        view->repaint();
    }
    else if (bandwidthHandles[0] != nullptr && (handle == bandwidthHandles[0].get() || handle == bandwidthHandles[1].get()))
    {
        unpinGuides();
    }
}

// Steps one value of all selected bands: bandwidth if the type has it, else poles, else slope.
// Over the poles ring, bandwidth is passed over.
void FrequencyViewFilter::graphHandleMouseWheel (juce::Component* handle, const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const bool onRing = handle == polesRing.get() || handle == slopeRing.get();

    if (handle != mainHandle.get() && ! onRing)
    {
        view->mouseWheelMove (e.getEventRelativeTo (view), wheel);
        return;
    }

    const plkv::EditorTreeLock lock (this);
    const int caps = flagsOf (band.tree[GK::type]);
    // Together with the factor 10 below, a deltaY of 0.5 changes the value by 0.75, or by 0.0375
    // with Ctrl.
    float step = wheel.deltaY * 0.15f;

    if (e.mods.isCtrlDown())
        step *= 0.05f;

    if (wheel.isReversed)
        step = -step;

    BandValueSnapshot* target = nullptr;
    float lo = 0.0f, hi = 0.0f;

    if ((caps & F::capBandwidth) != 0 && handle != polesRing.get())
    {
        target = &bwSnapshot;
        lo = bwMin;
        hi = bwMax;
    }
    else if ((caps & F::capPoles) != 0)
    {
        target = &polesSnapshot;
        const auto* range = polesRange != nullptr ? polesRange : &plkv::pr::filterPoles;
        lo = range->minimum;
        hi = range->maximum;
    }
    else if ((caps & F::capSlope) != 0)
    {
        target = &slopeSnapshot;
        lo = slopeMinimum;
        hi = slopeMaximum;
    }

    if (target != nullptr)
    {
        const auto key = target == &bwSnapshot ? GK::bw : target == &polesSnapshot ? GK::poles : GK::slope;

        // A filled list is carried on from, which keeps the fractions of earlier steps.
        if (target->empty())
            target->capture (key, bandNodes);

        for (auto& v : target->values)
            v = clampTo (v + step * 10.0f, lo, hi);

        if (target == &polesSnapshot)
        {
            // Only the rounded copy is written. Poles at 2 stepped by 0.75 hold 2.75 and write 3,
            // then hold 3.5 and write 4; rounding the list itself would swallow small steps such
            // as those with Ctrl.
            auto rounded = *target;

            for (auto& v : rounded.values)
                v = std::round (v);

            writeSnapshot (rounded);
        }
        else
        {
            writeSnapshot (*target);
        }

        layoutHandles();
    }

    // A mostly vertical step ends here; any other also goes to the view, in its coordinates, on
    // top of the edit above.
    if (! (std::abs (wheel.deltaY) > std::abs (wheel.deltaX)))
        view->mouseWheelMove (e.getEventRelativeTo (view), wheel);
}

// Replays the drag at the current pointer position, so pressing or releasing Shift during a
// main-handle drag takes effect without a mouse move.
void FrequencyViewFilter::modifierKeysChanged (const juce::ModifierKeys&)
{
    if (activeHandle != mainHandle.get() || activeHandle == nullptr)
        return;

    const auto pixel = mainHandle->getDragPixel();
    juce::Point<double> value { view->getFrequencyAxis().toValue (pixel.x), view->getFilterAxis().toValue (pixel.y) };
    graphHandleDragged (mainHandle.get(), value);
}
