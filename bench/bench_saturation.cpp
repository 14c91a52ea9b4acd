#include "engines/SaturationProc.h"
#include "EngineBench.h"

#include <benchmark/benchmark.h>

namespace
{
/** The saturation engine (classic, drive 20 dB, knee "∞") on a stereo 1 kHz sine at -6 dBFS. */
void saturationEngine (benchmark::State& state, int quality, bool linearPhase)
{
    engineBench::runEngine<plkv::SaturationProc> (state, quality, linearPhase, 0.5, [] (plkv::SaturationProc& node)
    {
        node.setRequestedType (plkv::saturationType::classic);
        node.setParameter (plkv::SaturationProc::drive, 20.0);
        node.setParameter (plkv::SaturationProc::kneePositive, 100.0);
        node.setParameter (plkv::SaturationProc::kneeNegative, 100.0);
    });
}

[[maybe_unused]] const bool registered = engineBench::registerAtEveryQuality ("saturationEngine", "", "", saturationEngine);

} // namespace
