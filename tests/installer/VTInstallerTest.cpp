// The built VTInstaller on a private machine: its own registry, Windows folder, programs folder,
// temporary folder and runtime folder, with the stand-in installers steered per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CopyData.h"
#include "platform/Registry.h"
#include "testsupport/TestSupport.h"

// POSIX leaves the declaration of this variable to the program; start() copies the inherited
// environment from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::test::readFile;

const std::string kProduct = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltaro\\OvrinFit";
// The percentages shown when both prerequisites are missing. If they are present, the steps 4, 7,
// 20 and 25 drop out and the rest stays the same.
const std::vector<int> kFreshMachine = {2,  4,  7,  10, 15, 20, 25, 30,
                                        35, 40, 50, 55, 60, 70, 80, 100};

// Picks the runtime package by the machine's architecture, because the tests must expect the one
// the installer chooses on the computer they run on. If uname failed, the zeroed name would lead
// to the x86 package.
std::string vcRuntime() {
    utsname name{};
    uname(&name);
    std::string machine = name.machine;
    return machine == "x86_64" || machine == "ia64" ? "vcredist_x64" : "vcredist_x86";
}

// A final newline adds no empty line, so the last element is the last line really printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    vt::test::writeFile(file, content);
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"tmp", "windows", "programs", "run"}) {
            fs::create_directories(dir_ / folder);
        }
        env_ = {{"VELTARO_REGISTRY_ROOT", (dir_ / "registry").string()},
                {"VELTARO_WINDOWS_DIR", (dir_ / "windows").string()},
                {"PROGRAMFILES", (dir_ / "programs").string()},
                {"TMPDIR", (dir_ / "tmp").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"VELTARO_TIME_SCALE", "0"},
                {"VELTARO_PAYLOAD_LOG", (dir_ / "payloads.log").string()},
                {"VELTARO_PAYLOAD_FAIL", ""},
                {"VELTARO_PAYLOAD_HOLD", ""},
                {"VELTARO_PAYLOAD_HANDOFF", ""}};
    }

    // Starts the installer without waiting, so a test can act while it runs.
    void start() {
        std::vector<std::string> text;
        for (char** e = environ; *e != nullptr; ++e) {
            // Variables that env_ sets are left out of the inherited ones. With a name in the list
            // twice, it would be open which value the child sees.
            std::string entry = *e;
            if (!env_.contains(entry.substr(0, entry.find('=')))) text.push_back(entry);
        }
        for (const auto& [name, value] : env_) text.push_back(name + "=" + value);
        // The pointers refer to the strings in text, so they are taken only after the last string
        // was added; a growing vector would move them. The list must end with a null pointer.
        std::vector<char*> envp;
        for (auto& entry : text) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both outputs go to files that are truncated at each start, so after a second run they
        // hold only what that run wrote.
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "screen.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "errors.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A modifiable copy is needed because argv takes non-const pointers.
        std::string program = VT_INSTALLER;
        char* argv[] = {program.data(), nullptr};
        // An error comes back as the return value, not through errno, so rc is what gets checked.
        int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0);
    }

    // The installer's exit status, or -1 when it did not end in time.
    int wait(std::chrono::seconds limit = 120s) {
        // The steady clock is used so that a change of the system time cannot shorten or extend
        // the limit.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG makes this a poll that returns at once while the child is still running, so
            // the loop can watch the deadline.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process is collected now and its number may be reused, so TearDown must not
                // signal it.
                pid_ = -1;
                // An end by signal becomes 128 plus its number, for example 137 for SIGKILL, and
                // so differs from the -1 of a timeout.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        // pid_ is kept here, which lets TearDown end the process that is still running.
        return -1;
    }

    int run() {
        start();
        return wait();
    }

    void TearDown() override {
        // A test may stop early at a failed assertion. The child is then killed and collected
        // before its folders are given up.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::vector<std::string> screen() { return lines(readFile(dir_ / "screen.txt")); }
    std::vector<int> progress() {
        std::vector<int> values;
        for (const auto& line : screen()) {
            // Only lines ending in a percent sign count as progress. The conversion stops at the
            // sign, so "35%" gives 35.
            if (!line.empty() && line.back() == '%') values.push_back(std::stoi(line));
        }
        return values;
    }
    std::vector<std::string> payloadLog() {
        fs::path file = dir_ / "payloads.log";
        return fs::exists(file) ? lines(readFile(file)) : std::vector<std::string>{};
    }
    // Compares whole lines, so "QuessanDll finished" is not taken for "Quessan finished".
    bool logged(const std::string& line) {
        for (const auto& l : payloadLog()) {
            if (l == line) return true;
        }
        return false;
    }
    // Reads the log again every 10 ms for up to 60 seconds, which lets a test act at a known point
    // of the installation.
    bool waitForLog(const std::string& line) {
        for (auto deadline = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            if (logged(line)) return true;
        }
        return false;
    }
    std::vector<std::string> tmpEntries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / "tmp")) {
            names.push_back(e.path().filename().string());
        }
        // Directory order is unspecified, so the names are sorted. Capitals come before small
        // letters, which is why dotNetFx40 is last in a list below.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string errors() { return readFile(dir_ / "errors.txt"); }
    // What the run showed, for failure messages.
    std::string seen() {
        std::string text =
            "screen:\n" + readFile(dir_ / "screen.txt") + "errors:\n" + errors() + "installers:\n";
        for (const auto& line : payloadLog()) text += line + "\n";
        return text;
    }
    fs::path native() { return dir_ / "programs" / "OvrinFit" / "native"; }
    vt::Registry registry() { return vt::Registry(dir_ / "registry"); }
    // An empty RegAsm.exe and an empty Versions folder are enough, since the installer looks only
    // for their presence.
    void havePrerequisites() {
        writeFile(dir_ / "windows" / "Microsoft.NET" / "Framework" / "v4.0.30319" / "RegAsm.exe",
                  "");
        fs::create_directories(dir_ / "programs" / "Common Files" / "Adobe AIR" / "Versions");
    }

    vt::test::TempDir dir_;
    std::map<std::string, std::string> env_;
    // Positive only while a child is running that has not been collected.
    pid_t pid_ = -1;
};

