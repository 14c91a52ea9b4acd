// The band overlay: its handles and their layout, the response curve with the node's modulation,
// and the drawing of both.

#include "gui/spectrum/FrequencyViewFilter.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "filters/FilterFactory.h"
#include "filters/FilterProc.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/spectrum/FrequencyViewFilterInternal.h"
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

using frequencyViewFilterDetail::isFiniteValue;
using frequencyViewFilterDetail::toFloat;

const juce::Identifier stereomodeKey { "stereomode" }; // a band's channel mode; absent counts as 0

// Averages each colour channel with 255, so red 100 becomes (255 + 100) / 2 = 177. Alpha is kept.
// The name label of a disabled band is drawn this way.
juce::Colour halfWayToWhite (juce::Colour c) noexcept
{
    return juce::Colour ((juce::uint8) ((255 + c.getRed()) / 2), (juce::uint8) ((255 + c.getGreen()) / 2),
                         (juce::uint8) ((255 + c.getBlue()) / 2), c.getAlpha());
}
} // namespace

//==============================================================================
FrequencyViewFilter::FrequencyViewFilter (FrequencyView& owner)
    : view (&owner)
{
    // The overlay covers the whole view, so it must let clicks on its empty area through to what
    // lies beneath. Its child handles still receive theirs.
    setInterceptsMouseClicks (false, true);

    isBandKeyDown = [] { return juce::KeyPress::isKeyCurrentlyDown ('b') || juce::KeyPress::isKeyCurrentlyDown ('B'); };

    // Maps a band index to the processor's filter node. It yields null without an editor, with
    // another kind of processor, or for an index outside 0 to numBands - 1, which includes the -1
    // of a detached band. computeResponse() then stops before it designs anything.
    findBandNode = [this] (int k) -> plkv::FilterProc* {
        auto* editor = view->getEditor();
        auto* product = editor != nullptr ? dynamic_cast<TornelAudioProcessor*> (&editor->getPluginProcessor()) : nullptr;

        if (product == nullptr || k < 0 || k >= plkv::FilterController::numBands)
            return nullptr;

        return product->filterController.nodes[static_cast<size_t> (k)];
    };

    // A ValueTree is a reference to shared data, so this list, filled once, still shows each
    // band's current properties when makeExtraHandles() reads them later.
    const auto filters = view->getStateChild (GK::filters);

    for (int i = 0; i < filters.getNumChildren(); ++i)
        bandNodes.push_back (filters.getChild (i));

    // The main handle lives as long as the overlay, while the bandwidth handles and rings come and
    // go with the selection. It takes pointers to axes owned by the view, so the view has to
    // outlive the overlay.
    mainHandle = std::make_unique<plkv::GraphDragHandle> (&view->getFrequencyAxis(), &view->getFilterAxis(), 17);
    mainHandle->listener = this;
    mainHandle->labelColour = juce::Colours::white;
    addAndMakeVisible (*mainHandle);
}

// The main handle is released after the label, rings and bandwidth handles, since those are placed
// around it and stacked against it.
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
    // Without an editor this is null, which ValueTree takes as a change made without undo.
    auto* editor = view->getEditor();
    return editor != nullptr ? &editor->getUndoManager() : nullptr;
}

plkv::FilterFactory* FrequencyViewFilter::factory() const
{
    auto* editor = view->getEditor();
    return editor != nullptr ? editor->getFilterFactory() : nullptr;
}

// Looks up the shared prototype of a stored type number. The number is clamped first, so an
// outdated or absent one (a void var converts to 0) still finds a prototype. Null means there is
// no factory or it is empty. Callers clone the result before changing it.
const plkv::Filter* FrequencyViewFilter::prototype (const juce::var& type) const
{
    auto* f = factory();

    if (f == nullptr || f->size() <= 0)
        return nullptr;

    return &f->getPrototype (f->clampTypeNumber (static_cast<int> (type)));
}

// Gives 0 when no prototype exists, so each capability test fails and no optional handle is made.
int FrequencyViewFilter::flagsOf (const juce::var& type) const
{
    const auto* p = prototype (type);
    return p != nullptr ? p->getFlags() : 0;
}

// The band's place among its siblings, or -1 once it has no parent. Callers have to cope with the
// -1.
int FrequencyViewFilter::bandIndex() const
{
    const auto parent = band.tree.getParent();
    return parent.isValid() ? parent.indexOf (band.tree) : -1;
}

