#include "core/Version.h"

#include <gtest/gtest.h>

namespace
{
struct VersionCase
{
    const char* text;
    int expected;
};

const VersionCase versionCases[] = {
    { "1.2.7", 66055 },
    { "0.9.0", 2304 },
    { "1,2,7", 66055 },
    { " 1 . 2 . 7 ", 66055 },
    { "\t1.2.7\n", 66055 },
    { "1..2.7", 66055 },       // the empty token is dropped, not read as 0
    { ",1,,2,,7,", 66055 },
    { "1.2", 66048 },
    { "1", 65536 },
    { "", 0 },
    { "   ", 0 },
    { "...", 0 },
    { "1.2.7.9", 66055 },      // a fourth part is ignored
    { "1.2.7-beta", 66055 },   // the number stops at the first other character
    { "v1.2.7", 519 },         // "v1" reads as 0
    { "1.300.0", 142336 },     // the second part runs into the first one's place
    { "+1.2.7", 66055 },
    { "-1.0.0", -65536 },
    { "1 2.3.4", 65536 + 3 * 256 + 4 }, // "1 2" reads as 1
};
} // namespace

TEST (VersionString, ParsesTheDocumentedForms)
{
    for (const auto& c : versionCases)
        EXPECT_EQ (plkv::parseVersionString (c.text), c.expected) << "text \"" << c.text << "\"";
}

TEST (VersionString, LaterVersionsGiveGreaterNumbers)
{
    const char* ordered[] = { "0.0.0", "0.9.0", "0.9.255", "1.0.0", "1.2.6", "1.2.7", "1.10.0", "2.0.0", "255.255.255" };

    for (size_t i = 1; i < std::size (ordered); ++i)
        EXPECT_LT (plkv::parseVersionString (ordered[i - 1]), plkv::parseVersionString (ordered[i]))
            << ordered[i - 1] << " < " << ordered[i];
}

TEST (VersionString, HugeComponentsDoNotOverflow)
{
    // Any text gives a number; out-of-range parts wrap instead of invoking undefined behaviour
    // (the sanitizer build checks the latter).
    EXPECT_EQ (plkv::parseVersionString ("99999999999999999999"), plkv::parseVersionString ("2147483647"));
    EXPECT_EQ (plkv::parseVersionString ("0.0.99999999999999999999"), 2147483647);
    EXPECT_EQ (plkv::parseVersionString ("0.0.-99999999999999999999"), -2147483647 - 1);
}
