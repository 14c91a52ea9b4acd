#pragma once

// Editor tests in-process: the real product processor, its editor opened as a host opens it, the
// message loop run in steps, timers driven by direct calls, and components rendered into images.
// Needs a display (the tests run under Xvfb).

#include "core/Keys.h"
#include "gui/editor/TornelGUI.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/ScalablePluginEditor.h"
#include "processor/TornelAudioProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace plkv::test
{

/** U+2009, the thin space the editor puts between a number and its unit. */
inline const juce::String thin = juce::String::charToString (static_cast<juce::juce_wchar> (0x2009));

/** Appends every descendant of `root` (depth first, children in order) that is a `Type`. */
template <typename Type>
void collect (juce::Component& root, std::vector<Type*>& found)
{
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<Type*> (child))
            found.push_back (t);

        collect (*child, found);
    }
}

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

/** Shows the window that holds the component (its top-level component on the desktop), as a
    host shows an editor: keyboard focus, modal boxes and in-place text editors need a component
    on the screen. The window goes with its component. */
inline void showOnDesktop (juce::Component& component)
{
    auto* top = component.getTopLevelComponent();

    if (! top->isOnDesktop())
        top->addToDesktop (0);

    top->setVisible (true);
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

/** A mouse event on `c` at `position` (in c's coordinates). */
inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {},
                                      juce::Time time = juce::Time::getCurrentTime(), int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, position, time,
                             clicks, false);
}

inline juce::ModifierKeys leftButton (int extra = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
}

/** A wheel turn with a vertical and a horizontal delta. */
inline juce::MouseWheelDetails wheelDelta (float deltaY, float deltaX = 0.0f, bool reversed = false)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = deltaX;
    wheel.deltaY = deltaY;
    wheel.isReversed = reversed;
    return wheel;
}

/** Press at `from`, drag through `path`, release at the last point: the handlers called directly. */
inline void dragThrough (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
                         juce::ModifierKeys mods = leftButton())
{
    c.mouseDown (mouseEventOn (c, from, mods));
    auto last = from;

    for (auto p : path)
    {
        c.mouseDrag (mouseEventOn (c, p, mods));
        last = p;
    }

    c.mouseUp (mouseEventOn (c, last, mods.withoutMouseButtons()));
}

/** A press at `position` of `c` (in c's coordinates) and its release 20 ms later, sent through the
    window that shows `c` as the window system sends them: JUCE counts presses close in time and
    place as double-clicks. `timeMs` is the press's event time. */
inline void clickInWindow (juce::Component& c, juce::Point<float> position, juce::int64 timeMs, int modifiers = 0)
{
    auto& top = *c.getTopLevelComponent();
    auto* peer = top.getPeer();

    if (peer == nullptr)
    {
        ADD_FAILURE() << "the component is not on the desktop";
        return;
    }

    const auto at = top.getLocalPoint (&c, position);
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto orientation = juce::MouseInputSource::defaultOrientation;
    // The events take their keys (Alt, Ctrl, Shift) from the modifier state, as the window system's do.
    {
        const ScopedModifiers held (juce::ModifierKeys::leftButtonModifier | modifiers);
        peer->handleMouseEvent (type, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | modifiers), pressure,
                                orientation, timeMs);
    }

    const ScopedModifiers released (modifiers);
    peer->handleMouseEvent (type, at, juce::ModifierKeys (modifiers), pressure, orientation, timeMs + 20);
}

/** A wheel turn at `position` of `c`, sent through the window that shows `c`. */
inline void wheelInWindow (juce::Component& c, juce::Point<float> position, juce::int64 timeMs, const juce::MouseWheelDetails& wheel)
{
    auto& top = *c.getTopLevelComponent();

    if (auto* peer = top.getPeer())
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, top.getLocalPoint (&c, position), timeMs, wheel);
    else
        ADD_FAILURE() << "the component is not on the desktop";
}

/** Runs the message loop until `done` holds or `milliseconds` have passed; returns `done()`. The
    default limit is generous: on a loaded machine JUCE's timer thread and the X server may wait
    seconds for the CPU, and a condition that holds returns at once anyway. */
template <typename Condition>
bool pumpUntil (Condition done, int milliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        pumpMessages (2);

    return done();
}

/** Runs the message loop until a one-shot timer of `milliseconds`, started now, has fired (false
    when it has not within a generous limit). JUCE calls due timers in the order they fall due, so
    every timer due before it has run by then, however late the timer thread got the CPU: for
    checks that a timer's effect does not come, or does not come again. */
inline bool pumpPastTimersDueWithin (int milliseconds)
{
    const auto fired = std::make_shared<bool> (false);
    juce::Timer::callAfterDelay (milliseconds, [fired] { *fired = true; });
    return pumpUntil ([fired] { return *fired; }, milliseconds + 10000);
}

