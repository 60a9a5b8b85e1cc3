// Mailbox and mail actions through the SMTP sink, with the mail record at the web service.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "NetDataFixture.h"
#include "SmtpSink.h"
#include "platform/IniFile.h"

namespace vt::test {
namespace {

// The sink's login, the client's settings and the log search in TearDown share this value. It must
// stay a string the log would not hold for another reason, or the search fails without cause.
constexpr const char* kPassword = "s3cret-pw";

class Mail : public NetData {
protected:
    // Configure comes last because it needs the client_ made by the base class and the port of the
    // sink.
    void SetUp() override {
        NetData::SetUp();
        sink_.RequireLogin("clinic", kPassword);
        sink_.Start();
        Configure(false);
    }
    // The log is searched last, so lines written while the mail threads end are covered too. Log()
    // reads the file in dir_, which outlives the base TearDown.
    void TearDown() override {
        NetData::TearDown();  // ends the mail threads before the sink goes
        sink_.Stop();
        if (silent_ >= 0) ::close(silent_);
        EXPECT_EQ(Log().find(kPassword), std::string::npos) << "the password is in the log";
    }

    // Writes the settings to Veltaro.dat and applies them to the current client_, so a test may
    // call it again to change them. Port 0 means the sink's own port. A client_ created later has
    // none of these settings until this runs again.
    void Configure(bool secondBuild, int port = 0, int timeoutSeconds = 5) {
        vt::IniFile ini(dir_ / "Veltaro.dat");
        ini.writeInteger("NetDatabase", "Timeout", timeoutSeconds);
        ini.writeString("Mail", "Host", "127.0.0.1");
        ini.writeInteger("Mail", "Port", port != 0 ? port : sink_.Port());
        ini.writeString("Mail", "From", "clinic@veltaro.test");
        ini.writeString("Mail", "User", "clinic");
        ini.writeString("Mail", "Password", kPassword);
        vt::logic::ConfigureNetData(*client_, ini, secondBuild);
    }

    // Waits for the mail threads before it reads the sink, since a reply to sendemail does not
    // mean the mail has gone out. A wrong count is reported but does not stop the test, so callers
    // assert the size again before they index the result.
    std::vector<vt::outside::SinkMail> Sent(std::size_t expected) {
        client_->WaitForMail();
        auto mails = sink_.Mails();
        EXPECT_EQ(mails.size(), expected);
        return mails;
    }

