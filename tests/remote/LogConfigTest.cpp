// The remote log sink and the remote configuration.
#include <gtest/gtest.h>

#include <regex>

#include "RemoteTestSupport.h"
#include "logiclayer/TMemo.h"
#include "logiclayer/unConfig.h"
#include "logiclayer/unLog.h"
#include "platform/Paths.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Lays out a folder A with the program folder B inside it, because the client looks for
// video/config.xml one level above the program folder. The program folder is a setting of the
// whole process, so TearDown clears it for the tests that follow.
class RemoteConfig : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program_);
        vt::paths::setProgramFolder(program_);
    }
    void TearDown() override { vt::paths::setProgramFolder({}); }
    // Call it before creating the TCfgInfo whose mode or values should come from the file, since
    // the XML is parsed while that object is created.
    void WriteConfigXml(const std::string& body) {
        fs::create_directories(root_ / "video");
        vt::test::writeFile(root_ / "video" / "config.xml", body);
    }

    // The paths are built from one another, so their order of declaration matters.
    vt::test::TempDir dir_;
    fs::path root_ = dir_ / "A";
    fs::path program_ = root_ / "B";
    fs::path ini_ = program_ / "remote.dat";
};

TEST_F(RemoteConfig, MissingKeysReadEmptyAndMinusOneAndTheFileIsCreated) {
    TCfgInfo cfg(ini_);
    EXPECT_TRUE(fs::exists(ini_));
    EXPECT_FALSE(cfg.XmlMode);
    // The path is worked out even when no such file exists; XmlMode tells whether there is one.
    EXPECT_EQ(cfg.XmlPath, root_ / "video" / "config.xml");
    EXPECT_EQ(cfg.ReadString("Client", "ServerIP"), "");
    EXPECT_EQ(cfg.ReadInteger("Client", "ServerPort"), -1);
    EXPECT_EQ(cfg.ReadXmlValue("username"), "");
    cfg.WriteString("Client", "Call", "Wen");
    // A second object has to read the value from disk, and the other spelling shows that section
    // and key ignore case.
    EXPECT_EQ(TCfgInfo(ini_).ReadString("client", "CALL"), "Wen");
}

TEST_F(RemoteConfig, XmlModeFollowsConfigXmlAboveTheProgramFolder) {
    // In the program's own folder it does not count.
    fs::create_directories(program_ / "video");
    vt::test::writeFile(program_ / "video" / "config.xml",
                        "<config><username>x</username></config>");
    EXPECT_FALSE(TCfgInfo(ini_).XmlMode);

    WriteConfigXml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<config><username>听力 Lab</username><empty/></config>");
    TCfgInfo cfg(ini_);
    EXPECT_TRUE(cfg.XmlMode);
    EXPECT_EQ(cfg.ReadXmlValue("username"), "听力 Lab");
    // An empty element and a missing one read the same, so a caller cannot tell them apart.
    EXPECT_EQ(cfg.ReadXmlValue("empty"), "");
    EXPECT_EQ(cfg.ReadXmlValue("appServer"), "");
}

TEST_F(RemoteConfig, WriteXmlValueSetsOrCreatesTheElementAndSaves) {
    WriteConfigXml("<config><username>old</username></config>");
    {
        // This object is gone before the values are read again, so they must have reached the
        // file.
        TCfgInfo cfg(ini_);
        cfg.WriteXmlValue("username", "R&D <2>");
        cfg.WriteXmlValue("appServer", "127.0.0.1:8080");
    }
    TCfgInfo again(ini_);
    EXPECT_EQ(again.ReadXmlValue("username"), "R&D <2>");
    EXPECT_EQ(again.ReadXmlValue("appServer"), "127.0.0.1:8080");
    std::string saved = vt::test::readFile(root_ / "video" / "config.xml");
    // The file has to carry the markup characters escaped, or the next create could not parse it.
    EXPECT_NE(saved.find("R&amp;D &lt;2&gt;"), std::string::npos) << saved;
}

TEST_F(RemoteConfig, AConfigXmlThatDoesNotParseFailsTheCreate) {
    WriteConfigXml("<config><username>");
    EXPECT_THROW(TCfgInfo cfg(ini_), std::exception);
}

// Gives the logs a folder of their own; File() returns everything written to remote.log there so
// far.
class RemoteLog : public ::testing::Test {
protected:
    vt::test::ManualTimers clock_;
    vt::test::TempDir dir_;
    std::string File() { return vt::test::readFile(dir_ / "remote.log"); }
};

TEST_F(RemoteLog, LinesAreStampedWithDateAndTime) {
    TIOer log(nullptr, dir_.path());
    log.ToContainer = false;
    log.Log("Create Client...");
    // regex_match must cover the whole file, so this also proves that there is just one line and
    // that it ends in CR LF.
    EXPECT_TRUE(std::regex_match(
        File(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Create Client\.\.\.\r\n)")))
        << File();
    log.Timestamp = false;
    log.Separated = true;
    log.Log("two");
    // The line break right before "two" shows that the stamp is gone. The separator is a row of 63
    // equals signs.
    EXPECT_NE(File().find("\r\ntwo\r\n" + std::string(63, '=') + "\r\n"), std::string::npos);
}

TEST_F(RemoteLog, WithoutTheContainerTheFileAndOnLogStillGetEveryLine) {
    TMemo memo;
    TIOer log(&memo, dir_.path());
    log.Timestamp = false;
    std::vector<std::string> seen;
    log.OnLog = [&](const std::string& line) { seen.push_back(line); };
    log.ToContainer = false;
    log.Log("a");
    // A direct call returns -1 when the container is off and goes no further: neither the file nor
    // OnLog sees "b".
    EXPECT_EQ(log.AddToContainer("b", 0), -1);
    EXPECT_TRUE(memo.Lines().empty());
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
    EXPECT_EQ(File(), "a\r\n");
}

TEST_F(RemoteLog, TheContainerIsClearedWhenItReachesMaxLines) {
    TMemo memo;
    // With an empty folder the log keeps no file, which is why LogFile() is null at the end.
    TIOer log(&memo, {});
    log.Timestamp = false;
    for (int i = 0; i < 1000; ++i) log.Log(std::to_string(i));
    EXPECT_EQ(memo.Lines().size(), 1000u);
    // The result is the index the line got (0 to 999 were taken), although the memo is empty by
    // the time the call returns.
    EXPECT_EQ(log.AddToContainer("1000", 0), 1000);
    EXPECT_TRUE(memo.Lines().empty()) << "the 1001st line clears it, itself included";
    log.Log("next");
    EXPECT_EQ(memo.Lines(), std::deque<std::string>{"next"});
    EXPECT_EQ(log.LogFile(), nullptr);
}

TEST_F(RemoteLog, AFolderThatCannotBeMadeFailsTheCreate) {
    // A plain file sits where a parent folder would be needed, so the folder cannot be made.
    vt::test::writeFile(dir_ / "file", "x");
    try {
        TIOer log(nullptr, dir_ / "file" / "sub");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "错误的路径，日志类对象不能被创建");
    }
    // Both missing levels are created, and the log file exists before the first line is logged.
    TIOer made(nullptr, dir_ / "new" / "folder");
    EXPECT_TRUE(fs::exists(dir_ / "new" / "folder" / "remote.log"));
}

}  // namespace
