#include "core/Tuning.h"
#include "graph/AudioProcessorGraphTS.h"
#include "modulators/LfoProc.h"
#include "support/AllocationCounter.h"
#include "support/GraphOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using plkv::LfoProc;
using LP = plkv::LfoProc::Parameter;

namespace
{
constexpr double lfoPi = 3.14159265358979323846;

double frac (double x) { return x - std::floor (x); }

double noteFor (double hz) { return 69.0 + 12.0 * (std::log2 (hz) - std::log2 (plkv::tuningReferenceA4.load())); }

/** One LFO whose output counts as connected; the graph only lends it a transport, filled as the
    graph's owner fills it. */
struct Lfo
{
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph { owner, 1024, 48000.0 };
    std::unique_ptr<LfoProc> node = std::make_unique<LfoProc> (&graph);
    double sampleRate;
    int maxBlock;

    // Transport: seconds at the start of the next block; advances with every block while playing.
    bool hostPosition = true;
    bool playing = true;
    double hostSeconds = 0.0;
    double bpm = 120.0;

    // Constant modulation per input (NaN = input not connected).
    double modulation[4] = { NAN, NAN, NAN, NAN };

    explicit Lfo (double rate = 48000.0, int blockSize = 512) : sampleRate (rate), maxBlock (blockSize)
    {
        node->numConnectedOutputs = 1;
        node->prepareToPlay (rate, blockSize);
    }

    Lfo& set (std::initializer_list<std::pair<int, double>> values)
    {
        for (const auto& [index, value] : values)
            node->setParameter (index, value);

        return *this;
    }

    Lfo& hz (double f) { return set ({ { LP::frequency, noteFor (f) } }); }

    void fillTransport (int numSamples)
    {
        graph.hostPositionValid = hostPosition;
        auto& info = graph.transportInfo;
        info.bpm = bpm;
        info.timeInSeconds = hostSeconds;
        info.timeInSamples = static_cast<juce::int64> (std::llround (hostSeconds * sampleRate));
        info.ppqPosition = hostSeconds * bpm / 60.0;
        info.isPlaying = playing;

        if (playing)
            hostSeconds += numSamples / sampleRate;
    }

    std::vector<double> run (int numSamples, int blockSize = -1)
    {
        blockSize = blockSize > 0 ? blockSize : maxBlock;
        std::vector<double> out;
        juce::AudioBuffer<double> buffer (4, blockSize);
        juce::MidiBuffer midi;
        int done = 0;

        do
        {
            const int n = std::min (blockSize, numSamples - done);
            buffer.setSize (4, n, false, false, true);
            uint64_t mask = 0;

            for (int ch = 0; ch < 4; ++ch)
            {
                const bool connected = ! std::isnan (modulation[ch]);
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), connected ? modulation[ch] : 0.0, n);
                mask |= connected ? (uint64_t { 1 } << ch) : 0;
            }

            node->connectedInputs = mask;
            fillTransport (n);
            node->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            done += n;
        } while (done < numSamples);

        return out;
    }
};

/** The waveforms at a phase (in cycles, offset included), amplitude 1. */
double expectedWave (int waveform, double phase)
{
    switch (waveform)
    {
        case LfoProc::sine:     return std::sin (2.0 * lfoPi * phase);
        case LfoProc::triangle: return std::abs (2.0 * frac (phase - 0.25) - 1.0) * 2.0 - 1.0;
        case LfoProc::square:   return frac (phase) < 0.5 ? 1.0 : -1.0;
        default:                return 0.0;
    }
}

/** Distance of two phases on the LFO's modulo-2 circle. */
double phaseDistance (double a, double b)
{
    const double d = std::fmod (std::abs (a - b), 2.0);
    return std::min (d, 2.0 - d);
}

// Frequencies reach the node as single-precision note numbers: rates are exact to about 1e-7.
constexpr double rateTolerance = 1.0e-6;

bool nearSquareEdge (double phase) { return std::abs (frac (phase + 0.25) - 0.25) < 1.0e-5 || std::abs (frac (phase) - 0.5) < 1.0e-5; }
} // namespace

