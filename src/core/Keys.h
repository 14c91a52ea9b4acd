#pragma once

#include <juce_core/juce_core.h>

namespace plkv
{

/*  State-tree keys shared across the program.

    Every key is a juce::Identifier made through JUCE's process-wide string pool, so two keys with
    the same text are the same key and compare by pointer. The members are inline variables: one
    object per key for the whole program, initialised during static initialisation before any
    static defined after this header in a translation unit that includes it.

    Texts are lower-case letters and digits only; they are stored in state files, presets and the
    settings file, so they never change. Keys used by a single feature (its node types, its own
    properties) are declared with that feature, not here.

    Usage: plkv::GlobalKeySet::params, or `using GK = plkv::GlobalKeySet;` then GK::params.
*/

/** Keys of the plug-in library: tree skeleton, state-file fields, host information, presets and
    editor requests, shared settings, and the library's building blocks. */
struct GlobalKeySet
{
    GlobalKeySet() = delete;

    // Tree skeleton (node types)
    static inline const juce::Identifier plugindata { "plugindata" };     // root of the state tree and of every state/preset file
    static inline const juce::Identifier params { "params" };             // instance parameters, preset name, host information
    static inline const juce::Identifier globalparams { "globalparams" }; // settings shared by all instances; never saved in a state
    static inline const juce::Identifier guievents { "guievents" };       // editor requests; never saved in a state
    static inline const juce::Identifier filters { "filters" };           // the filter bands; also carries "visibletab"
    static inline const juce::Identifier filter { "filter" };             // one filter band
    static inline const juce::Identifier cablelist { "cablelist" };       // the modulation rules
    static inline const juce::Identifier cable { "cable" };               // one modulation rule

    // State-file and preset fields
    static inline const juce::Identifier magic { "magic" };                             // product name; a state with another text is ignored
    static inline const juce::Identifier version { "version" };                         // state format version
    static inline const juce::Identifier pluginversion { "pluginversion" };             // version of the writing plug-in
    static inline const juce::Identifier progname { "progname" };                       // name of the current preset
    static inline const juce::Identifier presetdesc { "presetdesc" };                   // description of the current preset
    static inline const juce::Identifier presetundotimestamp { "presetundotimestamp" }; // undo step of the last preset load; not saved
    static inline const juce::Identifier bypass { "bypass" };                           // bypass switch, host slot 0
    static inline const juce::Identifier vd { "vd" };                                   // binary data block; not saved
    static inline const juce::Identifier timestamp { "timestamp" };                     // change stamp for views; not saved on "params"

    // Host information on "params" (not saved)
    static inline const juce::Identifier wrappertype { "wrappertype" }; // plug-in format, as a number
    static inline const juce::Identifier samplerate { "samplerate" };   // sample rate at the last preparation
    static inline const juce::Identifier numinch { "numinch" };         // main input channels
    static inline const juce::Identifier numoutch { "numoutch" };       // main output channels
    static inline const juce::Identifier editorsopen { "editorsopen" }; // number of open editors

    // Editor requests (children of "guievents" and their properties)
    static inline const juce::Identifier loadprogram { "loadprogram" };
    static inline const juce::Identifier exportprogram { "exportprogram" };
    static inline const juce::Identifier midipresetchange { "midipresetchange" };
    static inline const juce::Identifier filepath { "filepath" };
    static inline const juce::Identifier val { "val" };

    // Shared settings (properties of "globalparams", mirrored into the settings file)
    static inline const juce::Identifier tooltips { "tooltips" };
    static inline const juce::Identifier guiscale { "guiscale" };             // percent
    static inline const juce::Identifier guirate { "guirate" };               // timer rate, Hz
    static inline const juce::Identifier guicolorscheme { "guicolorscheme" }; // colour scheme name
    static inline const juce::Identifier tuning { "tuning" };                 // A4 in Hz
    static inline const juce::Identifier cycleallpresets { "cycleallpresets" };
    static inline const juce::Identifier lastexportfolder { "lastexportfolder" };
    static inline const juce::Identifier initpresetcreated { "initpresetcreated" };
    static inline const juce::Identifier midich { "midich" }; // 0 all channels, 1..16 one channel
    static inline const juce::Identifier hosttimesync { "hosttimesync" };

    // Filter bands ("enabled" also switches a modulation rule; "type" also names an LFO's
    // waveform; "freq" is also an LFO's rate)
    static inline const juce::Identifier enabled { "enabled" };
    static inline const juce::Identifier type { "type" };
    static inline const juce::Identifier position { "position" }; // place in the signal path, 0..7
    static inline const juce::Identifier freq { "freq" };
    static inline const juce::Identifier gain { "gain" }; // dB
    static inline const juce::Identifier bw { "bw" };
    static inline const juce::Identifier poles { "poles" };
    static inline const juce::Identifier slope { "slope" };
    static inline const juce::Identifier bass { "bass" };
    static inline const juce::Identifier middle { "middle" };
    static inline const juce::Identifier treble { "treble" };
    static inline const juce::Identifier nam { "nam" };               // display name of a band
    static inline const juce::Identifier selected { "selected" };     // editor-side selection flag
    static inline const juce::Identifier visibletab { "visibletab" }; // on "filters": the band page shown

    // Modulation rules
    static inline const juce::Identifier source { "source" }; // graph endpoint: node id * 256 + channel
    static inline const juce::Identifier target { "target" };
    static inline const juce::Identifier amp { "amp" }; // percent; also LFO amplitude, follower output amplification

