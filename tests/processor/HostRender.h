#pragma once

// Renders through a product instance as a host does: the blocks on an audio thread of the host's
// own, while the calling thread, JUCE's message thread, runs its message loop every 2 ms (timers,
// posted messages). Faster than real time unless paced; offline when the processor is set
// non-realtime. Host writes happen on the audio thread between blocks, as JUCE's wrappers deliver
// automation.

#include "processor/TornelAudioProcessor.h"

#include "support/HostThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/** What the processor keeps to itself, for tests. */
struct ProcessorTestAccess
{
    /** No block for the quarter second after which the processor takes the audio for stopped. */
    static bool audioIdle (const TornelAudioProcessor& p) { return p.isAudioIdle(); }

    /** A rewiring with preparation has found its moment and not yet finished: it may be waiting
        for the graph's callback lock. */
    static bool rewireAndPrepareUnderWay (const TornelAudioProcessor& p) { return p.bypassRewireRunning.load(); }
};

namespace plkv::test
{

/** The product takes the audio for stopped once no block has come for this long
    (TornelAudioProcessor::isAudioIdle), and then rewires at once, without a fade. */
inline constexpr double audioIdleSeconds = 0.25;

/** How late the host's audio thread got the CPU in a render paced at real time: what a bound
    on the audio that the machine's load may break names in its message. */
struct HostRenderTiming
{
    /** The longest wall time between the starts of two blocks, the hooks' waits included. */
    double longestGapSeconds = 0.0;

    /** The latest a block started after its moment in the pace (the hooks' waits move the pace on). */
    double latestStartSeconds = 0.0;

    /** The first sample of each block that came after a gap in which the product took the audio
        for stopped, and that gap (seconds). */
    std::vector<std::pair<size_t, double>> stops;

    /** Audio thread: notes a block that starts `gapSeconds` after the one before it. */
    void noteGap (size_t firstSample, double gapSeconds)
    {
        longestGapSeconds = std::max (longestGapSeconds, gapSeconds);

        if (gapSeconds > audioIdleSeconds)
            stops.emplace_back (firstSample, gapSeconds);
    }

    /** The gap before a block starting in [from, to] in which the product took the audio for
        stopped (it then rewires at once, without a fade): the playback the test judges there did
        not happen. 0 when there was none. */
    double stopWithin (size_t from, size_t to) const
    {
        double longest = 0.0;

        for (const auto& [sample, gap] : stops)
            if (sample >= from && sample <= to)
                longest = std::max (longest, gap);

        return longest;
    }

    std::string describe() const
    {
        return "the audio thread started a block up to " + std::to_string (juce::roundToInt (1000.0 * latestStartSeconds))
               + " ms after its moment and went up to " + std::to_string (juce::roundToInt (1000.0 * longestGapSeconds))
               + " ms without a block";
    }
};

struct HostRenderOptions
{
    int blockSize = 512;

    /** Each block waits for its moment in real time (playback), else blocks follow at once. */
    bool paced = false;

    /** Audio thread, before block `block` (host automation). */
    std::function<void (int block)> beforeBlock;

    /** Audio thread, after block `block`. */
    std::function<void (int block)> afterBlock;

    /** Message thread, between two turns of its loop, with the samples rendered so far. */
    std::function<void (int64_t samplesRendered)> onMessageThread;