//==============================================================================
TEST (LfoProc, DescribesItselfAsADoublePrecisionNodeWithFourInputsAndOneOutput)
{
    LfoProc node (nullptr);
    EXPECT_EQ (node.getName(), "lfo");
    EXPECT_TRUE (node.supportsDoublePrecisionProcessing());
    EXPECT_EQ (node.getTotalNumInputChannels(), 4);
    EXPECT_EQ (node.getTotalNumOutputChannels(), 1);
    EXPECT_EQ (node.getPhase(), LfoProc::resyncPending);
    EXPECT_FALSE (node.hostTimeSync.load());

    const double startValues[] = { 1.0, 0.5, 0.0, 0.0, 0.0, 0.0 };

    for (int i = 0; i < LP::numParameters; ++i)
        EXPECT_EQ (node.getParameterValue (i), startValues[i]) << i;

    node.prepareToPlay (48000.0, 256);
    EXPECT_EQ (node.getControlStep(), 35);
    node.prepareToPlay (44100.0, 256);
    EXPECT_EQ (node.getControlStep(), 32);
}

TEST (LfoProc, TheWaveformsFollowThePhaseWithOffsetAndAmplitude)
{
    struct Case
    {
        int waveform;
        double offset, amplitude;
    };

    const Case cases[] = {
        { LfoProc::sine, 0.0, 1.0 }, { LfoProc::sine, 0.25, 0.3 }, { LfoProc::triangle, 0.0, 1.0 }, { LfoProc::triangle, 0.6, 0.75 },
        { LfoProc::square, 0.0, 1.0 }, { LfoProc::square, 0.1, 0.5 },
    };

    for (const auto& c : cases)
    {
        Lfo lfo (48000.0, 37);
        lfo.hz (100.0).set ({ { LP::waveform, c.waveform }, { LP::phaseOffset, c.offset }, { LP::amplitude, c.amplitude } });
        const auto out = lfo.run (4800);

        for (size_t k = 0; k < out.size(); ++k)
        {
            const double phase = static_cast<double> (k) / 480.0 + c.offset;

            if (c.waveform == LfoProc::square && nearSquareEdge (phase) )
                continue;

            ASSERT_NEAR (out[k], expectedWave (c.waveform, phase) * c.amplitude, 1.0e-5)
                << "waveform " << c.waveform << ", offset " << c.offset << ", sample " << k;
        }
    }

    // The triangle's landmarks: 0 at phase 0, +a at a quarter, -a at three quarters.
    Lfo lfo (48000.0, 480);
    lfo.hz (100.0).set ({ { LP::waveform, LfoProc::triangle }, { LP::amplitude, 1.0 } });
    const auto tri = lfo.run (480);
    EXPECT_NEAR (tri[0], 0.0, 1.0e-6);
    EXPECT_NEAR (tri[120], 1.0, 1.0e-6);
    EXPECT_NEAR (tri[360], -1.0, 1.0e-6);
}

TEST (LfoProc, OffSilencesTheOutputAndHoldsThePhase)
{
    Lfo lfo;
    lfo.hz (5.0).set ({ { LP::waveform, LfoProc::off }, { LP::amplitude, 1.0 } });
    const auto out = lfo.run (2000);

    for (double v : out)
        ASSERT_EQ (v, 0.0);

    EXPECT_EQ (lfo.node->getPhase(), 0.0); // aligned at the first block, then not advanced
}

TEST (LfoProc, RandomHoldTakesOneNewValuePerPeriod)
{
    Lfo lfo (48000.0, 100);
    lfo.hz (100.0).set ({ { LP::waveform, LfoProc::randomHold }, { LP::amplitude, 0.8 } });
    const auto out = lfo.run (480 * 12);

    // A new value at every whole cycle (give or take the sample the rounded rate moves it by).
    std::vector<size_t> changes;

    for (size_t k = 1; k < out.size(); ++k)
        if (out[k] != out[k - 1])
            changes.push_back (k);

    ASSERT_EQ (changes.size(), 11u);

    for (size_t i = 0; i < changes.size(); ++i)
        EXPECT_NEAR (static_cast<double> (changes[i]), 480.0 * static_cast<double> (i + 1), 1.0) << i;

    for (double v : out)
        ASSERT_LT (std::abs (v), 0.8);
}

