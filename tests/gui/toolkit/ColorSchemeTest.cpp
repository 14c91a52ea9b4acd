/*
 * Checks how OKHSL values and float channels become 8-bit ARGB, and how a colour scheme is put
 * together from defaults, a file and direct settings. The conversion tests compare packed ARGB
 * values or raw channels within a tolerance. The file tests write XML into a temporary folder,
 * create a scheme on that folder, register the defaults and then load by name. Order matters
 * between the sources: a value from a file replaces a default registered earlier and is kept when
 * a default for the same key is registered later, while a direct setting replaces both.
 */
#include "gui/toolkit/ColorScheme.h"
#include "gui/toolkit/ColourKeys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using plkv::ColorScheme;
using CK = plkv::ColourKeys;

// Packs float channels into one ARGB number through the same rounding that channelTo8Bits is
// tested for, so colours can be compared exactly. Alpha is opaque unless given.
juce::uint32 argbOf (const std::array<float, 3>& rgb, float alpha = 1.0f)
{
    return juce::Colour (plkv::channelTo8Bits (rgb[0]), plkv::channelTo8Bits (rgb[1]), plkv::channelTo8Bits (rgb[2]),
                         plkv::channelTo8Bits (alpha))
        .getARGB();
}

TEST (Okhsl, AccentHueConvertsToTheAccentColour)
{
    // Hue is passed as a fraction of a full turn, so 68 degrees becomes 68 / 360, about 0.189.
    EXPECT_EQ (argbOf (plkv::okhslToSrgb (68.0f / 360.0f, 1.0f, 0.76f)), 0xffffa52au);
}

TEST (Okhsl, LightnessOneIsWhiteAndZeroIsBlackWhateverHueAndSaturation)
{
    // At both ends of the lightness range hue and saturation must have no effect, even with a
    // saturation of 2, which lies outside the usual range of 0 to 1.
    for (const float h : { 0.0f, 0.3f, 0.77f })
        for (const float s : { 0.0f, 0.5f, 1.0f, 2.0f })
        {
            EXPECT_EQ (argbOf (plkv::okhslToSrgb (h, s, 1.0f)), 0xffffffffu);
            EXPECT_EQ (argbOf (plkv::okhslToSrgb (h, s, 0.0f)), 0xff000000u);
        }
}

TEST (Okhsl, GreyAxisAndPrimariesLandWhereSrgbPutsThem)
{
    // Zero saturation is a neutral grey; OKHSL's lightness 0.5 is close to sRGB 0x77.
    const auto grey = plkv::okhslToSrgb (0.4f, 0.0f, 0.5f);
    EXPECT_NEAR (grey[0], grey[1], 1.0e-4f);
    EXPECT_NEAR (grey[1], grey[2], 1.0e-4f);
    // 0.4663 * 255 is about 118.9, which rounds to 119, or 0x77.
    EXPECT_NEAR (grey[0], 0.4663f, 0.01f);

    // Full saturation at the hue and lightness of pure red reproduces it within a step.
    const auto red = plkv::okhslToSrgb (0.0812f, 1.0f, 0.568f);
    // The hue of 0.0812 is about 29.2 degrees. Hue and lightness are rounded inputs, so the
    // channels are compared with a tolerance and not exactly.
    EXPECT_NEAR (red[0], 1.0f, 0.01f);
    EXPECT_NEAR (red[1], 0.0f, 0.02f);
    EXPECT_NEAR (red[2], 0.0f, 0.02f);
}

TEST (ColourChannels, FollowJuceFloatRuleWithTiesToEvenAndNanAsZero)
{
    // Values below 0 and above 1 are clamped before scaling, so -0.5 gives 0 and 7 gives 255
    // instead of wrapping around.
    EXPECT_EQ (plkv::channelTo8Bits (-0.5f), 0);
    EXPECT_EQ (plkv::channelTo8Bits (0.0f), 0);
    EXPECT_EQ (plkv::channelTo8Bits (1.0f), 255);
    EXPECT_EQ (plkv::channelTo8Bits (7.0f), 255);
    EXPECT_EQ (plkv::channelTo8Bits (0.5f), 128); // 127.5 rounds to the even 128
    // NaN fails every comparison, so an ordinary clamp can let it through, and converting it to an
    // integer is undefined. It needs a defined result of its own.
    EXPECT_EQ (plkv::channelTo8Bits (std::nanf ("")), 0);
}

