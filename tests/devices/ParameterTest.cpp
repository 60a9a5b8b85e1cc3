// "get", "getDetail", "set" and the program writers.
#include "DeviceFixture.h"
#include "logiclayer/unProgramWriters.h"

namespace vt::test {
namespace {

// Runs "get", "getDetail" and "set" requests, and the program writers directly, against the fake
// Devbridge. A test fills the caches in HI or the fake's instruments, then compares the JSON
// reply, the recorded call lines and the state left behind. Requests and the cached "Program"
// member count programs from 1, with 0 for every program, while the pg of a record and the index
// into BasicPAList count from 0. calls() hands over the log and empties it, so each comparison
// covers only what ran since the previous one. The expected lines fix the order of calls as well
// as their content.
Json bands(std::int32_t value) {
    Json b = Json::object();
    for (int k = 0; k < 12; ++k) b[std::to_string(k)] = value;
    return b;
}

// Builds the twelve band records as the tail of a SetParam line. Each record starts with "; ", so
// the text can only follow another record: bandRecords(8, 8, 1, 1) begins "; BEQGain[0]=8 pg1
// side1".
std::string bandRecords(std::int32_t first, std::int32_t others, int pg, int side) {
    std::string text;
    for (int k = 0; k < 12; ++k) {
        text += "; BEQGain[" + std::to_string(k) + "]=" +
                std::to_string(k == 0    ? first
                               : k == 11 ? others
                                         : others) +
                " pg" + std::to_string(pg) + " side" + std::to_string(side);
    }
    return text;
}

// Starts with a detected left instrument and product limits in force but no parameters cached, so
// the first "get" of a test has to read the device.
class Get : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        detected();
        fitInstrument(0);
        useLimits();
        // Program 2 holds 15, below the product's MatrixGain limit of 20, so reading it must
        // trigger a correction.
        fake_.ear[0].program[1]["MatrixGain"] = {15};
        // Program 3 gets device type 9, which is exempt from the MatrixGain and MPO limits and
        // takes the other pair of pre-gains.
        fake_.ear[0].program[2]["PgType"] = {9};
    }

    // Appends the calls that read one program. Program 0 needs no switch because GetCurrentPg has
    // just answered 0; the others are selected first, since GetParam names no program.
    static void expectProgramRead(Calls& expected, int pg) {
        if (pg != 0) expected.push_back("SetCurrentPg(" + std::to_string(pg) + ")");
        for (const char* name : {"InputMux", "PgType", "PreGain", "MPO", "MatrixGain", "BEQGain"}) {
            expected.push_back(std::string("GetParam(") + name + ")");
        }
    }
};

// The request asks for program 1 alone, yet the first "get" reads and corrects all four, because
// the cache is filled as a whole.
TEST_F(Get, TheFirstGetReadsEveryProgramWithinTheProductLimitsAndTheSecondReadsNoDevice) {
    const Json params = {{"channel", 0},
                         {"program", 1},
                         {"BasicPA", {"MatrixGain", "MPO", "PgType"}},
                         {"ConfigPA", {"ProductID"}}};
    // The MPO of 8 is the corrected value: the instrument holds 6 in both elements, as the
    // untouched program 3 shows further down, and the limit is 8.
    const Json expected = Json::parse(R"([{"channel":0,"success":true,
        "BasicPA":[{"MatrixGain":22,"MPO":{"0":8,"1":8},"PgType":0,"program":1}],"ConfigPA":{"ProductID":1234}}])");
    EXPECT_EQ(run("get", params), expected);

    // The configuration parameters are read once, before the program count and the current
    // program, which together decide how the loop over the programs runs.
    Calls log{"SetAllParam()",      "GetParam(ProductID)", "GetParam(ProductSN)",
              "GetParam(VCEnable)", "GetProgramNo()",      "GetCurrentPg()"};
    for (int pg = 0; pg < 4; ++pg) {
        expectProgramRead(log, pg);
        const std::string at = " pg" + std::to_string(pg) + " side0";
        if (pg != 2) {  // program 3 is of device type 9: no MatrixGain and MPO limits
            log.push_back("GetParamDetail(BEQGain)");
            log.push_back("GetParam(BEQGain)");
            // Only program 2 is below the limit, so only it gets this write. The raise from 15 to
            // 20 goes out without band records, unlike the ApplyMatrixGain test that passes true
            // and shifts the bands.
            if (pg == 1) log.push_back("SetParam(MatrixGain[-1]=20" + at + ")");
            log.push_back("GetParam(MPO)");
            log.push_back("SetParam(MPO[0]=8" + at + "; MPO[1]=8" + at + ")");
        }
        // Pre-gain is written for the exempt program too: type 9 takes the pair 7 and 8, the other
        // programs 2 and 3.
        log.push_back(pg == 2 ? "SetParam(PreGain[0]=7" + at + "; PreGain[1]=8" + at + ")"
                              : "SetParam(PreGain[0]=2" + at + "; PreGain[1]=3" + at + ")");
    }
    // Reading the programs moved the instrument to program index 3, so the index GetCurrentPg
    // reported is selected again at the end.
    log.push_back("SetCurrentPg(0)");
    EXPECT_EQ(calls(), log);
    // The cache must hold the corrected 20, not the 15 that was read, or later replies would
    // differ from the device.
    EXPECT_EQ(HI[0].BasicPAList.at(1)["MatrixGain"], 20);
    EXPECT_EQ(HI[0].BasicPAList.at(2)["PgType"], 9);
    EXPECT_EQ(HI[0].BasicPAList.at(2)["MPO"], Json::parse(R"({"0":6,"1":6})"));
    // The exemption flags are indexed from 0 like the cache, so program 3 sets element 2. The
    // fifth element stays 0 with four programs.
    EXPECT_EQ(ProgramLimitExempt[0], (std::array<std::uint8_t, 5>{0, 0, 1, 0, 0}));
    EXPECT_EQ(HI[0].ProgramCount, 4);
    EXPECT_EQ(HI[0].CurrentProgram, 0);

    EXPECT_EQ(run("get", params), expected);
    EXPECT_EQ(calls(), Calls{"SetAllParam()"}) << "the second get answers from the caches";
}