//==============================================================================
void FrequencyViewFilter::setBand (const juce::ValueTree& newBand)
{
    // Below any timestamp counted from zero, so the next unforced computeResponse() does its work
    // even when the same band is attached again.
    lastTimestamp = -2.0;

    if (newBand != band.tree)
    {
        handleHovered = false;
        band.setTree (newBand, undoManager());
        responseFilter.reset();

        if (const auto* p = prototype (band.tree[GK::type]))
        {
            responseFilter = p->clone();
            // Holds the stored number rather than the clamped one, because computeResponse()
            // compares it with the stored number. A clamped value would make an out-of-range type
            // look changed on each call and clone the prototype again.
            responseFilter->typeIndex = static_cast<int> (band.tree[GK::type]);
        }

        computeResponse (true);
        // Letters follow the band index: 0 gives "A", 2 gives "C". The max() turns the -1 of a
        // detached band into "A" instead of the character before it.
        mainHandle->labelText = juce::String::charToString (static_cast<juce::juce_wchar> (65 + std::max (0, bandIndex())));
        mainHandle->repaint();
    }

    // Compared outside the branch above, so a selection change on the band already attached also
    // creates or removes the extra handles.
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

// Creates the controls that the band's type supports: two bandwidth edges, a poles ring and a
// slope ring. Each goes behind the main handle, which therefore keeps the mouse where they
// overlap. The final layoutHandles() gives them their values and positions.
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
        // Centres a 36 px square on the handle. Adding 0.5 before the cast rounds to the nearest
        // pixel: a centre at 100.7 gives 83.2, so the left edge is 83.
        ring->setBounds (static_cast<int> (c.x + 0.5f - 18.0f), static_cast<int> (c.y + 0.5f - 18.0f), 36, 36);
        ring->listener = this;
        ring->toBehind (mainHandle.get());
    };

    if ((caps & F::capPoles) != 0)
    {
        // A single selected band whose type needs even pole counts puts this ring on the even
        // range too, even if this band could take odd counts. The choice is made when the ring is
        // created and stays until it is made again.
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
    // Must come before the resets below, or activeHandle would point at a destroyed handle if the
    // selection ends during a drag.
    if (activeHandle != nullptr && activeHandle != mainHandle.get())
        activeHandle = nullptr;

    bandwidthHandles[0].reset();
    bandwidthHandles[1].reset();
    polesRing.reset();
    slopeRing.reset();
    // The name label keeps extra distance while a ring is shown, so it has to be placed again once
    // the rings are gone.
    layoutHandles();
}

