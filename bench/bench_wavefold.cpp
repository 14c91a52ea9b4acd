#include "engines/WavefoldProc.h"
#include "EngineBench.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using engineBench::sampleRate;

/** The wavefold engine with the folding polygon (0.5, 1), (1, -1), symmetric, on a stereo 1 kHz
    sine at 0 dBFS. With `gliding`, both breakpoints' x and y are modulated by a 0.3 Hz sine on
    their modulation inputs, so the polygon glides all the time (a new change point every control
    step, the tables rebuilt every input sample); otherwise the modulation inputs are open. */
void wavefoldEngine (benchmark::State& state, int quality, bool linearPhase, bool gliding)
{
    constexpr int numChannels = 2 + plkv::WavefoldProc::numParameters;
    juce::AudioBuffer<double> source (numChannels, engineBench::blockSize * 480);
    source.clear();

    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t);
        const double slow = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.3 * t);
        source.setSample (0, i, tone);
        source.setSample (1, i, tone);

        for (const int ch : { 2, 3, 10, 11 })
            source.setSample (ch, i, slow);
    }

    const uint64_t modulated = gliding ? (1u << 2) | (1u << 3) | (1u << 10) | (1u << 11) : 0u;

    engineBench::runEngine<plkv::WavefoldProc> (state, quality, linearPhase, source, modulated, [] (plkv::WavefoldProc& node)
    {
        node.setParameter (0, 0.5);
        node.setParameter (1, 1.0);
        node.setParameter (8, 1.0);
        node.setParameter (9, -1.0);
        node.setBreakpointCount (2);
        node.outputStage.setKneeDb (plkv::kneeRangeLowerDb);
    });
}

[[maybe_unused]] const bool registered[] = {
    engineBench::registerAtEveryQuality ("wavefoldEngine", "", "", wavefoldEngine, false),
    engineBench::registerAtEveryQuality ("wavefoldEngine", "", "_gliding", wavefoldEngine, true),
};

} // namespace