    // A mail server that takes connections and never speaks, in place of the sink.
    void ListenSilently() {
        silent_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(silent_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero here, so the system picks a free port, and getsockname reads it
        // back for Configure.
        ASSERT_EQ(::bind(silent_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Nothing calls accept. The system completes connections into the queue by itself, so a
        // mail thread connects and then waits for a greeting. The queue of 32 leaves room for the
        // sixteen threads of the busy test.
        ASSERT_EQ(::listen(silent_, 32), 0);
        socklen_t length = sizeof address;
        ::getsockname(silent_, reinterpret_cast<sockaddr*>(&address), &length);
        // With 600 seconds the time-out cannot end a waiting thread within a normal test run, so
        // only a stop by the client can.
        Configure(false, ntohs(address.sin_port), 600);
    }

    // Counts commands, not mentions: a command that names the address twice adds one. The tests
    // use it to count delivery attempts to a refused recipient.
    int CommandsNaming(const std::string& address) {
        int count = 0;
        for (const auto& command : sink_.Commands()) {
            if (command.find(address) != std::string::npos) ++count;
        }
        return count;
    }

    vt::outside::SmtpSink sink_;
    // Stays -1 unless ListenSilently opened a socket; TearDown closes it only then.
    int silent_ = -1;
};

TEST_F(Mail, TheMailboxIsKeptInMemoryAndWrittenToTheMailFile) {
    EXPECT_EQ(vt::logic::compactJson(Call("getmailbox", Json::object())),
              R"({"result":{"success":false}})");
    EXPECT_EQ(vt::logic::compactJson(Call("setmailbox", {{"email", "box@clinic.test"}})),
              R"({"result":{"success":true}})");
    EXPECT_EQ(vt::logic::compactJson(Call("getmailbox", Json::object())),
              R"({"result":{"success":true,"data":"box@clinic.test"}})");
    EXPECT_EQ(vt::IniFile(dir_ / "mail").readString("mail", "primail"), "box@clinic.test");
    // A new run starts without a mailbox; the file is not read back.
    client_ = std::make_unique<TNetDataOperation>(server_.BaseURL());
    // The assignment above destroyed the old client, so the global must be pointed at the new one
    // before the next Call.
    NetDataClient = client_.get();
    EXPECT_EQ(Call("getmailbox", Json::object())["result"]["success"], false);
}

TEST_F(Mail, APlainMailGoesToTheCustomerAndTheMailboxAndIsRecordedFlat) {
    Call("setmailbox", {{"email", "box@clinic.test"}});
    Json reply = Call("sendemail", {{"msg", "Line1\r\nLine2"},
                                    {"name", "Wang"},
                                    {"email", "wang@patient.test"},
                                    {"title", "听力测试结果"}});
    EXPECT_EQ(vt::logic::compactJson(reply), R"({"result":{"success":true}})");
    auto mails = Sent(2);
    ASSERT_EQ(mails.size(), 2u);
    // The order matters for the indexes: the customer's mail comes first, the mailbox copy second.
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"wang@patient.test"});
    EXPECT_EQ(mails[0].from, "clinic@veltaro.test");
    EXPECT_EQ(mails[0].user, "clinic");
    EXPECT_EQ(mails[0].Subject(), "听力测试结果");
    EXPECT_EQ(mails[0].Header("To"), "\"Wang\" <wang@patient.test>");
    EXPECT_EQ(mails[0].Body(), "Line1\r\nLine2");
    EXPECT_NE(mails[0].TextPart().Header("Content-Type").find("text/plain"), std::string::npos);
    EXPECT_EQ(mails[1].recipients, std::vector<std::string>{"box@clinic.test"});
    EXPECT_EQ(mails[1].Header("To"), "<box@clinic.test>")
        << "the customer's name on the clinic's copy";
    // Only the mailbox copy carries the customer's name and address, followed by four spaces; the
    // customer gets the bare message.
    EXPECT_EQ(mails[1].Body(), "Wang<wang@patient.test>    Line1\r\nLine2");

    auto records = server_.Records("email");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["name"], "Wang");
    EXPECT_EQ(records[0]["email"], "wang@patient.test");
    // The record holds the text of the mailbox copy, with CR and LF each turned into a space:
    // "Line1\r\nLine2" becomes "Line1  Line2" with two spaces.
    EXPECT_EQ(records[0]["msg"], "Wang<wang@patient.test>    Line1  Line2");
    EXPECT_EQ(records[0]["memo"], "");
}

TEST_F(Mail, AnHtmlMailUsesTheHtmlSeparatorAndIsNotRecorded) {
    Call("setmailbox", {{"email", "box@clinic.test"}});
    // The request has no field for the format, so the markup in msg is what makes this an HTML
    // mail.
    Call("sendemail",
         {{"msg", "<p>Hi</p>"}, {"name", "Wang"}, {"email", "wang@patient.test"}, {"title", "t"}});
    auto mails = Sent(2);
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_NE(mails[0].TextPart().Header("Content-Type").find("text/html"), std::string::npos);
    EXPECT_EQ(mails[1].Body(), "Wang<wang@patient.test><br/><br/><p>Hi</p>");
    EXPECT_TRUE(server_.Records("email").empty());
}

TEST_F(Mail, AMailToTheOwnMailboxGoesOnceAndIsNotRecorded) {
    EXPECT_EQ(vt::logic::compactJson(Call("send2mailbox", {{"msg", "m"}, {"title", "t"}})),
              R"({"result":{"success":false,"data":"NOTSUPPORT_MAIL"}})");
    Call("setmailbox", {{"email", "box@clinic.test"}});
    EXPECT_EQ(Call("send2mailbox", {{"msg", "m"}})["result"]["success"], true);
    auto mails = Sent(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"box@clinic.test"});
    EXPECT_EQ(mails[0].Subject(), "Message from Pellmar");  // no title read
    EXPECT_EQ(mails[0].Body(), "m");
    EXPECT_TRUE(server_.Records("email").empty());
}

TEST_F(Mail, WithoutASenderOrANetworkNoMailIsPromised) {
    Json mail = {{"msg", "m"}, {"name", "n"}, {"email", "wang@patient.test"}, {"title", "t"}};
    setenv("VELTARO_NETWORK", "offline", 1);
    // Without a mailbox that is the answer, whatever the network.
    EXPECT_EQ(vt::logic::compactJson(Call("send2mailbox", mail)),
              R"({"result":{"success":false,"data":"NOTSUPPORT_MAIL"}})");
    // With a mailbox set and a sender configured, the network is the one thing lacking, so the
    // answer changes to NET_DISCONNECT.
    Call("setmailbox", {{"email", "box@clinic.test"}});
    for (const char* action : {"sendemail", "send2mailbox"}) {
        EXPECT_EQ(vt::logic::compactJson(Call(action, mail)),
                  R"({"result":{"success":false,"data":"NET_DISCONNECT"}})");
    }
    setenv("VELTARO_NETWORK", "online", 1);
    // Now the network is back and the sender is gone, which gives NOTSUPPORT_MAIL even though a
    // mailbox is set.
    client_->SetMailSender(nullptr);
    for (const char* action : {"sendemail", "send2mailbox"}) {
        EXPECT_EQ(vt::logic::compactJson(Call(action, mail)),
                  R"({"result":{"success":false,"data":"NOTSUPPORT_MAIL"}})");
    }
    EXPECT_EQ(client_->RunningMailThreads(), 0u);
    client_->WaitForMail();
    EXPECT_TRUE(sink_.Mails().empty());
}

TEST_F(Mail, ARefusedRecipientIsTriedTwiceAndTheMailboxCopyStillGoes) {
    // The customer's mail and the mailbox copy are separate deliveries, so refusing one address
    // leaves the other unaffected.
    sink_.RefuseRecipient("wang@patient.test");
    Call("setmailbox", {{"email", "box@clinic.test"}});
    Call("sendemail",
         {{"msg", "m"}, {"name", "Wang"}, {"email", "wang@patient.test"}, {"title", "t"}});
    auto mails = Sent(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"box@clinic.test"});
    EXPECT_EQ(CommandsNaming("wang@patient.test"), 2);
}

