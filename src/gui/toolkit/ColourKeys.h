/*
 * Gives each colour role and each scheme-file word one shared juce::Identifier. Drawing code
 * passes a role to ColorScheme as the map key, and a scheme file reaches the same entry by
 * spelling the same text in its "id" attribute. ColorScheme orders its map by that text, so an
 * Identifier made elsewhere from equal text finds the same colour. The last group holds no roles:
 * it is the vocabulary for reading scheme documents. Being inline static members, the objects
 * exist once in the program, however many sources include the header.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace plkv
{

/*  The toolkit's colour roles: keys of the colour scheme (ColorScheme), looked up by drawing code
    through the owning editor. Scheme files name them in their "id" attributes, so the texts never
    change. The product's main view adds its own roles.
*/
struct ColourKeys
{
    // Nothing here belongs to an object: members are reached as ColourKeys::name, and an attempt
    // to create an instance fails to compile.
    ColourKeys() = delete;

    // Displays
    static inline const juce::Identifier dispbackground { "dispbackground" };
    static inline const juce::Identifier dispruler { "dispruler" };
    static inline const juce::Identifier dispsignal { "dispsignal" };
    static inline const juce::Identifier dispzebrastripe { "dispzebrastripe" };
    static inline const juce::Identifier disphinttext { "disphinttext" };
    static inline const juce::Identifier invaliddata { "invaliddata" };
    static inline const juce::Identifier handle { "handle" };
    static inline const juce::Identifier bandwidthfill { "bandwidthfill" };
    // The text is spelled differently from "bandwidthfill" above. Matching is by exact text, so a
    // scheme entry reaches this role only with this spelling.
    static inline const juce::Identifier bandwithfilldisabled { "bandwithfilldisabled" };
    static inline const juce::Identifier mouseguidebackground { "mouseguidebackground" };
    static inline const juce::Identifier mouseguideforeground { "mouseguideforeground" };

    // Scrollbars and range sliders
    static inline const juce::Identifier scrollbarrail { "scrollbarrail" };
    static inline const juce::Identifier scrollbarhandle { "scrollbarhandle" };
    static inline const juce::Identifier scrollbarhandleselected { "scrollbarhandleselected" };
    static inline const juce::Identifier scrollbarinternal { "scrollbarinternal" };

    // Background layers, text and selection
    static inline const juce::Identifier backgroundbottommost { "backgroundbottommost" };
    // Also the fallback for readers of widgetrail, so a scheme that changes this colour recolours
    // those places too, as long as widgetrail has no colour of its own.
    static inline const juce::Identifier backgroundbottom { "backgroundbottom" };
    static inline const juce::Identifier backgroundmiddle { "backgroundmiddle" };
    static inline const juce::Identifier backgroundtop { "backgroundtop" };
    static inline const juce::Identifier backgroundtopmost { "backgroundtopmost" };
    static inline const juce::Identifier textmain { "textmain" };
    static inline const juce::Identifier buttoncontent { "buttoncontent" };
    static inline const juce::Identifier texttitle { "texttitle" };
    // Its default is the accent colour at full alpha, 0xffffa52a as ARGB, computed rather than
    // listed as a fixed colour.
    static inline const juce::Identifier selectionmain { "selectionmain" };
    // Shares the accent colour with selectionmain but has alpha 89, about 35 % opaque: 0x59ffa52a
    // as ARGB. The two remain separate entries, so a file that changes one leaves the other as it
    // was.
    static inline const juce::Identifier selectionglow { "selectionglow" };
    static inline const juce::Identifier selectiondisabled { "selectiondisabled" };
    static inline const juce::Identifier selectionlist { "selectionlist" };
    static inline const juce::Identifier calloutoutline { "calloutoutline" };
    static inline const juce::Identifier sliderhandlearea { "sliderhandlearea" };
    static inline const juce::Identifier displaydragrect { "displaydragrect" };
    static inline const juce::Identifier displaydragrectframe { "displaydragrectframe" };
    static inline const juce::Identifier presettext { "presettext" };
    static inline const juce::Identifier presetbackground { "presetbackground" };
    static inline const juce::Identifier thresholdflag { "thresholdflag" };
    static inline const juce::Identifier thresholdtext { "thresholdtext" };

    // Dynamics, scope and spectrum
    static inline const juce::Identifier xfadearea { "xfadearea" };
    static inline const juce::Identifier dynamiclevellines { "dynamiclevellines" };
    static inline const juce::Identifier outsidethresholdarea { "outsidethresholdarea" };
    static inline const juce::Identifier hysteresisarea { "hysteresisarea" };
    static inline const juce::Identifier hysteresistext { "hysteresistext" };
    static inline const juce::Identifier triggerfill { "triggerfill" };
    static inline const juce::Identifier waveformfill { "waveformfill" };
    static inline const juce::Identifier waveformfillinactive { "waveformfillinactive" };
    static inline const juce::Identifier waveformbackgroundinactive { "waveformbackgroundinactive" };
    static inline const juce::Identifier waveformfadefill { "waveformfadefill" };
    static inline const juce::Identifier fftpre { "fftpre" };
    static inline const juce::Identifier fftpost { "fftpost" };
    static inline const juce::Identifier triggersignal { "triggersignal" };
    static inline const juce::Identifier filtersum { "filtersum" };

    // Popups and tooltips
    static inline const juce::Identifier popupbackground { "popupbackground" };
    static inline const juce::Identifier popuptext { "popuptext" };
    static inline const juce::Identifier tooltipbackground { "tooltipbackground" };
    static inline const juce::Identifier tooltiptext { "tooltiptext" };

    // Registered by nobody: readers fall back to "backgroundbottom".
    static inline const juce::Identifier widgetrail { "widgetrail" };

    // Scheme-file vocabulary
    static inline const juce::Identifier colorscheme { "colorscheme" };
    static inline const juce::Identifier color { "color" };
    static inline const juce::Identifier id { "id" };
    static inline const juce::Identifier r { "r" };
    static inline const juce::Identifier g { "g" };
    static inline const juce::Identifier b { "b" };
    static inline const juce::Identifier a { "a" };
    // Files give the hue in degrees while okhslToSrgb takes turns, so a value has to be divided by
    // 360: 68 degrees is about 0.189.
    static inline const juce::Identifier ok_h { "ok_h" };
    // A percentage in files, against 0..1 in okhslToSrgb: 100 stands for 1.0.
    static inline const juce::Identifier ok_s { "ok_s" };
    // Also a percentage: 76 stands for 0.76. The ends are exact, 0 giving black and 100 white
    // whatever the hue.
    static inline const juce::Identifier ok_l { "ok_l" };
};

} // namespace plkv
