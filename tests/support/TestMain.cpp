#include "../../tools/testhost/JuceAssertionWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <sys/file.h>
#include <unistd.h>

namespace
{

/*  A logged JUCE assertion fails the test that runs when it is logged, whichever thread logs it:
    in this process (JUCE's own or a hosted plug-in's copy, see JuceAssertionWatch), and in the
    programs a test starts (the test host appends the assertions it sees to the file named by
    TORNEL_ASSERTION_LOG, which every child inherits; read at the end of each test). One logged
    between tests fails the run; one logged after the tests (static destruction) ends the process
    with a failure status. Test programs that host plug-ins tolerate JUCE's known hosting
    limitations (JuceAssertionWatch::isHostingLimitation), nothing else.
*/
enum class Phase
{
    starting,
    testing,
    finished
};

std::atomic<Phase> phase { Phase::starting };
std::atomic<int> assertionsBeforeTests { 0 };
const std::thread::id mainThread = std::this_thread::get_id();

bool onAssertion (const std::string& line, testhost::JuceAssertionWatch::Origin origin)
{
    if (testhost::JuceAssertionWatch::isTolerated (line, origin))
        return false;

    switch (phase.load())
    {
        case Phase::starting:
            ++assertionsBeforeTests;
            break;

        case Phase::testing:
            ADD_FAILURE() << line << (std::this_thread::get_id() == mainThread ? " (on the test's thread)" : " (on another thread)");
            break;

        case Phase::finished:
            std::fprintf (stderr, "a JUCE assertion was logged after the tests ended: %s\n", line.c_str());
            std::fflush (stderr);
            std::_Exit (EXIT_FAILURE);
    }

    return true;
}

/** The assertions that started programs logged, as lines of a file; the lines not seen yet fail
    the test that has just run. */
class ChildAssertionCheck : public ::testing::EmptyTestEventListener
{
public:
    explicit ChildAssertionCheck (std::filesystem::path logFile) : file (std::move (logFile)) {}

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        for (const auto& line : newLines())
            ADD_FAILURE() << "a started program logged: " << line;
    }

    void OnTestProgramEnd (const ::testing::UnitTest&) override
    {
        for (const auto& line : newLines())
            ADD_FAILURE() << "a started program logged: " << line;
    }

private:
    std::vector<std::string> newLines()
    {
        std::vector<std::string> lines;
        std::ifstream in (file);

        if (! in)
            return lines;

        in.seekg (static_cast<std::streamoff> (consumed));

        for (std::string line; std::getline (in, line);)
        {
            consumed += line.size() + 1;
            lines.push_back (line);
        }

        return lines;
    }

    std::filesystem::path file;
    size_t consumed = 0;
};

/*  Tests that show windows (TORNEL_TEST_DESKTOP set by CTest) must not share a display with
    another such test: a window that takes the keyboard focus in one process takes it from the
    other. scripts/test starts a display per core and hands them out through CTest's resource
    allocation (CTEST_RESOURCE_GROUP_0_DISPLAYS is "id:<display number>,slots:1"). Run without
    that, such tests take turns on the one display through a lock file held until the process
    ends.
*/
void takeADisplayOfOurOwn()
{
    if (std::getenv ("TORNEL_TEST_DESKTOP") == nullptr)
        return;

    if (const char* allocated = std::getenv ("CTEST_RESOURCE_GROUP_0_DISPLAYS"))
    {
        const std::string group (allocated);
        const auto start = group.find ("id:");

        if (start != std::string::npos)
        {
            const auto number = group.substr (start + 3, group.find (',', start) - start - 3);
            setenv ("DISPLAY", (":" + number).c_str(), 1);
            return;
        }
    }

    const char* display = std::getenv ("DISPLAY");
    std::string name = "tornel-desktop" + std::string (display != nullptr ? display : "");

    for (auto& c : name)
        if (c == ':' || c == '/')
            c = '_';

    const auto lockFile = std::filesystem::temp_directory_path() / (name + ".lock");
    const int fd = ::open (lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);

    if (fd < 0 || ::flock (fd, LOCK_EX) != 0)
        std::perror ("tornel test display lock"); // run anyway: a focus clash fails loudly
}

} // namespace

// Every test process runs with a fresh, empty HOME, so nothing a test does can reach the user's
// real settings, presets or data folders (JUCE derives its config folder from HOME on Linux).
int main (int argc, char** argv)
{
    // Installed for good: it must outlive the static objects that may still log while they die.
    new testhost::JuceAssertionWatch (onAssertion);
    takeADisplayOfOurOwn();

    std::string pattern = (std::filesystem::temp_directory_path() / "tornel-test-XXXXXX").string();
    const char* home = mkdtemp (pattern.data());

    if (home == nullptr)
    {
        std::perror ("mkdtemp");
        return 2;
    }

    // Outside HOME: started programs get HOMEs of their own but inherit this.
    const auto logFile = std::filesystem::path (home).concat (".assertions");
    setenv ("TORNEL_ASSERTION_LOG", logFile.c_str(), 1);

    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new ChildAssertionCheck (logFile));

    phase = Phase::testing;
    int result = RUN_ALL_TESTS();
    phase = Phase::finished;

    if (assertionsBeforeTests > 0)
    {
        std::fprintf (stderr, "%d JUCE assertions were logged before the tests started\n", assertionsBeforeTests.load());
        result = 1;
    }

    std::error_code ec;
    std::filesystem::remove_all (home, ec);
    std::filesystem::remove (logFile, ec);
    return result;
}
