#include "engines/StepsProc.h"
#include "engines/TubeProc.h"
#include "EngineBench.h"

#include <benchmark/benchmark.h>

namespace
{
using engineBench::registerAtEveryQuality;
using engineBench::runEngine;

/** The tube engine at its defaults (D 50, F 25) on a -6 dBFS sine. */
void tubeDefaults (benchmark::State& state, int quality, bool linearPhase)
{
    runEngine<plkv::TubeProc> (state, quality, linearPhase, 0.5, [] (plkv::TubeProc&) {});
}

/** The tube engine at D 100 on a sine of 1e-6: the arguments hardly move, so the antialiased
    kernels take their fallbacks (the costliest path). */
void tubeD100Tiny (benchmark::State& state, int quality, bool linearPhase)
{
    runEngine<plkv::TubeProc> (state, quality, linearPhase, 1.0e-6, [] (plkv::TubeProc& n) { n.setParameter (plkv::TubeProc::distortion, 100.0); });
}

/** The steps engine (slope 0) on a -6 dBFS sine at level exponent n and skew. */
void stepsEngine (benchmark::State& state, int quality, bool linearPhase, double n, double skew)
{
    runEngine<plkv::StepsProc> (state, quality, linearPhase, 0.5, [n, skew] (plkv::StepsProc& node)
    {
        node.setParameter (plkv::StepsProc::levelExponent, n);
        node.setParameter (plkv::StepsProc::skew, skew);
    });
}

[[maybe_unused]] const bool registered[] = {
    registerAtEveryQuality ("tubeDefaults", "", "", tubeDefaults),
    registerAtEveryQuality ("tubeD100Tiny", "", "", tubeD100Tiny),
    registerAtEveryQuality ("stepsEngine", "n3_skew03_", "", stepsEngine, 3.0, 0.3),
    registerAtEveryQuality ("stepsEngine", "n3_skew07_", "", stepsEngine, 3.0, 0.7),
    registerAtEveryQuality ("stepsEngine", "n24_skew03_", "", stepsEngine, 24.0, 0.3),
    registerAtEveryQuality ("stepsEngine", "n24_skew07_", "", stepsEngine, 24.0, 0.7),
};

} // namespace
