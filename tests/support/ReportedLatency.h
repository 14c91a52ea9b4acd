#pragma once

#include "core/PluginProcessor.h"

namespace plkv::test
{

/** The latency the host has been told. The processor announces a new latency from the message
    thread, so the calling (message) thread runs its loop until the announcement has come, for at
    most ten seconds (the thread that posts it may wait long for the CPU on a loaded machine); a
    latency that never reaches the host stays the old one. */
inline int reportedLatency (PluginProcessor& processor)
{
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 10000.0;

    while (processor.getLatencySamples() != processor.getCurrentLatency() && juce::Time::getMillisecondCounterHiRes() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    return processor.getLatencySamples();
}

} // namespace plkv::test
