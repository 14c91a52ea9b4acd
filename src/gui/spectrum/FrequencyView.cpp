#include "gui/spectrum/FrequencyView.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "core/Sanitize.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/toolkit/CurvePaths.h"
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
using PCK = plkv::ProductColourKeys;

const juce::Identifier analyzerKey { "analyzer" };
const juce::Identifier stereomodeKey { "stereomode" }; // a band's channel mode; absent counts as 0

const std::array<juce::Identifier, 4>& analyserSwitches()
{
    static const std::array<juce::Identifier, 4> keys { GK::analyzerpreenabled, GK::analyzerpostenabled,
                                                        PK::analyzerdynaenabled, PK::analyzerdynbenabled };
    return keys;
}

bool isFinite (double v) noexcept
{
    return std::isfinite (v);
}
} // namespace

//==============================================================================
void FrequencyView::CurveBuffer::setCount (size_t newCount)
{
    if (newCount > allocated)
    {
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
        if (std::exchange (bandsChanged, false))
            rebuildBandOverlays (false);
    };

    analyzer = getStateChild (analyzerKey);
    analyzer.addListener (this);
    frequencyRange = analyzer.getChildWithName (GK::freqrange);
    gainRange = analyzer.getChildWithName (GK::gainrange);

    shiftDragLatch = false;
    setSize (400, 200);

    // Start from the stored spans and range; not visible yet, so the range applies at once.
    frequencySpanChanged();
    gainSpanChanged();
    filterViewRangeChanged();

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

void FrequencyView::copyCurve (size_t index, const juce::ValueTree& child)
{
    const juce::ScopedLock lock (curveLock);
    const auto& vd = child[GK::vd];

    if (auto* block = vd.getBinaryData())
    {
        auto& buffer = curves[index];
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
        const auto band = filters.getChild (k);

        if (band.isValid() && ! listenedBands.contains (band))
        {
            listenedBands.add (band);
            listenedBands.getReference (listenedBands.size() - 1).addListener (this);
        }

        if (static_cast<size_t> (k) < bandOverlays.size())
        {
            auto& overlay = *bandOverlays[static_cast<size_t> (k)];
            overlay.setBounds (getLocalBounds());
            overlay.attachToBand (band);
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
    const auto stored = static_cast<float> (static_cast<double> (analyzer[GK::filterviewrange]));

    juce::PopupMenu menu;
    menu.addSectionHeader ("Filter View Range");

    const int values[] { 10, 20, 40 };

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
    pressPoint = { static_cast<float> (frequencyAxis.toValue (e.position.x)),
                   static_cast<float> (getFilterAxis().toValue (e.position.y)) };
    rubberBandActive = false;
    pressSelection.clear();

    if (! e.mods.isShiftDown())
    {
        setBandsSelected ({}, false);
        return;
    }

    for (auto band : bandTrees())
        if (static_cast<bool> (band[GK::selected]))
            pressSelection.add (band);
}

void FrequencyView::mouseDrag (const juce::MouseEvent& e)
{
    mouseMove (e);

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
            const bool inside = f >= f0 && f < f1 && d >= d0 && d < d1;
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

    const auto& range = plkv::pr::displayFreq;
    float a = range.convertTo0to1 (static_cast<float> (frequencyAxis.minimum));
    float b = range.convertTo0to1 (static_cast<float> (frequencyAxis.maximum));
    const float d = (b - a) * 0.05f;

    if (x < marginX)
    {
        a -= d;
        b -= d;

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
        axis->pixelStart = h - 4.0f + 0.5f;
        axis->pixelEnd = 4.5f;
        axis->update();
    }

    frequencyAxis.pixelStart = 0.0f;
    frequencyAxis.pixelEnd = w;
    frequencyAxis.update();

    rebuildBandOverlays (true);

    auto& level = *mouseGuides[0]->readout;
    level.setBounds (0, level.getY(), 20, 12);
    auto& filter = *mouseGuides[1]->readout;
    filter.setBounds (getWidth() - filter.getWidth(), filter.getY(), 20, 12);
    auto& frequency = *mouseGuides[2]->readout;
    frequency.setBounds (frequency.getX(), getHeight() - 13, 28, 13);
}

void FrequencyView::paint (juce::Graphics& g)
{
    paintCachedBackground (g);

    const auto w = static_cast<float> (getWidth());
    const float y0 = getFilterAxis().toPixel (0.0);
    g.setColour (getSchemeColour (CK::dispruler));
    g.drawLine (0.0f, y0, w, y0, 0.25f);

    {
        const juce::ScopedLock lock (curveLock);
        const bool pre = analyzer[GK::analyzerpreenabled], post = analyzer[GK::analyzerpostenabled];
        const auto& in = curves[0];
        const auto& out = curves[2];

        if (pre && post)
            paintComparison (g, in.data(), static_cast<int> (in.size()), out.data(), static_cast<int> (out.size()));
        else if (pre)
            fillSpectrum (g, in.data(), static_cast<int> (in.size()), getSchemeColour (PCK::signalin));
        else if (post)
            fillSpectrum (g, out.data(), static_cast<int> (out.size()), getSchemeColour (PCK::signalout));

        if (static_cast<bool> (analyzer[PK::analyzerdynaenabled]))
            strokeSpectrum (g, curves[4].data(), static_cast<int> (curves[4].size()), getSchemeColour (PCK::signalenv));

        if (static_cast<bool> (analyzer[PK::analyzerdynbenabled]))
            strokeSpectrum (g, curves[6].data(), static_cast<int> (curves[6].size()), getSchemeColour (PCK::signalenv2));
    }

    paintBandCurves (g);
    paintSummedCurve (g);

    if (rubberBandActive)
        paintRubberBand (g);
}

void FrequencyView::spectrumPixels (CurveBuffer& ys, const float* levels, int count)
{
    ys.setCount (static_cast<size_t> (count));
    auto* y = ys.data();
    const auto& axis = getLevelAxis();

    for (int i = 0; i < count; ++i)
        y[i] = axis.toPixel (static_cast<double> (levels[i]));

    plkv::sanitizeAndClamp (y, count, plkv::SanitizeSettings { 0x7F800000u, 1000.0f });

    // A stored tilt outside the table (a damaged preset) draws no tilt.
    const auto tiltValue = analyzer[GK::analyzertilt];
    const int k = tiltValue.isVoid() ? 0 : static_cast<int> (tiltValue);

    if (k <= 0 || k > 3)
        return;

    const auto& f = frequencyAxis;
    const double s = static_cast<double> (tiltTable[k]) * f.octavesPerPixel * getLevelAxis().scale;
    const double p = (9.965784072875977 - f.log2Minimum) * f.pixelsPerOctave + static_cast<double> (f.pixelStart);
    const auto w = static_cast<float> (getWidth());

    for (int i = 0; i < count; ++i)
    {
        const float x = static_cast<float> (i) * w / static_cast<float> (count);
        y[i] = static_cast<float> (static_cast<double> (y[i]) + (static_cast<double> (x) - p) * s);
    }
}

void FrequencyView::fillSpectrum (juce::Graphics& g, const float* levels, int count, juce::Colour colour)
{
    if (count <= 0)
        return;

    spectrumPixels (workY, levels, count);
    const auto* y = workY.data();
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    juce::Path path;
    path.startNewSubPath (-1.0f, h + 1.0f);
    path.lineTo (-1.0f, y[0]);
    path.lineTo (0.0f, y[0]);

    for (int i = 1; i < count; ++i)
        path.lineTo (static_cast<float> (i) * w / static_cast<float> (count), y[i]);

    path.lineTo (w + 1.0f, y[count - 1]);
    path.lineTo (w + 1.0f, h + 1.0f);
    path.closeSubPath();
    g.setColour (colour);
    g.fillPath (path);
}

void FrequencyView::strokeSpectrum (juce::Graphics& g, const float* levels, int count, juce::Colour colour)
{
    if (count <= 0)
        return;

    spectrumPixels (workY, levels, count);
    const auto* y = workY.data();
    const auto w = static_cast<float> (getWidth());
    g.setColour (colour);

    // Segments alternate between two paths, each filled once: neighbouring segments still cover
    // their joint twice, at the cost of two fills instead of one per segment.
    juce::Path paths[2];
    int segment = 0;
    juce::Point<float> prev { 0.0f, y[0] };

    for (int i = 1; i < count; ++i)
    {
        const juce::Point<float> q { static_cast<float> (i) * w / static_cast<float> (count), y[i] };
        const auto d = q - prev;
        const float len2 = d.x * d.x + d.y * d.y;

        if (len2 < 0.01f)
        {
            prev = q;
            continue;
        }

        float r = 1.0f / std::sqrt (len2);
        r = r * -0.5f * (len2 * r * r - 3.0f);
        const juce::Point<float> u { d.x * r, d.y * r };
        const juce::Point<float> m { -u.y, u.x };

        auto& oct = paths[segment++ & 1];
        oct.startNewSubPath (prev + m / 2.0f - u / 6.0f);
        oct.lineTo (prev + m / 6.0f - u / 2.0f);
        oct.lineTo (prev - m / 6.0f - u / 2.0f);
        oct.lineTo (prev - m / 2.0f - u / 6.0f);
        oct.lineTo (q - m / 2.0f + u / 6.0f);
        oct.lineTo (q - m / 6.0f + u / 2.0f);
        oct.lineTo (q + m / 6.0f + u / 2.0f);
        oct.lineTo (q + m / 2.0f + u / 6.0f);
        oct.closeSubPath();
        prev = q;
    }

    for (auto& path : paths)
    {
        path.setUsingNonZeroWinding (true);
        g.fillPath (path);
    }
}

void FrequencyView::paintComparison (juce::Graphics& g, const float* in, int inCount, const float* out, int outCount)
{
    const int n = std::min (inCount, outCount);

    if (n <= 0)
        return;

    spectrumPixels (workX, in, n);
    spectrumPixels (workY, out, n);
    auto* a = workX.data();
    auto* b = workY.data();
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto colourIn = getSchemeColour (PCK::signalin), colourOut = getSchemeColour (PCK::signalout);

    juce::Path lower, region;
    std::vector<juce::Point<float>>& along = comparisonPoints;
    along.clear();
    int state = 0;

    auto closeRegion = [&] {
        for (auto it = along.rbegin(); it != along.rend(); ++it)
            region.lineTo (*it);

        region.closeSubPath();
        g.setColour (state < 0 ? colourIn : colourOut);
        g.fillPath (region);
        region.clear();
        along.clear();
    };

    auto equal = [] (float p, float q) { return std::abs (p - q) <= 0.25f; };

    lower.startNewSubPath (-1.0f, h + 1.0f);
    lower.lineTo (-1.0f, std::max (a[0], b[0]));
    lower.lineTo (0.0f, std::max (a[0], b[0]));

    if (! equal (a[0], b[0]))
    {
        state = b[0] > a[0] ? -1 : 1;
        region.startNewSubPath (0.0f, std::min (a[0], b[0]));
        along.push_back ({ 0.0f, std::max (a[0], b[0]) });
    }

    float px = 0.0f;

    for (int i = 1; i < n; ++i)
    {
        const float x = static_cast<float> (i) * w / static_cast<float> (n);
        const float pa = a[i - 1], pb = b[i - 1];

        if (! equal (a[i], b[i]))
        {
            const int next = b[i] <= a[i] ? 1 : -1;

            if (next == state)
            {
                region.lineTo (x, std::min (a[i], b[i]));
                along.push_back ({ x, std::max (a[i], b[i]) });
            }
            else if (state == 0)
            {
                region.startNewSubPath (px, std::max (pa, pb));
                region.lineTo (x, std::min (a[i], b[i]));
                along.clear();
                along.push_back ({ x, std::max (a[i], b[i]) });
            }
            else
            {
                juce::Point<float> c;
                float distance = 0.0f;

                if (plkv::intersectSegments ({ px, pa }, { x, a[i] }, { px, pb }, { x, b[i] }, c, distance))
                {
                    lower.lineTo (c);
                    region.lineTo (c);
                    closeRegion();
                    region.startNewSubPath (c);
                    region.lineTo (x, std::min (a[i], b[i]));
                    along.push_back ({ x, std::max (a[i], b[i]) });
                }
            }

            lower.lineTo (x, std::max (a[i], b[i]));
            state = next;
        }
        else
        {
            const float m = (a[i] + b[i]) * 0.5f;
            a[i] = b[i] = m;

            if (state != 0)
            {
                region.lineTo (x, m);
                closeRegion();
                state = 0;
            }

            lower.lineTo (x, m);
        }

        px = x;
    }

    if (state != 0)
    {
        region.lineTo (w + 1.0f, std::min (a[n - 1], b[n - 1]));
        region.lineTo (w + 1.0f, std::max (a[n - 1], b[n - 1]));
        closeRegion();
    }

    lower.lineTo (w + 1.0f, std::max (a[n - 1], b[n - 1]));
    lower.lineTo (w + 1.0f, h + 1.0f);
    lower.closeSubPath();
    g.setColour (getSchemeColour (PCK::signalinout));
    g.fillPath (lower);
}

void FrequencyView::paintBandCurves (juce::Graphics& g)
{
    const auto h = static_cast<float> (getHeight());

    for (auto& overlay : bandOverlays)
    {
        const auto band = overlay->getBandTree();

        if (static_cast<int> (band[GK::position]) == 6 && ! band[GK::position].isVoid())
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, h + 1.0f));
            overlay->drawCurve (g, getSchemeColour (PCK::filteroutput), true);
        }

        overlay->drawCurve (g, overlay->positionColour(), false);
    }
}

