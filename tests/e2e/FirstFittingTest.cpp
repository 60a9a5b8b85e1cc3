// The first fitting session of scripts/demo, run by the front end's harness against the built
// VeltaroFit and Devbridge on the simulation box, with every reply checked: with the Kestal6
// family of the demo, and with an outside family through the same actions.
#include <map>

#include "SessionRun.h"

namespace {

using vt::test::Json;

// One parameterised case replays the nine requests of a session file in order and judges the
// replies afterwards. The first reply, the detection, decides whether the family can be tried at
// all; the other replies are stored under their session names, "fit-2" to "fit-9". The checks then
// lean on one another: the limits read in "fit-4" give the values expected in "fit-7", after the
// changes of "fit-5" and "fit-6".
class FirstFitting : public vt::test::SessionRun {};

// The position in the array must equal the channel, so a reply for one ear passes only if that ear
// is channel 0. A failed ASSERT leaves this helper alone, and the calling test carries on.
void expectEveryEarSucceeded(const Json& result, std::size_t ears, const std::string& action) {
    ASSERT_TRUE(result.is_array()) << action;
    ASSERT_EQ(result.size(), ears) << action << ": " << result.dump();
    for (std::size_t i = 0; i < result.size(); ++i) {
        EXPECT_EQ(result[i]["channel"], static_cast<int>(i)) << action;
        EXPECT_EQ(result[i]["success"], true) << action << ": " << result[i].dump();
    }
}

TEST_P(FirstFitting, DetectReadGetSetWriteAndSaveBothEarsOverTheLink) {
    const std::vector<Json> requests =
        vt::test::sessionRequests(VT_FIRST_FITTING_SESSION, GetParam());
    ASSERT_EQ(requests.size(), 9u);
    std::map<std::string, Json> results;
    Json detected = ask(requests[0]);
    // Only a refused first ear skips the family, and a missing "success" counts as refused. An
    // empty reply, or a failure of the second ear alone, goes on to the check below and fails
    // there.
    if (detected.is_array() && !detected.empty() && detected[0].value("success", false) == false) {
        GTEST_SKIP() << "Devbridge cannot set up family " << GetParam()
                     << " yet: " << detected.dump();
    }
    expectEveryEarSucceeded(detected, 2, "detectRead");
    const int programs = detected[0].value("programNo", 0);
    EXPECT_GE(programs, 1);
    EXPECT_LE(programs, 4);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        // A session name that never came up reads back from the map as null, which the array check
        // of the helper rejects.
        results[requests[i]["session"].get<std::string>()] = ask(requests[i]);
    }

    expectEveryEarSucceeded(results["fit-2"], 2, "read");

    const Json& got = results["fit-3"];
    expectEveryEarSucceeded(got, 2, "get");
    for (int ear = 0; ear < 2; ++ear) {
        ASSERT_EQ(got[ear]["BasicPA"].size(), 1u);
        const Json& program = got[ear]["BasicPA"][0];
        EXPECT_EQ(program["program"], 1);
        EXPECT_TRUE(program["MatrixGain"].is_number()) << program.dump();
        EXPECT_TRUE(program["BEQGain"].is_object() && !program["BEQGain"].empty())
            << program.dump();
        EXPECT_EQ(got[ear]["ConfigPA"]["ProductID"], 1220) << "the simulated product stays";
    }

    const Json& detail = results["fit-4"];
    expectEveryEarSucceeded(detail, 1, "getDetail");
    const Json& beqRange = detail[0]["paRange"]["BEQGain"];
    ASSERT_EQ(beqRange.size(), 4u) << "range, labels and the product's band limits";
    EXPECT_EQ(detail[0]["paRange"]["MatrixGain"].size(), 4u)
        << "range, labels and the product's OverGain";

    expectEveryEarSucceeded(results["fit-5"], 2, "set");
    const Json& curve = results["fit-6"];
    expectEveryEarSucceeded(curve, 1, "set with a curve");
    EXPECT_EQ(curve[0]["frCurve"]["50"].size(), 65u);
    EXPECT_EQ(curve[0]["frCurve"]["80"].size(), 65u);

    // The new values, the left bands within the product's limits (band maximum plus g1, g2).
    const Json& after = results["fit-7"];
    expectEveryEarSucceeded(after, 2, "get after set");
    EXPECT_EQ(after[0]["BasicPA"][0]["MatrixGain"], 30);
    EXPECT_EQ(after[1]["BasicPA"][0]["MatrixGain"], 32);
    // Entry 0 of the range is its top and entry 3 holds the extra per band. With a top of 5 and an
    // extra of 2, band 0 may reach 7, so 7 is expected instead of 8; with a top of 12, the 8
    // stays.
    const int maximum = beqRange[0].get<int>();
    EXPECT_EQ(after[0]["BasicPA"][0]["BEQGain"]["0"],
              std::min(8, maximum + beqRange[3][0].get<int>()));
    EXPECT_EQ(after[0]["BasicPA"][0]["BEQGain"]["1"],
              std::min(9, maximum + beqRange[3][1].get<int>()));

    expectEveryEarSucceeded(results["fit-8"], 2, "write");
    expectEveryEarSucceeded(results["fit-9"], 2, "save");
}

INSTANTIATE_TEST_SUITE_P(Families, FirstFitting, ::testing::Values(8, 0, 6, 4, 3),
                         [](const auto& info) {
                             // Googletest needs a different name for each value, so a further
                             // family needs its own case: the default already belongs to 0.
                             switch (info.param) {
                                 case 8:
                                     return std::string("Kestal6");
                                 case 6:
                                     return std::string("Ulmar");
                                 case 4:
                                     return std::string("BrannicNR");
                                 case 3:
                                     return std::string("Tovrek");
                                 default:
                                     return std::string("Vesk");
                             }
                         });

}  // namespace
