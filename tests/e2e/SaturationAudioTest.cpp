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

double peakOf (const juce::AudioBuffer<float>& x, int channel, int start)
{
    double p = 0.0;

    for (int i = start; i < x.getNumSamples(); ++i)
        p = std::max (p, (double) std::abs (x.getSample (channel, i)));

    return p;
}

class SaturationThroughTheHost : public e2e::HostedPluginTest
{
protected:
    /** Writes the quality and the linear-phase switch into the plug-in's state, with the
        saturation engine selected, and loads it. */
    void setRenderSettings (int quality, bool linearPhase)
    {
        const auto bytes = host->getPluginState();
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr) << "the state is not XML";

        auto* params = xml->getChildByName ("params");
        ASSERT_NE (params, nullptr);
        params->setAttribute ("shapertype", 2);
        params->setAttribute ("renderquality", quality);
        params->setAttribute ("linphaseprocessing", linearPhase ? 1 : 0);
        ASSERT_NE (xml->getChildByName ("saturation"), nullptr) << "the state has no saturation subtree";

        const auto text = xml->toString();
        juce::String error;
        ASSERT_TRUE (host->setPluginState (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), error)) << error;
        testhost::pumpMessages (150);
    }

    /** Sets "Saturation Drive" as the host automates it. */
    void setDrive (const juce::String& text)
    {
        auto* drive = host->findParameter ("Saturation Drive");
        ASSERT_NE (drive, nullptr);
        host->setParameter (*drive, drive->getValueForText (text));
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

TEST_P (SaturationThroughTheHost, DrivenSineComesOutSaturatedAtEveryQuality)
{
    for (const auto& q : qualities)
    {
        for (const bool linearPhase : { false, true })
        {
            SCOPED_TRACE (std::string (q.name) + (linearPhase ? ", linear phase" : ", minimum phase"));
            setRenderSettings (q.index, linearPhase);
            setDrive ("20");
            prepare();

            if (HasFatalFailure())
                return;

            const int length = (int) rate;
            const auto input = testhost::makeSine (2, length, rate, 1000.0, -6.0);
            const auto output = render (input);

            // Analyse the second half: whole periods of 1 kHz, long after the parameter ramps.
            const int start = length / 2, span = length / 2;

            for (int ch = 0; ch < 2; ++ch)
            {
                const double fundamental = amplitudeAt (output, ch, start, span, 1000.0);
                const double third = amplitudeAt (output, ch, start, span, 3000.0);
                const double fifth = amplitudeAt (output, ch, start, span, 5000.0);
                const double second = amplitudeAt (output, ch, start, span, 2000.0);

                if (ch == 0)
                    std::printf ("[harmonics] %-6s %s phase: 2nd %.1f dB, 3rd %.1f dB, 5th %.1f dB re fundamental, peak %.3f\n",
                                 q.name, linearPhase ? "linear " : "minimum", 20.0 * std::log10 (second / fundamental),
                                 20.0 * std::log10 (third / fundamental), 20.0 * std::log10 (fifth / fundamental),
                                 peakOf (output, ch, start));

                EXPECT_GT (fundamental, 0.5) << "channel " << ch;
                EXPECT_GT (third, 0.05 * fundamental) << "channel " << ch;  // odd harmonics above -26 dB
                EXPECT_GT (fifth, 0.01 * fundamental) << "channel " << ch;
                EXPECT_LT (second, 1.0e-3 * fundamental) << "channel " << ch; // a symmetric curve
                EXPECT_LT (peakOf (output, ch, start), 1.15) << "channel " << ch;
                EXPECT_EQ (testhost::countNonFinite (output), 0);
            }
        }
    }
}

TEST_P (SaturationThroughTheHost, ImpulseArrivesAtTheReportedLatency)
{
    for (const auto& q : qualities)
    {
        for (const bool linearPhase : { false, true })
        {
            SCOPED_TRACE (std::string (q.name) + (linearPhase ? ", linear phase" : ", minimum phase"));
            setRenderSettings (q.index, linearPhase);
            setDrive ("0");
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
                EXPECT_EQ (latency, 0);
            else
                EXPECT_GT (latency, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, SaturationThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