    // LFOs
    static inline const juce::Identifier smoothing { "smoothing" };
    static inline const juce::Identifier offset { "offset" }; // phase offset
    static inline const juce::Identifier syncmode { "syncmode" };

    // Envelope followers
    static inline const juce::Identifier attack { "attack" };
    static inline const juce::Identifier release { "release" };
    static inline const juce::Identifier threshold { "threshold" };
    static inline const juce::Identifier softknee { "softknee" };
    static inline const juce::Identifier lookahead { "lookahead" };
    static inline const juce::Identifier range { "range" }; // ceiling above the threshold, dB
    static inline const juce::Identifier sidechain { "sidechain" };
    static inline const juce::Identifier sidechainlisten { "sidechainlisten" }; // not saved
    static inline const juce::Identifier insignal { "insignal" };               // detector input meter

    // Analyser and spectrum view
    static inline const juce::Identifier analyzerpreenabled { "analyzerpreenabled" };
    static inline const juce::Identifier analyzerpostenabled { "analyzerpostenabled" };
    static inline const juce::Identifier analyzerresolution { "analyzerresolution" };
    static inline const juce::Identifier analyzerdecay { "analyzerdecay" };
    static inline const juce::Identifier analyzertilt { "analyzertilt" };
    static inline const juce::Identifier freqrange { "freqrange" };
    static inline const juce::Identifier gainrange { "gainrange" };
    static inline const juce::Identifier filterviewrange { "filterviewrange" };
    static inline const juce::Identifier min { "min" };
    static inline const juce::Identifier max { "max" };
    static inline const juce::Identifier minwidth { "minwidth" };
    static inline const juce::Identifier anlzdatapre { "anlzdatapre" };
    static inline const juce::Identifier anlzdatapre1 { "anlzdatapre1" };
    static inline const juce::Identifier anlzdatapost { "anlzdatapost" };
    static inline const juce::Identifier anlzdatapost1 { "anlzdatapost1" };

    // Shaper, meters and display
    static inline const juce::Identifier drive { "drive" };
    static inline const juce::Identifier duration { "duration" };       // oscilloscope time span
    static inline const juce::Identifier inputmeter { "inputmeter" };   // not saved
    static inline const juce::Identifier outputmeter { "outputmeter" }; // not saved
    static inline const juce::Identifier testsignal { "testsignal" };   // not saved

    // Editor side
    static inline const juce::Identifier parameterid { "parameterid" }; // host slot a control component represents
    static inline const juce::Identifier id { "id" };                   // attribute of a colour-scheme element
    static inline const juce::Identifier proxy { "proxy" };             // private stand-alone node type of the breakpoint editor
};

/** The product's own keys: global controls, shaper-engine clip stages, the breakpoint engine and
    the analysers of the two envelope followers. */
struct ProcessorKeySet
{
    ProcessorKeySet() = delete;

    // Global controls on "params" (host slots 1..10)
    static inline const juce::Identifier shapertype { "shapertype" };       // 0 harmonic, 1 tube, 2 saturation, 3 steps, 4 wavefold
    static inline const juce::Identifier renderquality { "renderquality" }; // 0 higher, 1 high, 2 naive, 3 max
    static inline const juce::Identifier inputgain { "inputgain" };
    static inline const juce::Identifier inputphase { "inputphase" };
    static inline const juce::Identifier dckillerfreq { "dckillerfreq" };
    static inline const juce::Identifier drywetmix { "drywetmix" };
    static inline const juce::Identifier solodirect { "solodirect" };
    static inline const juce::Identifier soloshaped { "soloshaped" };
    static inline const juce::Identifier outputgain { "outputgain" };
    static inline const juce::Identifier outputphase { "outputphase" };

    // Further properties of "params"
    static inline const juce::Identifier linphaseprocessing { "linphaseprocessing" };
    static inline const juce::Identifier deltamode { "deltamode" };
    static inline const juce::Identifier widescopetab { "widescopetab" };         // 0 spectrum, 1 signal, 2 modulation
    static inline const juce::Identifier visibleenvlfotab { "visibleenvlfotab" }; // 0..4
    static inline const juce::Identifier shaperminmax { "shaperminmax" };         // node type: input range seen by the shaper

    // Shaper engine clip stages
    static inline const juce::Identifier clippreenabled { "clippreenabled" };
    static inline const juce::Identifier clippreknee { "clippreknee" };
    static inline const juce::Identifier clippostenabled { "clippostenabled" };
    static inline const juce::Identifier clippostknee { "clippostknee" };

    // Breakpoint engine
    static inline const juce::Identifier wavefold { "wavefold" }; // node type
    static inline const juce::Identifier asym { "asym" };
    static inline const juce::Identifier breakpointlist { "breakpointlist" }; // node type, child of "wavefold"
    static inline const juce::Identifier breakpoint { "breakpoint" };         // node type
    static inline const juce::Identifier xp { "xp" };
    static inline const juce::Identifier yp { "yp" };

    // Analysers of the envelope followers
    static inline const juce::Identifier analyzerdynaenabled { "analyzerdynaenabled" };
    static inline const juce::Identifier analyzerdynbenabled { "analyzerdynbenabled" };
    static inline const juce::Identifier anlzdatadyna { "anlzdatadyna" };
    static inline const juce::Identifier anlzdatadyna1 { "anlzdatadyna1" };
    static inline const juce::Identifier anlzdatadynb { "anlzdatadynb" };
    static inline const juce::Identifier anlzdatadynb1 { "anlzdatadynb1" };
};

} // namespace plkv
