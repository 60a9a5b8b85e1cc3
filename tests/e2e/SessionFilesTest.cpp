// The two-ear family sessions under tools/vtfront/sessions replayed as scripts/demo replays them:
// on the bench file beside one when there is one, else on the simulation box. Each reply of each
// ear is a success. (first-fitting and autofit-fitting, with steps for one ear, have tests of
// their own.)
#include <filesystem>
#include <string>

#include "SessionRun.h"

namespace {

using vt::test::Json;

const char* const Sessions[] = {
    "kestal6-hipro-fitting", "kestal4-fitting",  "kestal4-hipro-fitting",  "kestal8-fitting",
    "kestal8-hipro-fitting", "kestal16-fitting", "kestal16-hipro-fitting", "ulmar-hipro-fitting",
    "tovrek-hipro-fitting",  "vesk-fitting",     "vesk2-fitting",          "vesk3-fitting",
    "brannic-fitting",       "sorvel-fitting",
};

std::filesystem::path sessionFile(int index) {
    return std::filesystem::path(VT_SESSIONS) / (std::string(Sessions[index]) + ".json");
}

// The bench file beside a session, or nothing when it has none.
std::string benchOf(int index) {
    const std::string stem = Sessions[index];
    const auto bench =
        std::filesystem::path(VT_SESSIONS) / (stem.substr(0, stem.size() - 8) + "-bench.txt");
    return std::filesystem::exists(bench) ? bench.string() : std::string();
}

class SessionFile : public vt::test::BenchSessionRun {
protected:
    SessionFile() : BenchSessionRun(benchOf(GetParam())) {}
};

// Fault caught: a session file given to users that no longer replays on its family and box.
TEST_P(SessionFile, EveryStepSucceedsOnBothEars) {
    const std::vector<Json> requests =
        vt::test::sessionFileRequests(sessionFile(GetParam()).string());
    ASSERT_FALSE(requests.empty());
    for (const Json& request : requests) {
        SCOPED_TRACE(request.dump());
        const Json result = ask(request);
        ASSERT_TRUE(result.is_array()) << result.dump();
        ASSERT_EQ(result.size(), 2u) << result.dump();
        for (const Json& ear : result)
            EXPECT_TRUE(ear["success"] == true || ear["success"] == "true") << ear.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionFile,
                         ::testing::Range(0, static_cast<int>(std::size(Sessions))),
                         [](const auto& info) {
                             std::string name = Sessions[info.param];
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
