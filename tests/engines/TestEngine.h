#pragma once

#include "NodeRig.h"

#include "dsp/FastPow2.h"
#include "dsp/WaveShapeProcessor.h"
#include "engines/ShaperEngineNode.h"

#include <vector>

namespace plkv::test
{

/*  An engine for testing the frame. Its kernel is a ramped gain under the engine's
    antialiasing mode: in mode 2 a gain g gives g (x + x1 + x2) / 3, in mode 0 g x - what every
    real kernel does in its linear range, and what the alignment delay and the compensation
    assume. Two modulatable parameters ramp over 0.05 s like the real engines': 0 is the gain in
    dB, 1 does nothing but is logged. Like the harmonic engine it has both saturator stages.

    Every segment and every applied change point is logged (up to the reserved capacity, so
    logging never allocates).
*/
class TestEngineProc final : public ShaperEngineProc
{
public:
    static constexpr int gainParameter = 0;
    static constexpr int auxParameter = 1;
    static constexpr int numParameters = 2;

    struct Event
    {
        enum Kind
        {
            segment,
            apply
        };

        Kind kind;
        int offset; ///< segment start or change-point offset, base-rate samples in the block
        int index;  ///< parameter index (apply) or segment length (segment)
        double value;
        int numChannels;
    };

    explicit TestEngineProc (NodeConnectionGraph* g, int logCapacity = 100000) : ShaperEngineProc (g, numParameters)
    {
        configureParameter (gainParameter, 40.0f, 0.05f, 0.0f);
        configureParameter (auxParameter, 1.0f, 0.05f, 0.0f);
        log.reserve (static_cast<size_t> (logCapacity));
    }

    using ShaperEngineProc::processBlock;

    void clearLog() noexcept { log.clear(); }

    std::vector<Event> eventsOf (Event::Kind kind) const
    {
        std::vector<Event> out;

        for (const auto& e : log)
            if (e.kind == kind)
                out.push_back (e);

        return out;
    }

    std::vector<Event> appliesOf (int index) const
    {
        std::vector<Event> out;

        for (const auto& e : log)
            if (e.kind == Event::apply && e.index == index)
                out.push_back (e);

        return out;
    }

    using Kernel = WaveShapeProcessor<2, nonlinearFunctions::Passthrough<double>, waveShaperRamps::inputGain>;

    Kernel kernel;
    std::vector<Event> log;

protected:
    void shapeSegment (int numChannels, int length, const double* segmentStart) noexcept override
    {
        record ({ Event::segment, segmentOffset (segmentStart), length, 0.0, numChannels });

        const int factor = getOversamplingFactor();
        kernel.process (getAntialiasingMode(), workChannelsAt (segmentStart), numChannels, length * factor, factor, nullptr);
    }

    void applyParameter (int index, double value) noexcept override
    {
        record ({ Event::apply, getChangePointOffset(), index, value, 0 });

        if (index == gainParameter)
            kernel.setInputGain (fastPow2 (value * dbToLog2Factor));
    }

    void prepareEngine() override { kernel.reset (true); }

private:
    void record (const Event& e) noexcept
    {
        if (log.size() < log.capacity())
            log.push_back (e);
    }
};

//==============================================================================
/** A test engine in a (not rendering) graph at 48 kHz, fed block by block. */
struct EngineRig : NodeRig<TestEngineProc>
{
    explicit EngineRig (bool stereo = true) : NodeRig (stereo, 48000.0) {}
};

} // namespace plkv::test
