#include "E2eAudio.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

constexpr int tube = 1;  // "shapertype" positions
constexpr int steps = 3;

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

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

    struct Harmonics
    {
        double fundamental, second, third, fourth, fifth;
    };

    /** A 1 kHz sine at -6 dBFS through the plug-in; the harmonics of the second half. */
    Harmonics harmonicsOfASine (int channel)
    {
        const int length = (int) rate;
        const auto output = render (testhost::makeSine (2, length, rate, 1000.0, -6.0));
        EXPECT_EQ (testhost::countNonFinite (output), 0);

        const int start = length / 2, span = length / 2;
        return { amplitudeAt (output, channel, start, span, 1000.0), amplitudeAt (output, channel, start, span, 2000.0),
                 amplitudeAt (output, channel, start, span, 3000.0), amplitudeAt (output, channel, start, span, 4000.0),
                 amplitudeAt (output, channel, start, span, 5000.0) };
    }
};

TEST_P (TubeStepsThroughTheHost, TubeAtItsDefaultsAddsEvenAndOddHarmonicsAtEveryQuality)
{
    forEachQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        setState (tube, q.index, linearPhase);
        prepare();

        if (HasFatalFailure())
            return;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto h = harmonicsOfASine (ch);

            if (ch == 0)
                std::printf ("[harmonics] tube %-6s %s phase: 2nd %.1f dB, 3rd %.1f dB, 4th %.1f dB re fundamental %.3f\n",
                             q.name, linearPhase ? "linear " : "minimum", dB (h.second / h.fundamental),
                             dB (h.third / h.fundamental), dB (h.fourth / h.fundamental), h.fundamental);

            EXPECT_GT (h.fundamental, 0.3) << "channel " << ch;
            EXPECT_GT (h.second, 0.03 * h.fundamental) << "channel " << ch; // even harmonics above -30 dB
            EXPECT_GT (h.third, 0.001 * h.fundamental) << "channel " << ch; // odd ones above -60 dB
            EXPECT_GT (h.fourth, 0.0001 * h.fundamental) << "channel " << ch;
        }
    });
}

TEST_P (TubeStepsThroughTheHost, StepsAtItsDefaultsAddOddHarmonicsOnlyAtEveryQuality)
{
    forEachQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        setState (steps, q.index, linearPhase);
        prepare();

        if (HasFatalFailure())
            return;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto h = harmonicsOfASine (ch);

            if (ch == 0)
                std::printf ("[harmonics] steps %-6s %s phase: 2nd %.1f dB, 3rd %.1f dB, 4th %.1f dB, 5th %.1f dB re fundamental %.3f\n",
                             q.name, linearPhase ? "linear " : "minimum", dB (h.second / h.fundamental),
                             dB (h.third / h.fundamental), dB (h.fourth / h.fundamental), dB (h.fifth / h.fundamental), h.fundamental);

            EXPECT_GT (h.fundamental, 0.3) << "channel " << ch;
            EXPECT_GT (h.third, 0.01 * h.fundamental) << "channel " << ch; // odd harmonics above -40 dB
            EXPECT_GT (h.fifth, 0.01 * h.fundamental) << "channel " << ch;
            EXPECT_LT (h.second, 1.0e-5 * h.fundamental) << "channel " << ch; // a symmetric staircase
            EXPECT_LT (h.fourth, 1.0e-5 * h.fundamental) << "channel " << ch;
        }
    });
}

TEST_P (TubeStepsThroughTheHost, ImpulseThroughTheStraightStaircaseArrivesAtTheReportedLatency)
{
    forEachQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        setState (steps, q.index, linearPhase, 1.0); // slope 1: the staircase is y = x
        prepare();

        if (HasFatalFailure())
            return;

        expectImpulseAtTheReportedLatency ("[latency] steps", q, linearPhase);
    });
}

INSTANTIATE_TEST_SUITE_P (Formats, TubeStepsThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
