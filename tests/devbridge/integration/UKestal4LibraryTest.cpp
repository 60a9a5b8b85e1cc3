// The Kestal4 family as the logic layer reaches it: Devbridge.so loaded with dlopen, driving the
// real Kestal4.so that Devbridge links, on the simulation box and over the simulated HI-PRO.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/Kestal4Instrument.h"
#include "devbridge/UnInterface.h"
#include "kestal4/Kestal4Records.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using kestal4::I2;

std::int16_t valueAt(std::int32_t* address) {
    return *reinterpret_cast<std::int16_t*>(address);
}

TAutofit2Target target2() {
    TAutofit2Target t{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = 25.0F;
        t.sng80[i] = 15.0F;
    }
    t.sng80[6] = 25.0F;
    return t;
}

struct TKestal4Road : vt::test::DevbridgeLibrary {
    vt::DynLib driver = vt::DynLib::alreadyLoaded("Kestal4.so", vt::test::binDir());

    Kestal4_Params DriverParams() {
        Kestal4_Params p{};
        driver.get<I2(VT_STDCALL*)(I2, Kestal4_Params*)>("Get_params")(1, &p);
        return p;
    }
};

class Kestal4Road : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        ASSERT_TRUE(d.driver.loaded()) << "Devbridge did not bring Kestal4.so: " << d.driver.error();
    }
    void TearDown() override {
        if (d.GetDllType(0) >= 0) d.ChipClose();
    }
    TKestal4Road d;
};

TEST_F(Kestal4Road, SimulationBoxAnswersEveryStepOfAFittingWithItsCode) {
    d.SetInterfaceType(typeSimulation, "VeltaroFit");
    TDetectRec rec{0, dtKestal4, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    EXPECT_EQ(d.GetDllType(0), dtKestal4);
    ASSERT_EQ(d.ReadParam(), 0);

    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(d.GetParam("MatrixGain", &address, &count), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(valueAt(address), 15);  // the driver's default after InitializeDriver
    TPA* detail = nullptr;
    ASSERT_EQ(d.GetParamDetail("InputMux", &detail), 0);
    EXPECT_EQ(detail->Max, 6);
    EXPECT_STREQ(detail->Labels[1], "AI1 (Mic 1)");

    // A program type set: its input follows. The simulated instrument has no manufacturer data
    // to burn the type into, and the driver's refusal is the answer.
    TParamRec type{"PgType", 4, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&type, 0), 5);
    ASSERT_EQ(d.GetParam("InputMux", &address, &count), 0);
    EXPECT_EQ(valueAt(address), 0);
    ASSERT_EQ(d.GetParam("PgType", &address, &count), 0);
    EXPECT_EQ(*address, 4);
    // Derived: the first microphone does not keep type 4.
    TParamRec input{"InputMux", 1, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&input, 0), 0);
    ASSERT_EQ(d.GetParam("PgType", &address, &count), 0);
    EXPECT_EQ(*address, 1);

    TParamRec set{"MatrixGain", 20, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&set, 0), 0);
    EXPECT_EQ(d.DriverParams().matrix_gain[0], 20);
    EXPECT_EQ(d.SetAllParam(), 0);
    EXPECT_EQ(d.WriteParam(0), 0);
    EXPECT_EQ(d.SaveParam(), 0);

    std::vector<std::int16_t> points(65, 0);
    EXPECT_EQ(d.GetFRArray(50, points.data(), 64, 0), 0);
    EXPECT_NE(points, std::vector<std::int16_t>(65, 0));

    EXPECT_EQ(d.Autofit2(target2(), -1), 0);
    EXPECT_EQ(d.DriverParams().threshold[0], 3);
    EXPECT_EQ(d.Autofit(TAutofitTarget{}, -1), rcNotAvailable);
    EXPECT_EQ(d.SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(d.PlayTone(1, 1, 1), rcNotAvailable);
    TDataLogStruct log{};
    EXPECT_EQ(d.GetDataLog(&log), rcNotAvailable);
    std::int16_t words[1] = {1};
    EXPECT_EQ(d.SetManfData(0, 1, words, 0), rcNotAvailable);
    EXPECT_EQ(d.GetManfData(0, 1, words, 0), rcNotAvailable);

    EXPECT_EQ(d.ChipClose(), 0);
    EXPECT_EQ(d.GetDllType(0), rcNoChip);
}

constexpr std::uint16_t instrumentPassCode = 0x2A5C;

class Kestal4Hipro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        setenv("VELTARO_FACTORY_PASSCODE", "10844", 1);
        vt::bench::Bench::instance().reset();
        instrument = std::make_shared<vt::bench::Kestal4Instrument>();
        {
            auto guard = instrument->lock();
            auto& mda = instrument->permanent().mda;
            mda[2] = 0x0123;  // manufacturer id 0x123
            mda[5] = 4321;    // product id
            mda[6] = 1;       // serial number, high and low halves
            mda[7] = 2;
            mda[98] = instrumentPassCode;
            instrument->permanent().seal();
            instrument->working() = instrument->permanent();
        }
        vt::bench::Bench::instance().insert(0, instrument);
        d.SetInterfaceType(typeHipro, "VeltaroFit");
        Detect();
    }
    void TearDown() override {
        if (d.GetDllType(0) >= 0) d.ChipClose();
        vt::bench::Bench::instance().reset();
        unsetenv("VELTARO_FACTORY_PASSCODE");
    }
    void Detect() {
        TDetectRec rec{0, 0, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0);
        ASSERT_EQ(d.GetDllType(0), dtKestal4) << "platform 21 is family 9";
        const std::int32_t manf = rec.ManfID, id = rec.ProductID, sn = rec.ProductSN;
        EXPECT_EQ(manf, 0x123);
        EXPECT_EQ(id, 4321);
        EXPECT_EQ(sn, 65538);
    }
    vt::bench::Kestal4Memory Permanent() {
        auto guard = instrument->lock();
        return instrument->permanent();
    }

    vt::test::DevbridgeLibrary d;
    std::shared_ptr<vt::bench::Kestal4Instrument> instrument;
};

TEST_F(Kestal4Hipro, AValueSetWrittenAndSavedReadsBackAfterANewDetection) {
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

TEST_F(Kestal4Hipro, ManufacturerDataWrittenWithTheFactoryCodeKeepsTheInstrumentsPassCode) {
    ASSERT_EQ(d.ReadParam(), 0);
    TParamRec serial{"ProductSN", 131073, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&serial, 0), 0);
    const auto mda = Permanent().mda;
    EXPECT_EQ(mda[6], 2);
    EXPECT_EQ(mda[7], 1);
    EXPECT_EQ(mda[98], instrumentPassCode) << "the instrument must keep its pass code";
}

}  // namespace