//==============================================================================
void FrequencyViewFilter::layoutHandles()
{
    // Also called after the edits of a drag, outside any tree callback.
    const plkv::EditorTreeLock lock (this);
    ++layoutCount;
    const auto& tree = band.tree;

    // What painting reads: taken here, where every change of the band arrives.
    const juce::var position = tree[GK::position];
    // An absent position becomes -1, because a void var would convert to 0 and pass for the real
    // position 0. getPositionColour() turns the -1 into grey.
    shownPosition = position.isVoid() ? -1.0 : static_cast<double> (position);
    shownBand.enabled = tree[GK::enabled];
    shownBand.selected = tree[GK::selected];
    shownBand.mirrored = ! position.isVoid() && static_cast<int> (position) == 6;
    shownBand.weight = static_cast<int> (tree[stereomodeKey]) == 0 ? 1.0f : 0.5f;
    shownCaps = flagsOf (tree[GK::type]);

    // Placed where the band sounds: at the values its slots report (a stored 50 kHz at 25 kHz).
    const double freq = plkv::pr::filterFreq.limitValue (tree[GK::freq]);
    const double gain = plkv::pr::filterGain.limitValue (tree[GK::gain]);
    const int caps = shownCaps;
    const bool enabled = shownBand.enabled;
    const bool isSelected = shownBand.selected;
    // Stays 0 except for tone stacks, whose handle rides on the curve's own level.
    handleLevelOffset = 0.0f;

    auto& fAxis = view->getFrequencyAxis();
    double x = freq;
    const bool toneStack = (caps & F::capNoFrequency) != 0 && (caps & F::capToneControls) != 0;

    if (toneStack)
    {
        const int i = bandIndex();
        // A tone stack has no frequency to place its handle by, so the handles are spread by band
        // index in quarters of the axis. On an axis from 0 to 800 px, bands 0, 1 and 2 stand at
        // 200, 400 and 600 px.
        const float pixel = fAxis.pixelStart + static_cast<float> (i + 1) * std::abs (fAxis.pixelEnd - fAxis.pixelStart) * 0.25f;
        x = fAxis.toValue (pixel);

        if (responseFilter != nullptr)
        {
            const auto unit = [] (const juce::var& v) {
                const auto& range = plkv::pr::toneStackControl;
                return (static_cast<double> (v) - static_cast<double> (range.minimum)) / static_cast<double> (range.maximum - range.minimum);
            };

            // Measures the unmodulated tone stack at the handle's frequency. A clone is used
            // because responseFilter may hold modulated settings that the drawn curve still needs.
            auto probe = responseFilter->clone();
            probe->setSampleRate (responseFilter->sampleRate);
            probe->bass = unit (tree[GK::bass]);
            probe->middle = unit (tree[GK::middle]);
            probe->treble = unit (tree[GK::treble]);
            // The band's gain is added to the offset when the handle is placed, so leaving it in
            // the probe would count it twice.
            probe->gainDb = 0.0;
            probe->design();
            std::vector<float> at { static_cast<float> (x) };
            // Replaces the frequency in the vector with the level in dB at that frequency. A
            // result that is not finite is then taken as 0 dB.
            probe->magnitudeResponseDb (at);
            handleLevelOffset = isFiniteValue (at[0]) ? at[0] : 0.0f;
        }
    }

    const bool hasGain = (caps & F::capGain) != 0;
    mainHandle->movableX = true;
    mainHandle->movableY = hasGain;
    // With a curve level of -6 dB and a gain of 4 dB the handle sits at -2 dB. A type without gain
    // stays on the 0 dB line and moves sideways only.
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
        // Bandwidth is in octaves and half goes to each side. For 2 octaves k is 2, so a band at
        // 1000 Hz gets its edges at 500 and 2000 Hz. Both edges are placed at half the gain in dB.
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

        // Rings work on 0..1. The poles go through the range picked in makeExtraHandles(), the
        // slope is scaled linearly between its two limits.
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
    // The cut comes before the split, so a huge name is never processed whole. The extra 1 per
    // line leaves room for its break: limits of 3 lines and 20 characters would keep 63. A "|" in
    // the name starts a new line.
    lines.addLines (name.substring (0, maxNameLines * (maxNameLineLength + 1)).replace ("|", "\n"));
    lines.removeRange (maxNameLines, lines.size());

    for (auto& line : lines)
        line = line.substring (0, maxNameLineLength);

    const auto text = lines.joinIntoString ("\n");
    const auto font = plkv::defaultUiFont();
    float widest = 0.0f;

    for (const auto& line : lines)
        widest = std::max (widest, font.getStringWidthFloat (line));

    // An empty name has no lines, yet the label still gets the height of one.
    const float lineCount = static_cast<float> (std::max (1, lines.size()));
    const float W = widest, H = font.getHeight() * lineCount;
    nameLabel->setFont (font);
    nameLabel->setText (text, juce::dontSendNotification);

    auto colour = getPositionColour();

    if (! enabled)
        colour = halfWayToWhite (colour);

    nameLabel->setColour (juce::Label::textColourId, colour);

    // Places the label against the handle with 2 px of overlap, further out when a ring is shown.
    // High-pass names go to the upper left, low-pass names to the upper right, others centred
    // above for positive gain and below otherwise. For a high-pass handle starting at x = 100 and
    // a 40 px label, lx is 62, or 57 with a ring.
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
    // Indexed by position, so the order matters. Position 6 shares the colour of position 0.
    static const juce::Identifier keys[8] { PCK::filterinput,  PCK::filtershaperin,    PCK::filtershaperout, PCK::filterdirect,
                                            PCK::filteroutput, PCK::filterdynamicsin, PCK::filterinput,     PCK::filterdynamicsbin };
    const double position = shownPosition;

    // Written as a negated range test so that NaN fails it too. The -1 of a missing position, 8
    // and 2.5 all give grey as well.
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

    // The band's type can change while the band stays attached, so the filter is swapped here as
    // well as in setBand().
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

    // Recorded before the node lookup, so a band without a node is not tried again until its
    // timestamp advances or a call is forced.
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
    // Falls back to 44100 Hz when no rate is stored, and below also when the stored one is zero or
    // negative.
    const double sr = srValue.isVoid() ? 44100.0 : static_cast<double> (srValue);

    if (! (std::equal_to<double>() (sr, responseFilter->sampleRate)))
        responseFilter->setSampleRate (sr > 0.0 ? sr : 44100.0);

    const int caps = flagsOf (tree[GK::type]);
    // Has to be cleared before applyModulation(), which sets it again if any parameter alternates.
    animated = false;
    applyModulation (*node, caps);

    if (responseFilter->dirty || force)
    {
        responseFilter->dirty = false;
        responseFilter->design();
    }

    const auto& table = view->getFrequencyTable();
    // A fresh copy each time, because magnitudeResponseDb() overwrites the frequencies with
    // levels. Low and high of each point then get the same level, as a single filter has one
    // response and no spread.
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

// Sets the drawn filter to the band's stored values plus the offsets its node currently reports.
// The tree itself is not written. Fields that really change mark the filter dirty, which tells
// computeResponse() to design it again.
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

        // The scale turns the swing into pixels. At 5 px per dB, offsets from 1 to 4 dB span 15 px
        // and alternate, while 1 to 2 dB span 5 px and show the larger, 2 dB. A swing from -1 to 1
        // dB spans only 10 px but alternates, since neither extreme is the larger.
        const bool alternates = std::abs ((b - a) * scale) > 12.0 || (b - a > 0.01 && std::abs (a + b) < 0.01);

        if (alternates)
        {
            // Each alternating parameter takes the next bit of the counter: the first flips on
            // every step, the second on every other. Counts 0 to 3 thus show all four combinations
            // of two parameters rather than moving them in step.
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
        // This offset is in semitones, hence the pixels per octave divided by 12. An offset of 12
        // takes 1000 Hz to 2000 Hz, and the result is held within 10 to 25000 Hz.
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
        // A stored bass of 5 with a read-out of 0.2 gives an offset of 2 and so (5 + 2) / 10 = 0.7
        // for the filter.
        set (filter.bass, (static_cast<double> (tree[GK::bass]) + b) / 10.0);
        const double m = offsetOf (plkv::FilterProc::paramMiddle, 4.0 * pixelsPerDb, 10.0);
        set (filter.middle, (static_cast<double> (tree[GK::middle]) + m) / 10.0);
        const double t = offsetOf (plkv::FilterProc::paramTreble, 4.0 * pixelsPerDb, 10.0);
        set (filter.treble, (static_cast<double> (tree[GK::treble]) + t) / 10.0);
    }
}

