// The Tovrek family in the shipped Devbridge.so over Tovrek.so: under simulation, and over
// HI-PRO with a Tovrek instrument in each slot of the bench, detected as the logic layer does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DriverRoad.h"
#include "TovrekModel.h"
#include "bench/Bench.h"
#include "bench/TovrekInstrument.h"
#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"
#include "tovrek/TovrekRecords.h"

namespace {

using vt::bench::TovrekInstrument;

// Both slots of the shared bench hold an instrument, even for the simulation test, which can then
// prove that none was addressed. The fixture shares ownership of the instruments with the bench,
// so a test can inspect their memory after the driver has written it.
class TovrekFacade : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        // The lookup only finds a driver that is already in the process, so it has to follow the
        // check that Devbridge.so was loaded.
        driver = vt::DynLib::alreadyLoaded("Tovrek.so", vt::test::binDir());
        ASSERT_TRUE(driver.loaded()) << driver.error();
        vt::bench::Bench::instance().reset();
        vt::bench::Bench::instance().insert(0, ears[0]);
        vt::bench::Bench::instance().insert(1, ears[1]);
    }
    void TearDown() override {
        if (d.GetDllType(0) >= 0) d.ChipClose();
        vt::bench::Bench::instance().reset();
    }
    // The driver's own copy of the current ear's blocks.
    Tovrek_Params driverParams() {
        // The getter takes no side, so call SetRLChannel first when the ear matters. The block
        // starts as zeros, so fields the driver leaves alone read as 0 and not as garbage.
        Tovrek_Params p{};
        driver.get<tovrek::I2(VT_STDCALL*)(tovrek::I2, Tovrek_Params*)>("Tovrek_Get_params")(1, &p);
        return p;
    }
    Tovrek_Config driverConfig() {
        Tovrek_Config c{};
        driver.get<tovrek::I2(VT_STDCALL*)(tovrek::I2, Tovrek_Config*)>("Tovrek_Get_config")(1, &c);
        return c;
    }
    std::int16_t value(const char* name) { return d.Value(name); }

    vt::test::DevbridgeLibrary d;
    vt::DynLib driver;
    std::shared_ptr<TovrekInstrument> ears[2] = {std::make_shared<TovrekInstrument>(),
                                                 std::make_shared<TovrekInstrument>()};
};

TEST_F(TovrekFacade, SimulationDetectsFamilyThreeAndSetParamReachesTheDriver) {
    d.SetInterfaceType(typeSimulation, "VeltaroFit");
    // Under simulation the record has to name the family. Over HI-PRO the test below passes 0 and
    // lets detection fill it in.
    TDetectRec rec{0, dtTovrek, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    ASSERT_EQ(d.GetDllType(0), dtTovrek);
    ASSERT_EQ(d.ReadParam(), 0);
    EXPECT_EQ(value("MatrixGain"), 15) << "the driver's start value";
    TParamRec set{"MatrixGain", 20, -1, 0, 0};
    ASSERT_EQ(d.SetParam(&set, 0), 0);
    EXPECT_EQ(driverParams().matrix_gain[0], 20);
    ASSERT_EQ(d.ReadParam(), 0);
    EXPECT_EQ(value("MatrixGain"), 20) << "read back through the driver";
    EXPECT_TRUE(ears[0]->commands().empty());
}

TEST_F(TovrekFacade, BothEarsOverHiproKeepTheirFactoryWordsThroughWriteAndSave) {
    d.SetInterfaceType(typeHipro, "VeltaroFit");
    for (std::int16_t side : {0, 1}) {
        TDetectRec rec{side, 0, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0) << side;
        EXPECT_EQ(rec.DllType, dtTovrek);
        ASSERT_EQ(d.GetDllType(side), dtTovrek);
    }
    // Each ear is read before anything is written, so the later write starts from what that ear
    // holds.
    for (std::int32_t side : {0, 1}) {
        ASSERT_EQ(d.SetRLChannel(side), 0);
        ASSERT_EQ(d.ReadParam(), 0) << side;
    }
    // A write and save of each ear, the way the logic layer switches to it.
    for (std::int32_t side : {0, 1}) {
        SCOPED_TRACE(side);
        ASSERT_EQ(d.SetRLChannel(side), 0);
        ASSERT_EQ(d.SetAllParam(), 0);
        // The gains differ, 30 for side 0 and 31 for side 1, so a write that landed in the wrong
        // ear would be noticed.
        TParamRec set{"MatrixGain", static_cast<std::int16_t>(30 + side), -1, 0,
                      static_cast<std::int16_t>(side)};
        ASSERT_EQ(d.SetParam(&set, 0), 0);
        ASSERT_EQ(d.WriteParam(-1), 0);
        ASSERT_EQ(d.SaveParam(), 0);
    }
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        const auto& chip = *ears[side];
        // After a write and a save, the working and the permanent page must agree on the factory
        // words and on the new gain.
        for (const auto* page : {&ears[side]->working(), &ears[side]->permanent()}) {
            EXPECT_EQ(TovrekInstrument::micCal(*page), TovrekInstrument::kMicCal);
            EXPECT_EQ(TovrekInstrument::dirSpacing(*page), TovrekInstrument::kDirSpacing);
            EXPECT_EQ(TovrekInstrument::calInput(*page), TovrekInstrument::kCalInput);
            EXPECT_EQ((*page)[38], TovrekInstrument::kReserved1);
            EXPECT_EQ((*page)[39], TovrekInstrument::kReserved2);
            EXPECT_EQ((*page)[40], TovrekInstrument::kReserved3);
            EXPECT_EQ((*page)[42], 4711) << "the product words stay";
            // Program 0's matrix gain: coarse (47 - g) / 6, fine g + 6c - 42.
            const int g = 30 + side, c = (47 - g) / 6;
            EXPECT_EQ(((*page)[0] >> 6) & 0x3F, (c << 3) | (g + 6 * c - 42));
        }
        // One SaveParam per ear must leave exactly one lock.
        EXPECT_EQ(chip.locks(), 1);
    }

    // The ear set up second computes with the default curves, as the first does.
    ASSERT_EQ(d.SetRLChannel(1), 0);
    // SetAllParam comes first so that the driver holds this ear's blocks when the curve is
    // computed.
    ASSERT_EQ(d.SetAllParam(), 0);
    std::vector<std::int16_t> points(65, 0);
    // The 64 is the highest index of the array, which has 65 points.
    ASSERT_EQ(d.GetFRArray(50, points.data(), 64, 1), 0);
    tovrek::EarState expected;
    tovrek::set_default_mic_response(expected);
    tovrek::set_default_rec_response(expected);
    // The model gets the driver's own blocks for ear 1, selected above, so the comparison tests
    // the curve computation and not the parameter values.
    expected.params = driverParams();
    expected.config = driverConfig();
    tovrek::Curve fr{};
    tovrek::compute_frequency_response(expected, 50, fr);
    // The facade hands out whole dB.
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Adding 0.5 and cutting the fraction rounds positive values to the nearest dB: 123 tenths
        // gives 12 and 125 gives 13. Below zero the cut goes towards zero, so -123 tenths gives
        // -11. A plain round would not match there.
        EXPECT_EQ(points[i],
                  static_cast<std::int16_t>(std::trunc(tovrek::tenths(fr[i]) / 10.0 + 0.5)))
            << i;
    }
}

}  // namespace