TEST (LfoProc, FreeRatesAreHertzAndBeatRatesCyclesPerBeat)
{
    struct Case
    {
        double setting;
        int sync;
        double bpm, expectedHz;
    };

    const Case cases[] = {
        { 1.0, 0, 120.0, 1.0 }, { 100.0, 0, 90.0, 100.0 }, { 100.0, 1, 120.0, 200.0 }, { 0.5, 1, 90.0, 0.75 },
        { 0.001, 0, 120.0, 0.01 }, { 0.001, 1, 120.0, 0.02 }, { 1000.0, 0, 120.0, 100.0 }, { 2.0, 1, 0.0, 4.0 }, // tempo 0 counts as 120
    };

    for (const auto& c : cases)
    {
        Lfo lfo (48000.0, 512);
        lfo.bpm = c.bpm;
        lfo.hz (c.setting).set ({ { LP::syncMode, c.sync } });
        lfo.run (512); // aligns to the host position 0, then runs 512 samples

        const double cycles = 512.0 * c.expectedHz / 48000.0;
        EXPECT_LT (phaseDistance (lfo.node->getPhase(), cycles), rateTolerance * cycles + 1.0e-12) << c.setting << " " << c.sync << " " << c.bpm;
    }

    EXPECT_NEAR (LfoProc::rateFor (noteFor (100.0), 1, 120.0), 200.0, 1.0e-9);
    EXPECT_EQ (LfoProc::rateFor (std::numeric_limits<double>::quiet_NaN(), 0, 120.0), 0.01);
    EXPECT_EQ (LfoProc::rateFor (1.0e300, 0, 120.0), 100.0);
    EXPECT_EQ (LfoProc::rateFor (-1.0e300, 1, 60.0), 0.01);
}

TEST (LfoProc, PendingResyncsTakeTheHostPositionInSecondsOrQuarterNotes)
{
    // Free: frac (F * seconds); beat: frac (F * quarter notes).
    Lfo freeLfo;
    freeLfo.hostSeconds = 1.3;
    freeLfo.hz (1.0);
    freeLfo.run (0);
    EXPECT_NEAR (freeLfo.node->getPhase(), 0.3, 1.0e-9);

    Lfo beatLfo;
    beatLfo.hostSeconds = 1.3; // 2.6 quarter notes at 120 bpm
    beatLfo.hz (0.5).set ({ { LP::syncMode, 1.0 } });
    beatLfo.run (0);
    EXPECT_NEAR (beatLfo.node->getPhase(), 0.3, 1.0e-9);

    // Without a host position the LFO runs from -1, one whole cycle before 0.
    Lfo freeRunning;
    freeRunning.hostPosition = false;
    freeRunning.hostSeconds = 1.3;
    freeRunning.hz (100.0);
    freeRunning.run (0);
    EXPECT_EQ (freeRunning.node->getPhase(), LfoProc::resyncPending);
    freeRunning.run (240);
    EXPECT_NEAR (freeRunning.node->getPhase(), 1.5, 1.0e-6); // -0.5, wrapped modulo 2
}

TEST (LfoProc, ResyncRulesForSyncModeChangesJumpsAndStandstill)
{
    const double f = 1.0;

    // Switching the sync mode realigns in the next block.
    {
        Lfo lfo;
        lfo.hz (f);
        lfo.run (480);
        lfo.node->setPhase (1.9);
        lfo.set ({ { LP::syncMode, 1.0 } });
        const double seconds = lfo.hostSeconds;
        lfo.run (0);
        EXPECT_NEAR (lfo.node->getPhase(), frac (f * seconds * 2.0), 1.0e-6);
    }

    // A jump of the host time realigns only with hostTimeSync on.
    for (bool sync : { false, true })
    {
        Lfo lfo;
        lfo.node->hostTimeSync = sync;
        lfo.hz (f);
        lfo.run (4800);
        lfo.node->setPhase (1.9);
        lfo.hostSeconds = 7.25;
        lfo.run (0);
        EXPECT_NEAR (lfo.node->getPhase(), sync ? 0.25 : 1.9, 1.0e-6) << sync;
    }

    // A host time that stands still is no jump, nor is the expected continuation.
    {
        Lfo lfo;
        lfo.node->hostTimeSync = true;
        lfo.playing = false;
        lfo.hostSeconds = 3.5;
        lfo.hz (f);
        lfo.run (512);
        const double afterFirst = lfo.node->getPhase();
        lfo.run (512 * 4);
        EXPECT_NEAR (lfo.node->getPhase(), afterFirst + 4 * 512 * f / 48000.0, 1.0e-6);

        lfo.playing = true;
        lfo.run (512 * 4);
        EXPECT_NEAR (lfo.node->getPhase(), afterFirst + 8 * 512 * f / 48000.0, 1.0e-6);
    }

    // Without a host position nothing realigns, not even a sync-mode change.
    {
        Lfo lfo;
        lfo.hostPosition = false;
        lfo.hz (f);
        lfo.node->setPhase (0.4);
        lfo.set ({ { LP::syncMode, 1.0 } });
        lfo.run (480);
        EXPECT_NEAR (lfo.node->getPhase(), 0.42, 1.0e-6); // now 2 Hz (one cycle per beat at 120 bpm)
    }

    // reset (the owner's reaction to a transport start or stop) makes the next block realign.
    {
        Lfo lfo;
        lfo.hz (f);
        lfo.run (4800);
        lfo.node->reset();
        EXPECT_EQ (lfo.node->getPhase(), LfoProc::resyncPending);
        lfo.hostSeconds = 10.75;
        lfo.run (0);
        EXPECT_NEAR (lfo.node->getPhase(), 0.75, 1.0e-6);
    }
}