// With the limits disabled the 15 of program 2 survives the read, which makes the four answers
// distinguishable.
TEST_F(Get, ProgramZeroAnswersFourProgramsAndAllParamTheWholeCache) {
    LimitsDisabled = true;
    Json result = run("get", Json{{"channel", 0},
                                  {"program", 0},
                                  {"BasicPA", {"MatrixGain"}},
                                  {"ConfigPA", {"ProductID", "Nope"}}});
    // A configuration name that is not in the cache is answered as null and does not make the
    // request fail.
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true,"BasicPA":[
        {"MatrixGain":22,"program":1},{"MatrixGain":15,"program":2},{"MatrixGain":22,"program":3},
        {"MatrixGain":22,"program":4}],"ConfigPA":{"ProductID":1234,"Nope":null}}])"));

    // AllParam replaces the lists of names: the reply carries the complete cached object of
    // program 2, at index 1, and the complete ConfigPA.
    result = run("get", Json{{"channel", 0}, {"program", 2}, {"AllParam", 1}});
    EXPECT_EQ(result[0]["BasicPA"], Json::array({HI[0].BasicPAList.at(1)}));
    EXPECT_EQ(result[0]["BasicPA"][0]["Program"], 2);
    EXPECT_EQ(result[0]["ConfigPA"],
              Json::parse(R"({"ProductID":1234,"ProductSN":70000,"VCEnable":1})"));
}

// The instrument would answer ProductID 1234, but with NoDevice set the 1216 already in the cache
// has to survive the read.
TEST_F(Get, AnEarWithoutDeviceKeepsItsProductAndAFailedReadStillFillsTheCache) {
    LimitsDisabled = true;
    HI[0].NoDevice = 1;
    HI[0].ConfigPA["ProductID"] = 1216;
    // Answers are used up in call order, so the two zeros let ProductID and ProductSN through and
    // the 3 falls on the third read.
    fake_.answer("GetParam", 0);
    fake_.answer("GetParam", 0);
    fake_.answer("GetParam", 3);  // VCEnable
    Json result =
        run("get", Json{{"channel", 0}, {"program", 1}, {"ConfigPA", {"ProductID", "ProductSN"}}});
    // errCode is the failing code less one, so 3 becomes 2. The values that were read are still
    // answered beside the failure.
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":false,"errCode":2,"BasicPA":[],
                                      "ConfigPA":{"ProductID":1216,"ProductSN":70000}}])"));
    // One failed read does not stop the fill: the cache counts as filled, the failed parameter is
    // simply absent, and all four programs are there.
    EXPECT_TRUE(HI[0].ParamsCached);
    EXPECT_FALSE(HI[0].ConfigPA.contains("VCEnable"));
    EXPECT_EQ(HI[0].BasicPAList.size(), 4u);
}

// The row lookup needs the product number, and no "get" has run in this test, so ProductID is put
// into the cache by hand.
TEST_F(Get, DetailAnswersRangesLabelsAndTheProductLimitsWithThePgTypeHolesLeftOut) {
    useLimits(1234, 1);  // TID 1: device type 5 has no front-end number
    HI[0].ConfigPA["ProductID"] = 1234;
    Json result = run("getDetail",
                      Json{{"channel", 0}, {"paName", {"PgType", "MatrixGain", "BEQGain", "MPO"}}});
    // Each range reads maximum, minimum, labels and, for the limited parameters, the limit: 20 for
    // MatrixGain, one value per band for BEQGain, 8 for MPO. Values without a label text appear as
    // numbers. For PgType the hole at 5 is dropped, which leaves ten entries and so a range of 0
    // to 9.
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true,"paRange":{
        "PgType":[9,0,["universal","noisy",2,3,4,6,7,8,9,10]],
        "MatrixGain":[40,0,[0,1],20],
        "BEQGain":[15,0,[],[1,2,3,4,5,6,7,8,9,10,11,12]],
        "MPO":[10,0,[],8]}}])"));
    EXPECT_EQ(calls(), (Calls{"GetParamDetail(PgType)", "GetParamDetail(MatrixGain)",
                              "GetParamDetail(BEQGain)", "GetParamDetail(MPO)"}));

    LimitsDisabled = true;
    result = run("getDetail", Json{{"channel", 0}, {"paName", {"MatrixGain"}}});
    EXPECT_EQ(result[0]["paRange"]["MatrixGain"], Json::parse("[40,0,[0,1],0]"))
        << "disabled limits: row 0";
}

