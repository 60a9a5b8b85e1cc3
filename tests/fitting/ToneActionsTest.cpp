// Validation mode, tones, the audiogram in the manufacturer data and the data log.
#include "FittingFixture.h"

namespace vt::test {
namespace {

class ToneActions : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        detected();
    }
};

TEST_F(ToneActions, PlayModeCallsOnlyOnAChangeAndPlayToneEntersItFirst) {
    // The queued answer serves one call only, so of two identical items in the batch the first
    // fails and the second succeeds.
    fake_.answer("SetValidationMode", 20);
    EXPECT_EQ(
        run("playMode",
            Json::array({{{"channel", 0}, {"mode", 1}}, {{"channel", 0}, {"mode", 1}}})),
        Json::parse(R"([{"channel":0,"success":false,"errCode":4},{"channel":0,"success":true}])"));
    // calls() also empties the record, so each later check sees only what ran since the one
    // before.
    EXPECT_EQ(calls(), (Calls{"SetValidationMode(1)", "SetValidationMode(1)"}))
        << "a refused mode is not remembered as set";
    EXPECT_EQ(HI[0].ValidationMode, 1);
    run("playMode", Json{{"channel", 0}, {"mode", 1}});
    EXPECT_TRUE(calls().empty()) << "a mode the instrument took is not sent again";

    EXPECT_EQ(run("playTone",
                  Json{{"channel", 1}, {"frequency", 1000}, {"level", 60}, {"duration", 500}}),
              Json::parse(R"([{"channel":1,"success":true}])"));
    // Channel 1 has its own ValidationMode, so the mode is entered again although channel 0
    // already has it. The duration reaches the instrument doubled: 500 becomes 1000.
    EXPECT_EQ(calls(),
              (Calls{"SetRLChannel(1)", "SetValidationMode(1)", "PlayTone(1000,60,1000)"}));
    // Without a frequency the item is not played and the answer is null.
    EXPECT_TRUE(run("playTone", Json{{"channel", 1}, {"level", 60}, {"duration", 500}}).is_null());
}

TEST_F(ToneActions, AValidationModeTheInstrumentRefusedIsAskedForAgain) {
    fake_.answer("SetValidationMode", 3);
    const Json tone{{"channel", 0}, {"frequency", 500}, {"level", 50}, {"duration", 10}};
    run("playTone", tone);
    EXPECT_EQ(HI[0].ValidationMode, 0);
    calls();
    run("playTone", tone);
    EXPECT_EQ(calls(), (Calls{"SetValidationMode(1)", "PlayTone(500,50,20)"}));
    EXPECT_EQ(HI[0].ValidationMode, 1);

    // Leaving it through a program change: a refusal keeps the mode to leave next time.
    fittedAndCached();
    // The refusal hits the call that leaves validation mode, so ValidationMode stays 1 and the
    // next program change has to send SetValidationMode(0) again before it selects the program.
    fake_.answer("SetValidationMode", 3);
    run("setCurrentPg", Json{{"channel", 0}, {"program", 2}});
    EXPECT_EQ(HI[0].ValidationMode, 1);
    calls();
    run("setCurrentPg", Json{{"channel", 0}, {"program", 3}});
    // Programs count from 1 in the request and from 0 in the call, so program 3 becomes
    // SetCurrentPg(2).
    EXPECT_EQ(calls(), (Calls{"SetValidationMode(0)", "SetCurrentPg(2)"}));
    EXPECT_EQ(HI[0].ValidationMode, 0);
}

TEST_F(ToneActions, AudiogramWordsGoToTheirFrequencySlotsAndComeBack) {
    run("setAudiotoAid",
        Json{{"channel", 0}, {"audiogram", {{"1k", 40}, {"8K", 60}, {"125", -5}}}});
    EXPECT_EQ(calls(), Calls{"SetManfData(5,11,10)"});
    std::array<std::int16_t, 11> expected{};
    // Slots follow the order of the frequencies, so "125" is slot 0 and "1k" slot 4. The key "8K"
    // with a capital K fills no slot: slot 10 stays 0 and "8k" reads back as 0.
    expected[0] = -5;
    expected[4] = 40;
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(script().manfData[0][5 + i], expected[i]) << i;

    Json result = run("getAudiofromAid", Json{{"channel", 0}});
    EXPECT_EQ(
        result,
        Json::parse(R"([{"channel":0,"audiogram":{"125":-5,"250":0,"500":0,"750":0,"1k":40,"1k5":0,
        "2k":0,"3k":0,"4k":0,"6k":0,"8k":0},"success":true}])"));
    fake_.answer("GetManfData", 20);
    EXPECT_EQ(run("getAudiofromAid", Json{{"channel", 0}})[0]["errCode"], 4);
}

TEST_F(ToneActions, DataLogAnswersTheStatisticsOfEachEar) {
    script().totalHours = 110;
    // The last number of an event is its hour. Hours 10, 30 and 50 with a total of 110 leave spans
    // of 20, 20 and 60, which add up to 100, so each percentage equals its hours: program 1 has
    // 20, program 2 has 20 + 60 = 80, and the two power-on spans have 20 + 20 = 40 and 60.
    script().events = {{1, 0, 0, 10}, {2, 1, 3, 30}, {1, 1, 3, 50}};
    fake_.answer("GetDataLog", 0);
    // Channel 2 asks for both ears, so the first queued answer serves ear 0 and this one ear 1,
    // whose entry then carries neither statistics nor an error code.
    fake_.answer("GetDataLog", 20);
    Json result = run("getDataLog", Json{{"channel", 2}});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]["Program"], (Json{{"1", 20}, {"2", 80}, {"3", 0}, {"4", 0}, {"5", 0}}));
    EXPECT_EQ(result[0]["PowerOn"], (Json{{"0", 40}, {"1", 60}}));
    EXPECT_EQ(result[0]["VC"]["3"], 80);
    EXPECT_EQ(result[0]["success"], true);
    EXPECT_EQ(result[1], Json::parse(R"({"channel":1,"success":false})"));
}

TEST_F(ToneActions, PureToneGoesToTheCallbackWithItsArgumentsInOrder) {
    std::vector<std::int32_t> seen;
    transaction_.OnPlayTone = [&seen](std::int32_t ear, std::int32_t fq, std::int32_t level,
                                      std::int32_t total, std::int32_t tone, std::int32_t gap,
                                      bool mask) {
        seen = {ear, fq, level, total, tone, gap, mask ? 1 : 0};
        return true;
    };
    const Json item = {{"channel", 1},        {"fq", 2000},      {"level", 45},
                       {"totalTime", 3000},   {"toneTime", 500}, {"gapTime", 250},
                       {"maskOpposite", true}};
    // The answer is a single object without a channel, unlike the lists of the other tone actions.
    EXPECT_EQ(run("playPureTone", item), (Json{{"success", true}}));
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2000, 45, 3000, 500, 250, 1}));
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace vt::test