TEST_F(Installer, FreshMachineGetsPrerequisitesDriversAndProductInOrder) {
    // Stops the test on failure, because the lines below take the first screen line without
    // checking that there is one.
    ASSERT_EQ(run(), 0) << seen();
    EXPECT_EQ(screen().front(), "OvrinFit Installer");
    EXPECT_EQ(progress(), kFreshMachine);
    // The whole log is compared, so an additional or repeated installer fails as well. "Quessan
    // finished" is written while the QuessanDll package is still running and therefore comes
    // before that package's own end.
    const std::vector<std::string> order = {
        "dotNetFx40 started",        "dotNetFx40 finished",
        "AdobeAIR started",          "AdobeAIR finished",
        vcRuntime() + " started",    vcRuntime() + " finished",
        "QuessanDll started",        "Quessan finished",
        "QuessanDll finished",       "VeltaroFit6Installer started",
        "Install OvrinFit finished", "VeltaroFit6Installer finished"};
    EXPECT_EQ(payloadLog(), order);
    EXPECT_EQ(registry().readString(kProduct, "Version"), "1.1.9");

    // The product as its install rules lay it out: programs, libraries and data, no stand-ins
    // of outside components, no test variants, no developer tools.
    for (const char* file :
         {"VeltaroFit", "OvrinFit", "Devbridge.so", "HalvikDLL.so", "Kestal6.so", "Veltaro.dat",
          "remote.dat", "Limits.xml", "LogicLayer/config", "sound/noise_l.mp3"}) {
        EXPECT_TRUE(fs::is_regular_file(native() / file)) << file;
    }
    for (const char* file : {"NoahDll.so", "ExtProgrammerNoInit.so", "vtfront", "VTInstaller"}) {
        EXPECT_FALSE(fs::exists(native() / file)) << file;
    }
    fs::path drivers = dir_ / "windows" / "QuessanDll";
    // The driver package's libraries stay in its folder; the product reaches them through links,
    // as the desktop's library search path would find them, or Devbridge could not load.
    for (const char* file : {"VeskDriver.so", "HIP32225.so", "VtBench.so", "setupapi.so"}) {
        EXPECT_TRUE(fs::is_symlink(native() / file)) << file;
        // Both paths are resolved before the comparison, so a link that points nowhere or to
        // another copy fails.
        EXPECT_TRUE(fs::equivalent(native() / file, drivers / file)) << file;
    }
    EXPECT_TRUE(fs::is_regular_file(drivers / "HIP32225.so"));
    EXPECT_TRUE(fs::is_regular_file(drivers / "VtBench.so"));
    EXPECT_FALSE(fs::exists(drivers / "ExtProgrammerNoInit.so"));
    // The unpacked installers must be gone again after a successful run.
    EXPECT_TRUE(tmpEntries().empty());

    // The installed program starts from its new folder (its libraries resolve there).
    std::string help = native().string() + "/VeltaroFit --help >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(help.c_str())), 0);
}

