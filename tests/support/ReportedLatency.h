#pragma once

#include "core/PluginProcessor.h"

namespace plkv::test
{

/** The latency the host has been told. The processor announces a new latency from the message
    thread, so the calling (message) thread runs its loop until the announcement has come, for at
    most a second; a latency that never reaches the host stays the old one. */
inline int reportedLatency (PluginProcessor& processor)
{
    for (int i = 0; i < 500 && processor.getLatencySamples() != processor.getCurrentLatency(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    return processor.getLatencySamples();
}

} // namespace plkv::test