// The names are handled in order, so MPO is answered, "Nope" stops the list and PgType is never
// reached. The second item has no paName at all and fails with an empty range.
TEST_F(Get, DetailOfAnUnknownNameEndsTheListWithoutSuccess) {
    Json result = run(
        "getDetail",
        Json::array({{{"channel", 0}, {"paName", {"MPO", "Nope", "PgType"}}}, {{"channel", 1}}}));
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":false,"paRange":{"MPO":[10,0,[],0]}},
                                      {"channel":1,"success":false,"paRange":{}}])"));
}

// Fills both caches by hand, so a "set" has something to compare with and its log holds no reading
// of whole programs. Limits are off unless a test turns them on, which keeps corrections out of
// the expected calls.
class Set : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        detected();
        fitInstrument(0);
        fitInstrument(1);
        for (int ear = 0; ear < 2; ++ear) {
            THI& hi = HI[static_cast<std::size_t>(ear)];
            hi.ConfigPA = Json::parse(R"({"ProductID":1234,"ProductSN":70000,"VCEnable":1})");
            for (int p = 1; p <= 4; ++p) {
                // Member order matters: later tests expect the records in the order in which these
                // members are inserted.
                hi.BasicPAList.push_back(Json{{"Program", p},
                                              {"InputMux", 1},
                                              {"PgType", 0},
                                              {"PreGain", Json::parse(R"({"0":0,"1":0})")},
                                              {"MatrixGain", 22},
                                              {"BEQGain", bands(5)}});
            }
            hi.ParamsCached = 1;
        }
        LimitsDisabled = true;
    }
};

// Values equal to the cache are not sent. "Program" and ProductSN differ from the cache here and
// are still passed over, so a request cannot renumber a program or change the serial number.
TEST_F(Set, UnchangedValuesAndTheSerialNumberWriteNothing) {
    Json result = run("set", Json{{"channel", 0},
                                  {"program", 1},
                                  {"BasicPA", {{"MatrixGain", 22}, {"Program", 9}}},
                                  {"ConfigPA", {{"VCEnable", 1}, {"ProductSN", 5}}}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true,"program":1}])"));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(HI[0].ConfigPA["ProductSN"], 70000);
}

TEST_F(Set, BothEarsTakeTheirOwnValuesEachInOneCallWithItsSide) {
    // With channel 2 a value is an object keyed by ear. VCEnable names only ear 1, so the left ear
    // keeps its value and gets no record for it.
    Json result = run("set", Json{{"channel", 2},
                                  {"program", 1},
                                  {"BasicPA", {{"MatrixGain", {{"0", 10}, {"1", 12}}}}},
                                  {"ConfigPA", {{"VCEnable", {{"1", 0}}}}}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true,"program":1},
                                      {"channel":1,"success":true,"program":1}])"));
    // Each ear gets one SetParam call with the configuration records ahead of the program records.
    // The index -1 marks a value that has no elements.
    EXPECT_EQ(calls(), (Calls{"SetParam(MatrixGain[-1]=10 pg0 side0)",
                              "SetParam(VCEnable[-1]=0 pg0 side1; MatrixGain[-1]=12 pg0 side1)"}))
        << "no side switch for both ears";
    EXPECT_EQ(HI[0].BasicPAList[0]["MatrixGain"], 10);
    EXPECT_EQ(HI[1].BasicPAList[0]["MatrixGain"], 12);
    EXPECT_EQ(HI[0].ConfigPA["VCEnable"], 1);
    EXPECT_EQ(HI[1].ConfigPA["VCEnable"], 0);
}

// With program 0 a value is an array with one entry per cached program. In [22,30,22] only the 30
// differs from the cache, and the fourth program has no entry, so it is left alone.
TEST_F(Set, ProgramZeroTakesOneValuePerCachedProgramAndAShortArrayEndsTheParameter) {
    run("set",
        Json::parse(
            R"({"channel":1,"program":0,"BasicPA":{"MatrixGain":[22,30,22],"BEQGain":{"3":[5,9]}}})"));
    // A request for the right ear alone switches the facade first, and the values of all programs
    // then share one SetParam call.
    EXPECT_EQ(calls(), (Calls{"SetRLChannel(1)", "SetAllParam()",
                              "SetParam(MatrixGain[-1]=30 pg1 side1; BEQGain[3]=9 pg1 side1)"}));
    EXPECT_EQ(HI[1].BasicPAList[1]["BEQGain"]["3"], 9);

    // For a parameter with elements the outer key is the band and the inner key the ear. The right
    // ear's [5,7] leaves program 1 at its cached 5 and sends 7 to program 2.
    run("set", Json::parse(
                   R"({"channel":2,"program":0,"BasicPA":{"BEQGain":{"0":{"0":[6],"1":[5,7]}}}})"));
    EXPECT_EQ(calls(),
              (Calls{"SetParam(BEQGain[0]=6 pg0 side0)", "SetParam(BEQGain[0]=7 pg1 side1)"}));
}

