#pragma once

// Panel tests: the product's processor and a plain editor of it (the toolkit's editor base, with
// an optional filter factory) that the shaper and modulation panels live in. The state children
// the panels read are made when the processor has none.

#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "filters/FilterFactory.h"
#include "gui/toolkit/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace plkv::test
{

class PanelEditor : public PluginEditor
{
public:
    explicit PanelEditor (PluginProcessor& owner) : PluginEditor (owner)
    {
        // A role of the product's main view, with its default.
        colourScheme->setDefaultColour ("badsignalarea", juce::Colour (128, 128, 128).withAlpha ((juce::uint8) 20));
        setSize (700, 400);
    }

    FilterFactory* getFilterFactory() override { return factory; }

    FilterFactory* factory = nullptr;
};

class PanelBench
{
public:
    PanelBench() : processorInstance (std::make_unique<TornelAudioProcessor>())
    {
        using GK = GlobalKeySet;

        for (const auto& type : { GK::params, GK::cablelist, juce::Identifier ("knobs"), GK::filters })
            if (! state().getChildWithName (type).isValid())
                state().appendChild (juce::ValueTree (type), nullptr);

        editorInstance = std::make_unique<PanelEditor> (*processorInstance);
        undo().clearUndoHistory();
    }

    ~PanelBench()
    {
        editorInstance.reset();
        processorInstance.reset();
    }

    juce::ValueTree state() { return processorInstance->state; }
    juce::ValueTree child (const juce::Identifier& type) { return state().getChildWithName (type); }
    juce::ValueTree params() { return child (GlobalKeySet::params); }
    juce::UndoManager& undo() { return processorInstance->undoManager; }
    PanelEditor& editor() { return *editorInstance; }
    TornelAudioProcessor& processor() { return *processorInstance; }

    /** Adds the component to the editor at the bounds; returns it. */
    template <typename Panel>
    Panel& add (Panel& panel, juce::Rectangle<int> bounds)
    {
        panel.setBounds (bounds);
        editorInstance->addAndMakeVisible (panel);
        return panel;
    }

private:
    std::unique_ptr<TornelAudioProcessor> processorInstance;
    std::unique_ptr<PanelEditor> editorInstance;
};

/** The colour of one pixel of an image. */
inline juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

} // namespace plkv::test
