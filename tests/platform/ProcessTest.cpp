/*
 * Starts real child processes from a small probe program and checks how they are spawned, found,
 * ended and waited for. The fixture copies the probe into a temporary folder under a name holding
 * this process's id, and the start helper records each child so that TearDown can end it. The
 * probe's first argument picks what it does, such as exiting with a code, writing its arguments to
 * a file or waiting for a signal.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "platform/Paths.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;
namespace proc = vt::process;

namespace {

// Each test gets its own copy of the probe under a name no other test process uses, so that
// ending "by name" cannot reach a probe of a test running in parallel.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::copy_file(VT_PROCESS_PROBE, probe); }
    void TearDown() override {
        for (pid_t pid : started) {
            ::kill(pid, SIGKILL);
            proc::waitForExit(pid, 5s);
        }
        // The program folder is shared by the whole process, so it is reset for the tests that
        // follow.
        vt::paths::setProgramFolder({});
    }
    pid_t start(std::vector<std::string> args, const std::filesystem::path& folder = {}) {
        auto result = proc::spawn(probe, args, folder);
        EXPECT_TRUE(result.ok()) << result.error;
        if (result.ok()) started.push_back(result.pid);
        return result.pid;
    }

    vt::test::TempDir dir;
    std::string name = "VtProbe" + std::to_string(getpid());
    // Built from dir and name, which must stay declared above it.
    std::filesystem::path probe = dir / name;
    std::vector<pid_t> started;
};

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

}  // namespace

TEST(Process, DesktopProgramNamesMapToFileNames) {
    // The folder part is cut at either kind of slash, then one .exe in any case is dropped from
    // the end. A name that is nothing but .exe stays, as nothing would be left of it.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"VeltaroFit.exe", "VeltaroFit"},
                 {"C:\\Program Files\\Veltaro\\VTInstaller.EXE", "VTInstaller"},
                 {"/opt/veltaro/VeltaroFit", "VeltaroFit"},
                 {".exe", ".exe"},
                 {"tool.exe.bak", "tool.exe.bak"}};
    for (const auto& c : cases) EXPECT_EQ(proc::programName(c.in), c.out) << c.in;
}

TEST_F(ProcessTest, SpawnedChildIsFoundAndEndedByItsDesktopName) {
    pid_t pid = start({"wait"});
    std::string desktopName = name + ".EXE";
    // With process id 123 this gives "vtprobe123.exe" for a file called VtProbe123, so a match has
    // to ignore both case and ending.
    std::transform(desktopName.begin(), desktopName.end(), desktopName.begin(), ::tolower);
    EXPECT_EQ(proc::findByName(desktopName), std::vector<pid_t>{pid});
    EXPECT_TRUE(proc::isRunning(pid));
    EXPECT_EQ(proc::findByName("VtProbe"), std::vector<pid_t>{}) << "a prefix is not the name";

    EXPECT_EQ(proc::killByName(desktopName), 1);
    // A child ended by a signal answers 128 plus its number, here 128 + 15 = 143.
    EXPECT_EQ(proc::waitForExit(pid, 10s), 128 + SIGTERM);
    EXPECT_FALSE(proc::isRunning(pid));
    EXPECT_TRUE(proc::findByName(name).empty());
    EXPECT_EQ(proc::killByName(name), 0);
}

TEST_F(ProcessTest, FindNeverAnswersTheCallingProcess) {
    // Takes the real name of the test binary, which would match if the caller were not left out.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_FALSE(contains(proc::findByName(self), getpid()));
}

TEST_F(ProcessTest, ArgumentsReachTheChildVerbatimWithoutAShell) {
    std::vector<std::string> tricky = {"$(touch pwned)", "a b", "*", "; rm -rf x", "", "\"q\""};
    std::vector<std::string> args = {"args", (dir / "args.txt").string()};
    args.insert(args.end(), tricky.begin(), tricky.end());
    // Runs in dir, so a shell that expanded the first argument would leave the file "pwned" there.
    pid_t pid = start(args, dir.path());
    ASSERT_EQ(proc::waitForExit(pid, 10s), 0);
    std::string expected;
    // The probe writes one argument per line, so the empty one must show up as an empty line.
    for (const auto& a : tricky) expected += a + "\n";
    EXPECT_EQ(vt::test::readFile(dir / "args.txt"), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    pid = start({"cwd", (dir / "cwd.txt").string()}, dir.path());
    ASSERT_EQ(proc::waitForExit(pid, 10s), 0);
    // getcwd answers a path free of symbolic links, so the folder is resolved the same way before
    // comparing.
    EXPECT_EQ(vt::test::readFile(dir / "cwd.txt"), std::filesystem::canonical(dir.path()).string());
}

TEST_F(ProcessTest, WaitAnswersTheExitCodeOrNothingWhenTheChildRunsOn) {
    EXPECT_EQ(proc::waitForExit(start({"exit", "7"}), 10s), 7);
    pid_t running = start({"wait"});
    // A zero timeout only asks and does not wait.
    EXPECT_EQ(proc::waitForExit(running, 0ms), std::nullopt);
    EXPECT_EQ(proc::waitForExit(running, 20ms), std::nullopt);
    EXPECT_TRUE(proc::isRunning(running));
    EXPECT_EQ(proc::waitForExit(1, 10s), std::nullopt) << "pid 1 is not our child";
}

TEST_F(ProcessTest, RelativeDesktopNameResolvesInTheProgramFolderOnly) {
    vt::paths::setProgramFolder(dir.path());
    auto result = proc::spawn(name + ".exe", {"exit", "3"});
    ASSERT_TRUE(result.ok()) << result.error;
    // Spawned without the start helper, which passes the full path, so the child is recorded by
    // hand for TearDown.
    started.push_back(result.pid);
    EXPECT_EQ(proc::waitForExit(result.pid, 10s), 3);

    auto missing = proc::spawn("ls", {});  // on the search path, but not in the program folder
    EXPECT_FALSE(missing.ok());
    // The error names the full path that was tried.
    EXPECT_NE(missing.error.find((dir / "ls").string()), std::string::npos) << missing.error;
}
