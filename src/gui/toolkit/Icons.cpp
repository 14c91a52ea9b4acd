/*
 * Builds small icons, a numbered badge and a drag-handle outline as juce::Path geometry. For the
 * icons one function composes the path and another wraps it in a DrawablePath with a fill colour.
 * Those drawables only fill, so lines and arcs are first turned into outlines, by addStroked or by
 * a stroke type directly. The badge goes straight into a Graphics context, and no state is kept
 * between calls.
 */
#include "gui/toolkit/Icons.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plkv
{

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    juce::Point<float> onCircle (double cx, double cy, double r, double angle)
    {
        // Angle 0 points up while y grows downwards, hence the negated cosine: radius 6 at pi / 4
        // around (10, 10) gives about (14.24, 5.76).
        return { static_cast<float> (cx + r * std::sin (angle)), static_cast<float> (cy - r * std::cos (angle)) };
    }

    /** From `start` in steps of 0.05 rad towards `end` (either direction), every step strictly
        before `end`, then `end` itself. */
    void addArc (juce::Path& p, double cx, double cy, double r, double start, double end, bool newSubPath)
    {
        const double step = end > start ? 0.05 : -0.05;

        if (newSubPath)
            p.startNewSubPath (onCircle (cx, cy, r, start));
        else
            p.lineTo (onCircle (cx, cy, r, start));

        for (int k = 1;; ++k)
        {
            // Multiplying instead of adding up keeps rounding errors from growing along the arc.
            // From pi / 4 to 7 pi / 4 there are 94 steps before the exact end point.
            const double a = start + k * step;

            if (step > 0 ? a >= end : a <= end)
                break;

            p.lineTo (onCircle (cx, cy, r, a));
        }

        p.lineTo (onCircle (cx, cy, r, end));
    }

    void addStroked (juce::Path& target, const juce::Path& line, const juce::PathStrokeType& stroke)
    {
        juce::Path outline;
        stroke.createStrokedPath (outline, line);
        target.addPath (outline);
    }

    std::unique_ptr<juce::DrawablePath> filledDrawable (const juce::Path& path, juce::Colour fill)
    {
        auto d = std::make_unique<juce::DrawablePath>();
        d->setPath (path);
        d->setFill (fill);
        return d;
    }
} // namespace

juce::Path powerIconPath()
{
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded);
    juce::Path icon, arc, bar;

    // Runs clockwise by way of the bottom, which leaves a 90 degree gap at the top for the bar.
    addArc (arc, 10.0, 10.0, 6.0, pi / 4.0, 7.0 * pi / 4.0, true);
    addStroked (icon, arc, stroke);

    bar.startNewSubPath (10.0f, 3.0f);
    bar.lineTo (10.0f, 10.0f);
    addStroked (icon, bar, stroke);
    return icon;
}

juce::Path speakerIconPath()
{
    const juce::PathStrokeType stroke (1.2f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded);
    juce::Path icon;

    for (const double radius : { 7.2, 4.8 })
    {
        juce::Path wave;
        addArc (wave, 8.0, 10.0, radius, pi / 4.0, 3.0 * pi / 4.0, true);
        addStroked (icon, wave, stroke);
    }

    juce::Path body;
    body.startNewSubPath (10.0f, 4.4f);
    body.lineTo (10.0f, 15.6f);
    body.lineTo (6.8f, 12.4f);
    body.lineTo (3.6f, 12.4f);
    body.lineTo (3.6f, 7.6f);
    body.lineTo (6.8f, 7.6f);
    body.closeSubPath();
    icon.addPath (body.createPathWithRoundedCorners (0.4f));
    return icon;
}

juce::Path undoRedoIconPath (bool redo)
{
    juce::Path arrow;
    arrow.startNewSubPath (15.0f, 28.0f);
    arrow.lineTo (20.0f, 28.0f);

    // The half circle from angle pi down to the last step above 0.
    for (int k = 0;; ++k)
    {
        // The first point, at angle pi, is (23, 28), level with the line drawn so far. The last is
        // k = 62 at about 0.04 rad; the lineTo after the loop covers the rest to (23, 12).
        const double a = pi - 0.05 * k;

        if (a <= 0.0)
            break;

        arrow.lineTo (onCircle (23.0, 20.0, 8.0, a));
    }

    arrow.lineTo (23.0f, 12.0f);
    arrow.lineTo (5.0f, 12.0f);

    arrow.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f, 20.0f, 20.0f));

    // Maps x to 40 - x before stroking, so the arrowhead is built on the mirrored line.
    if (redo)
        arrow.applyTransform (juce::AffineTransform (-1.0f, 0.0f, 40.0f, 0.0f, 1.0f, 0.0f));

    juce::Path outline;
    // The zero sizes leave the start plain. The head sits at the last point, 14 wide and 14 * sqrt
    // (3) / 2 long, so it is equilateral.
    juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded)
        .createStrokeWithArrowheads (outline, arrow, 0.0f, 0.0f, 14.0f, 12.124355f);
    return outline;
}

juce::Path deltaIconPath()
{
    juce::Path triangle;
    triangle.startNewSubPath (16.0f, 0.0f);
    triangle.lineTo (29.856407f, 24.0f);
    triangle.lineTo (2.1435928f, 23.999998f);
    triangle.closeSubPath();

    juce::Path outline;
    juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt)
        .createStrokedPath (outline, triangle.createPathWithRoundedCorners (6.0f));
    return outline;
}

std::unique_ptr<juce::DrawablePath> makePowerIcon (juce::Colour fill)
{
    return filledDrawable (powerIconPath(), fill);
}

