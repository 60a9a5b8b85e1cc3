// Per-ear lookups, the shared action shape (ear choice, side switches, reply forms), and the
// side a refused switch leaves behind.
#include "DeviceFixture.h"

namespace vt::test {
namespace {

// Checks the numbering of program types, the product lookups, and how requests such as "read",
// "mute", "beep" and "audioOn" choose an ear, switch sides and form their replies. A request for
// the ear the facade is already on runs its operation at once; otherwise SetRLChannel comes first,
// and its code decides whether the operation runs at all. SelectedSide carries the chosen ear from
// one request to the next, so the tests also check that a failed switch is not remembered as done.
// Codes are scripted in the fake, and its log shows which calls were made or left out.
TEST(ProgramTypeNumbering, MapsBothWaysAroundTheHolesOfEachTid) {
    struct Case {
        std::int32_t tid, frontEnd, device;
    };
    // Round trips: each front-end number and the device number it stands for.
    const Case cases[] = {
        {0, 0, 0}, {0, 7, 7}, {1, 4, 4},  {1, 5, 6},  {2, 7, 7}, {2, 8, 9},  {3, 5, 6},
        {3, 7, 9}, {4, 5, 6}, {4, 6, 7},  {4, 8, 11}, {5, 5, 6}, {5, 7, 11}, {6, 3, 3},
        {6, 4, 6}, {6, 5, 7}, {6, 6, 11}, {7, 4, 6},  {7, 5, 7}, {7, 6, 9},  {7, 7, 11},
    };
    // A hole is a device number the front end skips. TID 1 has one at 5, so front-end 4 stays 4
    // and front-end 5 becomes device 6; both directions have to agree.
    for (const auto& c : cases) {
        EXPECT_EQ(PgTypeToDevice(c.frontEnd, c.tid), c.device)
            << "tid " << c.tid << " front end " << c.frontEnd;
        EXPECT_EQ(PgTypeFromDevice(c.device, c.tid), c.frontEnd)
            << "tid " << c.tid << " device " << c.device;
    }
}

TEST(ProgramTypeNumbering, DeviceTypesInAHoleAndMinusOneReadAsZero) {
    for (std::int32_t tid = 0; tid < 8; ++tid) {
        EXPECT_EQ(PgTypeFromDevice(-1, tid), 0) << "tid " << tid;
        const auto& row = ProgramTypeHoles[static_cast<std::size_t>(tid)];
        // Only the first Count entries of a row are holes, so the loop must not run over the whole
        // array.
        for (int i = 0; i < row.Count; ++i) {
            EXPECT_EQ(PgTypeFromDevice(row.Holes[static_cast<std::size_t>(i)], tid), 0)
                << "tid " << tid;
        }
    }
    // The two directions differ at a hole: device type 5 reads as 0, while front-end 5 is a valid
    // number that stands for device type 6.
    EXPECT_EQ(PgTypeFromDevice(5, 1), 0);
    EXPECT_EQ(PgTypeToDevice(5, 1), 6);
}

// The table covers TID 0 to 7. For 8 or a negative number both directions hand the type back
// unchanged.
TEST(ProgramTypeNumbering, ATidOutsideTheTableHasNoHoles) {
    EXPECT_EQ(PgTypeToDevice(6, 8), 6);
    EXPECT_EQ(PgTypeFromDevice(5, -3), 5);
}

class PerEarState : public DeviceTest {};

TEST_F(PerEarState, ProductLookupsFindTheFirstRowOfTheProductAndElseAnswerZero) {
    // Two rows carry the same product with different values, so the answers 18 and 5 show that the
    // search stops at the first.
    LimitProducts[4] = {1216, 18, 5};
    LimitProducts[9] = {1216, 30, 6};
    HI[0].ConfigPA["ProductID"] = 1216;
    HI[1].ConfigPA["ProductID"] = 4711;
    EXPECT_EQ(GetProductVID(0), 18);
    EXPECT_EQ(GetProductTID(0), 5);
    EXPECT_EQ(GetProductVID(1), 0);
    EXPECT_EQ(GetProductTID(1), 0);
    EXPECT_EQ(vt::logic::LimitRow(0), 18);
    LimitsDisabled = true;
    EXPECT_EQ(vt::logic::LimitRow(0), 0) << "disabled limits use row 0";
}

// The row number comes from the product table, so 500 has to be checked before it is used as an
// index into the limit tables.
TEST_F(PerEarState, AProductRowBeyondTheLimitTablesGetsRowZeroInsteadOfReadingOutside) {
    LimitProducts[0] = {1216, 500, 0};
    HI[0].ConfigPA["ProductID"] = 1216;
    EXPECT_EQ(vt::logic::LimitRow(0), 0);
}

// The second argument is the index from 0, not the "Program" number, so index 0 finds program 1
// and index 1 is already outside.
TEST_F(PerEarState, ReadPgTypeAnswersTheCachedTextAndRaisesForAProgramNotCached) {
    HI[1].BasicPAList.push_back(Json{{"Program", 1}, {"PgType", 4}});
    EXPECT_EQ(ReadPgType(1, 0), "4");
    EXPECT_THROW(ReadPgType(1, 1), std::out_of_range);
    EXPECT_THROW(ReadPgType(0, 0), std::out_of_range);
}

TEST_F(PerEarState, CopyFileByStreamCopiesEveryByteAndAnswersFalseOnFailure) {
    // The length of 3 is given explicitly because the text would otherwise end at its zero byte.
    writeFile(dir_ / "a.bin", std::string("x\0y", 3));
    // The target starts out longer than the source, so the copy has to replace the old content and
    // not just overwrite its beginning.
    writeFile(dir_ / "b.bin", "older and longer content");
    EXPECT_TRUE(CopyFileByStream(dir_ / "a.bin", dir_ / "b.bin"));
    EXPECT_EQ(readFile(dir_ / "b.bin"), std::string("x\0y", 3));
    writeFile(dir_ / "empty", "");
    EXPECT_TRUE(CopyFileByStream(dir_ / "empty", dir_ / "c"));
    EXPECT_EQ(readFile(dir_ / "c"), "");
    EXPECT_FALSE(CopyFileByStream(dir_ / "missing", dir_ / "d"));
    EXPECT_FALSE(CopyFileByStream(dir_ / "a.bin", dir_ / "no-such-folder" / "e"));
}

// Channel 5 names no ear, so the third item repeats the right ear of the item before it. The
// facade is switched once, since it is then already on that side.
TEST_F(PerEarState, ChannelTwoAnswersLeftThenRightAndOtherValuesKeepThePreviousItemsEars) {
    Json result = run("read", Json::array({{{"channel", 2}}, {{"channel", 1}}, {{"channel", 5}}}));
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true},{"channel":1,"success":true},
                                      {"channel":1,"success":true},{"channel":1,"success":true}])"));
    EXPECT_EQ(calls(), (Calls{"ReadParam()", "SetRLChannel(1)", "ReadParam()", "ReadParam()",
                              "ReadParam()"}));

    result = run("read", Json::array({{{"channel", 5}}}));
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true}])"))
        << "a first item of another value is left";
}

