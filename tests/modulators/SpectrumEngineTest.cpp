/*
 * Drives a spectrum analyser with sines and silence and checks its bins, timing, window and
 * display curve through its public fields. Samples go in through push, which makes a spectrum each
 * time a hop fills and then updates the bin powers, the spectrum time and a new-data flag;
 * makeCurve turns the bins into decibel points under a lock shared with push. The flag stays up
 * until a test exchanges it or restarts the engine, so tests that count publications clear it as
 * they read. Expected values follow from the hop, the sample rate divided by the spectra per
 * second.
 */
#include "modulators/SpectrumEngine.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using plkv::SpectrumEngine;

const int allSizes[] = { 4096, 8192, 16384, 32768 };

// Phase starts at zero on every call, so two sines pushed one after the other do not join into a
// continuous one.
std::vector<float> floatSine (int numSamples, double frequency, double sampleRate, double amplitude = 1.0)
{
    std::vector<float> x (static_cast<size_t> (numSamples));

    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * static_cast<double> (i) / sampleRate));

    return x;
}

// Takes a power, not an amplitude, hence the factor 10: a power of 1e-4 gives -40 dB.
double db (float power)
{
    return 10.0 * std::log10 (static_cast<double> (power));
}

/** An engine at 44.1 kHz, 20 spectra per second, size n, holding its maxima. */
struct Engine
{
    explicit Engine (int n, float decay = 0.0f)
    {
        e.setRate (44100.0, 20.0);
        e.setFftSize (n);
        e.decay = decay;
    }

    // The time belongs to the first sample of x; the engine counts on from there to date the
    // spectra that finish inside the push.
    void push (const std::vector<float>& x, double time = 0.0) { e.push (x.data(), static_cast<int> (x.size()), time); }

    SpectrumEngine e;
};
} // namespace

TEST (SpectrumEngine, AFullScaleSineCentredOnABinReadsZeroDecibelsAtEverySize)
{
    for (const int n : allSizes)
    {
        // A fast fall, so that the spectra of the floatSine's onset are gone by the last one.
        Engine engine (n, 2000.0f);
        const int bin = n / 32; // about 689 Hz
        // The size cancels out, so each n gets 44100 / 32 = 1378.125 Hz, exactly on a bin with no
        // leakage from being off centre.
        const double frequency = bin * 44100.0 / n;
        // At 2000 dB/s and 0.05 s per spectrum a bin can fall 100 dB per hop. The length leaves
        // several spectra after the frame has filled with sine, enough for the broadband onset to
        // drop out before the side lobes are checked.
        engine.push (floatSine (2 * n + 4 * engine.e.hopSize, frequency, 44100.0));

        EXPECT_NEAR (db (engine.e.power[bin]), 0.0, 0.01) << n;
        EXPECT_LT (db (engine.e.power[bin + 8]), -90.0) << n; // the Nuttall window's side lobes
        EXPECT_TRUE (engine.e.newData.load());
        EXPECT_EQ (engine.e.power.size(), n / 2 + 1);
    }
}

TEST (SpectrumEngine, MakesASpectrumEveryHopWithTheTimeAfterItsLastSample)
{
    Engine engine (8192);
    EXPECT_EQ (engine.e.hopSize, 2205);

    // One sample short of a hop, so nothing may be published yet.
    engine.push (floatSine (2204, 1000.0, 44100.0), 10.0);
    EXPECT_FALSE (engine.e.newData.load());
    EXPECT_EQ (engine.e.spectrumTime, 0.0);

    // One push completing three hops makes three spectra in order; the last one's time stays.
    engine.push (floatSine (1 + 2 * 2205 + 100, 1000.0, 44100.0), 20.0);
    EXPECT_TRUE (engine.e.newData.load());
    // The first sample completes the pending hop and two full hops follow, so the last spectrum
    // ends 4411 samples into the push, at about 20.100023 s. The other 100 samples count towards
    // the next hop.
    EXPECT_DOUBLE_EQ (engine.e.spectrumTime, 20.0 + (1 + 2 * 2205) / 44100.0);
    EXPECT_EQ (engine.e.samplesSinceSpectrum, 100);

    engine.e.setRate (48000.0, 20.0);
    EXPECT_EQ (engine.e.hopSize, 2400);
    EXPECT_EQ (engine.e.samplesSinceSpectrum, 0);
    EXPECT_FLOAT_EQ (engine.e.power[100], SpectrumEngine::floorPower);
}

