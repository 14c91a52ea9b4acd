/*
 * Shapes audio with one of two breakpoint polygons and keeps a record of the coordinates for
 * displays and for the next prepare. A value set from outside is ramped by the base class, returns
 * through applyParameter and becomes a pending breakpoint of the active polygon. A requested mode
 * or count waits in an atomic until prepareEngine adopts it, so neither changes in the middle of a
 * block. After each block and each prepare the glide positions are copied to atomics, which other
 * threads read instead of the shapers.
 */
#include "engines/WavefoldProc.h"

#include "core/RangeTable.h"
#include "engines/EngineValues.h"
#include "engines/SaturatorStage.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

namespace
{
    /** An x coordinate as it reaches the polygon. */
    double limitX (double value) noexcept
    {
        // NaN fails both comparisons and comes out unchanged. setBreakpointValue rejects it
        // beforehand, and orderPositions replaces it with its lower bound.
        return value < -1.0 ? -1.0 : std::min (value, 1.0);
    }
} // namespace

float WavefoldProc::defaultValue (int index) noexcept
{
    // The remainder gives x and y of a slot the same default: indices 3 and 11 both yield -0.5 *
    // 2/7, about -0.143. An index of 20 is first limited to 15 and yields 1.
    const int slot = std::clamp (index, 0, numParameters - 1) % numBreakpointSlots;
    return static_cast<float> ((static_cast<double> (slot) - 3.5) * 2.0 / 7.0);
}

WavefoldProc::WavefoldProc (NodeConnectionGraph* g)
    : ShaperEngineProc (g, numParameters)
{
    for (int i = 0; i < numParameters; ++i)
        configureParameter (i, modulationAmount, rampSeconds, defaultValue (i));

    // The polygon is followed by a classic saturator, always: two antialiasing stages.
    outputStage.setRequestedType (saturatorType::classic);

    // Gives displays the construction positions before the first prepare. The mode starts as
    // symmetric, so slot k reads k/7.
    publishLivePositions();
}

WavefoldProc::~WavefoldProc() = default;

//==============================================================================
void WavefoldProc::setParameter (int index, double value)
{
    if (index < 0 || index >= numParameters || ! std::isfinite (value))
        return;

    // Holds the unramped target for now. As the ramp runs, setBreakpointValue overwrites it with
    // the values that reach the polygon. Both writers reject non-finite input first, so
    // prepareEngine can reuse the entry unchecked.
    lastValues[static_cast<size_t> (index)].store (value, std::memory_order_relaxed);
    ShaperEngineProc::setParameter (index, value);
}

void WavefoldProc::setBreakpointValue (int index, double value) noexcept
{
    // "nan" in a state keeps the breakpoint where it is, here and at the next prepare.
    if (index < 0 || index >= numParameters || ! std::isfinite (value))
        return;

    lastValues[static_cast<size_t> (index)].store (value, std::memory_order_relaxed);
    applyToActiveShaper (index, value);
}

// The polygon not in use keeps its older breakpoints until prepareEngine activates it and sends
// all sixteen values. Index 10 is y of slot 2.
void WavefoldProc::applyToActiveShaper (int index, double value) noexcept
{
    if (index < numBreakpointSlots)
    {
        const double v = limitX (value);

        if (isFreeModeActive())
            freeShaper.setPendingX (index, v);
        else
            symmetricShaper.setPendingX (index, v);

        return;
    }

    // y in single precision within the shared y range.
    const auto v = static_cast<double> (limitToRange (value, pr::wavefoldY));
    const int slot = index - numBreakpointSlots;

    if (isFreeModeActive())
        freeShaper.setPendingY (slot, v);
    else
        symmetricShaper.setPendingY (slot, v);
}

void WavefoldProc::positionsInUse (bool freeMode, double* xs, int count) noexcept
{
    count = std::clamp (count, 0, numBreakpointSlots);

    // Clamping has to come before ordering, as ordering may push a position past 1. In free mode
    // 0.5, 0.2, 3 becomes 0.5, 0.2, 1 and then 0.5, 0.501, 1, while 1, 1 ends as 1, 1.001.
    for (int i = 0; i < count; ++i)
        xs[i] = limitX (xs[i]);

    if (freeMode)
        WaveFoldFnc<waveFoldVariant::asymmetric>::orderPositions (xs, xs, count);
    else
        WaveFoldFnc<waveFoldVariant::symmetric>::orderPositions (xs, xs, count);
}

