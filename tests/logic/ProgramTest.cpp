// VeltaroFit as the front end sees it: started with its arguments, over a loopback TCP link.
#include <gtest/gtest.h>

#include <signal.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "ProgramFixture.h"
#include "platform/CopyData.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::front::FrontEnd;
using vt::front::Json;
using vt::test::NoahProgram;
using vt::test::Program;
using vt::test::request;

namespace {

// The whole "result" of a reply to an action the program does not know. The code is the string
// "4", so a reply with the number 4 would not compare equal.
const Json kErrorResult = {{"error", "4"}};

TEST_F(Program, UnknownActionGetsTheErrorReplyAndNamesMatchInAnyCase) {
    start();
    Json reply = ask(request("noSuchAction", "s1"));
    // The whole reply is compared, so an extra or missing member fails too. The action comes back
    // exactly as it was sent.
    EXPECT_EQ(reply,
              (Json{{"session", "s1"}, {"action", "noSuchAction"}, {"result", kErrorResult}}));
    // "KiLL" is the kill action written in another case: the program ends with no reply, after
    // the replies to the requests before it, and runs nothing after it.
    std::string big(200000, 'b');
    // Each session is 200001 bytes long, so the three replies hold over 600 kB. A program that
    // ended on the kill without first writing out its replies would lose part of them.
    std::string before;
    for (int i = 0; i < 3; ++i) before += request("before", big + std::to_string(i));
    // All five requests go out in one send, so the kill and the request after it can already be
    // waiting in the program while it still answers the first three.
    front_.send(before + request("KiLL", "s2") + request("after", "s3"));
    for (int i = 0; i < 3; ++i) {
        auto reply = front_.receive(30s);
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ((*reply)["session"], big + std::to_string(i));
    }
    EXPECT_TRUE(front_.waitClosed(30s));
    // Asked only after the link has closed, so no wait is needed: a reply to "KiLL" or to "after"
    // would already have come in.
    EXPECT_FALSE(front_.receiveText(0ms).has_value()) << "kill sends no reply";
    EXPECT_EQ(front_.waitExit(30s), 0);
    // The row of # is what the normal shutdown writes, as the next test shows. Its absence tells a
    // kill from a closed link, since both end with exit code 0.
    EXPECT_EQ(log().find("########"), std::string::npos) << "kill skips the normal shutdown";
}

TEST_F(Program, ClosingTheLinkEndsTheProgramThroughTheNormalShutdown) {
    start();
    EXPECT_EQ(closeAndWait(), 0);
    // The log is read after the exit code has arrived, so the last lines of the shutdown are
    // already in the file.
    EXPECT_NE(log().find("   " + std::string(40, '#')), std::string::npos);
}

TEST_F(Program, RequestsWrittenBackToBackAreAnsweredInOrder) {
    start();
    front_.send(request("first", "1") + request("second", "2") + request("third", "3"));
    for (const char* session : {"1", "2", "3"}) {
        auto reply = front_.receive(20s);
        ASSERT_TRUE(reply) << session;
        EXPECT_EQ((*reply)["session"], session);
    }
}

TEST_F(Program, LinkFaultsLoseNoRequest) {
    start();
    // "}{" inside string values.
    EXPECT_EQ(ask(request("a}{b", "x}{y", R"([{"v":"}{"}])"))["session"], "x}{y");
    // A 20000-byte request is submitted once.
    std::string big(20000 - 60, 'z');
    // The text around the session takes 43 bytes here, so the request is 19940 + 43 = 19983 bytes
    // long.
    front_.send(request("large", big));
    auto reply = front_.receive(20s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["session"], big);
    EXPECT_FALSE(front_.receiveText(200ms)) << "submitted once";
    // A request over three deliveries, cut inside a UTF-8 character.
    std::string text = request("切分", "会话", R"([{"name":"张三"}])");
    // Each of these characters takes three bytes in UTF-8. The first cut leaves one byte of its
    // character in the first piece, the second cut leaves two bytes in the second piece. Decoding
    // a piece by itself would therefore damage the action or the name.
    std::size_t cut1 = text.find("切") + 1, cut2 = text.find("张") + 2;
    front_.send(text.substr(0, cut1));
    front_.send(text.substr(cut1, cut2 - cut1));
    front_.send(text.substr(cut2));
    reply = front_.receive(20s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["action"], "切分");
    EXPECT_EQ((*reply)["session"], "会话");
    // A reply far larger than the socket takes in one write arrives whole.
    std::string huge(3 * 1024 * 1024, 'h');
    reply = std::nullopt;
    front_.send(request("huge", huge));
    reply = front_.receive(30s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["session"].get<std::string>().size(), huge.size());
}

TEST_F(Program, BadInputIsExplainedInTheLogAndTheProgramGoesOn) {
    start();
    front_.send("this is not json ");
    front_.send(R"({"session":"1","params":[]})");
    front_.send(R"({"action":"x","params":[]})");
    front_.send(R"({"action":"x","session":"1"})");
    front_.send(R"({"action":["x"],"session":"1","params":[]})");
    front_.send(R"({"action":"x" "session":"1"})");
    // The six texts above get no reply. If one did, that reply would be received here in place of
    // "ok".
    EXPECT_EQ(ask(request("after", "ok"))["session"], "ok");
    std::string text = log();
    for (const char* reason :
         {"not a JSON object", R"(no "action")", R"(no "session")", R"(no "params")",
          R"("action" is array, not a string)", "not JSON"}) {
        // One reason for each text above. The search is case-sensitive, and "not JSON" is not
        // contained in "not a JSON object", so neither message can stand in for the other.
        EXPECT_NE(text.find(reason), std::string::npos) << reason;
    }
}

// Hostile texts over the real link: each is dropped with a log line, nothing inside it runs,
// and the next request is answered first.
TEST_F(Program, HostileLinkInputRunsNothingAndTheNextRequestIsAnswered) {
    start();
    const std::string next = request("getSysInfo", "next");
    // The replies are told apart by session: an answer to "deep", "SMUGGLED" or "t" would be
    // received here first and fail the comparison. The ASSERT leaves only this lambda, so the test
    // goes on with the next text.
    auto expectNextAnsweredFirst = [&](const std::string& what) {
        auto reply = front_.receive(20s);
        ASSERT_TRUE(reply) << what;
        EXPECT_EQ((*reply)["session"], "next") << what;
    };
    // Deep nesting, refused before any reader recurses into it.
    front_.send(request("getSysInfo", "deep", std::string(5000, '[') + std::string(5000, ']')) +
                next);
    expectNextAnsweredFirst("deep nesting");
    EXPECT_NE(log().find("nested deeper than"), std::string::npos);
    // A request inside one given up for its size, and inside a top-level array.
    const std::string smuggled = request("getSysInfo", "SMUGGLED");
    // The inner request stands behind 5 MiB of padding, so the program must still know that it is
    // inside the outer one after giving that up. LinkFaultsLoseNoRequest has a request of 3 MiB
    // answered, so the size limit lies between the two.
    front_.send(
        request("x", "s",
                R"([{"pad":")" + std::string(5 * 1024 * 1024, 'p') + R"("},)" + smuggled + "]") +
        next);
    expectNextAnsweredFirst("inside a request given up");
    // The inner request is complete and valid by itself. Only its place inside an array keeps it
    // from being run.
    front_.send("[" + smuggled + "]" + next);
    expectNextAnsweredFirst("inside an array");
    // A broken piece and a pause: the next whole request is heard.
    for (const char* broken :
         {R"({"action":"getSysInfo","session":"t","params":[)", "{", R"({"params":[})",
          R"({"action":"getSysInfo","session":"t","params":[{"s":"open)"}) {
        front_.send(broken);
        // Without this wait the broken piece and the next request could arrive together, and the
        // request could pass for the rest of the open string or array. The separate delivery is
        // what marks a new start.
        waitUntilTheProgramRead();
        front_.send(next);
        expectNextAnsweredFirst(broken);
    }
    EXPECT_NE(log().find("unfinished when the next request arrived"), std::string::npos);
}

TEST_F(Program, AFrontEndThatStopsReadingGetsEveryReplyOnceAndInOrder) {
    start();
    // Each request is about 1050 bytes, so all of them come to more than 10 MB. That is far more
    // than the queue thresholds below, so the writer is expected to block while nobody reads.
    constexpr int count = 10000;
    const std::string padding(1000, 'p');
    std::atomic<bool> written{false};
    // Joined however the test ends; a writer the program no longer reads from is released by
    // ending the program.
    struct Writer {
        // A failed ASSERT returns from the test while the writer may be blocked in a send.
        // Destroying a joinable std::thread would terminate the whole test process, and joining a
        // blocked one would never end. Killing the program breaks the link, which lets the send
        // fail and the join return. After a normal run the thread is already joined and nothing
        // happens here.
        ~Writer() {
            if (!thread.joinable()) return;
            if (!written) ::kill(program, SIGKILL);
            thread.join();
        }
        std::atomic<bool>& written;
        pid_t program;
        // The thread starts empty and is assigned below, so the guard exists before the thread
        // does. The guard is declared after the variables that the thread uses by reference and is
        // destroyed, with its join, before them.
        std::thread thread;
    } writer{written, front_.pid(), {}};
    // This thread only sends and the test's own thread only receives, both on the same front end.
    writer.thread = std::thread([&] {
        // An exception that left the thread function would terminate the test process, so a broken
        // link ends the loop quietly.
        try {
            std::string batch;
            for (int i = 0; i < count; ++i) {
                batch += request("getSysInfo", std::to_string(i) + padding);
                // Requests are gathered into sends of a little over 100 kB. The second condition
                // sends the last batch, which may be smaller.
                if (batch.size() > 100000 || i + 1 == count) {
                    front_.send(batch);
                    batch.clear();
                }
            }
        } catch (const std::exception&) {
            // The program ended: the reads below say so.
        }
        // Set after a failed send too, so that the loop below stops waiting and the reads report
        // what is missing.
        written = true;
    });
    // The front end reads nothing until the program holds requests back, its replies unread
    // (the system's queue of a socket nobody reads stays at its first size, some 100 kB).
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
        const auto queues = linkQueues();
        // Both queues must be full enough: 262144 bytes the program has not taken and 32768 bytes
        // of replies not read. The first alone could just mean a slow program. If everything was
        // written without being held back, the wait ends as well.
        if (written || (queues.toProgram >= 256 * 1024 && queues.toFrontEnd >= 32 * 1024)) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "neither written nor held back";
        std::this_thread::sleep_for(5ms);
    }
    for (int i = 0; i < count; ++i) {
        auto reply = front_.receive(60s);
        ASSERT_TRUE(reply) << "no reply " << i;
        // The session starts with the request's number, so a lost, doubled or swapped reply shows
        // up at the first place where the order breaks.
        ASSERT_EQ((*reply)["session"], std::to_string(i) + padding);
    }
    writer.thread.join();
    EXPECT_FALSE(front_.receiveText(500ms)) << "each request answered once";
}

