#include "processor/TornelAudioProcessor.h"

#include "gui/editor/TornelGUI.h"
#include "gui/toolkit/ScalablePluginEditor.h"

// The editor the host sees: the main view inside the scalable editor, sized by "guiscale".
juce::AudioProcessorEditor* TornelAudioProcessor::createEditor()
{
    // Hosts on Linux create editors on their own thread under the message-manager lock. Building
    // the editor adds its listeners to the tree: no other thread writes it meanwhile.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    plkv::ScalablePluginEditor* editor = nullptr;

    {
        const ScopedTreeLock lock (*this);
        editor = new plkv::ScalablePluginEditor (*this, std::make_unique<TornelGUI> (this));
    }

    updateHostDisplay();
    return editor;
}
