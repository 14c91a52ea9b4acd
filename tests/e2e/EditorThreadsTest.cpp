// The built plug-ins checked the way a plug-in validator's editor tests check them, in a build that
// logs JUCE's assertions: states saved and loaded while the editor is open, and the editor opened
// and closed again and again while audio runs on its own thread and states load. An LV2 host may
// restore states on any thread, so the LV2 loads run on a background thread; VST3 requires state
// calls on the host's UI thread (JUCE's VST3 host and wrapper assert it), so the VST3 loads run
// there. JUCE's wrappers build and delete the editor on the host's thread under the plug-in's
// message-manager lock (on Linux a plug-in runs its messages on a thread of its own until an editor
// attaches the host's run loop). Every assertion the plug-in logs fails the test (the test main's
// JuceAssertionWatch); so does a state that does not arrive.

#include "E2eSupport.h"

#include "../../tools/testhost/JuceAssertionWatch.h"
#include "../../tools/testhost/X11Session.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace
{
using testhost::FormatKind;

constexpr double threadsRate = 48000.0;
constexpr int threadsBlockSize = 256;
constexpr int runs = 5;

class EditorThreadsInHost : public e2e::HostedPluginTest
{
protected:
    void SetUp() override
    {
        e2e::HostedPluginTest::SetUp();
        ASSERT_TRUE (testhost::prepareX11ForWindows()) << "needs a display: run under xvfb-run";
        ASSERT_NE (host, nullptr);

        ASSERT_TRUE (e2e::prepared (*host, { .sampleRate = threadsRate, .blocks = testhost::BlockPattern (threadsBlockSize), .settleMilliseconds = 50 }));

        // Two states: the defaults, and every own parameter moved away from them.
        defaults = host->getHostState();

        for (auto* p : host->ownParameters())
            host->setParameter (*p, e2e::valueAwayFrom (*p));

        host->settle (100);
        moved = host->getHostState();
        host->setHostState (defaults);
        host->settle (50);
    }

    void TearDown() override
    {
        closeEditor();
        e2e::HostedPluginTest::TearDown();
    }

    void openEditor()
    {
        editor.reset (host->instance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            editor->setVisible (false);
            editor.reset();
        }
    }

    /** "inputgain" of "params" in the plug-in's own state. */
    std::optional<double> inputGainInState()
    {
        const auto xml = juce::parseXML (host->getPluginState().toString());
        const auto* params = xml == nullptr ? nullptr : xml->getChildByName ("params");

        if (params == nullptr || ! params->hasAttribute ("inputgain"))
            return std::nullopt;

        return params->getDoubleAttribute ("inputgain");
    }

    static std::optional<double> inputGainIn (const juce::MemoryBlock& hostState, testhost::HostedPlugin& into)
    {
        into.setHostState (hostState);
        const auto xml = juce::parseXML (into.getPluginState().toString());
        const auto* params = xml == nullptr ? nullptr : xml->getChildByName ("params");
        return params != nullptr && params->hasAttribute ("inputgain") ? std::optional<double> (params->getDoubleAttribute ("inputgain"))
                                                                       : std::nullopt;
    }

    /** Runs state calls where the format lets a host make them: for LV2 on a thread of its own
        while this (the host's message) thread keeps running its loop, as hosts do while a worker
        restores a project; for VST3 on this thread, the host's UI thread. */
    void loadStates (const std::function<void()>& work)
    {
        if (GetParam() == FormatKind::vst3)
        {
            work();
            return;
        }

        std::atomic<bool> done { false };
        std::thread worker ([&] {
            const testhost::JuceAssertionWatch::ScopedStateCallsOffTheMessageThread offThread;
            work();
            done = true;
        });

        while (! done)
            testhost::pumpMessages (5);

        worker.join();
    }

    juce::MemoryBlock defaults, moved;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_P (EditorThreadsInHost, StatesSaveAndLoadWhileTheEditorIsOpen)
{
    const auto wantedMoved = inputGainIn (moved, *host);
    const auto wantedDefault = inputGainIn (defaults, *host);
    ASSERT_TRUE (wantedMoved.has_value() && wantedDefault.has_value());
    ASSERT_NE (*wantedMoved, *wantedDefault) << "the moved state changes the input gain";

    openEditor();
    testhost::pumpMessages (200);

    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));

        loadStates ([&] {
            auto& plugin = host->instance();

            for (int i = 0; i < 10; ++i)
            {
                juce::MemoryBlock saved;
                plugin.getStateInformation (saved);
                const auto& next = i % 2 == 0 ? moved : defaults;
                plugin.setStateInformation (next.getData(), static_cast<int> (next.getSize()));
            }
        });

        testhost::pumpMessages (100);
        EXPECT_EQ (inputGainInState(), wantedDefault) << "the last state loaded is in force";
    }
}

TEST_P (EditorThreadsInHost, EditorOpensAndClosesWhileAudioRunsAndStatesLoad)
{
    auto& plugin = host->instance();
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };

    // The host's audio thread, in real time: blocks of a quiet sine back to back.
    plugin.setNonRealtime (false);
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (channels, threadsBlockSize);
        juce::MidiBuffer midi;
        long n = 0;

        while (! stop)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < threadsBlockSize; ++i)
                    buffer.setSample (ch, i, ch < 2 ? 0.1f * std::sin (0.05f * static_cast<float> (n * threadsBlockSize + i)) : 0.0f);

            midi.clear();
            plugin.processBlock (buffer, midi);
            ++blocks;
            ++n;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The message loop runs for `ms` and on until the audio thread has played `moreBlocks` more
    // blocks meanwhile: a busy machine may take a while to give that thread its time.
    const auto pumpWhileAudioPlays = [&] (int ms, long moreBlocks, const char* when) {
        const auto wanted = blocks.load() + moreBlocks;
        testhost::pumpMessages (ms);
        EXPECT_TRUE (testhost::pumpUntil ([&] { return blocks.load() >= wanted; })) << "audio did not run " << when << " within 20 s: " << blocks.load() << " of " << wanted << " blocks";
    };

    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        openEditor();
        pumpWhileAudioPlays (150, 10, "while the editor opened");

        loadStates ([&] {
            for (int i = 0; i < 4; ++i)
            {
                const auto& next = i % 2 == 0 ? moved : defaults;
                plugin.setStateInformation (next.getData(), static_cast<int> (next.getSize()));
            }
        });

        pumpWhileAudioPlays (100, 10, "after the states loaded with the editor open");
        closeEditor();
        testhost::pumpMessages (50);
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 50) << "audio ran while the editor came and went";
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorThreadsInHost, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