TEST_F(Mail, AWrongPasswordSendsNothingAndStaysOutOfTheLog) {
    // Changes the login on the sink's side only; the client still sends kPassword, which TearDown
    // then looks for in the log.
    sink_.RequireLogin("clinic", "another");
    Call("setmailbox", {{"email", "box@clinic.test"}});
    Call("sendemail",
         {{"msg", "m"}, {"name", "Wang"}, {"email", "wang@patient.test"}, {"title", "t"}});
    // Must come before the log is read, because it waits for the threads that write the failure
    // there.
    Sent(0);
    EXPECT_NE(Log().find("was not sent"), std::string::npos);
}

TEST_F(Mail, TheSecondBuildNamesOnlyTheAddressAndRetriesLonger) {
    Configure(true);
    sink_.RefuseRecipient("wang@patient.test");
    Call("setmailbox", {{"email", "box@clinic.test"}});
    Call("sendemail",
         {{"msg", "m"}, {"name", "Wang"}, {"email", "wang@patient.test"}, {"title", "t"}});
    auto mails = Sent(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Body(), "wang@patient.test    m");
    // The record is made although the customer's address was refused on each attempt.
    EXPECT_EQ(server_.Records("email").at(0)["msg"], "wang@patient.test    m");
    // 21 attempts, against 2 in the first build with the same refusal.
    EXPECT_EQ(CommandsNaming("wang@patient.test"), 21);
}

