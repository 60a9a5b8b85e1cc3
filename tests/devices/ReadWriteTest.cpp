// "read", "write", "save", "writeSave", and the text-reply actions "beep", "mute", "audioOn".
#include "DeviceFixture.h"

namespace vt::test {
namespace {

// Runs detected() after the base set-up, so the first calls() list of a test starts with the calls
// of its own request.
class ReadWrite : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        detected();
    }
};

// Channel 2 stands for ears 0 and 1, so two items give three reply entries. Type 1 gives
// WriteParam(-2); type 7 picks no mode of its own and keeps that -2. SetRLChannel(1) appears once,
// because ear 1 is still selected when the second item comes.
TEST_F(ReadWrite, UpdateTypeChoosesTheWriteModeAndOtherValuesKeepThePreviousItemsMode) {
    Json result = run("write", Json::array({{{"channel", 2}, {"updateType", 1}},
                                            {{"channel", 1}, {"updateType", 7}}}));
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true},{"channel":1,"success":true},
                                      {"channel":1,"success":true}])"));
    EXPECT_EQ(calls(), (Calls{"SetAllParam()", "WriteParam(-2)", "SetRLChannel(1)", "SetAllParam()",
                              "WriteParam(-2)", "SetAllParam()", "WriteParam(-2)"}));

    // Ear 1 is still selected, so the log holds no SetRLChannel. The first item fills entries 0 to
    // 4, SetAllParam to GetCurrentPg, which puts the WriteParam of the second at index 6. The mode
    // does not carry over from the request before: type 7 in a first item gives 0.
    run("writeSave",
        Json::array({{{"channel", 1}, {"updateType", 7}}, {{"channel", 1}, {"updateType", 0}}}));
    const Calls log = calls();
    EXPECT_EQ(log[1], "WriteParam(0)") << "the first item's mode is 0";
    EXPECT_EQ(log[6], "WriteParam(-1)");
}

// The prepared -1 answers one call. That item stops at the refused selection, yet its type 1 has
// been taken, so type 7 in the next item writes with -2. The refused ear does not count as
// selected, hence the second SetRLChannel(1).
TEST_F(ReadWrite, AnItemWhoseEarWasRefusedStillSetsTheWriteModeOfTheNextItem) {
    fake_.answer("SetRLChannel", -1);
    Json result = run("write", Json::array({{{"channel", 1}, {"updateType", 1}},
                                            {{"channel", 1}, {"updateType", 7}}}));
    EXPECT_EQ(result,
              Json::parse(
                  R"([{"channel":1,"success":false,"errCode":-1},{"channel":1,"success":true}])"));
    EXPECT_EQ(calls(),
              (Calls{"SetRLChannel(1)", "SetRLChannel(1)", "SetAllParam()", "WriteParam(-2)"}));
}

// With NoDevice set, write and writeSave still call SetAllParam but leave out WriteParam and what
// follows it; save makes no call.
TEST_F(ReadWrite, AnEarWithoutDeviceReportsSuccessWithoutTouchingTheInstrument) {
    HI[0].NoDevice = 1;
    EXPECT_EQ(run("write", Json{{"channel", 0}, {"updateType", 0}}),
              Json::parse(R"([{"channel":0,"success":true}])"));
    EXPECT_EQ(calls(), Calls{"SetAllParam()"});
    EXPECT_EQ(run("writeSave", Json{{"channel", 0}, {"updateType", 0}}),
              Json::parse(R"([{"channel":0,"success":true}])"));
    EXPECT_EQ(calls(), Calls{"SetAllParam()"});
    EXPECT_EQ(run("save", Json{{"channel", 0}, {"audioOn", true}}),
              Json::parse(R"([{"channel":0,"success":true}])"));
    EXPECT_TRUE(calls().empty());
}

// SetCurrentPg follows only if the program read back differs from CurrentProgram: the first run
// moves the instrument to 2, the second finds it there. The program is checked even after the save
// failed with 4.
TEST_F(ReadWrite, SaveTurnsTheSoundOnOnlyWhenAskedAndReturnsToTheChosenProgram) {
    HI[0].CurrentProgram = 2;
    EXPECT_EQ(run("save", Json{{"channel", 0}, {"audioOn", true}}),
              Json::parse(R"([{"channel":0,"success":true}])"));
    EXPECT_EQ(calls(), (Calls{"SaveParam()", "AudioOn()", "GetCurrentPg()", "SetCurrentPg(2)"}));
    fake_.answer("SaveParam", 4);
    EXPECT_EQ(run("save", Json{{"channel", 0}, {"audioOn", false}}),
              Json::parse(R"([{"channel":0,"success":false,"errCode":4}])"));
    EXPECT_EQ(calls(), (Calls{"SaveParam()", "GetCurrentPg()"}))
        << "the instrument is on program 2 now";
}