TEST_F(Installer, PresentPrerequisitesAreSkipped) {
    havePrerequisites();
    ASSERT_EQ(run(), 0) << seen();
    // The skipped steps leave a jump from 2 to 10 and from 15 to 30.
    EXPECT_EQ(progress(), (std::vector<int>{2, 10, 15, 30, 35, 40, 50, 55, 60, 70, 80, 100}));
    EXPECT_FALSE(logged("dotNetFx40 started"));
    EXPECT_FALSE(logged("AdobeAIR started"));
    EXPECT_TRUE(logged("VeltaroFit6Installer finished"));
}

// Each failure ends at "Install Failed" with status 1 and runs no later installer; the runtime
// installer's answer alone is not examined.
TEST_F(Installer, FailuresEndTheInstallationAndAreReported) {
    struct Case {
        std::string failing;
        std::vector<int> progress;
        int status;
        const char* notStarted;
    };
    // The progress reaches 100 after a failure too, so only the status and the last screen line
    // tell the outcomes apart. With dotNetFx40 failing it goes from 10 straight to 100.
    const std::vector<Case> cases = {
        {"dotNetFx40", {2, 4, 7, 10, 100}, 1, "AdobeAIR started"},
        {"AdobeAIR", {2, 4, 7, 10, 15, 20, 25, 30, 100}, 1, "QuessanDll started"},
        {"QuessanDll", {2, 10, 15, 30, 35, 40, 50, 100}, 1, "VeltaroFit6Installer started"},
        {"VeltaroFit6Installer", {2, 10, 15, 30, 35, 40, 50, 55, 60, 70, 80, 100}, 1, nullptr},
        {vcRuntime(), {2, 10, 15, 30, 35, 40, 50, 55, 60, 70, 80, 100}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // Removes what the previous case installed and logged. Otherwise old log lines could pass
        // for those of this run.
        fs::remove_all(dir_ / "windows");
        fs::remove_all(dir_ / "programs");
        fs::remove(dir_ / "payloads.log");
        // A prerequisite that is present is never started and so could not fail. For these two
        // cases the machine therefore stays without them.
        if (c.failing != "dotNetFx40" && c.failing != "AdobeAIR") havePrerequisites();
        env_["VELTARO_PAYLOAD_FAIL"] = c.failing;
        ASSERT_EQ(run(), c.status) << seen();
        EXPECT_EQ(progress(), c.progress);
        bool reported = screen().back() == "Install Failed";
        EXPECT_EQ(reported, c.status == 1);
        if (c.notStarted != nullptr) {
            EXPECT_FALSE(logged(c.notStarted));
        }
        // The temporary files have to be removed on the failing paths as well.
        EXPECT_TRUE(tmpEntries().empty());
    }
    // The driver package failed before the product step: the version was not recorded then.
}

TEST_F(Installer, AProductPayloadThatCannotBeWrittenFails) {
    havePrerequisites();
    auto product = fs::file_size(fs::path(VT_PAYLOAD_DIR) / "VeltaroFit6Installer");
    auto drivers = fs::file_size(fs::path(VT_PAYLOAD_DIR) / "QuessanDll");
    // Makes sure that a limit just below the product's size leaves ample room for the driver
    // package, or the run would fail at the wrong step.
    ASSERT_GT(product, drivers + 1024 * 1024);
    // The limit is inherited: the installer can write everything but the product package, the
    // largest file of the run (the driver package's own files included).
    signal(SIGXFSZ, SIG_IGN);
    {
        // One byte less than the product needs. The child inherits the limit and the ignored
        // signal, so the write returns an error instead of killing it. The block ends right after
        // the start, which keeps the limit from the test's own later writes.
        vt::test::FileSizeLimit limit(product - 1);
        start();
    }
    ASSERT_EQ(wait(), 1) << seen();
    // The steps 70 and 80 are missing here, unlike when the product installer itself fails,
    // because it was never started.
    EXPECT_EQ(progress(), (std::vector<int>{2, 10, 15, 30, 35, 40, 50, 55, 60, 100}));
    EXPECT_EQ(screen().back(), "Install Failed");
    EXPECT_FALSE(logged("VeltaroFit6Installer started"));
    EXPECT_TRUE(tmpEntries().empty());
}

TEST_F(Installer, AnAirInstallerThatHandsOverToAChildIsWaitedFor) {
    fs::path go = dir_ / "go";
    env_["VELTARO_PAYLOAD_HANDOFF"] = "AdobeAIR";
    env_["VELTARO_PAYLOAD_HOLD"] = "AdobeAIR=" + go.string();
    start();
    ASSERT_TRUE(waitForLog("AdobeAIR started"));
    std::this_thread::sleep_for(300ms);  // the first process has long ended by now
    EXPECT_FALSE(logged(vcRuntime() + " started"));
    // Creating the file releases the waiting child.
    writeFile(go, "");
    ASSERT_EQ(wait(), 0) << seen();
    EXPECT_EQ(progress(), kFreshMachine);
    // The log is read once, because the two iterators can be compared only within the same vector.
    auto log = payloadLog();
    auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line); };
    EXPECT_LT(at("AdobeAIR finished"), at(vcRuntime() + " started"));
}

