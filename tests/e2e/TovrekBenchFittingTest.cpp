// The Tovrek request file of vtfront, run against VeltaroFit over HI-PRO with a Tovrek
// instrument in each slot of the bench (its settings file names them).
#include <map>

#include "SessionRun.h"

namespace {

using vt::test::Json;

class TovrekBenchFitting : public vt::test::BenchSessionRun {
protected:
    TovrekBenchFitting() : BenchSessionRun(VT_TOVREK_BENCH) {}
};

TEST_P(TovrekBenchFitting, BothEarsAreFittedWrittenAndSavedAndReadBack) {
    const std::vector<Json> requests = vt::test::sessionFileRequests(VT_TOVREK_SESSION);
    ASSERT_EQ(requests.size(), 9u);
    std::map<std::string, Json> results;
    for (const Json& request : requests)
        results[request["session"].get<std::string>()] = ask(request);

    for (const char* session : {"tv-1", "tv-2", "tv-5", "tv-6", "tv-7", "tv-8", "tv-9"}) {
        const Json& result = results[session];
        ASSERT_EQ(result.size(), 2u) << session << ": " << result.dump();
        for (const Json& ear : result)
            EXPECT_EQ(ear["success"], true) << session << ": " << ear.dump();
    }
    EXPECT_EQ(results["tv-3"][0]["frCurve"]["50"].size(), 65u) << results["tv-3"].dump();
    // The instruments' factory words, as read before the fitting, survive its write and save.
    const Json& before = results["tv-2"];
    const Json& after = results["tv-9"];
    for (int ear = 0; ear < 2; ++ear) {
        EXPECT_EQ(after[ear]["ConfigPA"]["DirSpacing"], before[ear]["ConfigPA"]["DirSpacing"]);
        EXPECT_EQ(after[ear]["ConfigPA"]["MicCal"], before[ear]["ConfigPA"]["MicCal"]);
        EXPECT_EQ(after[ear]["ConfigPA"]["DirSpacing"], 3) << after.dump();
    }
    EXPECT_EQ(after[0]["BasicPA"][0]["MatrixGain"], 30);
    EXPECT_EQ(after[1]["BasicPA"][0]["MatrixGain"], 32);
}

INSTANTIATE_TEST_SUITE_P(Families, TovrekBenchFitting, ::testing::Values(3),
                         [](const auto&) { return std::string("Tovrek"); });

}  // namespace
