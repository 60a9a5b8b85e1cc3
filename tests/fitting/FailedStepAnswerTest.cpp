// A step of a fitting action that the facade refuses is answered for its ear, never dropped and
// never reported as success: burns, sound back on, fits and program switches.
#include "FittingFixture.h"

namespace vt::test {
namespace {

class FailedStepAnswer : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        fittedAndCached();
    }
};

TEST_F(FailedStepAnswer, AFailedBurnOrSoundOnIsTheEarsAnswer) {
    struct Case {
        const char* action;
        Json params;
        const char* failing;  // the facade entry that answers the code
        std::int32_t code;
        std::int32_t errCode;
    };
    const Json writeSave = {{"channel", 0}, {"updateType", 0}};
    const Json save = {{"channel", 0}, {"audioOn", true}};
    const Json productID = {{"channel", 0}, {"productID", 1234}, {"save", 1}};
    const Case cases[] = {
        {"writeSave", writeSave, "SaveParam", 6, 6},
        {"writeSave", writeSave, "AudioOn", 9, 9},
        {"save", save, "AudioOn", 9, 9},
        {"changeProductID", productID, "SaveParam", 6, 6},  // errCode through MapChipResult
        {"changeProductID", productID, "AudioOn", 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " with " + c.failing + " failing");
        fake_.answer(c.failing, c.code);
        const Json result = run(c.action, c.params);
        ASSERT_EQ(result.size(), 1u) << result.dump();
        EXPECT_EQ(result[0]["success"], false) << result.dump();
        EXPECT_EQ(result[0]["errCode"], c.errCode) << result.dump();
        calls();
    }
}

TEST_F(FailedStepAnswer, AFailedWriteIsNeitherBurnedNorAnsweredAsSuccess) {
    fake_.answer("WriteParam", 6);
    EXPECT_EQ(run("writeSave", Json{{"channel", 0}, {"updateType", 0}}),
              Json::parse(R"([{"channel":0,"success":false,"errCode":6}])"));
    for (const std::string& call : calls()) EXPECT_NE(call, "SaveParam()");
}

TEST_F(FailedStepAnswer, AKeptFittingTheInstrumentDidNotTakeFailsTheReconnection) {
    HI[0].Family = 8;
    fake_.answer("SaveParam", 6);
    const Json result =
        run("detectRead", Json{{"interface", 0}, {"channel", 0}, {"left", 8}, {"load", 1}});
    ASSERT_EQ(result.size(), 2u) << result.dump();
    EXPECT_EQ(result[0]["success"], false) << result.dump();
    EXPECT_EQ(result[0]["errCode"], 6) << result.dump();
}

// Would catch: a kept fitting written over a device whose own values could not be read first.
TEST_F(FailedStepAnswer, AReconnectionWhoseReadFailedWritesNothingKept) {
    HI[0].Family = 8;
    fake_.answer("ReadParamOnly", 6);
    const Json result =
        run("detectRead", Json{{"interface", 0}, {"channel", 0}, {"left", 8}, {"load", 1}});
    ASSERT_EQ(result.size(), 2u) << result.dump();
    EXPECT_EQ(result[0]["success"], false) << result.dump();
    EXPECT_EQ(result[0]["errCode"], 6) << result.dump();
    for (const std::string& call : calls()) {
        for (const char* write : {"SetAllParam", "WriteParam", "SaveParam"})
            EXPECT_FALSE(call.starts_with(write)) << call;
    }
}

TEST_F(FailedStepAnswer, ACacheFillWhoseProgramSwitchIsRefusedIsAFailedGet) {
    HI[0].ParamsCached = 0;
    HI[0].CurrentProgram = 0;
    fake_.answer("SetCurrentPg", 5);  // program 2: the device stays on program 1
    const Json result =
        run("get", Json{{"channel", 0}, {"program", 2}, {"BasicPA", {"MatrixGain"}}});
    ASSERT_EQ(result.size(), 1u) << result.dump();
    EXPECT_EQ(result[0]["success"], false) << result.dump();
    EXPECT_EQ(result[0]["errCode"], 5) << result.dump();
    EXPECT_EQ(result[0]["BasicPA"][0]["MatrixGain"], nullptr)
        << "program 1's values are not program 2's: " << result.dump();
}

// Catches a switch to a program beyond the instrument's count that failed on the way (not the
// family's refusal of a program it lacks) answered as a good get.
TEST_F(FailedStepAnswer, ACacheFillWhoseSwitchBeyondTheCountFailedIsAFailedGet) {
    struct Case {
        std::int32_t code;  // of the switch to program 2, beyond the count of 1
        bool success;
    };
    for (const Case& c : {Case{3, true}, Case{2, false}, Case{1, false}, Case{8, false}}) {
        SCOPED_TRACE(c.code);
        HI[0].ParamsCached = 0;
        HI[0].CurrentProgram = 0;
        HI[0].ProgramCount = 1;
        fake_.ear[0].programs = 1;
        fake_.answer("SetCurrentPg", c.code);
        const Json result =
            run("get", Json{{"channel", 0}, {"program", 1}, {"BasicPA", {"MatrixGain"}}});
        ASSERT_EQ(result.size(), 1u) << result.dump();
        EXPECT_EQ(result[0]["success"], c.success) << result.dump();
        calls();
    }
}

TEST_F(FailedStepAnswer, AFitTheFacadeRefusedIsTheEarsFailure) {
    struct Case {
        std::int32_t family;
        const char* failing;
    };
    for (const Case& c : {Case{8, "Autofit"}, Case{9, "Autofit2"}}) {
        SCOPED_TRACE(c.failing);
        HI[0].Family = c.family;
        for (const char* action : {"autofit", "getAutofitParam"}) {
            fake_.answer(c.failing, 20);  // not offered on the ear's platform
            const Json result = run(action, Json{{"channel", 2}, {"program", 1}});
            ASSERT_EQ(result.size(), 2u) << action << ": " << result.dump();
            EXPECT_EQ(result[0]["success"], false) << action << ": " << result.dump();
            EXPECT_EQ(result[0]["errCode"], 4) << action;
            EXPECT_EQ(result[1]["success"], true) << action << ": the other ear has its own answer";
        }
        calls();
    }
}

}  // namespace
}  // namespace vt::test
