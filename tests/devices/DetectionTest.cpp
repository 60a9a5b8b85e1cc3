// "detect", "detectRead" and "simula".
#include "DeviceFixture.h"

namespace vt::test {
namespace {

// No test here calls fitInstrument, so the product ids expected below come from the request or
// from values the test itself puts in HI.
class Detection : public DeviceTest {};

TEST_F(Detection, DetectAsksBothEarsWithTheFamiliesGivenAndSimulationDefaults) {
    // These flags start out set so that the check after the request proves it cleared them on both
    // ears.
    HI[0].ParamsCached = 1;
    HI[1].ParamsCached = 1;
    MpoZeroMode = true;
    Json result =
        run("detect", Json{{"interface", 2}, {"left", 1}, {"left_id", 1216}, {"channel", 1}});
    EXPECT_EQ(result,
              Json::parse(R"([{"channel":0,"success":true},{"channel":1,"success":true}])"));
    // The middle number in Detect is the family: left 1 becomes 2, and the right ear, not named in
    // the request, gets 10. Comparing the whole list also fixes the order, with one ChipClose
    // before both ears.
    EXPECT_EQ(calls(), (Calls{"ChipClose()", "SetInterfaceType(2,FrontEnd)", "Detect(0,2,0)",
                              "SetInterfaceType(2,FrontEnd)", "Detect(1,10,0)"}))
        << "family 1 is detected as 2 in simulation; a missing family is 10; \"channel\" is not "
           "read";
    // Only left_id was given, so just the left ear gets a ProductID and the right one keeps an
    // empty object.
    EXPECT_EQ(HI[0].ConfigPA, Json::parse(R"({"ProductID":1216})"));
    EXPECT_EQ(HI[1].ConfigPA, Json::object());
    EXPECT_FALSE(HI[0].ParamsCached || HI[1].ParamsCached || MpoZeroMode);
    EXPECT_EQ(SelectedSide, 1);
}

TEST_F(Detection, DetectMapsEachFailureCodeForItsEar) {
    struct Case {
        std::int32_t code, errCode;
    };
    // Each pair is the code the facade returns and the errCode expected in the reply; 3 and -1
    // both end as 2.
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{-1, 2}, Case{20, 4}}) {
        // Queued codes are used in call order: the 0 lets the left ear succeed and c.code then
        // meets the right ear. Both are used up in each turn, so nothing leaks into the next.
        fake_.answer("Detect", 0);
        fake_.answer("Detect", c.code);
        Json result = run("detect", Json{{"interface", 0}, {"left", 8}, {"right", 1}});
        EXPECT_EQ(result[1], (Json{{"channel", 1}, {"success", false}, {"errCode", c.errCode}}))
            << c.code;
    }
    // The record was not taken during the loop, so index 4 lies in the first turn: ChipClose, then
    // SetInterfaceType and Detect for the left ear, then the same two for the right.
    EXPECT_EQ(calls()[4], "Detect(1,1,0)") << "outside simulation family 1 stays 1";
}

TEST_F(Detection, DetectWithoutInterfaceAnswersNothing) {
    // run gives null when no reply was sent, so a request lacking "interface" must not produce a
    // result at all.
    EXPECT_TRUE(run("detect", Json{{"left", 8}}).is_null());
}

TEST_F(Detection, DetectReadOfOneEarLeavesTheOtherEarAsItWas) {
    // The count 3 differs from the 4 read for the right ear, which shows that the left row is
    // answered from the kept state and not from a new read.
    HI[0].ProgramCount = 3;
    HI[1].ParamsCached = 1;
    HI[1].ConfigPA["ProductID"] = 1;
    Json result = run("detectRead", Json{{"interface", 0}, {"channel", 1}, {"right", 8}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true,"programNo":3},
                                      {"channel":1,"success":true,"programNo":4}])"));
    // Only side 1 is detected and read; the closing SetDllType comes once, after the ear is done.
    EXPECT_EQ(calls(), (Calls{"SetInterfaceType(0,FrontEnd)", "Detect(1,8,0)", "ReadParam()",
                              "GetProgramNo()", "SetDllType(100,2)"}));
    EXPECT_EQ(HI[1].Family, 8);
    EXPECT_EQ(HI[1].ProgramCount, 4);
    EXPECT_EQ(HI[1].NoDevice, 0);
    EXPECT_EQ(HI[1].ConfigPA, Json::object()) << "the caches are emptied";
    EXPECT_FALSE(HI[1].ParamsCached);
}

