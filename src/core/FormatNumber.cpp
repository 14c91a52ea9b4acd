/*
 * Rounds through snprintf with a decimal count derived from the integer part, then decides whether
 * trailing zeros may go.
 */
#include "core/FormatNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plkv
{

namespace
{
    void stripTrailingZeros (std::string& text)
    {
        // Without a separator the zeros belong to the integer: 1200 must not become 12.
        if (text.find_first_of (".,") == std::string::npos)
            return;

        while (! text.empty() && text.back() == '0')
            text.pop_back();

        if (! text.empty() && text.back() == '.')
            text.pop_back();
    }
} // namespace

std::string formatNumber (double value, int digits, bool alwaysStrip, bool stripWhenExact)
{
    if (std::isnan (value))
        return "nan";

    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";

    const auto a = std::abs (value);

    // The 0.001 makes values such as 999.9999 count as four integer digits.
    const auto integerDigits = static_cast<int> (std::floor (std::max (std::log10 (a) + 0.001, 0.0))) + 1;
    // 12.5 with 3 digits has 2 integer digits and gets 1 decimal. For zero, log10 is minus
    // infinity, which the max above turns into one integer digit.
    const auto decimals = std::max (digits - integerDigits, 0);

    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    std::string text (buffer);

    bool strip = alwaysStrip;

    if (stripWhenExact)
    {
        // With 3 digits, 1.5 prints as "1.50", reads back exactly and is stripped to "1.5".
        if (a < 0.00001 || std::abs (std::strtod (buffer, nullptr) - value) < a * 0.00001)
            strip = true;
    }
    else if (a < 0.01 && ! text.empty() && text.back() == '0')
    {
        return "0";
    }

    if (strip)
        stripTrailingZeros (text);

    return text;
}

} // namespace plkv
