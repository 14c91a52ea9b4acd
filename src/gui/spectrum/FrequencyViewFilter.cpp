#include "gui/spectrum/FrequencyViewFilter.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "filters/FilterFactory.h"
#include "filters/FilterProc.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/CurvePaths.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/UiFonts.h"
#include "processor/TornelAudioProcessor.h"

#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;
using PCK = plkv::ProductColourKeys;
using F = plkv::Filter;

constexpr float freqMin = 10.0f, freqMax = 25000.0f;
constexpr float gainMin = -40.0f, gainMax = 40.0f;
constexpr float bwMin = 0.01f, bwMax = 8.0f;

float clampTo (float v, float lo, float hi) noexcept
{
    // NaN stays NaN, so the writer can refuse it.
    return v < lo ? lo : std::min (v, hi);
}

float toFloat (const juce::var& v) noexcept
{
    return static_cast<float> (static_cast<double> (v));
}

juce::Colour halfWayToWhite (juce::Colour c) noexcept
{
    return juce::Colour ((juce::uint8) ((255 + c.getRed()) / 2), (juce::uint8) ((255 + c.getGreen()) / 2),
                         (juce::uint8) ((255 + c.getBlue()) / 2), c.getAlpha());
}

bool isFiniteValue (float v) noexcept
{
    return std::isfinite (v);
}
} // namespace

//==============================================================================
void BandValueSnapshot::capture (const juce::Identifier& newKey, const std::vector<juce::ValueTree>& bandNodes)
{
    nodes.clear();
    values.clear();
    key = newKey;

    for (const auto& node : bandNodes)
    {
        if (static_cast<bool> (node[GK::selected]))
        {
            nodes.push_back (node);
            values.push_back (toFloat (node[key]));
        }
    }
}

