#pragma once

// Synthetic mouse gestures for the graph-interaction tests: events in a component's parent
// coordinates (so a handle that moves itself between events is still hit where intended), with
// the modifiers JUCE reports set for the whole gesture.

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv::test
{

/** A mouse event on `target` at `local` (target coordinates). */
inline juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods,
                                        juce::Point<float> localDown, bool dragged = false, int clicks = 1,
                                        juce::Time time = juce::Time::getCurrentTime())
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, local, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, time, localDown, time, clicks,
                             dragged);
}

/*  One press-drag-release on a component, positions given in the coordinates of its parent (or
    its own when it has none). The modifiers (buttons included) are written into
    juce::ModifierKeys::currentModifiers while the gesture runs and restored at its end. */
class MouseGesture
{
public:
    MouseGesture (juce::Component& targetComponent, juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
        : target (targetComponent), previous (juce::ModifierKeys::currentModifiers), mods (modifiers)
    {
    }

    ~MouseGesture() { juce::ModifierKeys::currentModifiers = previous; }

    /** Changes the held keys (not the buttons) from the next event on. */
    void setKeys (int keyFlags)
    {
        mods = juce::ModifierKeys (keyFlags | (mods.getRawFlags() & juce::ModifierKeys::allMouseButtonModifiers));
        juce::ModifierKeys::currentModifiers = mods;
    }

    void down (juce::Point<float> p)
    {
        juce::ModifierKeys::currentModifiers = mods;
        downPoint = p;
        target.mouseDown (event (p));
    }

    void drag (juce::Point<float> p)
    {
        moved = moved || p != downPoint;
        target.mouseDrag (event (p));
    }

    void up (juce::Point<float> p)
    {
        moved = moved || p != downPoint;
        target.mouseUp (event (p));
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    }

    /** Press, drag in `steps` equal steps by `delta`, release. */
    void dragBy (juce::Point<float> start, juce::Point<float> delta, int steps = 1)
    {
        down (start);

        for (int i = 1; i <= steps; ++i)
            drag (start + delta * (static_cast<float> (i) / static_cast<float> (steps)));

        up (start + delta);
    }

private:
    juce::Point<float> toLocal (juce::Point<float> p) const
    {
        return target.getParentComponent() != nullptr ? p - target.getPosition().toFloat() : p;
    }

    juce::MouseEvent event (juce::Point<float> p) const
    {
        return makeMouseEvent (target, toLocal (p), mods, toLocal (downPoint), moved);
    }

    juce::Component& target;
    juce::ModifierKeys previous;
    juce::ModifierKeys mods;
    juce::Point<float> downPoint;
    bool moved = false;
};

} // namespace plkv::test
