#include "E2eAudio.h"

#include <cmath>
#include <cstdio>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

class HarmonicThroughTheHost : public EngineThroughTheHost
{
protected:
    /** Writes the engine, the quality and the linear-phase switch into the plug-in's state, with the
        DC removal off, and loads it. */
    void loadRenderSettings (int shaperType, int quality, bool linearPhase)
    {
        editState ([&] (juce::XmlElement& state) {
            auto* params = setRendering (state, quality, linearPhase);
            ASSERT_NE (params, nullptr);
            params->setAttribute ("shapertype", shaperType);
            params->setAttribute ("dckillerfreq", static_cast<double> (0.4f)); // DC removal "off": the engine alone
            ASSERT_NE (state.getChildByName ("harmonic"), nullptr) << "the state has no harmonic subtree";
        });
    }
};

// x + T2 (x) for x = a sin: the 2nd harmonic of 2 x^2 has amplitude a^2, so for a at -6 dBFS it
// lies 6 dB below the fundamental.
TEST_P (HarmonicThroughTheHost, SecondHarmonicAt0dBComesOut6dBBelowTheFundamentalAtEveryQuality)
{
    forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        // Start from the saturation engine, so that the host's "Shaper Type" write is what
        // brings the harmonic engine in.
        loadRenderSettings (2, q.index, linearPhase);
        setByText ("Shaper Type", "harmonic");
        setByText ("Harmonic Level 2", "0");
    },
                                    [&] (const Quality& q, bool linearPhase) {
        const auto sine = renderSine (-6.0, (int) rate / 2);

        for (int ch = 0; ch < 2; ++ch)
        {
            const double fundamental = sine.harmonic (ch, 1);
            const double third = sine.harmonic (ch, 3);
            const double secondDb = ratioDb (sine.harmonic (ch, 2), fundamental);

            if (ch == 0)
                std::printf ("[harmonic] %-6s %s phase: fundamental %.4f, 2nd %.3f dB, 3rd %.1f dB re fundamental\n", q.name,
                             phaseName (linearPhase), fundamental, secondDb, ratioDb (third, fundamental));

            EXPECT_NEAR (20.0 * std::log10 (fundamental), -6.0, 0.05) << "channel " << ch;
            EXPECT_NEAR (secondDb, -6.0, 0.2) << "channel " << ch;
            EXPECT_LT (third, 1.0e-3 * fundamental) << "channel " << ch;
            EXPECT_EQ (testhost::countNonFinite (sine.output), 0);
        }
    });
}

TEST_P (HarmonicThroughTheHost, ImpulseThroughTheDefaultsArrivesAtTheReportedLatency)
{
    forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) { loadRenderSettings (0, q.index, linearPhase); },
                                    [&] (const Quality& q, bool linearPhase) {
        const auto output = expectImpulseAtTheReportedLatency ("[latency]", q, linearPhase);

        if (q.index == 2)
        {
            EXPECT_NEAR (output.getSample (0, 1000), 0.1f, 1.0e-6f); // the fundamental alone passes it at once
        }
    });
}

INSTANTIATE_TEST_SUITE_P (Formats, HarmonicThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
