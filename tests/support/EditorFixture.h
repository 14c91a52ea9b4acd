#pragma once

// Editor tests in-process: the real product processor, its editor opened as a host opens it, the
// message loop run in steps, timers driven by direct calls, and components rendered into images.
// Needs a display (the tests run under Xvfb).

#include "core/Keys.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/ScalablePluginEditor.h"
#include "processor/TornelAudioProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv::test
{

/** Runs the message loop for the given wall-clock time, at least 1 ms. */
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (std::max (1, milliseconds));
}

/** The component and its children painted into an image of its size times `scale` (the image
    is ARGB unless the component is opaque). */
inline juce::Image renderToImage (juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

/** Sets the modifier keys JUCE reports (mouse buttons included) for its lifetime. */
class ScopedModifiers
{
public:
    explicit ScopedModifiers (int flags) : previous (juce::ModifierKeys::currentModifiers)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags);
    }

    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = previous; }

    ScopedModifiers (const ScopedModifiers&) = delete;
    ScopedModifiers& operator= (const ScopedModifiers&) = delete;

private:
    juce::ModifierKeys previous;
};

/** Counts the undo steps a manager holds (the open transaction included), leaving it as it was. */
inline int countUndoSteps (juce::UndoManager& undo)
{
    int steps = 0;

    while (undo.canUndo())
    {
        undo.undo();
        ++steps;
    }

    for (int i = 0; i < steps; ++i)
        undo.redo();

    return steps;
}

/*  A product processor and, once open() ran, its editor as a host gets it: the scalable editor
    around the main view. The shared settings are put back to their defaults first, so a test
    starts from the same "globalparams" whatever ran before it in the process.

        plkv::test::EditorHarness h;
        h.setSetting (GK::guiscale, 200);
        h.open();
        auto image = h.render();
*/
class EditorHarness
{
public:
    EditorHarness() : processorInstance (std::make_unique<TornelAudioProcessor>())
    {
        using GK = GlobalKeySet;
        setSetting (GK::tooltips, true);
        setSetting (GK::guiscale, 125);
        setSetting (GK::guirate, 30);
        setSetting (GK::guicolorscheme, "bright");
    }

    ~EditorHarness()
    {
        close();
        processorInstance.reset();
    }

    TornelAudioProcessor& processor() { return *processorInstance; }

    /** Writes a shared setting into this instance's "globalparams" (no undo). */
    void setSetting (const juce::Identifier& key, const juce::var& value)
    {
        processorInstance->globalParams.setProperty (key, value, nullptr);
    }

    /** Opens the editor through the processor, as a host does; returns the outer editor. */
    ScalablePluginEditor& open()
    {
        if (editor == nullptr)
            editor.reset (processorInstance->createEditorIfNeeded());

        auto* scalable = dynamic_cast<ScalablePluginEditor*> (editor.get());
        EXPECT_NE (scalable, nullptr) << "the processor's editor is not the scalable editor";
        return *scalable;
    }

    /** Closes the editor, as a host does. */
    void close()
    {
        if (editor != nullptr)
        {
            editor->setVisible (false);
            editor.reset();
        }
    }

    bool isOpen() const noexcept { return editor != nullptr; }

    ScalablePluginEditor& outer() { return *dynamic_cast<ScalablePluginEditor*> (editor.get()); }
    PluginEditor& inner() { return *dynamic_cast<PluginEditor*> (outer().getInnerEditor()); }

    /** Runs the inner editor's timer tick n times, without the message loop. */
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            inner().timerCallback();
    }

    /** The outer editor rendered at its size (times an extra scale). */
    juce::Image render (float scale = 1.0f) { return renderToImage (outer(), scale); }

private:
    std::unique_ptr<TornelAudioProcessor> processorInstance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** JUCE's GUI runtime for a whole fixture: declare it as the fixture's first member. */
using ScopedGui = juce::ScopedJuceInitialiser_GUI;

} // namespace plkv::test
