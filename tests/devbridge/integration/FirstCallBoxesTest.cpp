// The first call of a fitting on each box from a host outside the product folder (this test's
// own folder): the box just chosen, a Kestal6 instrument on the right ear only. The right ear is
// found, read, written and saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "bench/Bench.h"
#include "bench/Kestal6Instrument.h"
#include "devbridge/UnInterface.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using vt::bench::Box;

struct BoxCase {
    const char* name;
    std::int32_t type;
};

class FirstCallBoxes : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        // Older builds linked the box library into this folder, which hid the fault.
        std::filesystem::remove(std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                "GXVQ.so");
        bench().reset();
        right = std::make_shared<vt::bench::Kestal6Instrument>();
        bench().insert(1, right);
    }
    void TearDown() override {
        if (d.GetDllType(1) >= 0) d.ChipClose();
        bench().reset();
    }
    static vt::bench::Bench& bench() { return vt::bench::Bench::instance(); }
    vt::bench::Kestal6Memory working() {
        auto guard = right->lock();
        return right->working();
    }
    vt::bench::Kestal6Memory permanent() {
        auto guard = right->lock();
        return right->permanent();
    }

    vt::test::DevbridgeLibrary d;
    std::shared_ptr<vt::bench::Kestal6Instrument> right;
};

// Fault caught: the eMiniTec library was looked for in the host's folder only, so a host
// elsewhere got 8 from the first detection where HI-PRO and NOAHlink answered 0.
TEST_P(FirstCallBoxes, RightInstrumentAloneIsDetectedReadWrittenAndSaved) {
    d.SetInterfaceType(GetParam().type, "");
    TDetectRec rec{1, 0, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    ASSERT_EQ(d.GetDllType(1), dtKestal6);
    ASSERT_EQ(d.SetRLChannel(1), 0);
    ASSERT_EQ(d.ReadParam(), 0);
    const auto before = permanent();

    TParamRec set{"MatrixGain", 3, -1, 0, 1};
    ASSERT_EQ(d.SetParam(&set, 0), 0);
    ASSERT_EQ(d.WriteParam(0), 0);
    EXPECT_NE(working().params, before.params);
    ASSERT_EQ(d.SaveParam(), 0);
    EXPECT_EQ(permanent().params, working().params);
    EXPECT_NE(permanent().params, before.params);
}

INSTANTIATE_TEST_SUITE_P(Boxes, FirstCallBoxes,
                         ::testing::Values(BoxCase{"eMiniTec", typeEMiniTec},
                                           BoxCase{"HIPRO", typeHipro},
                                           BoxCase{"NOAHlink", typeNoahlink}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