TEST_F(ReadWrite, WriteSaveSavesOnlyAfterASuccessfulWriteAndRestoresTheProgramEitherWay) {
    EXPECT_EQ(run("writeSave", Json{{"channel", 0}, {"updateType", 0}}),
              Json::parse(R"([{"channel":0,"success":true}])"));
    EXPECT_EQ(calls(), (Calls{"SetAllParam()", "WriteParam(-1)", "SaveParam()", "AudioOn()",
                              "GetCurrentPg()"}));
    fake_.answer("WriteParam", 5);
    // Not used: the failed write ends the item before the save, so errCode is 5 and not 9.
    fake_.answer("SaveParam", 9);
    EXPECT_EQ(run("writeSave", Json{{"channel", 0}, {"updateType", 0}}),
              Json::parse(R"([{"channel":0,"success":false,"errCode":5}])"));
    EXPECT_EQ(calls(), (Calls{"SetAllParam()", "WriteParam(-1)", "GetCurrentPg()"}));
}

// Ear 0 uses up the answer 20, so ear 1 succeeds within the same reply.
TEST_F(ReadWrite, ReadReportsTheFacadeCodeOfEachEar) {
    fake_.answer("ReadParam", 20);
    EXPECT_EQ(run("read", Json{{"channel", 2}}),
              Json::parse(
                  R"([{"channel":0,"success":false,"errCode":20},{"channel":1,"success":true}])"));
    EXPECT_FALSE(HI[0].ParamsCached) << "read leaves the caches alone";
}

// A dropped request gives a null reply, not an array with a failed entry.
TEST_F(ReadWrite, AMissingMemberDropsTheRequest) {
    EXPECT_TRUE(run("write", Json{{"channel", 0}}).is_null());
    EXPECT_TRUE(run("save", Json{{"updateType", 0}}).is_null());
    EXPECT_TRUE(run("beep", Json{{"channel", 0}, {"beepST", 1}}).is_null());
}

// 1e20 and -3e9 lie outside -2147483648 to 2147483647 and are refused before the instrument is
// called, whereas 1.9 becomes channel 1.
TEST_F(ReadWrite, ANumberBeyondThe32BitRangeDropsTheRequest) {
    EXPECT_TRUE(run("write", Json{{"channel", 1e20}, {"updateType", 0}}).is_null());
    EXPECT_TRUE(run("write", Json{{"channel", 0}, {"updateType", -3e9}}).is_null());
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(run("write", Json{{"channel", 1.9}, {"updateType", 0}}),
              Json::parse(R"([{"channel":1,"success":true}])"))
        << "a fraction is cut off";
}

// The three values differ, so a swapped argument would show in TestTone(1,2,3). Channel and
// success are strings in this reply, unlike in the write replies.
TEST_F(ReadWrite, BeepPassesTimeFrequencyAndStepForEachEar) {
    Json result =
        run("beep", Json::array({{{"channel", 2}, {"beepST", 3}, {"beepFR", 2}, {"beepTime", 1}},
                                 {{"channel", 4}, {"beepST", 3}, {"beepFR", 2}, {"beepTime", 1}}}));
    EXPECT_EQ(
        result,
        Json::parse(R"([{"channel":"0","success":"true"},{"channel":"1","success":"true"}])"));
    EXPECT_EQ(calls(),
              (Calls{"TestTone(1,2,3)", "SetRLChannel(1)", "SetAllParam()", "TestTone(1,2,3)"}))
        << "another channel value does nothing";
    // An ear whose tone fails is left out of the reply, which is then an empty array and not null.
    fake_.answerAlways("TestTone", -1);
    EXPECT_EQ(run("beep", Json{{"channel", 1}, {"beepST", 3}, {"beepFR", 2}, {"beepTime", 1}}),
              Json::array());
}

// Channel 2 of the first item covers both ears, and the second item adds nothing. Channel 3
// matches no ear: the reply is empty and no call is made.
TEST_F(ReadWrite, MuteAndAudioOnUseTheFirstItemOnly) {
    EXPECT_EQ(
        run("mute", Json::array({{{"channel", 2}}, {{"channel", 0}}})),
        Json::parse(R"([{"channel":"0","success":"true"},{"channel":"1","success":"true"}])"));
    EXPECT_EQ(calls(), (Calls{"Mute()", "SetRLChannel(1)", "SetAllParam()", "Mute()"}));
    EXPECT_EQ(run("audioOn", Json{{"channel", 3}}), Json::array());
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace vt::test
