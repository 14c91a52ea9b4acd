// The spectrum view's state: the analyser curves, spans and range it follows, the band overlays,
// the range menu, and selection and scrolling by mouse.

#include "gui/spectrum/FrequencyView.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/spectrum/FrequencyViewInternal.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginEditor.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using CK = plkv::ColourKeys;

const juce::Identifier analyzerKey { "analyzer" };

using frequencyViewDetail::analyserSwitches;

bool isFinite (double v) noexcept
{
    return std::isfinite (v);
}
} // namespace

const std::array<juce::Identifier, 4>& frequencyViewDetail::analyserSwitches()
{
    // Built on the first call, so the keys are not copied at load time, when statics of other
    // source files may not be constructed yet. The position doubles as the index into
    // shownSpectra.
    static const std::array<juce::Identifier, 4> keys { GK::analyzerpreenabled, GK::analyzerpostenabled,
                                                        PK::analyzerdynaenabled, PK::analyzerdynbenabled };
    return keys;
}

//==============================================================================
void FrequencyView::CurveBuffer::setCount (size_t newCount)
{
    if (newCount > allocated)
    {
        // The size is rounded up because aligned_alloc wants a multiple of the alignment. 100
        // floats are 400 bytes, which become 448, so up to 112 floats fit before the next
        // allocation. Growing drops the old contents, so the caller has to fill the buffer
        // afterwards.
        const size_t bytes = (newCount * sizeof (float) + 63) / 64 * 64;
        storage.reset (static_cast<float*> (std::aligned_alloc (64, bytes)));

        if (storage == nullptr)
            throw std::bad_alloc();

        allocated = bytes / sizeof (float);
    }

    count = newCount;
}

const std::array<juce::Identifier, 8>& FrequencyView::curveKeys()
{
    static const std::array<juce::Identifier, 8> keys { GK::anlzdatapre,   GK::anlzdatapre1,  GK::anlzdatapost,
                                                        GK::anlzdatapost1, PK::anlzdatadyna,  PK::anlzdatadyna1,
                                                        PK::anlzdatadynb,  PK::anlzdatadynb1 };
    return keys;
}

void FrequencyView::setAxisRange (plkv::DisplayAxis& axis, double lo, double hi)
{
    auto top = std::max (hi, lo);

    // An axis needs a span above zero. Equal or reversed ends collapse to a sliver above lo: 5 and
    // 3 give 5 to 5.01.
    if (! (top > lo))
        top = lo + 0.01;

    axis.minimum = lo;
    axis.maximum = top;
    axis.update();
}

//==============================================================================
FrequencyView::FrequencyView (plkv::PluginEditor* owningEditor)
    : plkv::PluginComponent (owningEditor)
{
    fullGrid = false;
    setOpaque (true);

    // The guides must exist before setSize below, because resized dereferences them and relies on
    // this order: level, filter, frequency.
    mouseGuides[0] = std::make_unique<plkv::GraphDisplayMouseGuide> (*this, getLevelAxis(), true);
    mouseGuides[1] = std::make_unique<plkv::GraphDisplayMouseGuide> (*this, getFilterAxis(), true);
    mouseGuides[2] = std::make_unique<plkv::GraphDisplayMouseGuide> (*this, getFrequencyAxis(), false);

    backgroundColour = getSchemeColour (CK::dispbackground);
    foregroundColour = getSchemeColour (CK::dispruler);
    invalidateBackground();

    rangeButton.setButtonText ("20dB");
    rangeButton.addListener (this);
    addAndMakeVisible (rangeButton);

    treeChanges.onDelivered = [this] {
        // The flag is cleared before the rebuild, so a band change arriving during it can raise
        // the flag again. A batch without band changes rebuilds nothing.
        if (std::exchange (bandsChanged, false))
            rebuildBandOverlays (false);
    };

    analyzer = getStateChild (analyzerKey);
    analyzer.addListener (this);
    frequencyRange = analyzer.getChildWithName (GK::freqrange);
    gainRange = analyzer.getChildWithName (GK::gainrange);
    copyAnalyserSettings();

    shiftDragLatch = false;
    setSize (400, 200);

    // Start from the stored spans and range; not visible yet, so the range applies at once.
    frequencySpanChanged();
    gainSpanChanged();
    filterViewRangeChanged();

    // Empty here means the stored span was missing or unusable and frequencySpanChanged returned
    // early; the table is then made from the axis as it stands.
    if (frequencyTable.empty())
        rebuildFrequencyTable();

    applySchemeColours (*this);
    rangeButton.setColour (juce::TextButton::buttonColourId, getSchemeColour (CK::backgroundmiddle).withAlpha ((juce::uint8) 0x99));
    rangeButton.setColour (juce::TextButton::textColourOffId, getSchemeColour (CK::dispruler));
    rangeButton.setColour (juce::TextButton::textColourOnId, getSchemeColour (CK::dispruler));
}

