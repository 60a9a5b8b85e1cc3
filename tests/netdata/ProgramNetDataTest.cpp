// The program's own net-database client: created by the start-up from "Veltaro.dat", reached
// through the action table, and its mail settings honoured by both builds.
#include "NetDbServer.h"
#include "ProgramFixture.h"
#include "SmtpSink.h"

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

}  // namespace
}  // namespace vt::test
