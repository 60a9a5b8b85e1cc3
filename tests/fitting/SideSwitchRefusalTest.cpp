// Every action that moves the facade to an ear, when the facade refuses the move: the ear is
// reported failed and nothing runs on the instrument the facade stayed on.
#include "FittingFixture.h"

namespace vt::test {
namespace {

// Runs the actions for the right ear while the facade is on the left one and refuses to move. A
// table gives each action a request and its failure reply, and one loop checks that the refused
// SetRLChannel is the only call and that the cache stays as it was. After a refusal SelectedSide
// becomes SideUnknown, which makes the next action select the ear again instead of relying on the
// old side. The last test follows this through an ear that is absent at first and then appears.
class SideSwitchRefusal : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        fittedAndCached();
        SelectedSide = 0;
    }
};

struct RefusalCase {
    const char* action;
    const char* params;  // for the right ear, with the facade on the left
    const char* reply;   // when SetRLChannel answers 3
};

// The replies keep the form of each action: some use numbers and booleans, others strings, and
// "getDataLog" gives no errCode. A new action that selects an ear needs a row here.
const RefusalCase refusalCases[] = {
    {"autofit", R"({"channel":1,"program":1})", R"([{"channel":1,"success":false,"errCode":2}])"},
    {"getAutofitParam", R"({"channel":1,"program":0})",
     R"([{"channel":1,"success":false,"errCode":2}])"},
    {"guiLGain", R"({"channel":1,"program":1,"span":2})",
     R"([{"channel":1,"success":false,"program":1,"errCode":2}])"},
    {"SetLGain", R"({"channel":1,"program":0,"span":1,"GetRespone":[50]})",
     R"([{"channel":1,"success":false,"program":0,"errCode":2}])"},
    {"setProgramType", R"({"channel":1,"program":2,"programType":3})",
     R"([{"channel":"1","success":"false","errCode":"2"}])"},
    {"setCurrentPg", R"({"channel":1,"program":2,"GetRespone":[50]})",
     R"([{"channel":"1","success":"false","errCode":"2"}])"},
    {"setProgramNo", R"({"channel":1,"programNo":3})",
     R"([{"channel":"1","success":"false","errCode":"2"}])"},
    {"changeProductID", R"({"channel":1,"productID":99,"save":1})",
     R"([{"channel":1,"success":false,"errCode":2}])"},
    {"getResponseRange",
     R"({"channel":1,"program":1,"GetRespone":[50],"BasicPA":{"MatrixGain":null}})",
     R"([{"channel":"1","success":"false","errCode":"2"}])"},
    {"playMode", R"({"channel":1,"mode":1})", R"([{"channel":1,"success":false,"errCode":2}])"},
    {"playTone", R"({"channel":1,"frequency":1000,"level":60,"duration":5})",
     R"([{"channel":1,"success":false,"errCode":2}])"},
    {"setAudiotoAid", R"({"channel":1,"audiogram":{"1k":40}})",
     R"([{"channel":1,"success":false,"errCode":2}])"},
    {"getAudiofromAid", R"({"channel":1})", R"([{"channel":1,"success":false,"errCode":2}])"},
    {"getDataLog", R"({"channel":1})", R"([{"channel":1,"success":false}])"},
};

TEST_F(SideSwitchRefusal, TheRefusedEarIsReportedAndNothingReachesTheOtherInstrument) {
    for (const RefusalCase& c : refusalCases) {
        // The case before left SideUnknown behind, so each case is put back on the left ear.
        SelectedSide = 0;
        HI[1].ValidationMode = 1;  // "setCurrentPg" would clear it on whichever instrument
        fake_.answer("SetRLChannel", 3);
        EXPECT_EQ(run(c.action, Json::parse(c.params)), Json::parse(c.reply)) << c.action;
        // SetAllParam normally follows the switch. Sent after a refusal, it would load the right
        // ear's settings into the left instrument.
        EXPECT_EQ(calls(), Calls{"SetRLChannel(1)"}) << c.action;
        EXPECT_EQ(SelectedSide, SideUnknown) << c.action;
    }
    // These hold over the whole table: neither the requested type 3, nor program 2, nor the
    // cleared validation mode may reach the cache.
    EXPECT_EQ(HI[1].BasicPAList[1]["PgType"], 0) << "the cache keeps what the device holds";
    EXPECT_EQ(HI[1].CurrentProgram, 0);
    EXPECT_EQ(HI[1].ValidationMode, 1);
}

TEST_F(SideSwitchRefusal, AFacadeWithoutTheEarFitsTheOtherEarAloneAndTriesAgainNextTime) {
    // Here the fake refuses by itself for as long as the ear is absent, without a queued answer.
    fake_.ear[1].present = false;
    const Json result = run("autofit", Json{{"channel", 2}, {"program", 1}});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]["success"], true);
    EXPECT_EQ(result[1], Json::parse(R"({"channel":1,"success":false,"errCode":2})"));
    const Calls log = calls();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "SetRLChannel(1)") << "nothing after the refused switch";
    // Only the left ear's target was sent; a second one would have gone to the left instrument as
    // well.
    EXPECT_EQ(script().autofitTargets.size(), 1u);

    fake_.ear[1].present = true;
    const Json again = run("autofit", Json{{"channel", 1}, {"program", 1}});
    EXPECT_EQ(again[0]["success"], true);
    const Calls retried = calls();
    ASSERT_GE(retried.size(), 2u);
    // The ear is selected anew and its parameters are sent again before the fitting starts, so the
    // earlier refusal has no lasting effect.
    EXPECT_EQ((Calls{retried[0], retried[1]}), (Calls{"SetRLChannel(1)", "SetAllParam()"}));
}

}  // namespace
}  // namespace vt::test