TEST_F(Set, AProgramTypeChangeSetsItsPreGainSkipsTheLimitsOfTypeNineAndReadsTheInputBack) {
    useLimits();
    LimitsDisabled = false;
    HI[0].ConfigPA["ProductID"] = 1234;
    // The device differs from the cached InputMux of 1, so the read after the type change has a
    // visible effect on the cache.
    fake_.ear[0].program[0]["InputMux"] = {4};
    Json result = run("set", Json{{"channel", 0}, {"program", 1}, {"BasicPA", {{"PgType", 9}}}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":true,"program":1}])"));
    // Changing the type to 9 adds the pre-gain 7 to the same call. No limit calls follow, because
    // type 9 is exempt, and InputMux is read back.
    EXPECT_EQ(calls(), (Calls{"SetParam(PgType[-1]=9 pg0 side0; PreGain[0]=7 pg0 side0)",
                              "GetParam(InputMux)"}));
    // Only element 0 is written for the new type; element 1 keeps its cached 0.
    EXPECT_EQ(HI[0].BasicPAList[0]["PreGain"], Json::parse(R"({"0":7,"1":0})"));
    EXPECT_EQ(HI[0].BasicPAList[0]["InputMux"], 4);
    EXPECT_EQ(ProgramLimitExempt[0][0], 1);

    // Back to type 0: the "nt" pre-gain, and the limits apply again.
    run("set", Json{{"channel", 0}, {"program", 1}, {"BasicPA", {{"PgType", 0}}}});
    // The bands are read again for the limit check, but nothing is written: the MatrixGain of 22
    // is not below 20. The cached program has no MPO, so no MPO call appears either.
    EXPECT_EQ(calls(),
              (Calls{"SetParam(PgType[-1]=0 pg0 side0; PreGain[0]=2 pg0 side0)",
                     "GetParamDetail(BEQGain)", "GetParam(BEQGain)", "GetParam(InputMux)"}));
    EXPECT_EQ(ProgramLimitExempt[0][0], 0);
}

// Program 0 with a list of types can need several pre-gains in one request. One record with pg -1
// is enough only when every program takes the same value.
TEST_F(Set, ProgramZeroSendsOnePreGainPerProgramWhenTheProgramTypesAskForDifferentOnes) {
    useLimits();  // PreGain row 3: nt 2 and 3, t 7 and 8
    LimitsDisabled = false;
    struct Case {
        const char* types;  // "PgType" per cached program
        Calls preGain;      // the PreGain records of the one SetParam call
    };
    // Types 4 and 9 take 7 and the other types here take 2. The order of the cases matters: the
    // first leaves 7 in programs 1 and 3 on the device, so the second shows that the pg-1 record
    // overwrites them.
    const Case cases[] = {
        {"[4,0,9,0]",
         {"PreGain[0]=7 pg0 side0", "PreGain[0]=2 pg1 side0", "PreGain[0]=7 pg2 side0",
          "PreGain[0]=2 pg3 side0"}},
        {"[0,1,2,3]", {"PreGain[0]=2 pg-1 side0"}},  // all "nt": one record for every program
    };
    for (const Case& c : cases) {
        // Type 5 occurs in neither case, so every program differs from the request and is sent.
        // Without this, equal types would be skipped as unchanged.
        for (auto& program : HI[0].BasicPAList) program["PgType"] = 5;  // forces a change
        EXPECT_EQ(run("set", Json{{"channel", 0},
                                  {"program", 0},
                                  {"BasicPA", {{"PgType", Json::parse(c.types)}}}}),
                  Json::parse(R"([{"channel":0,"success":true,"program":0}])"))
            << c.types;
        const Calls log = calls();
        ASSERT_FALSE(log.empty()) << c.types;
        // The type records come first in the call, so the text is cut at the first "PreGain" and
        // the rest must match up to the closing bracket.
        std::string sent = log[0];
        const std::size_t first = sent.find("PreGain");
        ASSERT_NE(first, std::string::npos) << sent;
        std::string expected;
        for (const std::string& record : c.preGain)
            expected += (expected.empty() ? "" : "; ") + record;
        EXPECT_EQ(sent.substr(first), expected + ")") << c.types;
        const Json types = Json::parse(c.types);
        // The cache and the instrument are both checked per program, because a single pg-1 record
        // still has to end up in each cached program.
        for (std::size_t pos = 0; pos < 4; ++pos) {
            const int type = types[pos];
            EXPECT_EQ(HI[0].BasicPAList[pos]["PreGain"]["0"], type == 4 || type == 9 ? 7 : 2)
                << c.types << " program " << pos;
            EXPECT_EQ(fake_.ear[0].program[pos]["PreGain"][0], type == 4 || type == 9 ? 7 : 2)
                << c.types << " program " << pos << " on the device";
        }
    }
}

TEST_F(Set, AProgramTypeIsSentInTheDeviceNumbering) {
    // The row gives product 1234 the limit row 0 and TID 6, where front-end type 4 is device type
    // 6.
    LimitProducts[0] = {1234, 0, 6};
    Json result = run("set", Json{{"channel", 0}, {"program", 2}, {"BasicPA", {{"PgType", 4}}}});
    // The pre-gain goes out with the type change even though the cache already holds 0 for it.
    EXPECT_EQ(calls(), (Calls{"SetParam(PgType[-1]=6 pg1 side0; PreGain[0]=0 pg1 side0)",
                              "GetParam(InputMux)"}));
    EXPECT_EQ(HI[0].BasicPAList[1]["PgType"], 4) << "the cache keeps the front end's numbering";
}