FrequencyView::~FrequencyView()
{
    rangeButton.removeListener (this);
    analyzer.removeListener (this);

    // A listener belongs to the ValueTree object it was added to, so it is removed through the
    // stored elements and not through fresh handles from the state.
    for (auto& band : listenedBands)
        band.removeListener (this);

    for (auto& guide : mouseGuides)
        guide.reset();

    while (! bandOverlays.empty())
        bandOverlays.pop_back();
}

//==============================================================================
void FrequencyView::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (treeChanges.deferProperty (tree, key))
        return;

    // The validity test matters because two invalid trees compare equal: a root node's missing
    // parent would otherwise match a missing analyzer.
    if (tree.getParent() == analyzer && analyzer.isValid())
    {
        const auto& keys = curveKeys();

        for (size_t i = 0; i < keys.size(); ++i)
        {
            if (tree.hasType (keys[i]))
            {
                copyCurve (i, tree);
                return;
            }
        }
    }

    if (tree == analyzer)
    {
        // The copies are refreshed before the repaint is requested. Switches also invalidate the
        // background and the view range starts its own update; other properties, such as the tilt,
        // need just the repaint.
        copyAnalyserSettings();
        const auto& switches = analyserSwitches();

        if (std::find (switches.begin(), switches.end(), key) != switches.end())
            invalidateBackground();
        else if (key == GK::filterviewrange)
            filterViewRangeChanged();

        repaint();
        return;
    }

    if (tree == frequencyRange && frequencyRange.isValid())
    {
        frequencySpanChanged();
        return;
    }

    if (tree == gainRange && gainRange.isValid())
    {
        gainSpanChanged();
        return;
    }

    if (tree.hasType (GK::filter))
    {
        // Changes handed over from another thread come in a batch: one rebuild after it.
        if (treeChanges.isDelivering())
            bandsChanged = true;
        else
            rebuildBandOverlays (false);
    }
}

void FrequencyView::copyAnalyserSettings()
{
    const auto& switches = analyserSwitches();

    for (size_t i = 0; i < switches.size(); ++i)
        shownSpectra[i] = static_cast<bool> (analyzer[switches[i]]);

    // A stored tilt outside the table (a damaged preset) draws no tilt.
    const auto tilt = analyzer[GK::analyzertilt];
    shownTilt = tilt.isVoid() ? 0 : static_cast<int> (tilt);
}

void FrequencyView::copyCurve (size_t index, const juce::ValueTree& child)
{
    // Held over both the resize and the copy, so code taking the same lock cannot meet a released
    // or half-filled buffer.
    const juce::ScopedLock lock (curveLock);
    const auto& vd = child[GK::vd];

    if (auto* block = vd.getBinaryData())
    {
        auto& buffer = curves[index];
        // Whole floats only: 1026 bytes give 256 values and the last two bytes are ignored. An
        // empty block clears the curve, while a property that is not binary leaves the previous
        // curve in place.
        buffer.setCount (block->getSize() / sizeof (float));

        if (buffer.size() > 0)
            std::memcpy (buffer.data(), block->getData(), buffer.size() * sizeof (float));
    }

    repaint();
}

