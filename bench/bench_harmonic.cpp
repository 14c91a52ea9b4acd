#include "engines/HarmonicProc.h"
#include "EngineBench.h"

#include <benchmark/benchmark.h>

namespace
{
/** The harmonic engine with all eight harmonics on (0 dB down to -21 dB, the 5th inverted) and
    both stages "classic" (knee 6 dB; or no stages, to see the polynomial's own share) on a stereo
    1 kHz sine at -6 dBFS. */
void harmonicEngine (benchmark::State& state, int quality, bool linearPhase, bool stages = true)
{
    engineBench::runEngine<plkv::HarmonicProc> (state, quality, linearPhase, 0.5, [stages] (plkv::HarmonicProc& node)
    {
        for (int i = 0; i < plkv::HarmonicProc::numHarmonics; ++i)
            node.setParameter (i, -3.0 * i);

        node.setParameter (plkv::HarmonicProc::firstPhaseParameter + 4, 1.0);

        for (auto* stage : { &node.inputStage, &node.outputStage })
        {
            stage->setRequestedType (stages ? plkv::saturatorType::classic : plkv::saturatorType::off);
            stage->setKneeDb (6.0f);
        }
    });
}

[[maybe_unused]] const bool registered = engineBench::registerAtEveryQuality ("harmonicEngine", "", "", harmonicEngine, true);

} // namespace

BENCHMARK_CAPTURE (harmonicEngine, naive_noStages, plkv::renderQuality::naive, false, false);
BENCHMARK_CAPTURE (harmonicEngine, max_minimumPhase_noStages, plkv::renderQuality::max, false, false);
