// Program types, copies, counts, the current program and the product id.
#include "FittingFixture.h"

namespace vt::test {
namespace {

// Runs the program actions against a fake facade and checks three things together: the reply, the
// calls the facade received and the cached state in HI. Requests count programs from 1, while the
// facade, CurrentProgram and the index into BasicPAList count from 0, so program 2 appears as pg1
// in a call and as BasicPAList[1] in the cache. Each test starts from a fitted, cached pair of
// ears with the facade on the left one, so work on the right ear begins with SetRLChannel and
// SetAllParam. An answer queued with fake_.answer is used up by one call, and each look at calls()
// covers only what was sent since the look before.
class ProgramActions : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        fittedAndCached();
    }
};

TEST_F(ProgramActions, CopyIsRefusedOntoItselfOutsideTheEarsAndBelowTheFirstProgram) {
    // The targets are refused one by one, in request order: program 2 of ear 0 is the source
    // itself, ear 2 does not exist, and program 0 lies below the first program.
    const Json refused = Json::parse(R"([{"success":"false","errCode":"2","target":{"0":2}},
        {"success":"false","errCode":"2","target":{"2":1}},{"success":"false","errCode":"2","target":{"1":0}}])");
    EXPECT_EQ(run("copyProgram", Json{{"sourceCH", 0},
                                      {"sourcePG", 2},
                                      {"target", {{{"0", 2}}, {{"2", 1}}, {{"1", 0}}}}}),
              refused);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(run("copyProgram", Json{{"sourceCH", -1}, {"sourcePG", 1}, {"target", {{{"1", 1}}}}}),
              Json::parse(R"([{"success":"false","errCode":"2","target":{"1":1}}])"));
    EXPECT_EQ(run("copyProgram", Json{{"sourceCH", 0}, {"sourcePG", 7}, {"target", {{{"1", 1}}}}}),
              Json::parse(R"([{"success":"false","errCode":"2","target":{"1":1}}])"))
        << "an uncached source";
}

TEST_F(ProgramActions, TheLowestProgramNumberDropsTheRequestInsteadOfOverflowing) {
    // Turning a program number into an index subtracts 1, which for the lowest 32-bit value is
    // signed overflow and undefined in C++. Such a request is dropped with a null reply, unlike
    // program 0, which gets a failed item.
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    EXPECT_TRUE(
        run("copyProgram", Json{{"sourceCH", 0}, {"sourcePG", lowest}, {"target", {{{"1", 1}}}}})
            .is_null());
    EXPECT_TRUE(
        run("copyProgram", Json{{"sourceCH", 0}, {"sourcePG", 1}, {"target", {{{"1", lowest}}}}})
            .is_null());
    // One request serves all three actions; programType is there for "setProgramType".
    for (const char* action : {"getProgramType", "setProgramType", "setCurrentPg"})
        EXPECT_TRUE(
            run(action, Json{{"channel", 0}, {"program", lowest}, {"programType", 0}}).is_null())
            << action;
    EXPECT_TRUE(run("setProgramNo", Json{{"channel", 0}, {"programNo", lowest}}).is_null());
    EXPECT_TRUE(calls().empty());
}

