/*
 * Paints a component into a one-page vector PDF: writeComponentPdf claims a new file, lets JUCE
 * paint through a CairoGraphicsContext and streams cairo's output into the open descriptor. The
 * context keeps cairo's matrix at identity and transforms points itself, so paths and clipBounds
 * are in device space. Shapes, lines and glyphs become a path in setPath and are painted by
 * fillCurrentPath, while images are copied by makeSurface. The state stack and cairo's own stack
 * of saves and groups move in step. The file counts as written once painting, finishing the
 * surface and closing the descriptor have succeeded.
 */
#include "gui/editor/PdfSnapshot.h"

#include "gui/toolkit/PluginEditor.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace plkv
{

namespace
{
    // Cairo takes the coefficients column by column (xx, yx, xy, yy, x0, y0), so mat10 comes
    // before mat01.
    cairo_matrix_t toCairo (const juce::AffineTransform& t) noexcept
    {
        cairo_matrix_t m;
        cairo_matrix_init (&m, t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12);
        return m;
    }

    /** A cairo image of a JUCE image (premultiplied ARGB; a single-channel image as alpha only).
        The caller destroys it. */
    cairo_surface_t* makeSurface (const juce::Image& image)
    {
        const int w = image.getWidth(), h = image.getHeight();
        const bool alphaOnly = image.isSingleChannel();
        auto* surface = cairo_image_surface_create (alphaOnly ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, w, h);

        // A surface in its error state is returned as it is: the caller can test its status and
        // destroys it like a good one.
        if (cairo_surface_status (surface) != CAIRO_STATUS_SUCCESS)
            return surface;

        // The pixels are written without cairo's knowledge, which calls for a flush before and
        // cairo_surface_mark_dirty after.
        cairo_surface_flush (surface);
        auto* data = cairo_image_surface_get_data (surface);
        const int stride = cairo_image_surface_get_stride (surface);
        const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
        {
            // The stride counts bytes and can exceed the width, so the row is located before the
            // cast to 32-bit pixels.
            auto* row = data + y * stride;

            if (alphaOnly)
            {
                for (int x = 0; x < w; ++x)
                    row[x] = *source.getPixelPointer (x, y);

                continue;
            }

            auto* out = reinterpret_cast<juce::uint32*> (row);

            for (int x = 0; x < w; ++x)
            {
                // Cairo's ARGB32 is premultiplied native-endian ARGB, as JUCE's PixelARGB.
                const auto c = source.getPixelColour (x, y);
                const auto a = c.getAlpha();
                // getPixelColour gives colour without premultiplication, so alpha is applied again
                // here. Adding 127 rounds to nearest: 3 at alpha 128 gives (384 + 127) / 255 = 2,
                // where plain division would give 1.
                const auto premultiply = [a] (juce::uint8 v) { return static_cast<juce::uint32> ((v * a + 127) / 255); };
                out[x] = (static_cast<juce::uint32> (a) << 24) | (premultiply (c.getRed()) << 16)
                         | (premultiply (c.getGreen()) << 8) | premultiply (c.getBlue());
            }
        }

        cairo_surface_mark_dirty (surface);
        return surface;
    }

    cairo_filter_t filterFor (juce::Graphics::ResamplingQuality quality) noexcept
    {
        switch (quality)
        {
            case juce::Graphics::lowResamplingQuality:  return CAIRO_FILTER_FAST;
            case juce::Graphics::highResamplingQuality: return CAIRO_FILTER_BEST;
            case juce::Graphics::mediumResamplingQuality:
            default:                                    return CAIRO_FILTER_GOOD;
        }
    }

    // The opacity goes into the stops because cairo_fill, which paints the gradient, takes no
    // alpha.
    void addColourStop (cairo_pattern_t* pattern, double offset, juce::Colour c, float opacity)
    {
        cairo_pattern_add_color_stop_rgba (pattern, offset, c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(),
                                           c.getFloatAlpha() * opacity);
    }
} // namespace

//==============================================================================
CairoGraphicsContext::CairoGraphicsContext (cairo_t* context, juce::Rectangle<int> initialClip)
    : cr (context)
{
    State initial;
    initial.clipBounds = initialClip.toFloat();
    initial.fill = juce::FillType (juce::Colours::black);
    // This base entry stays for the context's lifetime, as restoreState refuses to pop it.
    stack.push_back (initial);

    // Paired with the cairo_restore in the destructor, which gives the caller its own clip and
    // matrix back.
    cairo_save (cr);
    cairo_identity_matrix (cr);
    cairo_rectangle (cr, initialClip.getX(), initialClip.getY(), initialClip.getWidth(), initialClip.getHeight());
    cairo_clip (cr);
    cairo_set_antialias (cr, CAIRO_ANTIALIAS_DEFAULT);
}

CairoGraphicsContext::~CairoGraphicsContext()
{
    // Unbalanced saves and layers of the painting code are closed here.
    while (stack.size() > 1)
        restoreState();

    cairo_restore (cr);
}

//==============================================================================
void CairoGraphicsContext::setOrigin (juce::Point<int> origin)
{
    // The translation acts before the existing transform, so the origin is in current coordinates:
    // under a scale of 2, an origin of (10, 0) shifts the drawing by 20 device units.
    state().transform = juce::AffineTransform::translation (static_cast<float> (origin.x), static_cast<float> (origin.y))
                            .followedBy (state().transform);
}

void CairoGraphicsContext::addTransform (const juce::AffineTransform& t)
{
    state().transform = t.followedBy (state().transform);
}

float CairoGraphicsContext::getPhysicalPixelScaleFactor()
{
    // The determinant is the scale of areas, so its root is the geometric mean of the two axes:
    // scales of 2 and 8 give 4. Mirroring makes it negative, hence the abs.
    return std::sqrt (std::abs (state().transform.getDeterminant()));
}

void CairoGraphicsContext::intersectClipBounds (juce::Rectangle<float> deviceArea)
{
    // The box merely encloses cairo's clip, which can be smaller after a rotated rectangle or a
    // path. An empty box means that nothing can be painted; a non-empty one does not promise that
    // something is visible.
    state().clipBounds = state().clipBounds.getIntersection (deviceArea);
}

bool CairoGraphicsContext::clipToRectangle (const juce::Rectangle<int>& r)
{
    setRectanglePath (r.toFloat());
    cairo_clip (cr);
    intersectClipBounds (r.toFloat().transformedBy (state().transform));
    return ! isClipEmpty();
}

bool CairoGraphicsContext::clipToRectangleList (const juce::RectangleList<int>& list)
{
    cairo_new_path (cr);
    cairo_identity_matrix (cr);

    juce::Path p;

    for (const auto& r : list)
        p.addRectangle (r);

    // Non-zero winding makes the clip the union of the rectangles; by the even-odd rule an area
    // covered twice would drop out.
    p.setUsingNonZeroWinding (true);
    setPath (p, state().transform);
    cairo_clip (cr);
    intersectClipBounds (list.getBounds().toFloat().transformedBy (state().transform));
    return ! isClipEmpty();
}

void CairoGraphicsContext::excludeClipRectangle (const juce::Rectangle<int>& r)
{
    if (isClipEmpty())
        return;

    // The clip's bounding box with the rectangle cut out, by the even-odd rule.
    const auto outer = state().clipBounds.expanded (1.0f);
    // The box is one unit larger than the clip bounds on each side, so its edges lie outside the
    // clip and do not soften it. A point in the box alone is enclosed once and kept; one also in
    // the rectangle is enclosed twice and cut out.
    cairo_new_path (cr);
    cairo_identity_matrix (cr);
    cairo_rectangle (cr, outer.getX(), outer.getY(), outer.getWidth(), outer.getHeight());

    const auto& t = state().transform;
    // The corners are mapped one by one because a rotated or sheared rectangle is no longer
    // aligned with the axes, which cairo_rectangle under the identity matrix would need.
    const auto corner = [&t] (float x, float y)
    {
        float px = x, py = y;
        t.transformPoint (px, py);
        return juce::Point<float> (px, py);
    };

    const auto a = corner (static_cast<float> (r.getX()), static_cast<float> (r.getY()));
    const auto b = corner (static_cast<float> (r.getRight()), static_cast<float> (r.getY()));
    const auto c = corner (static_cast<float> (r.getRight()), static_cast<float> (r.getBottom()));
    const auto d = corner (static_cast<float> (r.getX()), static_cast<float> (r.getBottom()));
    cairo_move_to (cr, a.x, a.y);
    cairo_line_to (cr, b.x, b.y);
    cairo_line_to (cr, c.x, c.y);
    cairo_line_to (cr, d.x, d.y);
    cairo_close_path (cr);

    cairo_set_fill_rule (cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip (cr);
    // clipBounds stays as it was: it still encloses what is left of the clip.
    cairo_set_fill_rule (cr, CAIRO_FILL_RULE_WINDING);
}

void CairoGraphicsContext::clipToPath (const juce::Path& path, const juce::AffineTransform& t)
{
    const auto full = t.followedBy (state().transform);
    setPath (path, full);
    cairo_clip (cr);
    // cairo_clip has used the rule that setPath took from the path, and keeps it set; winding is
    // the rule to leave behind.
    cairo_set_fill_rule (cr, CAIRO_FILL_RULE_WINDING);
    intersectClipBounds (path.getBoundsTransformed (full));
}

void CairoGraphicsContext::clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t)
{
    // A vector clip cannot follow an alpha mask: clip to the image's area.
    juce::Path p;
    p.addRectangle (image.getBounds().toFloat());
    clipToPath (p, t);
}

bool CairoGraphicsContext::clipRegionIntersects (const juce::Rectangle<int>& r)
{
    // Compares boxes, so false is certain, while true can also come from an area that a finer clip
    // hides.
    return state().clipBounds.intersects (r.toFloat().transformedBy (state().transform));
}

juce::Rectangle<int> CairoGraphicsContext::getClipBounds() const
{
    const auto& t = state().transform;

    if (t.isSingularity() || state().clipBounds.isEmpty())
        return {};

    // Rounded outwards so that partly covered units count: a device box from 0 to 101 under a
    // scale of 2 maps to 0 to 50.5 and is reported as 0 to 51.
    return state().clipBounds.transformedBy (t.inverted()).getSmallestIntegerContainer();
}

bool CairoGraphicsContext::isClipEmpty() const
{
    return state().clipBounds.isEmpty();
}

//==============================================================================
void CairoGraphicsContext::saveState()
{
    cairo_save (cr);
    auto copy = state();
    // A save inside a layer must end in cairo_restore; just the entry that opened the group may
    // pop it.
    copy.isLayer = false;
    stack.push_back (copy);
}

void CairoGraphicsContext::restoreState()
{
    if (stack.size() <= 1)
    {
        jassertfalse; // more restores than saves
        return;
    }

    // A copy, because pop_back destroys the entry and its layer fields are still needed.
    const auto closing = state();
    stack.pop_back();

    if (closing.isLayer)
    {
        // Popping the group also brings back the cairo state from before the layer, so the
        // finished layer is painted as a whole through the clip that was in force then.
        cairo_pop_group_to_source (cr);
        cairo_paint_with_alpha (cr, closing.layerOpacity);
    }
    else
    {
        cairo_restore (cr);
    }
}

void CairoGraphicsContext::beginTransparencyLayer (float opacity)
{
    auto copy = state();
    copy.isLayer = true;
    copy.layerOpacity = opacity;
    stack.push_back (copy);
    // The group saves cairo's state itself, so this entry needs no cairo_save.
    cairo_push_group (cr);
}

void CairoGraphicsContext::endTransparencyLayer()
{
    // Saves made inside the layer must be restored first, since restoreState closes whichever
    // entry is on top.
    jassert (state().isLayer);
    restoreState();
}

//==============================================================================
void CairoGraphicsContext::setFill (const juce::FillType& fill)
{
    state().fill = fill;
}

void CairoGraphicsContext::setOpacity (float opacity)
{
    state().fill.setOpacity (opacity);
}

void CairoGraphicsContext::setInterpolationQuality (juce::Graphics::ResamplingQuality quality)
{
    state().quality = quality;
}

//==============================================================================
void CairoGraphicsContext::setPath (const juce::Path& path, const juce::AffineTransform& t)
{
    // The path and its fill rule stay on the cairo context for the cairo_clip or cairo_fill that
    // follows, so the caller must use them before building another path.
    cairo_new_path (cr);
    cairo_identity_matrix (cr);

    // The end of the previous segment in device space, which a quadratic needs as its starting
    // point.
    float lastX = 0.0f, lastY = 0.0f;
    juce::Path::Iterator i (path);

    while (i.next())
    {
        switch (i.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
            case juce::Path::Iterator::lineTo:
            {
                float x = i.x1, y = i.y1;
                t.transformPoint (x, y);
                (i.elementType == juce::Path::Iterator::lineTo ? cairo_line_to : cairo_move_to) (cr, x, y);
                lastX = x;
                lastY = y;
                break;
            }

            case juce::Path::Iterator::quadraticTo:
            {
                // Cairo has no quadratic segments: the same curve as a cubic.
                float qx = i.x1, qy = i.y1, x = i.x2, y = i.y2;
                t.transformPoint (qx, qy);
                t.transformPoint (x, y);
                // Each cubic control point lies two thirds of the way from an end to the quadratic
                // one: x running from 0 over 3 to 6 gives 2 and 4. Affine transforms keep such
                // ratios, so converting the transformed points yields the same curve.
                cairo_curve_to (cr, lastX + 2.0f / 3.0f * (qx - lastX), lastY + 2.0f / 3.0f * (qy - lastY),
                                x + 2.0f / 3.0f * (qx - x), y + 2.0f / 3.0f * (qy - y), x, y);
                lastX = x;
                lastY = y;
                break;
            }

            case juce::Path::Iterator::cubicTo:
            {
                float x1 = i.x1, y1 = i.y1, x2 = i.x2, y2 = i.y2, x = i.x3, y = i.y3;
                t.transformPoint (x1, y1);
                t.transformPoint (x2, y2);
                t.transformPoint (x, y);
                cairo_curve_to (cr, x1, y1, x2, y2, x, y);
                lastX = x;
                lastY = y;
                break;
            }

            case juce::Path::Iterator::closePath:
                cairo_close_path (cr);
                break;

            default:
                break;
        }
    }

    cairo_set_fill_rule (cr, path.isUsingNonZeroWinding() ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void CairoGraphicsContext::setRectanglePath (juce::Rectangle<float> r)
{
    juce::Path p;
    p.addRectangle (r);
    setPath (p, state().transform);
}

void CairoGraphicsContext::fillCurrentPath()
{
    // Expects the path from setPath and uses it up on every way out, painted or not, so callers
    // need not clear it.
    const auto& fill = state().fill;

    if (isClipEmpty() || fill.isInvisible())
    {
        cairo_new_path (cr);
        cairo_set_fill_rule (cr, CAIRO_FILL_RULE_WINDING);
        return;
    }

    if (fill.isColour())
    {
        const auto c = fill.colour;
        cairo_set_source_rgba (cr, c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
        cairo_fill (cr);
        cairo_set_fill_rule (cr, CAIRO_FILL_RULE_WINDING);
        return;
    }

    // Patterns live in the fill's own space: the pattern matrix maps device space back into it.
    const auto toDevice = fill.transform.followedBy (state().transform);

    if (toDevice.isSingularity())
    {
        cairo_new_path (cr);
        return;
    }

    auto patternMatrix = toCairo (toDevice.inverted());
    const float opacity = fill.getOpacity();
    cairo_pattern_t* pattern = nullptr;
    cairo_surface_t* surface = nullptr;

    if (fill.isGradient())
    {
        const auto& gradient = *fill.gradient;
        const auto p1 = gradient.point1, p2 = gradient.point2;

        // A radial gradient is centred on point1 and reaches its last colour at the distance of
        // point2: (0, 0) and (3, 4) give a radius of 5.
        pattern = gradient.isRadial ? cairo_pattern_create_radial (p1.x, p1.y, 0.0, p1.x, p1.y, p1.getDistanceFrom (p2))
                                    : cairo_pattern_create_linear (p1.x, p1.y, p2.x, p2.y);

        for (int n = 0; n < gradient.getNumColours(); ++n)
            addColourStop (pattern, gradient.getColourPosition (n), gradient.getColour (n), opacity);

        // The end colours continue beyond the first and last stop, so a shape larger than the
        // gradient is still filled.
        cairo_pattern_set_extend (pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_matrix (pattern, &patternMatrix);
        cairo_set_source (cr, pattern);
        cairo_fill (cr);
    }
    else if (fill.isTiledImage())
    {
        surface = makeSurface (fill.image);
        pattern = cairo_pattern_create_for_surface (surface);
        cairo_pattern_set_extend (pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter (pattern, filterFor (state().quality));
        cairo_pattern_set_matrix (pattern, &patternMatrix);

        // Painting with an opacity covers the whole clip, so the path becomes a temporary clip for
        // the tiles, which the restore removes.
        cairo_save (cr);
        cairo_clip (cr);
        cairo_set_source (cr, pattern);
        cairo_paint_with_alpha (cr, opacity);
        cairo_restore (cr);
    }

    cairo_new_path (cr);
    cairo_set_fill_rule (cr, CAIRO_FILL_RULE_WINDING);

    // Cairo holds its own references, to the pattern as the current source and to the surface in
    // the pattern, so the local ones can go.
    if (pattern != nullptr)
        cairo_pattern_destroy (pattern);

    if (surface != nullptr)
        cairo_surface_destroy (surface);
}

void CairoGraphicsContext::fillRect (const juce::Rectangle<int>& r, bool)
{
    fillRect (r.toFloat());
}

void CairoGraphicsContext::fillRect (const juce::Rectangle<float>& r)
{
    setRectanglePath (r);
    fillCurrentPath();
}

void CairoGraphicsContext::fillRectList (const juce::RectangleList<float>& list)
{
    juce::Path p;

    for (const auto& r : list)
        p.addRectangle (r);

    // All rectangles are filled in one go by non-zero winding, so a translucent colour does not
    // add up where they overlap.
    p.setUsingNonZeroWinding (true);
    setPath (p, state().transform);
    fillCurrentPath();
}

void CairoGraphicsContext::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    setPath (path, t.followedBy (state().transform));
    fillCurrentPath();
}

void CairoGraphicsContext::drawLine (const juce::Line<float>& line)
{
    juce::Path p;
    // The line is a filled strip one unit wide in current coordinates, so it scales with the
    // transform: 2 device units under a scale of 2.
    p.addLineSegment (line, 1.0f);
    fillPath (p, {});
}

void CairoGraphicsContext::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    const auto& fill = state().fill;
    const auto toDevice = t.followedBy (state().transform);

    // The alpha of fill.colour is the opacity for gradient and image fills too, so zero hides the
    // image whatever fill is set. A singular transform has no inverse for the pattern matrix
    // below.
    if (! image.isValid() || isClipEmpty() || toDevice.isSingularity() || fill.colour.isTransparent())
        return;

    auto* surface = makeSurface (image);

    if (cairo_surface_status (surface) == CAIRO_STATUS_SUCCESS)
    {
        auto* pattern = cairo_pattern_create_for_surface (surface);
        auto matrix = toCairo (toDevice.inverted());
        cairo_pattern_set_matrix (pattern, &matrix);
        cairo_pattern_set_filter (pattern, filterFor (state().quality));
        cairo_pattern_set_extend (pattern, CAIRO_EXTEND_NONE);

        // Keeps the clip to the image's area, and the fill rule from setPath, from outlasting this
        // image.
        cairo_save (cr);
        juce::Path area;
        area.addRectangle (image.getBounds().toFloat());
        setPath (area, toDevice);
        cairo_clip (cr);

        if (image.isSingleChannel())
        {
            // An alpha-only image paints the current colour through it, as JUCE's renderers do.
            const auto c = fill.isColour() ? fill.colour : juce::Colours::black.withAlpha (fill.getOpacity());
            cairo_set_source_rgba (cr, c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
            cairo_mask (cr, pattern);
        }
        else
        {
            // The image brings its own colours; the fill contributes just its alpha.
            cairo_set_source (cr, pattern);
            cairo_paint_with_alpha (cr, fill.colour.getFloatAlpha());
        }

        cairo_restore (cr);
        cairo_pattern_destroy (pattern);
    }

    cairo_surface_destroy (surface);
}

//==============================================================================
void CairoGraphicsContext::setFont (const juce::Font& font)
{
    state().font = font;
}

const juce::Font& CairoGraphicsContext::getFont()
{
    return state().font;
}

void CairoGraphicsContext::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    const auto& font = state().font;
    juce::Path outline;

    if (auto typeface = font.getTypefacePtr())
        typeface->getOutlineForGlyph (glyphNumber, outline);

    // Glyphs without a shape, such as a space, end here.
    if (outline.isEmpty())
        return;

    // Outlines come at a font height of 1: height 20 with a horizontal scale of 0.5 stretches them
    // by 10 across and 20 down before t places them. Text thus enters the PDF as filled shapes,
    // not as selectable characters.
    fillPath (outline, juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight()).followedBy (t));
}

//==============================================================================
namespace
{
    /** Opens a new file exclusively: never an existing one, never through a link. */
    int createExclusively (const juce::File& file)
    {
        // A taken name fails with EEXIST, the one error on which writeComponentPdf goes on to the
        // next number.
        return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }

    cairo_status_t writeToDescriptor (void* closure, const unsigned char* data, unsigned int length)
    {
        const int fd = *static_cast<int*> (closure);

        // write may accept fewer bytes than asked: if 6 of 10 go out, the next round sends 4 from
        // data + 6. An interrupted call is repeated unchanged.
        while (length > 0)
        {
            const auto n = ::write (fd, data, length);

            if (n < 0 && errno == EINTR)
                continue;

            // Zero counts as a failure too, since repeating it could loop without progress.
            if (n <= 0)
                return CAIRO_STATUS_WRITE_ERROR;

            data += n;
            length -= static_cast<unsigned int> (n);
        }

        return CAIRO_STATUS_SUCCESS;
    }
} // namespace

PdfWriteResult writeComponentPdf (juce::Component& component, const juce::File& preferred, juce::File& written)
{
    JUCE_ASSERT_MESSAGE_THREAD

    written = juce::File();
    const auto folder = preferred.getParentDirectory();

    if (preferred == juce::File() || ! folder.isDirectory())
        return PdfWriteResult::folderMissing;

    // A name is taken when anything is there, a link included, even one to a missing file (which
    // juce::File::exists() does not see): the exclusive creation itself tells, so that no other
    // writer can slip in between a test and the creation either.
    juce::File file;
    int fd = -1;

    // For a preferred name of a.pdf the attempts are a.pdf, a(2).pdf, a(3).pdf and so on, up to
    // maxNumberedSnapshots.
    for (int number = 1; number <= maxNumberedSnapshots && fd < 0; ++number)
    {
        file = number == 1 ? preferred
                           : preferred.getSiblingFile (preferred.getFileNameWithoutExtension() + "(" + juce::String (number) + ")"
                                                       + preferred.getFileExtension());
        fd = createExclusively (file);

        // Another number helps only against a taken name; a lack of permission, for example, would
        // meet the next one as well.
        if (fd < 0 && errno != EEXIST)
            return PdfWriteResult::cannotCreate;
    }

    if (fd < 0)
        return PdfWriteResult::cannotCreate;

    const int width = component.getWidth(), height = component.getHeight();
    // One component pixel becomes one PDF point. The surface keeps the address of fd, so the
    // variable must outlive it.
    auto* surface = cairo_pdf_surface_create_for_stream (writeToDescriptor, &fd, width, height);
    auto* cr = cairo_create (surface);

    if (cairo_status (cr) == CAIRO_STATUS_SUCCESS)
    {
        const EditorSnapshot::ScopedRendering vectorLayers;
        CairoGraphicsContext context (cr, { 0, 0, width, height });
        juce::Graphics g (context);
        // With false, the component's own alpha is respected.
        component.paintEntireComponent (g, false);
    }

    // The block above has ended, so the context's destructor has closed leftover layers and
    // painted them before the page is emitted.
    cairo_show_page (cr);
    // Read before cairo_destroy, as errors of the drawing calls are kept in cr.
    auto status = cairo_status (cr);
    cairo_destroy (cr);
    // Finishing sends the remaining data through writeToDescriptor, so fd must still be open, and
    // a failed write shows up in the surface status read next.
    cairo_surface_finish (surface);

    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status (surface);

    cairo_surface_destroy (surface);
    // close can report a write error that was held back until now, so its result counts.
    const bool closed = ::close (fd) == 0;

    if (status != CAIRO_STATUS_SUCCESS || ! closed)
    {
        // The file was created by this call, so deleting the partial result cannot remove an older
        // snapshot.
        file.deleteFile();
        return PdfWriteResult::failed;
    }

    written = file;
    return PdfWriteResult::written;
}

} // namespace plkv
