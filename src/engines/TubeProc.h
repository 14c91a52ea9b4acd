#pragma once

#include "dsp/TubeShaper.h"
#include "engines/ShaperEngineNode.h"

namespace plkv
{

/*  The tube engine: bends the signal like a biased rectifier with the tube function
    y = (g (k x + u) + o) / k (TubeShaper), followed by an optional output saturator.

    Parameters (setParameter / applyParameter, in percent, modulation adds 100 per unit, ramped
    over 0.05 s):
        0 distortion  0 .. 100   one unit is 1 dB of input gain k (k = 1 at 40)
        1 floor       0 .. 100   bias b = 10^(1 - 0.04 F): the floor sits near -b
    Values are clamped only when applied (at a change point or in prepare); a non-finite value is
    ignored. The shaper ramps k, u and o to each new setting over 1000 base-rate samples.

    Output stage: the type requested by the controller ("clippostenabled") comes into use at the
    next prepare; it counts for the alignment delay, the delta path and the compensation as soon
    as it is requested.

    A node without a graph (an editor preview) is prepared by its owner at 1000 Hz and evaluated
    point by point (evaluate).

    Threads: setParameter and the output stage's setters may be called from the message thread or
    the host's thread (they only publish values). prepareToPlay, processBlock and applyParameter
    run on the audio thread for a node in a graph, on the message thread for a preview.
*/
class TubeProc : public ShaperEngineProc
{
public:
    enum ParameterIndex
    {
        distortion = 0,
        floorAmount,
        numParameters
    };

    static constexpr float modulationAmount = 100.0f;
    static constexpr float rampSeconds = 0.05f;
    static constexpr float defaultDistortion = 50.0f;
    static constexpr float defaultFloor = 25.0f;

    /** graph is nullptr for an editor preview. */
    explicit TubeProc (NodeConnectionGraph* graph);
    ~TubeProc() override;

    const juce::String getName() const override { return "Tube"; }

    /** One value (percent, unclamped) of parameter index takes effect in the shaper: clamped to
        0..100, it becomes the shaper's distortion or floor, which ramps to it from the next
        segment on. Non-finite values are ignored. */
    void applyParameter (int index, double value) noexcept override;

    //==============================================================================
    /** Preview: takes over the displayed values of source and prepares this node at 1000 Hz, so
        that evaluate () shows source's curve (with this node's own output stage). Message thread;
        allocates on the first call. */
    void followCurveOf (const TubeProc& source);

    /** The naive transfer function at x under the current coefficients, followed by the output
        saturator in use. */
    double evaluate (double x) const noexcept { return outputStage.evaluate (shaper.curveAt (x)); }

    /** A parameter value as the shaper takes it: clamped to 0..100 (finite values only). */
    static double clampPercent (double value) noexcept;

    //==============================================================================
    TubeShaper<2> shaper;

protected:
    void shapeSegment (int numChannels, int length, const double* segmentStart) noexcept override;
    void prepareEngine() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeProc)
};

} // namespace plkv
