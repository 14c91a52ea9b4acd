#pragma once

#include "TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

/*  The frame's alignment checks, for any engine whose kernel is linear for a small signal: in its
    linear range the whole chain (oversampling, antialiased kernel and stages, alignment delay,
    compensation) must be a pure delay of the reported latency with a flat gain.

    An engine's test supplies a renderer that builds a fresh engine for a case (quality, phase
    mode, S - 1 saturator stages far below their knees, sample rate), prepares it with blocks of
    512 and runs the input on both audio channels in the given block sizes.
*/
namespace plkv::test
{

struct AlignmentCase
{
    int quality;
    bool linearPhase;
    int extraStages; ///< 0: no stage; 1: the output stage; 2: both stages
    double sampleRate;
};

struct AlignmentRun
{
    std::vector<double> left, right;
    int latency = 0;
};

using AlignmentRenderer = std::function<AlignmentRun (const AlignmentCase&, const std::vector<double>& input, const std::vector<int>& blockSizes)>;

/** A stage far below its knee: classic with a knee point just under 1 (the signals here stay at
    -20 dBFS). */
inline void addStagesBelowTheirKnees (ShaperEngineProc& engine, int extraStages)
{
    if (extraStages >= 2)
    {
        engine.inputStage.setRequestedType (saturatorType::classic);
        engine.inputStage.setKneeDb (0.001f);
    }

    if (extraStages >= 1)
    {
        engine.outputStage.setRequestedType (saturatorType::classic);
        engine.outputStage.setKneeDb (0.001f);
    }
}

inline constexpr double alignmentLevel = 0.1; // -20 dBFS

/** Linear phase: the output is the input delayed by the reported latency. With more than one
    antialiased stage the 2x compensation FIR is allowed a few hundredths of a dB of passband
    error at 1 kHz, so there the delay is checked after matching the gain, and the gain on its own. */
inline void expectLinearPhaseOutputIsInputDelayedByLatency (const AlignmentRenderer& render)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int q : { renderQuality::high, renderQuality::higher, renderQuality::max })
        {
            for (int extraStages = 0; extraStages <= 2; ++extraStages)
            {
                const int length = static_cast<int> (rate * 0.25);
                const auto input = sine (alignmentLevel, 1000.0, rate, length);
                const auto out = render ({ q, true, extraStages, rate }, input, { 512 });
                const auto context = ::testing::Message() << qualityName (q) << " at " << rate << " Hz with S = " << 1 + extraStages;
                EXPECT_EQ (out.left, out.right) << context;

                const auto latency = static_cast<size_t> (out.latency);
                const auto from = latency + 512;
                const auto to = static_cast<size_t> (length);
                std::vector<double> delayed (to, 0.0);

                for (size_t i = latency; i < to; ++i)
                    delayed[i] = input[i - latency];

                double cross = 0.0, energy = 0.0;

                for (size_t i = from; i < to; ++i)
                {
                    cross += out.left[i] * delayed[i];
                    energy += delayed[i] * delayed[i];
                }

                const double gain = cross / energy;
                std::vector<double> raw (to, 0.0), matched (to, 0.0);

                for (size_t i = from; i < to; ++i)
                {
                    raw[i] = out.left[i] - delayed[i];
                    matched[i] = out.left[i] - gain * delayed[i];
                }

                const double level = rms (delayed, from, to);
                EXPECT_LT (decibels (rms (matched, from, to) / level), -60.0) << context;
                EXPECT_LT (std::abs (decibels (gain)), 0.1) << context;

                if (extraStages == 0)
                {
                    EXPECT_LT (decibels (rms (raw, from, to) / level), -60.0) << context;
                }
            }
        }
    }
}

/** Every antialiased stage costs treble, which the compensation chosen for the factor, phase
    mode and stage count gives back. */
inline void expectFlatSmallSignalGainUpToHighFrequencies (const AlignmentRenderer& render)
{
    for (const int q : { renderQuality::high, renderQuality::higher, renderQuality::max })
    {
        for (const bool linear : { false, true })
        {
            for (int extraStages = 0; extraStages <= 2; ++extraStages)
            {
                for (const double frequency : { 1000.0, 10000.0, 17000.0 })
                {
                    const auto input = sine (alignmentLevel, frequency, 48000.0, 9600);
                    const auto out = render ({ q, linear, extraStages, 48000.0 }, input, { 512 });

                    const double gain = rms (out.left, 4800, 9600) / rms (input, 4800, 9600);
                    EXPECT_LT (std::abs (decibels (gain)), 0.15) << qualityName (q) << " linear " << linear
                                                                 << " S = " << 1 + extraStages << " at " << frequency << " Hz";
                }
            }
        }
    }
}

/** "naive": no oversampling, no antialiasing, no delay: the small signal passes unchanged, in any
    block sizes. */
inline void expectNaiveQualityPassesTheInputBitForBit (const AlignmentRenderer& render)
{
    for (const bool linear : { false, true })
    {
        const auto input = sine (alignmentLevel, 1000.0, 48000.0, 4800);
        const auto out = render ({ renderQuality::naive, linear, 2, 48000.0 }, input, { 512, 1, 77 });
        EXPECT_EQ (out.left, input) << "linear " << linear;
        EXPECT_EQ (out.right, input) << "linear " << linear;
        EXPECT_EQ (out.latency, 0);
    }
}

} // namespace plkv::test
