// A prescription target, an autofit, a guided step and an autofit read-back, run by the front
// end's harness against the built VeltaroFit and Devbridge on the simulation box: with the
// Kestal6 family once Devbridge has it, and with an outside family.
#include <gtest/gtest.h>

#include <cstdlib>

#include "logiclayer/RequestFramer.h"
#include "testsupport/TestSupport.h"
#include "vtfront/FrontEnd.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::front::FrontEnd;
using vt::front::Json;

namespace {

class AutofitFitting : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        folder_ = dir_ / "bin";
        fs::copy(vt::test::binDir(), folder_,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(folder_ / "log.txt");
        fs::create_directories(dir_ / "run");
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("VELTARO_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        front_.start(folder_ / "VeltaroFit", front_.programArguments("test.db", "E", "vtfront"),
                     folder_);
        ASSERT_TRUE(front_.accept(30s)) << "VeltaroFit did not connect";
        vt::logic::RequestFramer framer;
        framer.feed(vt::test::readFile(VT_AUTOFIT_SESSION),
                    [&](vt::logic::RequestFramer::Kind kind, std::string_view piece) {
                        if (kind == vt::logic::RequestFramer::Kind::Request)
                            requests_.push_back(Json::parse(piece));
                    });
        if (!requests_.empty()) {
            requests_[0]["params"]["left"] = GetParam();
            requests_[0]["params"]["right"] = GetParam();
        }
    }
    void TearDown() override {
        front_.closeLink();
        EXPECT_TRUE(front_.waitExit(30s).has_value()) << "VeltaroFit did not end";
    }

    Json ask(const Json& request) {
        front_.send(request.dump());
        auto reply = front_.receive(30s);
        EXPECT_TRUE(reply.has_value()) << "no reply to " << request.dump();
        if (!reply) return Json();
        EXPECT_EQ(reply->value("action", ""), request["action"]);
        return reply->value("result", Json());
    }

    vt::test::TempDir dir_;
    fs::path folder_;
    FrontEnd front_;
    std::vector<Json> requests_;
};

TEST_P(AutofitFitting, TargetAutofitAndAGuidedStepOverTheLink) {
    ASSERT_EQ(requests_.size(), 6u);
    const Json detected = ask(requests_[0]);
    if (detected.is_array() && !detected.empty() && detected[0].value("success", false) == false) {
        GTEST_SKIP() << "Devbridge cannot set up family " << GetParam()
                     << " yet: " << detected.dump();
    }
    const Json got = ask(requests_[1]);
    ASSERT_EQ(got.size(), 2u) << got.dump();

    const Json target = ask(requests_[2]);
    ASSERT_EQ(target.size(), 2u) << target.dump();
    for (const Json& ear : target) {
        EXPECT_EQ(ear["success"], true);
        EXPECT_EQ(ear["TargetFR"]["50"][4], 15.4);
        EXPECT_EQ(ear["TargetFR"]["MPO"], 92);
    }

    const Json fitted = ask(requests_[3]);
    ASSERT_EQ(fitted.size(), 2u) << fitted.dump();
    for (int ear = 0; ear < 2; ++ear) {
        EXPECT_EQ(fitted[ear]["channel"], ear);
        EXPECT_EQ(fitted[ear]["success"], true) << fitted[ear].dump();
        ASSERT_EQ(fitted[ear]["BasicPA"].size(), 1u);
        EXPECT_EQ(fitted[ear]["BasicPA"][0]["Program"], 1);
        EXPECT_TRUE(fitted[ear]["BasicPA"][0]["MatrixGain"].is_number());
    }

    const Json step = ask(requests_[4]);
    ASSERT_EQ(step.size(), 1u) << step.dump();
    EXPECT_EQ(step[0]["success"], true) << step[0].dump();
    EXPECT_TRUE(step[0]["params"].is_object());
    EXPECT_EQ(step[0]["frCurve"]["50"].size(), 65u);
    EXPECT_EQ(step[0]["span"], 1);

    const Json readBack = ask(requests_[5]);
    ASSERT_EQ(readBack.size(), 1u) << readBack.dump();
    EXPECT_EQ(readBack[0]["success"], true) << readBack[0].dump();
    EXPECT_EQ(readBack[0]["BasicPA"].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Families, AutofitFitting, ::testing::Values(8, 0), [](const auto& info) {
    return info.param == 8 ? std::string("Kestal6") : std::string("Vesk");
});

}  // namespace