TEST_F(Detection, DetectReadOfOneEarReportsTheOtherUndetectedEarAsFailed) {
    Json result = run("detectRead", Json{{"interface", 0}, {"channel", 0}, {"left", 8}});
    // The left ear was asked, so the right row rests on the kept state alone: its program count is
    // 0 here and it answers failure, where the test above had 3 and success.
    EXPECT_EQ(result[1], Json::parse(R"({"channel":1,"success":false,"programNo":0})"));
}

TEST_F(Detection, DetectReadInSimulationSkipsAnEarWithoutFamilyAndMarksNoDevice) {
    // No "channel" and no right family are given, so the reply holds one row instead of two.
    Json result = run("detectRead", Json{{"interface", 2}, {"left", 8}, {"left_id", 1216}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true,"programNo":4}])"));
    EXPECT_EQ(calls(), (Calls{"SetInterfaceType(2,FrontEnd)", "Detect(0,8,0)", "ReadParam()",
                              "GetProgramNo()", "SetDllType(100,2)"}));
    // NoDevice is set although the row reports success, so in simulation the two must not be taken
    // as opposites.
    EXPECT_EQ(HI[0].NoDevice, 1);
    EXPECT_EQ(HI[0].ConfigPA, Json::parse(R"({"ProductID":1216,"ProductSN":0})"));
}

TEST_F(Detection, DetectReadWithLoadWritesTheKeptFittingBackWhenTheFamilyIsUnchanged) {
    // The kept family equals the requested 8, which is what selects the write-back path in the
    // first request.
    HI[0].Family = 8;
    run("detectRead", Json{{"interface", 0}, {"channel", 0}, {"load", 1}, {"left", 8}});
    // ReadParamOnly replaces ReadParam here, and the kept values are set, written and saved before
    // the program count is asked.
    EXPECT_EQ(calls(), (Calls{"SetInterfaceType(0,FrontEnd)", "Detect(0,8,200)", "ReadParamOnly()",
                              "SetAllParam()", "WriteParam(-1)", "SaveParam()", "AudioOn()",
                              "GetProgramNo()", "SetDllType(100,2)"}));
    // Now 9 is asked for while 8 is kept. "load" still shows as 200 in Detect, but the write-back
    // steps are gone.
    run("detectRead", Json{{"interface", 0}, {"channel", 0}, {"load", 1}, {"left", 9}});
    EXPECT_EQ(calls(), (Calls{"SetInterfaceType(0,FrontEnd)", "Detect(0,9,200)", "ReadParam()",
                              "GetProgramNo()", "SetDllType(100,2)"}))
        << "another family is read from the device";
}

TEST_F(Detection, DetectReadAfterNoBoxOnTheLeftFailsTheRightWithoutAskingAgain) {
    // A single code is queued. Were the right ear detected too, it would get the fake's normal
    // answer and succeed, so the expected failure proves it was skipped.
    fake_.answer("Detect", 1);
    Json result = run("detectRead", Json{{"interface", 0}, {"left", 8}, {"right", 8}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":false,"errCode":0},
                                      {"channel":1,"success":false,"errCode":0}])"));
    // SetInterfaceType is still called for the right ear; only its Detect is left out.
    EXPECT_EQ(calls(), (Calls{"SetInterfaceType(0,FrontEnd)", "Detect(0,8,0)",
                              "SetInterfaceType(0,FrontEnd)", "SetDllType(100,2)"}));
    EXPECT_EQ(HI[0].NoDevice, 1);
    EXPECT_EQ(HI[1].NoDevice, 1);
}