TEST_F(ProgramActions, CopyWritesTheSourceProgramToTheTargetEarAndCache) {
    HI[0].BasicPAList[0]["MatrixGain"] = 33;
    HI[0].BasicPAList[0]["PgType"] = 2;
    EXPECT_EQ(run("copyProgram", Json{{"sourceCH", 0}, {"sourcePG", 1}, {"target", {{{"1", 1}}}}}),
              Json::parse(R"([{"success":"true","target":{"1":1}}])"));
    const Calls log = calls();
    ASSERT_FALSE(log.empty());
    // The index -1 marks a parameter with a single value, while entries of a list such as MPO
    // carry their own index. Source program 1 of the left ear arrives as pg0 on side1.
    EXPECT_NE(log[0].find("MatrixGain[-1]=33 pg0 side1"), std::string::npos) << log[0];
    EXPECT_EQ(HI[1].BasicPAList[0]["MatrixGain"], 33);
    EXPECT_EQ(HI[1].BasicPAList[0]["PgType"], 2);
    EXPECT_EQ(HI[1].BasicPAList[0]["Program"], 1) << "the target keeps its own program number";

    // Keeping the program type leaves the type, input and pre-gain of the target alone.
    HI[0].BasicPAList[1]["InputMux"] = 3;
    HI[0].BasicPAList[1]["PgType"] = 4;
    run("copyProgram",
        Json{{"sourceCH", 0}, {"sourcePG", 2}, {"target", {{{"0", 3}}}}, {"notChangeProgType", 1}});
    // Without notChangeProgType the source's input 3 and type 4 would have been copied here; the
    // target still has its 1 and 0.
    EXPECT_EQ(HI[0].BasicPAList[2]["InputMux"], 1);
    EXPECT_EQ(HI[0].BasicPAList[2]["PgType"], 0);

    // A nonzero answer to SetParam fails that target, although the request itself is valid.
    fake_.answer("SetParam", 2);
    EXPECT_EQ(run("copyProgram", Json{{"sourceCH", 0}, {"sourcePG", 1}, {"target", {{{"1", 2}}}}}),
              Json::parse(R"([{"success":"false","errCode":"2","target":{"1":2}}])"));
}

TEST_F(ProgramActions, ACopyOntoAnotherProductTakesThatProductsTypesAndLimits) {
    // The right ear's product numbers its types without 5 and 8 and has limit row 3.
    useLimits(4321, 3);  // OverGain 20, MPO 8
    HI[1].ConfigPA["ProductID"] = 4321;
    Json& source = HI[0].BasicPAList[0];
    // The source product skips no numbers, so its 6 is also the device's 6. The target product
    // leaves out 5 and 8, so there 5 means device type 6 and 6 means device type 7. Copying the
    // cached number unchanged would therefore pick another type on the right ear.
    source["PgType"] = 6;
    source["MatrixGain"] = 12;
    source["MPO"] = Json{{"0", 3}, {"1", 9}};
    for (auto& program : fake_.ear[1].program) program["MPO"] = {6, 6};
    EXPECT_EQ(run("copyProgram", Json{{"sourceCH", 0}, {"sourcePG", 1}, {"target", {{{"1", 2}}}}}),
              Json::parse(R"([{"success":"true","target":{"1":2}}])"));
    const Calls log = calls();
    ASSERT_FALSE(log.empty());
    // rfind with start position 0 matches only at the beginning of the text, so this checks that
    // the type is the first parameter of the first call. The input that the device derives from
    // the type has to come after it.
    EXPECT_EQ(log[0].rfind("SetParam(PgType[-1]=6 pg1 side1; ", 0), 0u)
        << "the instrument gets the device's type, before the input it derives: " << log[0];
    // The corrected values go out in calls of their own; their place in the log is left open,
    // hence the search.
    EXPECT_NE(std::find(log.begin(), log.end(), "SetParam(MatrixGain[-1]=20 pg1 side1)"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "SetParam(MPO[0]=8 pg1 side1)"), log.end());
    const Json& target = HI[1].BasicPAList[1];
    EXPECT_EQ(target["PgType"], 5) << "device type 6 in the numbering without 5";
    EXPECT_EQ(target["MatrixGain"], 20);
    // The product's limits act as lower bounds here: a gain of 12 is raised to 20 and an MPO of 3
    // to 8, while the MPO of 9 is already above 8 and stays.
    EXPECT_EQ(target["MPO"], (Json{{"0", 8}, {"1", 9}}));
}