// A code of 1 or 2 is reported as the digit one lower. For the other failures the ear gets no
// element, but the reply is still an empty array.
TEST_F(PerEarState, TextRepliesTurnCodesIntoDigitsAndLeaveOutOtherCodes) {
    struct Case {
        std::int32_t code;
        const char* element;
    };
    const Case cases[] = {
        {0, R"({"channel":"0","success":"true"})"},
        {1, R"({"channel":"0","success":"false","errCode":"0"})"},
        {2, R"({"channel":"0","success":"false","errCode":"1"})"},
        {3, nullptr},
        {-1, nullptr},
        {20, nullptr},
    };
    for (const auto& c : cases) {
        fake_.answer("Mute", c.code);
        Json result = run("mute", Json{{"channel", 0}});
        Json expected = Json::array();
        if (c.element != nullptr) expected.push_back(Json::parse(c.element));
        EXPECT_EQ(result, expected) << "code " << c.code;
    }
}

TEST_F(PerEarState, AReportingSwitchAnswersItsOwnDigitsWithoutRunningTheOperation) {
    struct Case {
        std::int32_t code;
        const char* result;
    };
    const Case cases[] = {
        {1, R"([{"channel":"1","success":"false","errCode":"0"}])"},
        {3, R"([{"channel":"1","success":"false","errCode":"2"}])"},
        {-1, "[]"},
        // A box that failed to open (CF2's 8) would otherwise leave the ear out of the reply.
        {7, R"([{"channel":"1","success":"false","errCode":"0"}])"},
        {8, R"([{"channel":"1","success":"false","errCode":"0"}])"},
    };
    for (const auto& c : cases) {
        // The side is put back to the left before each case; otherwise the request might find the
        // right ear already selected and not switch.
        SelectedSide = 0;
        fake_.answer("SetRLChannel", c.code);
        EXPECT_EQ(run("audioOn", Json{{"channel", 1}}), Json::parse(c.result)) << "code " << c.code;
        // The log ends with the switch, so neither SetAllParam nor the operation may follow a
        // failure.
        EXPECT_EQ(calls(), Calls{"SetRLChannel(1)"}) << "code " << c.code;
    }
}