void FrequencyView::frequencySpanChanged()
{
    if (! frequencyRange.isValid())
        return;

    const auto lo = static_cast<double> (frequencyRange[GK::min]);
    const auto hi = static_cast<double> (frequencyRange[GK::max]);

    // A span that a logarithmic axis cannot show (from a damaged preset) leaves the view as it was.
    if (! isFinite (lo) || ! isFinite (hi) || lo <= 0.0)
        return;

    // The order matters: the table is computed from the axis, so the axis is set first. The
    // overlays are forced because their bands have not changed, only the scale they are drawn on.
    setAxisRange (frequencyAxis, lo, hi);
    rebuildFrequencyTable();
    rebuildBandOverlays (true);
    invalidateBackground();
    repaint();
}

void FrequencyView::gainSpanChanged()
{
    if (! gainRange.isValid())
        return;

    const auto lo = static_cast<double> (gainRange[GK::min]);
    const auto hi = static_cast<double> (gainRange[GK::max]);

    if (! isFinite (lo) || ! isFinite (hi))
        return;

    setAxisRange (levelAxisB, lo, hi);
    // No frequency table rebuild is needed here, since the table depends on the frequency axis and
    // the width alone.
    rebuildBandOverlays (true);
    invalidateBackground();
    repaint();
}

void FrequencyView::rebuildFrequencyTable()
{
    const auto n = static_cast<int> (static_cast<float> (getWidth()) * tableDensity + 0.5f);
    const auto lo = static_cast<float> (std::log2 (frequencyAxis.minimum));
    const auto octaves = static_cast<float> (std::log2 (frequencyAxis.maximum / frequencyAxis.minimum));

    frequencyTable.resize (static_cast<size_t> (std::max (0, n)));

    // Entries are evenly spaced in octaves. For 50 to 12800 Hz, 8 octaves, and n = 400, entry 50
    // is one octave up at 100 Hz and entry 200 is at 800 Hz. The last entry stops one step short
    // of the maximum. With a width of 0 the loop, and so the division by n, is skipped.
    for (int i = 0; i < n; ++i)
        frequencyTable[static_cast<size_t> (i)] = std::exp2 (lo + static_cast<float> (i) * octaves / static_cast<float> (n));
}

void FrequencyView::filterViewRangeChanged()
{
    const auto r = static_cast<float> (static_cast<double> (analyzer[GK::filterviewrange]));

    if (! std::isfinite (r))
        return;

    if (isVisible())
    {
        // This only records the animation; updateRangeAnimation moves the axis. Starting from the
        // current maximum means that a new target chosen halfway continues from where the axis is,
        // without a jump.
        animationStart = static_cast<float> (getFilterAxis().maximum);
        animationTarget = r;
        animationStartMs = clockMs();
        animating = true;
    }
    else
    {
        animationStart = animationTarget = r;
        animationStartMs = 0.0;
        animating = false;
        // The axis is symmetric about 0: a range of 20 gives -20 to 20. A missing property reads
        // as 0 and gives 0 to 0.01 through setAxisRange.
        setAxisRange (getFilterAxis(), -r, std::abs (r));
        rebuildBandOverlays (true);
        invalidateBackground();
    }

    std::ostringstream text;
    text << r;
    const auto buttonText = juce::String (text.str()) + "dB";

    if (rangeButton.getButtonText() != buttonText)
    {
        rangeButton.setButtonText (buttonText);
        rangeButton.repaint();
    }
}

