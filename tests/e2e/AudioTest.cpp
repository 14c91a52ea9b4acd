/*
 * Renders noise through the plug-in in each of two formats and checks it first active, then
 * bypassed. A table of cases sets the sample rate, block pattern, precision and offline flag. Each
 * case prepares the host once and then renders three times in a fixed order: noise while active,
 * silence that runs out the bypass fade, and noise while bypassed. The last output is compared
 * sample by sample with its own input, shifted by the latency the host reports.
 */
#include "E2eSupport.h"

#include <cmath>

namespace
{

using testhost::BlockPattern;
using testhost::FormatKind;

// The bypass stage cross-fades over 50 ms; silence processed after switching covers it.
constexpr double bypassFadeSeconds = 0.05;

struct AudioCase
{
    double sampleRate;
    BlockPattern blocks;
    bool doublePrecision;
    bool offline;
    std::string name;
};

std::vector<AudioCase> audioCases()
{
    std::vector<AudioCase> cases;

    // Three rates times five block sizes give fifteen single-precision, real-time cases. The case
    // added after them is the only one with varying blocks, double precision and offline
    // rendering.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 1, 7, 64, 1000, 4096 })
            cases.push_back ({ rate, BlockPattern (block), false, false,
                               std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (block) });

    cases.push_back ({ 48000.0, BlockPattern::random (700, 7), true, true,
                       "48000 Hz, random blocks up to 700, double precision, offline" });
    return cases;
}

double rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);

    // An empty buffer divides 0 by 1 and gives 0 instead of NaN.
    return std::sqrt (sum / std::max (1, b.getNumChannels() * b.getNumSamples()));
}

/** First sample where the output is not the input delayed by the latency, or -1. */
int firstMismatchOfDelayedInput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                 int channel, int latency)
{
    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        // With a latency of 3, output samples 0 to 2 must be silent and sample 3 must equal input
        // sample 0.
        const float expected = i >= latency ? input.getSample (channel, i - latency) : 0.0f;

        if (std::abs (output.getSample (channel, i) - expected) > 1.0e-6f)
            return i;
    }

    return -1;
}

class AudioPasses : public e2e::HostedPluginTest
{
protected:
    // One preparation per case: JUCE's LV2 host instantiates the plug-in anew on every prepare.
    void runCase (const AudioCase& c)
    {
        auto* bypass = host->findParameter ("Bypass");
        ASSERT_NE (bypass, nullptr);

        testhost::RenderSettings settings;
        settings.sampleRate = c.sampleRate;
        settings.blocks = c.blocks;
        settings.channels = 2;
        settings.doublePrecision = c.doublePrecision;
        settings.offline = c.offline;
        settings.settleMilliseconds = 0;

        // The same host serves all cases and the previous one left bypass at 1, so it is reset
        // before each preparation.
        host->setParameter (*bypass, 0.0f);
        juce::String error;
        ASSERT_TRUE (host->prepare (settings, error)) << error;

        // The noise lasts at least two and a half of the largest blocks: 10240 samples for blocks
        // of 4096, where 20 ms at 48 kHz would be only 960.
        const auto blockLength = c.blocks.maximumSize();
        testhost::RenderStats stats;

        // Processing: finite, the right length, not silent.
        const auto processedInput = testhost::makeNoise (2, std::max ((int) (0.02 * c.sampleRate), blockLength * 5 / 2), -6.0, 11);
        const auto processed = host->render (processedInput, settings.blocks, stats);

        ASSERT_EQ (processed.getNumChannels(), 2);
        ASSERT_EQ (processed.getNumSamples(), processedInput.getNumSamples());
        EXPECT_EQ (testhost::countNonFinite (processed), 0);
        EXPECT_GT (rms (processed), 1.0e-3 * rms (processedInput)) << "the processed output is silent";

        // Bypassed, once the fade is over: every channel is its own input delayed by the reported latency.
        const auto latency = host->latencySamples();
        // Fatal, because the latency sizes the next buffers and indexes the input.
        ASSERT_GE (latency, 0);
        host->setParameter (*bypass, 1.0f);
        // The latency is added so that noise from the first render has also left the delay before
        // the comparison.
        const auto fade = testhost::HostedPlugin::makeSilence (2, latency + (int) std::ceil ((bypassFadeSeconds + 0.01) * c.sampleRate));
        host->render (fade, settings.blocks, stats);

        const auto input = testhost::makeNoise (2, std::max (latency + (int) (0.02 * c.sampleRate), blockLength * 5 / 2), -6.0, 12);
        const auto output = host->render (input, settings.blocks, stats);

        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        EXPECT_EQ (host->latencySamples(), latency) << "the latency changed while rendering";

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (firstMismatchOfDelayedInput (input, output, ch, latency), -1) << "channel " << ch << ", latency " << latency;
    }
};

TEST_P (AudioPasses, AtEveryRateAndHostBlockSize)
{
    for (const auto& c : audioCases())
    {
        SCOPED_TRACE (c.name);
        runCase (c);

        // A fatal assertion leaves only runCase, so the loop has to stop itself.
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, AudioPasses, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
