#pragma once

#include "gui/toolkit/PluginEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  The product's main view until the real one exists: the editor base at the main view's size of
    684 x 312 showing JUCE's generic list of the host parameters, so every parameter can be seen
    and edited in the toolkit's look-and-feel.
*/
class GenericMainView : public plkv::PluginEditor
{
public:
    static constexpr int viewWidth = 684;
    static constexpr int viewHeight = 312;

    explicit GenericMainView (plkv::PluginProcessor& owner);
    ~GenericMainView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::GenericAudioProcessorEditor parameterList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenericMainView)
};