//==============================================================================
void FrequencyView::updateRangeAnimation()
{
    if (animating)
    {
        // The factor makes the move last 250 ms. Going from 20 to 40, after 125 ms t is 0.5 and
        // the axis shows -30 to 30. A late call is clamped to 1 and lands on the target.
        const double t = juce::jlimit (0.0, 1.0, (clockMs() - animationStartMs) * 0.004);
        const auto v = static_cast<float> (animationStart + (animationTarget - animationStart) * t);

        setAxisRange (getFilterAxis(), -v, std::abs (v));
        rebuildBandOverlays (true);
        invalidateBackground();
        repaint();

        // A target the axis cannot reach exactly (0, or below) ends with the time as well.
        if (t >= 1.0 || std::equal_to<float>() (static_cast<float> (getFilterAxis().maximum), animationTarget))
            animating = false;
    }

    applyPendingGuides();

    // The latch is released by polling the current modifiers here, so it does not depend on a key
    // event reaching this view.
    if (shiftDragLatch && ! juce::ModifierKeys::currentModifiers.isShiftDown())
        shiftDragLatch = false;
}

void FrequencyView::applyPendingGuides()
{
    for (auto& guide : mouseGuides)
        guide->applyPending();
}

void FrequencyView::updateOverlays()
{
    for (auto& guide : mouseGuides)
    {
        guide->update();
        guide->applyPending();
    }
}

//==============================================================================
juce::Array<juce::ValueTree> FrequencyView::bandTrees() const
{
    juce::Array<juce::ValueTree> bands;
    // getStateChild is not const, hence the cast. The array holds handles to the live nodes, so a
    // write through one of its elements changes the state itself.
    const auto filters = const_cast<FrequencyView*> (this)->getStateChild (GK::filters);

    for (int i = 0; i < filters.getNumChildren(); ++i)
        bands.add (filters.getChild (i));

    return bands;
}

void FrequencyView::rebuildBandOverlays (bool force)
{
    // Bands gain listeners here: no other thread writes the tree meanwhile.
    const plkv::EditorTreeLock lock (this);

    if (makeBandOverlay != nullptr)
    {
        // Overlays are made once and reused by later rebuilds. A factory that returns null ends
        // the loop, which could not finish otherwise; the next rebuild tries again.
        while (bandOverlays.size() < 3)
        {
            auto overlay = makeBandOverlay (*this);

            if (overlay == nullptr)
                break;

            addAndMakeVisible (*overlay);
            bandOverlays.push_back (std::move (overlay));
        }
    }

    const auto filters = getStateChild (GK::filters);

    for (int k = 0; k < 3; ++k)
    {
        // Past the last child this is an invalid tree. It is still handed to the overlay, so an
        // overlay does not stay attached to a band that is gone.
        const auto band = filters.getChild (k);

        if (band.isValid() && ! listenedBands.contains (band))
        {
            listenedBands.add (band);
            // The listener is added to the stored element because the local handle, and a listener
            // on it, would end with this pass.
            listenedBands.getReference (listenedBands.size() - 1).addListener (this);
        }

        if (static_cast<size_t> (k) < bandOverlays.size())
        {
            auto& overlay = *bandOverlays[static_cast<size_t> (k)];
            overlay.setBounds (getLocalBounds());
            overlay.attachToBand (band);
            // Callers force the update when an axis or the size changed, which the band cannot
            // reveal; after a band's own property change they pass false.
            overlay.updateResponse (force);
        }
    }
}

int FrequencyView::setBandsSelected (const juce::ValueTree& except, bool selected)
{
    auto* owner = getEditor();
    auto* undo = owner != nullptr ? &owner->getUndoManager() : nullptr;
    const plkv::EditorTreeLock lock (owner);
    int written = 0;

    for (auto band : bandTrees())
    {
        // Bands already in the wanted state are skipped and not counted. Clearing three bands of
        // which one is selected writes once and returns 1. An invalid except matches no band.
        if (band == except || static_cast<bool> (band[GK::selected]) == selected)
            continue;

        band.setProperty (GK::selected, selected, undo);
        ++written;
    }

    return written;
}

