// Audio-thread guarantees of the shapers: no allocation once constructed and prepared, and no
// subnormal numbers on decaying input under the flush-to-zero mode the processor sets per block.

#include "support/AllocationCounter.h"

#include "dsp/LogLogClipper.h"
#include "dsp/SoftKneeSaturator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace plkv;
using namespace plkv::nonlinearFunctions;

// Moves the parameters so that the next process call has a change to deal with. The setters are
// picked at compile time by what the type offers: knees and floors, or knee ratios and ceilings. A
// type with neither pair gets only the new input gain.
template <class Proc>
void changeSomething (Proc& p, int round)
{
    // Cycles through 0.25 to 0.65 in steps of 0.1. Round 3 gives 0.55, hence knees of 0.55 and
    // 0.45, floors of 1.55 and 1.05, and an input gain of 2.65.
    const double v = 0.25 + 0.1 * (round % 5);

    if constexpr (requires { p.setKnees (v, v); })
    {
        p.setKnees (v, 1.0 - v);
        p.setFloors (1.0 + v, 0.5 + v);
    }
    else if constexpr (requires { p.setKneeRatios (v, v); })
    {
        p.setKneeRatios (v, 0.0);
        p.setCeilings (1.0 + v, 0.7);
    }

    p.setInputGain (1.0 + 3.0 * v);
}

template <class Proc>
void expectNoAllocationWhileProcessing (const std::string& name)
{
    SCOPED_TRACE (name);

    Proc p;
    p.reset (true); // preparation
    std::vector<double> left (700), right (700);
    double* channels[] = { left.data(), right.data() };
    bool ran = false;

    // Starts after the buffers, the trace text and reset (true) have taken their memory, so the
    // count covers just the rounds below. The loop's own code must not allocate either, or the
    // processor would get the blame.
    plkv::test::ScopedAllocationCounter counter;

    for (int round = 0; round < 40; ++round)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 3.0 * std::sin (0.01 * static_cast<double> (i * static_cast<size_t> (round + 1)));
            right[i] = -left[i];
        }

        if (round % 3 == 0)
            changeSomething (p, round);

        // Besides the four modes that the other tests run, 7 covers a value outside them.
        static constexpr int modes[] = { 0, 1, 2, 24, 7 };
        // The ramp step goes from 1 to 8 with the rounds. 700 is no multiple of 3, 6 or 8, so the
        // block is not always a whole number of steps: 233 steps of 3 leave one sample.
        p.process (modes[round % 5], channels, Proc::numChannels, 700, 1 + round % 8, &ran);

        // Rounds 9, 19, 29 and 39 reset inside the counted stretch, so this form of reset must not
        // allocate either.
        if (round % 10 == 9)
            p.reset (false); // a mode change
    }

    EXPECT_EQ (counter.count(), 0u);
}

TEST (WaveShapeRealtime, ProcessingAllocatesNothingAfterPreparation)
{
    expectNoAllocationWhileProcessing<SoftSaturatorKnee<2, TanhFnc, 2>> ("tanh");
    expectNoAllocationWhileProcessing<SoftSaturatorKnee<2, TapeSatFnc, 2>> ("tape");
    expectNoAllocationWhileProcessing<SoftSaturatorKnee<2, DistortionFnc, 2>> ("dist");
    expectNoAllocationWhileProcessing<SoftSaturatorKnee<2, HyperboloidFnc, 2>> ("hyper");
    expectNoAllocationWhileProcessing<SoftSaturatorKnee<1, TanhFnc, 2>> ("tanh, one channel");
    expectNoAllocationWhileProcessing<ClipLogLog<2, 2>> ("clip");
    expectNoAllocationWhileProcessing<WaveShapeProcessor<2, Passthrough<double>, 2>> ("gain stage");
}

bool isSubnormal (double v) { return std::fpclassify (v) == FP_SUBNORMAL; }

template <class Proc>
void expectNoSubnormalsOnDecay (const std::string& name)
{
    for (int mode : { 0, 1, 2, 24 })
    {
        SCOPED_TRACE (name + " mode " + std::to_string (mode));
        juce::ScopedNoDenormals noDenormals;

        Proc p;
        p.reset (true);
        int subnormals = 0;

        // an exponentially decaying sine that falls through the whole subnormal range
        constexpr int blocks = 120, blockSize = 256;
        // Spreads 330 decades over 120 * 256 = 30720 samples, a factor of about 0.9756 per sample.
        // The level would end near 1.5e-330, below the smallest subnormal double; with flushing
        // on, it is exactly zero from about block 112.
        const double decay = std::exp (-330.0 * std::log (10.0) / (blocks * blockSize));
        double level = 1.5;
        std::vector<double> left (blockSize), right (blockSize);
        double* channels[] = { left.data(), right.data() };

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                level *= decay;
                left[static_cast<size_t> (i)] = level * std::sin (0.3 * (b * blockSize + i));
                right[static_cast<size_t> (i)] = -0.5 * left[static_cast<size_t> (i)];
            }

            bool ran = false;
            p.process (mode, channels, 2, blockSize, 1, &ran);

            for (int i = 0; i < blockSize; ++i)
                subnormals += (isSubnormal (left[static_cast<size_t> (i)]) || isSubnormal (right[static_cast<size_t> (i)])) ? 1 : 0;

            for (int ch = 0; ch < 2; ++ch)
            {
                // The memory is checked after each block as well, since a subnormal held there
                // need not show in the output.
                const auto& h = p.getHistory (ch);
                for (double v : { h.x1, h.x2, h.f1x1, h.f2x1, h.d1 })
                    subnormals += isSubnormal (v) ? 1 : 0;
            }
        }

        EXPECT_EQ (subnormals, 0);
        EXPECT_EQ (left.back(), 0.0); // the tail has flushed to silence
    }
}

TEST (WaveShapeRealtime, DecayingInputProducesNoSubnormalsUnderFlushToZero)
{
    expectNoSubnormalsOnDecay<SoftSaturatorKnee<2, TanhFnc, 2>> ("tanh");
    expectNoSubnormalsOnDecay<SoftSaturatorKnee<2, TapeSatFnc, 2>> ("tape");
    expectNoSubnormalsOnDecay<SoftSaturatorKnee<2, DistortionFnc, 2>> ("dist");
    expectNoSubnormalsOnDecay<SoftSaturatorKnee<2, HyperboloidFnc, 2>> ("hyper");
    expectNoSubnormalsOnDecay<ClipLogLog<2, 2>> ("clip");
}

} // namespace