TEST (SpectrumEngine, BinsFallAtTheDecayRateAndHoldWithoutDecay)
{
    const int n = 4096;
    const int bin = 64;
    const double frequency = bin * 44100.0 / n;
    const std::vector<float> silence (2205, 0.0f);

    const std::tuple<float, double> cases[] = {
        { 10.0f, -0.5 },  // 10 dB/s, a spectrum every 0.05 s
        { 0.0f, 0.0 },    // holds
        { -30.0f, 0.0 },  // corrupt rates act as 0: no growth
        { std::numeric_limits<float>::quiet_NaN(), 0.0 },
    };

    for (const auto& [decay, dbPerSpectrum] : cases)
    {
        Engine engine (n, decay);
        engine.push (floatSine (n + 2205, frequency, 44100.0));
        // The sine ends 6301 - 2 * 2205 = 1891 samples into a hop, so each push of 2205 completes
        // exactly one spectrum. The second of these two still has sine at the start of its frame;
        // the one after it has none, which is why the reference level is taken between them.
        engine.push (silence);
        engine.push (silence); // the frame is silent from here on
        const double start = db (engine.e.power[bin]);

        for (int k = 1; k <= 10; ++k)
        {
            engine.push (silence);
            EXPECT_NEAR (db (engine.e.power[bin]) - start, k * dbPerSpectrum, 1e-3) << "decay " << decay << " step " << k;
        }
    }
}

TEST (SpectrumEngine, NewDataRisesOnlyWhileABinReachesTheThreshold)
{
    Engine engine (4096, 200.0f);
    const std::vector<float> silence (2205, 0.0f);

    engine.push (silence);
    engine.push (silence);
    EXPECT_FALSE (engine.e.newData.load()) << "a cleared engine stays below the threshold";

    engine.push (floatSine (4096, 1000.0, 44100.0, 1e-3));
    // Exchanging clears the flag, so the loop below counts only spectra published after this one.
    EXPECT_TRUE (engine.e.newData.exchange (false));

    // -60 dB falling by 10 dB per spectrum reaches -150 dB after about nine spectra.
    int spectraWithNewData = 0;

    for (int k = 0; k < 30; ++k)
    {
        engine.push (silence);
        spectraWithNewData += engine.e.newData.exchange (false);
    }

    // The count is a range because the first silent pushes still have some sine in the frame, so
    // the fall does not start at once.
    EXPECT_GE (spectraWithNewData, 8);
    EXPECT_LE (spectraWithNewData, 12);
}

TEST (SpectrumEngine, SplitPointBetweenSplineAndBandsFollowsTheResolution)
{
    // Doubling the size halves the bin width and moves the split down an octave. With 400 points
    // from 50 to 15000 Hz an octave is 399 * ln 2 / ln 300, about 48.5 points, hence steps of 48
    // or 49.
    const std::pair<int, int> cases[] = { { 4096, 266 }, { 8192, 218 }, { 16384, 169 }, { 32768, 121 } };

    for (const auto& [n, split] : cases)
        EXPECT_EQ (SpectrumEngine::splinePointCount (n, 44100.0, 400, 50.0, 15000.0), split) << n;

    EXPECT_EQ (SpectrumEngine::splinePointCount (8192, 44100.0, 400, 50.0, 50.001), 400) << "a tiny span is all spline";
}

TEST (SpectrumEngine, CurveOfAFlatSpectrumIsFlatUpToNyquistAndMinus200Above)
{
    Engine engine (8192);

    for (auto& p : engine.e.power)
        p = 1e-4f; // -40 dB

    // Up to 30 kHz at 44.1 kHz: the band points past Nyquist have no bins.
    std::vector<float> curve (400, 1.0f);
    double time = -1.0;
    engine.e.spectrumTime = 3.5;
    engine.e.makeCurve (curve.data(), 400, &time, 50.0, 30000.0);
    EXPECT_EQ (time, 3.5);

    const double ratio = std::pow (30000.0 / 50.0, 1.0 / 399.0);
    const int split = SpectrumEngine::splinePointCount (8192, 44100.0, 400, 50.0, 30000.0);
    int flat = 0, floor = 0, other = 0;

    for (int i = 0; i < 400; ++i)
    {
        const double f = 50.0 * std::pow (ratio, i);
        // A band starts half a point below its centre. Its lower edge is converted to a bin index
        // and rounded; from 4096 on, the band counts as having no bins. Spline points are exempt.
        const bool above = i >= split && f / std::sqrt (ratio) * 4097.0 / 22050.0 + 0.5 >= 4096.0;

        // A point with the wrong one of the two levels adds nothing to either count, so it shows
        // up only as a total below 400 at the end.
        if (std::abs (curve[static_cast<size_t> (i)] + 40.0f) < 1e-3f)
            flat += ! above;
        else if (curve[static_cast<size_t> (i)] == -200.0f)
            floor += above;
        else
            ++other;
    }

    EXPECT_EQ (other, 0);
    EXPECT_GT (floor, 10);
    EXPECT_EQ (flat + floor, 400);
}

