#pragma once

#include <cstdint>
#include <vector>

namespace plkv
{

/*  Root mean square over the last N samples, from one integer running sum that never drifts.

    Each sample's square is stored as a 64-bit fixed-point number with 2^47 / N units per unit of
    square, so the window's sum is the mean square times 2^47. Squares are saturated at 65536
    (samples of magnitude 256) before they are scaled, and each term is limited to
    INT64_MAX / N, so the sum of a window can never leave the int64 range whatever the input;
    a window of such samples reads 256. NaN samples count as 0.

    A change of length takes the new window to hold the previous mean square until N new samples
    have replaced it, so a constant input keeps a constant output across the change.

    Storage is sized by reserve() for the longest window; setLength() limits N to it (and to at
    least 1), so nothing after reserve() allocates. One object belongs to one audio thread.
*/
class RunningRms
{
public:
    static constexpr double maximumSquare = 65536.0;
    static constexpr double fullScale = 9223372036854775808.0; // 2^63
    static constexpr double unit = 140737488355328.0;          // 2^47 = fullScale / maximumSquare
    static constexpr double inverseUnit = 1.0 / unit;

    /** A ring of 800 entries. */
    RunningRms();

    /** Makes room for windows up to maxLength samples. Allocates; not on the audio thread. */
    void reserve (int maxLength);

    /** Starts over: sum 0, and the whole ring counts as silence (the write index stays). */
    void restart() noexcept;

    /** Window length N in samples, limited to 1..getMaxLength(). A new length rescales the sum
        (see above). */
    void setLength (int newLength) noexcept;

    /** Replaces each of the count samples by the RMS of the window ending at it, in place. */
    void processBlock (double* samples, int count) noexcept;

    int getLength() const noexcept { return length; }
    int getMaxLength() const noexcept { return static_cast<int> (ring.size()); }
    int64_t getSum() const noexcept { return sum; }

private:
    void updateScale() noexcept;

    std::vector<int64_t> ring; // sized once; the first `length` entries are the window
    int length = 800;
    double scale = unit / 800.0;
    int64_t termLimit = 0; // INT64_MAX / length
    double termLimitAsDouble = 0.0;
    int64_t sum = 0;
    int writeIndex = 0;
    int warmUpCount = 800;    // samples still to subtract warmUpValue instead of a ring entry
    int64_t warmUpValue = 0;
};

} // namespace plkv
