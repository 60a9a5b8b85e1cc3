// The program's own net-database client: created by the start-up from "Veltaro.dat", reached
// through the action table, and its mail settings honoured by both builds.
#include <signal.h>

#include <cstdio>

#include "NetDbServer.h"
#include "ProgramFixture.h"
#include "SmtpSink.h"
#include "platform/CopyData.h"
#include "platform/Process.h"

namespace vt::test {
namespace {

class NetDataProgram : public Program {
protected:
    void SetUp() override {
        Program::SetUp();
        setenv("VELTARO_NETWORK", "online", 1);
        server_.Start();
        sink_.RequireLogin("clinic", "pw-Xq7");
        sink_.Start();
        vt::IniFile ini(folder_ / "Veltaro.dat");
        ini.writeString("NetDatabase", "URL", server_.BaseURL());
        ini.writeString("NetDatabase", "KioskURL", server_.KioskURL());
    }
    void TearDown() override {
        unsetenv("VELTARO_NETWORK");
        Program::TearDown();
    }

    void ConfigureMail() {
        vt::IniFile ini(folder_ / "Veltaro.dat");
        ini.writeString("Mail", "Host", "127.0.0.1");
        ini.writeInteger("Mail", "Port", sink_.Port());
        ini.writeString("Mail", "From", "clinic@veltaro.test");
        ini.writeString("Mail", "User", "clinic");
        ini.writeString("Mail", "Password", "pw-Xq7");
    }

