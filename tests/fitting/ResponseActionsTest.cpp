// "getResponse", "getResponseRange", "getTarget", "setMicRec", "getNoise".
#include <cmath>
#include <limits>

#include "FittingFixture.h"
#include "logiclayer/unTarget.h"

namespace vt::test {
namespace {

// Covers the actions that compute target gains or read response curves, and the microphone
// response that goes along with the curves. "getTarget" works on its input and the stored ear
// state without calling the facade, whereas "getResponse" and "getResponseRange" select the ear
// and program first and then read one curve per input level. The range action also changes the
// settings on the device for a while and has to put them back on every way out. Input that a float
// or a target cannot hold is rejected before it is converted.
class Responses : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        fittedAndCached();
    }
};

TEST_F(Responses, GetTargetAnswersTheWorkedTargetsAndKeepsThemForAutofit) {
    // All eleven thresholds are equal, so differences between the gains come from the formula and
    // not from the shape of the curve.
    const Json flat = Json::array({40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40});
    Json result = run(
        "getTarget", Json{{"channel", 0}, {"audiogram", flat}, {"programType", 0}, {"formula", 1}});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0]["channel"], 0);
    EXPECT_EQ(result[0]["success"], true);
    EXPECT_EQ(result[0]["TargetFR"]["50"][4], 15.4);
    // The expected value is given to two decimals, and the tolerance of 0.005 is half of the last
    // one.
    EXPECT_NEAR(result[0]["TargetFR"]["80"][4].get<double>(), 11.81, 0.005);
    EXPECT_EQ(result[0]["TargetFR"]["50"][0], -1.6);
    EXPECT_EQ(result[0]["TargetFR"]["MPO"], 92);
    EXPECT_EQ(HI[0].TargetFormula, 1);
    EXPECT_EQ(EarAudiogram[0][6], 40);

    result = run("getTarget", Json{{"channel", 1}, {"audiogram", flat}, {"programType", 0}});
    // The same curve gives 15.4 with formula 1 and 11.4 without a formula, so leaving the key out
    // must not fall back to formula 1.
    EXPECT_EQ(result[0]["TargetFR"]["50"][4], 11.4) << "no formula: the second one";
    EXPECT_NEAR(result[0]["TargetFR"]["80"][4].get<double>(), 9.19, 0.005);
    EXPECT_TRUE(calls().empty());
}

TEST_F(Responses, GetTargetFillsNonNumbersAndRefusesUnknownProgramTypes) {
    Json audiogram = Json::array({10, 20, 30, "x", 50, 55, 60, 65, 70, 75, 80});
    run("getTarget", Json{{"channel", 0}, {"audiogram", audiogram}, {"programType", 0}});
    // The text in the fourth place counts as missing and is interpolated between its neighbours 30
    // and 50. Only the bounds are checked here, not the exact value.
    EXPECT_GT(EarAudiogram[0][3], 30);
    EXPECT_LT(EarAudiogram[0][3], 50);
    run("getTarget", Json{{"channel", 0}, {"audiogram", {10, 20, 30}}, {"programType", 0}});
    EXPECT_EQ(EarAudiogram[0][10], 30) << "thresholds not given take the last known one";

    EXPECT_EQ(
        run("getTarget",
            Json::array({{{"channel", 2}, {"audiogram", audiogram}, {"programType", 11}}})),
        Json::parse(
            R"([{"channel":0,"success":false,"errCode":-1},{"channel":1,"success":false,"errCode":-1}])"));
    // Without an audiogram the whole request is dropped; an unknown program type above still gives
    // one failed item per ear.
    EXPECT_TRUE(run("getTarget", Json{{"channel", 0}, {"programType", 0}}).is_null());
}

// Numbers the front end may send that no single-precision value or target can hold.
const double Huge = std::numeric_limits<double>::max();
const double Infinite = std::numeric_limits<double>::infinity();
const double NotANumber = std::numeric_limits<double>::quiet_NaN();
// Each float converts to double exactly, so this is the largest value that must still be accepted.
const double FloatMax = std::numeric_limits<float>::max();