// The ProductID in a request has to match the cached one. With 99 against 1234 the ear is refused
// before anything is sent, including the otherwise valid VCEnable and MatrixGain.
TEST_F(Set, AnotherProductIdRefusesTheWholeEar) {
    Json result = run("set", Json{{"channel", 0},
                                  {"program", 1},
                                  {"ConfigPA", {{"VCEnable", 0}, {"ProductID", 99}}},
                                  {"BasicPA", {{"MatrixGain", 1}}}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":false,"errCode":-1,"program":1}])"));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(HI[0].ConfigPA["VCEnable"], 1);
}

// The cache may change only after the device accepted the write. If it changed earlier, the
// repeated request would find its values unchanged and send nothing.
TEST_F(Set, AFailedWriteLeavesTheCacheAsItWasSoTheSameRequestTriesAgain) {
    const Json params = {{"channel", 0},
                         {"program", 1},
                         {"BasicPA", {{"MatrixGain", 30}, {"PgType", 1}}},
                         {"ConfigPA", {{"VCEnable", 0}}}};
    fake_.answer("SetParam", 3);
    EXPECT_EQ(run("set", params),
              Json::parse(R"([{"channel":0,"success":false,"errCode":2,"program":1}])"));
    // The failure ends the work for this ear, so InputMux is not read back either.
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(HI[0].BasicPAList[0]["MatrixGain"], 22);
    EXPECT_EQ(HI[0].BasicPAList[0]["PgType"], 0);
    EXPECT_EQ(HI[0].ConfigPA["VCEnable"], 1);

    EXPECT_EQ(run("set", params), Json::parse(R"([{"channel":0,"success":true,"program":1}])"));
    // The second attempt sends the complete set of records again, since none of the values had
    // reached the cache.
    EXPECT_EQ(calls(), (Calls{"SetParam(VCEnable[-1]=0 pg0 side0; MatrixGain[-1]=30 pg0 side0; "
                              "PgType[-1]=1 pg0 side0; "
                              "PreGain[0]=0 pg0 side0)",
                              "GetParam(InputMux)"}));
    EXPECT_EQ(HI[0].BasicPAList[0]["MatrixGain"], 30);
}

// GetRespone takes levels as numbers or as text, and the reply uses the text as key in both cases.
TEST_F(Set, AnswersTheNewCurveAndMutesWhenAsked) {
    Json result = run("set", Json{{"channel", 0},
                                  {"program", 1},
                                  {"BasicPA", {{"MatrixGain", 30}}},
                                  {"GetRespone", {50, "80"}},
                                  {"Mute", 1}});
    ASSERT_EQ(result.size(), 1u);
    // The second argument of GetFRArray is 64, and the curve has 65 values. The fake answers the
    // level itself for the left ear.
    EXPECT_EQ(result[0]["frCurve"]["50"], Json(std::vector<int>(65, 50)));
    EXPECT_EQ(result[0]["frCurve"]["80"], Json(std::vector<int>(65, 80)));
    // The order matters: the curve is asked for after the new values are written, and muting comes
    // last.
    EXPECT_EQ(calls(), (Calls{"SetParam(MatrixGain[-1]=30 pg0 side0)", "GetFRArray(50,64,0)",
                              "GetFRArray(80,64,0)", "Mute()"}));

    // A request with no parameters still runs Mute, and its code 2 is reported as errCode 1.
    fake_.answer("Mute", 2);
    result = run("set", Json{{"channel", 0}, {"program", 1}, {"Mute", 1}});
    EXPECT_EQ(result, Json::parse(R"([{"channel":0,"success":false,"errCode":1,"program":1}])"));
}

// The facade stays on the left ear, so the right ear's values are lent to the left instrument for
// the calculation and the left ones are put back afterwards.
TEST_F(Set, TheCurveOfTheEarTheFacadeIsNotOnIsBuiltOnTheOtherEarAndPutBack) {
    // The cached programs are cut down to MatrixGain because every cached parameter except the
    // type is lent. That leaves one record per lending call.
    for (auto& hi : HI) {
        for (auto& program : hi.BasicPAList)
            program = Json{{"Program", program["Program"]}, {"MatrixGain", 22}};
    }
    Json result = run("set", Json{{"channel", 2},
                                  {"program", 1},
                                  {"BasicPA", {{"MatrixGain", {{"0", 10}, {"1", 12}}}}},
                                  {"GetRespone", {50}}});
    // The fake answers 50 for ear 0 and 51 for ear 1, so 51 shows that the curve was asked for
    // with the right ear's number.
    EXPECT_EQ(result[1]["frCurve"]["50"][0], 51);
    // The left value is read from the device before 12 overwrites it, and the last call returns
    // the 10 that was read.
    EXPECT_EQ(calls(), (Calls{"SetParam(MatrixGain[-1]=10 pg0 side0)", "GetFRArray(50,64,0)",
                              "SetParam(MatrixGain[-1]=12 pg0 side1)", "GetParam(MatrixGain)",
                              "SetParam(MatrixGain[-1]=12 pg0 side0)", "GetFRArray(50,64,1)",
                              "SetParam(MatrixGain[-1]=10 pg0 side0)"}));
}

