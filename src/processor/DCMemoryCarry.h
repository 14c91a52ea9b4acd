#pragma once

#include "graph/DCKillerProc.h"

class TornelAudioProcessor;

/*  The DC removal's memory across a rewiring behind the bypass, where the signal goes on.

    Preparing the graph starts every DC removal afresh, primed from the first sample it takes.
    With no latency in front of it ("naive") that sample lies anywhere on the waveform, and the
    output swings by it at the filter's cutoff for the better part of a second. Taken before the
    rewiring and restored after the preparation, the output's DC removal and that of the engine
    that stays in the path go on from what they had learnt (the engine's at its new oversampled
    rate too: the memory means the same at every rate); a DC removal that does not carry starts
    from rest, which for a tone errs far less than priming. A memory goes on only with the signal
    it was learnt from: inverted with the input's phase, and not into delta mode or out of it
    (another signal altogether).

    The path in front of a DC removal restarts empty, so the signal it held (its latency) never
    reaches the filter. A carried memory misses that stretch, a restart all history: for a tone at
    f the first errs by about 2π fc t (t the time lost), the second by fc / f, so carrying pays up
    to t = 1 / (2π f). Memories behind at most maxLostSeconds of latency carry: minimum phase and
    "naive"; linear phase (about 3 ms) restarts.

    Not for a preparation by the host, after which the signal starts anew. Same thread and locks
    as the rewiring and preparation it brackets; allocates nothing.
*/
class DCMemoryCarry
{
public:
    /** Carrying pays for tones up to 1 / (2π · 1 ms), about 160 Hz, where a thump is heard. */
    static constexpr double maxLostSeconds = 0.001;

    /** Takes the memories of the wired routing's DC removals. */
    explicit DCMemoryCarry (const TornelAudioProcessor& processor) noexcept;

    /** Hands them over after the graph's preparation (replacing the priming). */
    void restore (TornelAudioProcessor& processor) const noexcept;

private:
    plkv::DCKillerProc::Memory output;
    plkv::DCKillerProc::Memory engine;
    int shaperType = -1;
    bool deltaMode = false;
    bool inputInverted = false;
};