TEST_F(Program, LogLinesCarryTheTimeAndTheMarkers) {
    start();
    ask(request("logged", "7"));
    EXPECT_EQ(closeAndWait(), 0);
    std::string text = log();
    // A received text is logged on one line, just as it came. The pattern takes in the line breaks
    // on both sides, so nothing else may stand on that line.
    std::regex received(
        "\r\n\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d "
        "接收：\\{\"action\":\"logged\",\"session\":\"7\",\"params\":\\[\\]\\}\r\n");
    // A reply is logged indented, with "session" before "action". Its inner lines end in \n alone,
    // while a log entry begins after \r\n.
    std::regex sent(
        "\r\n\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d 发送：\\{\n  \"session\": \"7\",\n  \"action\": "
        "\"logged\",\n");
    EXPECT_TRUE(std::regex_search(text, received)) << text;
    EXPECT_TRUE(std::regex_search(text, sent)) << text;
}

TEST_F(Program, CommandLinePortsKeepTheLow16Bits) {
    // No argument connects to the built-in port 1142; so does 66678.
    for (std::vector<std::string> args :
         {std::vector<std::string>{},
          std::vector<std::string>{"127.0.0.1", "66678", "a.db", "x"}}) {
        // The fixture's start() does not fit here: it replaces an empty argument list with its own
        // and waits on front_, which has another port. The optional lets the constructor run
        // inside the try and the object live on after it.
        std::optional<FrontEnd> front;
        try {
            front.emplace(1142);
        } catch (const std::exception&) {
            // The skip returns from the whole test, so the check with a single argument below is
            // not run either.
            GTEST_SKIP() << "port 1142 is in use";
        }
        fs::path exe = folder_ / "VeltaroFit";
        if (!fs::exists(exe)) fs::copy_file(vt::test::binDir() / "VeltaroFit", exe);
        front->start(exe, args, folder_);
        // 66678 - 65536 = 1142, so keeping the low 16 bits leads to the same port as giving no
        // argument.
        ASSERT_TRUE(front->accept(30s)) << args.size() << " arguments";
        front->closeLink();
        EXPECT_EQ(front->waitExit(30s), 0);
    }
    // One argument is the port.
    fs::path exe = folder_ / "VeltaroFit";
    front_.start(exe, {std::to_string(front_.port())}, folder_);
    ASSERT_TRUE(front_.accept(30s));
    EXPECT_EQ(closeAndWait(), 0);
}