// The right ear's type differs from the left one's, yet no PgType record may appear in the lending
// or in the restoring call.
TEST_F(Set, TheLoadForTheCurveLeavesTheProgramTypeAloneAndPutsBackWhatTheInstrumentHeld) {
    LimitProducts[0] = {1234, 0, 6};  // TID 6: the front end's type 4 is device type 6
    HI[1].BasicPAList[0]["PgType"] = 4;
    HI[1].BasicPAList[0]["PreGain"] = Json::parse(R"({"0":3,"1":4})");
    HI[1].BasicPAList[0]["BEQGain"] = bands(7);
    // InputMux and PreGain on the device now differ from the left cache, so restoring from the
    // cache instead of from a read would give wrong values here.
    fake_.ear[0].program[0]["InputMux"] = {7};  // the left device differs from its cache
    fake_.ear[0].program[0]["PreGain"] = {2, 1};

    Json result = run("set", Json{{"channel", 2},
                                  {"program", 1},
                                  {"BasicPA", {{"MatrixGain", {{"0", 10}, {"1", 12}}}}},
                                  {"GetRespone", {50}}});
    EXPECT_EQ(result[1]["frCurve"]["50"][0], 51);
    // What is lent comes from the right ear's cache, with its new MatrixGain of 12, but is
    // addressed to side 0.
    const std::string lent =
        "SetParam(InputMux[-1]=1 pg0 side0; PreGain[0]=3 pg0 side0; "
        "PreGain[1]=4 pg0 side0; MatrixGain[-1]=12 pg0 side0" +
        bandRecords(7, 7, 0, 0) + ")";
    // What is given back is what the four reads returned, including the 7 that the left cache does
    // not know.
    const std::string given =
        "SetParam(InputMux[-1]=7 pg0 side0; PreGain[0]=2 pg0 side0; "
        "PreGain[1]=1 pg0 side0; MatrixGain[-1]=10 pg0 side0" +
        bandRecords(5, 5, 0, 0) + ")";
    EXPECT_EQ(calls(), (Calls{"SetParam(MatrixGain[-1]=10 pg0 side0)", "GetFRArray(50,64,0)",
                              "SetParam(MatrixGain[-1]=12 pg0 side1)", "GetParam(InputMux)",
                              "GetParam(PreGain)", "GetParam(MatrixGain)", "GetParam(BEQGain)",
                              lent, "GetFRArray(50,64,1)", given}));
    // The instrument must end as it began, with its type still 0 throughout.
    EXPECT_EQ(fake_.ear[0].program[0]["InputMux"], std::vector<std::int32_t>{7});
    EXPECT_EQ(fake_.ear[0].program[0]["PreGain"], (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(fake_.ear[0].program[0]["PgType"], std::vector<std::int32_t>{0});

    // The zero lets the InputMux read pass, so the 3 falls on PreGain. The MatrixGain values
    // change again to 11 and 13, or nothing would be written.
    fake_.answer("GetParam", 0);
    fake_.answer("GetParam", 3);  // what the left program holds cannot be read: nothing is lent
    result = run("set", Json{{"channel", 2},
                             {"program", 1},
                             {"BasicPA", {{"MatrixGain", {{"0", 11}, {"1", 13}}}}},
                             {"GetRespone", {50}}});
    // Without a complete copy of the left program there would be nothing to put back, so the curve
    // is left out. The parameters were written, so the ear still counts as a success.
    EXPECT_FALSE(result[1].contains("frCurve"));
    EXPECT_EQ(result[1]["success"], true);
    EXPECT_EQ(calls(), (Calls{"SetParam(MatrixGain[-1]=11 pg0 side0)", "GetFRArray(50,64,0)",
                              "SetParam(MatrixGain[-1]=13 pg0 side1)", "GetParam(InputMux)",
                              "GetParam(PreGain)"}));
}

// Program 5 is beyond the four cached ones and gets a reply with errCode 2. An item without a
// program gets no element, and as the only item it leaves the whole reply null.
TEST_F(Set, AProgramThatIsNotCachedIsAnsweredAsNotThereAndAnItemWithoutOneIsDropped) {
    EXPECT_EQ(run("set", Json{{"channel", 0}, {"program", 5}, {"BasicPA", {{"MatrixGain", 1}}}}),
              Json::parse(R"([{"channel":0,"success":false,"errCode":2,"program":5}])"));
    EXPECT_TRUE(calls().empty()) << "nothing is sent for a program the cache lacks";
    EXPECT_TRUE(run("set", Json{{"channel", 0}, {"BasicPA", {{"MatrixGain", 1}}}}).is_null())
        << "no program";
}

// Calls the writers directly, so no request handling or detection adds calls to the log.
class ProgramWriters : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        fitInstrument(0);
    }
};

TEST_F(ProgramWriters, MatrixGainBelowOverGainIsRaisedAndTheRaiseShiftsEveryBand) {
    // The first element of the row is the MatrixGain limit and the following ones are offsets per
    // band. Only 20 is given here, so the offsets are 0.
    std::array<std::int32_t, 26> row{20};
    Json program = {{"Program", 2}, {"MatrixGain", 15}, {"BEQGain", bands(5)}};
    // The third argument asks for the band shift and the fourth is the ear. The gain rises by 5,
    // so every band moves from 5 to 8 and goes out in the same call as the gain.
    EXPECT_TRUE(ApplyMatrixGain(program, row, true, 1));
    EXPECT_EQ(program["MatrixGain"], 20);
    EXPECT_EQ(program["BEQGain"], bands(8)) << "e = trunc(5 / 2 + 1) = 3";
    EXPECT_EQ(calls(),
              (Calls{"GetParamDetail(BEQGain)", "GetParam(BEQGain)",
                     "SetParam(MatrixGain[-1]=20 pg1 side1" + bandRecords(8, 8, 1, 1) + ")"}));

    // The gain of 25 is above the limit and stays. Band 0 is capped at 13 and drops from 14, while
    // band 1 may reach 15 and keeps its 14.
    row[1] = -2;  // band 0 may reach 15 - 2
    program = {{"Program", 1}, {"MatrixGain", 25}, {"BEQGain", bands(14)}};
    EXPECT_TRUE(ApplyMatrixGain(program, row, false, 0));
    EXPECT_EQ(program["BEQGain"]["0"], 13);
    EXPECT_EQ(program["BEQGain"]["1"], 14);
    // Only the band that changed is written.
    EXPECT_EQ(calls().back(), "SetParam(BEQGain[0]=13 pg0 side0)");

    LimitsDisabled = true;
    // With the limits disabled the writer returns false before it touches the device.
    EXPECT_FALSE(ApplyMatrixGain(program, row, true, 0));
    EXPECT_TRUE(calls().empty());
}

