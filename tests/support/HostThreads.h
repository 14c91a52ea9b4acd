#pragma once

// How hosts call a plug-in from threads of their own while JUCE's message thread (on Linux the
// host's UI thread once an editor is open) is blocked or busy. The calling test's thread is JUCE's
// message thread.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace plkv::test
{

/** Generous bounds: a call that returns at all does so within milliseconds. They only keep a
    regression from hanging the test run; no assertion depends on how fast anything is. */
inline constexpr auto stuckCallLimit = std::chrono::seconds (60);
inline constexpr auto messageThreadBusyTime = std::chrono::seconds (2);

/** Runs the message loop of the calling (message) thread for about `milliseconds`. */
inline void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** On a host thread: waits until the message thread has run every message posted before the
    call, or until `stop` is set, and not at all while `messageThreadHeld` (when given) is set: a
    host thread holds JUCE's message-manager lock, so the loop cannot run, and the worker goes on
    as a host's would. A worker that loads states back to back calls it between loads: JUCE's
    Linux message loop runs messages until its queue is empty, so a worker that posts work faster
    than a slow (sanitizer) build's message thread can run it would keep every
    runDispatchLoopUntil from returning. The worker never waits while it holds the tree lock. */
inline void waitForMessageLoop (const std::atomic<bool>& stop, const std::atomic<bool>* messageThreadHeld = nullptr)
{
    const auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });

    while (! reached->load() && ! stop.load() && ! (messageThreadHeld != nullptr && messageThreadHeld->load()))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** Runs `call` on a host thread while this thread, JUCE's message thread, is blocked waiting for
    that host thread, as a host does that blocks its UI thread on a worker restoring a project.
    True when the call returned while this thread was still blocked. A call that waits for the
    message thread is released afterwards by running the message loop, so a regression fails
    instead of hanging. */
inline bool returnsWhileMessageThreadIsBlockedOnIt (const std::function<void()>& call)
{
    std::promise<void> returned;
    auto result = returned.get_future();
    std::thread host ([&] {
        call();
        returned.set_value();
    });

    const bool returnedWhileBlocked = result.wait_for (stuckCallLimit) == std::future_status::ready;

    while (result.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        runMessageLoopFor (10);

    host.join();
    return returnedWhileBlocked;
}

/** Runs `call` on a host thread while this thread, JUCE's message thread, is busy with work of its
    own (it runs no messages) for two seconds, longer while the call has not returned. True when
    the call returned while this thread was still busy. */
inline bool returnsWhileMessageThreadIsBusy (const std::function<void()>& call)
{
    std::atomic<bool> done { false };
    std::thread host ([&] {
        call();
        done = true;
    });

    const auto start = std::chrono::steady_clock::now();
    bool returnedWhileBusy = false;

    for (;;)
    {
        returnedWhileBusy = returnedWhileBusy || done.load();
        const auto elapsed = std::chrono::steady_clock::now() - start;

        if (elapsed >= messageThreadBusyTime && (returnedWhileBusy || elapsed >= stuckCallLimit))
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    while (! done)
        runMessageLoopFor (10);

    host.join();
    return returnedWhileBusy;
}

} // namespace plkv::test
