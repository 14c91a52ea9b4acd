/*
 * Fixes the text of the property keys, so that renaming one in code cannot silently break stored
 * data. A hand-written table pairs each text with the key object meant to carry it, and the first
 * two tests walk that table: one compares text and pooled identity, the other looks for
 * duplicates. The remaining tests use small trees to show what follows from pooling, namely that
 * equal text means the same property wherever the key was declared, and that case matters. A key
 * missing from the table is not checked, so a new key needs a new row.
 */
#include "core/Keys.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

// One row of the table. The text is typed out instead of being derived from the key, as otherwise
// the comparison could not fail.
struct KeyCase
{
    const char* text;
    // A reference and not a copy, so that its address identifies the key object itself. The
    // duplicate test relies on this to notice a key that is listed twice.
    const juce::Identifier& key;
};

// Every key of both sets with the text that state files, presets and the settings file use.
const KeyCase allKeys[] = {
    // tree skeleton
    { "plugindata", GK::plugindata }, { "params", GK::params }, { "globalparams", GK::globalparams },
    { "guievents", GK::guievents }, { "filters", GK::filters }, { "filter", GK::filter },
    { "cablelist", GK::cablelist }, { "cable", GK::cable },
    // state-file and preset fields
    { "magic", GK::magic }, { "version", GK::version }, { "pluginversion", GK::pluginversion },
    { "progname", GK::progname }, { "presetdesc", GK::presetdesc },
    { "presetundotimestamp", GK::presetundotimestamp }, { "bypass", GK::bypass }, { "vd", GK::vd },
    { "timestamp", GK::timestamp },
    // host information
    { "wrappertype", GK::wrappertype }, { "samplerate", GK::samplerate }, { "numinch", GK::numinch },
    { "numoutch", GK::numoutch }, { "editorsopen", GK::editorsopen },
    // editor requests
    { "loadprogram", GK::loadprogram }, { "exportprogram", GK::exportprogram },
    { "midipresetchange", GK::midipresetchange }, { "filepath", GK::filepath }, { "val", GK::val },
    // shared settings
    { "tooltips", GK::tooltips }, { "guiscale", GK::guiscale }, { "guirate", GK::guirate },
    { "guicolorscheme", GK::guicolorscheme }, { "tuning", GK::tuning },
    { "cycleallpresets", GK::cycleallpresets }, { "lastexportfolder", GK::lastexportfolder },
    { "initpresetcreated", GK::initpresetcreated }, { "midich", GK::midich },
    { "hosttimesync", GK::hosttimesync },
    // filter bands, modulation rules, LFOs
    { "enabled", GK::enabled }, { "type", GK::type }, { "position", GK::position }, { "freq", GK::freq },
    { "gain", GK::gain }, { "bw", GK::bw }, { "poles", GK::poles }, { "slope", GK::slope },
    { "bass", GK::bass }, { "middle", GK::middle }, { "treble", GK::treble }, { "nam", GK::nam },
    { "selected", GK::selected }, { "visibletab", GK::visibletab }, { "source", GK::source },
    { "target", GK::target }, { "amp", GK::amp }, { "smoothing", GK::smoothing }, { "offset", GK::offset },
    { "syncmode", GK::syncmode },
    // envelope followers
    { "attack", GK::attack }, { "release", GK::release }, { "threshold", GK::threshold },
    { "softknee", GK::softknee }, { "lookahead", GK::lookahead }, { "range", GK::range },
    { "sidechain", GK::sidechain }, { "sidechainlisten", GK::sidechainlisten }, { "insignal", GK::insignal },
    // analyser and spectrum view
    { "analyzerpreenabled", GK::analyzerpreenabled }, { "analyzerpostenabled", GK::analyzerpostenabled },
    { "analyzerresolution", GK::analyzerresolution }, { "analyzerdecay", GK::analyzerdecay },
    { "analyzertilt", GK::analyzertilt }, { "freqrange", GK::freqrange }, { "gainrange", GK::gainrange },
    { "filterviewrange", GK::filterviewrange }, { "min", GK::min }, { "max", GK::max },
    { "minwidth", GK::minwidth }, { "anlzdatapre", GK::anlzdatapre }, { "anlzdatapre1", GK::anlzdatapre1 },
    { "anlzdatapost", GK::anlzdatapost }, { "anlzdatapost1", GK::anlzdatapost1 },
    // shaper, meters, display, editor side
    { "drive", GK::drive }, { "duration", GK::duration }, { "inputmeter", GK::inputmeter },
    { "outputmeter", GK::outputmeter }, { "testsignal", GK::testsignal }, { "parameterid", GK::parameterid },
    { "id", GK::id }, { "proxy", GK::proxy },

    // product: global controls and further "params" properties
    { "shapertype", PK::shapertype }, { "renderquality", PK::renderquality }, { "inputgain", PK::inputgain },
    { "inputphase", PK::inputphase }, { "dckillerfreq", PK::dckillerfreq }, { "drywetmix", PK::drywetmix },
    { "solodirect", PK::solodirect }, { "soloshaped", PK::soloshaped }, { "outputgain", PK::outputgain },
    { "outputphase", PK::outputphase }, { "linphaseprocessing", PK::linphaseprocessing },
    { "deltamode", PK::deltamode }, { "widescopetab", PK::widescopetab },
    { "visibleenvlfotab", PK::visibleenvlfotab }, { "shaperminmax", PK::shaperminmax },
    // clip stages and breakpoint engine
    { "clippreenabled", PK::clippreenabled }, { "clippreknee", PK::clippreknee },
    { "clippostenabled", PK::clippostenabled }, { "clippostknee", PK::clippostknee },
    { "wavefold", PK::wavefold }, { "asym", PK::asym }, { "breakpointlist", PK::breakpointlist },
    { "breakpoint", PK::breakpoint }, { "xp", PK::xp }, { "yp", PK::yp },
    // envelope follower analysers
    { "analyzerdynaenabled", PK::analyzerdynaenabled }, { "analyzerdynbenabled", PK::analyzerdynbenabled },
    { "anlzdatadyna", PK::anlzdatadyna }, { "anlzdatadyna1", PK::anlzdatadyna1 },
    { "anlzdatadynb", PK::anlzdatadynb }, { "anlzdatadynb1", PK::anlzdatadynb1 },
};

