#include "E2eSupport.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
using testhost::FormatKind;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Quality
{
    int index; // stored position of "renderquality"
    const char* name;
};

constexpr Quality qualities[] = { { 2, "naive" }, { 1, "high" }, { 0, "higher" }, { 3, "max" } };

/** Amplitude of the component at frequency f over whole periods of x (f * length / rate whole). */
double amplitudeAt (const juce::AudioBuffer<float>& x, int channel, int start, int length, double f)
{
    double re = 0.0, im = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * f * i / rate;
        const double v = x.getSample (channel, start + i);
        re += v * std::cos (phase);
        im += v * std::sin (phase);
    }

    return 2.0 * std::hypot (re, im) / length;
}

class WavefoldThroughTheHost : public e2e::HostedPluginTest
{
protected:
    /** Loads a state with the quality and the linear-phase switch and, with `folding`, the wavefold
        engine selected and its two breakpoints moved to the folding polygon (0.5, 1), (1, -1). */
    void loadState (int quality, bool linearPhase, bool folding)
    {
        const auto bytes = host->getPluginState();
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr) << "the state is not XML";

        auto* params = xml->getChildByName ("params");
        ASSERT_NE (params, nullptr);
        params->setAttribute ("renderquality", quality);
        params->setAttribute ("linphaseprocessing", linearPhase ? 1 : 0);

        auto* wavefold = xml->getChildByName ("wavefold");
        ASSERT_NE (wavefold, nullptr) << "the state has no wavefold subtree";
        auto* list = wavefold->getChildByName ("breakpointlist");
        ASSERT_NE (list, nullptr);
        ASSERT_EQ (list->getNumChildElements(), 2);

        if (folding)
        {
            params->setAttribute ("shapertype", 4);
            list->getChildElement (0)->setAttribute ("xp", 0.5);
            list->getChildElement (0)->setAttribute ("yp", 1.0);
            list->getChildElement (1)->setAttribute ("xp", 1.0);
            list->getChildElement (1)->setAttribute ("yp", -1.0);
        }

        const auto text = xml->toString();
        juce::String error;
        ASSERT_TRUE (host->setPluginState (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), error)) << error;
        testhost::pumpMessages (150);
    }

    /** Sets "Shaper Type" to "wavefold" as the host automates it. */
    void selectWavefold()
    {
        auto* type = host->findParameter ("Shaper Type");
        ASSERT_NE (type, nullptr);
        host->setParameter (*type, type->getValueForText ("wavefold"));
    }

    /** The "shapertype" of the plug-in's saved state (-1 when it has none). */
    int savedShaperType()
    {
        const auto xml = juce::parseXML (host->getPluginState().toString());
        const auto* params = xml == nullptr ? nullptr : xml->getChildByName ("params");
        return params == nullptr ? -1 : params->getIntAttribute ("shapertype", -1);
    }

    void prepare()
    {
        testhost::RenderSettings settings;
        settings.sampleRate = rate;
        settings.blocks = testhost::BlockPattern (blockSize);
        settings.channels = 2;
        settings.settleMilliseconds = 200;
        juce::String error;
        ASSERT_TRUE (host->prepare (settings, error)) << error;
    }

    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input)
    {
        testhost::BlockPattern blocks (blockSize);
        testhost::RenderStats stats;
        return host->render (input, blocks, stats);
    }
};

TEST_P (WavefoldThroughTheHost, DefaultPolygonKeepsAQuietSineClean)
{
    for (const auto& q : qualities)
    {
        for (const bool linearPhase : { false, true })
        {
            SCOPED_TRACE (std::string (q.name) + (linearPhase ? ", linear phase" : ", minimum phase"));
            loadState (q.index, linearPhase, false);
            selectWavefold();
            prepare();

            if (HasFatalFailure())
                return;

            ASSERT_EQ (savedShaperType(), 4) << "the host's write did not select the wavefold engine";
            const int length = (int) rate;
            const auto output = render (testhost::makeSine (2, length, rate, 1000.0, -20.0));
            const int start = length / 2, span = length / 2;
            EXPECT_EQ (testhost::countNonFinite (output), 0);

            for (int ch = 0; ch < 2; ++ch)
            {
                const double fundamental = amplitudeAt (output, ch, start, span, 1000.0);
                EXPECT_NEAR (fundamental, 0.1, 0.002) << "channel " << ch;

                double loudest = 0.0;

                for (int h = 2; h <= 9; ++h)
                    loudest = std::max (loudest, amplitudeAt (output, ch, start, span, 1000.0 * h));

                if (ch == 0)
                    std::printf ("[wavefold clean] %-6s %s phase: loudest harmonic %.1f dB re fundamental\n", q.name,
                                 linearPhase ? "linear " : "minimum", 20.0 * std::log10 (loudest / fundamental));

                EXPECT_LT (loudest, 1.0e-4 * fundamental) << "channel " << ch; // below -80 dB
            }
        }
    }
}

TEST_P (WavefoldThroughTheHost, ImpulseArrivesAtTheReportedLatency)
{
    for (const auto& q : qualities)
    {
        for (const bool linearPhase : { false, true })
        {
            SCOPED_TRACE (std::string (q.name) + (linearPhase ? ", linear phase" : ", minimum phase"));
            loadState (q.index, linearPhase, false);
            selectWavefold();
            prepare();

            if (HasFatalFailure())
                return;

            constexpr int position = 1000;
            const auto output = render (testhost::makeImpulse (2, 8192, -20.0, position));
            const int latency = host->latencySamples();

            int peakIndex = 0;

            for (int i = 0; i < output.getNumSamples(); ++i)
                if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, peakIndex)))
                    peakIndex = i;

            const int delay = peakIndex - position;
            std::printf ("[wavefold latency] %-6s %s phase: reported %d, impulse peak after %d samples\n", q.name,
                         linearPhase ? "linear " : "minimum", latency, delay);

            if (linearPhase || q.index == 2)
                EXPECT_EQ (delay, latency);
            else
                EXPECT_LE (std::abs (delay - latency), 1) << "delay " << delay << ", latency " << latency;

            EXPECT_EQ (latency == 0, q.index == 2);
        }
    }
}

TEST_P (WavefoldThroughTheHost, FoldingPolygonPutsTheThirdHarmonicAboveTheFundamental)
{
    for (const auto& q : qualities)
    {
        for (const bool linearPhase : { false, true })
        {
            SCOPED_TRACE (std::string (q.name) + (linearPhase ? ", linear phase" : ", minimum phase"));
            loadState (q.index, linearPhase, true);
            prepare();

            if (HasFatalFailure())
                return;

            const int length = (int) rate;
            const auto output = render (testhost::makeSine (2, length, rate, 1000.0, 0.0));
            const int start = length / 2, span = length / 2;
            EXPECT_EQ (testhost::countNonFinite (output), 0);

            for (int ch = 0; ch < 2; ++ch)
            {
                const double fundamental = amplitudeAt (output, ch, start, span, 1000.0);
                const double third = amplitudeAt (output, ch, start, span, 3000.0);
                const double ratioDb = 20.0 * std::log10 (third / fundamental);

                if (ch == 0)
                    std::printf ("[wavefold fold] %-6s %s phase: 3rd harmonic %+.2f dB re fundamental\n", q.name,
                                 linearPhase ? "linear " : "minimum", ratioDb);

                EXPECT_NEAR (ratioDb, 7.6, 0.5) << "channel " << ch;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, WavefoldThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
