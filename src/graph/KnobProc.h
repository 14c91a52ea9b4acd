#pragma once

#include "graph/LinearGainRamp.h"
#include "graph/NodeProc.h"
#include "graph/ValueMailbox.h"

#include <array>

namespace plkv
{

/** The three user knobs as constant signals on outputs 0..2, each gliding linearly to a new
    value over 100 ms (256 samples before the node is prepared). Only connected outputs are
    written; an unconnected knob's glide does not advance. */
class KnobProc : public NodeProc
{
public:
    static constexpr int numKnobs = 3;

    using KnobRamp = LinearGainRamp;

    explicit KnobProc (NodeConnectionGraph* g);

    using NodeProc::processBlock;

    const juce::String getName() const override { return "Knobs"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** Sets knob 0..2 (any thread, lock-free). The glide starts at the next block, from the
        value the knob has then; NaN, infinities and other knob numbers are ignored. */
    void setKnobValue (int knob, double value) noexcept;

    /** Audio-thread state of one knob (for tests and display on the audio thread). */
    const KnobRamp& getKnobRamp (int knob) const noexcept { return knobs[static_cast<size_t> (knob)]; }

private:
    void takeNewValues() noexcept;

    std::array<KnobRamp, numKnobs> knobs;
    std::array<ValueMailbox, numKnobs> newValues;
};

} // namespace plkv
