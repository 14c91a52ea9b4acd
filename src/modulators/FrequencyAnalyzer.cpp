/*
 * Turns an audio signal into spectrum curves stored in value trees. On the audio thread,
 * processBlock mixes the node's inputs to one float channel and pushes it, stamped with the
 * graph's time, into engine 0. On the message thread, publishCurves picks up new spectra and
 * writes them as tree properties. The settings travel the other way as atomics, which processBlock
 * hands to the engine just before it pushes the samples.
 */
#include "modulators/FrequencyAnalyzer.h"

#include "core/Keys.h"
#include "graph/AudioProcessorGraphTS.h"
#include "modulators/DownmixToFloat.h"

#include <cmath>

namespace plkv
{

FrequencyAnalyzer::FrequencyAnalyzer()
{
    for (auto& e : engines)
        e = std::make_unique<SpectrumEngine>();

    curve.reserve (2049);
}

void FrequencyAnalyzer::publishCurves (juce::ValueTree first, juce::ValueTree second, const juce::Identifier& key,
                                       float minFrequency, float maxFrequency)
{
    if (! (std::isfinite (minFrequency) && std::isfinite (maxFrequency) && minFrequency >= 1.0f && maxFrequency > minFrequency))
        return;

    juce::ValueTree* trees[] = { &first, &second };

    for (size_t k = 0; k < engines.size(); ++k)
    {
        auto& engine = *engines[k];

        // Clears the flag before the curve is made, so a flag raised meanwhile survives until the
        // next call.
        if (! engine.newData.exchange (false, std::memory_order_acquire))
            continue;

        curve.resize (curvePoints);
        double time = 0.0;
        engine.makeCurve (curve.data(), curvePoints, &time, minFrequency, maxFrequency);

        auto& tree = *trees[k];

        if (tree.isValid())
        {
            // MemoryBlock copies the floats, which leaves the shared curve buffer free for the
            // second engine. The timestamp follows, so a listener on it finds the matching curve
            // in place.
            tree.setProperty (key, juce::var (juce::MemoryBlock (curve.data(), sizeof (float) * curvePoints)), nullptr);
            tree.setProperty (GlobalKeySet::timestamp, time, nullptr);
        }
    }
}

//==============================================================================
FrequencyAnalyzerProc::FrequencyAnalyzerProc (NodeConnectionGraph* g)
    : NodeProc (g, 2, 1),
      analyzer (std::make_unique<FrequencyAnalyzer>())
{
    analyzer->fftSize = 8192;
}

FrequencyAnalyzerProc::~FrequencyAnalyzerProc() = default;

void FrequencyAnalyzerProc::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    scratch.setSize (1, juce::jmax (1, maximumBlockSize));
    jassert (std::isfinite (newSampleRate) && newSampleRate > 0.0);

    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

void FrequencyAnalyzerProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    bool resumed = false;

    if (! displays.pass (resumed))
        return;

    auto& engine = *analyzer->engines[0];

    // Comes before the connection and active test, so the engine restarts even when this block is
    // then skipped.
    if (resumed)
        engine.restart();

    if (numConnectedInputs.load (std::memory_order_relaxed) == 0 || ! analyzer->active.load (std::memory_order_relaxed))
        return;

    const int numSamples = buffer.getNumSamples();
    // Without a usable second input, channel 0 is passed twice, so channel 1 is never asked for
    // when the buffer lacks it.
    const bool stereo = isInputConnected (1) && buffer.getNumChannels() > 1;
    downmixToFloat (buffer.getReadPointer (0), buffer.getReadPointer (stereo ? 1 : 0), numSamples,
                    stereo ? downmixMeanOfTwo : downmixFirstChannel, scratch);

    if (engine.sampleRate != sampleRate || engine.spectraPerSecond != analyzer->spectraPerSecond)
        engine.setRate (sampleRate, analyzer->spectraPerSecond);

    engine.setFftSize (analyzer->fftSize.load (std::memory_order_relaxed));
    engine.decay = analyzer->decay.load (std::memory_order_relaxed);
    engine.push (scratch.getReadPointer (0), numSamples, graph != nullptr ? graph->runningTime : 0.0);
}

} // namespace plkv
