// The editor opened and closed again and again while audio runs on another thread, as hosts do
// when a user toggles the plug-in window during playback.

#include "support/AllocationCounter.h"
#include "support/EditorFixture.h"

#include "gui/toolkit/LookNFeel.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using GK = plkv::GlobalKeySet;

/** Processes blocks of a sine on its own thread until stopped, counting allocations made inside
    processBlock. */
class AudioThread
{
public:
    explicit AudioThread (TornelAudioProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);
        buffer.setSize (4, 256);
        midi.ensureSize (256);

        for (int i = 0; i < 8; ++i)
            processOne(); // warm-up blocks outside the count

        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    std::size_t allocations() const noexcept { return counted.load(); }
    long blocks() const noexcept { return processed.load(); }

private:
    void processOne()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, ch < 2 ? 0.5f * std::sin (0.05f * static_cast<float> (phase + i)) : 0.0f);

        phase += buffer.getNumSamples();
        midi.clear();
        processor.processBlock (buffer, midi);
        ++processed;
    }

    void run()
    {
        while (! stop)
        {
            {
                const plkv::test::ScopedAllocationCounter counter;
                processOne();
                counted += counter.count();
            }

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    TornelAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int phase = 0;
    std::atomic<bool> stop { false };
    std::atomic<std::size_t> counted { 0 };
    std::atomic<long> processed { 0 };
    std::thread thread;
};

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

struct EditorLifecycle : public ::testing::Test
{
    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
};

TEST_F (EditorLifecycle, OpenTickPaintClose100TimesDuringPlayback)
{
    AudioThread audio (h.processor());
    std::size_t heapAtCycle10 = 0;

    for (int cycle = 1; cycle <= 100; ++cycle)
    {
        auto& editor = h.open();
        editor.runDeferredResize();
        h.tick (3);
        const auto image = h.render();
        ASSERT_EQ (image.getWidth(), 855);
        plkv::test::pumpMessages (2); // the processor's timer, the settings link
        h.close();

        ASSERT_EQ (plkv::PluginEditor::getOpenEditorCount(), 0);
        ASSERT_EQ (static_cast<int> (h.processor().params.getProperty (GK::editorsopen)), 0);

        if (cycle == 10)
            heapAtCycle10 = heapInUse();
    }

    const auto heapAtCycle100 = heapInUse();
    EXPECT_LT (static_cast<double> (heapAtCycle100) - static_cast<double> (heapAtCycle10), 1024.0 * 1024.0)
        << "heap in use grew from " << heapAtCycle10 << " to " << heapAtCycle100 << " bytes";

    EXPECT_GT (audio.blocks(), 100);
    EXPECT_EQ (audio.allocations(), 0u);
    EXPECT_EQ (plkv::PluginEditor::getSharedLookAndFeel(), nullptr);
}

TEST_F (EditorLifecycle, NeverWaitsForTheAudioSide)
{
    auto& graphLock = h.processor().graph->getCallbackLock();
    std::mutex m;
    std::condition_variable cv;
    bool locked = false, editorDone = false, heldThroughout = false;

    // Stands for an audio callback stuck inside the graph: it holds the lock until the editor has
    // been through its life, or gives up after a minute. An editor that waited for the lock can
    // only finish once the holder gave up: whether it did is known, not timed.
    std::thread holder ([&] {
        const juce::ScopedLock sl (graphLock);
        std::unique_lock<std::mutex> lk (m);
        locked = true;
        cv.notify_all();
        heldThroughout = cv.wait_for (lk, std::chrono::minutes (1), [&] { return editorDone; });
    });

    {
        std::unique_lock<std::mutex> lk (m);
        cv.wait (lk, [&] { return locked; });
    }

    h.open();
    h.tick (5);
    h.render();
    h.close();

    {
        const std::lock_guard<std::mutex> lk (m);
        editorDone = true;
    }

    cv.notify_all();
    holder.join();

    EXPECT_TRUE (heldThroughout) << "the editor waited for the audio side's lock";
}

} // namespace
