#include "filters/FilterFactory.h"
#include "BenchSupport.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 512;

const plkv::TornelFilterFactory& factory()
{
    static const plkv::TornelFilterFactory instance;
    return instance;
}

std::unique_ptr<plkv::Filter> prepared (int type, double poles)
{
    auto f = factory().create (type);
    f->frequency = 1000.0;
    f->gainDb = 6.0;
    f->bandwidth = 1.0;
    f->slope = 24.0;
    f->bass = 0.3;
    f->setPoles (poles);
    f->setNumChannels (2);
    f->setSampleRate (48000.0);
    return f;
}

/** A stereo block through one type's cascade, at 48 kHz; per sample frame (both channels).
    Arguments: type (menu position), pole count (17: the tilt's high-order variant), gliding (0: a
    fixed design; 1: a new design every block with the coefficients ramping over the whole block). */
void filterCascade (benchmark::State& state)
{
    const auto type = static_cast<int> (state.range (0));
    const auto poles = static_cast<double> (state.range (1));
    const bool gliding = state.range (2) != 0;

    auto f = prepared (type, poles);
    state.SetLabel (f->getName());

    if (gliding)
        f->setRampLength (blockSize);

    const auto input = testSignals::noise (blockSize, 42, 0.5);
    juce::AudioBuffer<double> buffer (2, blockSize);
    bool flip = false;

    for (auto _ : state)
    {
        if (gliding)
        {
            f->gainDb = (flip = ! flip) ? 5.0 : 6.0;
            f->bass = flip ? 0.3 : 0.4;
            f->dirty = true;
        }

        buffer.copyFrom (0, 0, input.data(), blockSize);
        buffer.copyFrom (1, 0, input.data(), blockSize);
        f->processBlock (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

void cascadeArguments (benchmark::internal::Benchmark* b)
{
    for (const int gliding : { 0, 1 })
    {
        for (int type = 0; type < 8; ++type)
            for (const int poles : { 2, 8, 16 })
                b->Args ({ type, poles, gliding });

        b->Args ({ 7, 17, gliding }); // high-order tilt

        for (int type = 8; type < plkv::TornelFilterFactory::numTypes; ++type)
            b->Args ({ type, 2, gliding }); // the pole count does not apply
    }
}

/** One design (the band node designs once per control step while a parameter moves); time per
    design. Arguments: type, pole count. */
void filterDesign (benchmark::State& state)
{
    const auto type = static_cast<int> (state.range (0));
    auto f = prepared (type, static_cast<double> (state.range (1)));
    state.SetLabel (f->getName());
    bool flip = false;

    for (auto _ : state)
    {
        f->gainDb = (flip = ! flip) ? 5.0 : 6.0;
        f->bass = flip ? 0.3 : 0.4;
        f->slope = flip ? 24.0 : 25.0;
        f->design();
        benchmark::ClobberMemory();
    }
}

void designArguments (benchmark::internal::Benchmark* b)
{
    for (int type = 0; type < 8; ++type)
        for (const int poles : { 2, 16 })
            b->Args ({ type, poles });

    b->Args ({ 7, 17 });

    for (int type = 8; type < plkv::TornelFilterFactory::numTypes; ++type)
        b->Args ({ type, 2 });
}
/** One design of a 16-pole peak of +40 dB and 0.05 octaves at 48 kHz, centred at range(0) per
    mille of the sample rate: at 400 its roots stay below 0.45 fs; from 450 on they reach the
    Nyquist frequency, where the design also checks its matched image against the prototype's
    largest level (at 490 the bilinear image replaces it). */
void peakDesignNearNyquist (benchmark::State& state)
{
    auto f = prepared (2, 16.0);
    f->frequency = 48.0 * static_cast<double> (state.range (0));
    f->bandwidth = 0.05;
    bool flip = false;

    for (auto _ : state)
    {
        f->gainDb = (flip = ! flip) ? 39.0 : 40.0;
        f->design();
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (filterCascade)->Apply (cascadeArguments);
BENCHMARK (filterDesign)->Apply (designArguments);
BENCHMARK (peakDesignNearNyquist)->Arg (400)->Arg (460)->Arg (490)->ArgName ("permille");