// Draws from the copied band state and the paths left by the last computeResponse(), so it does
// not touch the tree. Disabled bands lose half their saturation.
void FrequencyViewFilter::drawBandCurve (juce::Graphics& g, juce::Colour colour, bool mirrored)
{
    const bool enabled = shownBand.enabled;
    const bool isSelected = shownBand.selected;

    if (! enabled)
        colour = colour.withSaturation (colour.getSaturation() * 0.5f);

    const bool highlighted = isSelected || handleHovered;
    float f = colour.getFloatAlpha();

    // Selection takes precedence over hovering. From an opaque colour the fill gets alpha 0.5 when
    // selected and 0.25 when hovered, and the mirrored copy three quarters of that, 0.375 or
    // 0.1875.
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
void FrequencyViewFilter::paint (juce::Graphics& g)
{
    // The counter advances only in a paint that follows a computation with alternating offsets.
    // Clearing the flag keeps further repaints of the same curve from skipping a step.
    if (animated)
    {
        animated = false;
        ++animationCounter;
    }

    if (bandwidthHandles[0] != nullptr && bandwidthHandles[1] != nullptr)
    {
        const float x0 = bandwidthHandles[0]->centre.x, x1 = bandwidthHandles[1]->centre.x;
        g.setColour (view->getSchemeColour (shownBand.enabled ? CK::bandwidthfill : CK::bandwithfilldisabled));
        // min() and abs() keep the rectangle valid even if the two edges have changed sides.
        g.fillRect (juce::Rectangle<float> (std::min (x0, x1), 0.0f, std::abs (x1 - x0), static_cast<float> (getHeight())));
    }

    if (responseFilter != nullptr)
    {
        const int caps = shownCaps;
        // The small marker shows the filter as modulated, the main handle the stored values, and
        // the thin line joins the two. Types without a frequency keep the marker at the handle's
        // x.
        const float fx = view->getFrequencyAxis().toPixel (responseFilter->frequency);
        const float gy = view->getFilterAxis().toPixel (static_cast<double> (handleLevelOffset) + responseFilter->gainDb);
        const float x0 = (caps & F::capNoFrequency) != 0 ? mainHandle->centre.x : fx;
        const auto c = mainHandle->centre;

        g.setColour (view->getSchemeColour (CK::handle));
        g.drawLine (c.x, c.y, x0, gy, 0.5f);
        g.fillRoundedRectangle (x0 - 1.5f, gy - 1.5f, 3.0f, 3.0f, 3.0f);

        // Shelves also get a level line from the marker to the side they act on: the left edge for
        // a low shelf, the right edge for a high shelf.
        if ((caps & F::capLowShelf) != 0)
            g.drawLine (x0, gy, 0.0f, gy, 0.5f);

        if ((caps & F::capHighShelf) != 0)
            g.drawLine (x0, gy, static_cast<float> (getWidth()), gy, 0.5f);
    }

    // A value of 1 draws a horizontal line through the handle's centre, 2 a vertical one, and
    // other values draw nothing.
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