void WavefoldProc::setBreakpointCount (int count) noexcept
{
    breakpointCount.store (std::clamp (count, 0, numBreakpointSlots), std::memory_order_relaxed);
}

double WavefoldProc::getLastValue (int index) const noexcept
{
    if (index < 0 || index >= numParameters)
        return 0.0;

    return lastValues[static_cast<size_t> (index)].load (std::memory_order_relaxed);
}

//==============================================================================
void WavefoldProc::prepareEngine()
{
    // A new mode comes into use here and nowhere else; the newly active polygon takes over the
    // breakpoints the other one had.
    const bool mode = getRequestedMode();

    if (mode != isFreeModeActive())
    {
        // Must be stored before the loop, since applyToActiveShaper picks its polygon by this
        // flag.
        activeMode.store (mode, std::memory_order_relaxed);

        for (int i = 0; i < numParameters; ++i)
            applyToActiveShaper (i, getLastValue (i));
    }

    // In a graph the parameters' present values win (a preview is driven by its owner).
    if (graph != nullptr)
    {
        for (int i = 0; i < numParameters; ++i)
        {
            const auto& p = getModulatedParameter (i);
            // The target is used rather than the ramp's present value, plus the last modulation
            // offset: 0.25 with an offset of 0.5 puts the breakpoint at 0.75. That sum also
            // becomes the last value of the parameter.
            setBreakpointValue (i, static_cast<double> (p.target + p.fillingReadout().last));
        }
    }

    // Read once, so that both polygons and countInUse agree even if the controller stores another
    // count meanwhile. Coordinates and count must be pending before the prepare() calls, which
    // turn them into targets and jump there.
    const int count = getBreakpointCount();
    symmetricShaper.setPendingCount (count);
    freeShaper.setPendingCount (count);

    // Both stand on their values at once: a new count or mode never glides.
    symmetricShaper.prepare();
    freeShaper.prepare();

    countInUse.store (count, std::memory_order_relaxed);
    publishLivePositions();
}

void WavefoldProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    ShaperEngineProc::processBlock (buffer, midi);
    // Published once per block, so a display sees where the glide stood at the block's end.
    publishLivePositions();
}

void WavefoldProc::shapeSegment (int numChannels, int length, const double* segmentStart) noexcept
{
    const int factor = getOversamplingFactor();
    auto* work = workChannelsAt (segmentStart);

    // The shaper counts oversampled samples: a length of 64 at factor 4 passes 256 samples and
    // advances the glide by 64 steps.
    if (isFreeModeActive())
        freeShaper.shape (work, numChannels, factor, length * factor, getAntialiasingMode());
    else
        symmetricShaper.shape (work, numChannels, factor, length * factor, getAntialiasingMode());
}

//==============================================================================
void WavefoldProc::publishLivePositions() noexcept
{
    // A generic lambda, because the two shapers are separate types without a common base.
    auto publish = [this] (const auto& shaper)
    {
        const auto& f = shaper.getFunction();

        for (size_t i = 0; i < numBreakpointSlots; ++i)
        {
            livePositions[i].store (f.x[i].current, std::memory_order_relaxed);
            livePositions[i + numBreakpointSlots].store (f.y[i].current, std::memory_order_relaxed);
        }
    };

    if (isFreeModeActive())
        publish (freeShaper);
    else
        publish (symmetricShaper);
}

WavefoldProc::BreakpointPosition WavefoldProc::getLivePosition (int slot) const noexcept
{
    const auto i = static_cast<size_t> (std::clamp (slot, 0, numBreakpointSlots - 1));
    // Each coordinate is read whole, but the pair is not one snapshot: x may belong to one block
    // and y to the next.
    return { livePositions[i].load (std::memory_order_relaxed),
             livePositions[i + numBreakpointSlots].load (std::memory_order_relaxed) };
}

void WavefoldProc::followCurveOf (const WavefoldProc& source)
{
    followDisplayedValuesOf (source);
}

double WavefoldProc::evaluatePolygon (double x) const noexcept
{
    // Uses the segment tables as they stand, so during a glide the result lies on the curve of
    // that moment, not on the target curve.
    return isFreeModeActive() ? freeShaper.evaluate (x) : symmetricShaper.evaluate (x);
}

double WavefoldProc::getPendingX (int slot) const noexcept
{
    return isFreeModeActive() ? freeShaper.getPendingX (slot) : symmetricShaper.getPendingX (slot);
}

} // namespace plkv