void BandValueSnapshot::apply (juce::UndoManager* undo) const
{
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if (! isFiniteValue (values[i]))
            continue;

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
FrequencyViewFilter::FrequencyViewFilter (FrequencyView& owner)
    : view (&owner)
{
    setInterceptsMouseClicks (false, true);

    isBandKeyDown = [] { return juce::KeyPress::isKeyCurrentlyDown ('b') || juce::KeyPress::isKeyCurrentlyDown ('B'); };

    findBandNode = [this] (int k) -> plkv::FilterProc* {
        auto* editor = view->getEditor();
        auto* product = editor != nullptr ? dynamic_cast<TornelAudioProcessor*> (&editor->getPluginProcessor()) : nullptr;

        if (product == nullptr || k < 0 || k >= plkv::FilterController::numBands)
            return nullptr;

        return product->filterController.nodes[static_cast<size_t> (k)];
    };

    const auto filters = view->getStateChild (GK::filters);

    for (int i = 0; i < filters.getNumChildren(); ++i)
        bandNodes.push_back (filters.getChild (i));

    mainHandle = std::make_unique<plkv::GraphDragHandle> (&view->getFrequencyAxis(), &view->getFilterAxis(), 17);
    mainHandle->listener = this;
    mainHandle->labelColour = juce::Colours::white;
    addAndMakeVisible (*mainHandle);
}

FrequencyViewFilter::~FrequencyViewFilter()
{
    nameLabel.reset();
    polesRing.reset();
    slopeRing.reset();
    bandwidthHandles[1].reset();
    bandwidthHandles[0].reset();
    mainHandle.reset();
    responseFilter.reset();
}

//==============================================================================
juce::UndoManager* FrequencyViewFilter::undoManager() const
{
    auto* editor = view->getEditor();
    return editor != nullptr ? &editor->getUndoManager() : nullptr;
}

plkv::FilterFactory* FrequencyViewFilter::factory() const
{
    auto* editor = view->getEditor();
    return editor != nullptr ? editor->getFilterFactory() : nullptr;
}

const plkv::Filter* FrequencyViewFilter::prototype (const juce::var& type) const
{
    auto* f = factory();

    if (f == nullptr || f->size() <= 0)
        return nullptr;

    return &f->getPrototype (f->clampTypeNumber (static_cast<int> (type)));
}

int FrequencyViewFilter::flagsOf (const juce::var& type) const
{
    const auto* p = prototype (type);
    return p != nullptr ? p->getFlags() : 0;
}

int FrequencyViewFilter::bandIndex() const
{
    const auto parent = band.tree.getParent();
    return parent.isValid() ? parent.indexOf (band.tree) : -1;
}

//==============================================================================
void FrequencyViewFilter::setBand (const juce::ValueTree& newBand)
{
    lastTimestamp = -2.0;

    if (newBand != band.tree)
    {
        handleHovered = false;
        band.setTree (newBand, undoManager());
        responseFilter.reset();

        if (const auto* p = prototype (band.tree[GK::type]))
        {
            responseFilter = p->clone();
            responseFilter->typeIndex = static_cast<int> (band.tree[GK::type]);
        }

        computeResponse (true);
        mainHandle->labelText = juce::String::charToString (static_cast<juce::juce_wchar> (65 + std::max (0, bandIndex())));
        mainHandle->repaint();
    }

    const bool selectedNow = static_cast<bool> (band.tree[GK::selected]);

    if (selectedNow != selectedState)
    {
        selectedState = selectedNow;

        if (selectedNow)
            makeExtraHandles();
        else
            removeExtraHandles();
    }
}

void FrequencyViewFilter::makeExtraHandles()
{
    const int caps = flagsOf (band.tree[GK::type]);
    bool made = false;

    if ((caps & F::capBandwidth) != 0)
    {
        for (auto& h : bandwidthHandles)
        {
            h = std::make_unique<plkv::GraphDragHandle> (&view->getFrequencyAxis(), &view->getFilterAxis(), 3);
            h->movableY = false;
            h->listener = this;
            h->colour = view->getSchemeColour (CK::handle).withAlpha ((juce::uint8) 0x80);
            addAndMakeVisible (*h);
            h->setBounds (h->getX(), h->getY(), 8, getHeight());
            h->toBehind (mainHandle.get());
        }

        made = true;
    }

    auto makeRing = [this] (std::unique_ptr<GraphRotaryHandle>& ring) {
        ring = std::make_unique<GraphRotaryHandle>();
        addAndMakeVisible (*ring, 0);
        const auto c = mainHandle->centre;
        ring->centre = c;
        ring->setBounds (static_cast<int> (c.x + 0.5f - 18.0f), static_cast<int> (c.y + 0.5f - 18.0f), 36, 36);
        ring->listener = this;
        ring->toBehind (mainHandle.get());
    };

    if ((caps & F::capPoles) != 0)
    {
        bool even = false;

        for (const auto& node : bandNodes)
            if (static_cast<bool> (node[GK::selected]) && (flagsOf (node[GK::type]) & F::capEvenPoles) != 0)
                even = true;

        polesRange = even ? static_cast<const plkv::ParameterRange*> (&plkv::pr::filterPolesEven)
                          : static_cast<const plkv::ParameterRange*> (&plkv::pr::filterPoles);
        makeRing (polesRing);
        made = true;
    }

    if ((caps & F::capSlope) != 0)
    {
        makeRing (slopeRing);
        made = true;
    }

    if (made)
        layoutHandles();
}

void FrequencyViewFilter::removeExtraHandles()
{
    if (activeHandle != nullptr && activeHandle != mainHandle.get())
        activeHandle = nullptr;

    bandwidthHandles[0].reset();
    bandwidthHandles[1].reset();
    polesRing.reset();
    slopeRing.reset();
    layoutHandles();
}

//==============================================================================
void FrequencyViewFilter::layoutHandles()
{
    ++layoutCount;
    const auto& tree = band.tree;
    // Placed where the band sounds: at the values its slots report (a stored 50 kHz at 25 kHz).
    const double freq = plkv::pr::filterFreq.limitValue (tree[GK::freq]);
    const double gain = plkv::pr::filterGain.limitValue (tree[GK::gain]);
    const int caps = flagsOf (tree[GK::type]);
    const bool enabled = tree[GK::enabled];
    const bool isSelected = tree[GK::selected];
    handleLevelOffset = 0.0f;

    auto& fAxis = view->getFrequencyAxis();
    double x = freq;
    const bool toneStack = (caps & F::capNoFrequency) != 0 && (caps & F::capToneControls) != 0;

    if (toneStack)
    {
        const int i = bandIndex();
        const float pixel = fAxis.pixelStart + static_cast<float> (i + 1) * std::abs (fAxis.pixelEnd - fAxis.pixelStart) * 0.25f;
        x = fAxis.toValue (pixel);

        if (responseFilter != nullptr)
        {
            const auto unit = [] (const juce::var& v) {
                const auto& range = plkv::pr::toneStackControl;
                return (static_cast<double> (v) - static_cast<double> (range.minimum)) / static_cast<double> (range.maximum - range.minimum);
            };

            auto probe = responseFilter->clone();
            probe->setSampleRate (responseFilter->sampleRate);
            probe->bass = unit (tree[GK::bass]);
            probe->middle = unit (tree[GK::middle]);
            probe->treble = unit (tree[GK::treble]);
            probe->gainDb = 0.0;
            probe->design();
            std::vector<float> at { static_cast<float> (x) };
            probe->magnitudeResponseDb (at);
            handleLevelOffset = isFiniteValue (at[0]) ? at[0] : 0.0f;
        }
    }

    const bool hasGain = (caps & F::capGain) != 0;
    mainHandle->movableX = true;
    mainHandle->movableY = hasGain;
    mainHandle->value = { x, hasGain ? static_cast<double> (handleLevelOffset) + gain : 0.0 };
    mainHandle->place();

    const auto handleColour = view->getSchemeColour (CK::handle).withAlpha ((juce::uint8) (enabled ? 255 : 128));

    if (mainHandle->colour != handleColour)
    {
        mainHandle->colour = handleColour;
        mainHandle->repaint();
    }

    if (bandwidthHandles[0] != nullptr && bandwidthHandles[1] != nullptr)
    {
        const double k = std::exp2 (static_cast<double> (tree[GK::bw]) * 0.5);
        const auto colour = getPositionColour().withAlpha ((juce::uint8) (enabled ? 0x80 : 0x40));
        bandwidthHandles[0]->value = { x / k, gain * 0.5 };
        bandwidthHandles[1]->value = { x * k, gain * 0.5 };

        for (auto& h : bandwidthHandles)
        {
            h->colour = colour;
            h->setSize (8, getHeight());
            h->place();
            h->repaint();
        }
    }

    const auto c = mainHandle->centre;

    for (auto* ring : { polesRing.get(), slopeRing.get() })
    {
        if (ring == nullptr)
            continue;

        ring->centre = c;
        ring->setBounds (static_cast<int> (c.x + 0.5f - 18.0f), static_cast<int> (c.y + 0.5f - 18.0f), 36, 36);

        const float v = ring == polesRing.get() ? (polesRange != nullptr ? polesRange->convertTo0to1 (toFloat (tree[GK::poles])) : 0.0f)
                                                : (toFloat (tree[GK::slope]) - slopeMinimum) / (slopeMaximum - slopeMinimum);
        ring->value = v;

        if (ring->colour != handleColour)
            ring->colour = handleColour;

        ring->repaint();
    }

    // Name label, only while the band's name differs from its type's.
    const auto* p = prototype (tree[GK::type]);
    const juce::String typeName = p != nullptr ? juce::String (p->getName()) : juce::String();
    const juce::String name = tree[GK::nam].toString();

    if (name == typeName || ! tree.isValid())
    {
        nameLabel.reset();
        return;
    }

    if (nameLabel == nullptr)
    {
        nameLabel = std::make_unique<juce::Label>();
        addAndMakeVisible (*nameLabel, 0);
        nameLabel->setBorderSize ({ 0, 0, 0, 0 });
        nameLabel->setJustificationType (juce::Justification::centred);
        nameLabel->setInterceptsMouseClicks (false, false);
        nameLabel->setMinimumHorizontalScale (0.9f); // the width is rounded: squeeze, never cut a letter
    }

    // Only what can show on the graph is laid out, so a stored name of any length costs the same:
    // the first maxNameLines lines of at most maxNameLineLength characters each.
    juce::StringArray lines;
    lines.addLines (name.substring (0, maxNameLines * (maxNameLineLength + 1)).replace ("|", "\n"));
    lines.removeRange (maxNameLines, lines.size());

    for (auto& line : lines)
        line = line.substring (0, maxNameLineLength);

    const auto text = lines.joinIntoString ("\n");
    const auto font = plkv::defaultUiFont();
    float widest = 0.0f;

    for (const auto& line : lines)
        widest = std::max (widest, font.getStringWidthFloat (line));

    const float lineCount = static_cast<float> (std::max (1, lines.size()));
    const float W = widest, H = font.getHeight() * lineCount;
    nameLabel->setFont (font);
    nameLabel->setText (text, juce::dontSendNotification);

    auto colour = getPositionColour();

    if (! enabled)
        colour = halfWayToWhite (colour);

    nameLabel->setColour (juce::Label::textColourId, colour);

    const auto hb = mainHandle->getBounds().toFloat();
    const bool ringShown = isSelected && (polesRing != nullptr || slopeRing != nullptr);
    float lx, ly;

    if ((caps & F::capHighPass) != 0)
    {
        lx = hb.getX() - W + 2.0f - (ringShown ? 5.0f : 0.0f);
        ly = hb.getY() - H + 2.0f - (ringShown ? 5.0f : 0.0f);
    }
    else if ((caps & F::capLowPass) != 0)
    {
        lx = hb.getRight() - 2.0f + (ringShown ? 5.0f : 0.0f);
        ly = hb.getY() - H + 2.0f - (ringShown ? 5.0f : 0.0f);
    }
    else
    {
        lx = mainHandle->getBounds().toFloat().getCentreX() - W * 0.5f;
        ly = gain > 0.0 ? hb.getY() - H + 2.0f - (ringShown ? 8.0f : 0.0f) : hb.getBottom() - 2.0f + (ringShown ? 2.0f : 0.0f);
    }

    nameLabel->setBounds (juce::roundToInt (lx), juce::roundToInt (ly), juce::roundToInt (W), juce::roundToInt (H));
}

juce::Colour FrequencyViewFilter::getPositionColour()
{
    static const juce::Identifier keys[8] { PCK::filterinput,  PCK::filtershaperin,    PCK::filtershaperout, PCK::filterdirect,
                                            PCK::filteroutput, PCK::filterdynamicsin, PCK::filterinput,     PCK::filterdynamicsbin };
    const auto v = band.tree[GK::position];
    const double position = v.isVoid() ? -1.0 : static_cast<double> (v);

    if (! (position >= 0.0 && position <= 7.0) || position != std::floor (position))
        return juce::Colour (0xff808080);

    return view->getSchemeColour (keys[static_cast<int> (position)]);
}

//==============================================================================
void FrequencyViewFilter::computeResponse (bool force)
{
    if (view == nullptr)
        return;

    const auto& tree = band.tree;

    if (responseFilter != nullptr && responseFilter->typeIndex != static_cast<int> (tree[GK::type]))
    {
        if (const auto* p = prototype (tree[GK::type]))
        {
            responseFilter = p->clone();
            responseFilter->typeIndex = static_cast<int> (tree[GK::type]);
        }
    }

    layoutHandles();

    const double timestamp = tree[GK::timestamp];

    if (! force && lastTimestamp >= timestamp)
        return;

    lastTimestamp = timestamp;

    const auto parent = tree.getParent();
    plkv::FilterProc* node = tree.hasType (GK::filter) && parent.isValid() && findBandNode != nullptr
                                 ? findBandNode (parent.indexOf (tree))
                                 : nullptr;

    if (node == nullptr || responseFilter == nullptr)
    {
        repaint();
        return;
    }

    const auto params = view->getStateChild (GK::params);
    const auto srValue = params[GK::samplerate];
    const double sr = srValue.isVoid() ? 44100.0 : static_cast<double> (srValue);

    if (! (std::equal_to<double>() (sr, responseFilter->sampleRate)))
        responseFilter->setSampleRate (sr > 0.0 ? sr : 44100.0);

    const int caps = flagsOf (tree[GK::type]);
    animated = false;
    applyModulation (*node, caps);

    if (responseFilter->dirty || force)
    {
        responseFilter->dirty = false;
        responseFilter->design();
    }

    const auto& table = view->getFrequencyTable();
    curveFrequencies.assign (table.begin(), table.end());
    curveLevels.resize (curveFrequencies.size());
    responseFilter->magnitudeResponseDb (curveFrequencies);

    for (size_t i = 0; i < curveLevels.size(); ++i)
        curveLevels[i] = { curveFrequencies[i], curveFrequencies[i] };

    ++evaluationCount;

    outlinePath.clear();
    fillPath.clear();
    centrePath.clear();
    plkv::buildCurvePath (curveLevels, outlinePath, fillPath, centrePath, view->getFilterAxis(), static_cast<float> (view->getWidth()), 0.75f);
    repaint();
}

void FrequencyViewFilter::applyModulation (plkv::FilterProc& node, int caps)
{
    const auto& tree = band.tree;
    auto& filter = *responseFilter;
    const double pixelsPerOctave = view->getFrequencyAxis().pixelsPerOctave;
    const double pixelsPerDb = view->getFilterAxis().scale;
    int alternating = 0;

    // The offset drawn for one parameter, in the band's own unit (the node's read-out times
    // `unit`): alternating between its extremes while its swing is visible (or it swings about
    // zero), else the larger one.
    auto offsetOf = [&] (int parameter, double scale, double unit = 1.0) -> double {
        const auto& r = node.getModulatedParameter (parameter).getPublishedReadout();
        const float lowest = r.minimum.load (std::memory_order_relaxed);
        const float highest = r.maximum.load (std::memory_order_relaxed);

        if (! isFiniteValue (lowest) || ! isFiniteValue (highest))
            return 0.0;

        const double a = static_cast<double> (lowest) * unit, b = static_cast<double> (highest) * unit;

        const bool alternates = std::abs ((b - a) * scale) > 12.0 || (b - a > 0.01 && std::abs (a + b) < 0.01);

        if (alternates)
        {
            const int k = alternating++;
            animated = true;
            return ((animationCounter >> k) & 1) != 0 ? a : b;
        }

        return std::abs (a) > std::abs (b) ? a : b;
    };

    auto set = [&filter] (double& field, double v) {
        if (! std::equal_to<double>() (field, v))
        {
            field = v;
            filter.dirty = true;
        }
    };

    if ((caps & F::capToneControls) == 0)
    {
        const double freqOffset = offsetOf (plkv::FilterProc::paramNote, pixelsPerOctave / 12.0);
        set (filter.frequency, juce::jlimit (10.0, 25000.0, static_cast<double> (tree[GK::freq]) * std::exp2 (freqOffset / 12.0)));
        const double g = offsetOf (plkv::FilterProc::paramGain, pixelsPerDb);
        set (filter.gainDb, juce::jlimit (-40.0, 40.0, static_cast<double> (tree[GK::gain]) + g));
        const double w = offsetOf (plkv::FilterProc::paramBandwidth, pixelsPerOctave);
        set (filter.bandwidth, juce::jlimit (0.01, 8.0, static_cast<double> (tree[GK::bw]) + w));
        const double s = offsetOf (plkv::FilterProc::paramSlope, pixelsPerDb);
        set (filter.slope, static_cast<double> (tree[GK::slope]) + s);
        filter.setPoles (static_cast<double> (tree[GK::poles]));
    }
    else
    {
        const double g = offsetOf (plkv::FilterProc::paramGain, pixelsPerDb);
        set (filter.gainDb, juce::jlimit (-40.0, 40.0, static_cast<double> (tree[GK::gain]) + g));

        // The node's tone controls run 0..1, the band's 0..10: both tests are made in the band's units.
        const double b = offsetOf (plkv::FilterProc::paramBass, 4.0 * pixelsPerDb, 10.0);
        set (filter.bass, (static_cast<double> (tree[GK::bass]) + b) / 10.0);
        const double m = offsetOf (plkv::FilterProc::paramMiddle, 4.0 * pixelsPerDb, 10.0);
        set (filter.middle, (static_cast<double> (tree[GK::middle]) + m) / 10.0);
        const double t = offsetOf (plkv::FilterProc::paramTreble, 4.0 * pixelsPerDb, 10.0);
        set (filter.treble, (static_cast<double> (tree[GK::treble]) + t) / 10.0);
    }
}

void FrequencyViewFilter::drawBandCurve (juce::Graphics& g, juce::Colour colour, bool mirrored)
{
    const bool enabled = band.tree[GK::enabled];
    const bool isSelected = band.tree[GK::selected];

    if (! enabled)
        colour = colour.withSaturation (colour.getSaturation() * 0.5f);

    const bool highlighted = isSelected || handleHovered;
    float f = colour.getFloatAlpha();

    if (isSelected)
        f *= 0.5f;
    else if (handleHovered)
        f *= 0.25f;

    if (highlighted && mirrored)
        f *= 0.75f;

    if (highlighted)
    {
        g.setColour (colour.withAlpha (f));
        g.fillPath (fillPath);
        g.setColour (colour);

        if (! mirrored)
            g.fillPath (outlinePath);

        return;
    }

    g.setColour (colour);

    if (! mirrored)
        g.fillPath (outlinePath);
    else
        g.strokePath (centrePath, juce::PathStrokeType (0.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
void FrequencyViewFilter::pinGuides (juce::Point<float> at, bool both)
{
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
        if (! mods.isShiftDown() || view->shiftDragLatch)
            view->setBandsSelected (band.tree, false);

        band.tree.setProperty (GK::selected, true, undo);
    }

    if (handle == mainHandle.get())
        pinGuides (mainHandle->centre, true);
    else if (bandwidthHandles[0] != nullptr && (handle == bandwidthHandles[0].get() || handle == bandwidthHandles[1].get()))
        pinGuides (static_cast<plkv::GraphDragHandle*> (handle)->centre, false);

    pressCopy = band.tree.createCopy();
    freqSnapshot.capture (GK::freq, bandNodes);
    gainSnapshot.capture (GK::gain, bandNodes);
    bwSnapshot.capture (GK::bw, bandNodes);
    polesSnapshot.capture (GK::poles, bandNodes);
    slopeSnapshot.capture (GK::slope, bandNodes);
    axisLock = 0;
}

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
        const double level = value.y - static_cast<double> (handleLevelOffset);

        if (mods.isRightButtonDown() || (isBandKeyDown != nullptr && isBandKeyDown()))
        {
            const double py = lAxis.scale, px = fAxis.pixelsPerOctave;
            const double d = 2.0 * std::log2 (value.x / mainHandle->value.x)
                             - 2.0 * ((level - mainHandle->value.y) * py / px);

            if (std::isfinite (d))
            {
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

            if (axisLock == 0)
            {
                const float dx = fAxis.toPixel (value.x) - fAxis.toPixel (static_cast<double> (pressCopy[GK::freq]));
                const float dy = lAxis.toPixel (level) - lAxis.toPixel (static_cast<double> (pressCopy[GK::gain]));

                if (std::abs (dx) > std::abs (dy))
                {
                    axisLock = 1;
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
            const bool scale = gainSnapshot.nodes.size() >= 2 && std::abs (g0) > 0.1f;

            for (auto& v : moved.values)
                v = clampTo (scale ? v * (static_cast<float> (level) / g0) : v + (static_cast<float> (level) - g0), gainMin, gainMax);

            writeSnapshot (moved);
        }

        layoutHandles();
        pinGuides (mainHandle->centre, true);
        return;
    }

    for (int side = 0; side < 2; ++side)
    {
        if (bandwidthHandles[side] == nullptr || handle != bandwidthHandles[side].get())
            continue;

        const auto centreX = static_cast<float> (mainHandle->value.x);
        float ratio = side == 0 ? centreX / static_cast<float> (value.x) : static_cast<float> (value.x) / centreX;

        if (ratio < 1.0f)
        {
            // Dragged across the centre: the handles swap roles and the drag keeps working.
            ratio = 1.0f / ratio;
            std::swap (bandwidthHandles[0], bandwidthHandles[1]);
        }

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
        const float delta = polesRange->convertFrom0to1 (v) - toFloat (pressCopy[GK::poles]);
        auto moved = polesSnapshot;

        for (auto& p : moved.values)
            p = clampTo (p + delta, polesRange->minimum, polesRange->maximum);

        writeSnapshot (moved);
        layoutHandles();
    }
    else if (handle == slopeRing.get() && slopeRing != nullptr)
    {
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
    toggleEnabled (static_cast<bool> (band.tree[GK::selected]), undoManager());
}

void FrequencyViewFilter::toggleEnabled (bool allSelected, juce::UndoManager* undo)
{
    const plkv::EditorTreeLock lock (this);
    if (allSelected)
    {
        BandValueSnapshot enabledSnapshot;
        enabledSnapshot.capture (GK::enabled, bandNodes);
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
    const juce::String oldName = prototype (band.tree[GK::type]) != nullptr ? prototype (band.tree[GK::type])->getName() : "";
    const juce::String newName = f->getPrototype (index).getName();

    band.tree.setProperty (GK::type, index, undo);

    const auto name = band.tree[GK::nam].toString();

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
        band.tree.setProperty (GK::selected, true, nullptr);
    }
}

void FrequencyViewFilter::graphHandleDragAutoScroll (juce::Component* handle, int x, int y, int, int)
{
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

void FrequencyViewFilter::graphHandleMouseWheel (juce::Component* handle, const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const bool onRing = handle == polesRing.get() || handle == slopeRing.get();

    if (handle != mainHandle.get() && ! onRing)
    {
        view->mouseWheelMove (e.getEventRelativeTo (view), wheel);
        return;
    }

    const int caps = flagsOf (band.tree[GK::type]);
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

        if (target->empty())
            target->capture (key, bandNodes);

        for (auto& v : target->values)
            v = clampTo (v + step * 10.0f, lo, hi);

        if (target == &polesSnapshot)
        {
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

    if (! (std::abs (wheel.deltaY) > std::abs (wheel.deltaX)))
        view->mouseWheelMove (e.getEventRelativeTo (view), wheel);
}

void FrequencyViewFilter::modifierKeysChanged (const juce::ModifierKeys&)
{
    if (activeHandle != mainHandle.get() || activeHandle == nullptr)
        return;

    const auto pixel = mainHandle->getDragPixel();
    juce::Point<double> value { view->getFrequencyAxis().toValue (pixel.x), view->getFilterAxis().toValue (pixel.y) };
    graphHandleDragged (mainHandle.get(), value);
}

//==============================================================================
void FrequencyViewFilter::paint (juce::Graphics& g)
{
    if (animated)
    {
        animated = false;
        ++animationCounter;
    }

    if (bandwidthHandles[0] != nullptr && bandwidthHandles[1] != nullptr)
    {
        const float x0 = bandwidthHandles[0]->centre.x, x1 = bandwidthHandles[1]->centre.x;
        const bool enabled = band.tree[GK::enabled];
        g.setColour (view->getSchemeColour (enabled ? CK::bandwidthfill : CK::bandwithfilldisabled));
        g.fillRect (juce::Rectangle<float> (std::min (x0, x1), 0.0f, std::abs (x1 - x0), static_cast<float> (getHeight())));
    }

    if (responseFilter != nullptr)
    {
        const int caps = flagsOf (band.tree[GK::type]);
        const float fx = view->getFrequencyAxis().toPixel (responseFilter->frequency);
        const float gy = view->getFilterAxis().toPixel (static_cast<double> (handleLevelOffset) + responseFilter->gainDb);
        const float x0 = (caps & F::capNoFrequency) != 0 ? mainHandle->centre.x : fx;
        const auto c = mainHandle->centre;

        g.setColour (view->getSchemeColour (CK::handle));
        g.drawLine (c.x, c.y, x0, gy, 0.5f);
        g.fillRoundedRectangle (x0 - 1.5f, gy - 1.5f, 3.0f, 3.0f, 3.0f);

        if ((caps & F::capLowShelf) != 0)
            g.drawLine (x0, gy, 0.0f, gy, 0.5f);

        if ((caps & F::capHighShelf) != 0)
            g.drawLine (x0, gy, static_cast<float> (getWidth()), gy, 0.5f);
    }

    if (axisLock == 1)
    {
        g.setColour (juce::Colours::red);
        g.drawLine (0.0f, mainHandle->centre.y, static_cast<float> (getWidth()), mainHandle->centre.y, 0.375f);
    }
    else if (axisLock == 2)
    {
        g.setColour (juce::Colours::red);
        g.drawLine (mainHandle->centre.x, 0.0f, mainHandle->centre.x, static_cast<float> (getHeight()), 0.375f);
    }
}
