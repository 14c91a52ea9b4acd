#pragma once

#include "dsp/HarmonicDistorter.h"
#include "dsp/WaveShapeProcessor.h"
#include "engines/ShaperEngineNode.h"

#include <array>
#include <atomic>

namespace plkv
{

/*  The harmonic engine: the weighted sum of the Chebyshev polynomials T1 .. T8, so that a
    full-scale sine comes out as its first eight harmonics at the levels set here, between an
    input and an output saturator stage.

    Parameters (setParameter):
        0 .. 7   level of harmonic index + 1 in dB, clamped to -80 .. 20 when set ("off" at -80,
                 weight 0), modulated by 80 dB per unit (a modulated level is not clamped again),
                 ramped over 0.05 s; each change point then ramps the polynomial's coefficients
                 over 1000 base-rate samples
        8 .. 15  phase of harmonic index - 7: any value other than 0 inverts it; taken into use at
                 the next prepare (at once on a node without a graph)
    Non-finite values are ignored.

    Delta mode subtracts the linear part of the polynomial (its slope at 0, w1 - 3 w3 + 5 w5 -
    7 w7, times the input) through the ramped gain stage over the dry copy, so only the generated
    harmonics and the stages' saturation remain.

    The antialiasing stage count is 1 plus one for each stage whose requested type is not 0.

    Threads: setParameter and the stages' type and knee setters may be called from the message
    thread (they only publish values). prepareToPlay, processBlock and applyParameter run on the
    audio thread for a node in a graph, on the message thread for a preview node.
*/
class HarmonicProc : public ShaperEngineProc
{
public:
    static constexpr int numHarmonics = 8;
    static constexpr int numParameters = numHarmonics;        // modulatable: the levels
    static constexpr int firstPhaseParameter = numHarmonics;  // 8 .. 15

    static constexpr float modulationAmountDb = 80.0f;
    static constexpr float rampSeconds = 0.05f;

    using Shaper = HarmonicDistorter<2>;
    using GainStage = WaveShapeProcessor<2, nonlinearFunctions::Passthrough<double>, 2>;

    /** graph is nullptr for an editor preview. */
    explicit HarmonicProc (NodeConnectionGraph* graph);
    ~HarmonicProc() override;

    const juce::String getName() const override { return "Harmonic"; }

    /** Takes the requested phase flags into use, then prepares the frame; with a graph, the
        levels are turned into weights again, and the polynomial stands at its final curve with a
        clean history. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    /** Levels (index 0 .. 7, dB) and phases (8 .. 15), as described above. */
    void setParameter (int index, double value) override;

    /** One level in dB of harmonic index + 1 takes effect: weight +-10^(L/20) by the fast power
        of two (0 at or below -80 dB), signed by the phase flag in use; the linear gain stage
        follows the slope for harmonics 1, 3, 5 and 7. Non-finite levels are ignored. Also the
        preview's way to copy another node's levels. */
    void setHarmonicLevel (double levelDb, int index) noexcept;

    /** The unsigned weight of a level in dB (0 at or below the level range's lower bound). */
    static double levelGain (double levelDb) noexcept;

    //==============================================================================
    /** The phase flag of harmonic index + 1 that the next prepare takes into use. Any thread. */
    bool getRequestedPhase (int index) const noexcept;

    /** The phase flag in use (signs the weights). */
    bool isPhaseInverted (int index) const noexcept;

    /** Preview: takes over the displayed levels of source (target plus last modulation offset)
        and prepares this node at 1000 Hz, so that evaluate() shows source's curve under this
        node's own phases and stages. Message thread; allocates on the first call. */
    void followCurveOf (const HarmonicProc& source);

    /** Preview: input stage, polynomial and output stage at input x under their current
        coefficients (as the block does, the output stage's input limited to +-10). */
    double evaluate (double x) const noexcept;

    //==============================================================================
    /** The polynomial; the editor reads its weights and coefficients. */
    Shaper shaper;

    /** Scales the dry copies by the polynomial's slope at 0, so that delta mode subtracts the
        linear part. */
    GainStage gainStage;

protected:
    void shapeSegment (int numChannels, int length, const double* segmentStart) noexcept override;
    void applyParameter (int index, double value) noexcept override;
    void prepareEngine() override;

private:
    std::array<std::atomic<bool>, numHarmonics> requestedPhase {};
    std::array<bool, numHarmonics> phaseInUse {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicProc)
};

} // namespace plkv
