#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

typedef struct _cairo cairo_t;

namespace plkv
{

/*  A JUCE graphics context that draws into a cairo context as vector content: paths, fills
    (colours, linear and radial gradients, tiled images), clips and transforms become the cairo
    operations of the same geometry, text is drawn as glyph outlines and images are embedded.
    Over a cairo PDF surface this gives a vector PDF of whatever JUCE paints.

    One JUCE unit is one cairo user unit (one point on a PDF page). The context does not own the
    cairo context; the cairo context must outlive it. Clip queries (getClipBounds,
    clipRegionIntersects) use the bounding box of the clip, as a vector device may; an image-alpha
    clip clips to the image's bounds. Message thread (like all painting).
*/
class CairoGraphicsContext : public juce::LowLevelGraphicsContext
{
public:
    /** Draws into `context`, whose user space starts as `initialClip` (in JUCE units). */
    CairoGraphicsContext (cairo_t* context, juce::Rectangle<int> initialClip);
    ~CairoGraphicsContext() override;

    bool isVectorDevice() const override { return true; }

    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override;

    bool clipToRectangle (const juce::Rectangle<int>&) override;
    bool clipToRectangleList (const juce::RectangleList<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override;
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override;

    bool clipRegionIntersects (const juce::Rectangle<int>&) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;

    void saveState() override;
    void restoreState() override;

    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;

    void setFill (const juce::FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override;

    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void drawLine (const juce::Line<float>&) override;

    void setFont (const juce::Font&) override;
    const juce::Font& getFont() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

private:
    struct State
    {
        juce::AffineTransform transform;      // JUCE user space to cairo device space
        juce::Rectangle<float> clipBounds;    // bounding box of the clip, device space
        juce::FillType fill;
        juce::Font font;
        juce::Graphics::ResamplingQuality quality = juce::Graphics::mediumResamplingQuality;
        bool isLayer = false;
        float layerOpacity = 1.0f;
    };

    State& state() noexcept { return stack.back(); }
    const State& state() const noexcept { return stack.back(); }

    /** Replaces cairo's current path by `path` mapped through `t` (into device space). */
    void setPath (const juce::Path& path, const juce::AffineTransform& t);

    /** Replaces cairo's current path by a rectangle mapped through the current transform. */
    void setRectanglePath (juce::Rectangle<float> r);

    /** Fills cairo's current path with the current fill. */
    void fillCurrentPath();

    void intersectClipBounds (juce::Rectangle<float> deviceArea);

    cairo_t* cr;
    std::vector<State> stack;

    JUCE_DECLARE_NON_COPYABLE (CairoGraphicsContext)
};

/** The result of writing a component as a PDF page. */
enum class PdfWriteResult
{
    written,
    folderMissing,   // the target folder does not exist (nothing written)
    cannotCreate,    // no free file name could be created in the folder
    failed           // cairo failed while writing (the partial file was removed)
};

/*  Writes `component` with its visible children as one PDF page of its own size in points
    (unscaled, whatever transform it is shown with), drawn as vector content while the toolkit's
    snapshot flag is on. The file is `preferred`, or its first free numbered sibling ("name(2).pdf",
    "name(3).pdf", ... up to maxNumberedSnapshots) when something has that name, a link to a missing
    file included; nothing is ever overwritten or written through a link (the file is created
    exclusively). On success `written` receives the file. Message thread.
*/
PdfWriteResult writeComponentPdf (juce::Component& component, const juce::File& preferred, juce::File& written);

/** The numbered names writeComponentPdf tries, the plain one counting as the first. */
inline constexpr int maxNumberedSnapshots = 10000;

} // namespace plkv