TEST_F(Responses, ResponseValuesBeyondSinglePrecisionDropTheResponseInsteadOfOverflowing) {
    // Converting a double outside the range of float is undefined, so the check has to come before
    // the cast. The cases lie on both sides of the limit, about 3.4e38: FloatMax is kept and 1e39
    // is not.
    const struct {
        double value;
        bool kept;
    } cases[] = {{2.5, true},       {FloatMax, true},   {-FloatMax, true},
                 {1e39, false},     {-1e39, false},     {Huge, false},
                 {Infinite, false}, {-Infinite, false}, {NotANumber, false}};
    for (const auto& c : cases) {
        // The 7 is a marker. The request holds a valid 1.0 ahead of the tested value, so a
        // response written up to the bad entry would show as a 1 in the first place.
        HI[0].MicResponse.fill(7.0f);
        run("setMicRec", Json{{"channel", 0}, {"micFR", {1.0, c.value}}});
        // The accepted cases run first and leave the flag at 1, so a refused response must also
        // clear it, not merely keep the old values.
        EXPECT_EQ(HI[0].MicResponseSet, c.kept ? 1 : 0) << c.value;
        EXPECT_EQ(HI[0].MicResponse[1], c.kept ? static_cast<float>(c.value) : 7.0f) << c.value;
        EXPECT_EQ(HI[0].MicResponse[0], c.kept ? 1.0f : 7.0f) << "all or nothing: " << c.value;
    }
}

TEST_F(Responses, ThresholdsBeyondAnyTargetAreMissingInsteadOfOverflowingTheTargets) {
    // The limit lies far below that of a float, between 1e15 and 1.5e15, to leave room for the
    // arithmetic of the formulas.
    const struct {
        double value;
        bool kept;
    } cases[] = {{55.5, true},    {1e15, true},      {-1e15, true},
                 {1.5e15, false}, {-1e16, false},    {Huge, false},
                 {-Huge, false},  {Infinite, false}, {NotANumber, false}};
    for (const auto& c : cases) {
        Json audiogram = Json::array({40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40});
        audiogram[4] = c.value;
        audiogram[0] = c.value;  // the start of the curve is extrapolated, the steepest case
        const Json result =
            run("getTarget", Json{{"channel", 0}, {"audiogram", audiogram}, {"programType", 0}});
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0]["success"], true) << c.value;
        // A rejected threshold is filled like a gap. Its known neighbours are all 40, so the
        // result is 40 both inside the curve and at its start.
        EXPECT_EQ(EarAudiogram[0][4], c.kept ? c.value : 40.0) << c.value;
        EXPECT_EQ(EarAudiogram[0][0], c.kept ? c.value : 40.0) << c.value;
        // This matters most for the kept values: even 1e15 at two points must give finite gains.
        for (float gain : EarTarget[0].sng50) EXPECT_TRUE(std::isfinite(gain)) << c.value;
    }
}

TEST_F(Responses, GetResponseDrawsEachEarsProgramAndProgramZeroTouchesNothing) {
    Json result =
        run("getResponse", Json{{"channel", 2}, {"program", 2}, {"inputLevel", {50, 80}}});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]["channel"], "0");
    EXPECT_EQ(result[0]["success"], "true");
    EXPECT_EQ(result[0]["frCurve"]["80"].size(), 65u);
    // The fake's first point tells where a curve came from: 51 for level 50 on side 1, and 65 for
    // level 65 on side 0 in the range test.
    EXPECT_EQ(result[1]["frCurve"]["50"][0], 51);
    // One ear is finished before the facade moves to the other. The 64 in each call gives 65
    // points, as both ends count.
    EXPECT_EQ(calls(), (Calls{"SetCurrentPg(1)", "GetFRArray(50,64,0)", "GetFRArray(80,64,0)",
                              "SetRLChannel(1)", "SetAllParam()", "SetCurrentPg(1)",
                              "GetFRArray(50,64,1)", "GetFRArray(80,64,1)"}));

    EXPECT_EQ(run("getResponse", Json{{"channel", 2}, {"program", 0}, {"inputLevel", {50}}}),
              Json::parse(R"([{"channel":"0","success":"false","errCode":"2"},
                              {"channel":"1","success":"false","errCode":"2"}])"));
    // Program 0 is refused before the ear is selected, so not even SetRLChannel is sent.
    EXPECT_TRUE(calls().empty());
}

class ResponseRange : public Responses {
protected:
    Json request(int program) {
        return Json{{"channel", 0},
                    {"program", program},
                    {"GetRespone", {65, 80}},
                    {"BasicPA", {{"MatrixGain", 22}, {"BEQGain", {{"1", 5}, {"2", 5}}}}}};
    }
    // The last call expected of each run that has changed the device: all varied parameters in a
    // single batch, with the values they had before.
    const std::string restore =
        "SetParam(MatrixGain[-1]=22 pg0 side0; BEQGain[1]=5 pg0 side0; BEQGain[2]=5 pg0 side0)";
};

