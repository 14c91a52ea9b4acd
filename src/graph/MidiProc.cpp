/*
 * Turns a block's MIDI events into held control values and writes them to the connected outputs as
 * constant stretches that switch at each event's sample. processBlock walks the events in buffer
 * order, filling up to each one with the old values before applyEvent changes them. The channel
 * setting comes in from the settings tree through one atomic, and program numbers leave through
 * another for the message thread to post. The controller map is plain memory, so it has to be set
 * up before rendering.
 */
#include "graph/MidiProc.h"

#include "core/Keys.h"

#include <algorithm>

namespace plkv
{

MidiProc::MidiProc (NodeConnectionGraph* g, juce::ValueTree globalSettings)
    : NodeProc (g, 1, numOutputs), settings (std::move (globalSettings))
{
    // -1 marks a controller as unmapped; 0 would not do, being a valid output.
    controllerToOutput.fill (-1);

    if (settings.isValid())
    {
        // The listener reports only later changes, so the present value is read here.
        setMidiChannel (static_cast<int> (settings.getProperty (GlobalKeySet::midich, 0)));
        settings.addListener (this);
    }
}

MidiProc::~MidiProc()
{
    if (settings.isValid())
        settings.removeListener (this);
}

void MidiProc::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in child trees reach this callback too, hence the check of the tree itself.
    if (tree == settings && property == GlobalKeySet::midich)
        setMidiChannel (static_cast<int> (settings.getProperty (GlobalKeySet::midich, 0)));
}

void MidiProc::mapController (int controllerNumber, int output) noexcept
{
    // The upper bound keeps output 12 for pitch bend alone.
    if (juce::isPositiveAndBelow (controllerNumber, 128) && juce::isPositiveAndBelow (output, pitchBendOutput))
        controllerToOutput[static_cast<size_t> (controllerNumber)] = output;
}

void MidiProc::mapStandardControllers() noexcept
{
    for (const auto& [controller, output] : standardControllerMap)
        mapController (controller, output);
}

void MidiProc::setMidiChannel (int channel) noexcept
{
    midiChannel.store (juce::jlimit (0, 16, channel), std::memory_order_relaxed);
}

void MidiProc::applyEvent (const juce::uint8* data, int numBytes, int channel, int& pendingProgram) noexcept
{
    if (numBytes < 1)
        return;

    const int status = data[0];
    const int d1 = numBytes > 1 ? data[1] : 0;
    const int d2 = numBytes > 2 ? data[2] : 0;

    // All notes off / all sound off reset everything, whatever the channel setting.
    if ((status & 0xf0) == 0xb0 && (d1 == 123 || d1 == 120))
    {
        outputValues.fill (0.0);
        return;
    }

    if (status >= 0xf0)
        return;

    // Channels count from 1 but the status nibble from 0: setting 10 matches nibble 9.
    if (channel != 0 && (status & 0x0f) != channel - 1)
        return;

    switch (status & 0xf0)
    {
        case 0xe0:
        {
            // Two 7-bit halves, high one second. The centre 8192 gives 0, the lowest value 0 gives
            // -1 and the highest, 16383, gives 8191 / 8191 = 1; the range above the centre is one
            // step shorter, hence two divisors.
            const int v = d2 * 128 + d1;
            outputValues[pitchBendOutput] = v < 8192 ? (v - 8192) / 8192.0 : (v - 8192) / 8191.0;
            break;
        }

        case 0xc0:
            pendingProgram = d1;
            break;

        case 0xb0:
        {
            // The mask keeps the index inside the 128 entries even for a malformed data byte.
            const int output = controllerToOutput[static_cast<size_t> (d1 & 0x7f)];

            if (output >= 0)
                outputValues[static_cast<size_t> (output)] = d2 / 127.0;

            break;
        }

        default:
            break;
    }
}

void MidiProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    int pendingProgram = -1;
    // Read once, so one setting holds for the whole block.
    const int channel = midiChannel.load (std::memory_order_relaxed);
    const int numSamples = buffer.getNumSamples();

    // With no output connected the events still update the held values and the program
    // request; only the writing of outputs is skipped.
    const bool writeOutputs = numConnectedOutputs.load (std::memory_order_relaxed) >= 1 && numSamples > 0;
    const auto outputsMask = connectedOutputs.load (std::memory_order_relaxed);
    const int numChannels = std::min (buffer.getNumChannels(), numOutputs);

    auto fill = [&] (int start, int end)
    {
        if (! writeOutputs || end <= start)
            return;

        for (int j = 0; j < numChannels; ++j)
        {
            if ((outputsMask & (uint64_t { 1 } << j)) == 0)
                continue;

            buffer.setNotClear();
            juce::FloatVectorOperations::fill (buffer.getWritePointer (j) + start, outputValues[static_cast<size_t> (j)], end - start);
        }
    };

    int segmentStart = 0;

    for (const auto metadata : midi)
    {
        // Positions outside the block take effect after its last sample.
        const int position = juce::jlimit (segmentStart, std::max (segmentStart, numSamples), metadata.samplePosition);
        // Events at 10 and 20 in a block of 64 give the old values on 0..9, the first event's on
        // 10..19 and the second's on 20..63. Events at the same position make this fill empty, so
        // the last one wins.
        fill (segmentStart, position);
        segmentStart = position;
        applyEvent (metadata.data, metadata.numBytes, channel, pendingProgram);
    }

    fill (segmentStart, numSamples);

    // Published once per block; a number not yet taken is overwritten, so the latest request wins.
    if (pendingProgram != -1)
        programForMessageThread.store (pendingProgram, std::memory_order_release);
}

bool MidiProc::dispatchProgramChange (juce::ValueTree stateRoot)
{
    const int program = takePendingProgramChange();

    if (program < 0)
        return false;

    auto guiEvents = stateRoot.getChildWithName (GlobalKeySet::guievents);

    if (! guiEvents.isValid())
        return false;

    postProgramChangeRequest (guiEvents, program);
    return true;
}

void MidiProc::postProgramChangeRequest (juce::ValueTree guiEvents, int program)
{
    juce::ValueTree request (GlobalKeySet::midipresetchange);
    // Set before the child is appended, so listeners told of the new child already find the number
    // in it.
    request.setProperty (GlobalKeySet::val, program, nullptr);
    guiEvents.appendChild (request, nullptr);
}

} // namespace plkv