TEST (ColorSchemeDefaults, AreTheToolkitTableWithoutWidgetRail)
{
    // Values are written as alpha, red, green, blue: 0x0d808080 is a grey with an alpha of 13 out
    // of 255.
    const std::map<std::string, juce::uint32> expected {
        { "dispbackground", 0xffffffff }, { "dispruler", 0xaa000000 }, { "dispsignal", 0xffff0000 },
        { "dispzebrastripe", 0x0d808080 }, { "disphinttext", 0xffffa500 }, { "invaliddata", 0xffdc2828 },
        { "handle", 0xff000000 }, { "bandwidthfill", 0x1a008000 }, { "bandwithfilldisabled", 0x0d000000 },
        { "mouseguidebackground", 0xbfffffff }, { "mouseguideforeground", 0xffc8281e }, { "scrollbarrail", 0xffc8c8c8 },
        { "scrollbarhandle", 0xff404040 }, { "scrollbarhandleselected", 0xffc86400 }, { "scrollbarinternal", 0x40000000 },
        { "backgroundbottommost", 0xff808080 }, { "backgroundbottom", 0xff9e9e9e }, { "backgroundmiddle", 0xffbebebe },
        { "backgroundtop", 0xffdcdcdc }, { "backgroundtopmost", 0xffffffff }, { "textmain", 0xff141414 },
        { "buttoncontent", 0xff141414 }, { "texttitle", 0xff202020 }, { "selectionmain", 0xffffa52a },
        { "selectionglow", 0x59ffa52a }, { "selectiondisabled", 0xff808080 }, { "selectionlist", 0xff7fbf7f },
        { "calloutoutline", 0x40000000 }, { "sliderhandlearea", 0x33000000 }, { "displaydragrect", 0x66ffffff },
        { "displaydragrectframe", 0x66000000 }, { "presettext", 0xff000000 }, { "presetbackground", 0xffffffff },
        { "thresholdflag", 0xff000000 }, { "thresholdtext", 0xffffffff }, { "xfadearea", 0x1a808080 },
        { "dynamiclevellines", 0xff555555 }, { "outsidethresholdarea", 0xaf8c8c8c }, { "hysteresisarea", 0x80808080 },
        { "hysteresistext", 0x66000000 }, { "triggerfill", 0x1aff0000 }, { "waveformfill", 0x99ff0000 },
        { "waveformfillinactive", 0xff969696 }, { "waveformbackgroundinactive", 0xaf8c8c8c },
        { "waveformfadefill", 0x33008000 }, { "fftpre", 0xff0000ff }, { "fftpost", 0xffff0000 },
        { "triggersignal", 0xffff0000 }, { "filtersum", 0xff008000 }, { "popupbackground", 0xffffffff },
        { "popuptext", 0xff000000 }, { "tooltipbackground", 0xffffe8be }, { "tooltiptext", 0xff000000 },
    };

    ColorScheme scheme;
    scheme.registerToolkitDefaults();

    // A std::map silently drops a repeated key, so the size of the expected table is checked too.
    // With equal sizes, looking up each scheme key in the table is enough to prove that both hold
    // the same keys.
    ASSERT_EQ (expected.size(), 53u);
    ASSERT_EQ (scheme.getColours().size(), 53u);

    for (const auto& [key, colour] : scheme.getColours())
    {
        const auto it = expected.find (key.toString().toStdString());
        // Has to stop the test here, because the next line dereferences the iterator.
        ASSERT_NE (it, expected.end()) << key.toString();
        EXPECT_EQ (colour.getARGB(), it->second) << key.toString();
    }

    EXPECT_FALSE (scheme.find (CK::widgetrail).has_value());
    // The key has no colour of its own, so the lookup takes the fallback key's default. Without a
    // fallback the result is transparent black.
    EXPECT_EQ (scheme.lookup (CK::widgetrail, CK::backgroundbottom).getARGB(), 0xff9e9e9eu);
    EXPECT_EQ (scheme.lookup (CK::widgetrail, {}).getARGB(), 0x00000000u);
}

