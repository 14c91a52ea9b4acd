#pragma once

#include "gui/toolkit/DisplayAxis.h"
#include "gui/toolkit/GraphDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace plkv
{

/*  The meters' monotonic clock, in seconds. std::chrono::steady_clock unless a test installed
    its own source. Message thread. */
struct MeterClock
{
    MeterClock() = delete;

    static double now();

    /** Replaces the clock for its lifetime (tests). */
    class ScopedSource
    {
    public:
        explicit ScopedSource (std::function<double()> source);
        ~ScopedSource();

    private:
        std::function<double()> previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedSource)
    };

private:
    static std::function<double()> source;
};

/** A scale mark of a meter: a tick with a label in the cached background layer. */
struct MeterScaleLabel
{
    float level = 0.0f;
    juce::String text;
    float tickLength = 0.0f;
};

/*  A level meter on a graph display: one bar (or two side by side when stereo) growing from
    restLevel to the current level along a linear level axis, a peak line that holds the loudest
    recent level for holdTime seconds and then falls back to restLevel at decayRate units per
    second, optional colour zones, scale marks and a caption in the cached layer.

    The owner calls tick() from its refresh timer; the fall is computed from the held peak and the
    time since it was taken, so irregular ticks give the same motion. After changing anything
    drawn in the layer call invalidateBackground(); after changing topLevel, bottomLevel or
    horizontal call resized(). Message thread.
*/
class Meter : public GraphDisplay,
              public juce::SettableTooltipClient
{
public:
    Meter();
    ~Meter() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void paintGridLayer (juce::Graphics& g) override;

    /** Appends a scale mark; the owner then drops the cached layer. */
    void addScaleLabel (const juce::String& text, float level, float tickLength);

    /** Advances the peak lines; call regularly (the owner's refresh timer). */
    void tick();

    /** Sets bar 0 or 1 to a level (clamped to the axis range; NaN counts as the rest level). */
    void setLevel (int bar, float newLevel);

    /** Draws the scale's labels again inside `area` (this meter's coordinates), which the caller
        has just covered with `shade` (e.g. a slider's band over the meter): in colours that stand
        out from the shade over whatever the meter drew there, bar or background. */
    void drawLabelsOverShade (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour shade) const;

    //==============================================================================
    DisplayAxisLinear levelAxis;
    bool stereo = false;
    std::vector<MeterScaleLabel> scaleLabels;
    bool horizontal = false;
    float topLevel = 0.0f;
    float bottomLevel = -60.0f;
    float decayRate = 120.0f;
    float restLevel = -60.0f;
    float holdTime = 0.5f;
    float level[2] { -60.0f, -60.0f };
    double peakTime[2] { -1.0, -1.0 };
    float heldPeak[2] { 0.0f, 0.0f };
    float displayedPeak[2] { 0.0f, 0.0f };
    juce::Colour barColour { 0xffff0000 };
    juce::String caption;
    bool zones = false;
    float zoneLevel1 = 0.0f, zoneLevel2 = 0.0f;
    juce::Colour zoneColour1 { 0x00000000 }, zoneColour2 { 0x00000000 }, zoneColour3 { 0x00000000 };

private:
    /** Calls visit (area, colour) for every filled part of the bars as paint() draws them. */
    template <typename Visit>
    void forEachBarFill (Visit&& visit) const;

    /** The stretch across the meter that bar 0 or 1 takes (all of it for a mono meter). */
    juce::Range<float> barCross (int bar) const;

    void paintPeak (juce::Graphics& g, int bar);
    void addEndMark (const MeterScaleLabel& mark);
    juce::Rectangle<float> span (float crossStart, float crossEnd, float pixelA, float pixelB) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};

/*  A meter whose bars follow properties of a state-tree node that the processor publishes
    periodically, through values that copy the property under the tree lock where components may
    be touched (boundPropertyValue): the bars never read the live tree. Message thread. */
class MeterVT : public Meter,
                public juce::Value::Listener
{
public:
    MeterVT();
    ~MeterVT() override;

    /** Binds bar 0 to `key` of `node` (and bar 1 to `key2` when given) without undo manager and
        shows the current values. */
    void bind (const juce::ValueTree& node, const juce::Identifier& key, const juce::Identifier& key2 = {});

    void valueChanged (juce::Value& changed) override;

    juce::ValueTree tree;
    juce::Value levelValue, levelValue2;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterVT)
};

} // namespace plkv
