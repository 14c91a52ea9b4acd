#pragma once

#include "dsp/WaveShapeProcessor.h"
#include "engines/SaturatorStage.h"
#include "engines/ShaperEngineNode.h"

#include <array>
#include <atomic>

namespace plkv
{

/** Curves of the saturation engine, in the order of the "type" choices of "saturation". This is
    the engine's own numbering, not the saturator stage codes (saturatorType). */
namespace saturationType
{
    inline constexpr int tape = 0;
    inline constexpr int classic = 1;
    inline constexpr int dist = 2;
    inline constexpr int hyper = 3;
    inline constexpr int clip = 4;
    inline constexpr int count = 5;
} // namespace saturationType

/*  The saturation engine: drive into one of five saturating curves with a ceiling (floor) and a
    knee of its own for each half of the waveform.

    Parameters (setParameter / applyParameter, values in dB, modulation adds 40 dB per unit,
    ramped over 0.05 s):
        0 drive      -20 .. 60     input gain 10^(d/20)
        1 floor +      0 .. 60     positive ceiling 10^(-f/20)
        2 floor -      0 .. 60     negative ceiling
        3 knee +   0.001 .. 100    positive knee point 10^(-k/20), 0 at 100 ("no knee")
        4 knee -   0.001 .. 100    negative knee point
    Values are clamped and converted only when applied (at a change point or in prepare); a
    non-finite value is ignored. While a link is on, the positive value serves both halves and
    values for the negative half are dropped.

    The type is requested by the controller and taken into use by the next prepareToPlay, which
    hands the five current values to the new curve and resets it, so a node in a graph never
    switches inside a block. A node without a graph (an editor preview) has its type in use set
    directly (setTypeInUse), is prepared by its owner at 1000 Hz and evaluated point by point.

    The engine has no saturator stages; its antialiasing stage count is always 1.

    Threads: setParameter, setRequestedType and the link setters may be called from the message
    thread or the host's thread (they only publish single values). prepareToPlay, processBlock
    and applyParameter run on the audio thread for a node in a graph, on the message thread for a
    preview node.
*/
class SaturationProc : public ShaperEngineProc
{
public:
    enum ParameterIndex
    {
        drive = 0,
        floorPositive,
        floorNegative,
        kneePositive,
        kneeNegative,
        numParameters
    };

    static constexpr float modulationAmountDb = 40.0f;
    static constexpr float rampSeconds = 0.05f;

    // The saturator stages' curves.
    using Tape = SaturatorStage::Tape;
    using Classic = SaturatorStage::Classic;
    using Dist = SaturatorStage::Dist;
    using Hyper = SaturatorStage::Hyper;
    using Clip = SaturatorStage::Clip;
    using GainStage = WaveShapeProcessor<2, nonlinearFunctions::Passthrough<double>, 2>;

    /** graph is nullptr for an editor preview. */
    explicit SaturationProc (NodeConnectionGraph* graph);
    ~SaturationProc() override;

    const juce::String getName() const override { return "Saturation"; }

    /** Takes the requested type into use, then prepares the frame; with a graph, the current
        values go to the curve now in use, which then stands at them with a clean history. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    int getAntialiasingStageCount() const noexcept override { return 1; }
    void updateAdaaCompensation() noexcept override { loadAdaaCompensation (1); }

    /** One value (dB, unclamped) of parameter index takes effect in the curve in use: it becomes
        that curve's pending value, which it ramps to over 1000 base-rate samples when it next
        runs (or reaches at once when prepared). Unchanged values raise nothing. */
    void applyParameter (int index, double value) noexcept override;

    //==============================================================================
    /** Any thread: the type that the next prepare takes into use (stored as it comes). */
    void setRequestedType (int type) noexcept { requestedType.store (type, std::memory_order_relaxed); }
    int getRequestedType() const noexcept { return requestedType.load (std::memory_order_relaxed); }

    /** Preview nodes only (never on a node that a graph may be processing). */
    void setTypeInUse (int type) noexcept { typeInUse.store (type, std::memory_order_relaxed); }
    int getTypeInUse() const noexcept { return typeInUse.load (std::memory_order_relaxed); }

    void setFloorLink (bool on) noexcept { floorLink.store (on, std::memory_order_relaxed); }
    bool getFloorLink() const noexcept { return floorLink.load (std::memory_order_relaxed); }
    void setKneeLink (bool on) noexcept { kneeLink.store (on, std::memory_order_relaxed); }
    bool getKneeLink() const noexcept { return kneeLink.load (std::memory_order_relaxed); }

    /** Ceilings (linear) last applied to the positive (side 0) and negative (side 1) half. */
    double getFloorReadout (int side) const noexcept { return floorReadout[side != 0 ? 1 : 0].load (std::memory_order_relaxed); }

    //==============================================================================
    /** Preview: takes over the links and the displayed values of source and prepares this node
        at 1000 Hz so that evaluate() shows source's curve. Message thread; allocates on the
        first call. */
    void followCurveOf (const SaturationProc& source);

    /** The curve in use at input x under its current coefficients and drive (x for a type
        outside 0..4). */
    double evaluate (double x) const noexcept;

    //==============================================================================
    /** The clamps and conversions of applyParameter (finite values only). */
    static double driveGain (double driveDb) noexcept;
    static double floorGain (double floorDb) noexcept;
    static double kneePoint (double kneeDb) noexcept;

    //==============================================================================
    // The five curves, in engine type order; the editor reads their coefficients.
    Tape tape;
    Classic classic;
    Dist dist;
    Hyper hyper;
    Clip clip;

    /** Scales the dry copies by the drive, so that delta mode subtracts the driven input. */
    GainStage gainStage;

protected:
    void shapeSegment (int numChannels, int length, const double* segmentStart) noexcept override;
    void prepareEngine() override;

private:
    // What the node last wrote into each curve: the curves only accept both halves at once.
    struct CurveSettings
    {
        double kneePoint[2] { 0.5, 0.5 };
        double ceiling[2] { 1.0, 1.0 };
    };

    // A switch, never an index: a type outside 0..4 selects nothing (returns false).
    template <typename Self, typename Fn>
    static bool withCurve (Self& self, int type, Fn&& fn) noexcept
    {
        switch (type)
        {
            case saturationType::tape:    fn (self.tape);    return true;
            case saturationType::classic: fn (self.classic); return true;
            case saturationType::dist:    fn (self.dist);    return true;
            case saturationType::hyper:   fn (self.hyper);   return true;
            case saturationType::clip:    fn (self.clip);    return true;
            default: return false;
        }
    }

    void writeKnees (int type, double positive, double negative) noexcept;
    void writeCeilings (int type, double positive, double negative) noexcept;

    std::atomic<int> requestedType { saturationType::classic };
    std::atomic<int> typeInUse { saturationType::classic };
    std::atomic<bool> floorLink { true };
    std::atomic<bool> kneeLink { true };
    std::array<std::atomic<double>, 2> floorReadout { 1.0, 1.0 };
    std::array<CurveSettings, saturationType::count> written {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturationProc)
};

} // namespace plkv
