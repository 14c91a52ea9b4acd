#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Every test process runs with a fresh, empty HOME, so nothing a test does can reach the user's
// real settings, presets or data folders (JUCE derives its config folder from HOME on Linux).
int main (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tornel-test-XXXXXX").string();
    const char* home = mkdtemp (pattern.data());

    if (home == nullptr)
    {
        std::perror ("mkdtemp");
        return 2;
    }

    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ec;
    std::filesystem::remove_all (home, ec);
    return result;
}
