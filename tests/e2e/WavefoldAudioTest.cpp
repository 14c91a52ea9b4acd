/*
 * Plays sines and impulses through the built VST3 with its wavefold engine selected, at each
 * quality and in both phase modes. Every test hands two steps to a shared loop: the first puts the
 * plug-in into the wanted state, the second renders and measures. The engine is reached by two
 * routes, a host write to "Shaper Type" or an edited state that also moves the breakpoints.
 * Harmonics relative to the fundamental then tell whether the curve leaves the signal straight or
 * folds it.
 */
#include "E2eAudio.h"

#include <algorithm>
#include <cstdio>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

class WavefoldThroughTheHost : public EngineThroughTheHost
{
protected:
    /** Loads a state with the quality and the linear-phase switch and, with `folding`, the wavefold
        engine selected and its two breakpoints moved to the folding polygon (0.5, 1), (1, -1). */
    void loadState (int quality, bool linearPhase, bool folding)
    {
        // The assertions in this lambda return from the lambda only, not from the test that called
        // loadState.
        editState ([&] (juce::XmlElement& state) {
            auto* params = setRendering (state, quality, linearPhase);
            ASSERT_NE (params, nullptr);

            auto* wavefold = state.getChildByName ("wavefold");
            ASSERT_NE (wavefold, nullptr) << "the state has no wavefold subtree";
            auto* list = wavefold->getChildByName ("breakpointlist");
            ASSERT_NE (list, nullptr);
            // The edits below address the breakpoints by position, so the list must hold exactly
            // the two default entries.
            ASSERT_EQ (list->getNumChildElements(), 2);

            if (folding)
            {
                // 4 is the position of "wavefold" in "shapertype", the same number the clean-sine
                // test reads back after choosing the engine by its text.
                params->setAttribute ("shapertype", 4);
                list->getChildElement (0)->setAttribute ("xp", 0.5);
                list->getChildElement (0)->setAttribute ("yp", 1.0);
                list->getChildElement (1)->setAttribute ("xp", 1.0);
                list->getChildElement (1)->setAttribute ("yp", -1.0);
            }
        });
    }

    /** Sets "Shaper Type" to "wavefold" as the host automates it. */
    void selectWavefold() { setByText ("Shaper Type", "wavefold"); }

    /** The "shapertype" of the plug-in's saved state (-1 when it has none). */
    int savedShaperType()
    {
        // Asks the plug-in for a fresh state each time, so the answer reflects what a save would
        // hold at this moment.
        const auto xml = juce::parseXML (host->getPluginState().toString());
        const auto* params = xml == nullptr ? nullptr : xml->getChildByName ("params");
        return params == nullptr ? -1 : params->getIntAttribute ("shapertype", -1);
    }

};

TEST_P (WavefoldThroughTheHost, DefaultPolygonKeepsAQuietSineClean)
{
    forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        // The state goes in first and the host's write follows; in the other order the loaded
        // state would replace the selection.
        loadState (q.index, linearPhase, false);
        selectWavefold();
    },
                                    [&] (const Quality& q, bool linearPhase) {
        ASSERT_EQ (savedShaperType(), 4) << "the host's write did not select the wavefold engine";
        const auto sine = renderSine (-20.0);
        EXPECT_EQ (testhost::countNonFinite (sine.output), 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const double fundamental = sine.harmonic (ch, 1);
            // -20 dBFS is an amplitude of 0.1, so the default polygon has to pass the level
            // unchanged to within 2 percent.
            EXPECT_NEAR (fundamental, 0.1, 0.002) << "channel " << ch;

            double loudest = 0.0;

            for (int h = 2; h <= 9; ++h)
                loudest = std::max (loudest, sine.harmonic (ch, h));

            if (ch == 0)
                std::printf ("[wavefold clean] %-6s %s phase: loudest harmonic %.1f dB re fundamental\n", q.name,
                             phaseName (linearPhase), ratioDb (loudest, fundamental));

            EXPECT_LT (loudest, 1.0e-4 * fundamental) << "channel " << ch; // below -80 dB
        }
    });
}

TEST_P (WavefoldThroughTheHost, ImpulseArrivesAtTheReportedLatency)
{
    forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        loadState (q.index, linearPhase, false);
        selectWavefold();
    },
                                    [&] (const Quality& q, bool linearPhase) {
        expectImpulseAtTheReportedLatency ("[wavefold latency]", q, linearPhase);
    });
}

TEST_P (WavefoldThroughTheHost, FoldingPolygonPutsTheThirdHarmonicAboveTheFundamental)
{
    forEachPreparedQualityAndPhase ([&] (const Quality& q, bool linearPhase) { loadState (q.index, linearPhase, true); },
                                    [&] (const Quality& q, bool linearPhase) {
        // A full-scale sine is needed here: its peaks reach x = 1 and so run through the whole
        // falling segment.
        const auto sine = renderSine (0.0);
        EXPECT_EQ (testhost::countNonFinite (sine.output), 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const double ratio = ratioDb (sine.harmonic (ch, 3), sine.harmonic (ch, 1));

            if (ch == 0)
                std::printf ("[wavefold fold] %-6s %s phase: 3rd harmonic %+.2f dB re fundamental\n", q.name,
                             phaseName (linearPhase), ratio);

            // With straight lines from the origin through both points, mirrored for negative
            // input, the fundamental comes to about 0.35 and the 3rd harmonic to about 0.83. Their
            // ratio of 2.39 is 7.6 dB.
            EXPECT_NEAR (ratio, 7.6, 0.5) << "channel " << ch;
        }
    });
}

INSTANTIATE_TEST_SUITE_P (Formats, WavefoldThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
