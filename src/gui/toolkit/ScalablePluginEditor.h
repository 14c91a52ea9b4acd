#pragma once

#include "core/PluginProcessor.h"
#include "gui/toolkit/KeyboardFocusReturn.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace plkv
{

/*  The editor the host sees. It owns the product's editor (the inner editor), which keeps laying
    itself out in its base size, and shows it at the scale of the shared setting "guiscale"
    (percent in "globalparams"): the outer size is the base size times the scale, and the inner
    editor is drawn through a uniform scale transform.

    "guiscale" 25 to 800 is used as it stands; 0, a missing value and anything outside that range
    mean 100 %. When the host gives the outer editor another size, the inner editor follows the
    larger of the two ratios. When the keyboard focus drops to nothing in its window (a text field
    closed), the inner editor takes it. Built and deleted where components may be touched (a
    host's thread holding the message-manager lock on Linux), under the processor's tree lock; the
    rest runs on the message thread.
*/
class ScalablePluginEditor : public juce::AudioProcessorEditor,
                             private juce::Timer
{
public:
    /** Takes the inner editor, whose current size becomes the base size, and sizes itself from
        "guiscale"; 100 ms later it sets that size once more, after the host has attached it. */
    ScalablePluginEditor (PluginProcessor& owner, std::unique_ptr<juce::AudioProcessorEditor> inner);
    ~ScalablePluginEditor() override;

    /** Deletes the current inner editor and shows the new one at the current scale (the base size
        stays). The caller builds the new editor first, so the two briefly coexist. */
    void replaceInnerEditor (std::unique_ptr<juce::AudioProcessorEditor> newInner);

    void paint (juce::Graphics&) override {}
    void resized() override;
    int getControlParameterIndex (juce::Component& component) override;

    /** Keys that reach the outer editor (the host gave it the focus) go to the inner editor. */
    bool keyPressed (const juce::KeyPress& key) override;

    juce::AudioProcessorEditor* getInnerEditor() const noexcept { return innerEditor.get(); }
    float getScale() const noexcept { return scale; }
    int getBaseWidth() const noexcept { return baseWidth; }
    int getBaseHeight() const noexcept { return baseHeight; }

    /** The factor the inner editor is drawn at (its transform's x scale). */
    float getInnerScaleFactor() const noexcept;

    /** The deferred resize, for tests that do not run the message loop. */
    void runDeferredResize() { timerCallback(); }

private:
    void timerCallback() override;
    void guiScaleChanged (const juce::var& value);
    void applyScaledSize();

    PluginProcessor& pluginProcessor;
    ViewDataTree scaleBinding { *this };
    std::unique_ptr<juce::AudioProcessorEditor> innerEditor;
    int baseWidth = 0, baseHeight = 0;
    float scale = 0.0f;

    // A text field of the inner editor that closes leaves the keyboard focus with nobody.
    KeyboardFocusReturn focusReturn { [this] { return static_cast<juce::Component*> (innerEditor.get()); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalablePluginEditor)
};

} // namespace plkv
