#pragma once

// In-process editor pictures: the product's processor and editor built inside the test host (no
// plug-in binary involved), optionally fed a signal, and the editor rendered offscreen to PNG.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace testhost
{

/** What to picture. Later modes (several pages, a gallery) add fields here. */
struct ScreenshotRequest
{
    juce::File output;                      // the PNG to write
    std::optional<double> scalePercent;     // "guiscale"; the default setting when not given
    juce::String scheme;                    // "guicolorscheme": a scheme name or an .xml file
    juce::File preset;                      // plug-in state bytes or a preset file to load first
    juce::AudioBuffer<float> signal;        // rendered through the processor, editor open, when not empty
    bool gallery = false;                   // the widget gallery (Gallery.h) instead of the product's editor
    bool settingsPage = false;              // the product's settings page opened over the main view
    bool analyserOptions = false;           // the SPECTRUM page's analyser options shown at their button
    std::optional<juce::Rectangle<int>> area; // only this part, in the view's base pixels (scaled with it)
    double sampleRate = 48000.0;
    int blockSize = 512;

    /** Called with the open editor (the outer, scalable one) before it is rendered. */
    std::function<void (juce::AudioProcessorEditor&)> prepareEditor;
};

struct ScreenshotResult
{
    bool ok = false;
    juce::String error;
    int width = 0, height = 0;
    std::int64_t samplesRendered = 0;
};

/*  Builds the processor and its editor as a host would, in a private settings folder (the user's
    own settings file is never touched; a scheme given by name is taken from the user's scheme
    folder), applies the request, renders the signal with the editor open and the message loop
    running, and writes the editor's picture. Message thread (JUCE initialised). */
ScreenshotResult writeEditorScreenshot (const ScreenshotRequest& request);

} // namespace testhost
