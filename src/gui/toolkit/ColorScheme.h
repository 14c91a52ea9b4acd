#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace plkv
{

/** OKHSL (hue in turns 0..1, saturation and lightness 0..1) to gamma-encoded sRGB channels, by
    the published reference conversion in single precision. Not clamped: values outside the model
    extrapolate. Lightness exactly 1 gives white, exactly 0 black. */
std::array<float, 3> okhslToSrgb (float hue, float saturation, float lightness) noexcept;

/** One 0..1 channel as 8 bits: <= 0 -> 0, >= 1 -> 255, else v * 255 rounded half to even
    (JUCE's float colour rule). NaN gives 0. */
juce::uint8 channelTo8Bits (float value) noexcept;

/*  The colour table of one editor: a colour per role key.

    The editor fills it with the toolkit's defaults (registerToolkitDefaults), then applies the
    user's scheme file; the product's view adds its own roles with setDefaultColour, which never
    overrides what is there, and applies the file again, so a file value wins over every default.

    Scheme files live in the folder "ColorSchemes" of the user data folder: <name>.xml, one child
    element per colour with "id" and either "r", "g", "b", "a" (0..255, low 8 bits taken) or
    "ok_h", "ok_s", "ok_l" (degrees, percent, percent) and "a". Missing numbers read as 0.

    Message thread only.
*/
class ColorScheme
{
public:
    /** Key order by text, as scheme files and listings see them. */
    struct KeyOrder
    {
        bool operator() (const juce::Identifier& a, const juce::Identifier& b) const noexcept
        {
            return a.toString() < b.toString();
        }
    };

    /** An empty table reading scheme files from `schemeFolder` (may be juce::File(): no files). */
    explicit ColorScheme (const juce::File& schemeFolder = {});

    /** Stores the key's colour, replacing any previous one. */
    void setColour (const juce::Identifier& key, juce::Colour colour);

    /** Stores the colour only when the key has none yet. */
    void setDefaultColour (const juce::Identifier& key, juce::Colour colour);

    /** Stores the accent colour (OKHSL 68 degrees, 100 %, 76 %: 0xffa52a) with the given alpha. */
    void setAccentColour (const juce::Identifier& key, juce::uint8 alpha);

    /** The 53 toolkit defaults: 51 fixed colours, "selectionmain" and "selectionglow" as the
        accent colour at alpha 255 and 89. */
    void registerToolkitDefaults();

    /** The toolkit defaults as (key, ARGB) in registration order, accent colours included. */
    static const std::vector<std::pair<juce::Identifier, juce::uint32>>& toolkitDefaults();

    /** The accent colour with the given alpha. */
    static juce::Colour accentColour (juce::uint8 alpha) noexcept;

    /** Applies the entries of <folder>/<name with extension xml> on top of the table, in document
        order. A missing, unreadable, oversized or malformed file, a folder of that name or a name
        that would leave the scheme folder changes nothing. Returns true when a file was applied. */
    bool loadFromFile (const juce::String& schemeName);

    /** The file a scheme name reads (juce::File() for a name that would leave the folder). */
    juce::File fileForScheme (const juce::String& schemeName) const;

    /** Applies the entries of one parsed scheme document. */
    void applyEntries (const juce::XmlElement& root);

    /** The key's colour, when registered. */
    std::optional<juce::Colour> find (const juce::Identifier& key) const;

    /** The key's colour; else the fallback key's (when not null); else transparent black. */
    juce::Colour lookup (const juce::Identifier& key, const juce::Identifier& fallbackKey) const;

    const juce::File& getFolder() const noexcept { return folder; }
    const std::map<juce::Identifier, juce::Colour, KeyOrder>& getColours() const noexcept { return colours; }

    /** Files larger than this are not read. */
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

private:
    std::map<juce::Identifier, juce::Colour, KeyOrder> colours;
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorScheme)
};

} // namespace plkv
