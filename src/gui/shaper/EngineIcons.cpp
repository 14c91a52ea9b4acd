/*
 * Draws an engine's menu picture from a shaper of the same kind at fixed settings. makeIcon gets a
 * function from makeCurve, sampleCurve walks it from left to right, and rowOf turns each output
 * into a pixel row. The resulting line is widened into a filled shape and laid over the frame.
 * Each makeCurve call for a known type builds its own shaper, so icons share no state with each
 * other or with a running engine.
 */
#include "gui/shaper/EngineIcons.h"

#include "dsp/HarmonicDistorter.h"
#include "dsp/SoftKneeSaturator.h"
#include "dsp/StepsShaper.h"
#include "dsp/TubeShaper.h"
#include "engines/ShaperEngineNode.h"
#include "engines/WaveFolder.h"

#include <cmath>

namespace plkv::engineIcons
{

// The shapers sit in a shared_ptr because std::function needs a copyable callable; copies of the
// returned function use the same shaper, which lives until the last copy is gone. Where a case
// calls reset or prepare, it does so after the settings.
std::function<double (double)> makeCurve (int type)
{
    switch (type)
    {
        case shaperType::harmonic:
        {
            auto shaper = std::make_shared<HarmonicDistorter<1>>();
            shaper->setWeight (0, 0.65);
            shaper->setWeight (2, 0.35);
            shaper->setWeight (3, 0.35);
            shaper->reset (true);
            return [shaper] (double x) { return shaper->curveAt (x); };
        }
        case shaperType::tube:
        {
            auto shaper = std::make_shared<TubeShaper<1>>();
            shaper->setDistortion (55.0);
            shaper->setFloor (45.0);
            shaper->prepare();
            return [shaper] (double x) { return shaper->curveAt (x); };
        }
        case shaperType::saturation:
        {
            auto shaper = std::make_shared<SoftSaturatorKnee<1, nonlinearFunctions::TanhFnc, 2>>();
            shaper->setInputGain (2.0);
            shaper->setKnees (0.25, 0.25);
            shaper->setFloors (1.0, 1.0);
            shaper->reset (true);
            return [shaper] (double x) { return shaper->curveAt (x); };
        }
        case shaperType::steps:
        {
            auto shaper = std::make_shared<Steps<1>>();
            shaper->setImmediately (5.0, 0.5, 0.0);
            return [shaper] (double x) { return shaper->curveAt (x); };
        }
        case shaperType::wavefold:
        {
            auto shaper = std::make_shared<WaveFolder<1>>();
            // Pairs of x and y, given to the folder by index. Another point also needs the loop
            // bound and the setPendingCount argument raised.
            const double points[][2] = { { 0.35, 0.8 }, { 0.5, 0.3 }, { 0.65, 0.8 }, { 0.8, 0.3 }, { 0.95, 0.8 } };

            for (int i = 0; i < 5; ++i)
            {
                shaper->setPendingX (i, points[i][0]);
                shaper->setPendingY (i, points[i][1]);
            }

            shaper->setPendingCount (5);
            shaper->prepare();
            return [shaper] (double x) { return shaper->evaluate (x); };
        }
        default:
            return [] (double x) { return x; };
    }
}

float rowOf (double y) noexcept
{
    // Tested first because NaN fails the comparison below and passes through std::min, which would
    // put a NaN coordinate into the path.
    if (std::isnan (y))
        return 20.0f;

    if (y < -1.0)
        return 40.0f;

    // An output of 0.5 gives 20 - 10 = row 10; 1.7 is held to 1 and gives row 0, the top edge.
    return static_cast<float> (20.0 - 20.0 * std::min (y, 1.0));
}

juce::Path sampleCurve (const std::function<double (double)>& curve)
{
    juce::Path path;
    path.startNewSubPath (0.0f, rowOf (curve (-1.0)));

    // The first pass repeats the start point. Rounding adds up in the float x, so the number of
    // points depends on its type and step. An x of 0.5 lands in column 30.
    for (float x = -1.0f; x <= 1.0f; x += 0.01f)
        path.lineTo (20.0f * x + 20.0f, rowOf (curve (static_cast<double> (x))));

    return path;
}

std::unique_ptr<juce::DrawableComposite> makeIcon (int type, juce::Colour background, juce::Colour ruler, juce::Colour signal)
{
    const auto curve = makeCurve (type);
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) iconSize, (float) iconSize);

    juce::Path framePath;
    framePath.addRoundedRectangle (area, 4.0f);
    juce::DrawablePath frame;
    frame.setPath (framePath);

    juce::Path outline;
    juce::PathStrokeType (1.9f, juce::PathStrokeType::curved, juce::PathStrokeType::square).createStrokedPath (outline, sampleCurve (curve));

    juce::DrawablePath curveDrawable;
    curveDrawable.setPath (outline);
    curveDrawable.setFill (signal);
    curveDrawable.setClipPath (frame.createCopy()); // the plain rounded rectangle

    auto icon = std::make_unique<juce::DrawableComposite>();
    icon->setContentArea (area);
    icon->setBoundingBox (area);

    frame.setFill (background);
    frame.setStrokeType (juce::PathStrokeType (0.9f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    // The cast picks the 0 to 255 overload of withAlpha; the other one takes a float from 0 to 1.
    frame.setStrokeFill (ruler.withAlpha ((juce::uint8) 128));

    // The composite owns (and deletes) its children.
    icon->addAndMakeVisible (frame.createCopy().release());
    // Added after the frame, so the curve is painted on top of the background.
    icon->addAndMakeVisible (curveDrawable.createCopy().release());
    return icon;
}

} // namespace plkv::engineIcons