std::unique_ptr<juce::DrawablePath> makeSpeakerIcon (juce::Colour fill)
{
    return filledDrawable (speakerIconPath(), fill);
}

void makeUndoRedoIcon (std::unique_ptr<juce::Drawable>& result, bool redo, juce::Colour fill)
{
    result = filledDrawable (undoRedoIconPath (redo), fill);
}

void makeDeltaIcon (std::unique_ptr<juce::Drawable>& result, juce::Colour fill)
{
    result = filledDrawable (deltaIconPath(), fill);
}

//==============================================================================
juce::Path numberBadgeTextPath (const juce::String& text, juce::Point<float> centre)
{
    const juce::Font font (text.length() < 2 ? 9.35f : 8.25f);

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, 0.0f, 0.0f, 32.0f, 32.0f, juce::Justification::left, 1);

    juce::Path path;
    glyphs.createPath (path);

    if (path.isEmpty())
        return path;

    auto offset = centre - path.getBounds().getCentre();

    // The whole text is parsed, so 14 counts as neither 1 nor 4 and keeps the plain centring, as
    // does text that does not begin with a number.
    switch (std::atoi (text.toRawUTF8()))
    {
        case 1:
        case 5: offset.x -= 0.25f; break;
        case 4: offset.x -= 0.5f; break;
        case 7: offset += { 0.5f, 0.25f }; break;
        default: break;
    }

    path.applyTransform (juce::AffineTransform::translation (offset));
    return path;
}

void drawNumberBadge (juce::Graphics& g, const juce::String& text, juce::Colour fill, juce::Point<float> centre)
{
    if (! fill.isTransparent())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setColour (fill);
        g.fillRoundedRectangle (juce::Rectangle<float> (11.0f, 11.0f).withCentre (centre), 5.5f);
    }

    juce::Path ring;
    ring.addRoundedRectangle (juce::Rectangle<float> (11.75f, 11.75f).withCentre (centre), 11.75f * 0.5f);
    ring.addRoundedRectangle (juce::Rectangle<float> (10.25f, 10.25f).withCentre (centre), 10.25f * 0.5f);
    // Under the even-odd rule the inner shape cuts a hole in the outer one, leaving a band (11.75
    // - 10.25) / 2 = 0.75 wide.
    ring.setUsingNonZeroWinding (false);
    g.fillPath (ring);

    g.fillPath (numberBadgeTextPath (text, centre));
}

//==============================================================================
void makeHandleShape (juce::Path& result, juce::Point<float>& anchor, juce::Point<float> centre, float shape, float angle, float grow)
{
    const float s = std::clamp (shape, 0.0f, 3.0f);
    const float d = grow;
    const auto dir = [] (float a) { return juce::Point<float> (std::sin (a), -std::cos (a)); };
    const auto at = [] (juce::Point<float> c, float r, float a) { return c + juce::Point<float> (std::sin (a), -std::cos (a)) * r; };

    result.clear();
    anchor = centre;

    if (s >= 3.0f)
    {
        // The side comes to 2 * grow + 5 and the corner offset to half of that, which keeps the
        // square centred: grow 0.25 gives side 5.5, starting 2.75 before the centre.
        const float g = d - 1.0f;
        const float side = std::max (2.0f * g + 7.0f, 0.0f);
        result.addRoundedRectangle (centre.x - 3.5f - g, centre.y - 3.5f - g, side, side, d + 0.5f);
        return;
    }

    if (s >= 2.0f)
    {
        result.addEllipse (juce::Rectangle<float> (2.0f * (d + 3.0f), 2.0f * (d + 3.0f)).withCentre (centre));
        return;
    }

    const float halfTurn = juce::MathConstants<float>::pi;
    // As shape goes from 0 towards 2, R falls from 8.5 towards 6 and shrinks the bend radius v and
    // arm length r with it, while the half thickness A rises from 0.5 towards 1. grow adds to that
    // half thickness.
    const float t = s * 0.5f;
    const float R = 8.5f - 2.5f * t;
    const float v = 0.2f * R;
    const float r = 0.4f * R;
    const float A = 0.5f * (t + 1.0f);
    const float B = A + d;
    const float phi = angle + halfTurn;
    const float h = phi - halfTurn / 4.0f;
    const float m = phi + halfTurn / 4.0f;

    // Q is the centre of the bend. It lies v beyond the bar's middle line, which therefore passes
    // 2 pixels from centre whatever the shape.
    const auto Q = centre + dir (angle) * (2.0f + v);
    anchor = Q;

    const auto E1 = Q + dir (h) * v + dir (h - halfTurn / 2.0f) * r;
    const auto E2 = Q + dir (m) * v + dir (m + halfTurn / 2.0f) * r;

    // The outline goes round the first end cap, along the outer side of the bend, round the second
    // cap and back inside. The straight joins between these arcs are the edges of the arms.
    result.startNewSubPath (at (E1, B, h - halfTurn));
    result.addCentredArc (E1.x, E1.y, B, B, 0.0f, h - halfTurn, h, false);
    result.addCentredArc (Q.x, Q.y, v + B, v + B, 0.0f, h, m, false);
    result.addCentredArc (E2.x, E2.y, B, B, 0.0f, m, m + halfTurn, false);

    // An inner arc needs a bend radius above the half thickness. Shape 0 with grow 1.25 gives v =
    // 1.7 and B = 1.75, so a single corner point just past Q takes its place.
    if (v > B)
        result.addCentredArc (Q.x, Q.y, v - B, v - B, 0.0f, m, h, false);
    else
        result.lineTo (Q + dir (angle) * (B - v));

    result.closeSubPath();
}

} // namespace plkv
