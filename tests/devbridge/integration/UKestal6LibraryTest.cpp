// The Kestal6 family as the logic layer reaches it: Devbridge.so loaded with dlopen, driving the
// real Kestal6.so that Devbridge links, on the simulation box.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "DriverRoad.h"
#include "devbridge/UnInterface.h"
#include "kestal6/Kestal6Records.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using kestal6::I2;

struct TKestal6Road : vt::test::DriverRoad<Kestal6_ParamsClassic, I2> {
    TKestal6Road() : DriverRoad("Kestal6.so", "Get_paramsClassic") {}
};

class Kestal6Road : public vt::test::RoadTest<TKestal6Road> {
protected:
    void TearDown() override {
        RoadTest::TearDown();
        unsetenv("VELTARO_FACTORY_PASSCODE");
    }
};

TEST_F(Kestal6Road, SimulationBoxAnswersEveryStepOfAFittingWithItsCode) {
    ASSERT_NO_FATAL_FAILURE(vt::test::openOnSimulationBox(d, dtKestal6));
    TPA* detail = nullptr;
    ASSERT_EQ(d.GetParamDetail("MatrixGain", &detail), 0);
    EXPECT_EQ(detail->Max, 47);
    EXPECT_STREQ(detail->Labels[0], "47dB");

    TParamRec set{"MatrixGain", 20, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&set, 0), 0);
    EXPECT_EQ(d.DriverParams().matrix_gain[0], 20);
    // Devbridge exports a Mute of its own: the family must reach the driver's.
    EXPECT_EQ(d.Mute(), 0);
    EXPECT_EQ(d.WriteParam(kestal6::passParamsAndConfig), 0);
    EXPECT_EQ(d.SaveParam(), 0);

    vt::test::expectResponseCurve(d);

    TAutofitTarget target{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        target.sng50[i] = 25.0F;
        target.sng80[i] = 15.0F;
    }
    target.MPO = 110;
    EXPECT_EQ(d.Autofit(target, -1), 0);

    vt::test::expectClosed(d);
}

TEST_F(Kestal6Road, ManufacturerDataReachesAnInstrumentHoldingTheFactoryPassCodeSetting) {
    constexpr I2 code = 0x2A5C;
    setenv("VELTARO_FACTORY_PASSCODE", "0x2A5C", 1);
    d.SetInterfaceType(typeSimulation, "VeltaroFit");
    TDetectRec rec{1, dtKestal6, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    // The instrument holds the code, as the driver learns it from the instrument's MDA page.
    ASSERT_EQ(d.driverFn<I2(VT_STDCALL*)(I2, I2)>("Set_PassCode")(0, code), 0);
    ASSERT_EQ(d.ReadParam(), 0);

    std::int16_t words[2] = {111, 222};
    EXPECT_EQ(d.SetManfData(2, 2, words, 1), 0);
    TParamRec serial{"ProductSN", 305419896, -1, 0, 1};
    EXPECT_EQ(d.SetParam(&serial, 0), 0);

    auto getMDA = d.driverFn<I2(VT_STDCALL*)(I2, I2, Kestal6_MDA*)>("Get_MDA");
    Kestal6_MDA mda{};
    ASSERT_EQ(getMDA(code, 1, &mda), 0);
    EXPECT_EQ(mda.MANF_reserve[1], 111);
    EXPECT_EQ(mda.PassCode, code) << "the block must keep the instrument's code";
    EXPECT_EQ(mda.MANF_reserve[2], 4660);
    EXPECT_EQ(mda.MANF_reserve[3], 22136);

    std::int16_t back[2] = {};
    EXPECT_EQ(d.GetManfData(2, 2, back, 1), 0);
    EXPECT_EQ(back[0], 111);
    EXPECT_EQ(back[1], 4660);  // word 9: the serial number's high half written since
}

}  // namespace

// Devbridge finds its drivers beside itself and nowhere else, and loads only when they are there.
TEST(Kestal6Linking, DevbridgeLoadsOnlyWithTheKestal6DriverBesideIt) {
    if (dlopen("Kestal6.so", RTLD_NOW | RTLD_NOLOAD) != nullptr)
        GTEST_SKIP() << "Kestal6.so is already in this process";
    // A product folder without the driver: everything else of the build beside Devbridge.
    vt::test::TempDir folder;
    for (const auto& entry : std::filesystem::directory_iterator(vt::test::binDir()))
        if (entry.path().extension() == ".so" && entry.path().filename() != "Kestal6.so")
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename().string());
    const vt::DynLib without = vt::DynLib::open((folder / "Devbridge.so").string());
    EXPECT_FALSE(without.loaded());
    EXPECT_NE(without.error().find("Kestal6.so"), std::string::npos) << without.error();

    std::filesystem::copy_file(vt::test::binDir() / "Kestal6.so", folder / "Kestal6.so");
    const vt::DynLib with = vt::DynLib::open((folder / "Devbridge.so").string());
    EXPECT_TRUE(with.loaded()) << with.error();
}
