// The Kestal6 family over HI-PRO, with a Kestal6 instrument on the bench, detected the way the
// logic layer detects it: through the detector family outside the simulation box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/Kestal6Instrument.h"
#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using TDevbridgeHipro = vt::test::DevbridgeLibrary;

// Follows values from the exports into a simulated Kestal6 instrument and compares its working and
// permanent memory after each step. The fixture prepares and seals the permanent memory, power
// cycles the instrument, puts it on the left ear and detects it, so each test begins with an open
// chip. Ordinary parameters move in three stages, set, write and save, while manufacturer data
// goes to permanent memory in one call.
constexpr std::uint16_t instrumentPassCode = 0x2A5C;

class Kestal6Hipro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        // The decimal form of instrumentPassCode, 0x2A5C; the two have to stay equal.
        setenv("VELTARO_FACTORY_PASSCODE", "10844", 1);
        vt::bench::Bench::instance().reset();
        instrument = std::make_shared<vt::bench::Kestal6Instrument>();
        {
            auto guard = instrument->lock();
            instrument->permanent().mda[9][8] = instrumentPassCode;
            instrument->permanent().seal();
        }
        instrument->powerCycle();
        vt::bench::Bench::instance().insert(0, instrument);
        d.SetInterfaceType(typeHipro, "VeltaroFit");
        // No family code is requested, so dtKestal6 below is the detector's own finding.
        TDetectRec rec{0, 0, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0);
        ASSERT_EQ(d.GetDllType(0), dtKestal6);
    }
    void TearDown() override {
        if (d.GetDllType(0) >= 0) d.ChipClose();
        vt::bench::Bench::instance().reset();
        unsetenv("VELTARO_FACTORY_PASSCODE");
    }
    vt::bench::Kestal6Memory Working() {
        auto guard = instrument->lock();
        return instrument->working();
    }
    vt::bench::Kestal6Memory Permanent() {
        auto guard = instrument->lock();
        return instrument->permanent();
    }

    TDevbridgeHipro d;
    std::shared_ptr<vt::bench::Kestal6Instrument> instrument;
};

TEST_F(Kestal6Hipro, ReadSetWriteSaveFitAndCloseReachTheInstrument) {
    ASSERT_EQ(d.ReadParam(), 0);
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(d.GetParam("MatrixGain", &address, &count), 0);
    ASSERT_NE(address, nullptr);
    const auto before = Working();

    // The 3 must differ from the gain a fresh instrument holds, or the check that WriteParam
    // changed the working parameters would fail.
    TParamRec set{"MatrixGain", 3, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&set, 0), 0);
    EXPECT_EQ(Working().params, before.params) << "sent to the driver, not yet written";
    EXPECT_EQ(d.WriteParam(0), 0);
    EXPECT_NE(Working().params, before.params);
    // Writing must stop at the working memory; the two become equal only after SaveParam.
    EXPECT_NE(Permanent().params, Working().params);
    EXPECT_EQ(d.SaveParam(), 0);
    EXPECT_EQ(Permanent().params, Working().params);

    // 65 points, passed below by their last index, 64.
    std::vector<std::int16_t> points(65, 0);
    EXPECT_EQ(d.GetFRArray(50, points.data(), 64, 0), 0);
    TAutofitTarget target{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        target.sng50[i] = 25.0F;
        target.sng80[i] = 15.0F;
    }
    target.MPO = 110;
    EXPECT_EQ(d.Autofit(target, -1), 0);
    EXPECT_EQ(d.ChipClose(), 0);
}

TEST_F(Kestal6Hipro, ManufacturerDataReachesAnInstrumentHoldingTheFactoryPassCode) {
    ASSERT_EQ(d.ReadParam(), 0);
    std::int16_t words[2] = {111, 222};
    EXPECT_EQ(d.SetManfData(2, 2, words, 1), 0);
    // Neither WriteParam nor SaveParam has run, so finding the words here shows that SetManfData
    // stores them permanently by itself.
    const auto mda = Permanent().mda;
    // Words 8 and 9 of the record: the first two reserve words after the program types.
    EXPECT_EQ(mda[0][5], 111);
    EXPECT_EQ(mda[0][6], 222);
    EXPECT_EQ(mda[9][8], instrumentPassCode) << "the instrument must keep its pass code";
}

}  // namespace
