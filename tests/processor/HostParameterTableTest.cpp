/*
 * Holds the expected layout of the host slots as data and walks it twice against one fresh
 * processor. The first pass only reads: names, bound tree and key, range, default and display text
 * of each slot. The second pass writes to the slots as a host does, runs the timer callback and
 * checks that the bound property has followed. The passes cannot be swapped, because the first
 * expects each slot still at its default and the second moves them away from it.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "filters/FilterFactory.h"

namespace
{
using namespace plkv::test;
namespace pr = plkv::pr;

// One expected slot. The tree type and key say which property it mirrors, the range says how host
// values from 0 to 1 map to that property's units.
struct Slot
{
    // Both passes fetch the slot by this number, not by the row's position, so each index from 0
    // to 111 has to appear exactly once for all slots to be visited.
    int index;
    const char* name;
    // At most 8 characters, which the first pass also checks on the slot itself.
    const char* shortName;
    const char* treeType; // "" for no tree (breakpoints that do not exist)
    // A key is unique only within its tree: "clippostknee" occurs under harmonic, tube, steps and
    // wavefold. Repeated trees of one type share both type and key, so rows 76 and 82 are both
    // "lfo" and "freq" and differ in their defaults, 1 and 2.5. Rows 51 to 62 name a key although
    // they have no tree.
    const char* key;
    // Compared by address, so a row has to point at the shared range object itself; a copy with
    // equal limits would not match.
    const plkv::ParameterRange* range;
    // In the units of the range, not normalised: filter poles run from 1 to 16, so the default of
    // 2 poles is 1/15 to the host.
    double defaultValue;
    // What the range's formatting makes of the default, which need not be its digits: 1000 reads
    // "1k", 12.04 reads "12.0", a knee of 0.001 reads "0", and a knee of 100 reads as the infinity
    // sign, written here as its three UTF-8 bytes.
    const char* defaultText;
};

// Has to stay above the table: namespace-scope variables of one source file that need initialising
// at run time are set up in the order of their definition, and the filter type rows copy this
// pointer.
const plkv::ParameterRange* const filterTypes = &plkv::filterTypeRange();

// Every host slot of the product: index, names, the property it mirrors, its range, its default
// and the default's text as the host shows it. Slot 32's short name differs from slot 31's.
const Slot table[] = {
    { 0, "Bypass", "Bypass", "params", "bypass", &pr::onOff, 0.0, "off" },
    { 1, "Shaper Type", "ShaprTyp", "params", "shapertype", &pr::shaperType, 0.0, "harmonic" },
    { 2, "Quality", "Quality", "params", "renderquality", &pr::renderQuality, 1.0, "high" },
    { 3, "Input Gain", "InGain", "params", "inputgain", &pr::ioGain, 0.0, "0" },
    { 4, "Input Phase", "InPhase", "params", "inputphase", &pr::phase, 0.0, "norm" },
    { 5, "DC Kill Freq", "DcKill", "params", "dckillerfreq", &pr::dcKillFreq, 2.5, "2.5" },
    { 6, "Dry Wet Mix", "DryWet", "params", "drywetmix", &pr::percent, 100.0, "100" },
    { 7, "Solo Direct", "SoloDir", "params", "solodirect", &pr::onOff, 0.0, "off" },
    { 8, "Solo Shaped", "SoloShp", "params", "soloshaped", &pr::onOff, 0.0, "off" },
    { 9, "OutputGain", "OutGain", "params", "outputgain", &pr::ioGain, 0.0, "0" },
    { 10, "Output Phase", "OutPhase", "params", "outputphase", &pr::phase, 0.0, "norm" },
    { 11, "Harmonic Level 1", "HarmLev1", "harmonic", "h1", &pr::harmonicLevel, 0.0, "0" },
    { 12, "Harmonic Phase 1", "HarmPhs1", "harmonic", "p1", &pr::phase, 0.0, "norm" },
    { 13, "Harmonic Level 2", "HarmLev2", "harmonic", "h2", &pr::harmonicLevel, -80.0, "off" },
    { 14, "Harmonic Phase 2", "HarmPhs2", "harmonic", "p2", &pr::phase, 0.0, "norm" },
    { 15, "Harmonic Level 3", "HarmLev3", "harmonic", "h3", &pr::harmonicLevel, -80.0, "off" },
    { 16, "Harmonic Phase 3", "HarmPhs3", "harmonic", "p3", &pr::phase, 0.0, "norm" },
    { 17, "Harmonic Level 4", "HarmLev4", "harmonic", "h4", &pr::harmonicLevel, -80.0, "off" },
    { 18, "Harmonic Phase 4", "HarmPhs4", "harmonic", "p4", &pr::phase, 0.0, "norm" },
    { 19, "Harmonic Level 5", "HarmLev5", "harmonic", "h5", &pr::harmonicLevel, -80.0, "off" },
    { 20, "Harmonic Phase 5", "HarmPhs5", "harmonic", "p5", &pr::phase, 0.0, "norm" },
    { 21, "Harmonic Level 6", "HarmLev6", "harmonic", "h6", &pr::harmonicLevel, -80.0, "off" },
    { 22, "Harmonic Phase 6", "HarmPhs6", "harmonic", "p6", &pr::phase, 0.0, "norm" },
    { 23, "Harmonic Level 7", "HarmLev7", "harmonic", "h7", &pr::harmonicLevel, -80.0, "off" },
    { 24, "Harmonic Phase 7", "HarmPhs7", "harmonic", "p7", &pr::phase, 0.0, "norm" },
    { 25, "Harmonic Level 8", "HarmLev8", "harmonic", "h8", &pr::harmonicLevel, -80.0, "off" },
    { 26, "Harmonic Phase 8", "HarmPhs8", "harmonic", "p8", &pr::phase, 0.0, "norm" },
    { 27, "Harmonic Pre-Clip", "HarmPreC", "harmonic", "clippreenabled", &pr::clipFunction, 0.0, "off" },
    { 28, "Harmonic Pre-Clip Knee", "HarmPreK", "harmonic", "clippreknee", &pr::knee, 0.001, "0" },
    { 29, "Harmonic Post-Clip", "HarmPosC", "harmonic", "clippostenabled", &pr::clipFunction, 0.0, "off" },
    { 30, "Harmonic Post-Clip Knee", "HarmPosK", "harmonic", "clippostknee", &pr::knee, 0.001, "0" },
    { 31, "Tube Distortion", "TubeDist", "tube", "tubedistortion", &pr::percent, 50.0, "50" },
    { 32, "Tube Floor", "TubeFlr", "tube", "tubefloor", &pr::percent, 25.0, "25" },
    { 33, "Tube Clip", "TubeClip", "tube", "clippostenabled", &pr::clipFunction, 0.0, "off" },
    { 34, "Tube Clip Knee", "TubeClKn", "tube", "clippostknee", &pr::knee, 0.001, "0" },
    { 35, "Saturation Type", "SatType", "saturation", "type", &pr::saturationType, 1.0, "classic" },
    { 36, "Saturation Drive", "SatDrive", "saturation", "drive", &pr::saturationDrive, 0.0, "0" },
    { 37, "Saturation Floor +", "SatFlr+", "saturation", "floorpos", &pr::saturationFloor, 0.0, "0" },
    { 38, "Saturation Floor -", "SatFlr_", "saturation", "floorneg", &pr::saturationFloor, 0.0, "0" },
    { 39, "Saturation Floor Link", "SatFlLnk", "saturation", "floorlink", &pr::onOff, 1.0, "on" },
    { 40, "Saturation Knee +", "SatKnee+", "saturation", "softkneepos", &pr::knee, 100.0, "\xe2\x88\x9e" },
    { 41, "Saturation Knee -", "SatKnee-", "saturation", "softkneeneg", &pr::knee, 100.0, "\xe2\x88\x9e" },
    { 42, "Saturation Knee Link", "SatKnLnk", "saturation", "softkneelink", &pr::onOff, 1.0, "on" },
    { 43, "Steps 2^n", "Step2n", "steps", "steps_n", &pr::stepsExponent, 3.0, "3" },
    { 44, "Steps Slope", "StepSlp", "steps", "stepsslope", &pr::stepsSlope, 0.0, "0" },
    { 45, "Steps Skew", "StepSkew", "steps", "stepsskew", &pr::stepsSkew, 0.4, "0.4" },
    { 46, "Steps Clip Knee", "StepClpK", "steps", "clippostknee", &pr::knee, 0.0, "0" },
    { 47, "Wavefold X1", "WvefldX1", "breakpoint", "xp", &pr::wavefoldX, 0.25, "0.25" },
    { 48, "Wavefold Y1", "WvefldY1", "breakpoint", "yp", &pr::wavefoldY, 0.25, "0.25" },
    { 49, "Wavefold X2", "WvefldX2", "breakpoint", "xp", &pr::wavefoldX, 1.0, "1" },
    { 50, "Wavefold Y2", "WvefldY2", "breakpoint", "yp", &pr::wavefoldY, 1.0, "1" },
    { 51, "Wavefold X3", "WvefldX3", "", "xp", &pr::wavefoldX, 0.0, "0" },
    { 52, "Wavefold Y3", "WvefldY3", "", "yp", &pr::wavefoldY, 0.0, "0" },
    { 53, "Wavefold X4", "WvefldX4", "", "xp", &pr::wavefoldX, 0.0, "0" },
    { 54, "Wavefold Y4", "WvefldY4", "", "yp", &pr::wavefoldY, 0.0, "0" },
    { 55, "Wavefold X5", "WvefldX5", "", "xp", &pr::wavefoldX, 0.0, "0" },
    { 56, "Wavefold Y5", "WvefldY5", "", "yp", &pr::wavefoldY, 0.0, "0" },
    { 57, "Wavefold X6", "WvefldX6", "", "xp", &pr::wavefoldX, 0.0, "0" },
    { 58, "Wavefold Y6", "WvefldY6", "", "yp", &pr::wavefoldY, 0.0, "0" },
    { 59, "Wavefold X7", "WvefldX7", "", "xp", &pr::wavefoldX, 0.0, "0" },
    { 60, "Wavefold Y7", "WvefldY7", "", "yp", &pr::wavefoldY, 0.0, "0" },
    { 61, "Wavefold X8", "WvefldX8", "", "xp", &pr::wavefoldX, 0.0, "0" },
    { 62, "Wavefold Y8", "WvefldY8", "", "yp", &pr::wavefoldY, 0.0, "0" },
    { 63, "Wavefold Asym", "Wvfldasy", "wavefold", "asym", &pr::wavefoldSymmetry, 0.0, "symm" },
    { 64, "Wavefold Clip Knee", "Wvfldclk", "wavefold", "clippostknee", &pr::knee, 0.0, "0" },
    { 65, "Knob A", "KnobA", "knobs", "knob1val", &pr::zeroToOne, 0.0, "0" },
    { 66, "Knob B", "KnobB", "knobs", "knob2val", &pr::zeroToOne, 0.0, "0" },
    { 67, "Dynamics Mode", "DynaMode", "dynamics", "dynamode", &pr::dynamicsMode, 1.0, "rms" },
    { 68, "Dynamics Threshold", "DynaThrs", "dynamics", "threshold", &pr::dynamicsThreshold, -20.0, "-20" },
    { 69, "Dynamics Window", "DynaWin", "dynamics", "windowtime", &pr::dynamicsWindow, 20.0, "20" },
    { 70, "Dynamics Attack", "DynaAtk", "dynamics", "attack", &pr::dynamicsAttack, 0.0, "0" },
    { 71, "Dynamics Release", "DynaRel", "dynamics", "release", &pr::dynamicsRelease, 100.0, "100" },
    { 72, "Dynamics Softknee", "DynaSftK", "dynamics", "softknee", &pr::dynamicsSoftKnee, 10.0, "10" },
    { 73, "Dynamics Amp", "DynaAmp", "dynamics", "amp", &pr::dynamicsAmp, 1.0, "1" },
    { 74, "Dynamics Lookahead", "DynLkahd", "dynamics", "lookahead", &pr::dynamicsLookahead, 0.0, "off" },
    { 75, "Lfo A Type", "LfoAType", "lfo", "type", &pr::lfoType, 0.0, "sine" },
    { 76, "Lfo A Freq", "LfoAFreq", "lfo", "freq", &pr::lfoFreq, 1.0, "1" },
    { 77, "Lfo A Smooth", "LfoASmth", "lfo", "smoothing", &pr::percent, 0.0, "0" },
    { 78, "Lfo A Amp", "LfoAAmp", "lfo", "amp", &pr::percent200, 100.0, "100" },
    { 79, "Lfo A Phase", "LfoAPhas", "lfo", "offset", &pr::percent, 0.0, "0" },
    { 80, "Lfo A Sync", "LfoASync", "lfo", "syncmode", &pr::lfoSyncMode, 0.0, "free" },
    { 81, "Lfo B Type", "LfoBType", "lfo", "type", &pr::lfoType, 1.0, "tri" },
    { 82, "Lfo B Freq", "LfoBFreq", "lfo", "freq", &pr::lfoFreq, 2.5, "2.5" },
    { 83, "Lfo B Smooth", "LfoBSmth", "lfo", "smoothing", &pr::percent, 0.0, "0" },
    { 84, "Lfo B Amp", "LfoBAmp", "lfo", "amp", &pr::percent200, 100.0, "100" },
    { 85, "Lfo B Phase", "LfoBPhas", "lfo", "offset", &pr::percent, 0.0, "0" },
    { 86, "Lfo B Sync", "LfoBSync", "lfo", "syncmode", &pr::lfoSyncMode, 0.0, "free" },
    { 87, "Knob C", "KnobC", "knobs", "knob3val", &pr::zeroToOne, 0.0, "0" },
    { 88, "Filter A Enabled", "FiltAEna", "filter", "enabled", &pr::onOff, 0.0, "off" },
    { 89, "Filter A Type", "FiltATyp", "filter", "type", filterTypes, 2.0, "Peak" },
    { 90, "Filter A Pos", "FiltAPos", "filter", "position", &pr::filterPosition, 4.0, "output" },
    { 91, "Filter A Freq", "FiltAFrq", "filter", "freq", &pr::filterFreq, 250.0, "250" },
    { 92, "Filter A Gain", "FiltAGn", "filter", "gain", &pr::filterGain, 0.0, "0" },
    { 93, "Filter A BW", "FiltABW", "filter", "bw", &pr::filterBandwidth, 1.0, "1" },
    { 94, "Filter A Poles", "FiltAPls", "filter", "poles", &pr::filterPoles, 2.0, "2" },
    { 95, "Filter A Slope", "FiltASlp", "filter", "slope", &pr::filterSlope, 12.04, "12.0" },
    { 96, "Filter B Enabled", "FiltBEna", "filter", "enabled", &pr::onOff, 0.0, "off" },
    { 97, "Filter B Type", "FiltBTyp", "filter", "type", filterTypes, 2.0, "Peak" },
    { 98, "Filter B Pos", "FiltBPos", "filter", "position", &pr::filterPosition, 4.0, "output" },
    { 99, "Filter B Freq", "FiltBFrq", "filter", "freq", &pr::filterFreq, 1000.0, "1k" },
    { 100, "Filter B Gain", "FiltBGn", "filter", "gain", &pr::filterGain, 0.0, "0" },
    { 101, "Filter B BW", "FiltBBW", "filter", "bw", &pr::filterBandwidth, 1.0, "1" },
    { 102, "Filter B Poles", "FiltBPls", "filter", "poles", &pr::filterPoles, 2.0, "2" },
    { 103, "Filter B Slope", "FiltBSlp", "filter", "slope", &pr::filterSlope, 12.04, "12.0" },
    { 104, "Filter C Enabled", "FiltCEna", "filter", "enabled", &pr::onOff, 0.0, "off" },
    { 105, "Filter C Type", "FiltCTyp", "filter", "type", filterTypes, 2.0, "Peak" },
    { 106, "Filter C Pos", "FiltCPos", "filter", "position", &pr::filterPosition, 4.0, "output" },
    { 107, "Filter C Freq", "FiltCFrq", "filter", "freq", &pr::filterFreq, 4000.0, "4k" },
    { 108, "Filter C Gain", "FiltCGn", "filter", "gain", &pr::filterGain, 0.0, "0" },
    { 109, "Filter C BW", "FiltCBW", "filter", "bw", &pr::filterBandwidth, 1.0, "1" },
    { 110, "Filter C Poles", "FiltCPls", "filter", "poles", &pr::filterPoles, 2.0, "2" },
    { 111, "Filter C Slope", "FiltCSlp", "filter", "slope", &pr::filterSlope, 12.04, "12.0" },
};

// Checked when compiling: indices 0 to 111 make 112 rows. A new slot needs both a row and a higher
// number here.
static_assert (std::size (table) == 112);
} // namespace

// Neither prepareToPlay nor processBlock is called, so bindings, defaults and host writes have to
// work on an instance that has not yet been prepared for audio.
TEST (HostParameterTable, EverySlotIsBoundAsTheTableSays)
{
    // Comes before the processor so that it is destroyed after it; JUCE's timers and messages
    // depend on it.
    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;
    // An assertion rather than an expectation: with fewer slots than rows, the lookups below would
    // index past the end of hostParams.
    ASSERT_EQ (proc.hostParams.size(), std::size (table));

    for (const auto& s : table)
    {
        // Adds the slot index to the message of each failure in this pass, since the expectations
        // themselves do not name the slot.
        SCOPED_TRACE (s.index);
        const auto* slot = proc.hostParams[static_cast<size_t> (s.index)];
        EXPECT_EQ (slot->index, s.index);
        // The limit of 1024 is far above the length of the names, so the long form comes back
        // whole.
        EXPECT_EQ (slot->getName (1024), juce::String::fromUTF8 (s.name));
        EXPECT_EQ (slot->shortName(), juce::String::fromUTF8 (s.shortName));
        // length() counts characters, not bytes, so a character outside ASCII would take one of
        // the eight places.
        EXPECT_LE (slot->shortName().length(), 8);
        // An invalid ValueTree reports an empty type, so the rows without a breakpoint go through
        // the same comparison as the others and fail if a tree is bound after all.
        EXPECT_EQ (slot->tree().getType().toString(), juce::String (s.treeType));
        EXPECT_EQ (slot->key().toString(), juce::String (s.key));
        EXPECT_EQ (slot->range(), s.range);
        // A table default outside the slot's range is held at its end, as every slot value is.
        EXPECT_EQ (slot->defaultValue.load(), s.range->limitValue (s.defaultValue));
        // Nothing has written to the slot yet, so its current value must be the default exactly,
        // without a tolerance.
        EXPECT_EQ (slot->value.load(), slot->defaultValue.load());
        // getDefaultValue is normalised, so this also tests the way back through the range: slot
        // 99 has to return to 1000 before it can read "1k".
        EXPECT_EQ (slot->getText (slot->getDefaultValue(), 1024), juce::String::fromUTF8 (s.defaultText));
    }

    // A host write moves the property (slots that mirror an absent breakpoint excepted).
    for (const auto& s : table)
    {
        auto* slot = proc.hostParams[static_cast<size_t> (s.index)];

        // Slots 51 to 62 have no property to read back. Slot 0 does have a tree but is left out as
        // well, so this pass writes to 99 of the 112 slots.
        if (! slot->tree().isValid() || s.index == 0)
            continue;

        // The target is at least 0.4 away from the current value, so a write that is lost cannot
        // pass as a success, and it stays clear of both ends of the range. The 2-pole default,
        // about 0.067, gets 0.9.
        const float away = slot->getValue() < 0.5f ? 0.9f : 0.1f;
        slot->setValueNotifyingHost (away);
        // Called directly because no message loop runs in this test to fire the timer; this is the
        // step that must have carried the slot's value into the tree before the next line reads
        // it.
        proc.timerCallback();
        // The property is in the range's units, so it is normalised before the comparison. It is
        // compared with the slot's value, not with the value written, because slots with steps
        // round: poles lie 1/15 apart, and 0.9 is not a multiple of that. The tolerance absorbs
        // the rounding of the conversion to float and back.
        EXPECT_NEAR (slot->range()->convertTo0to1 (static_cast<float> (static_cast<double> (slot->tree().getProperty (slot->key())))), slot->getValue(), 1.0e-6f)
            << s.index;
    }
}
