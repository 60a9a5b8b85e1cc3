/*
 * Drives the host actions from request to reply and checks what they leave behind on disk, in the
 * registry and in started programs. Each test gets a temporary install root, and the program's
 * globals and the registry are pointed into it before the first request. A request goes to a real
 * transaction as JSON text, and both reply routes feed one list from which the last result is
 * read. Programs that would be started are replaced by shell scripts that write down their
 * arguments, so a test waits for that file, or pauses briefly and checks that it is absent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "logiclayer/Startup.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unHostServices.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/Registry.h"
#include "testsupport/TestSupport.h"

using vt::logic::Json;

namespace {

// An install root with the program folder "bin" in it, a private registry, and a transaction
// with every action registered whose replies are collected.
class HostServices : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ / "bin");
        InstallRoot = root_.path();
        ExeFolder = root_ / "bin";
        SetLogFile(root_ / "log.txt");
        setenv("VELTARO_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        ProductKeyName = "VeltaroFit6EN";
        FrontEndProgram = "Front.exe";
        RequestQueue.clear();
        RequestBusy = false;
        RequestState = -1;
        RemoteMode = false;
        vt::logic::RegisterActions(transaction_);
        // The kill action ends in this hook, so it is counted here instead of stopping the test
        // process.
        transaction_.OnKill = [this] { ++kills_; };
        // Both routes fill the same list, so a test need not know which of them carried the
        // answer.
        transaction_.SetReplyRoutes(
            {[this](std::string text) { replies_.push_back(Json::parse(text)); },
             [this](const std::string& text, int) { replies_.push_back(Json::parse(text)); }});
    }
    void TearDown() override {
        // Moves the log off the temporary folder while that folder still exists; the members are
        // destroyed only after TearDown.
        SetLogFile({});
        unsetenv("VELTARO_REGISTRY_ROOT");
    }

    // Returns the result of the last reply, or null when there was none, which is how tests
    // recognise a request that got no answer. Replies are read right after Submit, so they must
    // have arrived by the time it returns.
    Json run(const std::string& action, Json params, bool fromPeer = false) {
        replies_.clear();
        Json request{{"action", action}, {"session", "s"}, {"params", std::move(params)}};
        transaction_.Submit(request.dump(), fromPeer);
        return replies_.empty() ? Json() : replies_.back()["result"];
    }

    // A stand-in program that writes its arguments, one a line, to `out`; the file appears
    // whole (renamed into place), so a reader never sees it half written.
    void writeRecorder(const std::filesystem::path& program, const std::filesystem::path& out) {
        // The single quotes keep a path with blanks in one piece for the shell. The path itself
        // must not contain a single quote.
        const std::string file = "'" + out.string() + "'";
        vt::test::writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + file +
                                         ".part && mv " + file + ".part " + file + "\n");
        chmod(program.c_str(), 0755);
    }
    // Polls because the program runs on its own after the reply. After 60 seconds it gives a text
    // that no recorder writes, so a program that did not start differs from one started without
    // arguments, whose file is empty.
    std::string waitForFile(const std::filesystem::path& file) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::filesystem::exists(file) ? vt::test::readFile(file)
                                             : std::string("<not started>");
    }

    vt::test::TempDir root_;
    TMemo memo_;
    // Declared after the memo whose address it takes, so it is built later and destroyed earlier.
    TAnalysisTransaction transaction_{&memo_};
    std::vector<Json> replies_;
    int kills_ = 0;
};

TEST_F(HostServices, UpdaterGetsAnArgumentVectorAndTheRegistryTheProgramPath) {
    vt::Registry registry;
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltaro\\VeltaroFit6EN";
    // The key has to exist beforehand, because an update does not create it.
    registry.createKey(key);
    writeRecorder(ExeFolder / "VTUpdate", root_ / "args");

    Json result = run("update", Json::array({{{"mode", 1}, {"name", "Ovrin Fit.exe"}}}));
    EXPECT_EQ(result, (Json{{"mode", 2}, {"success", true}}));
    // The updater gets three arguments, and the blank inside the program name must not make a
    // fourth.
    EXPECT_EQ(waitForFile(root_ / "args"), "u\nOvrin Fit.exe\nname\n")
        << "one argument per item, never split";
    EXPECT_EQ(registry.readString(key, "ProgName"), (InstallRoot / "Ovrin Fit.exe").string());
    EXPECT_EQ(FrontEndProgram, "Ovrin Fit.exe");
}

TEST_F(HostServices, UpdateModeZeroFollowsTheUpgradeSetting) {
    // Mode 0 takes its value from the Upgrade setting, so the reply carries 3. It succeeds
    // although no updater has been put in the folder yet.
    vt::test::writeFile(ExeFolder / "Veltaro.dat", "[System]\nUpgrade=3\n");
    EXPECT_EQ(run("update", Json::array({{{"mode", 0}, {"name", "a.exe"}}})),
              (Json{{"mode", 3}, {"success", true}}));

    vt::test::writeFile(ExeFolder / "Veltaro.dat", "[System]\nUpgrade=0\n");
    // A missing mode counts as 0, and the setting is now 0 as well. This case does need the
    // updater, so the same request fails before the script is written and succeeds after it.
    EXPECT_EQ(run("update", Json::array({Json::object()})), (Json{{"mode", 0}, {"success", false}}))
        << "no updater program";
    writeRecorder(ExeFolder / "VTUpdate", root_ / "args");
    EXPECT_EQ(run("update", Json::array({{{"name", "a.exe"}}})),
              (Json{{"mode", 0}, {"success", true}}));
    EXPECT_EQ(waitForFile(root_ / "args"), "d\n");
    EXPECT_FALSE(vt::Registry().keyExists("HKLM\\SOFTWARE\\Veltaro\\VeltaroFit6EN"))
        << "the key is never created";
}

TEST_F(HostServices, UpdateRefusesANameThatLeavesTheInstallRoot) {
    writeRecorder(ExeFolder / "VTUpdate", root_ / "args");
    // Covers a parent folder, an absolute path, a drive letter, a path that goes down one level
    // and up two with backslashes, and a quote character.
    for (const char* name :
         {"../evil.exe", "/bin/evil", "C:\\evil.exe", "a\\..\\..\\x", "q\"uote.exe"}) {
        EXPECT_EQ(run("update", Json::array({{{"mode", 1}, {"name", name}}})),
                  (Json{{"success", false}}))
            << name;
        EXPECT_EQ(FrontEndProgram, "Front.exe") << name;
    }
    // The reply alone would not show that nothing was started, so a wrongly started script gets a
    // moment to write its file.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(root_ / "args"));
}

TEST_F(HostServices, AnUnreadableModeFallsBackToTheDownloadCheckAndKeepsTheProgramName) {
    vt::test::writeFile(ExeFolder / "Veltaro.dat", "[System]\nUpgrade=3\n");
    // A number too large for an integer, a text and an array: each is handled like mode 0, which
    // the setting turns into 3. Unlike with mode 1, the name is not taken over.
    for (const Json& mode : {Json(1e20), Json("x"), Json::array()}) {
        EXPECT_EQ(run("update", Json::array({{{"mode", mode}, {"name", "a.exe"}}})),
                  (Json{{"mode", 3}, {"success", true}}))
            << mode;
        EXPECT_EQ(FrontEndProgram, "Front.exe") << mode;
    }
}

TEST_F(HostServices, CopyfileCopiesIntoTheInstallRootAndRefusesEscapes) {
    vt::test::writeFile(root_ / "source.txt", "payload");
    std::filesystem::create_directories(InstallRoot / "sub");
    // A backslash in the target separates folders here too: the copy ends up in the folder sub,
    // not in a file with a backslash in its name.
    EXPECT_EQ(run("copyfile", Json::array({{{"fromfile", (root_ / "source.txt").string()},
                                            {"tofile", "sub\\a.txt"}}})),
              (Json{{"success", true}}));
    EXPECT_EQ(vt::test::readFile(InstallRoot / "sub" / "a.txt"), "payload");

    EXPECT_EQ(run("copyfile",
                  Json::array({{{"fromfile", (root_ / "none").string()}, {"tofile", "b.txt"}}})),
              (Json{{"success", false}}));

    // The two paths differ as text but name the same file, so comparing strings would not be
    // enough.
    EXPECT_EQ(run("copyfile", Json::array({{{"fromfile", (InstallRoot / "sub" / "a.txt").string()},
                                            {"tofile", "sub/./a.txt"}}})),
              (Json{{"success", false}}));
    EXPECT_EQ(vt::test::readFile(InstallRoot / "sub" / "a.txt"), "payload")
        << "copying a file onto itself must not empty it";

    vt::test::TempDir outside;
    // The path link/x.txt stays inside the root as text and leaves it only when the link is
    // followed, so the check has to resolve folders.
    std::filesystem::create_directory_symlink(outside.path(), InstallRoot / "link");
    for (std::string to : {"..\\x.txt", "sub/../../x.txt", "/tmp/x.txt", "\\x.txt", "C:\\x.txt",
                           "c:x.txt", "link/x.txt"}) {
        EXPECT_EQ(
            run("copyfile",
                Json::array({{{"fromfile", (root_ / "source.txt").string()}, {"tofile", to}}})),
            (Json{{"success", false}}))
            << to;
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "x.txt"));
}

TEST_F(HostServices, CopyfileNeverWritesThroughALink) {
    vt::test::writeFile(root_ / "source.txt", "payload");
    vt::test::TempDir outside;
    vt::test::writeFile(outside / "kept.txt", "kept");
    std::filesystem::create_directories(InstallRoot / "sub");
    // The link's target does not exist, so a plain existence test finds nothing there, while
    // opening the link for writing would create the file outside.
    std::filesystem::create_symlink(outside / "new.txt", InstallRoot / "dangling");
    std::filesystem::create_symlink(outside / "kept.txt", InstallRoot / "sub" / "existing");
    // This link stays within the install root and is refused as well: what counts is that the
    // target is a link, not where it leads.
    std::filesystem::create_symlink(root_ / "source.txt", InstallRoot / "inside");
    for (const char* to : {"dangling", "sub\\existing", "inside"}) {
        EXPECT_EQ(
            run("copyfile",
                Json::array({{{"fromfile", (root_ / "source.txt").string()}, {"tofile", to}}})),
            (Json{{"success", false}}))
            << to;
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "new.txt"));
    EXPECT_EQ(vt::test::readFile(outside / "kept.txt"), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(InstallRoot / "dangling"));
}

TEST_F(HostServices, CopyfileReadsOnlyRegularFilesAndAFailedCopyKeepsTheTarget) {
    // Opening a pipe that nobody writes to would block, and /dev/zero has no end, so the kind of
    // file must be known before any reading starts.
    const std::filesystem::path fifo = root_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(root_ / "folder");
    vt::test::writeFile(InstallRoot / "target.txt", "old");
    for (const std::filesystem::path& from :
         {fifo, std::filesystem::path("/dev/zero"), root_ / "folder", root_ / "missing"}) {
        EXPECT_EQ(
            run("copyfile", Json::array({{{"fromfile", from.string()}, {"tofile", "target.txt"}}})),
            (Json{{"success", false}}))
            << from;
        EXPECT_EQ(vt::test::readFile(InstallRoot / "target.txt"), "old") << from;
    }
    // A read-only target is refused; a writable one is replaced and keeps its permissions.
    vt::test::writeFile(root_ / "source.txt", "new");
    const auto copy = [&] {
        return run("copyfile", Json::array({{{"fromfile", (root_ / "source.txt").string()},
                                             {"tofile", "target.txt"}}}));
    };
    // The file's own permission decides, even though the folder would allow it to be replaced.
    chmod((InstallRoot / "target.txt").c_str(), 0444);
    EXPECT_EQ(copy(), (Json{{"success", false}}));
    EXPECT_EQ(vt::test::readFile(InstallRoot / "target.txt"), "old");
    chmod((InstallRoot / "target.txt").c_str(), 0640);
    EXPECT_EQ(copy(), (Json{{"success", true}}));
    EXPECT_EQ(vt::test::readFile(InstallRoot / "target.txt"), "new");
    struct stat info {};
    ASSERT_EQ(stat((InstallRoot / "target.txt").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions, which must still be the 0640
    // set before the copy.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A name with a leading dot would be a temporary file left behind by one of the copies, failed
    // or not.
    for (const auto& entry : std::filesystem::directory_iterator(InstallRoot))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "debris: " << entry.path();
}

TEST_F(HostServices, KeyboardProgramComesFromTheSettingsAndHideAlwaysSucceeds) {
    // There is no settings file yet, so the built-in default is used.
    EXPECT_EQ(vt::logic::KeyboardProgram(),
              std::filesystem::path(vt::logic::DefaultKeyboardProgram));
    vt::test::writeFile(ExeFolder / "Veltaro.dat",
                        "[System]\nKeyboard=" + (root_ / "osk").string() + "\n");
    EXPECT_EQ(run("showkeyboard", Json::array({{{"tabType", 1}}})), (Json{{"success", false}}))
        << "no such program";
    writeRecorder(root_ / "osk", root_ / "started");
    EXPECT_EQ(run("showkeyboard", Json::array({Json::object()})), (Json{{"success", true}}));
    // An empty file means that the keyboard program ran and was given no arguments.
    EXPECT_EQ(waitForFile(root_ / "started"), "");
    EXPECT_EQ(run("hidekeyboard", Json::array()), (Json{{"success", true}}));
}

TEST_F(HostServices, SysInfoAnswersTheSystemWordSize) {
    Json result = run("getSysInfo", Json::array());
    EXPECT_EQ(result["success"], true);
    // A 64-bit process can only run on a 64-bit system. A 32-bit one may run on either and has to
    // ask.
    EXPECT_EQ(result["sysbit"], sizeof(void*) == 8 ? 64 : (IsWin64() ? 64 : 32));
}

// The updater and the source file are in place, so the requests could succeed if they came from
// the local side. The refusals therefore depend on the origin alone.
TEST_F(HostServices, RemotePeerMayNotRunHostActionsOrKill) {
    writeRecorder(ExeFolder / "VTUpdate", root_ / "args");
    vt::test::writeFile(root_ / "source.txt", "payload");
    EXPECT_EQ(run("update", Json::array({{{"mode", 1}, {"name", "x.exe"}}}), true),
              (Json{{"success", false}}));
    EXPECT_EQ(
        run("copyfile",
            Json::array({{{"fromfile", (root_ / "source.txt").string()}, {"tofile", "c.txt"}}}),
            true),
        (Json{{"success", false}}));
    EXPECT_EQ(run("getSysInfo", Json::array(), true), (Json{{"success", false}}));
    // These two get no reply at all, while the actions above are answered with a failure.
    EXPECT_TRUE(run("kill", Json::array(), true).is_null());
    EXPECT_TRUE(run("executefile", Json::array(), true).is_null());
    EXPECT_EQ(kills_, 0);
    EXPECT_FALSE(std::filesystem::exists(InstallRoot / "c.txt"));
    EXPECT_EQ(FrontEndProgram, "Front.exe");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(root_ / "args"));

    // The same requests from the local front end run.
    run("kill", Json::array());
    // Exactly one kill is counted, so the remote request added none, not even late.
    EXPECT_EQ(kills_, 1);
    EXPECT_EQ(run("getSysInfo", Json::array())["success"], true);
}

}  // namespace
