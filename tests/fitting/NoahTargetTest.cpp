// The Noah client's audiogram: gap filling, and "getLastTarget" over it.
#include "FittingFixture.h"
#include "logiclayer/unResponseActions.h"
#include "logiclayer/unTransaction.h"

namespace vt::test {
namespace {

// Checks how gaps in a Noah audiogram are filled, first by calling the interpolation on a table of
// curves and then through whole requests. The request tests write a curve per ear into the shared
// NoahAudiogram, run "getLastTarget", and compare the reply with "getTarget" or with the target
// formulas called directly. Both actions leave their audiogram, formula and target behind as state
// of the ear, and a later "autofit" picks the target up. NoahAudiogram outlives a single test, so
// the fixture clears it on both sides of each one.
constexpr double M = NoahMissing;

TEST(InterpolateNoahAudiogram, FillsGapsOnTheLogAxisAndTheEndsFlat) {
    struct Case {
        const char* what;
        TAudiogram given, filled;
    };
    // Between two known points the curve is linear over the logarithm of the frequency. From 500
    // Hz at 30 to 2000 Hz at 50 is two octaves, so 1000 Hz gets 40, where a linear axis would give
    // about 36.7. Beyond the outermost known points the nearest value is repeated. Positive
    // results go to the nearest whole number, negative ones lose their fraction: -6.25 at 1000 Hz
    // in the fourth case becomes -6.
    const Case cases[] = {
        {"125 Hz 20 and 500 Hz 40: 29.986 rounds to 30",
         {20, M, 40, M, M, M, M, M, M, M, M},
         {20, 30, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
        {"only 1000 Hz: every point",
         {M, M, M, M, 40, M, M, M, M, M, M},
         {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
        {"500 Hz 30 and 2000 Hz 50",
         {M, M, 30, M, M, M, 50, M, M, M, M},
         {30, 30, 30, 36, 40, 46, 50, 50, 50, 50, 50}},
        {"a negative -4.99 is cut toward zero",
         {0, M, -10, M, M, M, M, M, M, M, 5},
         {0, -4, -10, -7, -6, -4, -2, 0, 1, 3, 5}},
        {"nothing known: nothing changes",
         {M, M, M, M, M, M, M, M, M, M, M},
         {M, M, M, M, M, M, M, M, M, M, M}},
        {"nothing missing: nothing changes",
         {1.5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {1.5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases) {
        // The function fills the curve in place, so it works on a copy of the table entry.
        TAudiogram h = c.given;
        InterpolateNoahAudiogram(h);
        EXPECT_EQ(h, c.filled) << c.what;
    }
}

class LastTarget : public FittingTest {
protected:
    void SetUp() override {
        FittingTest::SetUp();
        vt::logic::RegisterNoahActions(transaction_.Actions());
        // Value-initialising gives 0 dB at each point, not NoahMissing, so a test that sets no
        // curve gets the targets of normal hearing.
        NoahAudiogram = {};
    }
    void TearDown() override {
        NoahAudiogram = {};
        FittingTest::TearDown();
    }

    // What "getTarget" answers for the same curve, as a whole reply.
    Json getTarget(Json params, const TAudiogram& curve) {
        // The loop needs an array of request objects, because iterating over a single object would
        // visit its values instead. The parameters come in by value, so the caller's list stays
        // without an audiogram and can be used again.
        for (Json& item : params) item["audiogram"] = curve;
        return run("getTarget", params);
    }
};

const TAudiogram Sloping{20, 25, 30, 36, 40, 46, 50, 55, 60, 65, 70};

TEST_F(LastTarget, EqualsGetTargetOfTheSameCurveForEveryEarAndFormula) {
    NoahAudiogram[0] = Sloping;
    // The two ears get different curves, so a target computed from the wrong ear's audiogram shows
    // up in the comparison.
    NoahAudiogram[1].fill(35);
    const Json params = Json::parse(R"([{"channel":2,"programType":0},
        {"channel":1,"programType":3,"formula":1},{"channel":7,"programType":2,"chipType":1}])");
    Json last = run("getLastTarget", params);
    // Channel 2 stands for both ears and gives two items, channel 1 and channel 7 one each, hence
    // four.
    ASSERT_EQ(last.size(), 4u);
    const int ears[] = {0, 1, 1, 1};  // channel 7 repeats the ears of the entry before it
    for (std::size_t i = 0; i < last.size(); ++i) EXPECT_EQ(last[i]["channel"], ears[i]) << i;
    EXPECT_EQ(EarAudiogram[1], NoahAudiogram[1]) << "autofit works with the Noah audiogram now";

    // getTarget of the same curves, one ear at a time.
    Json left = getTarget(Json::array({params[0]}), Sloping);
    // One curve goes to all items of a "getTarget" request, so each ear needs its own request. The
    // items for the other ear, left[1] and right[0], carry the wrong curve and are not compared.
    // Sending all three entries here keeps right[i] in step with last[i].
    Json right = getTarget(Json::array({params[0], params[1], params[2]}), NoahAudiogram[1]);
    EXPECT_EQ(last[0], left[0]);
    for (std::size_t i = 1; i < last.size(); ++i) EXPECT_EQ(last[i], right[i]) << i;
    // The second entry stored formula 1 for this ear; the third has none, which stores 0.
    EXPECT_EQ(HI[1].TargetFormula, 0) << "the last entry's formula";
}

TEST_F(LastTarget, FormulaOneIsNalrAndAnyOtherNalrp) {
    NoahAudiogram[0] = Sloping;
    // Only the value 1 selects NALR. The others share NALRP, yet the number is stored as it was
    // sent, so -1 stays -1.
    for (int formula : {1, 0, 2, -1}) {
        Json item =
            run("getLastTarget", Json{{"channel", 0}, {"programType", 0}, {"formula", formula}})[0];
        TAutofitTarget expected{};
        if (formula == 1)
            CalcTargetNALR(Sloping, expected, 0);
        else
            CalcTargetNALRP(Sloping, expected, 0);
        for (std::size_t i = 0; i < 11; ++i) {
            // The expected gain passes through FloatValue because the reply holds gains in that
            // form, not as plain floats.
            EXPECT_EQ(item["TargetFR"]["50"][i], vt::logic::FloatValue(expected.sng50[i]))
                << formula;
            EXPECT_EQ(item["TargetFR"]["80"][i], vt::logic::FloatValue(expected.sng80[i]))
                << formula;
        }
        EXPECT_EQ(item["TargetFR"]["MPO"], expected.MPO);
        EXPECT_EQ(HI[0].TargetFormula, formula);
    }
}

TEST_F(LastTarget, AnUnknownProgramTypeFailsOnlyItsOwnItems) {
    NoahAudiogram[1] = Sloping;
    Json result = run("getLastTarget", Json::parse(R"([{"channel":0,"programType":11},
        {"channel":1,"programType":0},{"channel":2,"programType":-1}])"));
    // The entries for channels 0, 1 and 2 give 1 + 1 + 2 items. A bad type fails once per ear it
    // addresses, while the good entry in between still gets its targets.
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0], Json::parse(R"({"channel":0,"success":false,"errCode":-1})"));
    EXPECT_EQ(result[1]["success"], true);
    EXPECT_EQ(result[1]["TargetFR"]["50"].size(), 11u);
    EXPECT_EQ(result[2], Json::parse(R"({"channel":0,"success":false,"errCode":-1})"));
    EXPECT_EQ(result[3], Json::parse(R"({"channel":1,"success":false,"errCode":-1})"));
    // A missing programType is treated differently from an unknown one: the whole reply is null
    // instead of holding a failed item.
    EXPECT_TRUE(run("getLastTarget", Json{{"channel", 0}}).is_null()) << "no programType: no reply";
}

TEST_F(LastTarget, BeforeAnyNoahClientTheTargetsAreThoseOfZeroDb) {
    TAudiogram zero{};
    EXPECT_EQ(run("getLastTarget", Json{{"channel", 2}, {"programType", 1}}),
              getTarget(Json::array({Json{{"channel", 2}, {"programType", 1}}}), zero));
}

TEST_F(LastTarget, ALaterAutofitFitsToTheNoahTarget) {
    fittedAndCached();
    NoahAudiogram[0] = Sloping;
    // This request is what leaves the target for the left ear; "autofit" below is given neither an
    // audiogram nor a formula.
    Json item = run("getLastTarget", Json{{"channel", 0}, {"programType", 0}, {"formula", 1}})[0];
    run("autofit", Json{{"channel", 0}, {"program", 1}});
    // front() on an empty list is undefined, so the test has to stop here if no target reached the
    // facade.
    ASSERT_FALSE(script().autofitTargets.empty());
    const TAutofitTarget& sent = script().autofitTargets.front();
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_EQ(vt::logic::FloatValue(sent.sng50[i]), item["TargetFR"]["50"][i]) << i;
    EXPECT_EQ(sent.MPO, item["TargetFR"]["MPO"]);
}

}  // namespace
}  // namespace vt::test