TEST_F(Program, NoFrontEndMeansTheProgramEnds) {
    fs::path exe = folder_ / "VeltaroFit";
    fs::copy_file(vt::test::binDir() / "VeltaroFit", exe);
    std::uint16_t port = 0;
    {
        // Taking a port and giving it up again yields a number that was free a moment ago. The
        // block ends before the program starts, so the connection is refused.
        FrontEnd closed;  // a port that nobody listens on once this is gone
        port = closed.port();
    }
    front_.start(exe, {"127.0.0.1", std::to_string(port)}, folder_);
    // A start that reached no front end is a failure to the program that started it.
    EXPECT_EQ(front_.waitExit(30s), std::optional<int>(1));
    EXPECT_NE(log().find("cannot connect to the front end"), std::string::npos);
}

TEST_F(Program, WithoutDevbridgeTheProgramStartsAndAnswers) {
    start();
    EXPECT_EQ(ask(request("anything", "1"))["result"], kErrorResult);
    // SetUp copies no Devbridge library into the folder, so the load fails in each test that does
    // not add one.
    EXPECT_NE(log().find("Devbridge.dll not loaded"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "noah-calls.txt")) << "no Noah bridge while Noah is off";
}

TEST_F(Program, ALibraryWithSomeOfTheNamesHasThoseBound) {
    // Copied before start(), because the program looks for the library while starting up.
    fs::copy_file(fs::path(VT_PARTIAL_DEVBRIDGE_DIR) / "Devbridge.so", folder_ / "Devbridge.so");
    start();
    ask(request("anything", "1"));
    std::string text = log();
    // The partial library exports SetDllType, ReadParam and doOptimise, which makes the 3 of the
    // count.
    EXPECT_NE(text.find("3 of 47 entry points bound"), std::string::npos) << text;
    // The log names the entry points that were not found, each after a space. A bound name must
    // therefore be absent and a missing one present.
    EXPECT_EQ(text.find(" SetDllType"), std::string::npos) << "SetDllType is bound";
    EXPECT_NE(text.find(" Detect"), std::string::npos) << "Detect is missing";
}

