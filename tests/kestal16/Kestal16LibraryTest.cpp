// Devbridge.so as the logic layer loads it, over HI-PRO with instruments on the bench: the
// Kestal16 family detects, reads, sets, writes and saves through its server stand-in, and hands
// instruments of other platforms to their families.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bench/Kestal6Instrument.h"
#include "devbridge/UnInterface.h"
#include "kestal16sim/Kestal16Control.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using Devbridge = vt::test::DevbridgeLibrary;

class Kestal16Library : public ::testing::Test {
protected:
    void SetUp() override {
        kestal16sim::reset();
        ASSERT_TRUE(d.lib) << d.lib.error();
        d.SetInterfaceType(typeHipro, "VeltaroFit");
    }
    void TearDown() override {
        d.ChipClose();
        kestal16sim::reset();
    }
    Devbridge d;
};

TEST_F(Kestal16Library, DetectReadSetWriteSaveReachTheInstrumentMemory) {
    TDetectRec rec{0, 0, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    EXPECT_EQ(d.GetDllType(0), dtKestal16);
    EXPECT_EQ(std::int32_t{rec.ProductID}, 1601);
    ASSERT_EQ(d.ReadParam(), 0);

    std::int32_t* values = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(d.GetParam("BEQGain", &values, &count), 0);
    ASSERT_EQ(count, 16);
    EXPECT_EQ(values[15], 10);

    TParamRec records[] = {{"MatrixGain", 31, -1, 2, 0}, {"VCEnable", 0, -1, 0, 0}};
    ASSERT_EQ(d.SetParam(records, 1), 0);
    EXPECT_EQ(kestal16sim::workingMemory(0).programs[2]["Matrix_Gain"], 20)
        << "sent, not yet written";
    ASSERT_EQ(d.WriteParam(0), 0);
    EXPECT_EQ(kestal16sim::workingMemory(0).programs[2]["Matrix_Gain"], 31);
    EXPECT_EQ(kestal16sim::permanentMemory(0).config["VC_Enable"], 1);
    ASSERT_EQ(d.SaveParam(), 0);
    EXPECT_EQ(kestal16sim::permanentMemory(0).programs[2]["Matrix_Gain"], 31);
    EXPECT_EQ(kestal16sim::permanentMemory(0).config["VC_Enable"], 0);
    EXPECT_EQ(kestal16sim::workingMemory(1).programs[2]["Matrix_Gain"], 20)
        << "the right ear is untouched";
}

// At exit the facade's state closed the Kestal16 server after the server's own state was gone
// (a read of freed memory that the sanitizer build reports). A process that detected one ends
// cleanly without closing anything.
[[noreturn]] void DetectAKestal16AndExit() {
    // The facade's state first, the server's after it, as in the program.
    Devbridge d;
    d.SetInterfaceType(typeHipro, "VeltaroFit");
    kestal16sim::reset();
    TDetectRec rec{0, 0, 0, 0, 0};
    const bool detected = d.Detect(&rec) == 0 && d.GetDllType(0) == dtKestal16;
    std::exit(detected ? 0 : 3);
}

TEST(Kestal16LibraryExit, AProcessThatDetectedAnInstrumentEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DetectAKestal16AndExit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Kestal16Library, FailingServerCallAnswersAFailureCodeAtTheExport) {
    TDetectRec rec{0, 0, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    kestal16sim::failCall("Read", 1, Kestal16_TLB::E_FAIL, u"box timeout");
    EXPECT_EQ(d.ReadParam(), 1);
    EXPECT_EQ(d.ReadParam(), 0) << "the library goes on after the failure";
}

TEST_F(Kestal16Library, InstrumentsOfOtherPlatformsGoToTheirFamilyCode) {
    vt::bench::Bench::instance().insert(1, std::make_shared<vt::bench::Kestal6Instrument>());
    TDetectRec rec{1, 0, 0, 0, 0};
    EXPECT_EQ(d.Detect(&rec), 0);
    EXPECT_EQ(std::int16_t{rec.DllType}, dtKestal6);
    EXPECT_EQ(d.GetDllType(1), dtKestal6);
    vt::bench::Bench::instance().insert(1, kestal16sim::instrumentOfPlatform(19));
    rec = TDetectRec{1, 0, 0, 0, 0};
    EXPECT_EQ(d.Detect(&rec), rcNoChip) << "platform 19 has no family";
    EXPECT_EQ(std::int16_t{rec.DllType}, dtKestal16);
}

// A Kestal6 instrument is detected through the Kestal16 server and handed to the Kestal6
// family, whose driver then reads, writes and burns its memory through the HI-PRO.
TEST_F(Kestal16Library, Kestal6InstrumentIsDetectedAndProgrammedEndToEnd) {
    auto chip = std::make_shared<vt::bench::Kestal6Instrument>();
    vt::bench::Bench::instance().insert(0, chip);
    TDetectRec rec{0, 0, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    ASSERT_EQ(std::int16_t{rec.DllType}, dtKestal6);
    ASSERT_EQ(d.GetDllType(0), dtKestal6);
    ASSERT_EQ(d.ReadParam(), 0);
    TParamRec records[] = {{"InputMux", 2, -1, 1, 0}};
    ASSERT_EQ(d.SetParam(records, 0), 0);
    ASSERT_EQ(d.WriteParam(0), 0);
    {
        auto lock = chip->lock();
        EXPECT_EQ(chip->working().params[2][0] & 0xF, 2) << "program 1: row 2, word 0, bits 0-3";
        EXPECT_NE(chip->permanent().params[2][0] & 0xF, 2);
    }
    ASSERT_EQ(d.SaveParam(), 0);
    auto lock = chip->lock();
    EXPECT_EQ(chip->permanent().params[2][0] & 0xF, 2);
}

}  // namespace