//==============================================================================
class ColorSchemeFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    // Deletes the parent and not just the folder, because the parent is the unique temporary
    // directory and a test may also put files next to the scheme folder.
    void TearDown() override { folder.getParentDirectory().deleteRecursively(); }

    // A failed ASSERT leaves only this helper; the test that called it carries on.
    void write (const juce::String& fileName, const juce::String& text)
    {
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
    }

    // Wraps the entries in the root element, so that a case only has to spell out its colour
    // entries.
    static juce::String document (const juce::String& entries)
    {
        return "<?xml version=\"1.0\"?>\n<colorscheme>" + entries + "</colorscheme>\n";
    }

    // The first step picks a name not yet in use, so runs do not share files. The extra level
    // below it gives the tests a place outside the scheme folder that is still theirs.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tornel-schemes", "", false)
                            .getChildFile ("ColorSchemes");
};

TEST_F (ColorSchemeFiles, EntriesOverrideDefaultsByTheirRules)
{
    struct Case
    {
        const char* name;
        const char* fileName; // written file
        juce::String content;
        const char* scheme;   // name handed to loadFromFile
        juce::uint32 textmain;
    };

    const auto defaultText = 0xff141414u;
    // Channels are read as C integers and then cut to 8 bits: 256 becomes 0, -1 becomes 255, "
    // +12px" becomes 12 (0x0c), "x" becomes 0 and "7.9" becomes 7. The OKHSL attributes are in
    // degrees and percent, so 68, 100, 76 gives the accent colour. Where no usable file is found,
    // textmain keeps its default.
    const Case cases[] {
        { "rgb entry", "red.xml", document (R"(<color id="textmain" r="255" g="0" b="0" a="255"/>)"), "red", 0xffff0000u },
        { "no alpha is transparent", "clear.xml", document (R"(<color id="textmain" r="255" g="0" b="0"/>)"), "clear", 0x00ff0000u },
        { "r 256 wraps to 0", "wrap.xml", document (R"(<color id="textmain" r="256" g="1" b="2" a="255"/>)"), "wrap", 0xff000102u },
        { "r -1 wraps to 255", "neg.xml", document (R"(<color id="textmain" r="-1" g="0" b="0" a="255"/>)"), "neg", 0xffff0000u },
        { "C integers: blanks, sign, stop at a non-digit", "cint.xml", document (R"(<color id="textmain" r=" +12px" g="x" b="7.9" a="255"/>)"), "cint", 0xff0c0007u },
        { "repeated key: the later wins", "twice.xml", document (R"(<color id="textmain" r="1" g="1" b="1" a="255"/><color id="textmain" r="2" g="2" b="2" a="255"/>)"), "twice", 0xff020202u },
        { "okhsl entry", "ok.xml", document (R"(<color id="textmain" ok_h="68" ok_s="100" ok_l="76" a="255"/>)"), "ok", 0xffffa52au },
        { "okhsl lightness 100 is white", "white.xml", document (R"(<color id="textmain" ok_h="200" ok_s="40" ok_l="100" a="255"/>)"), "white", 0xffffffffu },
        { "a dotted name reads name.xml", "my.xml", document (R"(<color id="textmain" r="0" g="0" b="255" a="255"/>)"), "my.theme", 0xff0000ffu },
        { "malformed file", "broken.xml", "<colorscheme><color id=\"textmain\" r=\"255\"", "broken", defaultText },
        { "empty file", "empty.xml", "", "empty", defaultText },
        { "missing file", "other.xml", document (""), "missing", defaultText },
        { "a name leaving the folder", "x.xml", document (""), "../../escape", defaultText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        write (c.fileName, c.content);

        // A new scheme for each case, since a colour loaded by one case would otherwise still be
        // there in the next. The files do stay in the folder until the test ends.
        ColorScheme scheme (folder);
        scheme.registerToolkitDefaults();
        scheme.loadFromFile (c.scheme);
        // Only the resulting colour is compared, so a failed load counts as correct when the
        // default is still in place.
        EXPECT_EQ (scheme.lookup (CK::textmain, {}).getARGB(), c.textmain);
    }
}

TEST_F (ColorSchemeFiles, AFolderNamedLikeTheSchemeAndAnEscapingNameLeaveTheDefaults)
{
    // The path dir.xml exists but is a directory, so it is not enough for the loader to check that
    // something is there.
    ASSERT_TRUE (folder.getChildFile ("dir.xml").createDirectory());

    // A scheme file outside the folder must not be reachable through the name.
    const auto outside = folder.getParentDirectory().getChildFile ("outside.xml");
    // The outside file is valid and would turn textmain red, so a name that reached it would be
    // noticed by the colour as well as by the return value.
    ASSERT_TRUE (outside.replaceWithText (document (R"(<color id="textmain" r="255" g="0" b="0" a="255"/>)")));

    // The names cover a relative step upwards and an absolute path, which JUCE's getChildFile
    // would follow instead of staying below the folder.
    for (const auto* name : { "dir", "../outside", "/tmp/outside", "" })
    {
        ColorScheme scheme (folder);
        scheme.registerToolkitDefaults();
        EXPECT_FALSE (scheme.loadFromFile (name)) << name;
        EXPECT_EQ (scheme.lookup (CK::textmain, {}).getARGB(), 0xff141414u) << name;
    }
}

TEST_F (ColorSchemeFiles, AFileValueSurvivesLaterDefaultsAndUnknownKeysAreKept)
{
    // signalin is not among the toolkit defaults. Loading must keep such a key, because its role
    // may be registered only later.
    write ("custom.xml", document (R"(<color id="signalin" r="1" g="2" b="3" a="4"/><color id="textmain" r="9" g="9" b="9" a="255"/>)"));

    ColorScheme scheme (folder);
    scheme.registerToolkitDefaults();
    ASSERT_TRUE (scheme.loadFromFile ("custom"));

    // The product's view registers its roles after the file was applied.
    const juce::Identifier signalin ("signalin"), filterinput ("filterinput");
    // A default fills a gap and never replaces: signalin and textmain keep the file's values, and
    // only filterinput, which had no colour yet, takes the new one.
    scheme.setDefaultColour (signalin, juce::Colour (0xffabcdefu));
    scheme.setDefaultColour (filterinput, juce::Colour (0xff123456u));
    scheme.setDefaultColour (CK::textmain, juce::Colour (0xff000000u));

    // The file's r 1, g 2, b 3, a 4 packs to 0x04010203, with alpha in front.
    EXPECT_EQ (scheme.lookup (signalin, {}).getARGB(), 0x04010203u);
    EXPECT_EQ (scheme.lookup (filterinput, {}).getARGB(), 0xff123456u);
    EXPECT_EQ (scheme.lookup (CK::textmain, {}).getARGB(), 0xff090909u);

    // Unlike a default, a direct setting replaces the value that came from the file.
    scheme.setColour (CK::textmain, juce::Colour (0xff00ff00u));
    EXPECT_EQ (scheme.lookup (CK::textmain, {}).getARGB(), 0xff00ff00u);
}

TEST (ColorSchemeLookup, FallsBackToTheFallbackKeyThenTransparentBlack)
{
    ColorScheme scheme;
    scheme.registerToolkitDefaults();
    const juce::Identifier unknown ("nosuchkey");

    EXPECT_EQ (scheme.lookup (unknown, CK::selectionmain).getARGB(), 0xffffa52au);
    EXPECT_EQ (scheme.lookup (unknown, {}).getARGB(), 0x00000000u);
    // The search ends after one fallback: when that key is missing as well, the result is
    // transparent black.
    EXPECT_EQ (scheme.lookup (unknown, juce::Identifier ("alsomissing")).getARGB(), 0x00000000u);
    // The argument is the alpha: 89 is 0x59, which gives the same colour as the default of
    // selectionglow.
    EXPECT_EQ (ColorScheme::accentColour (89).getARGB(), 0x59ffa52au);
}

} // namespace