TEST_F(Program, ABrokenLimitsFileIsReportedAndStartUpGoesOn) {
    // The closing tag of the root element is left out, so the text is not well-formed XML.
    vt::test::writeFile(folder_ / "Limits.xml", "<Limits><disable>0</disable>");
    start();
    ask(request("anything", "1"));
    EXPECT_NE(log().find("read xml fail"), std::string::npos);
}

TEST_F(Program, AMissingParameterSetCutsStartUpShortAndTheProgramEnds) {
    fs::remove(folder_ / "LogicLayer" / "config");
    fs::path exe = folder_ / "VeltaroFit";
    fs::copy_file(vt::test::binDir() / "VeltaroFit", exe);
    // start() would fail this test, since it asserts that the program connects.
    front_.start(exe, front_.programArguments(), folder_);
    EXPECT_EQ(front_.waitExit(30s), 1);
    // Checked after the exit, so a connection made at any time during the run would already be
    // waiting and no timeout is needed.
    EXPECT_FALSE(front_.accept(0ms)) << "no link after the start-up was cut short";
    EXPECT_NE(log().find("cannot open"), std::string::npos) << "the reason is logged";
}

TEST_F(Program, SwitchPatientQueuesOneNoahRequestAfterTheDelay) {
    // Set before start(), because the program takes its environment over when it is launched.
    setenv("VELTARO_TIME_SCALE", "0.1", 1);  // the 2000 ms timer runs 200 ms
    start();
    ask(request("ready", "0"));  // the window exists once the program answers
    auto before = std::chrono::steady_clock::now();
    // The length 18 is 13 letters, the zero byte and 4 more characters. Without it the string
    // would be built only up to the zero byte, and the test would not show that the program
    // ignores what follows.
    ASSERT_TRUE(
        vt::sendCopyData("TfmMain", "VeltaroFitForm2", 1, std::string("SwitchPatient\0junk", 18)));
    ASSERT_TRUE(vt::sendCopyData("TfmMain", "VeltaroFitForm2", 1, "switchpatient"));
    ASSERT_TRUE(vt::sendCopyData("TfmMain", "VeltaroFitForm2", 1, "Other"));
    auto reply = front_.receive(20s);
    // SetUp does not reset this variable, so 0.1 would stay in force for later tests in this
    // process. It is changed before the ASSERT, which could leave the test. The running program
    // keeps the value it was started with.
    setenv("VELTARO_TIME_SCALE", "0", 1);
    ASSERT_TRUE(reply);
    // The scaled delay is 200 ms; 10 ms are allowed for timer inaccuracy. The clock was read
    // before the first message was sent, so the time measured cannot be shorter than the delay.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 190ms);
    EXPECT_EQ((*reply)["action"], "setClientFromNoah");
    EXPECT_EQ((*reply)["session"], "731940285QTRB");
    EXPECT_FALSE(front_.receiveText(500ms)) << "two messages within the delay give one request";
}

