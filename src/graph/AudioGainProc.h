#pragma once

#include "graph/DisplayGate.h"
#include "graph/LinearGainRamp.h"
#include "graph/SingleParameterNode.h"

namespace plkv
{

/** Gain in decibels with phase inversion and a peak meter (input and output gain of the main
    path). Inputs 0 and 1 are audio (processed in place), input 2 modulates the gain at 40 dB per
    unit. Each change point starts a 1 ms linear glide of the factor. */
class AudioGainProc : public SingleParameterNode
{
public:
    explicit AudioGainProc (NodeConnectionGraph* g);

    using SingleParameterNode::processBlock;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** Audio thread, between blocks: glides through zero to the inverted factor over the gain ramp. */
    void setPhaseInverted (bool shouldBeInverted) noexcept;
    bool isPhaseInverted() const noexcept { return phaseInverted; }

    /** Linear peak since the last reset; after reading, the owner calls requestPeakReset().
        Measured only while `displays` is open; reopened, the next block starts a new peak. */
    double getPeakLevel() const noexcept { return peakLevel.load (std::memory_order_relaxed); }
    void requestPeakReset() noexcept { peakResetPending.store (true, std::memory_order_relaxed); }

    /** Signed factor for a level in dB: limited to the gain range first, so that any sum of
        modulations stays finite (and silence stays silence at the bottom). */
    double signedGainForDecibels (double decibels) const noexcept;

    static constexpr double minimumDecibels = -240.0;
    static constexpr double maximumDecibels = 240.0;

    double lastAppliedValue = 0.0;
    LinearGainRamp gainRamp;
    std::atomic<double> peakLevel { 0.0 };
    std::atomic<bool> peakResetPending { true };
    DisplayGate displays;

private:
    void processSegment (juce::AudioBuffer<double>& view) noexcept;

    bool phaseInverted = false;
    bool metering = true; // this block, audio thread
};

} // namespace plkv