    /** Filled in when given: how late the audio thread ran. */
    HostRenderTiming* timing = nullptr;
};

/** The slot the product binds under a host-visible name, or nullptr. */
inline HostParam* slotNamed (TornelAudioProcessor& proc, const juce::String& name)
{
    for (auto* slot : proc.hostParams)
        if (slot->getName (128) == name)
            return slot;

    return nullptr;
}

/** A host automation write of a slot, in the units of its range. */
inline void hostWrite (TornelAudioProcessor& proc, const juce::String& name, double value)
{
    auto* slot = slotNamed (proc, name);

    if (slot == nullptr || slot->range() == nullptr)
    {
        ADD_FAILURE() << "no slot named " << name;
        return;
    }

    slot->setValueNotifyingHost (slot->range()->convertTo0to1 (static_cast<float> (value)));
}

/** Renders `input` on both main channels (the side chain silent) through `proc`, prepared for
    the options' block size; returns main output channel 0. */
inline std::vector<double> renderLikeAHost (TornelAudioProcessor& proc, const std::vector<double>& input,
                                            const HostRenderOptions& options = {})
{
    std::vector<double> output (input.size(), 0.0);
    std::atomic<int64_t> rendered { 0 };
    std::atomic<bool> finished { false };
    const double rate = proc.getSampleRate();

    std::thread audio ([&]
    {
        const int numChannels = std::max (proc.getTotalNumInputChannels(), proc.getTotalNumOutputChannels());
        const int mainChannels = proc.getChannelCountOfBus (false, 0);
        juce::AudioBuffer<double> buffer (numChannels, options.blockSize);
        juce::MidiBuffer midi;
        auto start = std::chrono::steady_clock::now();
        auto lastBlockStart = start;
        int block = 0;

        for (size_t at = 0; at < input.size(); at += static_cast<size_t> (options.blockSize), ++block)
        {
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (options.blockSize), input.size() - at));

            if (options.paced)
                std::this_thread::sleep_until (start + std::chrono::duration<double> (static_cast<double> (at) / rate));

            if (options.beforeBlock)
            {
                // A hook that waits (rewiringStillDue) moves the rest of the playback on: the blocks
                // after it keep their pace instead of catching up.
                const auto called = std::chrono::steady_clock::now();
                options.beforeBlock (block);
                start += std::chrono::steady_clock::now() - called;
            }

            buffer.setSize (numChannels, n, false, false, true);
            buffer.clear();

            for (int ch = 0; ch < mainChannels; ++ch)
                std::copy_n (input.begin() + static_cast<std::ptrdiff_t> (at), n, buffer.getWritePointer (ch));

            if (auto* timing = options.timing)
            {
                const auto now = std::chrono::steady_clock::now();

                if (block > 0)
                    timing->noteGap (at, std::chrono::duration<double> (now - lastBlockStart).count());

                if (options.paced)
                    timing->latestStartSeconds = std::max (
                        timing->latestStartSeconds,
                        std::chrono::duration<double> (now - start).count() - static_cast<double> (at) / rate);

                lastBlockStart = now;
            }

            proc.processBlock (buffer, midi);
            std::copy_n (buffer.getReadPointer (0), n, output.begin() + static_cast<std::ptrdiff_t> (at));

            if (options.afterBlock)
                options.afterBlock (block);

            rendered = static_cast<int64_t> (at) + n;
        }

        finished = true;
    });

    while (! finished.load())
    {
        if (options.onMessageThread)
            options.onMessageThread (rendered.load());

        runMessageLoopFor (2);
    }

    audio.join();
    return output;
}

/** Audio thread, before a block of paced playback: true when the output is fully dry behind a
    rewiring that the rewiring thread has not carried out yet, so that the whole coming block is
    dry while that thread waits for its turn. Live, such blocks measure the machine's load as much
    as the product; callers leave them out of the dry stretch they judge. Before it answers it
    gives the rewiring thread up to 0.15 s, less than the quarter second without blocks after
    which the product takes the audio for stopped: playback goes on, and a rewiring that only
    comes once audio stops never comes. */
inline bool rewiringStillDue (TornelAudioProcessor& proc)
{
    auto& stage = proc.bypassStage;
    const auto done = [&] { return stage.releasePending.load() && proc.isReadyForBypassChange(); };

    if (! stage.internalBypass.load() || ! stage.isFullyDry() || done())
        return false;

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (150);

    while (! done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return true;

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    return false;
}

/** Stretches of at least minLength samples in which the output is exactly the dry path: the
    input delayed by `latency`. (start, length) pairs. */
inline std::vector<std::pair<size_t, size_t>> dryStretches (const std::vector<double>& output, const std::vector<double>& input,
                                                           int latency, size_t minLength = 16)
{
    std::vector<std::pair<size_t, size_t>> stretches;
    const auto delay = static_cast<size_t> (std::max (0, latency));
    size_t runStart = 0, run = 0;

    auto close = [&]
    {
        if (run >= minLength)
            stretches.emplace_back (runStart, run);

        run = 0;
    };

    for (size_t i = delay; i < output.size(); ++i)
    {
        if (std::abs (output[i] - input[i - delay]) < 1.0e-12)
        {
            if (run++ == 0)
                runStart = i;
        }
        else
        {
            close();
        }
    }

    close();
    return stretches;
}

} // namespace plkv::test
