#pragma once

#include <array>
#include <cstddef>

/*  The product graph's fixed node ids and the endpoints of its modulation rules.

    Node ids are stored nowhere but in this program, yet modulation rules name them: a rule's
    "source" and "target" are graph endpoints, node id * 256 + channel, saved in states and
    presets. None of these numbers ever changes.
*/
namespace GraphNodeIds
{
inline constexpr int audioIn = 1;
inline constexpr int audioOut = 2;
inline constexpr int midiIn = 3;

inline constexpr int tube = 100;
inline constexpr int saturation = 101;
inline constexpr int steps = 102;
inline constexpr int harmonic = 103;
inline constexpr int wavefold = 104;

inline constexpr int lfoA = 110;
inline constexpr int lfoB = 111;
inline constexpr int envFollowerA = 120;
inline constexpr int envFollowerB = 121;
inline constexpr int knobs = 125;

inline constexpr int inputGain = 130;
inline constexpr int outputGain = 131;
inline constexpr int dcKiller = 132;
inline constexpr int mixer = 135;
inline constexpr int phaseCompensation = 136;
inline constexpr int dynamicsAJunction = 137;
inline constexpr int dynamicsBJunction = 138;

inline constexpr int filterBandA = 200; // bands A, B, C: 200 + k
inline constexpr int filterTwinA = 210; // their gain-inverted twins: 210 + k

inline constexpr int signalDisplay = 240;
inline constexpr int wavelengthDetector = 248;

inline constexpr int analyzerPre = 250;
inline constexpr int analyzerPost = 251;
inline constexpr int analyzerDynA = 252;
inline constexpr int analyzerDynB = 253;

inline constexpr int midi = 275;

inline constexpr int firstCable = 300; // rule k: 300 + k
inline constexpr int numCables = 16;
inline constexpr int numFilterBands = 3;

/** The engine node of each "shapertype" value: 0 harmonic, 1 tube, 2 saturation, 3 steps,
    4 wavefold. */
inline constexpr std::array<int, 5> shaperEngineNodeTable { harmonic, tube, saturation, steps, wavefold };

/** The engine node of a "shapertype" value, or 0 for a value that selects no engine. */
constexpr int engineNodeForShaperType (int shaperType) noexcept
{
    return shaperType >= 0 && shaperType < static_cast<int> (shaperEngineNodeTable.size())
               ? shaperEngineNodeTable[static_cast<std::size_t> (shaperType)]
               : 0;
}
} // namespace GraphNodeIds

/** A node channel as one integer: node id * 256 + channel. */
namespace GraphEndpoint
{
constexpr int make (int nodeId, int channel) noexcept { return nodeId * 256 + channel; }
constexpr int nodeOf (int endpoint) noexcept { return endpoint >> 8; }
constexpr int channelOf (int endpoint) noexcept { return endpoint & 255; }

/** A source that a modulation rule may read: the LFO outputs, the envelope-follower outputs, the
    three user knobs and the MIDI node's twelve controllers and pitch bend (the rule menu's
    sources). Audio outputs are no sources: a rule from one could close a loop through the main
    path. */
bool isModulationSource (int endpoint) noexcept;

/** A target that a modulation rule may drive: a modulation input of the gain nodes, the mixer,
    the engines, the LFOs or the filter bands (the rule menu's targets). Audio inputs are no
    targets. */
bool isModulationTarget (int endpoint) noexcept;
} // namespace GraphEndpoint

/** "position" of a filter band: where the wiring places it. */
namespace FilterPosition
{
inline constexpr int input = 0;
inline constexpr int shaperIn = 1;
inline constexpr int shaperOut = 2;
inline constexpr int direct = 3;
inline constexpr int output = 4;
inline constexpr int dynamicsAIn = 5;
inline constexpr int inPlusOutMinus = 6; // band before the engine, its twin after it
inline constexpr int dynamicsBIn = 7;
} // namespace FilterPosition