    vt::outside::NetDbServer server_;
    vt::outside::SmtpSink sink_;
};

TEST_F(NetDataProgram, RecordActionsReachTheConfiguredServiceAndMailNeedsASender) {
    server_.AddRecord("customer", {{"name", "Ann"}});
    start();
    Json reply = ask(request("LOADCUSTOMER", "s1", R"({"name":"Ann"})"));
    EXPECT_EQ(reply["session"], "s1");
    EXPECT_EQ(reply["result"]["success"], true);
    EXPECT_EQ(reply["total"], "1");
    EXPECT_EQ(ask(request("uploadUsersData", "s2", R"({"data":{"name":"K"}})"))["success"], true);
    EXPECT_EQ(ask(request("sendemail", "s3", R"({"email":"a@b.test","msg":"m"})"))["result"],
              Json::parse(R"({"success":false,"data":"NOTSUPPORT_MAIL"})"));
    EXPECT_EQ(ask(request("printResult", "s4", R"({"content":"x"})"))["result"]["success"], false);
    EXPECT_EQ(server_.Requests().size(), 2u);
    EXPECT_EQ(closeAndWait(), 0);
}

TEST_F(NetDataProgram, GetDataExcelOpensTheKioskPageOrSaysItCouldNot) {
    setenv("VELTARO_NAVIGATOR_LOG", (dir_ / "navigated.txt").c_str(), 1);
    start();
    EXPECT_EQ(ask(request("getDataExcel", "s1"))["success"], true);
    EXPECT_NE(readFile(dir_ / "navigated.txt").find(server_.KioskURL() + "getexcel.php"),
              std::string::npos);
    EXPECT_EQ(closeAndWait(), 0);
    // A browser log that cannot be written stands for a browser that cannot start.
    setenv("VELTARO_NAVIGATOR_LOG", (dir_ / "no-such-folder" / "navigated.txt").c_str(), 1);
    start();
    EXPECT_EQ(ask(request("getDataExcel", "s2"))["success"], false);
    EXPECT_EQ(closeAndWait(), 0);
    unsetenv("VELTARO_NAVIGATOR_LOG");
}

TEST_F(NetDataProgram, BothBuildsSendMailThroughTheConfiguredAccount) {
    ConfigureMail();
    for (const char* program : {"VeltaroFit", "OvrinFit"}) {
        SCOPED_TRACE(program);
        std::size_t before = sink_.Mails().size();
        start(program);
        ask(request("setmailbox", "s1", R"({"email":"box@clinic.test"})"));
        EXPECT_EQ(
            ask(request(
                "sendemail", "s2",
                R"({"email":"wang@patient.test","name":"Wang","msg":"m","title":"t"})"))["result"]
                                                                                        ["success"],
            true);
        EXPECT_TRUE(sink_.WaitForMails(before + 2, 20s));
        EXPECT_EQ(closeAndWait(), 0);
        auto mails = sink_.Mails();
        ASSERT_EQ(mails.size(), before + 2);
        EXPECT_EQ(mails.back().Body(), std::string(program) == "OvrinFit"
                                           ? "wang@patient.test    m"
                                           : "Wang<wang@patient.test>    m");
        EXPECT_EQ(log().find("pw-Xq7"), std::string::npos);
    }
}

// The smtpsink program as a developer runs it: its printed lines go into Veltaro.dat as they
// stand, and what it took is read from its output once it is interrupted.
class HandRunSink {
public:
    HandRunSink() {
        const std::string command =
            "echo $$; exec " + (vt::test::binDir() / "smtpsink").string() + " 0 2>&1";
        pipe_ = popen(command.c_str(), "r");
        EXPECT_NE(pipe_, nullptr);
        pid_ = std::stoi(line());
        if (line() != "[Mail]") ADD_FAILURE() << "smtpsink printed no [Mail] section first";
        while (true) {
            std::string text = line();
            auto equals = text.find('=');
            if (equals == std::string::npos) break;
            settings_.emplace_back(text.substr(0, equals), text.substr(equals + 1));
            if (text.rfind("From=", 0) == 0 || settings_.size() == 5) break;
        }
    }
    ~HandRunSink() {
        if (pipe_ != nullptr) {
            ::kill(pid_, SIGINT);
            pclose(pipe_);
        }
    }
    // Writes the printed lines into the [Mail] section, leaving out `skip`.
    void writeTo(const fs::path& file, const std::string& skip = "") const {
        vt::IniFile ini(file);
        for (const auto& [key, value] : settings_) {
            if (key != skip) ini.writeString("Mail", key, value);
        }
    }
    // Interrupts the sink and answers what it printed of the mails it took.
    std::string finish() {
        ::kill(pid_, SIGINT);
        std::string rest;
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe_)) rest.append(buffer, n);
        pclose(pipe_);
        pipe_ = nullptr;
        return rest;
    }

private:
    std::string line() {
        char buffer[512] = {};
        if (pipe_ == nullptr || fgets(buffer, sizeof buffer, pipe_) == nullptr) return {};
        std::string text = buffer;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    FILE* pipe_ = nullptr;
    pid_t pid_ = -1;
    std::vector<std::pair<std::string, std::string>> settings_;
};

TEST_F(NetDataProgram, TheLinesSmtpsinkPrintsAreAWorkingSettingAndNoSenderIsRefusedAtOnce) {
    {
        HandRunSink sink;
        sink.writeTo(folder_ / "Veltaro.dat");
        start();
        EXPECT_EQ(ask(request("sendemail", "s1",
                              R"({"email":"a@b.test","name":"A","msg":"m"})"))["result"]["success"],
                  true);
        // The mail record is posted after the mail went out.
        for (int i = 0; i < 2000 && server_.Records("email").empty(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(closeAndWait(), 0);
        std::string taken = sink.finish();
        EXPECT_NE(taken.find(" to a@b.test"), std::string::npos) << taken << log();
    }
    // The same lines without a sender: refused in the reply, and the cause is in the log.
    HandRunSink sink;
    sink.writeTo(folder_ / "Veltaro.dat", "From");
    vt::IniFile(folder_ / "Veltaro.dat").writeString("Mail", "From", "");
    start();
    Json result = ask(request("sendemail", "s2", R"({"email":"a@b.test","msg":"m"})"))["result"];
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["data"], "NOTSUPPORT_MAIL");
    EXPECT_NE(result.value("error", "").find("no sender address"), std::string::npos) << result;
    EXPECT_EQ(closeAndWait(), 0);
    EXPECT_NE(log().find("mail is off: [Mail] has no sender address"), std::string::npos) << log();
    EXPECT_EQ(sink.finish().find("from "), std::string::npos) << "a mail went out";
}

// Starts a copy of the printing program under `name`, its window in `runtime`, and (when
// `waitForWindow`) waits until the window takes messages.
pid_t startPrinter(const fs::path& folder, const std::string& name, const fs::path& runtime,
                   const fs::path& output, bool waitForWindow = true) {
    fs::create_directories(folder);
    fs::create_directories(runtime);
    fs::copy_file(VT_PRENDIX, folder / name);
    const std::string previous = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto started = vt::process::spawn(folder / name, {output.string()});
    auto window = vt::copyDataEndpoint("", "Prendix");
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    EXPECT_TRUE(started.ok()) << started.error;
    if (!waitForWindow) return started.pid;
    // A loaded machine may take long to start a program.
    for (int i = 0; i < 6000 && !fs::exists(window); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(window)) << name << " did not open its window";
    return started.pid;
}

TEST_F(NetDataProgram, AnEndingProgramEndsEveryPrendixButNotTheTestsRenamedPrinter) {
    // One under the product's name with a window elsewhere, one under a name of its own with
    // the window this program finds. Any program ending elsewhere in the suite may end the named
    // one at any time, so nothing waits for its window: it must be gone once this program ended.
    pid_t named =
        startPrinter(dir_ / "named", "Prendix", dir_ / "run-named", dir_ / "named.txt", false);
    pid_t renamed =
        startPrinter(dir_ / "renamed", "PrendixUnderTest", dir_ / "run", dir_ / "printed.txt");
    for (const char* session : {"s1", "s2"}) {
        start();
        EXPECT_EQ(
            ask(request("printResult", session, R"({"content":"page"})"))["result"]["success"],
            true);
        EXPECT_EQ(closeAndWait(), 0);
    }
    EXPECT_TRUE(vt::process::waitForExit(named, 10s).has_value())
        << "the printing program outlived the program's end";
    EXPECT_TRUE(vt::process::isRunning(renamed)) << "the test's printer was ended";
    EXPECT_EQ(readFile(dir_ / "printed.txt"), "page\npage\n");
    ::kill(renamed, SIGTERM);
    EXPECT_EQ(vt::process::waitForExit(renamed, 10s), 0);
}

}  // namespace
}  // namespace vt::test
