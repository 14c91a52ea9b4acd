#pragma once

// Shared by the graph's source files only.
namespace graphDetail
{
// Room per MIDI scratch buffer, so that passing a block's events along does not allocate.
inline constexpr int reservedMidiBytes = 8192;
} // namespace graphDetail
