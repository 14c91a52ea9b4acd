#pragma once

#include "gui/toolkit/BorderlessPopup.h"
#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/GraphDisplayMouseGuide.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace plkv
{
class PluginEditor;
}

/*  The spectrum and filter display of the SPECTRUM tab: a logarithmic frequency axis over the
    "freqrange" span, the filter axis (±"filterviewrange" dB, animated over 250 ms) for the band
    curves and the level axis ("gainrange") for the analyser spectra.

    It keeps copies of the analyser curves that the processor publishes under "analyzer", the
    frequency table the band overlays compute their responses at, one overlay per filter band, and
    the band selection by click and rubber band; a drag at the left or right edge scrolls the
    frequency span. Every write goes through the processor's undo manager except the scrolling.
    Message thread.
*/
class FrequencyView : public plkv::FreqDisplay,
                      public plkv::PluginComponent,
                      public plkv::BorderlessPopupListener,
                      public juce::Button::Listener
{
public:
    /*  What the view asks of the overlay of one filter band (its curve, handles and editing). The
        view creates three through makeBandOverlay, gives each its whole bounds and attaches
        overlay k to band k (an invalid tree when the band is missing).
    */
    class BandOverlay : public juce::Component
    {
    public:
        /** Follows this band from now on. */
        virtual void attachToBand (const juce::ValueTree& band) = 0;

        /** Recomputes the band's response over the view's frequency table: always when forced,
            else only when the band's "timestamp" advanced since the last computation. */
        virtual void updateResponse (bool force) = 0;

        /** True while a handle interaction is in progress (it then hears modifier changes). */
        virtual bool isInteracting() const { return false; }

        /** Draws the band's curve in a colour (flipped copy of a position-6 band: mirrored). */
        virtual void drawCurve (juce::Graphics&, juce::Colour, bool /*mirrored*/) {}

        /** The colour of the band's position. */
        virtual juce::Colour positionColour() { return juce::Colour (0xff808080); }

        /** The band's response: (low dB, high dB) per frequency-table point. */
        virtual const std::vector<juce::Point<float>>& getResponse() const
        {
            static const std::vector<juce::Point<float>> none;
            return none;
        }

        /** The band node followed (invalid when none). */
        virtual juce::ValueTree getBandTree() const { return {}; }

        /** What the view's drawing needs of the band, as the overlay last copied it from the tree
            (under the tree lock): painting never reads the live tree, which a host may be
            rewriting on another thread. */
        struct ShownBand
        {
            bool enabled = false, selected = false;
            bool mirrored = false; // "position" 6: a gain-inverted copy acts on the output too
            float weight = 1.0f;   // share in the summed curve: a band on one channel adds half
        };

        virtual ShownBand getShownBand() const { return {}; }
    };

    /** A growable float buffer: 64-byte aligned, reallocated only for a larger count. */
    class CurveBuffer
    {
    public:
        void setCount (size_t newCount);
        float* data() noexcept { return storage.get(); }
        const float* data() const noexcept { return storage.get(); }
        size_t size() const noexcept { return count; }
        size_t capacity() const noexcept { return allocated; }

    private:
        struct Free
        {
            void operator() (float* p) const noexcept { std::free (p); }
        };

        std::unique_ptr<float[], Free> storage;
        size_t count = 0, allocated = 0;
    };

    explicit FrequencyView (plkv::PluginEditor* owningEditor);
    ~FrequencyView() override;

    //==============================================================================
    /** The editor tick while the spectrum section is visible: the range animation, the mouse
        guides' read-outs and the Shift latch of handle drags. */
    void updateRangeAnimation();

    /** Creates the overlays once, lays them over the view, attaches them to the bands and lets
        them recompute (always when forced). */
    void rebuildBandOverlays (bool force);

    /** Writes "selected" = selected (with undo) to every band other than `except` that differs;
        returns how many bands were written. */
    int setBandsSelected (const juce::ValueTree& except, bool selected);

    /** The "filterviewrange" popup: a header and the items 1 "10 dB", 2 "20 dB", 3 "40 dB", the
        stored value's ticked. */
    juce::PopupMenu buildRangeMenu() const;

    /** A result of the range popup: 1, 2, 3 write 10, 20, 40 with undo; anything else nothing. */
    void applyRangeMenuResult (int result);

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    /** One spectrum of levels (dB) filled down to the bottom, or stroked as a 1 px line; nothing
        for a count of 0 or less. */
    void fillSpectrum (juce::Graphics& g, const float* levels, int count, juce::Colour colour);
    void strokeSpectrum (juce::Graphics& g, const float* levels, int count, juce::Colour colour);

    /** dB per octave of the "analyzertilt" choices 0..3. */
    static constexpr float tiltTable[4] { 0.0f, 3.0103f, 4.51545f, 6.0206f };

    void updateOverlays() override;
    bool autoScrollAt (int x, int y, int marginX, int marginY) override;
    void paintGridLayer (juce::Graphics&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void borderlessPopupDismissed (plkv::BorderlessPopup&) override {}
    void buttonClicked (juce::Button*) override;

    //==============================================================================
    plkv::DisplayAxisLogarithmic& getFrequencyAxis() noexcept { return frequencyAxis; }
    plkv::DisplayAxisLinear& getFilterAxis() noexcept { return levelAxisA; }
    plkv::DisplayAxisLinear& getLevelAxis() noexcept { return levelAxisB; }
    const std::vector<float>& getFrequencyTable() const noexcept { return frequencyTable; }

    /** The curve copied from child `index` of curveKeys(). */
    const CurveBuffer& getCurve (size_t index) const noexcept { return curves[index]; }

    /** The children of "analyzer" whose "vd" the view copies, in buffer order. */
    static const std::array<juce::Identifier, 8>& curveKeys();

    /** Gives an axis the value range (lo, hi): a maximum not above lo becomes lo + 0.01. */
    static void setAxisRange (plkv::DisplayAxis& axis, double lo, double hi);

    /** Overlays come from here; without it the view holds none. */
    std::function<std::unique_ptr<BandOverlay> (FrequencyView&)> makeBandOverlay;

    /** The animation's clock, milliseconds; tests install their own. */
    std::function<double()> clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };

    //==============================================================================
    juce::Point<float> pressPoint, dragPoint;
    bool rubberBandActive = false;
    juce::Array<juce::ValueTree> pressSelection;
    std::vector<std::unique_ptr<BandOverlay>> bandOverlays;
    std::array<std::unique_ptr<plkv::GraphDisplayMouseGuide>, 3> mouseGuides; // level, filter, frequency
    float animationStart = 20.0f, animationTarget = 20.0f;
    double animationStartMs = 0.0;
    bool animating = false;
    juce::ValueTree analyzer, frequencyRange, gainRange;
    juce::CriticalSection curveLock;
    std::array<CurveBuffer, 8> curves;
    std::vector<float> frequencyTable;
    CurveBuffer workX, workY;
    std::vector<juce::Point<float>> summedResponse; // (low dB, high dB) per frequency-table point
    std::vector<juce::Point<float>> comparisonPoints; // lower edge of the current difference region
    bool shiftDragLatch = false;
    juce::TextButton rangeButton { "new button" };

    static constexpr float tableDensity = 0.97087383f; // one table entry per 1.03 px
    static constexpr int autoScrollMarginX = 16;
    static constexpr int autoScrollMarginY = 10;

private:
    void frequencySpanChanged();
    void gainSpanChanged();
    void filterViewRangeChanged();
    void rebuildFrequencyTable();
    void copyCurve (size_t index, const juce::ValueTree& child);
    void applyPendingGuides();
    juce::Array<juce::ValueTree> bandTrees() const;
    void spectrumPixels (CurveBuffer& ys, const float* levels, int count);
    void paintComparison (juce::Graphics& g, const float* in, int inCount, const float* out, int outCount);
    void paintBandCurves (juce::Graphics& g);
    void paintSummedCurve (juce::Graphics& g);
    void paintRubberBand (juce::Graphics& g);

    /** The analyser settings painting uses, copied when they change (under the tree lock). */
    void copyAnalyserSettings();

    std::array<bool, 4> shownSpectra {}; // analyserSwitches() order
    int shownTilt = 0;                   // "analyzertilt"

    juce::Array<juce::ValueTree> listenedBands;
    plkv::TreeChangeRelay treeChanges { *this, this };
    bool bandsChanged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencyView)
};