TEST (LfoProc, AnUnconnectedNodeDoesNoWorkNotEvenTheTransportBookkeeping)
{
    Lfo lfo;
    lfo.node->numConnectedOutputs = 0;
    lfo.hz (3.0);
    lfo.hostSeconds = 2.2;

    juce::AudioBuffer<double> buffer (4, 64);
    buffer.clear();
    buffer.setSample (0, 10, 0.5);
    juce::MidiBuffer midi;
    lfo.fillTransport (64);
    lfo.node->processBlock (buffer, midi);

    EXPECT_EQ (lfo.node->getPhase(), LfoProc::resyncPending);
    EXPECT_EQ (buffer.getSample (0, 10), 0.5);
}

TEST (LfoProc, SmoothingCoversNinetyPercentOfAStepInItsShareOfAPeriod)
{
    for (double smoothing : { 1.0, 0.5, 0.0 })
    {
        // A square at its +1 half, then "off": the raw signal steps to 0 at sample 100.
        Lfo lfo (48000.0, 100);
        lfo.hz (100.0).set ({ { LP::waveform, LfoProc::square }, { LP::amplitude, 1.0 }, { LP::smoothing, smoothing } });
        auto out = lfo.run (100);
        EXPECT_EQ (out.front(), 1.0) << smoothing; // smoothing starts at the first raw sample
        EXPECT_EQ (out.back(), 1.0) << smoothing;

        lfo.set ({ { LP::waveform, LfoProc::off } });
        out = lfo.run (2000);

        const int length = static_cast<int> (std::round (smoothing * 480.0));

        if (length == 0)
        {
            EXPECT_EQ (out[0], 0.0);
        }
        else
        {
            EXPECT_NEAR (out[static_cast<size_t> (length - 1)], 0.1, 1.0e-9) << smoothing;
            EXPECT_GT (out[static_cast<size_t> (length / 2)], 0.1) << smoothing;
            EXPECT_LT (out.back(), 1.0e-3) << smoothing; // glides to 0 instead of dropping
        }
    }
}

TEST (LfoProc, SettingsJumpRightAfterPreparationAndRampLater)
{
    Lfo lfo (48000.0, 480);
    lfo.hz (100.0).set ({ { LP::waveform, LfoProc::square }, { LP::amplitude, 0.2 } });
    auto out = lfo.run (480);
    EXPECT_EQ (std::abs (out[0]), static_cast<double> (0.2f));

    // Later changes glide over 0.05 s (2400 samples at 48 kHz), in control steps of 35 samples.
    lfo.set ({ { LP::amplitude, 1.0 } });
    out = lfo.run (4800);

    EXPECT_NEAR (std::abs (out[0]), 0.2 + 0.8 * 35.0 / 2400.0, 1.0e-6);
    EXPECT_NEAR (std::abs (out[1200]), 0.6, 0.02);
    EXPECT_LT (std::abs (out[2300]), 1.0);
    EXPECT_EQ (std::abs (out[2450]), 1.0);

    for (size_t k = 1; k < 2450; ++k)
        ASSERT_GE (std::abs (out[k]), std::abs (out[k - 1])) << k;

    // reset makes the next change jump again.
    lfo.node->reset();
    lfo.set ({ { LP::amplitude, 0.4 } });
    out = lfo.run (480);
    EXPECT_EQ (std::abs (out[0]), static_cast<double> (0.4f));
}