//==============================================================================
juce::PopupMenu FrequencyView::buildRangeMenu() const
{
    const juce::String thin (juce::CharPointer_UTF8 ("\xe2\x80\x89"));
    const auto stored = [this] {
        const plkv::EditorTreeLock lock (this);
        return static_cast<float> (static_cast<double> (analyzer[GK::filterviewrange]));
    }();

    juce::PopupMenu menu;
    menu.addSectionHeader ("Filter View Range");

    const int values[] { 10, 20, 40 };

    // Ids start at 1 because a dismissed menu reports 0. The order must match the values in
    // applyRangeMenuResult. A stored range outside the three, such as 12.5, ticks no item.
    for (int i = 0; i < 3; ++i)
        menu.addItem (i + 1, juce::String (values[i]) + thin + "dB", true,
                      std::equal_to<float>() (stored, static_cast<float> (values[i])));

    return menu;
}

void FrequencyView::applyRangeMenuResult (int result)
{
    if (result < 1 || result > 3 || ! analyzer.isValid())
        return;

    auto* owner = getEditor();
    const double values[] { 10.0, 20.0, 40.0 };
    const plkv::EditorTreeLock lock (owner);
    // Only the property is written: valueTreePropertyChanged then starts the axis move and renames
    // the button, as it does for an undo.
    analyzer.setProperty (GK::filterviewrange, values[result - 1], owner != nullptr ? &owner->getUndoManager() : nullptr);
}

void FrequencyView::buttonClicked (juce::Button* button)
{
    if (button != &rangeButton)
        return;

    auto options = juce::PopupMenu::Options().withTargetComponent (&rangeButton);

    if (auto* owner = getEditor())
        options = options.withParentComponent (owner);

    juce::Component::SafePointer<FrequencyView> safeThis (this);
    buildRangeMenu().showMenuAsync (options, [safeThis] (int result) {
        if (safeThis != nullptr)
            safeThis->applyRangeMenuResult (result);
    });
}

//==============================================================================
void FrequencyView::mouseDown (const juce::MouseEvent& e)
{
    // The press is kept as frequency and gain, not pixels, so this corner of the selection
    // rectangle stays on the same values when the view scrolls during the drag.
    pressPoint = { static_cast<float> (frequencyAxis.toValue (e.position.x)),
                   static_cast<float> (getFilterAxis().toValue (e.position.y)) };
    rubberBandActive = false;
    pressSelection.clear();

    if (! e.mods.isShiftDown())
    {
        setBandsSelected ({}, false);
        return;
    }

    const plkv::EditorTreeLock lock (this);

    // With Shift the current selection is remembered, and the drag adds to it. Without Shift the
    // list stays empty, so the rectangle alone decides.
    for (auto band : bandTrees())
        if (static_cast<bool> (band[GK::selected]))
            pressSelection.add (band);
}

void FrequencyView::mouseDrag (const juce::MouseEvent& e)
{
    mouseMove (e);

    // Rounding puts the real threshold just above 2.5 pixels: 2.5 rounds to 2 and does not start a
    // rectangle, 2.6 rounds to 3 and does.
    const auto distance = std::nearbyint (e.mouseDownPosition.getDistanceFrom (e.position));

    if (distance >= 3.0f)
    {
        dragPoint = { static_cast<float> (frequencyAxis.toValue (e.position.x)),
                      static_cast<float> (getFilterAxis().toValue (e.position.y)) };
        repaint();
        rubberBandActive = true;

        const float f0 = std::min (pressPoint.x, dragPoint.x), f1 = std::max (pressPoint.x, dragPoint.x);
        const float d0 = std::min (pressPoint.y, dragPoint.y), d1 = std::max (pressPoint.y, dragPoint.y);
        auto* owner = getEditor();
        auto* undo = owner != nullptr ? &owner->getUndoManager() : nullptr;
        const plkv::EditorTreeLock lock (owner);

        for (auto band : bandTrees())
        {
            const auto f = static_cast<float> (static_cast<double> (band[GK::freq]));
            const auto d = static_cast<float> (static_cast<double> (band[GK::gain]));
            // The lower edges are included and the upper ones are not: in a rectangle from 100 to
            // 1000 Hz a band at 100 is inside, one at 1000 is outside.
            const bool inside = f >= f0 && f < f1 && d >= d0 && d < d1;
            // The selection is worked out afresh on each drag event, so a band that the rectangle
            // leaves is deselected again unless it was selected at the press.
            band.setProperty (GK::selected, pressSelection.contains (band) || inside, undo);
        }
    }

    autoScrollAt (e.x, e.y, autoScrollMarginX, autoScrollMarginY);
}

