#pragma once

// Spectrum and filter GUI tests: the product processor with an editor that supplies the
// product's filter factory; the component under test lives in that editor and edits the
// processor's own state tree through its undo manager.

#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "filters/FilterFactory.h"
#include "gui/toolkit/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace plkv::test
{

class SpectrumTestEditor : public PluginEditor
{
public:
    explicit SpectrumTestEditor (PluginProcessor& owner) : PluginEditor (owner) { setSize (700, 400); }

    FilterFactory* getFilterFactory() override { return &factory; }

    TornelFilterFactory factory;
};

class SpectrumBench
{
public:
    SpectrumBench() : processorInstance (std::make_unique<TornelAudioProcessor>())
    {
        editorInstance = std::make_unique<SpectrumTestEditor> (*processorInstance);
    }

    ~SpectrumBench()
    {
        editorInstance.reset();
        processorInstance.reset();
    }

    /** Adds the component to the editor at the bounds; returns it. */
    template <typename C>
    C& add (C& c, juce::Rectangle<int> bounds)
    {
        editorInstance->addAndMakeVisible (c);
        c.setBounds (bounds);
        return c;
    }

    SpectrumTestEditor& editor() { return *editorInstance; }
    TornelAudioProcessor& processor() { return *processorInstance; }
    juce::UndoManager& undo() { return processorInstance->undoManager; }
    juce::ValueTree state() { return editorInstance->stateTree; }
    juce::ValueTree filters() { return state().getChildWithName (GlobalKeySet::filters); }
    juce::ValueTree band (int b) { return filters().getChild (b); }
    juce::ValueTree analyzer() { return state().getChildWithName ("analyzer"); }

    /** Starts a fresh undo step and forgets the earlier ones. */
    void clearUndo()
    {
        undo().clearUndoHistory();
        undo().beginNewTransaction();
    }

    /** Undoable actions in the open undo step. */
    int actionsInStep() { return undo().getNumActionsInCurrentTransaction(); }

private:
    std::unique_ptr<TornelAudioProcessor> processorInstance;
    std::unique_ptr<SpectrumTestEditor> editorInstance;
};

/** Records every property change of one node (key and new value). */
struct ChangeRecorder : public juce::ValueTree::Listener
{
    explicit ChangeRecorder (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~ChangeRecorder() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& key) override
    {
        if (changed == tree)
            changes.emplace_back (key, changed[key]);
    }

    juce::ValueTree tree;
    std::vector<std::pair<juce::Identifier, juce::var>> changes;
};

} // namespace plkv::test
