#pragma once

#include "NodeRig.h"

#include "engines/WavefoldProc.h"

#include <utility>
#include <vector>

namespace plkv::test
{

/** The wavefold node's rig, with the product's knee on the output stage. */
struct WavefoldRig : NodeRig<WavefoldProc>
{
    using Point = std::pair<double, double>;

    explicit WavefoldRig (bool stereo = true, double rate = 44100.0) : NodeRig (stereo, rate)
    {
        // The product's knee ("clippostknee" 0, clamped to 0.001 dB): the output stage clips
        // just below 1 and leaves everything under it alone.
        engine.outputStage.setKneeDb (kneeRangeLowerDb);
    }

    /** Breakpoints as the controller sends them: x and y of each, then the count. */
    void setBreakpoints (const std::vector<Point>& points)
    {
        for (size_t i = 0; i < points.size() && i < WavefoldProc::numBreakpointSlots; ++i)
        {
            engine.setParameter (static_cast<int> (i), points[i].first);
            engine.setParameter (WavefoldProc::numBreakpointSlots + static_cast<int> (i), points[i].second);
        }

        engine.setBreakpointCount (static_cast<int> (points.size()));
    }
};

} // namespace plkv::test