TEST_F(NoahProgram, AFitIdSubmitsTheTwoStartRequestsInOrderAndIsResetInTheFile) {
    setNoah("FitID", 7);
    start();
    auto first = front_.receive(20s);
    auto second = front_.receive(20s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)["action"], "setClientFromNoah");
    EXPECT_EQ((*second)["action"], "LoadFitDataFromNoah");
    EXPECT_EQ((*first)["session"], "731940285QTRB");
    // The default of 0 differs from the expected -1, so a key that was removed instead of reset
    // fails as well.
    EXPECT_EQ(vt::IniFile(folder_ / "Veltaro.dat").readInteger("Noah", "FitID", 0), -1);
    EXPECT_NE(calls().find("SetModuleID 11235"), std::string::npos);
    EXPECT_EQ(calls().find("Register2Noah4"), std::string::npos) << "installed already";
    // Only the registration step touches Noah's settings, and the fixture's Installed=1 skips it.
    EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(NoahProgram, OnlyAFitIdOrMinus200SubmitsStartRequests) {
    struct Case {
        int fitId;
        std::vector<std::string> actions;
    };
    // With 0 or -1 nothing is submitted. With -200 only the first of the two start requests is,
    // whereas a FitID such as 7 gives both.
    const Case cases[] = {{0, {}}, {-1, {}}, {-200, {"setClientFromNoah"}}};
    // The rounds share one folder, and start() copies the program only in the first. Each round
    // waits for the exit before it reads the file and before the next round writes a new FitID.
    for (const auto& c : cases) {
        setNoah("FitID", c.fitId);
        start();
        for (const auto& action : c.actions) {
            auto reply = front_.receive(20s);
            ASSERT_TRUE(reply) << c.fitId;
            EXPECT_EQ((*reply)["action"], action);
        }
        EXPECT_FALSE(front_.receiveText(300ms)) << c.fitId;
        EXPECT_EQ(closeAndWait(), 0);
        EXPECT_EQ(vt::IniFile(folder_ / "Veltaro.dat").readInteger("Noah", "FitID", 0), -1);
    }
}

