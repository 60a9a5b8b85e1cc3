// A prescription target, an autofit, a guided step and an autofit read-back, run by the front
// end's harness against the built VeltaroFit and Devbridge on the simulation box: with the
// Kestal6 family once Devbridge has it, and with an outside family.
#include "SessionRun.h"

namespace {

using vt::test::Json;

class AutofitFitting : public vt::test::SessionRun {
protected:
    void SetUp() override {
        SessionRun::SetUp();
        requests_ = vt::test::sessionRequests(VT_AUTOFIT_SESSION, GetParam());
    }

    // Used by position: 0 detection, 1 get, 2 target, 3 autofit, 4 guided step, 5 read-back. A
    // change to the session file that moves a request must move the index in the test too.
    std::vector<Json> requests_;
};

TEST_P(AutofitFitting, TargetAutofitAndAGuidedStepOverTheLink) {
    ASSERT_EQ(requests_.size(), 6u);
    const Json detected = ask(requests_[0]);
    // A first ear without a "success" field counts as failed and skips the test as well. A reply
    // that is empty or no array does not skip; the test then goes on to the get.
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
        // These figures are the same for every family in the list, so the expected target does not
        // depend on the chip.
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
    // From here on the replies hold one element, where the get, the target and the autofit
    // answered both ears.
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

INSTANTIATE_TEST_SUITE_P(Families, AutofitFitting, ::testing::Values(8, 0, 6, 4, 3),
                         [](const auto& info) {
                             // GoogleTest needs a distinct name for each value of a suite. Only 0
                             // may fall to the default: a further code without its own case would
                             // also be named Vesk and clash.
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
