#pragma once

#include "engines/ShaperEngineNode.h"
#include "engines/WaveFolder.h"

#include <array>
#include <atomic>

namespace plkv
{

/*  The wavefold engine: the breakpoint polygon of up to eight breakpoints, symmetric or free,
    followed by an output saturator stage (classic, knee from the controller).

    Parameters (setParameter), ramped over 0.05 s, a modulation signal of 1 adding 2:
        i = 0..7      x of breakpoint slot i, clamped to -1 .. 1 when it reaches the polygon
        8 + i         y of breakpoint slot i, clamped to the bounds of pr::wavefoldY (-2 .. 2)
    Each change point becomes a pending breakpoint of the polygon in use, which glides there over
    1000 base-rate samples. Non-finite values are ignored throughout.

    The breakpoint mode (symmetric or free) and the number of breakpoints are requested by the
    controller and taken into use only by the next prepareToPlay, which hands the last values of
    all sixteen parameters to the polygon in use and makes it stand on them without a glide.

    A node without a graph is an editor preview: it is prepared (at 1000 Hz, see followCurveOf)
    and evaluated, never processed.

    Threads: setParameter, setRequestedMode and setBreakpointCount may be called from the message
    thread or the host's thread (they only publish values); the getters of live values from any
    thread. prepareToPlay, processBlock and setBreakpointValue run on the audio thread for a node
    in a graph, on the message thread for a preview.
*/
class WavefoldProc : public ShaperEngineProc
{
public:
    static constexpr int numBreakpointSlots = 8;
    static constexpr int numParameters = 2 * numBreakpointSlots;
    static constexpr float modulationAmount = 2.0f;
    static constexpr float rampSeconds = 0.05f;

    using SymmetricShaper = WaveFolder<2>;
    using FreeShaper = WaveFolderAsym<2>;

    /** Default of parameter index: (slot - 3.5) * 2/7 in single precision, so that the eight
        default breakpoints lie on y = x from -1 to 1. */
    static float defaultValue (int index) noexcept;

    /** graph is nullptr for an editor preview. */
    explicit WavefoldProc (NodeConnectionGraph* graph);
    ~WavefoldProc() override;

    const juce::String getName() const override { return "Wavefold"; }

    using ShaperEngineProc::processBlock;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** Index 0..15: remembers the value for the next prepare and ramps the parameter to it.
        Other indices and non-finite values are ignored. */
    void setParameter (int index, double value) override;

    /** One value of parameter index (0..15, unclamped) reaches the polygon in use as a pending
        breakpoint coordinate, clamped; an unchanged value starts no glide. Also what a preview's
        owner calls directly. Non-finite values are ignored. */
    void setBreakpointValue (int index, double value) noexcept;

    //==============================================================================
    /** Controller: false = symmetric, true = free; taken into use by the next prepare. */
    void setRequestedMode (bool freeMode) noexcept { requestedMode.store (freeMode, std::memory_order_relaxed); }
    bool getRequestedMode() const noexcept { return requestedMode.load (std::memory_order_relaxed); }

    /** Controller: breakpoints in use (limited to 0..8); taken into use by the next prepare. */
    void setBreakpointCount (int count) noexcept;
    int getBreakpointCount() const noexcept { return breakpointCount.load (std::memory_order_relaxed); }

    /** The mode in use (changed only by prepare). Any thread. */
    bool isFreeModeActive() const noexcept { return activeMode.load (std::memory_order_relaxed); }

    /** Where the symmetric or the free polygon puts breakpoints whose x parameters are xs[0 ..
        count) (finite, count at most 8), in place: the clamp of setBreakpointValue and the order
        of every glide start. What the curve editor's handles show. */
    static void positionsInUse (bool freeMode, double* xs, int count) noexcept;

    /** The last value set or applied for parameter index, unclamped (0 for other indices). */
    double getLastValue (int index) const noexcept;

    //==============================================================================
    /** Live values for displays, any thread (also getDisplayValue: a parameter's latest target
        plus the modulation offset of the last block). */

    /** Where breakpoint slot i of the polygon in use stands (its glide position) after the last
        block or prepare; slots from getCountInUse() on are parked and mean nothing. */
    struct BreakpointPosition
    {
        double x = 0.0;
        double y = 0.0;
    };

    BreakpointPosition getLivePosition (int slot) const noexcept;

    /** Breakpoints of the polygon in use after the last prepare. */
    int getCountInUse() const noexcept { return countInUse.load (std::memory_order_relaxed); }

    //==============================================================================
    /** Preview: takes the displayed values of source through setBreakpointValue and prepares
        this node at 1000 Hz (taking over its own requested mode and count), so that evaluate()
        shows source's curve. Message thread; allocates on the first call. */
    void followCurveOf (const WavefoldProc& source);

    /** The polygon in use at x (no antialiasing). */
    double evaluatePolygon (double x) const noexcept;

    /** The polygon in use followed by the output saturator in use: the drawn transfer curve. */
    double evaluate (double x) const noexcept { return outputStage.evaluate (evaluatePolygon (x)); }

    /** x of breakpoint slot i of the polygon in use as corrected by its last glide start: where
        a preview places its handles. Owner's thread. */
    double getPendingX (int slot) const noexcept;

    //==============================================================================
    // Both polygons exist at all times; only the one in use receives values and shapes.
    SymmetricShaper symmetricShaper;
    FreeShaper freeShaper;

protected:
    void shapeSegment (int numChannels, int length, const double* segmentStart) noexcept override;
    void applyParameter (int index, double value) noexcept override { setBreakpointValue (index, value); }
    void prepareEngine() override;

private:
    /** Clamped coordinate to the polygon in use (no record of the last value). */
    void applyToActiveShaper (int index, double value) noexcept;

    void publishLivePositions() noexcept;

    std::atomic<bool> requestedMode { false };
    std::atomic<bool> activeMode { false };
    std::atomic<int> breakpointCount { numBreakpointSlots };
    std::atomic<int> countInUse { numBreakpointSlots };
    std::array<std::atomic<double>, numParameters> lastValues {};
    std::array<std::atomic<double>, numParameters> livePositions {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavefoldProc)
};

} // namespace plkv