TEST_F(PerEarState, AfterARefusedSwitchTheNextRequestForThatEarSwitchesAgain) {
    fake_.ear[1].present = false;  // the facade has no object for the right ear
    EXPECT_EQ(run("mute", Json{{"channel", 1}}), Json::array());
    EXPECT_EQ(calls(), Calls{"SetRLChannel(1)"}) << "no SetAllParam on the left ear's instrument";

    fake_.ear[1].present = true;
    EXPECT_EQ(run("mute", Json{{"channel", 1}}),
              Json::parse(R"([{"channel":"1","success":"true"}])"));
    // Once the switch succeeds, SetAllParam runs for the new side before the operation itself.
    EXPECT_EQ(calls(), (Calls{"SetRLChannel(1)", "SetAllParam()", "Mute()"}));
}

TEST_F(PerEarState, APlainSwitchTheFacadeRefusedReportsTheEarAndRunsNothingOnTheOtherEar) {
    fake_.ear[1].present = false;
    // Unlike the text replies, "read" reports the refusal with errCode -1. The left ear has
    // already been read by then and keeps its success.
    EXPECT_EQ(run("read", Json{{"channel", 2}}),
              Json::parse(
                  R"([{"channel":0,"success":true},{"channel":1,"success":false,"errCode":-1}])"));
    EXPECT_EQ(calls(), (Calls{"ReadParam()", "SetRLChannel(1)"}));
    EXPECT_EQ(run("read", Json{{"channel", 1}}),
              Json::parse(R"([{"channel":1,"success":false,"errCode":-1}])"));
    EXPECT_EQ(calls(), Calls{"SetRLChannel(1)"}) << "the switch is tried again";
}

TEST_F(PerEarState, ADriverCodeOnASwitchMakesTheNextRequestForEitherEarSwitch) {
    // After a driver failure neither side can be assumed. The request for the left ear therefore
    // switches too, although left was the last side selected successfully.
    fake_.answer("SetRLChannel", 3);  // the facade moved to the right ear, its driver failed
    EXPECT_EQ(run("beep", Json{{"channel", 1}, {"beepST", 1}, {"beepFR", 2}, {"beepTime", 3}}),
              Json::parse(R"([{"channel":"1","success":"false","errCode":"2"}])"));
    EXPECT_EQ(run("beep", Json{{"channel", 0}, {"beepST", 1}, {"beepFR", 2}, {"beepTime", 3}}),
              Json::parse(R"([{"channel":"0","success":"true"}])"));
    // TestTone takes the three values in the reverse order of the request: time 3, then 2, then 1.
    EXPECT_EQ(calls(),
              (Calls{"SetRLChannel(1)", "SetRLChannel(0)", "SetAllParam()", "TestTone(3,2,1)"}));
}

// The reply is null here, not the empty array that an unreported code leaves.
TEST_F(PerEarState, AnUnboundEntryDropsTheRequestWithoutAReply) {
    Devbridge.ReadParam = nullptr;
    EXPECT_TRUE(run("read", Json{{"channel", 0}}).is_null());
}

}  // namespace
}  // namespace vt::test
