#pragma once

// Widget tests: the product's processor with a gallery editor (an empty page, or the registered
// sections) as the editor the widgets live in, bound to its scratch tree, and synthetic mouse
// and key events.

#include "support/EditorFixture.h"

#include "../../../tools/testhost/Gallery.h"

#include <gtest/gtest.h>

#include <memory>

namespace plkv::test
{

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

/*  The processor and a gallery editor of it; widgets added with add() live in the editor and bind
    to its scratch tree. show() puts the editor on the desktop (needed for keyboard focus, modal
    input and real mouse events through its window).
*/
class WidgetBench
{
public:
    explicit WidgetBench (bool withRegisteredSections = false)
        : processorInstance (std::make_unique<TornelAudioProcessor>())
    {
        makeEditor (withRegisteredSections);
    }

    ~WidgetBench()
    {
        editor.reset();
        processorInstance.reset();
    }

    void makeEditor (bool withRegisteredSections = false)
    {
        if (withRegisteredSections)
            editor = std::make_unique<testhost::GalleryEditor> (*processorInstance);
        else
            editor = std::make_unique<testhost::GalleryEditor> (*processorInstance, std::vector<testhost::GallerySection> {},
                                                                juce::Point<int> (600, 400));
    }

    void closeEditor() { editor.reset(); }

    /** Adds the component to the editor at the bounds; returns it. */
    template <typename Widget>
    Widget& add (Widget& w, juce::Rectangle<int> bounds)
    {
        w.setBounds (bounds);
        editor->addAndMakeVisible (w);
        return w;
    }

    juce::ComponentPeer* show()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor->getPeer();
    }

    juce::ValueTree& scratch() { return editor->context.scratch; }
    juce::UndoManager& undo() { return processorInstance->undoManager; }
    testhost::GalleryEditor& gallery() { return *editor; }
    TornelAudioProcessor& processor() { return *processorInstance; }

private:
    std::unique_ptr<TornelAudioProcessor> processorInstance;
    std::unique_ptr<testhost::GalleryEditor> editor;
};

/** Runs the message loop briefly: asynchronous slider and combo-box notifications land. */
inline void settle (int milliseconds = 5)
{
    pumpMessages (milliseconds);
}

} // namespace plkv::test