void FrequencyView::mouseUp (const juce::MouseEvent&)
{
    rubberBandActive = false;
    pressSelection.clear();
    repaint();
}

bool FrequencyView::keyPressed (const juce::KeyPress& key)
{
    // The band handles use a held B as a drag modifier: the key must not travel further.
    const int code = key.getKeyCode();
    return code == 'b' || code == 'B';
}

void FrequencyView::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    for (auto& overlay : bandOverlays)
        if (overlay->isInteracting())
            overlay->modifierKeysChanged (mods);
}

bool FrequencyView::autoScrollAt (int x, int, int marginX, int)
{
    if (x >= marginX && x <= getWidth() - marginX)
        return false;

    if (! frequencyRange.isValid())
        return false;

    // The shift is done in the range's 0 to 1 proportions, so a step is 5 % of the visible part
    // wherever the view stands.
    const auto& range = plkv::pr::displayFreq;
    float a = range.convertTo0to1 (static_cast<float> (frequencyAxis.minimum));
    float b = range.convertTo0to1 (static_cast<float> (frequencyAxis.maximum));
    const float d = (b - a) * 0.05f;

    if (x < marginX)
    {
        a -= d;
        b -= d;

        // At the end of the range the overshoot is given back to the other side, keeping the span.
        // From 0.01 to 0.41 a step of 0.02 gives -0.01 to 0.39, corrected to 0 to 0.40.
        if (a < 0.0f)
        {
            b -= a;
            a = 0.0f;
        }
    }
    else
    {
        a += d;
        b += d;

        if (b > 1.0f)
        {
            a -= b - 1.0f;
            b = 1.0f;
        }
    }

    // Scrolling is navigation, not an edit: no undo step.
    const plkv::EditorTreeLock lock (this);
    // The axis is not touched here; it follows when these writes come back through
    // valueTreePropertyChanged.
    frequencyRange.setProperty (GK::min, static_cast<double> (range.convertFrom0to1 (a)), nullptr);
    frequencyRange.setProperty (GK::max, static_cast<double> (range.convertFrom0to1 (b)), nullptr);
    return true;
}

//==============================================================================
void FrequencyView::resized()
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    rangeButton.setBounds (getWidth() - 34, 2, 32, 16);

    for (auto* axis : { &levelAxisA, &levelAxisB })
    {
        // The start lies at the bottom, so larger values are drawn higher: at a height of 109 the
        // axis runs from 105.5 up to 4.5.
        axis->pixelStart = h - 4.0f + 0.5f;
        axis->pixelEnd = 4.5f;
        axis->update();
    }

    frequencyAxis.pixelStart = 0.0f;
    frequencyAxis.pixelEnd = w;
    frequencyAxis.update();

    // Must follow the axis updates, as the overlays are recomputed against the new scales.
    rebuildBandOverlays (true);

    // The level and frequency readouts are fixed to an edge in one direction and keep their
    // present position in the other.
    auto& level = *mouseGuides[0]->readout;
    level.setBounds (0, level.getY(), 20, 12);
    auto& filter = *mouseGuides[1]->readout;
    filter.setBounds (getWidth() - filter.getWidth(), filter.getY(), 20, 12);
    auto& frequency = *mouseGuides[2]->readout;
    frequency.setBounds (frequency.getX(), getHeight() - 13, 28, 13);
}
