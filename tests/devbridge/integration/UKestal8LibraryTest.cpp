// The Kestal8 family as the logic layer reaches it: Devbridge.so loaded with dlopen, driving the
// real Kestal8.so that Devbridge links, on the simulation box and over the simulated HI-PRO.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/Kestal8Instrument.h"
#include "devbridge/UnInterface.h"
#include "kestal8/Kestal8Records.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using kestal8::I2;

std::int16_t valueAt(std::int32_t* address) {
    return *reinterpret_cast<std::int16_t*>(address);
}

TAutofitTarget target() {
    TAutofitTarget t{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = 25.0F;
        t.sng80[i] = 15.0F;
    }
    t.MPO = 110;
    return t;
}

struct TKestal8Road : vt::test::DevbridgeLibrary {
    vt::DynLib driver = vt::DynLib::alreadyLoaded("Kestal8.so", vt::test::binDir());

    Kestal8_Params DriverParams() {
        Kestal8_Params p{};
        driver.get<I2(VT_STDCALL*)(I2, Kestal8_Params*)>("Get_params")(1, &p);
        return p;
    }
};

class Kestal8Road : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        ASSERT_TRUE(d.driver.loaded()) << "Devbridge did not bring Kestal8.so: " << d.driver.error();
    }
    void TearDown() override {
        if (d.GetDllType(0) >= 0) d.ChipClose();
    }
    TKestal8Road d;
};

TEST_F(Kestal8Road, SimulationBoxAnswersEveryStepOfAFittingWithItsCode) {
    d.SetInterfaceType(typeSimulation, "VeltaroFit");
    TDetectRec rec{0, dtKestal8, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    EXPECT_EQ(d.GetDllType(0), dtKestal8);
    ASSERT_EQ(d.ReadParam(), 0);

    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(d.GetParam("MatrixGain", &address, &count), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(valueAt(address), 15);  // the driver's default after InitializeDriver
    ASSERT_EQ(d.GetParam("BEQGain", &address, &count), 0);
    EXPECT_EQ(count, 12);
    TPA* detail = nullptr;
    ASSERT_EQ(d.GetParamDetail("InputMux", &detail), 0);
    EXPECT_EQ(detail->Max, 15);
    EXPECT_STREQ(detail->Labels[0], "MIC1");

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
    EXPECT_EQ(d.DriverParams().matrix_gain[0], 20);
    EXPECT_EQ(d.SetAllParam(), 0);
    EXPECT_EQ(d.WriteParam(0), 0);
    EXPECT_EQ(d.SaveParam(), 0);

    std::vector<std::int16_t> points(65, 0);
    EXPECT_EQ(d.GetFRArray(50, points.data(), 64, 0), 0);
    EXPECT_NE(points, std::vector<std::int16_t>(65, 0));

    EXPECT_EQ(d.Autofit(target(), -1), 0);
    EXPECT_EQ(d.DriverParams().Noise_Reduction[0], 2);
    EXPECT_EQ(d.Autofit2(TAutofit2Target{}, -1), rcNotAvailable);
    EXPECT_EQ(d.SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(d.PlayTone(1, 1, 1), rcNotAvailable);
    TDataLogStruct log{};
    EXPECT_EQ(d.GetDataLog(&log), rcNotAvailable);
    std::int16_t words[1] = {1};
    EXPECT_EQ(d.SetManfData(0, 1, words, 0), rcNotAvailable);

    EXPECT_EQ(d.ChipClose(), 0);
    EXPECT_EQ(d.GetDllType(0), rcNoChip);
}

class Kestal8Hipro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        vt::bench::Bench::instance().reset();
        instrument = std::make_shared<vt::bench::Kestal8Instrument>();
        {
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
        if (d.GetDllType(0) >= 0) d.ChipClose();
        vt::bench::Bench::instance().reset();
    }
    void Detect() {
        TDetectRec rec{0, 0, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0);
        ASSERT_EQ(d.GetDllType(0), dtKestal8) << "platform 23 is family 10";
        const std::int32_t manf = rec.ManfID, id = rec.ProductID, sn = rec.ProductSN;
        EXPECT_EQ(manf, 0x21);
        EXPECT_EQ(id, 4321);
        EXPECT_EQ(sn, 65538);
    }

    vt::test::DevbridgeLibrary d;
    std::shared_ptr<vt::bench::Kestal8Instrument> instrument;
};

TEST_F(Kestal8Hipro, AValueSetWrittenAndSavedReadsBackAfterANewDetection) {
    ASSERT_EQ(d.ReadParam(), 0);
    TParamRec set{"MatrixGain", 7, -1, 0, 0};
    ASSERT_EQ(d.SetParam(&set, 0), 0);
    ASSERT_EQ(d.WriteParam(0), 0);
    ASSERT_EQ(d.SaveParam(), 0);
    ASSERT_EQ(d.ChipClose(), 0);

    Detect();
    ASSERT_EQ(d.ReadParam(), 0);
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(d.GetParam("MatrixGain", &address, &count), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(valueAt(address), 7);
}

}  // namespace
