/*
 * Turns OKHSL colours into 8-bit sRGB and keeps a table of colours by key, filled from built-in
 * defaults and XML scheme files. A load goes from the scheme name to a file in the folder, its XML
 * root and then its entries, given in OKHSL or as plain channels. Two maps share their keys: one
 * holds the colours, the other the OKHSL numbers they were read from. setColour replaces a colour
 * and drops its numbers, so defaults go in before a load, and a load stores the numbers last.
 */
#include "gui/toolkit/ColorScheme.h"

#include "gui/toolkit/ColourKeys.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace plkv
{

//==============================================================================
// OKHSL to sRGB: the reference conversion (OKLab by Björn Ottosson), single precision.

namespace
{
    struct LabF
    {
        float L, a, b;
    };

    struct Rgb
    {
        float r, g, b;
    };

    struct LC
    {
        float L, C;
    };

    constexpr float twoPi = 6.28318530717958647692f;

    // The result is linear and may lie outside 0..1 for colours beyond the gamut; maxSaturation
    // and gamutIntersection search for exactly those limits. With a = b = 0 the three roots equal
    // L and each row's weights add up to 1, so L = 0.5 gives 0.125 in all channels.
    Rgb oklabToLinearSrgb (LabF c) noexcept
    {
        const float l_ = c.L + 0.3963377774f * c.a + 0.2158037573f * c.b;
        const float m_ = c.L - 0.1055613458f * c.a - 0.0638541728f * c.b;
        const float s_ = c.L - 0.0894841775f * c.a - 1.2914855480f * c.b;

        const float l = l_ * l_ * l_;
        const float m = m_ * m_ * m_;
        const float s = s_ * s_ * s_;

        return { +4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
                 -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
                 -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s };
    }

    float srgbTransfer (float x) noexcept
    {
        // Values below zero take the linear branch too, so pow is not given a negative base, which
        // would yield NaN.
        return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow (x, 1.0f / 2.4f) - 0.055f;
    }

    /** The slopes of the LMS roots l_, m_, s_ along the chroma of hue (a, b). */
    struct Lms
    {
        float l, m, s;
    };

    Lms lmsSlopes (float a, float b) noexcept
    {
        return { 0.3963377774f * a + 0.2158037573f * b, -0.1055613458f * a - 0.0638541728f * b,
                 -0.0894841775f * a - 1.2914855480f * b };
    }

    /** The LMS responses at the roots (l_, m_, s_) and their first and second derivatives along a
        line on which the roots change by (dl, dm, ds): the terms of the reference's Halley steps. */
    struct LmsCubes
    {
        float l, m, s, l1, m1, s1, l2, m2, s2;

        struct Sums
        {
            float f, f1, f2;
        };

        /** One channel's weighted responses, first and second derivatives. */
        Sums weighted (float wl, float wm, float ws) const noexcept
        {
            return { wl * l + wm * m + ws * s, wl * l1 + wm * m1 + ws * s1, wl * l2 + wm * m2 + ws * s2 };
        }
    };

    LmsCubes lmsCubes (float l_, float m_, float s_, float dl, float dm, float ds) noexcept
    {
        return { l_ * l_ * l_, m_ * m_ * m_, s_ * s_ * s_,
                 3.0f * dl * l_ * l_, 3.0f * dm * m_ * m_, 3.0f * ds * s_ * s_,
                 6.0f * dl * dl * l_, 6.0f * dm * dm * m_, 6.0f * ds * ds * s_ };
    }

    // Largest saturation S = C / L inside sRGB for the hue (a, b), a^2 + b^2 = 1: the reference's
    // polynomial per clipping channel, refined by one Halley step.
    float maxSaturation (float a, float b) noexcept
    {
        float k0, k1, k2, k3, k4, wl, wm, ws;

        // Picks the channel that reaches zero first as saturation grows at this hue: red, then
        // green, else blue. The weights are that channel's row of oklabToLinearSrgb and must stay
        // equal to it.
        if (-1.88170328f * a - 0.80936493f * b > 1.0f)
        {
            k0 = 1.19086277f; k1 = 1.76576728f; k2 = 0.59662641f; k3 = 0.75515197f; k4 = 0.56771245f;
            wl = 4.0767416621f; wm = -3.3077115913f; ws = 0.2309699292f;
        }
        else if (1.81444104f * a - 1.19445276f * b > 1.0f)
        {
            k0 = 0.73956515f; k1 = -0.45954404f; k2 = 0.08285427f; k3 = 0.12541070f; k4 = 0.14503204f;
            wl = -1.2684380046f; wm = 2.6097574011f; ws = -0.3413193965f;
        }
        else
        {
            k0 = 1.35733652f; k1 = -0.00915799f; k2 = -1.15130210f; k3 = -0.50559606f; k4 = 0.00692167f;
            wl = -0.0041960863f; wm = -0.7034186147f; ws = 1.7076147010f;
        }

        float S = k0 + k1 * a + k2 * b + k3 * a * a + k4 * a * b;

        const auto k = lmsSlopes (a, b);
        const auto c = lmsCubes (1.0f + S * k.l, 1.0f + S * k.m, 1.0f + S * k.s, k.l, k.m, k.s);
        const auto [f, f1, f2] = c.weighted (wl, wm, ws);

        // f is the clipping channel's linear value at L = 1, so the root f = 0 is the saturation
        // at which it leaves the gamut from below.
        return S - f * f1 / (f1 * f1 - 0.5f * f * f2);
    }

    // The cusp is the most colourful point of the hue. Scaling L and C by x scales linear RGB by x
    // cubed, so the cube root brings the largest channel to exactly 1: a largest channel of 8 at L
    // = 1 gives lCusp = 0.5, and 8 * 0.125 = 1.
    LC findCusp (float a, float b) noexcept
    {
        const float sCusp = maxSaturation (a, b);
        const auto rgb = oklabToLinearSrgb ({ 1.0f, sCusp * a, sCusp * b });
        const float lCusp = std::cbrt (1.0f / std::fmax (std::fmax (rgb.r, rgb.g), rgb.b));
        return { lCusp, lCusp * sCusp };
    }

    // Where the line L = L0 (1 - t) + t L1, C = t C1 leaves the gamut; the upper half refined by
    // one Halley step per channel.
    float gamutIntersection (float a, float b, float L1, float C1, float L0, LC cusp) noexcept
    {
        // At or below the line from L0 to the cusp the edge is taken as the straight side from
        // black to the cusp, with no refinement. okhslToSrgb passes L1 = L0 and C1 = 1, so there
        // the test means L <= cusp.L and t is the chroma itself.
        if ((L1 - L0) * cusp.C - (cusp.L - L0) * C1 <= 0.0f)
            return cusp.C * L0 / (C1 * cusp.L + cusp.C * (L0 - L1));

        // First guess for the upper half: the straight side from the cusp to white. The real edge
        // is curved here, hence the Halley step below.
        float t = cusp.C * (L0 - 1.0f) / (C1 * (cusp.L - 1.0f) + cusp.C * (L0 - L1));

        const float dL = L1 - L0;
        const float dC = C1;
        const auto k = lmsSlopes (a, b);

        const float L = L0 * (1.0f - t) + t * L1;
        const float C = t * C1;

        const auto c = lmsCubes (L + C * k.l, L + C * k.m, L + C * k.s, dL + dC * k.l, dL + dC * k.m, dL + dC * k.s);

        auto step = [&] (float wl, float wm, float ws)
        {
            const auto w = c.weighted (wl, wm, ws);
            const float f = w.f - 1.0f;
            const float u = w.f1 / (w.f1 * w.f1 - 0.5f * f * w.f2);
            // Here the limit is a channel reaching 1, hence f = value - 1. A channel with a
            // negative u has no usable crossing in this direction; FLT_MAX takes it out of the
            // minimum below, where the first channel to clip decides.
            return u >= 0.0f ? -f * u : FLT_MAX;
        };

        const float tr = step (4.0767416621f, -3.3077115913f, 0.2309699292f);
        const float tg = step (-1.2684380046f, 2.6097574011f, -0.3413193965f);
        const float tb = step (-0.0041960863f, -0.7034186147f, 1.7076147010f);

        return t + std::fmin (tr, std::fmin (tg, tb));
    }

    // Maps OKHSL lightness to OKLab L. The ends stay fixed, 0 to 0 and 1 to 1, while 0.5 becomes
    // about 0.569.
    float toeInverse (float x) noexcept
    {
        constexpr float k1 = 0.206f;
        constexpr float k2 = 0.03f;
        constexpr float k3 = (1.0f + k1) / (1.0f + k2);
        return (x * x + k1 * x) / (k3 * (x + k2));
    }

    // A smooth estimate of the cusp's (S, T), by the reference's fitted rational functions.
    std::pair<float, float> midST (float a, float b) noexcept
    {
        const float S = 0.11516993f + 1.0f / (7.44778970f + 4.15901240f * b
                                                + a * (-2.19557347f + 1.75198401f * b
                                                       + a * (-2.13704948f - 10.02301043f * b
                                                              + a * (-4.24894561f + 5.38770819f * b + 4.69891013f * a))));

        const float T = 0.11239642f + 1.0f / (1.61320320f - 0.68124379f * b
                                                + a * (0.40370612f + 0.90148123f * b
                                                       + a * (-0.27087943f + 0.61223990f * b
                                                              + a * (0.00299215f - 0.45399568f * b - 0.14661872f * a))));
        return { S, T };
    }
} // namespace

// h counts full turns, not degrees; s and l run from 0 to 1. The result is gamma-encoded and can
// miss 0..1 slightly through rounding, so callers pass it through channelTo8Bits.
std::array<float, 3> okhslToSrgb (float h, float s, float l) noexcept
{
    // White and black need their own exits: at L = 1 or L = 0 the chroma limits shrink to zero and
    // the divisions below would be 0 / 0.
    if (l == 1.0f)
        return { 1.0f, 1.0f, 1.0f };

    if (l == 0.0f)
        return { 0.0f, 0.0f, 0.0f };

    const float a = std::cos (twoPi * h);
    const float b = std::sin (twoPi * h);
    const float L = toeInverse (l);

    // Chroma anchors: C0 (hue-independent), Cmid (smooth cusp estimate) and Cmax (gamut edge).
    const auto cusp = findCusp (a, b);
    const float cMax = gamutIntersection (a, b, L, 1.0f, L, cusp);
    const float stMaxS = cusp.C / cusp.L;
    const float stMaxT = cusp.C / (1.0f - cusp.L);
    // Ratio of the real gamut edge to the triangle black, cusp, white. Up to the cusp's lightness
    // both agree and k is 1; above it k carries the edge's curvature over to cMid.
    const float k = cMax / std::fmin (L * stMaxS, (1.0f - L) * stMaxT);

    const auto [midS, midT] = midST (a, b);
    const float ca = L * midS;
    const float cb = (1.0f - L) * midT;
    // A soft minimum of ca and cb, without a kink where they cross: 0.1 and 1 give almost 0.1,
    // while 1 and 1 give about 0.84.
    const float cMid = 0.9f * k * std::sqrt (std::sqrt (1.0f / (1.0f / (ca * ca * ca * ca) + 1.0f / (cb * cb * cb * cb))));

    const float c0a = L * 0.4f;
    const float c0b = (1.0f - L) * 0.8f;
    const float c0 = std::sqrt (1.0f / (1.0f / (c0a * c0a) + 1.0f / (c0b * c0b)));

    constexpr float mid = 0.8f;
    constexpr float midInv = 1.25f;
    float C;

    // Two curves joined at s = 0.8: s = 0 gives C = 0, s = 0.8 gives cMid and s = 1 gives cMax. k1
    // in the upper branch is chosen so that both have the slope 1.5625 * cMid^2 / c0 at the joint;
    // changing mid requires midInv = 1 / mid to keep this.
    if (s < mid)
    {
        const float t = midInv * s;
        const float k1 = mid * c0;
        const float k2 = 1.0f - k1 / cMid;
        C = t * k1 / (1.0f - k2 * t);
    }
    else
    {
        const float t = (s - mid) / (1.0f - mid);
        const float k0 = cMid;
        const float k1 = (1.0f - mid) * cMid * cMid * midInv * midInv / c0;
        const float k2 = 1.0f - k1 / (cMax - cMid);
        C = k0 + t * k1 / (1.0f - k2 * t);
    }

    const auto rgb = oklabToLinearSrgb ({ L, C * a, C * b });
    return { srgbTransfer (rgb.r), srgbTransfer (rgb.g), srgbTransfer (rgb.b) };
}

// Values outside 0..1 are clamped by JUCE. NaN has to be caught first, since converting it to an
// integer is undefined.
juce::uint8 channelTo8Bits (float value) noexcept
{
    if (std::isnan (value))
        return 0;

    return juce::Colour::fromFloatRGBA (value, 0.0f, 0.0f, 1.0f).getRed();
}

//==============================================================================
namespace
{
    /** C integer reading: leading blanks, an optional sign, digits up to the first non-digit; no
        digits give 0. Saturates instead of overflowing. */
    juce::int64 readInteger (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer();

        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        juce::int64 value = 0;
        constexpr juce::int64 limit = std::numeric_limits<juce::int32>::max();

        // Clamping at each digit keeps value at 2147483648 or less, so value * 10 + 9 cannot
        // overflow 64 bits however many digits follow.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = std::min (limit + 1, value * 10 + (*p - '0'));

        return negative ? -value : value;
    }

    // A missing attribute reads as an empty text and so gives 0.
    juce::int64 attribute (const juce::XmlElement& e, const juce::Identifier& key)
    {
        return readInteger (e.getStringAttribute (key.toString()));
    }

    juce::uint8 low8Bits (juce::int64 v) noexcept
    {
        return static_cast<juce::uint8> (static_cast<juce::uint64> (v) & 0xffu);
    }
} // namespace

ColorScheme::ColorScheme (const juce::File& schemeFolder)
    : folder (schemeFolder)
{
}

void ColorScheme::setColour (const juce::Identifier& key, juce::Colour colour)
{
    // The source is erased because it would no longer describe the new colour.
    colours[key] = colour;
    okhslSources.erase (key);
}

void ColorScheme::setDefaultColour (const juce::Identifier& key, juce::Colour colour)
{
    // emplace leaves an existing colour alone, so its OKHSL source stays valid and is not touched.
    colours.emplace (key, colour);
}

juce::Colour ColorScheme::accentColour (juce::uint8 alpha) noexcept
{
    const auto rgb = okhslToSrgb (68.0f / 360.0f, 1.0f, 0.76f);
    return juce::Colour (channelTo8Bits (rgb[0]), channelTo8Bits (rgb[1]), channelTo8Bits (rgb[2]), alpha);
}

void ColorScheme::setAccentColour (const juce::Identifier& key, juce::uint8 alpha)
{
    setColour (key, accentColour (alpha));
}

const std::vector<std::pair<juce::Identifier, juce::uint32>>& ColorScheme::toolkitDefaults()
{
    using K = ColourKeys;

    static const std::vector<std::pair<juce::Identifier, juce::uint32>> table {
        { K::dispbackground, 0xffffffff },
        { K::dispruler, 0xaa000000 },
        { K::dispsignal, 0xffff0000 },
        { K::dispzebrastripe, 0x0d808080 },
        { K::disphinttext, 0xffffa500 },
        { K::invaliddata, 0xffdc2828 },
        { K::handle, 0xff000000 },
        { K::bandwidthfill, 0x1a008000 },
        { K::bandwithfilldisabled, 0x0d000000 },
        { K::mouseguidebackground, 0xbfffffff },
        { K::mouseguideforeground, 0xffc8281e },
        { K::scrollbarrail, 0xffc8c8c8 },
        { K::scrollbarhandle, 0xff404040 },
        { K::scrollbarhandleselected, 0xffc86400 },
        { K::scrollbarinternal, 0x40000000 },
        { K::backgroundbottommost, 0xff808080 },
        { K::backgroundbottom, 0xff9e9e9e },
        { K::backgroundmiddle, 0xffbebebe },
        { K::backgroundtop, 0xffdcdcdc },
        { K::backgroundtopmost, 0xffffffff },
        { K::textmain, 0xff141414 },
        { K::buttoncontent, 0xff141414 },
        { K::texttitle, 0xff202020 },
        { K::selectionmain, accentColour (255).getARGB() },
        { K::selectionglow, accentColour (89).getARGB() },
        { K::selectiondisabled, 0xff808080 },
        { K::selectionlist, juce::Colours::green.interpolatedWith (juce::Colours::white, 0.5f).getARGB() },
        { K::calloutoutline, 0x40000000 },
        { K::sliderhandlearea, 0x33000000 },
        { K::displaydragrect, 0x66ffffff },
        { K::displaydragrectframe, 0x66000000 },
        { K::presettext, 0xff000000 },
        { K::presetbackground, 0xffffffff },
        { K::thresholdflag, 0xff000000 },
        { K::thresholdtext, 0xffffffff },
        { K::xfadearea, 0x1a808080 },
        { K::dynamiclevellines, 0xff555555 },
        { K::outsidethresholdarea, 0xaf8c8c8c },
        { K::hysteresisarea, 0x80808080 },
        { K::hysteresistext, 0x66000000 },
        { K::triggerfill, 0x1aff0000 },
        { K::waveformfill, 0x99ff0000 },
        { K::waveformfillinactive, 0xff969696 },
        { K::waveformbackgroundinactive, 0xaf8c8c8c },
        { K::waveformfadefill, 0x33008000 },
        { K::fftpre, 0xff0000ff },
        { K::fftpost, 0xffff0000 },
        { K::triggersignal, 0xffff0000 },
        { K::filtersum, 0xff008000 },
        { K::popupbackground, 0xffffffff },
        { K::popuptext, 0xff000000 },
        { K::tooltipbackground, 0xffffe8be },
        { K::tooltiptext, 0xff000000 },
    };

    return table;
}

void ColorScheme::registerToolkitDefaults()
{
    for (const auto& [key, argb] : toolkitDefaults())
    {
        // The accent alphas 255 and 89 also stand in the table above; change both places together,
        // or the table and the registered colours differ.
        if (key == ColourKeys::selectionmain)
            setAccentColour (key, 255);
        else if (key == ColourKeys::selectionglow)
            setAccentColour (key, 89);
        else
            setColour (key, juce::Colour (argb));
    }
}

juce::File ColorScheme::fileForScheme (const juce::String& schemeName) const
{
    if (folder == juce::File() || schemeName.trim().isEmpty())
        return {};

    // The name comes from the settings: it must not lead out of the scheme folder.
    const auto file = folder.getChildFile (schemeName).withFileExtension ("xml");
    // A name such as "../other" resolves to a file beside the folder and yields an empty File,
    // which loadFromFile turns into false. Files in subfolders pass.
    return file.isAChildOf (folder) ? file : juce::File();
}

// Every failure returns before a colour changes, so the current colours stay whole. A successful
// load merges: keys the file lacks keep their colours.
bool ColorScheme::loadFromFile (const juce::String& schemeName)
{
    const auto file = fileForScheme (schemeName);

    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxFileBytes)
        return false;

    juce::XmlDocument document (file);
    const auto root = document.getDocumentElement();

    if (root == nullptr)
        return false;

    applyEntries (*root);
    return true;
}