bool isLowerCaseWord (const juce::String& s)
{
    // The empty test is needed because containsOnly() is true for an empty string. Digits are
    // allowed, as in "anlzdatapre1"; capitals, spaces and underscores are not.
    return s.isNotEmpty() && s.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789");
}
} // namespace

TEST (Keys, EveryKeyCarriesItsTextAndIsThePooledIdentifierOfThatText)
{
    for (const auto& c : allKeys)
    {
        // Adds the row's text to any failure message, since every row runs through the same
        // expectations.
        SCOPED_TRACE (c.text);
        // Compares characters. The last check in this loop compares addresses: Identifier keeps
        // one pooled string per text and tests equality by pointer, so key lookups depend on that
        // sharing.
        EXPECT_EQ (c.key.toString(), juce::String (c.text));
        EXPECT_TRUE (isLowerCaseWord (c.key.toString()));

        // A key made from the same text anywhere else is the same pooled object.
        EXPECT_EQ (juce::Identifier (c.text).getCharPointer().getAddress(), c.key.getCharPointer().getAddress());
    }
}

TEST (Keys, NoTextIsDefinedTwiceAcrossBothSets)
{
    // Catches two different keys with the same text. Used on one node, they would overwrite each
    // other's value.
    std::set<juce::String> seenTexts;
    // Catches a mistake in the table: the same key object in two rows. Such a row fails both
    // checks, while two separate keys sharing a text fail only the first, so the messages tell the
    // cases apart.
    std::set<const juce::Identifier*> seenObjects;

    for (const auto& c : allKeys)
    {
        // insert() returns a pair whose second part is false when the element was already there,
        // so the first repeated row is named.
        EXPECT_TRUE (seenTexts.insert (c.key.toString()).second) << "duplicate key text " << c.text;
        EXPECT_TRUE (seenObjects.insert (&c.key).second) << "table lists a key twice: " << c.text;
    }
}

TEST (Keys, FeatureKeyDeclaredElsewhereWithTheSameTextIsTheSameKey)
{
    // Two features that each declare their own "knobs" key address the same property.
    const juce::Identifier knobsA { juce::String ("kno") + "bs" };
    // The first key is joined from two pieces at run time and this one comes from a literal, so
    // they cannot match just because the compiler merged equal literals. The pool has to find them
    // by their characters.
    const juce::Identifier knobsB { "knobs" };

    juce::ValueTree node { GK::params };
    // Written through one key and read through the other below, as two features would do without
    // knowing of each other.
    node.setProperty (knobsA, 3, nullptr);

    EXPECT_EQ (knobsA, knobsB);
    // Sharing works in both directions: features that mean different things by one text would also
    // collide, so a feature's key text has to be unique within its node.
    EXPECT_EQ (static_cast<int> (node[knobsB]), 3);
}

TEST (Keys, KeysAreCaseSensitive)
{
    juce::ValueTree params { GK::params };
    // Only the lower-case spelling exists in this tree, so finding either of the other two would
    // mean that case is ignored.
    params.setProperty (PK::inputgain, -6.0, nullptr);

    // A wrongly cased key is not an error in JUCE. The property just appears to be missing, and a
    // reader would go on with its default.
    EXPECT_FALSE (params.hasProperty (juce::Identifier ("inputGain")));
    EXPECT_FALSE (params.hasProperty (juce::Identifier ("INPUTGAIN")));
    // Shows that the property was stored, so the two failed lookups above come from the spelling
    // and not from an empty node.
    EXPECT_DOUBLE_EQ (static_cast<double> (params[PK::inputgain]), -6.0);
}