TEST_F(Mail, AHeaderBreakingAddressIsNotSent) {
    Call("sendemail", {{"msg", "m"},
                       {"name", "x"},
                       {"email", "a@b.test>\r\nBcc: c@d.test"},
                       {"title", "t\r\nBcc: c@d.test"}});
    // No mailbox is set, so the customer's mail is the only one that could have arrived.
    Sent(0);
    EXPECT_EQ(CommandsNaming("c@d.test"), 0);
}

// A 100 KB subject or name went out as one header line of 100 KB; the format allows 998 bytes.
TEST_F(Mail, LongHeadersAreEncodedAndFoldedIntoShortLines) {
    const std::string title(100000, 't');
    std::string name;
    // Each round adds four bytes, three for the character in UTF-8 and one space, so the name is
    // 80000 bytes long and not ASCII.
    for (int i = 0; i < 20000; ++i) name += "王 ";
    Call("sendemail",
         {{"msg", "m"}, {"name", name}, {"email", "wang@patient.test"}, {"title", title}});
    auto mails = Sent(1);
    ASSERT_EQ(mails.size(), 1u);
    std::size_t longest = 0;
    // Measures each line without its CRLF. A last line with no CRLF ends at the end of the data,
    // and start then passes the size and ends the loop.
    for (std::size_t start = 0; start < mails[0].data.size();) {
        std::size_t end = mails[0].data.find("\r\n", start);
        if (end == std::string::npos) end = mails[0].data.size();
        longest = std::max(longest, end - start);
        start = end + 2;
    }
    EXPECT_LE(longest, 998u);
    // Folding must lose nothing: the subject read back equals the whole title.
    EXPECT_EQ(mails[0].Subject(), title);
    EXPECT_NE(mails[0].Header("To").find("<wang@patient.test>"), std::string::npos);
}

// Sixteen mails waiting on a server that never speaks: the seventeenth joined the oldest and
// held the whole link for the time-out.
TEST_F(Mail, TheSeventeenthWaitingMailIsRefusedAtOnce) {
    ListenSilently();
    const Json mail = {{"msg", "m"}, {"name", "n"}, {"email", "a@b.test"}};
    // No mailbox is set, so each call starts one thread. The reply is a success although the
    // server has not spoken, because it does not wait for delivery.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Call("sendemail", mail)["result"]["success"], true) << i;
    EXPECT_EQ(vt::logic::compactJson(Call("sendemail", mail)),
              R"({"result":{"success":false,"data":"MAIL_BUSY"}})");
    EXPECT_EQ(client_->RunningMailThreads(), 16u);
    // Destroying the client has to end sixteen threads that are still waiting, long before their
    // 600 seconds are over.
    client_.reset();
    NetDataClient = nullptr;
}

// A mail server that takes the connection and never speaks: shutdown must not wait for it.
TEST_F(Mail, ShutdownEndsAMailThreadThatIsStillWaiting) {
    ListenSilently();
    EXPECT_EQ(Call("sendemail",
                   {{"msg", "m"}, {"name", "n"}, {"email", "a@b.test"}})["result"]["success"],
              true);
    // Shows that the thread is still waiting when the client is destroyed; otherwise the test
    // would prove nothing about shutdown.
    EXPECT_EQ(client_->RunningMailThreads(), 1u);
    client_.reset();  // would hang for the time-out without the stop
    // The global would otherwise still point at the destroyed client.
    NetDataClient = nullptr;
}

}  // namespace
}  // namespace vt::test