TEST_F(ProgramActions, SetCurrentPgStopsAtTheFirstProgramZero) {
    Json result = run("setCurrentPg", Json::array({{{"channel", 0}, {"program", 2}},
                                                   {{"channel", 0}, {"program", 0}},
                                                   {{"channel", 0}, {"program", 3}}}));
    // Program 0 fails its own item and ends the request: the entry for program 3 gets no item and
    // no call.
    EXPECT_EQ(result, Json::parse(R"([{"channel":"0","success":"true"},
                                      {"channel":"0","success":"false","errCode":"2"}])"));
    EXPECT_EQ(calls(), Calls{"SetCurrentPg(1)"});
    // Program 2 of the request is index 1.
    EXPECT_EQ(HI[0].CurrentProgram, 1);

    EXPECT_EQ(run("setCurrentPg", Json{{"channel", 0}, {"program", 2}}),
              Json::parse(R"([{"channel":"0","success":"true"}])"));
    // The cached CurrentProgram decides this, so a wrong value there would make the action report
    // success without switching.
    EXPECT_TRUE(calls().empty()) << "already the current program";
}

TEST_F(ProgramActions, SetCurrentPgLeavesValidationModeAndKeepsTheProgramOnFailure) {
    HI[1].ValidationMode = 1;
    fake_.answer("SetCurrentPg", 4);
    EXPECT_EQ(run("setCurrentPg", Json{{"channel", 1}, {"program", 3}, {"GetRespone", {50}}}),
              Json::parse(R"([{"channel":"1","success":"false","errCode":"2"}])"));
    // Validation mode is left before the program changes. The two steps are recorded separately:
    // mode 0 was accepted and is kept, while the refused program leaves CurrentProgram at 0.
    EXPECT_EQ(calls(), (Calls{"SetRLChannel(1)", "SetAllParam()", "SetValidationMode(0)",
                              "SetCurrentPg(2)"}));
    EXPECT_EQ(HI[1].CurrentProgram, 0);
    EXPECT_EQ(HI[1].ValidationMode, 0);

    // The queued refusal is used up, so the same request now succeeds and adds the curves asked
    // for in GetRespone, a key spelled this way in the protocol.
    Json result = run("setCurrentPg", Json{{"channel", 1}, {"program", 3}, {"GetRespone", {50}}});
    EXPECT_EQ(result[0]["success"], "true");
    EXPECT_EQ(result[0]["frCurve"]["50"].size(), 65u);
}

TEST_F(ProgramActions, ProgramCountsAndTheCurrentProgramFollowTheFacade) {
    EXPECT_EQ(
        run("setProgramNo", Json{{"channel", 2}, {"programNo", 3}}),
        Json::parse(R"([{"channel":"0","success":"true"},{"channel":"1","success":"true"}])"));
    // The facade takes the highest index rather than the count, so 3 programs are sent as 2, once
    // per ear.
    EXPECT_EQ(calls(),
              (Calls{"SetProgramNo(2)", "SetRLChannel(1)", "SetAllParam()", "SetProgramNo(2)"}));
    EXPECT_EQ(HI[0].ProgramCount, 3);
    EXPECT_EQ(HI[1].ProgramCount, 3);

    // The two answers are used in order, 7 for the left ear and 9 for the right. Code 7 becomes a
    // failed item; code 9 has no text, so the right ear is left out of the reply.
    fake_.answer("SetProgramNo", 7);
    fake_.answer("SetProgramNo", 9);
    EXPECT_EQ(run("setProgramNo", Json{{"channel", 2}, {"programNo", 2}}),
              Json::parse(R"([{"channel":"0","success":"false","errCode":"2"}])"))
        << "code 9 has no text";

    // The device was moved behind the cache's back. "getCurrentPg" reports index 2 as program 3
    // and brings CurrentProgram up to date.
    fake_.ear[0].currentPg = 2;
    EXPECT_EQ(run("getCurrentPg", Json{{"channel", 0}}),
              Json::parse(R"([{"channel":"0","success":"true","program":"3"}])"));
    EXPECT_EQ(HI[0].CurrentProgram, 2);
    EXPECT_EQ(run("getProgramNo", Json{{"channel", 0}}),
              Json::parse(R"([{"channel":"0","success":"true","programNo":"4"}])"));
    // The same facade code 7 is reported as "1" when reading the count and as "2" when setting it.
    fake_.answer("GetProgramNo", 7);
    EXPECT_EQ(run("getProgramNo", Json{{"channel", 0}}),
              Json::parse(R"([{"channel":"0","success":"false","errCode":"1"}])"));
}

