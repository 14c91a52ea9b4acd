/*
 * Turns a level in decibels into a signed linear factor, applies it to the audio in place and
 * measures the peak of the result for a display. A new level only sets the ramp's target; the
 * segments then run through the ramp before they are measured, so the meter shows the level after
 * the gain. The last level is kept so that a phase switch can work out its factor at once.
 */
#include "graph/AudioGainProc.h"

#include "dsp/FastPow2.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

AudioGainProc::AudioGainProc (NodeConnectionGraph* g) : SingleParameterNode (g, 3, 2)
{
    parameter.configure (2, 0, 40.0f, 0.0f);
}

void AudioGainProc::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    gainRamp.length = LinearGainRamp::lengthFor (0.001, sampleRate);

    // No signal runs through a preparation: a glide in progress (a phase switch wired behind the
    // bypass) ends at its target.
    gainRamp.current = gainRamp.target;
    gainRamp.remaining = 0.0;
    prepareCommon (sampleRate, maximumBlockSize);
    peakLevel.store (0.0, std::memory_order_relaxed);
}

double AudioGainProc::signedGainForDecibels (double decibels) const noexcept
{
    // Written so that NaN lands on the lower bound.
    const double d = ! (decibels >= minimumDecibels) ? minimumDecibels : (decibels > maximumDecibels ? maximumDecibels : decibels);
    // The factor is positive at any level, which leaves the sign free to carry the phase.
    const double g = fastPow2 (d * dbToLog2Factor);
    return phaseInverted ? -g : g;
}

void AudioGainProc::setPhaseInverted (bool shouldBeInverted) noexcept
{
    // The flag comes first because the conversion reads it: at 0 dB the target moves from 1 to -1.
    phaseInverted = shouldBeInverted;
    gainRamp.retarget (signedGainForDecibels (lastAppliedValue));
}

void AudioGainProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const int k = isStereoGraph() ? 2 : 1;
    bool resumed = false;
    // Decided once per block, so its segments are either all measured or all skipped.
    metering = displays.pass (resumed);

    if (resumed)
        peakResetPending.store (true, std::memory_order_relaxed);

    runBlockFrame (
        buffer, k,
        [this] (juce::AudioBuffer<double>& view) { processSegment (view); },
        [this] (double value)
        {
            lastAppliedValue = value;
            gainRamp.retarget (signedGainForDecibels (value));
        });
}

void AudioGainProc::processSegment (juce::AudioBuffer<double>& view) noexcept
{
    const int numChannels = view.getNumChannels();
    const int numSamples = view.getNumSamples();

    gainRamp.apply (view.getArrayOfWritePointers(), numChannels, numSamples);

    if (! metering)
        return;

    double m = 0.0;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* data = view.getReadPointer (ch);

        // std::max keeps m when the comparison fails, so a NaN sample does not enter the peak.
        for (int i = 0; i < numSamples; ++i)
            m = std::max (m, std::abs (data[i]));
    }

    // The exchange uses up a reset request: this segment's peak then replaces the held one even if
    // lower, so 0.9 held and 0.2 measured gives 0.2.
    if (peakResetPending.exchange (false, std::memory_order_relaxed))
        peakLevel.store (m, std::memory_order_relaxed);
    else if (m > peakLevel.load (std::memory_order_relaxed))
        peakLevel.store (m, std::memory_order_relaxed);
}

} // namespace plkv
