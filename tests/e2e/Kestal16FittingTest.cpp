// The Kestal16 family on the simulation box, through the front end's harness and the built
// VeltaroFit: both ears detected, read, set to a value of their own, written, saved, read again
// and fitted, every step a success.
#include "SessionRun.h"

namespace {

using vt::test::Json;

class Kestal16Fitting : public vt::test::SessionRun {};

// Fault caught: the server's stand-in asked the bench for an instrument on the simulation box
// and every read, get and write failed with 10 on both ears.
TEST_P(Kestal16Fitting, EachEarKeepsItsOwnValuesThroughWriteSaveAndRead) {
    const std::vector<Json> requests = vt::test::sessionFileRequests(VT_KESTAL16_SESSION);
    ASSERT_EQ(requests.size(), 10u);
    std::vector<Json> results;
    for (const Json& request : requests) {
        SCOPED_TRACE(request.dump());
        results.push_back(ask(request));
        const Json& result = results.back();
        ASSERT_TRUE(result.is_array()) << result.dump();
        ASSERT_EQ(result.size(), 2u) << result.dump();
        for (int ear = 0; ear < 2; ++ear) {
            EXPECT_EQ(result[ear]["channel"], ear) << result.dump();
            EXPECT_EQ(result[ear].value("success", false), true) << result[ear].dump();
        }
    }
    const Json& after = results[7];
    EXPECT_EQ(after[0]["BasicPA"][0]["MatrixGain"], 30) << after.dump();
    EXPECT_EQ(after[1]["BasicPA"][0]["MatrixGain"], 25) << after.dump();
    EXPECT_TRUE(results[9][0]["BasicPA"][0]["MatrixGain"].is_number()) << results[9].dump();
}

INSTANTIATE_TEST_SUITE_P(Simulation, Kestal16Fitting, ::testing::Values(11),
                         [](const auto&) { return std::string("Kestal16"); });

}  // namespace
