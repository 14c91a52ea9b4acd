// The product's quality table hands the engines their antialiasing kernels: through the product,
// each engine's largest alias at "high" and "max" lies far below what the same oversampling
// factor leaves with the kernels' plain mode. (The engine tests take the engines' own table, so
// only this path sees the product's.)

#include "ProductTestSupport.h"

#include "HostRender.h"
#include "support/AliasFigure.h"

#include <cstdio>
#include <functional>

namespace
{
using namespace plkv::test;
namespace renderQuality = plkv::renderQuality;

constexpr double aliasRate = 44100.0;
constexpr int aliasBlock = 1024;
constexpr int fftLength = 32768;
constexpr int toneBin = 3715; // 4999.7 Hz

struct AntialiasingPath : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
};

/** An operating point at which oversampling alone leaves aliases well above the floor. */
struct AliasingPoint
{
    const char* name;
    int engine;
    double amplitude;
    std::function<void (TornelAudioProcessor&)> setUp;
};

/** The aliasing figure of the tone through the product at a quality (minimum phase): 0.3 s of
    settling, then the analysed samples. With plainKernels the engine is switched to the kernels'
    plain mode at the same factor once prepared. */
double aliasingFigure (const AliasingPoint& point, int quality, bool plainKernels)
{
    TornelAudioProcessor p;
    hostWrite (p, "Shaper Type", point.engine);
    hostWrite (p, "Quality", quality);
    point.setUp (p);
    p.setRateAndBufferSizeDetails (aliasRate, aliasBlock);
    p.prepareToPlay (aliasRate, aliasBlock);

    auto* engine = p.getEngine (point.engine);
    EXPECT_EQ (engine->getOversamplingFactor(), plkv::engineSettingsForQuality (quality, false, false).factor);

    if (plainKernels)
    {
        auto plain = engine->getEngineSettings();
        plain.antialiasingMode = plkv::antialiasingMode::naive;
        engine->applyEngineSettings (plain);
    }

    const int settle = static_cast<int> (0.3 * aliasRate);
    const auto input = sine (point.amplitude, toneBin * aliasRate / fftLength, aliasRate, settle + fftLength);
    HostRenderOptions options;
    options.blockSize = aliasBlock;
    const auto out = renderLikeAHost (p, input, options);

    return testSignals::largestNonHarmonicDb (out, static_cast<size_t> (settle), fftLength, toneBin);
}
} // namespace

TEST_F (AntialiasingPath, EveryEnginesAliasesAtHighAndMaxLieFarBelowThePlainKernelsAtTheSameFactor)
{
    const AliasingPoint points[] = {
        { "saturation, drive 30 dB", plkv::shaperType::saturation, 0.5, [] (TornelAudioProcessor& p) { hostWrite (p, "Saturation Drive", 30.0); } },
        { "tube, distortion and floor 100 %", plkv::shaperType::tube, 0.5,
          [] (TornelAudioProcessor& p)
          {
              hostWrite (p, "Tube Distortion", 100.0);
              hostWrite (p, "Tube Floor", 100.0);
          } },
        { "steps, its defaults", plkv::shaperType::steps, 0.5, [] (TornelAudioProcessor&) {} },
        { "harmonic h1 + h8, classic post-clip", plkv::shaperType::harmonic, 0.5,
          [] (TornelAudioProcessor& p)
          {
              hostWrite (p, "Harmonic Level 8", 0.0);
              hostWrite (p, "Harmonic Post-Clip", plkv::saturatorType::classic);
              hostWrite (p, "Harmonic Post-Clip Knee", 20.0);
          } },
        { "wavefold, folding polygon", plkv::shaperType::wavefold, 1.0,
          [] (TornelAudioProcessor& p)
          {
              hostWrite (p, "Wavefold X1", 0.5);
              hostWrite (p, "Wavefold Y1", 1.0);
              hostWrite (p, "Wavefold X2", 1.0);
              hostWrite (p, "Wavefold Y2", -1.0);
          } },
    };

    for (const auto& point : points)
    {
        for (const int quality : { renderQuality::high, renderQuality::max })
        {
            SCOPED_TRACE (std::string (point.name) + (quality == renderQuality::high ? ", high" : ", max"));
            const double product = aliasingFigure (point, quality, false);
            const double plain = aliasingFigure (point, quality, true);

            std::printf ("[aliasing] %-38s %-4s %.1f dB through the product, %.1f dB with the plain kernels\n", point.name,
                         quality == renderQuality::high ? "high" : "max", product, plain);
            EXPECT_LT (product, plain - 15.0);
        }
    }
}
