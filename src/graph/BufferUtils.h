#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace plkv
{

/** Makes `view` refer to channelPointers[i] + startSample for every i below numChannels, with
    numSamples samples, without copying and without taking ownership; the buffer is marked not
    clear.

    Up to 31 channels the pointers live in the buffer's built-in room, so the call never allocates
    and is safe on the audio thread; above that a pointer block of numChannels + 1 entries is
    allocated (std::bad_alloc on failure). Sample storage the buffer owned is released.
*/
template <typename SampleType>
inline void setBufferToReferTo (juce::AudioBuffer<SampleType>& view,
                                SampleType* const* channelPointers,
                                int numChannels,
                                int startSample,
                                int numSamples)
{
    jassert (channelPointers != nullptr || numChannels == 0);
    jassert (numChannels >= 0 && startSample >= 0 && numSamples >= 0);

    // JUCE's own re-pointing keeps the pointer array in the built-in room below 32 channels and
    // writes the terminating null entry itself.
    SampleType* none[1] = { nullptr };
    view.setDataToReferTo (numChannels > 0 ? channelPointers : none, numChannels, startSample, numSamples);
}

} // namespace plkv
