#pragma once

#include "dsp/StepsShaper.h"
#include "engines/ShaperEngineNode.h"

namespace plkv
{

/*  The steps engine, a quantiser: maps the signal onto a staircase of N = 2^n steps across
    -1..1 (Steps), uniform or skewed, with tilted treads, followed by a "classic" output
    saturator (the stage type is fixed; its knee comes from the controller).

    Parameters (setParameter / applyParameter, ramped over 0.05 s):
        0 level exponent n  0 .. 24        N = 2^n (modulation adds 24 per unit)
        1 slope P          -1 .. 4         0 the staircase, 1 the line y = x (5 per unit)
        2 skew              0.001 .. 0.999 0.5 uniform, below widening, above narrowing steps
    Values are clamped to the steps ranges of the range table only when applied (at a change point
    or in prepare); a non-finite value is ignored. The shaper ramps N, skew and slope to each new
    setting over 1000 base-rate samples.

    The antialiasing stage count is always 2: the staircase and the output saturator.

    A node without a graph (an editor preview) is prepared by its owner at 1000 Hz and evaluated
    point by point (evaluate).

    Threads: setParameter and the output stage's knee may be set from the message thread or the
    host's thread (they only publish values). prepareToPlay, processBlock and applyParameter run
    on the audio thread for a node in a graph, on the message thread for a preview.
*/
class StepsProc : public ShaperEngineProc
{
public:
    enum ParameterIndex
    {
        levelExponent = 0,
        slope,
        skew,
        numParameters
    };

    static constexpr float rampSeconds = 0.05f;

    /** graph is nullptr for an editor preview. */
    explicit StepsProc (NodeConnectionGraph* graph);
    ~StepsProc() override;

    const juce::String getName() const override { return "Steps"; }

    /** One value of parameter index (unclamped) becomes the shaper's pending N (2^clamped n),
        slope or skew, which it ramps to from the next segment on. Non-finite values are ignored. */
    void applyParameter (int index, double value) noexcept override;

    //==============================================================================
    /** Preview: takes over the displayed values of source and prepares this node at 1000 Hz, so
        that evaluate () shows source's curve (with this node's own output knee). Message thread;
        allocates on the first call. */
    void followCurveOf (const StepsProc& source);

    /** The staircase at x under the current coefficients, followed by the output saturator. */
    double evaluate (double x) const noexcept { return outputStage.evaluate (shaper.curveAt (x)); }

    /** A parameter value as the shaper takes it (finite values): N = 2^n for index 0, the clamped
        slope or skew otherwise. */
    static double shaperValue (int index, double value) noexcept;

    //==============================================================================
    Steps<2> shaper;

protected:
    void shapeSegment (int numChannels, int length, const double* segmentStart) noexcept override;
    void prepareEngine() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepsProc)
};

} // namespace plkv