TEST (SpectrumEngine, CurveSplinePassesThroughASinglePeakBin)
{
    Engine engine (8192);
    const int bin = 20; // 107.7 Hz, inside the spline part

    for (auto& p : engine.e.power)
        p = 1e-12f;

    engine.e.power[bin] = 1.0f;
    const double binFrequency = bin * 22050.0 / 4097.0;

    // A curve whose third point sits exactly on the bin: the uniform B-spline at t = 0 weighs the
    // bins 1/6, 4/6, 1/6.
    std::vector<float> curve (400);
    double time = 0.0;
    const double ratio = std::pow (15000.0 / 50.0, 1.0 / 399.0);
    // Point i lies at minFrequency * ratio^i, so dividing by ratio squared puts index 2 on the
    // bin. The upper limit of 300 times the minimum keeps the same ratio as 15000 / 50.
    const double minFrequency = binFrequency / (ratio * ratio);
    engine.e.makeCurve (curve.data(), 400, &time, minFrequency, minFrequency * 300.0);

    // Gives -40 dB, because the spline blends decibels. Blending the powers instead would give
    // about -1.8 dB.
    const double expected = (-120.0 + 4.0 * 0.0 - 120.0) / 6.0;
    EXPECT_NEAR (curve[2], expected, 0.05);
    EXPECT_LT (curve[0], curve[2]);
    EXPECT_LT (curve[5], curve[2]);
}

TEST (SpectrumEngine, ASpectrumIsSkippedWhileACurveHoldsTheLock)
{
    Engine engine (4096);
    std::atomic<int> stage { 0 };

    // The lock needs a second thread: juce::CriticalSection is re-entrant, so the pushing thread
    // could enter a lock it held itself. Stage 1 means the lock is held, stage 2 lets it go.
    std::thread reader ([&]
    {
        const juce::ScopedLock sl (engine.e.lock);
        stage = 1;

        while (stage.load() != 2)
            std::this_thread::yield();
    });

    while (stage.load() != 1)
        std::this_thread::yield();

    // This push has to return while the lock is held, since stage 2 is set only afterwards; a push
    // that waited for the lock would hang the test.
    engine.push (floatSine (4096 + 2205, 1000.0, 44100.0), 1.0);
    EXPECT_FALSE (engine.e.newData.load());
    EXPECT_EQ (engine.e.spectrumTime, 0.0);
    // Bin 93 lies at about 1001 Hz, next to the sine, so it would have risen had either of the two
    // hops been processed.
    EXPECT_FLOAT_EQ (engine.e.power[93], SpectrumEngine::floorPower);
    EXPECT_EQ (engine.e.samplesSinceSpectrum, (4096 + 2205) % 2205) << "the hop restarts all the same";

    stage = 2;
    reader.join();

    engine.push (floatSine (2205, 1000.0, 44100.0), 2.0);
    EXPECT_TRUE (engine.e.newData.load());
    // 1891 samples were already counted, so the hop completes 314 samples into this push.
    EXPECT_DOUBLE_EQ (engine.e.spectrumTime, 2.0 + (2205 - (4096 + 2205) % 2205) / 44100.0);
}

TEST (SpectrumEngine, ASizeChangeClearsTheSpectrumButKeepsAPendingPublication)
{
    Engine engine (8192);
    engine.push (floatSine (8192, 1000.0, 44100.0));
    ASSERT_TRUE (engine.e.newData.load());

    engine.e.setFftSize (32768);
    EXPECT_TRUE (engine.e.newData.load());
    EXPECT_EQ (engine.e.power.size(), 16385);

    std::vector<float> curve (400);
    double time = 0.0;
    engine.e.makeCurve (curve.data(), 400, &time, 50.0, 15000.0);

    // Cleared bins give -160 dB in both the spline and the band part, distinct from the -200 dB of
    // points without bins.
    for (const float v : curve)
        ASSERT_NEAR (v, -160.0f, 1e-3f);

    // Sizes outside the engine's range change nothing.
    engine.e.setFftSize (2048);
    EXPECT_EQ (engine.e.fftSize, 32768);
}

