#pragma once

#include "core/DataTree.h"
#include "core/HostParamValueTreeLL.h"
#include "modulators/LfoProc.h"

#include <array>

namespace plkv
{

class PluginProcessor;

/** Keys of "lfolist" and its "lfo" children (the others are shared keys of GlobalKeySet). */
struct LfoKeys
{
    LfoKeys() = delete;

    static inline const juce::Identifier lfolist { "lfolist" }; // root child holding both LFOs
    static inline const juce::Identifier lfo { "lfo" };         // node type of one LFO
};

/*  One LFO: the "lfo" child of "lfolist" with its six settings, bound to six host slots (from
    75 + 6 * lfo) and to the LFO node (110 or 111).

    "freq" is taken in hertz and sent as a note number under the process-wide reference pitch;
    a frequency of 0 or below, or anything that does not give a finite note, is not sent (the
    node keeps its rate). The setting "hosttimesync" of "globalparams" is copied into the node.

    Message thread (the callbacks also on the host's thread for host writes to the slots).
*/
class LFOController
{
public:
    static constexpr int numBindings = 6;

    LFOController() = default;

    /** Points the subtree binding at lfoTree and writes the defaults of LFO lfo (0 A, 1 B):
        sine (A) or triangle (B), 1 Hz (A) or 2.5 Hz (B), 100 % amplitude, phase 0, smoothing 0,
        free running. For a new tree, before it is appended to "lfolist". */
    void attachToList (int lfo, juce::ValueTree lfoTree);

    /** Binds the six settings to the host slots (given a processor) and to the node, each
        callback called once now, then "hosttimesync" of the root's "globalparams". Requires
        `node`; lfoTree must be in the state tree. */
    void attachToData (int lfo, juce::ValueTree lfoTree, PluginProcessor* processor);

    /** The note number the node receives for a frequency in hertz (NaN when there is none). */
    static double noteForFrequency (double hz) noexcept;

    LfoProc* node = nullptr;
    std::array<HostParamValueTreeLL, numBindings> bindings; // type, freq, amp, phase, smoothing, sync
    DataTree lfoData;
    DataTree globalData;

private:
    void send (int parameter, double value) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFOController)
};

} // namespace plkv
