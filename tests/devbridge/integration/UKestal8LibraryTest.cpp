// The Kestal8 family as the logic layer reaches it: Devbridge.so loaded with dlopen, driving the
// real Kestal8.so that Devbridge links, on the simulation box and over the simulated HI-PRO.
#include <gtest/gtest.h>

#include <memory>

#include "DriverRoad.h"
#include "bench/Bench.h"
#include "bench/Kestal8Instrument.h"
#include "devbridge/UnInterface.h"
#include "kestal8/Kestal8Records.h"

namespace {

using kestal8::I2;
using vt::test::valueAt;

// The target is flat, with the same 25 and 15 at each audiometric point, so the fit does not hang
// on one frequency. Fields not set here stay zero from the value initialisation.
TAutofitTarget target() {
    TAutofitTarget t{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = 25.0F;
        t.sng80[i] = 15.0F;
    }
    t.MPO = 110;
    return t;
}

struct TKestal8Road : vt::test::DriverRoad<Kestal8_Params, I2> {
    TKestal8Road() : DriverRoad("Kestal8.so", "Get_params") {}
};
using Kestal8Road = vt::test::RoadTest<TKestal8Road>;

TEST_F(Kestal8Road, SimulationBoxAnswersEveryStepOfAFittingWithItsCode) {
    ASSERT_NO_FATAL_FAILURE(vt::test::openOnSimulationBox(d, dtKestal8));
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(d.GetParam("BEQGain", &address, &count), 0);
    EXPECT_EQ(count, 12);
    TPA* detail = nullptr;
    ASSERT_EQ(d.GetParamDetail("InputMux", &detail), 0);
    EXPECT_EQ(detail->Max, 15);
    EXPECT_STREQ(detail->Labels[0], "MIC1");

    // Setting the program type also moves the input: type 8 puts InputMux at 4. The reverse step
    // below sets InputMux to 1 and finds the type changed to 4, so neither parameter can be set
    // without regard to the other.
    TParamRec type{"PgType", 8, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&type, 0), 0);
    ASSERT_EQ(d.GetParam("InputMux", &address, &count), 0);
    EXPECT_EQ(valueAt(address), 4);
    ASSERT_EQ(d.GetParam("PgType", &address, &count), 0);
    EXPECT_EQ(*address, 8);
    // Derived: the DAI input is type 4 whatever was stored.
    TParamRec input{"InputMux", 1, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&input, 0), 0);
    ASSERT_EQ(d.GetParam("PgType", &address, &count), 0);
    EXPECT_EQ(*address, 4);

    TParamRec set{"MatrixGain", 20, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&set, 0), 0);
    // DriverParams asks Kestal8.so itself, so 20 here proves that SetParam went past Devbridge's
    // own copy of the block.
    EXPECT_EQ(d.DriverParams().matrix_gain[0], 20);
    EXPECT_EQ(d.SetAllParam(), 0);
    EXPECT_EQ(d.WriteParam(0), 0);
    EXPECT_EQ(d.SaveParam(), 0);

    vt::test::expectResponseCurve(d);

    EXPECT_EQ(d.Autofit(target(), -1), 0);
    EXPECT_EQ(d.DriverParams().Noise_Reduction[0], 2);
    EXPECT_EQ(d.Autofit2(TAutofit2Target{}, -1), rcNotAvailable);
    vt::test::expectFactoryAndLogCallsNotAvailable(d);

    vt::test::expectClosed(d);
}

class Kestal8Hipro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        vt::bench::Bench::instance().reset();
        instrument = std::make_shared<vt::bench::Kestal8Instrument>();
        {
            // The guard ends with this block, so the instrument is free again before Detect talks
            // to it.
            auto guard = instrument->lock();
            auto& id = instrument->identity();
            id.manfId = 0x21;
            id.manf[1] = 4321;  // product id
            id.manf[2] = 1;     // serial number, high and low halves
            id.manf[3] = 2;
        }
        vt::bench::Bench::instance().insert(0, instrument);
        d.SetInterfaceType(typeHipro, "VeltaroFit");
        Detect();
    }
    void TearDown() override {
        // The chip is closed while its instrument is still on the bench. The bench is one shared
        // instance and has to be emptied for the next test.
        if (d.GetDllType(0) >= 0) d.ChipClose();
        vt::bench::Bench::instance().reset();
    }
    void Detect() {
        // The serial number joins the two identity words: 1 * 65536 + 2 = 65538.
        vt::test::expectDetected(d, dtKestal8, "platform 23 is family 10", 0x21, 4321, 65538);
    }

    vt::test::DevbridgeLibrary d;
    std::shared_ptr<vt::bench::Kestal8Instrument> instrument;
};

// The helper saves a gain of 7, which differs from the driver's start value of 15, so a value lost
// on the way would show.
TEST_F(Kestal8Hipro, AValueSetWrittenAndSavedReadsBackAfterANewDetection) {
    vt::test::expectSavedValueReadsBackAfterDetection(d, [this] { Detect(); });
}

}  // namespace
