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

class HarmonicThroughTheHost : public e2e::HostedPluginTest
{
protected:
    /** Writes the engine, the quality and the linear-phase switch into the plug-in's state and
        loads it. */
    void loadRenderSettings (int shaperType, int quality, bool linearPhase)
    {
        const auto bytes = host->getPluginState();
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr) << "the state is not XML";

        auto* params = xml->getChildByName ("params");
        ASSERT_NE (params, nullptr);
        params->setAttribute ("shapertype", shaperType);
        params->setAttribute ("renderquality", quality);
        params->setAttribute ("linphaseprocessing", linearPhase ? 1 : 0);
        ASSERT_NE (xml->getChildByName ("harmonic"), nullptr) << "the state has no harmonic subtree";

        const auto text = xml->toString();
        juce::String error;
        ASSERT_TRUE (host->setPluginState (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), error)) << error;
        testhost::pumpMessages (150);
    }

    /** Sets a parameter by its name to the value of a text, as the host automates it. */
    void setByText (const juce::String& name, const juce::String& text)
    {
        auto* p = host->findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        host->setParameter (*p, p->getValueForText (text));
    }

    /** Prepares with 200 ms of silent blocks and message loop, in which host writes reach the
        state, the graph is rewired and rebuilt and the level ramps run out. */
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

// x + T2 (x) for x = a sin: the 2nd harmonic of 2 x^2 has amplitude a^2, so for a at -6 dBFS it
// lies 6 dB below the fundamental.
TEST_P (HarmonicThroughTheHost, SecondHarmonicAt0dBComesOut6dBBelowTheFundamentalAtEveryQuality)
{
    for (const auto& q : qualities)
    {
        for (const bool linearPhase : { false, true })
        {
            SCOPED_TRACE (std::string (q.name) + (linearPhase ? ", linear phase" : ", minimum phase"));

            // Start from the saturation engine, so that the host's "Shaper Type" write is what
            // brings the harmonic engine in.
            loadRenderSettings (2, q.index, linearPhase);
            setByText ("Shaper Type", "harmonic");
            setByText ("Harmonic Level 2", "0");
            prepare();

            if (HasFatalFailure())
                return;

            const int length = (int) rate / 2;
            const auto input = testhost::makeSine (2, length, rate, 1000.0, -6.0);
            const auto output = render (input);
            const int start = length / 2, span = length / 2;

            for (int ch = 0; ch < 2; ++ch)
            {
                const double fundamental = amplitudeAt (output, ch, start, span, 1000.0);
                const double second = amplitudeAt (output, ch, start, span, 2000.0);
                const double third = amplitudeAt (output, ch, start, span, 3000.0);
                const double secondDb = 20.0 * std::log10 (second / fundamental);

                if (ch == 0)
                    std::printf ("[harmonic] %-6s %s phase: fundamental %.4f, 2nd %.3f dB, 3rd %.1f dB re fundamental\n", q.name,
                                 linearPhase ? "linear " : "minimum", fundamental, secondDb, 20.0 * std::log10 (third / fundamental));

                EXPECT_NEAR (20.0 * std::log10 (fundamental), -6.0, 0.05) << "channel " << ch;
                EXPECT_NEAR (secondDb, -6.0, 0.2) << "channel " << ch;
                EXPECT_LT (third, 1.0e-3 * fundamental) << "channel " << ch;
                EXPECT_EQ (testhost::countNonFinite (output), 0);
            }
        }
    }
}

TEST_P (HarmonicThroughTheHost, ImpulseThroughTheDefaultsArrivesAtTheReportedLatency)
{
    for (const auto& q : qualities)
    {
        for (const bool linearPhase : { false, true })
        {
            SCOPED_TRACE (std::string (q.name) + (linearPhase ? ", linear phase" : ", minimum phase"));
            loadRenderSettings (0, q.index, linearPhase);
            prepare();

            if (HasFatalFailure())
                return;

            constexpr int position = 1000;
            const auto input = testhost::makeImpulse (2, 8192, -20.0, position);
            const auto output = render (input);
            const int latency = host->latencySamples();

            int peakIndex = 0;

            for (int i = 0; i < output.getNumSamples(); ++i)
                if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, peakIndex)))
                    peakIndex = i;

            const int delay = peakIndex - position;
            std::printf ("[latency] %-6s %s phase: reported %d, impulse peak after %d samples\n", q.name,
                         linearPhase ? "linear " : "minimum", latency, delay);

            if (linearPhase || q.index == 2)
                EXPECT_EQ (delay, latency);
            else
                EXPECT_LE (std::abs (delay - latency), 1) << "delay " << delay << ", latency " << latency;

            if (q.index == 2)
            {
                EXPECT_EQ (latency, 0);
                EXPECT_NEAR (output.getSample (0, position), 0.1f, 1.0e-6f); // the fundamental alone passes it
            }
            else
            {
                EXPECT_GT (latency, 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HarmonicThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
