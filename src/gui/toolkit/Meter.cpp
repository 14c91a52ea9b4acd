/*
 * Turns levels into bars and peak lines drawn over a cached scale. resized() fits the level axis
 * to the component, and every later step converts levels to pixels through that axis. setLevel()
 * stores a clamped level and raises the held peak; tick() lowers the displayed peak from the held
 * one, timed by a clock that can be swapped. paint() lays down the cached background, then the
 * translucent bars, then the peak lines. The bound variant feeds setLevel() from value callbacks,
 * so state changes and direct calls take the same path.
 */
#include "gui/toolkit/Meter.h"

#include "gui/toolkit/ViewUpdates.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plkv
{

//==============================================================================
std::function<double()> MeterClock::source;

double MeterClock::now()
{
    if (source != nullptr)
        return source();

    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The current source must be moved into previous before the body overwrites it. Nested overrides
// therefore restore correctly only when destroyed in reverse order of creation. An empty newSource
// selects the steady clock for the lifetime of the object.
MeterClock::ScopedSource::ScopedSource (std::function<double()> newSource) : previous (std::move (MeterClock::source))
{
    MeterClock::source = std::move (newSource);
}

MeterClock::ScopedSource::~ScopedSource()
{
    MeterClock::source = std::move (previous);
}

//==============================================================================
Meter::Meter()
{
    // Rounded corners leave the component's corners unpainted.
    setOpaque (false);
    Meter::resized();
}

Meter::~Meter() = default;

// Rebuilds the axis from topLevel, bottomLevel and horizontal. With zero height it does nothing,
// so the axis and the cached layer stay as they were until the meter has a size.
void Meter::resized()
{
    if (getHeight() == 0)
        return;

    const float low = std::min (topLevel, bottomLevel);
    // The 0.01 floor keeps the axis from collapsing when both ends are equal: -60 and -60 give a
    // range of -60 to -59.99.
    const float high = std::max (std::max (topLevel, bottomLevel), low + 0.01f);

    // An infinite end level leaves the previous axis in place.
    if (! std::isfinite (low) || ! std::isfinite (high))
        return;

    const float bottomPixel = horizontal ? 0.0f : static_cast<float> (getHeight());
    const float topPixel = horizontal ? static_cast<float> (getWidth()) : 0.0f;
    const bool bottomIsMinimum = bottomLevel <= topLevel;

    levelAxis.minimum = low;
    levelAxis.maximum = high;
    // The axis itself always ascends; an inverted meter swaps the pixels instead. At height 100,
    // top 0 and bottom -60 put -60 at pixel 100 and 0 at pixel 0, while top -60 and bottom 0 put
    // -60 at pixel 0.
    levelAxis.setPixelSpan (bottomIsMinimum ? bottomPixel : topPixel, bottomIsMinimum ? topPixel : bottomPixel);

    invalidateBackground();
}

void Meter::addScaleLabel (const juce::String& text, float labelLevel, float tickLength)
{
    scaleLabels.push_back ({ labelLevel, text, tickLength });
}

// Other bar numbers are ignored. Bar 1 is stored even on a mono meter, though neither tick() nor
// the painting visits it there. Clamping uses the range resized() last stored, so new end levels
// count here only after that call.
void Meter::setLevel (int bar, float newLevel)
{
    if (bar < 0 || bar > 1)
        return;

    const auto low = static_cast<float> (levelAxis.minimum), high = static_cast<float> (levelAxis.maximum);

    // A broken reading shows as silence; infinities pin to the ends like any level beyond them.
    if (std::isnan (newLevel))
        newLevel = std::isnan (restLevel) ? low : restLevel;

    newLevel = std::clamp (newLevel, low, high);

    if (newLevel != level[bar])
    {
        level[bar] = newLevel;
        repaint();
    }

    // Loudness is measured as distance from restLevel, so this also works for bars that grow
    // downwards: with rest at 0, a level of -6 replaces a peak of -2. The test sits outside the
    // change check above so that repeating an unchanged level can lift a peak that has begun to
    // fall.
    if (std::abs (newLevel - restLevel) > std::abs (displayedPeak[bar] - restLevel))
    {
        displayedPeak[bar] = heldPeak[bar] = newLevel;
        peakTime[bar] = MeterClock::now();
        repaint();
    }
}

void Meter::tick()
{
    const double now = MeterClock::now();

    for (int i = 0; i < (stereo ? 2 : 1); ++i)
    {
        const double elapsed = now - peakTime[i];

        // The peak stays put until the hold time has fully passed.
        if (! (elapsed > static_cast<double> (holdTime)))
            continue;

        // The step is taken from heldPeak, which the fall never alters, so nothing accumulates
        // between ticks. With the default hold and decay, a peak of -6 taken 0.75 s ago has fallen
        // (0.75 - 0.5) * 120 = 30 units and shows at -36.
        const auto step = static_cast<float> ((elapsed - static_cast<double> (holdTime)) * static_cast<double> (decayRate));
        // The fall moves towards restLevel from either side and stops there without overshooting.
        const float shown = heldPeak[i] > restLevel ? std::max (heldPeak[i] - step, restLevel) : std::min (heldPeak[i] + step, restLevel);

        if (shown != displayedPeak[i])
        {
            displayedPeak[i] = shown;
            repaint();
        }
    }
}

//==============================================================================
juce::Rectangle<float> Meter::span (float crossStart, float crossEnd, float pixelA, float pixelB) const
{
    // Sorting the two pixels lets callers pass them in either order, whichever way the axis runs.
    const float lo = std::min (pixelA, pixelB), hi = std::max (pixelA, pixelB);

    if (horizontal)
        return juce::Rectangle<float>::leftTopRightBottom (lo, crossStart, hi, crossEnd);

    return juce::Rectangle<float>::leftTopRightBottom (crossStart, lo, crossEnd, hi);
}

juce::Range<float> Meter::barCross (int bar) const
{
    const auto cross = static_cast<float> (horizontal ? getHeight() : getWidth());
    // A stereo meter 20 pixels across gives 0 to 10 to bar 0 and 10 to 20 to bar 1.
    return { stereo && bar == 1 ? cross * 0.5f : 0.0f, stereo && bar == 0 ? cross * 0.5f : cross };
}

// Both paint() and drawLabelsOverShade() take their areas and colours from here, so labels redrawn
// over a shade match the bars beneath it.
template <typename Visit>
void Meter::forEachBarFill (Visit&& visit) const
{
    const auto px = [this] (float v) { return levelAxis.toPixel (static_cast<double> (v)); };
    const float pR = px (restLevel);

    for (int bar = 0; bar < (stereo ? 2 : 1); ++bar)
    {
        const auto crossRange = barCross (bar);
        const float a = crossRange.getStart(), b = crossRange.getEnd();
        const float barLevel = level[bar];

        if (! zones)
        {
            visit (span (a, b, pR, px (barLevel)), barColour.withAlpha (static_cast<juce::uint8> (0x99)));
            continue;
        }

        constexpr auto alpha = static_cast<juce::uint8> (0xa6);
        // Zones stack outwards from restLevel and expect zoneLevel1 to be no higher than
        // zoneLevel2. With limits of -12 and -3, a level of -6 fills rest to -12 in zoneColour1
        // and -12 to -6 in zoneColour2, and skips the third.
        visit (span (a, b, pR, px (std::min (barLevel, zoneLevel1))), zoneColour1.withAlpha (alpha));

        if (barLevel > zoneLevel1)
            visit (span (a, b, px (zoneLevel1), px (std::min (barLevel, zoneLevel2))), zoneColour2.withAlpha (alpha));

        if (barLevel > zoneLevel2)
            visit (span (a, b, px (zoneLevel2), px (barLevel)), zoneColour3.withAlpha (alpha));
    }
}

void Meter::paintPeak (juce::Graphics& g, int bar)
{
    const float peak = displayedPeak[bar];
    const float pP = levelAxis.toPixel (static_cast<double> (peak));
    const auto crossRange = barCross (bar);
    juce::Colour peakColour = barColour;

    // The whole line takes the colour of the zone its level falls in; a peak exactly on a limit
    // belongs to the lower zone.
    if (zones)
        peakColour = peak <= zoneLevel1 ? zoneColour1 : (peak <= zoneLevel2 ? zoneColour2 : zoneColour3);

    g.setColour (peakColour.withAlpha (1.0f));
    // The line is 1.7 pixels thick and centred on the peak, so it remains visible when the bar has
    // no length.
    g.fillRect (span (crossRange.getStart(), crossRange.getEnd(), pP - 0.85f, pP + 0.85f));
}

void Meter::drawLabelsOverShade (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour shade) const
{
    const auto background = backgroundColour.withAlpha (1.0f);
    juce::RectangleList<float> overBackground (area);

    forEachBarFill ([&] (juce::Rectangle<float> fill, juce::Colour colour) {
        const auto part = fill.getIntersection (area);

        if (part.isEmpty())
            return;

        // The bar colour is translucent, so it is blended onto the opaque background first and the
        // shade on top, in painting order, to get the colour really behind the labels.
        drawLabelsOnGround (g, part, background.overlaidWith (colour).overlaidWith (shade));
        // What remains after all bars are subtracted is bare background, handled by the loop
        // below.
        overBackground.subtract (fill);
    });

    for (const auto& part : overBackground)
        drawLabelsOnGround (g, part, background.overlaidWith (shade));
}

void Meter::paint (juce::Graphics& g)
{
    if (clipToRoundedCorners)
    {
        const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
        // Control points lie about 0.448 of the radius from the corner, which makes each cubic a
        // close match to a quarter circle: radius 10 gives 4.48. The outline runs clockwise from
        // the top left, and the clip must be set before anything is painted.
        const float r = cornerRadius, k = 0.448085f * cornerRadius;
        juce::Path clip;

        clip.startNewSubPath (roundTopLeft ? r : 0.0f, 0.0f);

        if (roundTopRight)
        {
            clip.lineTo (w - r, 0.0f);
            clip.cubicTo (w - k, 0.0f, w, k, w, r);
        }
        else
        {
            clip.lineTo (w, 0.0f);
        }

        if (roundBottomRight)
        {
            clip.lineTo (w, h - r);
            clip.cubicTo (w, h - k, w - k, h, w - r, h);
        }
        else
        {
            clip.lineTo (w, h);
        }

        if (roundBottomLeft)
        {
            clip.lineTo (r, h);
            clip.cubicTo (k, h, 0.0f, h - k, 0.0f, h - r);
        }
        else
        {
            clip.lineTo (0.0f, h);
        }

        if (roundTopLeft)
        {
            clip.lineTo (0.0f, r);
            clip.cubicTo (0.0f, k, k, 0.0f, r, 0.0f);
        }
        else
        {
            clip.lineTo (0.0f, 0.0f);
        }

        clip.closeSubPath();
        g.reduceClipRegion (clip);
    }

    paintCachedBackground (g);

    // The scale's labels under the bar are drawn again over it, so they stay readable.
    forEachBarFill ([this, &g] (juce::Rectangle<float> area, juce::Colour colour) {
        g.setColour (colour);
        g.fillRect (area);
        drawLabelsOver (g, area, colour);
    });

    for (int bar = 0; bar < (stereo ? 2 : 1); ++bar)
        paintPeak (g, bar);
}

void Meter::paintGridLayer (juce::Graphics& g)
{
    for (const auto& label : scaleLabels)
    {
        // Comparing the totals before and after drawRuler() shows whether it recorded anything for
        // this mark.
        const auto recorded = labels.size() + gridRects.size();
        drawRuler (g, levelAxis, label.text, label.tickLength, horizontal ? 11 : 13, label.level, foregroundColour);

        // A ruler skips the ends of its axis, but a meter's end marks ("60" at the floor) are part
        // of its scale: they are drawn inside the meter at that end.
        if (labels.size() + gridRects.size() == recorded)
            addEndMark (label);
    }

    if (caption.isEmpty())
        return;

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    if (horizontal)
    {
        const float boxWidth = std::min (w, 20.0f);
        addLabel ({ { w - boxWidth, 0.0f, boxWidth, std::min (h, 9.0f) }, caption, juce::Justification::right, foregroundColour });
    }
    else
    {
        addLabel ({ { 0.0f, 0.0f, w, std::min (h, 9.0f) }, caption, juce::Justification::centred, foregroundColour });
    }
}

// Handles only marks within one pixel of either end of the axis; others are dropped. At height 100
// with the default levels, a mark at -60 gets its tick at y 99.625 and its label from 89.5 to
// 99.5, both inside the component.
void Meter::addEndMark (const MeterScaleLabel& mark)
{
    if (! (mark.level >= levelAxis.minimum && mark.level <= levelAxis.maximum))
        return;

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float extent = horizontal ? w : h;
    const float p = levelAxis.toPixel (static_cast<double> (mark.level));

    if (! (p <= 1.0f || p >= extent - 1.0f))
        return;

    constexpr float tick = 0.375f, boxWidth = 32.0f, boxHeight = 10.0f;
    const bool atStart = p <= 1.0f;

    if (horizontal)
    {
        const float x = atStart ? 0.0f : w - tick;
        addGridRect ({ { x, h - mark.tickLength, tick, mark.tickLength }, foregroundColour });

        if (mark.text.isNotEmpty())
            addLabel ({ atStart ? juce::Rectangle<float> (2.0f, h - boxHeight, boxWidth, boxHeight)
                                : juce::Rectangle<float> (w - 2.0f - boxWidth, h - boxHeight, boxWidth, boxHeight),
                        mark.text, atStart ? juce::Justification::left : juce::Justification::right, foregroundColour });
    }
    else
    {
        const float y = atStart ? 0.0f : h - tick;
        addGridRect ({ { w - mark.tickLength, y, mark.tickLength, tick }, foregroundColour });

        if (mark.text.isNotEmpty())
            addLabel ({ { w - labelWidth - 0.5f, atStart ? 0.5f : h - boxHeight - 0.5f, labelWidth, boxHeight }, mark.text,
                        juce::Justification::right, foregroundColour });
    }
}

//==============================================================================
MeterVT::MeterVT()
{
    resized();
    invalidateBackground();
    repaint();
}

MeterVT::~MeterVT()
{
    levelValue.removeListener (this);
    levelValue2.removeListener (this);
}

void MeterVT::bind (const juce::ValueTree& node, const juce::Identifier& key, const juce::Identifier& key2)
{
    // Detaching first means that referTo() cannot call valueChanged() halfway through a rebind.
    levelValue.removeListener (this);
    levelValue2.removeListener (this);

    tree = node;
    levelValue.referTo (boundPropertyValue (tree, key, nullptr, *this));
    levelValue.addListener (this);
    // Adding a listener sends no notification, so the current value is pushed by hand. For bar 1
    // the same call has an effect only if stereo was set before bind().
    valueChanged (levelValue);

    if (key2.isValid())
    {
        levelValue2.referTo (boundPropertyValue (tree, key2, nullptr, *this));
        levelValue2.addListener (this);
        valueChanged (levelValue2);
    }
}

void MeterVT::valueChanged (juce::Value& changed)
{
    // Values are matched by source because JUCE hands listeners a temporary copy, whose address
    // would match neither member.
    if (changed.refersToSameSourceAs (levelValue))
        setLevel (0, static_cast<float> (static_cast<double> (changed.getValue())));
    else if (stereo && changed.refersToSameSourceAs (levelValue2))
        setLevel (1, static_cast<float> (static_cast<double> (changed.getValue())));
}

} // namespace plkv
