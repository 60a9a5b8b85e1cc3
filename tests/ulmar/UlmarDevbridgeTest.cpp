// Devbridge.so with Ulmar.so and BrannicNR.so beside it, loaded and called as the logic layer does.
#include <gtest/gtest.h>

#include <memory>

#include "bench/Bench.h"
#include "bench/UlmarInstrument.h"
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
    // Opens the library from the same directory the facade uses. The test relies on getting the
    // copy already loaded in this process, whose ear state the facade has written.
    explicit DriverView(const char* name) : lib(vt::DynLib::open(name, vt::test::binDir())) {}
    // Get_params takes no ear, so the ear is selected first. The selection stays in the driver
    // afterwards, which is why the test sets the channel through the facade again before its next
    // write.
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

// A field holds five two-byte values, one for each program, so its byte offset divided by 10 is
// its row in Params: offset 220 gives row 22.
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
    // Each driver keeps records for both ears, so the BrannicNR driver has a left ear too,
    // although the left side runs on Ulmar. A write sent to the wrong library would show up here.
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

// Over the simulated HI-PRO the instruments name their platforms: 18 gives the Ulmar family, 16
// the BrannicNR one. A write and a save of each ear then leave the new settings and the
// instruments' own factory words in working and permanent memory, the other ear untouched.
TEST(UlmarDevbridge, HiproDetectsEachPlatformsFamilyAndWritesKeepTheFactoryWords) {
    using vt::bench::UlmarInstrument;
    auto& bench = vt::bench::Bench::instance();
    // The bench is shared by the whole process, so it is emptied before and after the test to keep
    // instruments from carrying over.
    bench.reset();
    auto left = std::make_shared<UlmarInstrument>(vt::bench::UlmarKind::Ulmar);
    auto right = std::make_shared<UlmarInstrument>(vt::bench::UlmarKind::BrannicNR);
    bench.insert(channelLeft, left);
    bench.insert(channelRight, right);
    // Copies, not references, because the saves below change the instruments' memory.
    const auto leftFactory = left->permanent();
    const auto rightFactory = right->permanent();

    vt::test::DevbridgeLibrary d;
    ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
    d.SetInterfaceType(typeHipro, "test");
    for (std::int16_t side : {channelLeft, channelRight}) {
        // The record goes in with dtVesk, so the families checked below can only come from the
        // instruments' answers.
        TDetectRec rec{side, dtVesk, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0) << side;
        d.SetRLChannel(side);
        // The write further down needs this read: a driver refuses to load an ear whose page it
        // has not read.
        ASSERT_EQ(d.ReadParam(), 0) << side;
    }
    EXPECT_EQ(d.GetDllType(channelLeft), dtUlmar);
    EXPECT_EQ(d.GetDllType(channelRight), dtBrannicNR);

    struct Ear {
        std::int16_t side;
        std::int32_t gain;
        std::shared_ptr<UlmarInstrument> instrument;
        vt::bench::UlmarPage factory;
    };
    for (const Ear& ear :
         {Ear{channelLeft, 31, left, leftFactory}, Ear{channelRight, 27, right, rightFactory}}) {
        SCOPED_TRACE(ear.side);
        // Taken anew in each pass: in the second one the left instrument already holds its new
        // gain and no longer equals its factory copy.
        const auto otherBefore = (ear.side == channelLeft ? right : left)->permanent();
        d.SetRLChannel(ear.side);
        TParamRec set{"MatrixGain", ear.gain, -1, 0, ear.side};
        ASSERT_EQ(d.SetParam(&set, 0), 0);
        ASSERT_EQ(d.WriteParam(-1), 0);
        ASSERT_EQ(d.SaveParam(), 0);
        // Held to the end of the pass while the pages are compared; the facade calls that need the
        // instrument come before it.
        auto guard = ear.instrument->lock();
        // Stops at 46 because word 47 is the checksum, which changes with the gain.
        for (std::size_t w = 33; w <= 46; ++w) {
            EXPECT_EQ(ear.instrument->working()[w], ear.factory[w]) << w;
            EXPECT_EQ(ear.instrument->permanent()[w], ear.factory[w]) << w;
        }
        // On the Ulmar side 31 is 5 * 6 + 1, which goes into word 0 as coarse step 2 and fine step
        // 1.
        EXPECT_NE(ear.instrument->permanent()[0], ear.factory[0])
            << "program 0's matrix gain changed";
        EXPECT_EQ((ear.side == channelLeft ? right : left)->permanent(), otherBefore);
    }
    for (std::int16_t side : {channelLeft, channelRight}) {
        d.SetRLChannel(side);
        // Reads from the instruments again, so the gains below are those that were stored and not
        // the facade's own copy.
        ASSERT_EQ(d.ReadParam(), 0);
        std::int32_t* address = nullptr;
        std::int32_t count = 0;
        ASSERT_EQ(d.GetParam("MatrixGain", &address, &count), 0);
        // The address is typed as 32 bits but points at two-byte values; reading it at full width
        // would mix in the neighbouring program's gain.
        EXPECT_EQ(*reinterpret_cast<std::int16_t*>(address), side == channelLeft ? 31 : 27);
    }
    d.ChipClose();
    bench.reset();
}

}  // namespace