TEST_F(NoahProgram, FirstRunAddsTheServerProfileFirstAndRegisters) {
    setNoah("Installed", 0);
    // An existing profile gives the new one something to be placed before.
    writeSettings(R"(<Profile ProfileName="Other" ServerName="10.1.1.1"/>)");
    start();
    EXPECT_EQ(closeAndWait(), 0);
    std::string xml = vt::test::readFile(settings());
    auto added = xml.find(
        R"(<Profile ProfileName="Veltaro Server" ServerName="127.0.0.1" PortNo="" LoginSystemEnabled="True" LastUsedProfile="True"/>)");
    ASSERT_NE(added, std::string::npos) << xml;
    EXPECT_LT(added, xml.find("10.1.1.1")) << "inserted as the first child";
    EXPECT_NE(calls().find("Register2Noah4 Ovrin Fitting Module|0|"), std::string::npos);
    EXPECT_NE(log().find("Register to Noah success"), std::string::npos);
    EXPECT_EQ(vt::IniFile(folder_ / "Veltaro.dat").readInteger("Noah", "Installed", 0), 1);
}

TEST_F(NoahProgram, AKnownProfileIsKeptAndAFailedRegistrationIsTriedAgainNextTime) {
    setNoah("Installed", 0);
    // SetUp removes this variable again for the next test, so the failure does not carry over.
    setenv("VELTARO_NOAH_REGISTER", "3", 1);
    // The known address stands last of three, so a search that looked only at the first profile
    // would add it a second time.
    writeSettings(
        R"(<Profile ServerName="a"/><Profile ServerName="b"/><Profile ServerName="127.0.0.1"/>)");
    std::string before = vt::test::readFile(settings());
    start();
    EXPECT_EQ(closeAndWait(), 0);
    EXPECT_EQ(vt::test::readFile(settings()), before);
    EXPECT_NE(calls().find("Register2Noah4"), std::string::npos);
    EXPECT_NE(log().find("Register to Noah fail"), std::string::npos);
    // The 0 must be in the file itself: a missing key would be read as the default 9. Because it
    // stays 0, the next start tries to register again.
    EXPECT_EQ(vt::IniFile(folder_ / "Veltaro.dat").readInteger("Noah", "Installed", 9), 0);
}

TEST_F(NoahProgram, AMissingBridgeIsReportedAndTheProgramStillAnswers) {
    setenv("VELTARO_NOAH_FAIL", "create", 1);
    setNoah("FitID", 7);
    start();
    EXPECT_EQ(ask(request("anything", "1"))["result"], kErrorResult);
    EXPECT_NE(log().find("Noah bridge object is not available"), std::string::npos);
}

TEST_F(NoahProgram, AFailedRegistrationLeavesNoRequestOfTheSkippedServicesUnanswered) {
    // First run without Noah's settings file: the registration fails and the remaining steps
    // of the start-up (remote fitting, the net-database client) are skipped.
    setNoah("Installed", 0);
    start();
    struct Case {
        const char* action;
        const char* params;
        const char* causeMember;  // where the failure form carries the cause
        // True if the cause is inside "result", false if "success" and the cause stand at the top
        // level of the reply.
        bool inResult;
    };
    const Case cases[] = {
        {"setRemoteInfo", R"([{"username":"a"}])", "error", true},
        {"getVCode", "[]", "error", true},
        {"reqRemote", R"([{"code":"1"}])", "error", true},
        {"talk", R"([{"target":"b","msg":"m"}])", "error", true},
        {"LOADCUSTOMER", R"([{"name":"Ann"}])", "data", true},
        {"sendemail", R"([{"email":"a@b.test","msg":"m"}])", "error", true},
        {"getmailbox", "[]", "error", true},
        {"printResult", R"([{"content":"x"}])", "error", true},
        {"uploadUsersData", R"([{"data":{"name":"K"}}])", "error", false},
        {"getDataExcel", "[]", "error", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Json reply = ask(request(c.action, std::to_string(++n), c.params));
        // ask() answers a null Json when no reply comes, and this stops the test before its
        // members are looked up.
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply["session"], std::to_string(n));
        const Json& form = c.inResult ? reply["result"] : reply;
        EXPECT_EQ(form["success"], false) << reply;
        // A missing member reads as "" and fails the check instead of throwing. Looking for the
        // file's name shows that the reply carries the real cause of the failed start-up, not just
        // a general error.
        EXPECT_NE(form.value(c.causeMember, "").find("BusinessSystemSettings.xml"),
                  std::string::npos)
            << reply;
    }
    EXPECT_EQ(closeAndWait(), 0);
    EXPECT_NE(log().find("not started: remote fitting, the net-database client"), std::string::npos)
        << log();
}

