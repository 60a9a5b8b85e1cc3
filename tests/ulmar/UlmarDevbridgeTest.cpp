// Devbridge.so with Ulmar.so and BrannicNR.so beside it, loaded and called as the logic layer does.
#include <gtest/gtest.h>

#include "brannicnr/BrannicNRRecords.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"
#include "ulmar/UlmarRecords.h"

namespace {

using Params = ulmar::I2[26][5];

// One driver library in the process, asked for an ear's params.
struct DriverView {
    explicit DriverView(const char* name) : lib(vt::DynLib::open(name, vt::test::binDir())) {}
    ulmar::I2 field(int ear, int field, int program) {
        auto select = lib.get<ulmar::I2(VT_STDCALL*)(ulmar::I2)>("Set_RL_channel");
        auto get = lib.get<ulmar::I2(VT_STDCALL*)(ulmar::I2, Params)>("Get_params");
        Params p{};
        select(static_cast<ulmar::I2>(ear));
        get(1, p);
        return p[field][program];
    }
    vt::DynLib lib;
};

constexpr int ulmarMatrix = offsetof(Ulmar_Params, matrix_gain) / 10;
constexpr int brannicNRMatrix = offsetof(BrannicNR_Params, matrix_gain) / 10;

TEST(UlmarDevbridge, SimulationSetsUpBothFamiliesAndEachWriteReachesOnlyItsEar) {
    vt::test::DevbridgeLibrary d;
    ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
    d.SetInterfaceType(typeSimulation, "test");
    TDetectRec left{channelLeft, dtUlmar, 0, 0, 0};
    ASSERT_EQ(d.Detect(&left), 0);
    TDetectRec right{channelRight, dtBrannicNR, 0, 0, 0};
    ASSERT_EQ(d.Detect(&right), 0);
    EXPECT_EQ(d.GetDllType(channelLeft), dtUlmar);
    EXPECT_EQ(d.GetDllType(channelRight), dtBrannicNR);
    for (std::int32_t side : {channelLeft, channelRight}) {
        d.SetRLChannel(side);
        EXPECT_EQ(d.ReadParam(), 0) << side;
    }

    DriverView ulmarDriver("Ulmar.so"), brannicNRDriver("BrannicNR.so");
    ASSERT_TRUE(ulmarDriver.lib.loaded() && brannicNRDriver.lib.loaded());
    const auto before = brannicNRDriver.field(channelLeft, brannicNRMatrix, 0);

    d.SetRLChannel(channelLeft);  // a write goes out to the ear the facade is on
    TParamRec setLeft{"MatrixGain", 30, -1, 0, channelLeft};
    ASSERT_EQ(d.SetParam(&setLeft, 0), 0);
    EXPECT_EQ(ulmarDriver.field(channelLeft, ulmarMatrix, 0), 30);
    EXPECT_NE(ulmarDriver.field(channelRight, ulmarMatrix, 0), 30);
    EXPECT_EQ(brannicNRDriver.field(channelLeft, brannicNRMatrix, 0), before);

    d.SetRLChannel(channelRight);
    TParamRec setRight{"MatrixGain", 25, -1, 0, channelRight};
    ASSERT_EQ(d.SetParam(&setRight, 0), 0);
    EXPECT_EQ(brannicNRDriver.field(channelRight, brannicNRMatrix, 0), 25);
    EXPECT_EQ(ulmarDriver.field(channelLeft, ulmarMatrix, 0), 30);
    for (std::int32_t side : {channelLeft, channelRight}) {
        TDetectRec rec{static_cast<std::int16_t>(side), dtVesk, 0, 0, 0};
        d.Detect(&rec);
        d.ChipClose();
    }
}

}  // namespace