TEST (LfoProc, ModulationInputsMoveRateAmplitudeOffsetAndSmoothing)
{
    // Frequency input 0: 0.25 units = 12 semitones, twice the rate.
    {
        Lfo lfo;
        lfo.modulation[0] = 0.25;
        lfo.hz (10.0);
        lfo.run (4800);
        EXPECT_LT (phaseDistance (lfo.node->getPhase(), 4800 * 20.0 / 48000.0), 1.0e-5);
    }

    // Amplitude input 1 and phase-offset input 2 add to their settings.
    {
        Lfo lfo (48000.0, 480);
        lfo.modulation[1] = -0.3;
        lfo.modulation[2] = 0.25;
        lfo.hz (100.0).set ({ { LP::amplitude, 0.5 } });
        const auto out = lfo.run (480);

        for (size_t k = 0; k < out.size(); k += 17)
            ASSERT_NEAR (out[k], 0.2 * std::cos (2.0 * lfoPi * static_cast<double> (k) / 480.0), 1.0e-5) << k;
    }

    // Smoothing input 3: a square smoothed over a whole period never reaches its full swing.
    {
        Lfo lfo (48000.0, 480);
        lfo.modulation[3] = 1.0;
        lfo.hz (100.0).set ({ { LP::waveform, LfoProc::square }, { LP::amplitude, 1.0 } });
        const auto out = lfo.run (4800);
        EXPECT_LT (*std::max_element (out.begin() + 2400, out.end()), 0.9);
    }
}

TEST (LfoProc, AfterTenHoursAtOneHundredHertzTheTriangleIsStillATriangle)
{
    Lfo lfo (48000.0, 512);
    lfo.hostPosition = false;
    lfo.hz (100.0).set ({ { LP::waveform, LfoProc::triangle }, { LP::amplitude, 1.0 } });

    // Ten hours at 100 Hz: 3.6 million cycles; an odd whole part keeps random hold's parity.
    const double start = 3.6e6 + 1.3;
    lfo.node->setPhase (start);
    const auto out = lfo.run (48000);

    // The rate the node runs at: its note number passes through single precision.
    const double step = LfoProc::rateFor (static_cast<float> (noteFor (100.0)), 0, 120.0) / 48000.0;

    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_NEAR (out[k], expectedWave (LfoProc::triangle, 0.3 + static_cast<double> (k) * step), 1.0e-6) << k;

    // Wrapped modulo 2 with its parity: 1.3 + 100 cycles.
    EXPECT_NEAR (lfo.node->getPhase(), 1.3 + 48000.0 * step - 100.0, 1.0e-6);
    EXPECT_GE (lfo.node->getPhase(), 0.0);
    EXPECT_LT (lfo.node->getPhase(), 2.0);
}

TEST (LfoProc, SteadyOutputDoesNotDependOnHowTheBlocksAreCut)
{
    // The phase runs on across blocks and its wrap by 2 is exact, so every edge of the square
    // falls on the same sample however the blocks are cut: every sample must agree.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int waveform : { LfoProc::sine, LfoProc::triangle, LfoProc::square })
        {
            Lfo whole (rate, 8192);
            whole.hz (37.0).set ({ { LP::waveform, waveform }, { LP::amplitude, 0.7 }, { LP::smoothing, 0.2 }, { LP::phaseOffset, 0.1 } });
            const auto reference = whole.run (8192);

            for (int block : { 1, 37, 512 })
            {
                Lfo cut (rate, block);
                cut.hz (37.0).set ({ { LP::waveform, waveform }, { LP::amplitude, 0.7 }, { LP::smoothing, 0.2 }, { LP::phaseOffset, 0.1 } });
                const auto out = cut.run (8192);

                for (size_t k = 0; k < out.size(); ++k)
                    ASSERT_NEAR (out[k], reference[k], 1.0e-6) << rate << " Hz, waveform " << waveform << ", blocks of " << block << ", sample " << k;
            }
        }
    }
}

