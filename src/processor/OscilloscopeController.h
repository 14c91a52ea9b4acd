#pragma once

#include "core/DataTree.h"
#include "modulators/SignalCapture.h"
#include "modulators/WavelengthDetector.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace plkv
{

/** Keys of the "signaldisplay" subtree. */
struct OscilloscopeKeys
{
    OscilloscopeKeys() = delete;

    static inline const juce::Identifier signaldisplay { "signaldisplay" }; // node type of the subtree
    static inline const juce::Identifier preenabled { "preenabled" };       // input trace
    static inline const juce::Identifier postenabled { "postenabled" };     // output trace
    static inline const juce::Identifier envenabled { "envenabled" };       // dynamics A trace
    static inline const juce::Identifier env2enabled { "env2enabled" };     // dynamics B trace
    static inline const juce::Identifier yscale { "yscale" };
};

/*  The oscilloscope's side of the processor: the "signaldisplay" subtree, its four trace switches
    (which the graph wiring reads), the signal-display node with its four capture stores, the
    period detector, and the four trace vectors the processor's timer fills for the editor.

    Sources, traces and stores share one index order: 0 dynamics A, 1 dynamics B, 2 input,
    3 output. The editor copies the traces while holding `lock`, as the timer fills them.
    Message thread, except the switches, which the audio side may read.
*/
class OscilloscopeController
{
public:
    static constexpr int numSources = 4;

    /** "duration" (seconds) and "yscale" of a new display. */
    static constexpr double defaultDuration = 0.1, defaultYScale = 1.0;
    enum Source
    {
        dynamicsA = 0,
        dynamicsB = 1,
        input = 2,
        output = 3
    };

    OscilloscopeController() = default;

    /** Builds the "signaldisplay" subtree with its defaults (switches and "duration" with their
        callbacks, each called once now) and appends it to root. onReroute runs for every value of a
        switch. "duration" below 0.2 s turns the period detection on. */
    void setupData (juce::ValueTree root, std::function<void()> onReroute);

    /** The capture store of a source (nullptr without the display node). */
    SignalCapture* getStore (int source) const noexcept;

    DataTree data;
    SignalDisplayProc* displayNode = nullptr;
    WavelengthDetectProc* wavelengthNode = nullptr;

    juce::CriticalSection lock;
    std::array<std::atomic<bool>, numSources> sourceEnabled {};
    std::array<std::vector<LocatedData<juce::Range<float>>>, numSources> traces;

private:
    std::function<void()> reroute;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopeController)
};

} // namespace plkv