TEST_F(ResponseRange, CurvesAtBothEndsOfTheRangeThenTheCachedValuesAgain) {
    useLimits();
    Json result = run("getResponseRange", request(1));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0]["channel"], "0");
    EXPECT_EQ(result[0]["program"], "1");
    EXPECT_EQ(result[0]["frCurve"]["65"]["min"].size(), 65u);
    EXPECT_EQ(result[0]["frCurve"]["65"]["max"][0], 65);
    // The limits are read first, then all levels are measured at the minimum settings and again at
    // the maximum. The maxima of the two bands differ, 17 and 18, so a limit applied to the wrong
    // band would show.
    EXPECT_EQ(
        calls(),
        (Calls{
            "GetParamDetail(MatrixGain)", "GetParamDetail(BEQGain)",
            "SetParam(MatrixGain[-1]=20 pg0 side0; BEQGain[1]=0 pg0 side0; BEQGain[2]=0 pg0 side0)",
            "GetFRArray(65,64,0)", "GetFRArray(80,64,0)",
            "SetParam(MatrixGain[-1]=40 pg0 side0; BEQGain[1]=17 pg0 side0; BEQGain[2]=18 pg0 "
            "side0)",
            "GetFRArray(65,64,0)", "GetFRArray(80,64,0)", restore}));
}

TEST_F(ResponseRange, EveryFailureAfterTheFirstSendStillRestoresTheDevice) {
    // The queued 0 lets the minimum settings pass so that the 7 hits the second send. The
    // restoring call comes third and gets the fake's normal answer.
    fake_.answer("SetParam", 0);
    fake_.answer("SetParam", 7);  // the maximum settings are refused
    EXPECT_EQ(run("getResponseRange", request(1)),
              Json::parse(R"([{"channel":"0","success":"false","program":"1","errCode":"2"}])"));
    EXPECT_EQ(calls().back(), restore);

    fake_.answer("SetParam", 7);  // the minimum settings are refused
    run("getResponseRange", request(1));
    EXPECT_EQ(calls().back(), restore);

    Json noLevels = request(1);
    // An empty list of levels is noticed only after the first send, so this way out needs the
    // restoring call too, although the reply is null.
    noLevels["GetRespone"] = Json::array();
    EXPECT_TRUE(run("getResponseRange", noLevels).is_null());
    EXPECT_EQ(calls().back(), restore) << "even when the request turns out unusable";
}

TEST_F(ResponseRange, AProgramBeyondTheCountFailsBeforeAnythingIsSent) {
    EXPECT_EQ(run("getResponseRange", request(5)),
              Json::parse(R"([{"channel":"0","success":"false","program":"5","errCode":"2"}])"));
    // Program 5 is index 4, which the facade refuses. No parameter has been changed yet, so
    // nothing is restored.
    EXPECT_EQ(calls(), Calls{"SetCurrentPg(4)"});
}

TEST_F(Responses, MicAndReceiverResponsesGoWithEveryLaterCurveOfThatEar) {
    // Channel 2 stores the response for both ears but is answered with a single item that repeats
    // the 2, unlike "getResponse", which answers per ear.
    EXPECT_EQ(run("setMicRec", Json{{"channel", 2}, {"micFR", {1.5, 2.5}}}),
              Json::parse(R"([{"channel":"2","success":"true"}])"));
    EXPECT_EQ(HI[1].MicResponseSet, 1);
    EXPECT_EQ(HI[1].RecResponseSet, 0);
    EXPECT_FLOAT_EQ(HI[1].MicResponse[1], 2.5f);
    // Making program 1 current already keeps SetCurrentPg out of the expected calls.
    HI[1].CurrentProgram = 0;
    run("getResponse", Json{{"channel", 1}, {"program", 1}, {"inputLevel", {50}}});
    // The microphone response must reach the facade before the curve is read, or the curve would
    // not include it. No receiver response was given, so none is sent.
    EXPECT_EQ(calls(), (Calls{"SetRLChannel(1)", "SetAllParam()", "SetMicResponse(64)",
                              "GetFRArray(50,64,1)"}));

    run("setMicRec", Json{{"channel", 1}});
    EXPECT_EQ(HI[1].MicResponseSet, 0) << "no values: the response is dropped";
    EXPECT_TRUE(run("getNoise", Json::object()).is_null());
}

}  // namespace
}  // namespace vt::test