/** Runs the message loop until everything posted before the call has been delivered (false when
    it has not within a generous limit): what the loop had queued, focus notices included. */
inline bool drainMessages()
{
    const auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return pumpUntil ([reached] { return *reached; });
}

/** Gives the window that shows `component` the X focus and runs the message loop until the window
    has it, asking again every 100 ms (other windows on the display may take it meanwhile); false
    when it has not within the limit. */
inline bool focusWindowOf (juce::Component& component, int milliseconds = 10000)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return false;

    double nextAsk = 0.0;
    return pumpUntil (
        [peer, &nextAsk] {
            if (peer->isFocused())
                return true;

            if (const auto now = juce::Time::getMillisecondCounterHiRes(); now >= nextAsk)
            {
                peer->grabFocus();
                nextAsk = now + 100.0;
            }

            return false;
        },
        milliseconds);
}

/** Clicks a button as the mouse would (its click is delivered through the message loop). */
inline void click (juce::Button& button)
{
    bool clicked = false;
    const auto previous = button.onClick;
    button.onClick = [&clicked, previous] {
        clicked = true;

        if (previous)
            previous();
    };

    button.triggerClick();
    pumpUntil ([&clicked] { return clicked; });
    button.onClick = previous;
}

/** Writes ColorSchemes/<name>.xml of the data folder with the given <color .../> entries. */
inline bool writeColourScheme (const juce::String& name, const juce::String& entries)
{
    const auto folder = PluginProcessor::getDataSubfolder ("ColorSchemes");
    return folder != juce::File()
           && folder.getChildFile (name + ".xml").replaceWithText ("<colorscheme>" + entries + "</colorscheme>");
}

/** A key press with the command modifier (Ctrl on Linux) plus `extra` modifier flags. */
inline juce::KeyPress commandKey (int keyCode, int extra = 0)
{
    return juce::KeyPress (keyCode, juce::ModifierKeys (juce::ModifierKeys::commandModifier | extra), 0);
}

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
        auto image = h.render();        // the whole editor at 200 %
        plkv::test::click (h.view().maxButton);
        h.view().keyPressed (plkv::test::commandKey ('z'));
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

    /** Shows the open editor in a desktop window, as a host does (keyboard focus, modal boxes and
        text editors need a component on the screen). */
    void show()
    {
        open().addToDesktop (0);
        outer().setVisible (true);
    }

    /** Closes the editor, as a host does. */
    void close()
    {
        if (editor != nullptr)
        {
            editor->setVisible (false);
            processorInstance->editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    bool isOpen() const noexcept { return editor != nullptr; }

    ScalablePluginEditor& outer() { return *dynamic_cast<ScalablePluginEditor*> (editor.get()); }
    PluginEditor& inner() { return *dynamic_cast<PluginEditor*> (outer().getInnerEditor()); }

    /** The product's main view inside the open editor. */
    TornelGUI& view()
    {
        auto* v = dynamic_cast<TornelGUI*> (outer().getInnerEditor());
        EXPECT_NE (v, nullptr) << "the inner editor is not the main view";
        return *v;
    }

    /** The state's "params" node and the processor's undo manager. */
    juce::ValueTree params() { return processorInstance->params; }
    juce::UndoManager& undo() { return processorInstance->undoManager; }

    /** Ends the current undo step, as the editor's timer does after a pause. */
    void closeUndoStep() { undo().beginNewTransaction(); }

    /** Runs the message loop until the open editor's own timer has ticked at least n times, however
        late JUCE's timer thread runs (see pumpPastTimersDueWithin); false when it did not. */
    bool pumpEditorTicks (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            if (! inner().isTimerRunning() || ! pumpPastTimersDueWithin (inner().getTimerInterval() + 1))
                return false;

        return true;
    }

    /** Runs the inner editor's timer tick n times, without the message loop. */
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            inner().timerCallback();
    }

    /** The outer editor rendered at its size (times an extra scale). */
    juce::Image render (float scale = 1.0f) { return renderToImage (outer(), scale); }

    /** The main view alone rendered at its base size (times `scale`), children included. */
    juce::Image renderView (float scale = 1.0f) { return renderToImage (view(), scale); }

    /** The main view's own paint (no children) into an image of its base size. */
    juce::Image paintViewOnly()
    {
        auto& v = view();
        juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true);
        juce::Graphics g (image);
        v.paint (g);
        return image;
    }

private:
    std::unique_ptr<TornelAudioProcessor> processorInstance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** JUCE's GUI runtime for a whole fixture: declare it as the fixture's first member. */
using ScopedGui = juce::ScopedJuceInitialiser_GUI;

} // namespace plkv::test