TEST (LfoProc, RandomHoldTakesItsNewValuesOnTheSameSamplesHoweverTheBlocksAreCut)
{
    // Each node draws from its own generator, so the held values differ between two nodes; where
    // they change may not. Unsmoothed, a new value shows as a change of the output.
    const auto changes = [] (const std::vector<double>& x)
    {
        std::vector<size_t> at;

        for (size_t k = 1; k < x.size(); ++k)
            if (x[k] != x[k - 1])
                at.push_back (k);

        return at;
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Lfo whole (rate, 8192);
        whole.hz (37.0).set ({ { LP::waveform, LfoProc::randomHold }, { LP::amplitude, 0.7 }, { LP::phaseOffset, 0.1 } });
        const auto reference = changes (whole.run (8192));

        // One new value per period, at each whole-number crossing of phase + offset 0.1.
        const double period = rate / LfoProc::rateFor (static_cast<float> (noteFor (37.0)), 0, 120.0);
        ASSERT_EQ (reference.size(), static_cast<size_t> ((8192.0 + 0.1 * period) / period)) << rate;

        for (size_t i = 0; i < reference.size(); ++i)
            EXPECT_NEAR (static_cast<double> (reference[i]), (static_cast<double> (i) + 0.9) * period, 1.0) << rate << " Hz, value " << i;

        for (int block : { 1, 37, 512 })
        {
            Lfo cut (rate, block);
            cut.hz (37.0).set ({ { LP::waveform, LfoProc::randomHold }, { LP::amplitude, 0.7 }, { LP::phaseOffset, 0.1 } });
            const auto out = cut.run (8192);

            EXPECT_EQ (changes (out), reference) << rate << " Hz, blocks of " << block;

            for (const double v : out)
                ASSERT_TRUE (v >= -0.7 && v < 0.7) << v;
        }
    }
}

TEST (LfoProc, ProcessingWithModulationRampsAndTransportChangesNeverAllocates)
{
    for (int block : { 1, 37, 512 })
    {
        Lfo lfo (48000.0, block);
        lfo.node->hostTimeSync = true;
        lfo.modulation[0] = 0.1;
        lfo.modulation[1] = -0.2;
        lfo.modulation[2] = 0.3;
        lfo.modulation[3] = 0.4;
        lfo.hz (7.0).set ({ { LP::waveform, 3.0 } });
        lfo.run (block);

        juce::AudioBuffer<double> buffer (4, block);
        juce::MidiBuffer midi;
        lfo.node->connectedInputs = 15u;

        plkv::test::ScopedAllocationCounter counter;

        for (int k = 0; k < 200; ++k)
        {
            if (k % 20 == 0)
            {
                lfo.node->setParameter (LP::frequency, noteFor (1.0 + k * 0.1));
                lfo.node->setParameter (LP::amplitude, (k % 40) * 0.02);
                lfo.node->setParameter (LP::waveform, (k / 20) % 5);
                lfo.node->setParameter (LP::syncMode, (k / 20) % 2);
                lfo.node->setParameter (LP::smoothing, 0.3);
                lfo.hostSeconds += 3.0;
            }

            for (int ch = 0; ch < 4; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.05 * ch * ((k % 7) - 3), block);

            lfo.fillTransport (block);
            lfo.node->processBlock (buffer, midi);
        }

        EXPECT_EQ (counter.count(), 0u) << block;
    }
}

TEST (LfoProc, NonFiniteSettingsAreIgnoredAndAbsurdOnesLimited)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    Lfo lfo;
    lfo.hz (2.0).set ({ { LP::amplitude, 0.9 }, { LP::waveform, 1.0 } });

    for (int index = 0; index < LP::numParameters; ++index)
    {
        const double before = lfo.node->getParameterValue (index);

        for (double bad : { nan, inf, -inf })
            lfo.node->setParameter (index, bad);

        EXPECT_EQ (lfo.node->getParameterValue (index), before) << index;
    }

    // A frequency of 0 Hz or below from a preset is a note of -inf: nothing changes.
    lfo.node->setParameter (LP::frequency, noteFor (0.0));
    EXPECT_NEAR (lfo.node->getParameterValue (LP::frequency), noteFor (2.0), 1.0e-9);

    for (double huge : { 1.0e300, -1.0e300 })
    {
        Lfo absurd;

        for (int index = 0; index < LP::numParameters; ++index)
            absurd.node->setParameter (index, huge);

        absurd.modulation[0] = huge;
        absurd.modulation[1] = nan;
        absurd.modulation[2] = -inf;
        absurd.modulation[3] = inf;

        for (double v : absurd.run (4096, 128))
            ASSERT_TRUE (std::isfinite (v)) << huge;
    }

    // Modulation that was non-finite leaves no trace once it is finite again.
    Lfo recovering (48000.0, 480);
    recovering.hz (100.0).set ({ { LP::amplitude, 1.0 } });
    recovering.modulation[0] = nan;
    recovering.modulation[1] = nan;
    recovering.run (960);
    recovering.modulation[0] = 0.0;
    recovering.modulation[1] = 0.0;
    const auto out = recovering.run (960);
    EXPECT_NEAR (*std::max_element (out.begin() + 480, out.end()), 1.0, 1.0e-4);
}
