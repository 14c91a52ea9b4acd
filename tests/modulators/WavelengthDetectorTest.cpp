#include "modulators/WavelengthDetector.h"

#include "graph/AudioProcessorGraphTS.h"
#include "support/AllocationCounter.h"
#include "support/GraphOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using plkv::WavelengthDetector;

std::vector<float> signal (int numSamples, const std::function<double (double)>& at)
{
    std::vector<float> x (static_cast<size_t> (numSamples));

    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (at (static_cast<double> (i)));

    return x;
}

std::function<double (double)> sineAt (double frequency, double sampleRate, double amplitude = 0.8)
{
    return [=] (double i) { return amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate); };
}

/** The period in samples after feeding x in blocks of blockSize at 44.1 kHz, 10 detections/s. */
double detectedSamples (const std::vector<float>& x, int blockSize = 512)
{
    WavelengthDetector d;
    d.setRate (44100.0, 10.0);

    for (size_t start = 0; start < x.size(); start += static_cast<size_t> (blockSize))
        d.process (x.data() + start, static_cast<int> (std::min (x.size() - start, static_cast<size_t> (blockSize))));

    return d.getPeriod() * 44100.0;
}
} // namespace

TEST (WavelengthDetector, FindsThePeriodOfASineToAThousandthOfASample)
{
    const std::tuple<double, double, double> cases[] = {
        { 441.0, 100.0, 0.001 },
        { 300.0, 147.0, 0.001 },
        { 1000.0, 44.1, 0.01 },
        { 55.0, 801.818, 0.05 },
    };

    for (const auto& [frequency, samples, tolerance] : cases)
        EXPECT_NEAR (detectedSamples (signal (44100, sineAt (frequency, 44100.0))), samples, tolerance) << frequency << " Hz";
}

TEST (WavelengthDetector, SilenceGivesOneSampleAndNoDetectionKeepsTheStartValue)
{
    EXPECT_DOUBLE_EQ (detectedSamples (std::vector<float> (44100, 0.0f)), 1.0);

    // Fewer samples than one hop: still the start value.
    WavelengthDetector d;
    d.setRate (44100.0, 10.0);
    const auto x = signal (4409, sineAt (441.0, 44100.0));
    d.process (x.data(), static_cast<int> (x.size()));
    EXPECT_EQ (d.getPeriod(), 1e-6);
    d.process (x.data(), 1);
    EXPECT_NEAR (d.getPeriod() * 44100.0, 100.0, 0.01);
}

TEST (WavelengthDetector, AConstantHasNoPeriodLikeSilence)
{
    // A constant's difference function is 0 at every lag but for rounding: no dip, one sample,
    // whatever its level or sign.
    for (const float level : { 0.5f, -0.25f, 1.0f, 1.0e-3f, 1.0e-12f, 4.0f, 1000.0f })
        EXPECT_DOUBLE_EQ (detectedSamples (std::vector<float> (44100, level)), 1.0) << level;

    // A period riding on an offset is still found, down to a ripple 50 dB below it.
    for (const double ripple : { 0.3, 0.01, 0.003 })
        EXPECT_NEAR (detectedSamples (signal (44100, [ripple] (double i) { return 0.5 + ripple * std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0); })), 100.0, 0.01)
            << ripple;
}

TEST (WavelengthDetector, AGoodFirstDipEndsTheSearchBeforeTheOctaveBelow)
{
    // 200 Hz with a weak 100 Hz component: the true period is 441 samples, and its dip is the
    // deepest, but the dip at 220.5 samples is already below 0.1 and ends the search at
    // 1.2 times its lag.
    const auto x = signal (44100, [] (double i)
    {
        const double t = i / 44100.0;
        return 0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * t) + 0.04 * std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * t + 0.3);
    });

    EXPECT_NEAR (detectedSamples (x), 220.5, 0.5);

    // A strong 100 Hz component leaves no dip below 0.1 at 220.5 samples: the full period wins.
    const auto y = signal (44100, [] (double i)
    {
        const double t = i / 44100.0;
        return 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * t) + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * t + 0.3);
    });

    EXPECT_NEAR (detectedSamples (y), 441.0, 0.5);
}

TEST (WavelengthDetector, BlockSplittingDoesNotChangeTheResult)
{
    const auto x = signal (30000, [] (double i) { return 0.6 * std::sin (0.0123 * i) + 0.2 * std::sin (0.0369 * i + 1.0); });
    const double reference = detectedSamples (x, 512);

    for (const int blockSize : { 1, 17, 441, 4096, 4410, 30000 })
        EXPECT_EQ (detectedSamples (x, blockSize), reference) << blockSize;
}

TEST (WavelengthDetectProc, PreparesForTenDetectionsPerSecondAndDownmixesItsInputs)
{
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph (owner, 512, 48000.0);
    plkv::WavelengthDetectProc node (&graph);
    EXPECT_EQ (node.detector.hop, 2205) << "20 per second until prepared";

    node.prepareToPlay (48000.0, 512);
    EXPECT_EQ (node.detector.hop, 4800);
    node.prepareToPlay (44100.0, 512);
    EXPECT_EQ (node.detector.hop, 4410);

    // Left: a 441 Hz sine; right: its negation plus a 300 Hz sine. The mean is the 300 Hz half.
    juce::AudioBuffer<double> buffer (2, 512);
    juce::MidiBuffer midi;
    int sampleIndex = 0;

    auto feed = [&] (int numBlocks)
    {
        for (int b = 0; b < numBlocks; ++b, sampleIndex += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                const double t = (sampleIndex + i) / 44100.0;
                const double a = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * t);
                buffer.setSample (0, i, a);
                buffer.setSample (1, i, -a + 0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * t));
            }

            node.processBlock (buffer, midi);
        }
    };

    feed (20);
    EXPECT_EQ (node.detector.getPeriod(), 1e-6) << "not connected: not fed";

    node.connectedInputs = 3;
    node.numConnectedInputs = 2;
    {
        plkv::test::ScopedAllocationCounter counter;
        feed (40);
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_NEAR (node.detector.getPeriod() * 44100.0, 147.0, 0.01);

    node.connectedInputs = 1;
    node.numConnectedInputs = 1;
    feed (40);
    EXPECT_NEAR (node.detector.getPeriod() * 44100.0, 100.0, 0.01) << "input 0 alone";

    node.enabled = false;
    node.connectedInputs = 3;
    node.numConnectedInputs = 2;
    feed (40);
    EXPECT_NEAR (node.detector.getPeriod() * 44100.0, 100.0, 0.01) << "disabled: the period keeps its value";
}
