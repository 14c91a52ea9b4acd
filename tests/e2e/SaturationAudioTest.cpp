/*
 * Renders test signals through the hosted plug-in with the saturation engine selected and measures
 * what comes out. Both tests hand forEachPreparedQualityAndPhase two callbacks: the first writes
 * the quality, phase mode and drive into the plug-in, the second renders and checks. The fixture's
 * helpers serve the first callback, so a new test needs only its own drive text and measurement.
 */
#include "E2eAudio.h"

#include <cmath>
#include <cstdio>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

// Largest absolute sample from `start` to the end, 0 when `start` is at or past the end. A NaN
// sample is passed over, because std::max keeps `p` when the comparison is false.
double peakOf (const juce::AudioBuffer<float>& x, int channel, int start)
{
    double p = 0.0;

    for (int i = start; i < x.getNumSamples(); ++i)
        p = std::max (p, (double) std::abs (x.getSample (channel, i)));

    return p;
}

class SaturationThroughTheHost : public EngineThroughTheHost
{
protected:
    /** Writes the quality and the linear-phase switch into the plug-in's state, with the
        saturation engine selected, and loads it. */
    void setRenderSettings (int quality, bool linearPhase)
    {
        // A failed ASSERT here leaves only this lambda: the failure is recorded, but the caller
        // carries on.
        editState ([&] (juce::XmlElement& state) {
            auto* params = setRendering (state, quality, linearPhase);
            ASSERT_NE (params, nullptr);
            params->setAttribute ("shapertype", 2);
            ASSERT_NE (state.getChildByName ("saturation"), nullptr) << "the state has no saturation subtree";
        });
    }

    /** Sets "Saturation Drive" as the host automates it. */
    void setDrive (const juce::String& text) { setByText ("Saturation Drive", text); }
};

TEST_P (SaturationThroughTheHost, DrivenSineComesOutSaturatedAtEveryQuality)
{
    forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        setRenderSettings (q.index, linearPhase);
        setDrive ("20");
    },
                                    [&] (const Quality& q, bool linearPhase) {
        const auto sine = renderSine (-6.0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const double fundamental = sine.harmonic (ch, 1);
            const double third = sine.harmonic (ch, 3);
            const double fifth = sine.harmonic (ch, 5);
            const double second = sine.harmonic (ch, 2);
            const double peak = peakOf (sine.output, ch, sine.start);

            if (ch == 0)
                std::printf ("[harmonics] %-6s %s phase: 2nd %.1f dB, 3rd %.1f dB, 5th %.1f dB re fundamental, peak %.3f\n",
                             q.name, phaseName (linearPhase), ratioDb (second, fundamental), ratioDb (third, fundamental),
                             ratioDb (fifth, fundamental), peak);

            EXPECT_GT (fundamental, 0.5) << "channel " << ch;
            EXPECT_GT (third, 0.05 * fundamental) << "channel " << ch;  // odd harmonics above -26 dB
            EXPECT_GT (fifth, 0.01 * fundamental) << "channel " << ch;
            // A curve with f(-x) = -f(x) adds odd harmonics only, so the second must stay under
            // 0.001 of the fundamental, which is -60 dB.
            EXPECT_LT (second, 1.0e-3 * fundamental) << "channel " << ch; // a symmetric curve
            EXPECT_LT (peak, 1.15) << "channel " << ch;
            // Needed beside the peak limit, which a NaN would slip past.
            EXPECT_EQ (testhost::countNonFinite (sine.output), 0);
        }
    });
}

TEST_P (SaturationThroughTheHost, ImpulseArrivesAtTheReportedLatency)
{
    forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        setRenderSettings (q.index, linearPhase);
        setDrive ("0");
    },
                                    [&] (const Quality& q, bool linearPhase) {
        expectImpulseAtTheReportedLatency ("[latency]", q, linearPhase);
    });
}

// Instantiated for VST3 alone; another format runs only once it is added to Values.
INSTANTIATE_TEST_SUITE_P (Formats, SaturationThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
