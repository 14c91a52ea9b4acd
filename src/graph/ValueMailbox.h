#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plkv
{

/** Single-slot, lock-free hand-over of the latest value from any number of writer threads to one
    reader (the audio thread). A newer post replaces an unread one; non-finite values are refused.
    Never allocates, never blocks. */
class ValueMailbox
{
public:
    ValueMailbox() noexcept = default;
    ValueMailbox (const ValueMailbox& other) noexcept : bits (other.bits.load (std::memory_order_acquire)) {}

    ValueMailbox& operator= (const ValueMailbox& other) noexcept
    {
        bits.store (other.bits.load (std::memory_order_acquire), std::memory_order_release);
        return *this;
    }

    /** Publishes value; returns false (and publishes nothing) for NaN or infinity. */
    bool post (double value) noexcept
    {
        if (! std::isfinite (value))
            return false;

        bits.store (toBits (value), std::memory_order_release);
        return true;
    }

    /** Takes the unread value, if any. */
    bool take (double& value) noexcept
    {
        const auto b = bits.exchange (emptyBits, std::memory_order_acq_rel);

        if (b == emptyBits)
            return false;

        value = fromBits (b);
        return true;
    }

    /** Reads the unread value, if any, without taking it. */
    bool peek (double& value) const noexcept
    {
        const auto b = bits.load (std::memory_order_acquire);

        if (b == emptyBits)
            return false;

        value = fromBits (b);
        return true;
    }

    void clear() noexcept { bits.store (emptyBits, std::memory_order_release); }

private:
    // A NaN pattern: post() never stores a NaN, so it cannot collide with a value.
    static constexpr uint64_t emptyBits = 0x7ff8'dead'beef'0001ull;

    static uint64_t toBits (double v) noexcept
    {
        uint64_t b;
        std::memcpy (&b, &v, sizeof (b));
        return b;
    }

    static double fromBits (uint64_t b) noexcept
    {
        double v;
        std::memcpy (&v, &b, sizeof (v));
        return v;
    }

    std::atomic<uint64_t> bits { emptyBits };
    static_assert (std::atomic<uint64_t>::is_always_lock_free);
};

} // namespace plkv
