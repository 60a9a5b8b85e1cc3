// The Ulmar-format families over the link and the simulated HI-PRO: an Ulmar instrument left, a
// BrannicNR one right, each detected, read, changed, written and saved, then read back.
#include "SessionRun.h"

namespace {

using vt::test::Json;

class UlmarBenchFitting : public vt::test::BenchSessionRun {
protected:
    UlmarBenchFitting() : BenchSessionRun(VT_ULMAR_HIPRO_BENCH) {}
};

TEST_P(UlmarBenchFitting, BothEarsAreFittedOverHiproAndKeepTheirChanges) {
    std::vector<Json> requests = vt::test::sessionRequests(VT_ULMAR_HIPRO_SESSION, 6);
    ASSERT_EQ(requests.size(), 7u);
    for (std::size_t i : {0u, 5u}) {
        requests[i]["params"]["left"] = 6;
        requests[i]["params"]["right"] = 4;
    }
    std::vector<Json> results;
    for (const Json& r : requests) results.push_back(ask(r));
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(requests[i].dump());
        ASSERT_TRUE(results[i].is_array()) << results[i].dump();
        for (const Json& ear : results[i])
            EXPECT_EQ(ear.value("success", false), true) << ear.dump();
    }
    const Json& after = results[6];
    ASSERT_EQ(after.size(), 2u) << after.dump();
    EXPECT_EQ(after[0]["BasicPA"][0]["MatrixGain"], 30) << after.dump();
    EXPECT_EQ(after[1]["BasicPA"][0]["MatrixGain"], 25) << after.dump();
}

INSTANTIATE_TEST_SUITE_P(Families, UlmarBenchFitting, ::testing::Values(6),
                         [](const auto&) { return std::string("UlmarAndBrannicNR"); });

}  // namespace