TEST_F(Program, TheSecondBuildRecordsWhereItIsInstalled) {
    start("OvrinFit");
    EXPECT_EQ(closeAndWait(), 0);
    vt::Registry registry(dir_ / "registry");
    auto location = registry.readString("HKLM\\SOFTWARE\\Veltaro\\VeltaroFit6EN", "Location");
    ASSERT_TRUE(location);
    // The expected folder is the parent of "bin", where the program lies. Appending "" adds a
    // trailing separator, and paths with and without one do not compare equal, so the stored text
    // must end in one.
    EXPECT_EQ(fs::path(*location), fs::path(dir_.path()) / "");
    EXPECT_EQ(registry.readString("HKLM\\SOFTWARE\\Veltaro\\VeltaroFit6EN", "Version"), "");
}

}  // namespace

namespace {

TEST_F(Program, VtfrontPrintsEachReplyReadably) {
    fs::path exe = folder_ / "VeltaroFit";
    fs::copy_file(vt::test::binDir() / "VeltaroFit", exe);
    vt::test::writeFile(dir_ / "requests.json",
                        request("fromFile", "f1") + "\n" + request("fromFile", "f2"));
    // Here vtfront itself is the front end and front_ is not used. It gets its requests in three
    // forms: a bare action name, a JSON text in single quotes so that the shell keeps its double
    // quotes, and a file with two requests.
    std::string command = (vt::test::binDir() / "vtfront").string() + " --program " + exe.string() +
                          " noSuch '" + request("x", "9") + "' -f " +
                          (dir_ / "requests.json").string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The output has been read to its end by now, so vtfront cannot be stuck on a full pipe while
    // pclose waits for it.
    EXPECT_EQ(pclose(pipe), 0) << output;
    for (const char* expected : {"\"action\": \"noSuch\"", "\"session\": \"9\"",
                                 "\"session\": \"f2\"", "\"error\": \"4\"", "exit code 0"}) {
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    }
}

}  // namespace

TEST_F(Program, UnreadableCommandLineEndsWithTheUsageInsteadOfStarting) {
    fs::path exe = folder_ / "VeltaroFit";
    fs::copy_file(vt::test::binDir() / "VeltaroFit", exe);
    // Asked-for help is no failure; a command line that cannot be read is.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"--help"}, 0}, {{"-h"}, 0}, {{"127.0.0.1", "port"}, 2}, {{"99999999999"}, 2}};
    for (const auto& [args, status] : cases) {
        // A fresh front end for each case, so that a connection or exit code of the case before
        // cannot be mistaken for this one's.
        FrontEnd front;
        front.start(exe, args, folder_);
        // 99999999999 does not fit in 32 bits and is refused, unlike 66678 above, which is cut
        // down to a port.
        EXPECT_EQ(front.waitExit(30s), std::optional<int>(status)) << args.back();
        EXPECT_FALSE(front.accept(0ms)) << args.back();
    }
    // The arguments are judged before the log is opened, so a refused start leaves no file behind.
    EXPECT_FALSE(fs::exists(folder_ / "log.txt"));
}
