#pragma once

#include <atomic>

namespace plkv
{

/** Process-wide reference pitch of A4, in Hz, shared by every instance.

    Written on the message thread (only through setTuningReferenceA4), read anywhere,
    including the audio thread. Each value is read whole with relaxed ordering; a
    reader uses only one of the two, so a change reaching one before the other is
    harmless.

    Note n and frequency f convert as
        n = 12 * (log2 (f) - tuningReferenceA4Log2) + 69
        f = tuningReferenceA4 * 2^((n - 69) / 12)
*/
extern std::atomic<double> tuningReferenceA4;

/** log2 of tuningReferenceA4. */
extern std::atomic<double> tuningReferenceA4Log2;

inline constexpr double defaultTuningReferenceA4 = 440.0;
inline constexpr float minTuningReferenceA4 = 400.0f;
inline constexpr float maxTuningReferenceA4 = 500.0f;

/** Applies the "tuning" setting: the value is taken in single precision and limited
    to 400..500 Hz (the setting itself is left unchanged by the caller). A NaN
    (e.g. unreadable text in the settings file) selects the default 440 Hz, so a
    non-finite pitch never reaches the processing.

    Message thread. Returns the reference now in use.
*/
double setTuningReferenceA4 (double hz) noexcept;

/** Frequency of a (fractional) MIDI note under the current reference. Any thread. */
double noteToFrequency (double note) noexcept;

/** MIDI note number of a frequency (Hz) under the current reference. Any thread. */
double frequencyToNote (double hz) noexcept;

} // namespace plkv