TEST (SpectrumEngine, SizeAndRateChangesAndPushingNeverAllocate)
{
    SpectrumEngine engine;
    const auto x = floatSine (5000, 440.0, 48000.0);

    // Counting starts after the engine and the sine exist, so their own allocations stay out of
    // it.
    plkv::test::ScopedAllocationCounter counter;

    for (const int n : { 32768, 4096, 16384, 8192, 32768 })
    {
        engine.setFftSize (n);
        engine.setRate (n == 16384 ? 96000.0 : 48000.0, 20.0);

        for (int b = 0; b < 12; ++b)
            engine.push (x.data(), static_cast<int> (x.size()), b * 0.1);
    }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (engine.newData.load());
}

TEST (SpectrumEngine, WindowIsThePeriodicNuttallWindowWithMeanOne)
{
    std::vector<float> w (8);
    plkv::fillWindow (w.data(), 8);
    // At index 0 every cosine is 1 and the terms cancel to 0; at the centre, index 4, they add up
    // to 1.
    EXPECT_NEAR (w[0], 0.355768 - 0.487396 + 0.144232 - 0.012604, 1e-7);
    EXPECT_NEAR (w[4], 0.355768 + 0.487396 + 0.144232 + 0.012604, 1e-7);
    EXPECT_FLOAT_EQ (w[1], w[7]) << "periodic: symmetric about the centre, no repeated end";

    for (const int n : allSizes)
    {
        Engine engine (n);
        std::vector<float> direct (static_cast<size_t> (n));
        plkv::fillWindow (direct.data(), n);
        double sum = 0.0;

        for (int i = 0; i < n; ++i)
            sum += engine.e.window.data[i];

        EXPECT_NEAR (sum / n, 1.0, 1e-6) << n;
        EXPECT_EQ (engine.e.window.length, n);
        // Over a full period the cosines sum to zero, so the raw window's mean is 0.355768. The
        // engine's copy is divided by that mean, and multiplying restores the raw value.
        EXPECT_NEAR (engine.e.window.data[n / 3] * 0.355768, direct[static_cast<size_t> (n / 3)], 1e-6) << n;
    }
}

// After a pause in the pushes (no editor reads the spectrum) the engine restarts without touching
// its buffers, and from then on it measures exactly what an emptied engine measures: slots not
// written since read as silence and the spectrum rises from the floor. A spectrum made before the
// pause is not published after it.
TEST (SpectrumEngine, ARestartMeasuresAsAnEmptiedEngineDoes)
{
    const int hop = 2205;

    for (const int size : { 4096, 16384 })
    {
        // One hop leaves most of the frame unwritten, three hops (6615 samples) fill the 4096
        // frame but not the 16384 one, and the last length overwrites either frame completely.
        for (const int pushedAfter : { hop, 3 * hop, size + 2 * hop })
        {
            SCOPED_TRACE (testing::Message() << size << " points, " << pushedAfter << " samples after the pause");
            Engine restarted (size, 10.0f), emptied (size, 10.0f);
            // Twice the size is no multiple of the hop, so the restart comes in mid-hop. The slow
            // decay of 0.5 dB per spectrum would keep old levels visible if they survived it.
            restarted.push (floatSine (2 * size, 1000.0, 44100.0, 0.9));
            ASSERT_TRUE (restarted.e.newData.load());

            restarted.e.restart();
            EXPECT_FALSE (restarted.e.newData.load()) << "the spectrum before the pause is dropped";
            emptied.e.clear();

            const auto after = floatSine (pushedAfter, 3000.0, 44100.0, 0.5);
            restarted.push (after, 1.0);
            emptied.push (after, 1.0);

            ASSERT_EQ (restarted.e.power.size(), emptied.e.power.size());

            for (int k = 0; k < restarted.e.power.size(); ++k)
                ASSERT_EQ (restarted.e.power[k], emptied.e.power[k]) << "bin " << k;

            // Equal times show that the restart also begins a new hop: after a single hop of 2205
            // samples both engines must report 1.05 s.
            EXPECT_EQ (restarted.e.spectrumTime, emptied.e.spectrumTime);
        }
    }
}
