#include "processor/TornelAudioProcessor.h"

#include "gui/editor/GenericMainView.h"
#include "gui/toolkit/ScalablePluginEditor.h"

// The editor the host sees: the main view inside the scalable editor, sized by "guiscale".
juce::AudioProcessorEditor* TornelAudioProcessor::createEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* editor = new plkv::ScalablePluginEditor (*this, std::make_unique<GenericMainView> (*this));
    updateHostDisplay();
    return editor;
}
