#include "E2eAudio.h"

#include <cstdio>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

constexpr int tube = 1;  // "shapertype" positions
constexpr int steps = 3;

class TubeStepsThroughTheHost : public EngineThroughTheHost
{
protected:
    /** Selects an engine and the render settings in the plug-in's state (and, for the steps
        engine, a slope) and loads it. */
    void setState (int shaperType, int quality, bool linearPhase, double stepsSlope = 0.0)
    {
        editState ([&] (juce::XmlElement& state) {
            auto* params = setRendering (state, quality, linearPhase);
            ASSERT_NE (params, nullptr);
            params->setAttribute ("shapertype", shaperType);

            ASSERT_NE (state.getChildByName ("tube"), nullptr) << "the state has no tube subtree";
            auto* stepsTree = state.getChildByName ("steps");
            ASSERT_NE (stepsTree, nullptr) << "the state has no steps subtree";
            stepsTree->setAttribute ("stepsslope", stepsSlope);
        });
    }

    /** For every quality and phase: the engine at its defaults, a 1 kHz sine at -6 dBFS through it
        (its 2nd to 5th harmonics printed), and `check (sine, channel, fundamental)` per channel. */
    template <typename Check>
    void forEachSineThroughTheDefaults (int shaperType, const char* engine, Check&& check)
    {
        forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) { setState (shaperType, q.index, linearPhase); },
                                        [&] (const Quality& q, bool linearPhase) {
            const auto sine = renderSine (-6.0);
            EXPECT_EQ (testhost::countNonFinite (sine.output), 0);

            for (int ch = 0; ch < 2; ++ch)
            {
                const double fundamental = sine.harmonic (ch, 1);

                if (ch == 0)
                    std::printf ("[harmonics] %s %-6s %s phase: 2nd %.1f dB, 3rd %.1f dB, 4th %.1f dB, 5th %.1f dB re fundamental %.3f\n",
                                 engine, q.name, phaseName (linearPhase), ratioDb (sine.harmonic (ch, 2), fundamental),
                                 ratioDb (sine.harmonic (ch, 3), fundamental), ratioDb (sine.harmonic (ch, 4), fundamental),
                                 ratioDb (sine.harmonic (ch, 5), fundamental), fundamental);

                check (sine, ch, fundamental);
            }
        });
    }
};

TEST_P (TubeStepsThroughTheHost, TubeAtItsDefaultsAddsEvenAndOddHarmonicsAtEveryQuality)
{
    forEachSineThroughTheDefaults (tube, "tube", [] (const SineResponse& sine, int ch, double fundamental) {
        EXPECT_GT (fundamental, 0.3) << "channel " << ch;
        EXPECT_GT (sine.harmonic (ch, 2), 0.03 * fundamental) << "channel " << ch; // even harmonics above -30 dB
        EXPECT_GT (sine.harmonic (ch, 3), 0.001 * fundamental) << "channel " << ch; // odd ones above -60 dB
        EXPECT_GT (sine.harmonic (ch, 4), 0.0001 * fundamental) << "channel " << ch;
    });
}

TEST_P (TubeStepsThroughTheHost, StepsAtItsDefaultsAddOddHarmonicsOnlyAtEveryQuality)
{
    forEachSineThroughTheDefaults (steps, "steps", [] (const SineResponse& sine, int ch, double fundamental) {
        EXPECT_GT (fundamental, 0.3) << "channel " << ch;
        EXPECT_GT (sine.harmonic (ch, 3), 0.01 * fundamental) << "channel " << ch; // odd harmonics above -40 dB
        EXPECT_GT (sine.harmonic (ch, 5), 0.01 * fundamental) << "channel " << ch;
        EXPECT_LT (sine.harmonic (ch, 2), 1.0e-5 * fundamental) << "channel " << ch; // a symmetric staircase
        EXPECT_LT (sine.harmonic (ch, 4), 1.0e-5 * fundamental) << "channel " << ch;
    });
}

TEST_P (TubeStepsThroughTheHost, ImpulseThroughTheStraightStaircaseArrivesAtTheReportedLatency)
{
    // Slope 1: the staircase is y = x.
    forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) { setState (steps, q.index, linearPhase, 1.0); },
                                    [&] (const Quality& q, bool linearPhase) {
        expectImpulseAtTheReportedLatency ("[latency] steps", q, linearPhase);
    });
}

INSTANTIATE_TEST_SUITE_P (Formats, TubeStepsThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
