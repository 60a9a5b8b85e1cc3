// Numbers no front end sends, through the real link to the built program on the simulation box:
// each request is answered or dropped as the action treats a value it cannot use, the
// instruments keep what they held, and the program answers the next request.
#include <cstdint>
#include <limits>

#include "SessionRun.h"

namespace {

using vt::test::Json;

// Out-of-range numbers are sent to a program that has already detected both ears, and the tests
// look for wrong successes and changed values. The program number test takes a snapshot of every
// program, sends its requests and compares a second snapshot at the end. Since a request may be
// dropped without a reply, repliesBeforePing() follows it with a harmless one and collects
// whatever arrives before that answer. The tone test needs no snapshot, as each duration gets a
// direct answer.
class HostileActions : public vt::test::SessionRun {
protected:
    void SetUp() override {
        SessionRun::SetUp();
        const auto requests = vt::test::sessionRequests(VT_FIRST_FITTING_SESSION, GetParam());
        const Json detected = ask(requests.at(0));
        ASSERT_TRUE(detected.is_array() && detected.size() == 2) << detected.dump();
        ASSERT_EQ(detected[0]["success"], true) << detected.dump();
    }

    static Json request(const char* action, Json params, const std::string& session = "h") {
        return Json{{"action", action}, {"session", session}, {"params", std::move(params)}};
    }

    // Every reply before the answer to a "getSysInfo" sent right after `text`.
    std::vector<Json> repliesBeforePing(const Json& sent) {
        // Both messages go out in one send with nothing between them, so the program has to split
        // the two JSON texts itself.
        front_.send(sent.dump() + request("getSysInfo", Json::array(), "ping").dump());
        std::vector<Json> replies;
        // An empty list means the request was dropped, which callers accept. Only 30 seconds
        // without any reply counts as a failure.
        while (auto reply = front_.receive(std::chrono::seconds(30))) {
            if ((*reply)["session"] == "ping") return replies;
            replies.push_back(*reply);
        }
        ADD_FAILURE() << "the program stopped answering after " << sent.dump();
        return replies;
    }

    Json everyProgram() {
        return ask(request("get", {{"channel", 2}, {"program", 0}, {"AllParam", 1}}));
    }
};

// Held in 64 bits so that kLowest - 1 does not overflow here and is sent as the true number,
// -2147483649.
constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();

TEST_P(HostileActions, ProgramNumbersNoEarHasAnswerAsAnUnknownProgram) {
    const Json before = everyProgram();
    ASSERT_EQ(before.size(), 2u) << before.dump();
    // -2147483649 reads as 2147483647 in 32 bits.
    for (const Json& program : {Json(kHighest), Json(kLowest - 1), Json(kLowest), Json(65538)}) {
        const Json got = ask(
            request("get", {{"channel", 2}, {"program", program}, {"BasicPA", {"MatrixGain"}}}));
        ASSERT_EQ(got.size(), 2u) << program << ": " << got.dump();
        for (const Json& ear : got) {
            // For "get" an unknown program is no error: the ear succeeds with an empty list.
            EXPECT_EQ(ear["success"], true) << program;
            EXPECT_EQ(ear["BasicPA"], Json::array()) << program;
        }
    }
    // Every other action that takes a program number: answered or dropped, nothing written.
    for (const Json& program : {Json(kHighest), Json(kLowest), Json(65538), Json(32769)}) {
        // The lambda below copies this base item before merging, so each request starts from the
        // same channel and program.
        const Json one = {{"channel", 0}, {"program", program}};
        auto with = [&one](Json more) {
            Json item = one;
            item.update(more);
            return item;
        };
        for (const Json& sent :
             {request("set", with({{"BasicPA", {{"MatrixGain", 31}}}})),
              request("getResponse", with({{"inputLevel", {50}}})),
              request("getResponseRange",
                      with({{"GetRespone", {50}}, {"BasicPA", {"MatrixGain"}}})),
              request("getProgramType", one), request("setProgramType", with({{"programType", 1}})),
              request("setCurrentPg", one),
              request("copyProgram",
                      {{"sourceCH", 0}, {"sourcePG", program}, {"target", {{{"1", 1}}}}}),
              request("copyProgram",
                      {{"sourceCH", 0}, {"sourcePG", 1}, {"target", {{{"1", program}}}}}),
              request("guiLGain", with({{"span", 1}})), request("autofit", one),
              request("getAutofitParam", one)}) {
            for (const Json& reply : repliesBeforePing(sent)) {
                for (const Json& element : reply["result"]) {
                    // Some actions answer "success" as a boolean and others as text, so both
                    // spellings are ruled out. An element without the member passes, and a dropped
                    // request has nothing to check.
                    EXPECT_NE(element.value("success", Json()), Json(true)) << sent.dump();
                    EXPECT_NE(element.value("success", Json()), Json("true")) << sent.dump();
                }
            }
        }
    }
    // This catches a program that was changed although its request reported failure or was
    // dropped.
    EXPECT_EQ(everyProgram(), before) << "no program of either ear changed";
}

TEST_P(HostileActions, ToneDurationsBeyondTheInstrumentsWordAreRefused) {
    // 16384 is 2 to the power 14, one more than the longest duration accepted below. 1073741824 is
    // 2 to the power 30, whose lower 16 bits are all zero, so a cut value would look like 0.
    for (const Json& duration : {Json(1073741824), Json(kLowest), Json(-1), Json(16384)}) {
        const Json played = ask(
            request("playTone",
                    {{"channel", 2}, {"frequency", 1000}, {"level", 60}, {"duration", duration}}));
        EXPECT_EQ(played, Json::parse(R"([{"channel":0,"success":false,"errCode":-1},
                                          {"channel":1,"success":false,"errCode":-1}])"))
            << duration;
    }
    const Json played = ask(request(
        "playTone", {{"channel", 0}, {"frequency", 1000}, {"level", 60}, {"duration", 16383}}));
    ASSERT_EQ(played.size(), 1u);
    // Only the refusal code -1 is ruled out; a reply without "errCode" counts as 0 and passes.
    EXPECT_NE(played[0].value("errCode", 0), -1) << "the longest duration reaches the instrument";
}

INSTANTIATE_TEST_SUITE_P(Families, HostileActions, ::testing::Values(8),
                         [](const auto&) { return std::string("Kestal6"); });

}  // namespace