TEST_F(Detection, DetectReadWhoseProgramCountFailsMarksTheEarWithoutDevice) {
    // Detection and reading succeed before this failure, so the test shows that a late error also
    // marks the ear and leaves its program count at 0.
    fake_.answer("GetProgramNo", 3);
    Json result = run("detectRead", Json{{"interface", 0}, {"channel", 0}, {"left", 8}});
    EXPECT_EQ(result[0], Json::parse(R"({"channel":0,"success":false,"errCode":-1})"));
    EXPECT_EQ(HI[0].NoDevice, 1);
    EXPECT_EQ(HI[0].ProgramCount, 0);
}

// Would catch: a read that failed answered as success, so that the facade's never-read blocks
// were worked on and written as this ear's fitting; the other ear is still read and answered.
TEST_F(Detection, DetectReadAnswersAnEarsReadFailureAndStillReadsTheOtherEar) {
    // The one queued code goes to the first ReadParam, the left ear's; the right ear's read gets
    // the normal answer.
    fake_.answer("ReadParam", 2);
    Json result = run("detectRead", Json{{"interface", 0}, {"left", 8}, {"right", 8}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":false,"errCode":1},
                                      {"channel":1,"success":true,"programNo":4}])"));
    // GetProgramNo appears once, for the right ear: after its failed read the left ear is not
    // asked for its program count.
    EXPECT_EQ(calls(), (Calls{"SetInterfaceType(0,FrontEnd)", "Detect(0,8,0)", "ReadParam()",
                              "SetInterfaceType(0,FrontEnd)", "Detect(1,8,0)", "ReadParam()",
                              "GetProgramNo()", "SetDllType(100,2)"}));
    EXPECT_EQ(HI[0].NoDevice, 1);
    EXPECT_EQ(HI[0].ProgramCount, 0);
    EXPECT_EQ(HI[1].NoDevice, 0);
}

TEST_F(Detection, SimulaCopiesTheOtherEarsFamilyAndProductAndSwitchesToOneSidedFitting) {
    // The right ear is the source for the copy, so it needs a family, a program count and a
    // product that match the request.
    HI[1].Family = 8;
    HI[1].ProgramCount = 4;
    HI[1].ConfigPA["ProductID"] = 1216;
    Json result = run("simula", Json{{"channel", 0}, {"dlltype", 8}, {"prd_id", 1216}});
    // The source ear's row comes first, then the row of the channel asked for.
    EXPECT_EQ(result, Json::parse(R"([{"channel":1,"success":true,"programNo":4},
                                      {"channel":0,"success":true,"programNo":4}])"));
    EXPECT_EQ(calls(), Calls{"SetDllType(101,0)"});
    EXPECT_EQ(HI[0].Family, 8);
    EXPECT_EQ(HI[0].ConfigPA["ProductID"], 1216);

    // Emptying the target ear makes sure that the family found below was copied by this request
    // and not left from the one before.
    HI[0] = {};
    result = run("simula", Json{{"channel", 0}, {"dlltype", 8}, {"prd_id", 99}});
    // 99 does not match the kept 1216, so the row fails, yet it still carries the program count 4.
    EXPECT_EQ(result[1], Json::parse(R"({"channel":0,"success":false,"programNo":4})"));
    EXPECT_EQ(HI[0].Family, 8) << "the family is copied before the product is compared";
    EXPECT_TRUE(calls().empty());

    // Channel 3 is neither ear: the reply is one failed row without a programNo.
    result = run("simula", Json{{"channel", 3}, {"dlltype", 8}, {"prd_id", 1216}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":3,"success":false}])"));
}

}  // namespace
}  // namespace vt::test