TEST_F(ProgramWriters, MpoIsRaisedToTheLimitOrZeroedInZeroMode) {
    Json program = {{"Program", 1}, {"MPO", {{"0", 3}, {"1", 9}}}};
    // The limit is a floor: element 0 rises from 3 to 8, while the 9 in element 1 stays and is not
    // sent.
    EXPECT_TRUE(ApplyMPO(program, 8, 0));
    EXPECT_EQ(calls(), (Calls{"GetParam(MPO)", "SetParam(MPO[0]=8 pg0 side0)"}));
    MpoZeroMode = true;
    // Here MPO is a plain number, which gives one record with index -1. Zero mode ignores the
    // limit of 8 and needs no read beforehand.
    program = {{"Program", 4}, {"MPO", 9}};
    EXPECT_TRUE(ApplyMPO(program, 8, 1));
    EXPECT_EQ(program["MPO"], 0);
    EXPECT_EQ(calls(), Calls{"SetParam(MPO[-1]=0 pg3 side1)"});
    fake_.answer("SetParam", 2);
    EXPECT_FALSE(ApplyMPO(program, 8, 1)) << "a refused correction";
}

TEST_F(ProgramWriters, PreGainTakesTheTelecoilPairForTypesFourNineAndTen) {
    // The first two numbers are the "nt" pair and the last two the telecoil pair. The -1 in the
    // first place also keeps element 0 from being written for a telecoil type, which would
    // otherwise take 7.
    const std::array<std::int32_t, 4> row{-1, 3, 7, 8};
    Json program = {{"Program", 1}, {"PgType", 4}, {"PreGain", {{"0", 0}, {"1", 0}}}};
    EXPECT_TRUE(ApplyPreGain(program, row, 0, 0));
    EXPECT_EQ(calls(), Calls{"SetParam(PreGain[1]=8 pg0 side0)"})
        << "an \"nt\" value of -1 is left alone";
    program["PgType"] = 4;
    // The pair is chosen by the device type, so with TID 6 the same front-end 4 is no telecoil
    // type and element 1 takes 3.
    EXPECT_TRUE(ApplyPreGain(program, row, 6, 0));  // TID 6: front-end 4 is device type 6
    EXPECT_EQ(calls(), Calls{"SetParam(PreGain[1]=3 pg0 side0)"});
}

