#pragma once

#include "core/PluginProcessor.h"
#include "gui/toolkit/ColorScheme.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plkv
{

class FilterFactory;
class LookNFeel;

/*  The product's preset menu and file operations. The editor base keeps only its current preset
    name up to date (the name the menu proposes when saving) and owns it; the product's main view
    creates it and fills in the rest.
*/
class PresetGUIManager
{
public:
    virtual ~PresetGUIManager() = default;

    juce::String currentPresetName;
};

/*  The process-wide switch that is on only while the editor renders its PDF snapshot: graph
    displays then draw their background layers as vector content instead of a cached image.
    Message thread.
*/
struct EditorSnapshot
{
    EditorSnapshot() = delete;

    static bool isRendering() noexcept { return rendering; }

    /** Turns the switch on for its lifetime (nestable). */
    class ScopedRendering
    {
    public:
        ScopedRendering() noexcept : previous (std::exchange (rendering, true)) {}
        ~ScopedRendering() { rendering = previous; }

    private:
        bool previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedRendering)
    };

private:
    static inline bool rendering = false;
};

/*  The base of the product's editor: it holds the processor's state tree, owns the colour scheme,
    keeps the process-wide look-and-feel alive while any editor exists, runs the refresh timer
    that groups edits into undo steps, shows tooltips and answers the host's question which
    parameter belongs to the control under the mouse.

    Construction and destruction run where components may be touched (the message thread, or a
    host's thread holding the message-manager lock) and hold the processor's tree lock, so no
    listener is added or removed while another thread writes the tree; everything else runs on
    the message thread (see ViewUpdates.h). The editor never touches the processing side (graph,
    nodes, audio buffers).
*/
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::Timer,
                     public juce::ValueTree::Listener
{
public:
    /** Notes recent wheel activity anywhere in the editor: the undo step stays open 250 ms. A turn
        also puts held edits into the history, in the step of the turn's own edit. */
    class MouseWheelCountdown : public juce::MouseListener
    {
    public:
        explicit MouseWheelCountdown (PluginEditor& e) : editor (e) {}

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override
        {
            msLeft = 250.0;
            editor.enterHeldEdits();
        }

        double msLeft = 0.0;

    private:
        PluginEditor& editor;
    };

    /** Notes releases anywhere in the editor: the undo step stays open for the double-click time,
        so both clicks of a double-click land in one step. A press puts held edits into the
        history (after the pressed control's own handler, which may take its held edit back). */
    class MouseClickCountdown : public juce::MouseListener
    {
    public:
        explicit MouseClickCountdown (PluginEditor& e) : editor (e) {}

        void mouseDown (const juce::MouseEvent&) override { editor.enterHeldEdits(); }
        void mouseUp (const juce::MouseEvent&) override { msLeft = juce::MouseEvent::getDoubleClickTimeout(); }

        double msLeft = 0.0;

    private:
        PluginEditor& editor;
    };

    /** An edit that a control has written to the tree but keeps out of the undo history for a
        while: a linear slider's click, which a second press may still turn into a double-click
        that takes it back. JUCE's UndoManager cannot drop a step once it is closed, so the click
        enters the history only when it is known to be a click of its own. */
    class HeldEdit
    {
    public:
        virtual ~HeldEdit() = default;

        /** Puts the edit into the undo history now, or drops it when it no longer applies. */
        virtual void enterHeldEdit() = 0;

        /** Whether enterHeldEdit() would add an action to the history now. */
        virtual bool wouldEnterHistory() const = 0;
    };

    /** Counts the hold of held edits in ticks of its own fixed period (holdTickMs). */
    class HoldTimer : public juce::Timer
    {
    public:
        explicit HoldTimer (PluginEditor& e) : editor (e) {}

        void timerCallback() override { editor.holdTick(); }

    private:
        PluginEditor& editor;
    };

    explicit PluginEditor (PluginProcessor& owner);
    ~PluginEditor() override;

    /** Held edits enter the history in the order they were held: once the hold's timer has run
        for twice the double-click time since the first of them was held, and before that ahead of
        undo and redo (undoLastStep, redoLastStep) and of another held edit. The timer's time, not
        the clock's: a message loop that stalls while the second press of a double-click waits in
        the queue lets no held click go. holdEdit of an edit held already notes that it changed. */
    void holdEdit (HeldEdit& edit);
    void releaseEdit (HeldEdit& edit);
    void enterHeldEdits();

    /** One tick of the hold (HoldTimer's callback). */
    void holdTick();

    /** Undo and redo as the editor's buttons and keys do them: held edits first. */
    void undoLastStep();
    void redoLastStep();

    /** The history as the undo and redo buttons show it: as it will be once the held edits have
        entered it (an edit that enters adds a step and drops the redo steps). */
    bool canUndoStep() const;
    bool canRedoStep() const;

    /** Called whenever an edit is held, changes while held, is released or enters the history:
        canUndoStep and canRedoStep may differ then while the undo manager broadcasts nothing. */
    std::function<void()> onHeldEditsChange;

    //==============================================================================
    /** The key's scheme colour; else the fallback key's (unless null); else transparent black. */
    juce::Colour getSchemeColour (const juce::Identifier& key, const juce::Identifier& fallbackKey = {}) const;

    /** "vst3 ", "lv2 ", "standalone " (or "vst ", "au ", "aax ", else " ") for "wrappertype",
        then the architecture, the platform and the build date as "%y%m%d ". */
    juce::String getWrapperDescription() const;

    //==============================================================================
    void resized() override {}

    /** The host slot of the control at the mouse: -1 with only Alt held; else the "parameterid"
        property of the first visible component from `component` upwards (from the control under
        the mouse for a drag-distribution cover); else -1. */
    int getControlParameterIndex (juce::Component& component) override;

    /** The product's filter factory for drawing filter curves; none in the base. */
    virtual FilterFactory* getFilterFactory() { return nullptr; }

    /** Every change of "globalparams" and of "progname" in "params": handed to the message
        thread when written on another thread, then editorPropertyChanged. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) final;

    /** "tooltips" and "guirate" of "globalparams"; "progname" of "params" into the preset
        manager. Runs where components may be touched. Overrides call the base. */
    virtual void editorPropertyChanged (juce::ValueTree& tree, const juce::Identifier& key);

    virtual void openProductPage() {}
    virtual void hideOverlay() {}

    /** Called at the end of every timer tick. */
    virtual void refreshTick() {}

    /** True while the current undo transaction must stay open. */
    virtual bool blocksUndoClose() { return false; }

    /** Closes the undo transaction after 500 ms of timer time, never while a mouse button is held,
        within 250 ms of a wheel movement, within the double-click time of a release or while an
        edit is held (it belongs to the open step); then refreshTick(). */
    void timerCallback() override;

    //==============================================================================
    /** Number of live editors in the process. */
    static int getOpenEditorCount() noexcept { return openEditorCount.load(); }

    /** The shared look-and-feel while any editor exists, else null. */
    static LookNFeel* getSharedLookAndFeel() noexcept { return sharedLookAndFeel.get(); }

    PluginProcessor& getPluginProcessor() noexcept { return pluginProcessor; }
    juce::UndoManager& getUndoManager() noexcept { return pluginProcessor.undoManager; }
    juce::TooltipWindow* getTooltipWindow() noexcept { return tooltipWindow.get(); }

protected:
    /** Holds the tree lock from here until this editor's members are gone (no listener leaves the
        tree while another thread writes it), and releases it before JUCE's editor base destructs:
        that one takes JUCE's editor lock, which JUCE holds while it creates an editor, whose
        construction takes the tree lock. The most derived editor's destructor calls it first;
        this class's own destructor calls it too. */
    void holdTreeLockUntilDestroyed();

private:
    // Declared before every other member: destroyed after them all.
    std::optional<PluginProcessor::ScopedTreeLock> destructionLock;

public:
    //==============================================================================
    std::unique_ptr<PresetGUIManager> presetManager;
    std::unique_ptr<ColorScheme> colourScheme;
    juce::ValueTree stateTree;
    juce::ValueTree globalParams;
    int undoCountdownMs = 500;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    MouseWheelCountdown wheelCountdown { *this };
    MouseClickCountdown clickCountdown { *this };
    std::vector<HeldEdit*> heldEdits;
    double heldMsLeft = 0.0; // hold time until the held edits enter the history
    HoldTimer holdTimer { *this };

    /** Milliseconds that an undo step stays open after the last close, and after a wheel turn. */
    static constexpr int undoCloseIntervalMs = 500;
    static constexpr double wheelHoldMs = 250.0;

    /** The hold timer's period: short against the double-click time, whatever the redraw rate. */
    static constexpr int holdTickMs = 20;

private:
    bool aHeldEditWouldEnterHistory() const; // under the tree lock
    void adjustEditorCount (int delta);
    void writeSchemeColoursIntoLookAndFeel();

    PluginProcessor& pluginProcessor;
    TreeChangeRelay treeChanges { *this, this };

    static std::atomic<int> openEditorCount;
    static std::unique_ptr<LookNFeel> sharedLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

} // namespace plkv
