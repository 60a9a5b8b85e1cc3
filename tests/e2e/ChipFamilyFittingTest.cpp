// A whole fitting of both ears, from detection to autofit, run by the front end's harness
// against the built VeltaroFit and Devbridge on the simulation box, one session file per chip
// family: every reply a success.
#include <string>

#include "SessionRun.h"

namespace {

using vt::test::Json;

class ChipFamilyFitting : public vt::test::SessionRun {};

std::string sessionFile(int family) {
    return std::string(VT_SESSIONS) +
           (family == 9 ? "/kestal4-fitting.json" : "/kestal8-fitting.json");
}

TEST_P(ChipFamilyFitting, EveryStepOfTheSessionSucceedsOnBothEars) {
    std::vector<Json> requests = vt::test::sessionRequests(sessionFile(GetParam()), GetParam());
    ASSERT_EQ(requests.size(), 8u);
    for (const Json& request : requests) {
        const std::string action = request["action"];
        SCOPED_TRACE(action);
        const Json result = ask(request);
        ASSERT_TRUE(result.is_array()) << result.dump();
        ASSERT_EQ(result.size(), 2u) << result.dump();
        for (int ear = 0; ear < 2; ++ear) {
            EXPECT_EQ(result[ear]["channel"], ear) << result.dump();
            EXPECT_TRUE(result[ear]["success"] == true || result[ear]["success"] == "true")
                << result[ear].dump();
        }
        if (action == "autofit") {
            for (int ear = 0; ear < 2; ++ear)
                EXPECT_TRUE(result[ear]["BasicPA"][0]["MatrixGain"].is_number()) << result.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, ChipFamilyFitting, ::testing::Values(9, 10),
                         [](const auto& info) {
                             return info.param == 9 ? std::string("Kestal4")
                                                    : std::string("Kestal8");
                         });

}  // namespace