void FrequencyView::paintSummedCurve (juce::Graphics& g)
{
    summedResponse.assign (frequencyTable.size(), {});
    bool anySelected = false;

    for (auto& overlay : bandOverlays)
    {
        const auto band = overlay->getBandTree();
        anySelected = anySelected || static_cast<bool> (band[GK::selected]);
        const auto& r = overlay->getResponse();

        if (r.empty() || ! static_cast<bool> (band[GK::enabled]))
            continue;

        const float weight = static_cast<int> (band[stereomodeKey]) == 0 ? 1.0f : 0.5f;
        const size_t n = std::min (r.size(), summedResponse.size());

        for (size_t j = 0; j < n; ++j)
        {
            auto& s = summedResponse[j];
            s.x += weight * r[j].x;
            s.y = std::max (s.x, s.y + weight * r[j].y);
        }
    }

    juce::Path outline, area, middle;
    plkv::buildCurvePath (summedResponse, outline, area, middle, getFilterAxis(), static_cast<float> (getWidth()), 2.5f);
    const auto colour = getSchemeColour (PCK::channelcenter);

    if (! anySelected)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x66));
        g.fillPath (area);
    }

    g.setColour (colour);
    g.fillPath (outline);
}

void FrequencyView::paintRubberBand (juce::Graphics& g)
{
    const float x1 = frequencyAxis.toPixel (std::min (pressPoint.x, dragPoint.x));
    const float x2 = frequencyAxis.toPixel (std::max (pressPoint.x, dragPoint.x));
    const float y1 = getFilterAxis().toPixel (std::max (pressPoint.y, dragPoint.y));
    const float y2 = getFilterAxis().toPixel (std::min (pressPoint.y, dragPoint.y));
    const auto area = juce::Rectangle<float>::leftTopRightBottom (std::min (x1, x2), std::min (y1, y2), std::max (x1, x2), std::max (y1, y2));

    g.setColour (getSchemeColour (CK::displaydragrect));
    g.fillRect (area);
    g.setColour (getSchemeColour (CK::displaydragrectframe));
    g.drawRect (area, 0.75f);
}

void FrequencyView::paintGridLayer (juce::Graphics& g)
{
    drawFrequencyGrid (g);
    drawLevelGrid (g, getFilterAxis(), 1, false);

    const auto& switches = analyserSwitches();

    if (std::any_of (switches.begin(), switches.end(), [this] (const auto& key) { return static_cast<bool> (analyzer[key]); }))
        drawLevelGrid (g, getLevelAxis(), 0, false);
}
