#pragma once

#include "graph/BufferUtils.h"
#include "graph/ModulatedParameter.h"
#include "graph/NodeProc.h"

#include <atomic>

namespace plkv
{

/** Shared frame of the gain, cable-gain and mixer nodes: one modulated parameter (index 0) whose
    change points cut each block into segments. */
class SingleParameterNode : public NodeProc
{
public:
    SingleParameterNode (NodeConnectionGraph* g, int numInputChannels, int numOutputChannels);

    using NodeProc::processBlock;

    /** Index 0 sets the parameter (any thread; ramps once the node has rendered since its last
        preparation, else takes effect at once). Other indices are ignored. */
    void setParameter (int index, double value) override;

#if defined(__clang__)
 // Hides JUCE's deprecated getParameter (int) on purpose.
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    ModulatedParameter& getParameter() noexcept { return parameter; }
#if defined(__clang__)
 #pragma clang diagnostic pop
#endif

    ModulatedParameter parameter;
    std::atomic<bool> blockProcessed { false };
    int controlStep = 32;
    double samplePeriod = 1.0 / 44100.0;

protected:
    /** Sets S and T, clears the processed flag, prepares the parameter. */
    void prepareCommon (double sampleRate, int maximumBlockSize);

    /** Runs the block frame over the first numViewChannels channels of buffer: returns false
        (touching nothing) when no input or no output is connected or the block is empty.
        processSegment (view) gets a view of [start, end); apply (value) applies a change point.
        With holdChanges the parameter stays where it is for this block: a published value waits
        and the modulation input is not read. */
    template <typename SegmentFn, typename ApplyFn>
    bool runBlockFrame (juce::AudioBuffer<double>& buffer, int numViewChannels, SegmentFn&& processSegment, ApplyFn&& apply,
                        bool holdChanges = false)
    {
        if (numConnectedInputs.load (std::memory_order_relaxed) < 1 || numConnectedOutputs.load (std::memory_order_relaxed) < 1)
            return false;

        const int numSamples = buffer.getNumSamples();

        if (numSamples <= 0)
            return false;

        blockProcessed.store (true, std::memory_order_relaxed);
        buffer.setNotClear();

        const int ch = parameter.modulationChannel;
        const double* modulation = (! holdChanges && ch != ModulatedParameter::noModulation && isInputConnected (ch) && ch < buffer.getNumChannels())
                                       ? buffer.getReadPointer (ch)
                                       : nullptr;

        parameter.buildEvents (modulation, numSamples, controlStep, samplePeriod, ! holdChanges);

        numViewChannels = juce::jlimit (0, juce::jmin (4, buffer.getNumChannels()), numViewChannels);
        double* pointers[4] = {};
        juce::AudioBuffer<double> view;
        ModulatedParameter* params[1] = { &parameter };

        walk.run (
            params, 1, numSamples,
            [&] (int start, int end)
            {
                for (int i = 0; i < numViewChannels; ++i)
                    pointers[i] = buffer.getWritePointer (i) + start;

                setBufferToReferTo (view, pointers, numViewChannels, 0, end - start);
                processSegment (view);
            },
            [&] (ModulatedParameter&, float value) { apply (static_cast<double> (value)); });

        return true;
    }

    /** True when the graph renders stereo (or there is no graph). */
    bool isStereoGraph() const noexcept;

private:
    ChangePointWalk walk { 1 };
};

} // namespace plkv
