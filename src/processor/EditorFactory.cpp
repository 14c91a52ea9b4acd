#include "processor/TornelAudioProcessor.h"

#include "gui/editor/TornelGUI.h"
#include "gui/toolkit/ScalablePluginEditor.h"

// The editor the host sees: the main view inside the scalable editor, sized by "guiscale".
juce::AudioProcessorEditor* TornelAudioProcessor::createEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* editor = new plkv::ScalablePluginEditor (*this, std::make_unique<TornelGUI> (this));
    updateHostDisplay();
    return editor;
}
