#pragma once

#include "gui/toolkit/GraphDragHandle.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The ring around a selected band's handle on the spectrum view (pole count or slope): shows a
    normalised value as an arc from arcStart to arcEnd and turns pointer movement into a new value
    that it reports to its listener, both coordinates of the reported point holding it. Right and
    up raise the value, 150 px of travel span the whole range (Ctrl: 1/20 of that); the value is
    not limited. The owner sets value, centre, colour and listener and places the ring; the ring
    never writes state. Message thread.
*/
class GraphRotaryHandle : public juce::Component
{
public:
    GraphRotaryHandle();
    ~GraphRotaryHandle() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    float value = 0.5f;
    float arcStart = -1.8849556f, arcEnd = 1.8849556f; // radians, 0 straight up, clockwise
    juce::Point<float> centre;                          // in the parent's coordinates
    juce::Colour colour { 0xff000000 };
    plkv::GraphHandleListener* listener = nullptr;
    bool pressed = false;
    juce::Point<int> lastPosition;
    juce::Point<float> accumulated;
    double startValue = 0.5;
    juce::Time lastWheelTime;

    static constexpr float radius = 11.5f;
    static constexpr float travelPerPixel = 1.0f / 150.0f;

private:
    juce::Point<int> positionInParent (const juce::MouseEvent& e) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphRotaryHandle)
};