// Band values worked out by hand from the program-type offset rows, for each kind of family:
// whole steps within 0..20 (3, 5, 8), half steps within 0..15 (1, 2), whole steps within 0..15.
TEST_F(ProgramWriters, BeqKnownAnswersForEveryProgramTypeRowAndFamilyRange) {
    // Each case starts all bands at one value and moves them by the difference between the offsets
    // of the new and the old type. For family 8, type 0 to 1, band 0 has a difference of -6 and
    // goes from 10 to 4; family 1 halves that to -3 and gives 7.
    struct Case {
        std::int32_t family, oldType, newType, start;
        std::array<std::int32_t, 12> bands;
    };
    const Case cases[] = {
        {8, 0, 1, 10, {4, 5, 7, 8, 8, 8, 8, 8, 8, 9, 9, 11}},
        {8, 0, 2, 10, {12, 12, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11}},
        {8, 0, 3, 10, {10, 14, 12, 11, 10, 10, 9, 9, 8, 8, 8, 8}},
        {8, 0, 4, 10, {2, 9, 11, 10, 9, 9, 8, 8, 8, 9, 10, 12}},
        {8, 0, 5, 10, {2, 9, 11, 10, 9, 9, 8, 8, 8, 9, 10, 12}},
        {8, 0, 6, 10, {4, 4, 8, 9, 9, 10, 10, 10, 10, 10, 10, 10}},
        {8, 0, 7, 10, {6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7}},
        {8, 0, 8, 10, {4, 5, 7, 8, 8, 8, 8, 8, 8, 9, 9, 11}},            // type 8 takes row 1
        {8, 1, 9, 10, {16, 15, 13, 12, 12, 12, 12, 12, 12, 11, 11, 9}},  // 9 and 10 take row 0
        {8, 7, 10, 10, {14, 14, 14, 14, 14, 14, 14, 14, 14, 13, 13, 13}},
        {8, 4, 0, 18, {20, 19, 17, 18, 19, 19, 20, 20, 20, 19, 18, 16}},
        {8, 0, 4, 3, {0, 2, 4, 3, 2, 2, 1, 1, 1, 2, 3, 5}},
        {3, 4, 0, 12, {20, 13, 11, 12, 13, 13, 14, 14, 14, 13, 12, 10}},
        {5, 4, 0, 12, {20, 13, 11, 12, 13, 13, 14, 14, 14, 13, 12, 10}},
        // Kestal8 codes run to 20 as well; Kestal4's stop at 15.
        {10, 4, 0, 12, {20, 13, 11, 12, 13, 13, 14, 14, 14, 13, 12, 10}},
        {9, 4, 0, 12, {15, 13, 11, 12, 13, 13, 14, 14, 14, 13, 12, 10}},
        {1, 0, 1, 10, {7, 8, 9, 9, 9, 9, 9, 9, 9, 10, 10, 10}},  // halves toward zero
        {2, 4, 0, 10, {14, 10, 10, 10, 10, 10, 11, 11, 11, 10, 10, 9}},
        {1, 6, 3, 14, {15, 15, 15, 15, 14, 14, 14, 14, 13, 13, 13, 13}},
        {4, 4, 0, 12, {15, 13, 11, 12, 13, 13, 14, 14, 14, 13, 12, 10}},
        {0, 2, 6, 4, {0, 0, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        Json program = {{"BEQGain", bands(c.start)}};
        // The call takes the new type before the old one, the reverse of the order in Case. 0
        // means that the write succeeded.
        ASSERT_EQ(ApplyBEQGain(program, 0, 2, c.newType, c.oldType, c.family), 0);
        std::string records;
        // All twelve bands are sent in one call, including those that keep their value, such as
        // band 0 in the change from type 0 to 3.
        for (std::size_t k = 0; k < 12; ++k) {
            EXPECT_EQ(program["BEQGain"][std::to_string(k)], c.bands[k])
                << "family " << c.family << ", type " << c.oldType << " to " << c.newType
                << ", band " << k;
            records += (k ? "; BEQGain[" : "BEQGain[") + std::to_string(k) +
                       "]=" + std::to_string(c.bands[k]) + " pg2 side0";
        }
        EXPECT_EQ(calls(), Calls{"SetParam(" + records + ")"}) << "family " << c.family;
    }
}

// Checks the ends of the range with one pair of rows: type 1 lies 6 below type 0 in band 0 and 1
// above it in band 11.
TEST_F(ProgramWriters, BeqFollowsTheProgramTypeWithinTheFamilysRange) {
    Json program = {{"BEQGain", bands(5)}};
    EXPECT_EQ(ApplyBEQGain(program, 0, 2, 1, 0, 1), 0);
    EXPECT_EQ(program["BEQGain"]["0"], 2) << "family 1: the difference -6 is halved";
    EXPECT_EQ(program["BEQGain"]["11"], 5) << "1 halved toward zero";
    EXPECT_EQ(calls().size(), 1u);

    program = {{"BEQGain", bands(5)}};
    ApplyBEQGain(program, 0, 2, 1, 0, 8);
    EXPECT_EQ(program["BEQGain"]["0"], 0) << "family 8: 5 - 6 held at 0";
    EXPECT_EQ(program["BEQGain"]["11"], 6);
    // Going back from type 1 to 0 adds 6 to band 0, and 19 + 6 = 25 is held at the family's upper
    // end.
    program = {{"BEQGain", bands(19)}};
    ApplyBEQGain(program, 0, 2, 0, 1, 0);
    EXPECT_EQ(program["BEQGain"]["0"], 15) << "family 0 tops out at 15";
    program = {{"BEQGain", bands(19)}};
    ApplyBEQGain(program, 0, 2, 9, 8, 3);
    EXPECT_EQ(program["BEQGain"]["0"], 20)
        << "types 9 and 8 count as 0 and 1; family 3 tops out at 20";
}

// The family decides how the bands move, so it is set before the call: family 1 halves the -6 of
// band 0, which takes 5 to 2.
TEST_F(ProgramWriters, WriteProgramParamsSendsEveryMemberAndWithCopyMovesTheBandsToTheTargetsType) {
    HI[0].Family = 1;
    Json source = {{"Program", 3}, {"MatrixGain", 25}, {"MPO", {{"1", 7}}}};
    Json target = {{"PgType", 1}, {"BEQGain", bands(5)}};
    EXPECT_EQ(WriteProgramParams(source, target, 0, 0, true, 2), 0);
    // "Program" is removed from the source, so it is neither sent as a parameter nor copied over
    // the target's own number.
    EXPECT_FALSE(source.contains("Program"));
    EXPECT_EQ(target["MatrixGain"], 25);
    EXPECT_EQ(target["BEQGain"]["0"], 2);
    const Calls log = calls();
    // The source's values go out in the first call and the moved bands in the second.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "SetParam(MatrixGain[-1]=25 pg2 side0; MPO[1]=7 pg2 side0)");

    // The ear comes before the program index in this call. Records follow the order of the
    // object's members, with -1 for a plain number and the key as index for an element.
    EXPECT_EQ(SetParamValues(Json{{"Ratio", 3}, {"BEQGain", {{"2", 4}}}}, 1, 2), 0);
    EXPECT_EQ(calls(), Calls{"SetParam(Ratio[-1]=3 pg2 side1; BEQGain[2]=4 pg2 side1)"});
}

}  // namespace
}  // namespace vt::test
