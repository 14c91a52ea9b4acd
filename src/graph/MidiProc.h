#pragma once

#include "graph/NodeProc.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace plkv
{

/** MIDI input as modulation: mapped controllers drive outputs 0..11 (value / 127), pitch bend
    drives output 12 (-1..+1); values hold from event to event and from block to block, and
    change sample-accurately at their event's position. Controllers 120 and 123 (on any channel)
    reset every output to 0. A program change is handed to the message thread, which posts a
    "midipresetchange" request into "guievents".

    The MIDI channel (0 all, 1..16 one) follows "midich" of the settings tree given at
    construction, or setMidiChannel.

    Program-change hand-over: the audio thread stores the block's last program number in a
    lock-free single slot; the message thread calls dispatchProgramChange (stateRoot) (for
    example from the processor's timer), which takes the number and appends the request.
*/
class MidiProc : public NodeProc,
                 private juce::ValueTree::Listener
{
public:
    static constexpr int numOutputs = 13;
    static constexpr int pitchBendOutput = 12;

    /** The product's controller map: controller number -> output. */
    static constexpr std::array<std::pair<int, int>, 12> standardControllerMap {
        { { 1, 0 }, { 2, 1 }, { 4, 2 }, { 7, 3 }, { 8, 4 }, { 10, 5 }, { 11, 6 }, { 70, 7 }, { 71, 8 }, { 72, 9 }, { 73, 10 }, { 75, 11 } }
    };

    /** globalSettings: the "globalparams" tree whose "midich" selects the channel (may be invalid). */
    explicit MidiProc (NodeConnectionGraph* g, juce::ValueTree globalSettings = {});
    ~MidiProc() override;

    using NodeProc::processBlock;

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** Maps a controller (0..127) to an output (0..11); before the node renders. */
    void mapController (int controllerNumber, int output) noexcept;
    void mapStandardControllers() noexcept;

    /** 0 every channel, 1..16 one channel; other values are limited to 0..16. Any thread. */
    void setMidiChannel (int channel) noexcept;
    int getMidiChannel() const noexcept { return midiChannel.load (std::memory_order_relaxed); }

    /** Held value of output 0..12 (audio thread, or for tests). */
    double getOutputValue (int output) const noexcept { return outputValues[static_cast<size_t> (output)]; }

    /** Message thread: takes the program number the audio thread handed over (-1 when none). */
    int takePendingProgramChange() noexcept { return programForMessageThread.exchange (-1, std::memory_order_acq_rel); }

    /** Message thread: takes a handed-over program number and appends a "midipresetchange"
        request with "val" to the "guievents" child of stateRoot, without undo. Returns true when
        a request was posted; a missing "guievents" child drops the number. */
    bool dispatchProgramChange (juce::ValueTree stateRoot);

    /** Appends one "midipresetchange" request to guiEvents (message thread). */
    static void postProgramChangeRequest (juce::ValueTree guiEvents, int program);

private:
    void applyEvent (const juce::uint8* data, int numBytes, int channel, int& pendingProgram) noexcept;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    std::array<double, numOutputs> outputValues {};
    std::array<int, 128> controllerToOutput;
    std::atomic<int> midiChannel { 0 };
    std::atomic<int> programForMessageThread { -1 };
    juce::ValueTree settings;
};

} // namespace plkv
