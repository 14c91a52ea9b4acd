#pragma once

#include "core/ParameterRange.h"

/** The shared table of named value ranges.

    Host parameter slots, tree bindings, controllers and widgets all use these objects, so a
    value has the same bounds, curve and text everywhere. Users hold a pointer or a reference
    to an entry and never copy it.

    Every entry is complete before its first use: the entries are inline variables, which are
    initialised before any static object that a file defines after including this header, and
    they are never changed afterwards, so every thread may read them without locks.
*/
namespace plkv::pr
{

namespace detail
{
    ParameterRangePowerSym makeIoGain();
    ParameterRangePower makeDcKillFreq();
    ParameterRangeStrings makePhase();
    ParameterRangeStrings makeRenderQuality();
    ParameterRangeStrings makeShaperType();
    ParameterRangeStrings makeClipFunction();
    ParameterRangeStrings makeDynamicsMode();
    ParameterRangePower makeDynamicsWindow();
    ParameterRangePower makeDynamicsAttack();
    ParameterRangePower makeDynamicsRelease();
    ParameterRange makeDynamicsThreshold();
    ParameterRangePower makeDynamicsSoftKnee();
    ParameterRangePower makeDynamicsRange();
    ParameterRange makeDynamicsLookahead();
    ParameterRangeStrings makeFilterPosition();
    ParameterRangeFrequency makeFilterFreq();
    ParameterRangePower makeFallRate();
    ParameterRangeFrequency makeDisplayFreq();
    ParameterRangePower makeKnee();
    ParameterRangePower makeKneeClip();
    ParameterRangePower makeSaturationFloor();
    ParameterRangePowerSym makeSaturationDrive();
    ParameterRangeStrings makeSaturationType();
    ParameterRange makeHarmonicLevel();
    ParameterRangeLog makeLfoFreq();
    ParameterRangeLog makeLfoBeatRatio();
    ParameterRangeStrings makeLfoType();
    ParameterRangeStrings makeLfoSyncMode();
    ParameterRangeLog makeScopeDuration();
    ParameterRangeLog makeScopeYScale();
    ParameterRangePower makeStepsExponent();
    ParameterRange makeStepsSlope();
    ParameterRange makeStepsSkew();
    ParameterRange makeWavefoldXSymmetric();
    ParameterRange makeWavefoldX();
    ParameterRange makeWavefoldY();
    ParameterRangeStrings makeWavefoldSymmetry();
    ParameterRangeOnOff makeOnOff();
    ParameterRange makeZeroToOne();
    ParameterRange makeMinusOneToOne();
    ParameterRange makePercent();
    ParameterRange makePercentBipolar();
    ParameterRange makePercent200();
    ParameterRange makePercent200Bipolar();
    ParameterRange makeFilterGain();
    ParameterRange makeGainMinusInfinity();
    ParameterRangePower makeFilterBandwidth();
    ParameterRange makeFilterSlope();
    ParameterRangeInt makeFilterPoles();
    ParameterRangeEvenInt makeFilterPolesEven();
    ParameterRangeInt makePolesPlus();
    ParameterRangeEvenInt makePolesEvenPlus();
    ParameterRangePower makeFactor();
    ParameterRange makeSlopeBipolar();
    ParameterRangePower makeBandwidthNarrow();
    ParameterRangeInt makePolesDefault8();
    ParameterRange makeOneToHundred();
    ParameterRange makeDisplayGain();
    ParameterRangeInt makeMidiChannel();
    ParameterRange makeCents();
    ParameterRangePowerSym makeDynamicsAmp();
    ParameterRange makeToneStackControl();
    ParameterRangeMidiNote makeMidiNote();
} // namespace detail

//==============================================================================================
// Core controls

inline const ParameterRangePowerSym ioGain = detail::makeIoGain();
inline const ParameterRangePower dcKillFreq = detail::makeDcKillFreq();
inline const ParameterRangeStrings phase = detail::makePhase();
/** Positions 0 "higher", 1 "high", 2 "naive", 3 "max": stored in states and presets. */
inline const ParameterRangeStrings renderQuality = detail::makeRenderQuality();
inline const ParameterRangeStrings shaperType = detail::makeShaperType();
inline const ParameterRangeStrings clipFunction = detail::makeClipFunction();
inline const ParameterRangeStrings dynamicsMode = detail::makeDynamicsMode();

//==============================================================================================
// Dynamics

inline const ParameterRangePower dynamicsWindow = detail::makeDynamicsWindow();
inline const ParameterRangePower dynamicsAttack = detail::makeDynamicsAttack();
inline const ParameterRangePower dynamicsRelease = detail::makeDynamicsRelease();
inline const ParameterRange dynamicsThreshold = detail::makeDynamicsThreshold();
inline const ParameterRangePower dynamicsSoftKnee = detail::makeDynamicsSoftKnee();
inline const ParameterRangePower dynamicsRange = detail::makeDynamicsRange();
inline const ParameterRange dynamicsLookahead = detail::makeDynamicsLookahead();

//==============================================================================================
// Filter band

/** "in + out −" is written with thin spaces (U+2009) and a minus sign (U+2212). */
inline const ParameterRangeStrings filterPosition = detail::makeFilterPosition();
inline const ParameterRangeFrequency filterFreq = detail::makeFilterFreq();

//==============================================================================================
// Spectrum display

inline const ParameterRangePower fallRate = detail::makeFallRate();
inline const ParameterRangeFrequency displayFreq = detail::makeDisplayFreq();

//==============================================================================================
// Saturation and knee

inline const ParameterRangePower knee = detail::makeKnee();
/** Like knee, but no value reads above 48 (the largest knee the clip saturator honours)
    and the top of the range never reads "∞". */
inline const ParameterRangePower kneeClip = detail::makeKneeClip();
inline const ParameterRangePower saturationFloor = detail::makeSaturationFloor();
inline const ParameterRangePowerSym saturationDrive = detail::makeSaturationDrive();
inline const ParameterRangeStrings saturationType = detail::makeSaturationType();

//==============================================================================================
// Harmonics

inline const ParameterRange harmonicLevel = detail::makeHarmonicLevel();

//==============================================================================================
// LFO

inline const ParameterRangeLog lfoFreq = detail::makeLfoFreq();
inline const ParameterRangeLog lfoBeatRatio = detail::makeLfoBeatRatio();
inline const ParameterRangeStrings lfoType = detail::makeLfoType();
inline const ParameterRangeStrings lfoSyncMode = detail::makeLfoSyncMode();

//==============================================================================================
// Oscilloscope

inline const ParameterRangeLog scopeDuration = detail::makeScopeDuration();
inline const ParameterRangeLog scopeYScale = detail::makeScopeYScale();

//==============================================================================================
// Steps and wavefold

inline const ParameterRangePower stepsExponent = detail::makeStepsExponent();
inline const ParameterRange stepsSlope = detail::makeStepsSlope();
inline const ParameterRange stepsSkew = detail::makeStepsSkew();
inline const ParameterRange wavefoldXSymmetric = detail::makeWavefoldXSymmetric();
inline const ParameterRange wavefoldX = detail::makeWavefoldX();
inline const ParameterRange wavefoldY = detail::makeWavefoldY();
inline const ParameterRangeStrings wavefoldSymmetry = detail::makeWavefoldSymmetry();

//==============================================================================================
// General purpose

inline const ParameterRangeOnOff onOff = detail::makeOnOff();
inline const ParameterRange zeroToOne = detail::makeZeroToOne();
inline const ParameterRange minusOneToOne = detail::makeMinusOneToOne();
/** Widgets show two significant digits; the host text keeps three. */
inline const ParameterRange percent = detail::makePercent();
inline const ParameterRange percentBipolar = detail::makePercentBipolar();
inline const ParameterRange percent200 = detail::makePercent200();
inline const ParameterRange percent200Bipolar = detail::makePercent200Bipolar();
inline const ParameterRange filterGain = detail::makeFilterGain();
inline const ParameterRange gainMinusInfinity = detail::makeGainMinusInfinity();
inline const ParameterRangePower filterBandwidth = detail::makeFilterBandwidth();
/** Bounds and marks in multiples of one doubling (20 log10 2 dB). */
inline const ParameterRange filterSlope = detail::makeFilterSlope();
inline const ParameterRangeInt filterPoles = detail::makeFilterPoles();
inline const ParameterRangeEvenInt filterPolesEven = detail::makeFilterPolesEven();
inline const ParameterRangeInt polesPlus = detail::makePolesPlus();
inline const ParameterRangeEvenInt polesEvenPlus = detail::makePolesEvenPlus();
inline const ParameterRangePower factor = detail::makeFactor();
inline const ParameterRange slopeBipolar = detail::makeSlopeBipolar();
inline const ParameterRangePower bandwidthNarrow = detail::makeBandwidthNarrow();
inline const ParameterRangeInt polesDefault8 = detail::makePolesDefault8();
inline const ParameterRange oneToHundred = detail::makeOneToHundred();
inline const ParameterRange displayGain = detail::makeDisplayGain();
inline const ParameterRangeInt midiChannel = detail::makeMidiChannel();
inline const ParameterRange cents = detail::makeCents();
inline const ParameterRangePowerSym dynamicsAmp = detail::makeDynamicsAmp();
inline const ParameterRange toneStackControl = detail::makeToneStackControl();
inline const ParameterRangeMidiNote midiNote = detail::makeMidiNote();

} // namespace plkv::pr
