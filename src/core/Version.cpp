/*
 * Packs up to three numbers from a version text into one int. Each non-empty token passes through
 * a saturating digit reader before the weighted sum is formed.
 */
#include "core/Version.h"

#include <cstdint>
#include <limits>

namespace plkv
{

namespace
{
    // atoi() semantics without its undefined behaviour on overflow: the value saturates.
    std::int32_t leadingInteger (juce::String::CharPointerType p) noexcept
    {
        bool negative = false;

        if (*p == '+' || *p == '-')
            negative = (p.getAndAdvance() == '-');

        std::int64_t value = 0;
        // One above the int32 maximum: the magnitude of the minimum, so "-2147483648" keeps its
        // exact value.
        constexpr std::int64_t limit = std::int64_t { std::numeric_limits<std::int32_t>::max() } + 1;

        for (; *p >= '0' && *p <= '9'; ++p)
        {
            value = value * 10 + (*p - '0');

            // Capping after each digit keeps value * 10 + 9 far inside 64 bits, however long the
            // run of digits.
            if (value > limit)
                value = limit;
        }

        if (negative)
            return static_cast<std::int32_t> (-value);

        return static_cast<std::int32_t> (value < limit ? value : limit - 1);
    }
} // namespace

int parseVersionString (const juce::String& text) noexcept
{
    std::int32_t parts[3] = { 0, 0, 0 };
    int found = 0;

    auto p = text.getCharPointer();

    while (found < 3)
    {
        auto tokenEnd = p;

        while (! tokenEnd.isEmpty() && *tokenEnd != '.' && *tokenEnd != ',')
            ++tokenEnd;

        const auto token = juce::String (p, tokenEnd).trim();

        if (token.isNotEmpty())
            parts[found++] = leadingInteger (token.getCharPointer());

        // Stopping at the end of the text keeps the step over the separator below from passing the
        // terminator.
        if (tokenEnd.isEmpty())
            break;

        p = tokenEnd + 1;
    }

    // Unsigned arithmetic wraps where signed arithmetic would be undefined.
    const auto sum = static_cast<std::uint32_t> (parts[0]) * 65536u
                   + static_cast<std::uint32_t> (parts[1]) * 256u
                   + static_cast<std::uint32_t> (parts[2]);

    return static_cast<int> (static_cast<std::int32_t> (sum));
}

} // namespace plkv