TEST_F(ProgramActions, ProgramTypesComeFromTheCacheAndGoToTheDevice) {
    EXPECT_EQ(run("getProgramType", Json{{"channel", 0}, {"program", 2}}),
              Json::parse(R"([{"channel":"0","success":"true","programType":"0"}])"));
    // Program 6 is not in the cache, and the type is read from there alone, so the request fails
    // without asking the device.
    EXPECT_EQ(run("getProgramType", Json{{"channel", 0}, {"program", 6}}),
              Json::parse(R"([{"channel":"0","success":"false","errCode":"2"}])"));
    EXPECT_TRUE(calls().empty());

    // Changing the type can change the input on the device, so the action reads InputMux back and
    // caches it. The 4 set here must turn up in the cache below.
    fake_.ear[0].program[1]["InputMux"] = {4};
    EXPECT_EQ(run("setProgramType", Json{{"channel", 0}, {"program", 2}, {"programType", 3}}),
              Json::parse(R"([{"channel":"0","success":"true"}])"));
    EXPECT_EQ(calls(),
              (Calls{"SetCurrentPg(1)", "SetParam(PgType[-1]=3 pg1 side0)", "GetParam(InputMux)"}));
    EXPECT_EQ(HI[0].BasicPAList[1]["PgType"], 3);
    EXPECT_EQ(HI[0].BasicPAList[1]["InputMux"], 4);

    // On a product whose numbering skips 5 and 8, the front end's 6 is the device's 7.
    useLimits(1234, 3);
    // Counting past the gap at 5 turns 6 into 7. The cache must not store that 7, since
    // "getProgramType" and "copyProgram" work from the front end's numbering. Program 2 is current
    // by now, so no SetCurrentPg comes first.
    run("setProgramType", Json{{"channel", 0}, {"program", 2}, {"programType", 6}});
    EXPECT_EQ(calls(), (Calls{"SetParam(PgType[-1]=7 pg1 side0)", "GetParam(InputMux)"}));
    EXPECT_EQ(HI[0].BasicPAList[1]["PgType"], 6) << "the cache keeps the front end's number";
    fake_.answer("SetParam", 6);
    EXPECT_EQ(run("setProgramType", Json{{"channel", 0}, {"program", 2}, {"programType", 1}}),
              Json::parse(R"([{"channel":"0","success":"false","errCode":"1"}])"));
}

TEST_F(ProgramActions, ProductIdIsSavedOnlyForARealDeviceWhenAsked) {
    EXPECT_EQ(run("changeProductID", Json{{"channel", 0}, {"productID", 4321}, {"save", 0}}),
              Json::parse(R"([{"channel":0,"success":true}])"));
    EXPECT_EQ(calls(), Calls{"SetParam(ProductID[-1]=4321 pg0 side0)"});
    // A program other than the first shows that saving ends by selecting the cached program again,
    // once the audio is back on.
    HI[0].CurrentProgram = 1;
    run("changeProductID", Json{{"channel", 0}, {"productID", 4321}, {"save", 1}});
    EXPECT_EQ(calls(), (Calls{"SetParam(ProductID[-1]=4321 pg0 side0)", "WriteParam(-1)",
                              "SaveParam()", "AudioOn()", "GetCurrentPg()", "SetCurrentPg(1)"}));
    // With NoDevice set the new id is still sent and success reported, but the steps that write
    // and save are left out even though save is 1.
    HI[1].NoDevice = 1;
    EXPECT_EQ(run("changeProductID", Json{{"channel", 1}, {"productID", 4321}, {"save", 1}}),
              Json::parse(R"([{"channel":1,"success":true}])"));
    EXPECT_EQ(calls(), (Calls{"SetRLChannel(1)", "SetParam(ProductID[-1]=4321 pg0 side1)"}));
}

}  // namespace
}  // namespace vt::test
