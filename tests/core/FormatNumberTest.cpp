#include "core/FormatNumber.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{

struct FormatCase
{
    double value;
    int digits;
    bool alwaysStrip;
    bool stripWhenExact;
    std::string expected;
};

TEST (FormatNumber, PrintsSignificantDigitsAndStripsOnlyWhenAllowed)
{
    const std::vector<FormatCase> cases {
        // The range texts (false, true): exact values lose their zeros, inexact ones keep them.
        { 1.2, 3, false, true, "1.2" },
        { 1.2049, 3, false, true, "1.20" },
        { 1234.56, 3, false, true, "1235" },
        { 0.0, 3, false, true, "0" },
        { 0.000001, 3, false, true, "0" },
        { 0.001, 3, false, true, "0.00" },
        { -12.34, 2, false, true, "-12" },
        { -1.5, 3, false, true, "-1.5" },
        { 100.0, 3, false, true, "100" },
        { 0.25, 3, false, true, "0.25" },
        // 999.9999 counts as four integer digits, so no decimals are printed.
        { 999.9999, 3, false, true, "1000" },
        { 99.96, 3, false, true, "100" },
        // The widget form (true, false): small values whose text ends in a zero read "0".
        { 0.004, 2, true, false, "0" },
        { 0.004, 3, true, false, "0" },
        { 0.006, 3, true, false, "0.01" },
        { 0.0123, 3, true, false, "0.01" },
        { 0.5, 3, true, false, "0.5" },
        { 100.0, 3, true, false, "100" },
        // No flags: zeros stay.
        { 0.5, 3, false, false, "0.50" },
        { 2.0, 4, false, false, "2.000" },
        // Non-finite values never go through printf's sign of NaN.
        { std::numeric_limits<double>::quiet_NaN(), 3, false, true, "nan" },
        { -std::numeric_limits<double>::quiet_NaN(), 3, false, true, "nan" },
        { std::numeric_limits<double>::infinity(), 3, false, true, "inf" },
        { -std::numeric_limits<double>::infinity(), 3, true, false, "-inf" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.value << " digits " << c.digits << " flags " << c.alwaysStrip << c.stripWhenExact);
        EXPECT_EQ (plkv::formatNumber (c.value, c.digits, c.alwaysStrip, c.stripWhenExact), c.expected);
    }
}

TEST (FormatNumber, TwoDigitTextOfATwoDigitValueHasNoDecimals)
{
    // The exact digit at a tie is the C library's; only the form is fixed.
    const auto text = plkv::formatNumber (12.5, 2, true, false);
    EXPECT_EQ (text.size(), 2u);
    EXPECT_EQ (text.find ('.'), std::string::npos);
}

TEST (FormatNumber, HugeValuesAndDigitCountsStayWithinTheTextLimit)
{
    for (const auto value : { 1.0e300, -1.0e300, std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min() })
        for (const auto digits : { -5, 0, 3, 200 })
            EXPECT_LE (plkv::formatNumber (value, digits, false, true).size(), 63u) << value << " " << digits;
}

} // namespace
