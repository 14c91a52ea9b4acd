/*
 * Opens the editor for each test and gives short access to its panels and to the parts of the
 * processor's state they show. A test writes through the tree helpers, reads through the panel
 * helpers, and both act on the same live objects.
 */
#pragma once

// Modulator panel and oscilloscope tests: the product's editor opened as a host opens it, the
// panels taken from the main view.

#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/editor/TornelGUI.h"
#include "gui/modulation/EnvLFOSection.h"
#include "gui/modulation/OscilloscopeSection.h"
#include "modulators/DynamicsController.h"
#include "processor/KnobController.h"
#include "processor/LFOController.h"
#include "processor/OscilloscopeController.h"

#include <gtest/gtest.h>

namespace plkv::test
{

class ModPanel : public ::testing::Test
{
protected:
    // Opening comes first, because the views exist only afterwards. The history is then cleared so
    // that undo checks count just the test's own actions.
    ModPanel()
    {
        h.open();
        undo().clearUndoHistory();
    }

    TornelGUI& view() { return h.view(); }
    EnvLFOSection& panel() { return view().modulatorPanel; }
    OscilloscopeSection& scope() { return view().signalSection; }
    PluginEditor& editor() { return h.inner(); }
    juce::UndoManager& undo() { return h.undo(); }

    // The tree is looked up at each call and shares its data with the state. If there is no such
    // child the result is an invalid tree.
    juce::ValueTree child (const juce::Identifier& type) { return h.processor().state.getChildWithName (type); }
    juce::ValueTree params() { return h.params(); }
    juce::ValueTree band (int index) { return child (index == 0 ? DynamicsKeys::dynamics : DynamicsKeys::dynamics2); }
    juce::ValueTree lfo (int index) { return child (LfoKeys::lfolist).getChild (index); }
    juce::ValueTree knobs() { return child (KnobKeys::knobs); }
    juce::ValueTree signalDisplay() { return child (OscilloscopeKeys::signaldisplay); }

    /** Alt-click (the reset gesture) on a control. */
    static void resetGesture (juce::Component& c)
    {
        // Alt is set both as the current modifier state and in the events, so a control sees it
        // whichever of them it reads.
        const ScopedModifiers mods (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        c.mouseDown (mouseEventOn (c, { 2.0f, 2.0f }, leftButton (juce::ModifierKeys::altModifier)));
        c.mouseUp (mouseEventOn (c, { 2.0f, 2.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    }

    static juce::var parameterIdOf (const juce::Component& c) { return c.getProperties()[GlobalKeySet::parameterid]; }

    EditorHarness h;
};

} // namespace plkv::test