// The old installation is in the folder that the new one goes to, so a file known only to the old
// one is needed to tell removal from overwriting.
TEST_F(Installer, AnOldProductFolderUnderTheLocationSubKeyIsReplaced) {
    havePrerequisites();
    fs::path old = dir_ / "programs" / "OvrinFit";
    writeFile(old / "native" / "VeltaroFit", "old program");
    writeFile(old / "native" / "old-only.dat", "old");
    writeFile(dir_ / "Documents" / "OvrinFit" / "letter.txt", "mine");
    // Without this sub-key the location would be ignored and the old folder kept.
    registry().createKey(kProduct + "\\Location");
    registry().writeString(kProduct, "Location", old.string());
    ASSERT_EQ(run(), 0) << seen();
    EXPECT_FALSE(fs::exists(old / "native" / "old-only.dat"));
    // The old program was 11 bytes long, so a larger size shows that the new one took its place.
    EXPECT_GT(fs::file_size(old / "native" / "VeltaroFit"), 1000u);

    // A location that is no installed product folder is kept, and the run still succeeds.
    registry().writeString(kProduct, "Location", (dir_ / "Documents" / "OvrinFit").string());
    // The sub-key still exists from the first run. The folder has the right name but no program
    // inside, which is why it is kept and reported.
    ASSERT_EQ(run(), 0) << seen();
    EXPECT_EQ(readFile(dir_ / "Documents" / "OvrinFit" / "letter.txt"), "mine");
    EXPECT_NE(errors().find("kept"), std::string::npos);
}

// The names of the unpacked installers are already taken, once by a runnable script and twice by
// links. The installation has to succeed without using any of them.
TEST_F(Installer, FilesPlantedInTheTemporaryFolderAreNeitherRunNorWrittenThrough) {
    // If this script were run instead of the real package, it would leave the file "ran" behind.
    writeFile(dir_ / "tmp" / "dotNetFx40",
              "#!/bin/sh\ntouch \"" + (dir_ / "ran").string() + "\"\n");
    fs::permissions(dir_ / "tmp" / "dotNetFx40", fs::perms::owner_all);
    writeFile(dir_ / "target.txt", "original");
    fs::create_symlink(dir_ / "target.txt", dir_ / "tmp" / "AdobeAIR");
    fs::create_symlink(dir_ / "target.txt", dir_ / "tmp" / "VeltaroFit6Installer");
    ASSERT_EQ(run(), 0) << seen();
    EXPECT_EQ(progress(), kFreshMachine);
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
    EXPECT_EQ(readFile(dir_ / "target.txt"), "original");
    // Exactly the three planted entries remain: the installer removes its own files but not those
    // of others.
    EXPECT_EQ(tmpEntries(),
              (std::vector<std::string>{"AdobeAIR", "VeltaroFit6Installer", "dotNetFx40"}));
}

TEST_F(Installer, CopyData200FromAnotherProcessEndsIt) {
    fs::path go = dir_ / "go";
    // Holds the first installer, so the message arrives while the installation is certainly under
    // way.
    env_["VELTARO_PAYLOAD_HOLD"] = "dotNetFx40=" + go.string();
    start();
    ASSERT_TRUE(waitForLog("dotNetFx40 started"));
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string savedRuntime = saved ? saved : "";
    // The sender finds the receiver through the runtime folder, so this process has to use the
    // child's folder for the call. The old value is put back right afterwards for the other tests.
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    bool sent = vt::sendCopyData("TForm1", "OvrinFit Installer", 200, "");
    if (saved) {
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(wait(30s), 1) << seen();  // ended before the installation finished
    EXPECT_EQ(progress(), (std::vector<int>{2, 4, 7}));
    EXPECT_TRUE(tmpEntries().empty());
    writeFile(go, "");
    EXPECT_TRUE(waitForLog("dotNetFx40 finished"));
    EXPECT_FALSE(logged("AdobeAIR started"));
}

}  // namespace
