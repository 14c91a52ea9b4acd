#pragma once

#include "graph/LinearGainRamp.h"
#include "graph/PhaseCompensationProc.h"
#include "graph/SingleParameterNode.h"

namespace plkv
{

/** Dry/wet mixer: outputs 0 and 1 = (1 - w) * direct (inputs 0, 1) + w * shaped (inputs 2, 3),
    w the parameter (limited to 0..1; input 4 modulates it), both factors gliding over 10 ms.
    The shaped inputs are only read. In a mono graph only channel 0 is mixed (from 0 and 2).

    With a dry-path source (the phase compensation feeding inputs 0 and 1), the mixer tells it
    when the direct signal is not heard, so that it can idle, and never takes in a direct signal
    that the source has not aligned: while the source's output of the samples this block reads
    is not aligned, the mix holds where it is (a new value waits a block, the modulation input
    is not read), which can only happen while the direct factor is 0.
*/
class NLPassthroughMixerProc : public SingleParameterNode, public DryPathConsumer
{
public:
    explicit NLPassthroughMixerProc (NodeConnectionGraph* g);

    using SingleParameterNode::processBlock;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** The node whose outputs reach inputs 0 and 1, or nullptr (no alignment is waited for). Set
        before processing starts. */
    void setDryPathSource (const PhaseCompensationProc* source) noexcept { dryPathSource = source; }

    /** True when the next block takes nothing of the direct inputs, as far as is known now:
        the direct factor rests at 0, the mix at 1 or more with no glide, no published value below
        1 and no modulation connected, and the direct inputs arrive undelayed. Audio thread. */
    bool ignoresDryPath() const noexcept override;

    LinearGainRamp directRamp;
    LinearGainRamp shapedRamp;

    /** Samples by which the graph delayed the direct inputs against the dry-path source's output
        in the last block; -1 before the first block after preparation (not known yet). */
    int dryPathDelay = -1;

private:
    void processSegment (juce::AudioBuffer<double>& view, bool stereo) noexcept;

    const PhaseCompensationProc* dryPathSource = nullptr;
};

} // namespace plkv
