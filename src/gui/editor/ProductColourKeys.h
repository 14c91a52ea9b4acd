#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>

namespace plkv
{

/*  The product's own colour roles, beside the toolkit's (ColourKeys): the main view registers them
    with their defaults in every editor's colour scheme, scheme files may set them, and the
    product's displays (spectrum, signal, shaper, filter bands, meters) look them up by these keys.
    The texts are scheme-file ids: they never change.
*/
struct ProductColourKeys
{
    ProductColourKeys() = delete;

    static inline const juce::Identifier channelcenter { "channelcenter" };
    static inline const juce::Identifier signalin { "signalin" };
    static inline const juce::Identifier signalout { "signalout" };
    static inline const juce::Identifier signalinout { "signalinout" };
    static inline const juce::Identifier signalenv { "signalenv" };
    static inline const juce::Identifier signalenv2 { "signalenv2" };
    static inline const juce::Identifier gainmeterlow { "gainmeterlow" };
    static inline const juce::Identifier gainmetermed { "gainmetermed" };
    static inline const juce::Identifier gainmeterhigh { "gainmeterhigh" };
    static inline const juce::Identifier badsignalarea { "badsignalarea" };
    static inline const juce::Identifier filterinput { "filterinput" };
    static inline const juce::Identifier filtershaperin { "filtershaperin" };
    static inline const juce::Identifier filtershaperout { "filtershaperout" };
    static inline const juce::Identifier filterdirect { "filterdirect" };
    static inline const juce::Identifier filteroutput { "filteroutput" };
    static inline const juce::Identifier filterdynamicsin { "filterdynamicsin" };
    static inline const juce::Identifier filterdynamicsbin { "filterdynamicsbin" };
    static inline const juce::Identifier labelmarkerinput { "labelmarkerinput" };
    static inline const juce::Identifier labelmarkeroutput { "labelmarkeroutput" };
    static inline const juce::Identifier labelmarkerdirect { "labelmarkerdirect" };

    /** The 20 roles with their default ARGB, in registration order. */
    static const std::array<std::pair<juce::Identifier, juce::uint32>, 20>& defaults()
    {
        static const std::array<std::pair<juce::Identifier, juce::uint32>, 20> table { {
            { channelcenter, 0xffff8c00 },
            { signalin, 0xa014c80f },
            { signalout, 0xa0ff1e28 },
            { signalinout, 0xa0f56e00 },
            { signalenv, 0xff1010c8 },
            { signalenv2, 0xffb408b4 },
            { gainmeterlow, 0xff50c814 },
            { gainmetermed, 0xffffa014 },
            { gainmeterhigh, 0xffff1e14 },
            { badsignalarea, 0x14808080 },
            { filterinput, 0xff00c800 },
            { filtershaperin, 0xff009600 },
            { filtershaperout, 0xffaa0000 },
            { filterdirect, 0xff0028c8 },
            { filteroutput, 0xffdc0000 },
            { filterdynamicsin, 0xff008ca0 },
            { filterdynamicsbin, 0xff9600aa },
            { labelmarkerinput, 0x3c00c800 },
            { labelmarkeroutput, 0x3cff2800 },
            { labelmarkerdirect, 0x3c0064f0 },
        } };

        return table;
    }
};

} // namespace plkv
