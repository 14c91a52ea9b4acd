#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{

/*  Icons and small shapes shared by the toolkit and the product's views. Geometry is in float
    pixels of the drawing component, with JUCE's angle convention: angle 0 points up and angles
    grow clockwise, so the point at angle a and radius r around (cx, cy) is
    (cx + r sin a, cy - r cos a). Icon drawables are filled paths: strokes inside them are turned
    into outlines first. The caller owns what it gets. Message thread.
*/

/** A ring open at the top with a bar through the opening, in a 20 x 20 area. */
std::unique_ptr<juce::DrawablePath> makePowerIcon (juce::Colour fill);

/** A speaker body with two sound waves to its right, in a 20 x 20 area. */
std::unique_ptr<juce::DrawablePath> makeSpeakerIcon (juce::Colour fill);

/** A bent arrow in a 40 x 40 area; redo is undo mirrored about x = 20. */
void makeUndoRedoIcon (std::unique_ptr<juce::Drawable>& result, bool redo, juce::Colour fill);

/** An outlined capital delta in a 32 x 24 area. */
void makeDeltaIcon (std::unique_ptr<juce::Drawable>& result, juce::Colour fill);

/** The icon paths themselves (what the drawables fill). */
juce::Path powerIconPath();
juce::Path speakerIconPath();
juce::Path undoRedoIconPath (bool redo);
juce::Path deltaIconPath();

/** A numbered ring of diameter 11 around `centre`: filled first in `fill` unless it is fully
    transparent, then ring and text in the context's current colour. */
void drawNumberBadge (juce::Graphics& g, const juce::String& text, juce::Colour fill, juce::Point<float> centre);

/** The text path of a badge, centred on `centre` with its optical correction. */
juce::Path numberBadgeTextPath (const juce::String& text, juce::Point<float> centre);

/** The shape of a pointer-style drag handle around `centre`: a square (shape >= 3), a circle
    (2 <= shape < 3) or a curved bar pointing at `angle` (shape < 2; shape is clamped to 0..3).
    `grow` widens it (callers pass 0.25 or 1.25). The anchor point receives the centre, or for the
    bar the point the handle's value sits on. */
void makeHandleShape (juce::Path& result, juce::Point<float>& anchor, juce::Point<float> centre, float shape, float angle,
                      float grow);

} // namespace plkv