void ColorScheme::applyEntries (const juce::XmlElement& root)
{
    using K = ColourKeys;

    // The tag name is not looked at, and of two entries with the same id the later one wins.
    for (const auto* e : root.getChildIterator())
    {
        const auto idText = e->getStringAttribute (K::id.toString());
        // An entry without an id is stored under the null Identifier, as JUCE does not allow one
        // to be built from an empty string.
        const auto key = idText.isEmpty() ? juce::Identifier() : juce::Identifier (idText);
        const auto alpha = attribute (*e, K::a);

        if (e->hasAttribute (K::ok_h.toString()))
        {
            const auto h = static_cast<float> (attribute (*e, K::ok_h));
            const auto s = static_cast<float> (attribute (*e, K::ok_s));
            const auto l = static_cast<float> (attribute (*e, K::ok_l));
            const auto rgb = okhslToSrgb (h / 360.0f, s * 0.01f, l * 0.01f);

            setColour (key, juce::Colour (channelTo8Bits (rgb[0]), channelTo8Bits (rgb[1]), channelTo8Bits (rgb[2]),
                                          channelTo8Bits (static_cast<float> (alpha) / 255.0f)));
            // Must follow setColour, which erases the source. The numbers are kept as read: h in
            // degrees, s and l in percent, alpha on the 0 to 255 scale.
            okhslSources[key] = { h, s, l, static_cast<float> (alpha) };
        }
        else
        {
            // Plain channels wrap where the OKHSL branch clamps: an alpha of 300 becomes 44 here,
            // but 255 there.
            setColour (key, juce::Colour (low8Bits (attribute (*e, K::r)), low8Bits (attribute (*e, K::g)),
                                          low8Bits (attribute (*e, K::b)), low8Bits (alpha)));
        }
    }
}

std::optional<juce::Colour> ColorScheme::find (const juce::Identifier& key) const
{
    if (const auto it = colours.find (key); it != colours.end())
        return it->second;

    return std::nullopt;
}

std::optional<ColorScheme::OkhslSource> ColorScheme::findOkhslSource (const juce::Identifier& key) const
{
    if (const auto it = okhslSources.find (key); it != okhslSources.end())
        return it->second;

    return std::nullopt;
}

juce::Colour ColorScheme::lookup (const juce::Identifier& key, const juce::Identifier& fallbackKey) const
{
    if (const auto c = find (key))
        return *c;

    // Entries without an id sit under the null key, so looking up an omitted fallback could return
    // one of their colours.
    if (! fallbackKey.isNull())
        if (const auto c = find (fallbackKey))
            return *c;

    // A missing colour looks the same as a stored transparent black; find tells them apart.
    return juce::Colour (0x00000000u);
}

} // namespace plkv
