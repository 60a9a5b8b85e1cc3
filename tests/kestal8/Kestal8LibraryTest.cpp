// Kestal8.so loaded as a caller loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "bench/Bench.h"
#include "bench/Kestal8Instrument.h"
#include "kestal8/Kestal8Records.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/DriverLibrary.h"
#include "testsupport/TestSupport.h"

using namespace kestal8;

namespace {

using FnOut = I2(VT_STDCALL*)(I2*);

// Calls the exported functions by name through stdcall pointers. The library and the test share
// one Bench, so a test can set up a simulated instrument and look into it while the library drives
// it.
class Kestal8Library : public ::testing::Test, protected vt::test::DriverLibrary {
protected:
    void SetUp() override {
        // The bench is a singleton that outlives a test, so it is emptied before the library is
        // loaded.
        vt::bench::Bench::instance().reset();
        ASSERT_TRUE(load("Kestal8.so"));
    }
    void TearDown() override {
        // TearDown also runs when loading failed in SetUp, and then there is no function to call.
        // Close comes before the reset, while the simulated instruments are still in place.
        if (lib.loaded()) call0("Close");
        vt::bench::Bench::instance().reset();
    }
    // Returns what a getter writes through its pointer. The -99 stays if the getter writes
    // nothing, so the caller's comparison fails too.
    I2 out(const char* name) {
        I2 v = -99;
        EXPECT_EQ(fn<FnOut>(name)(&v), 0) << name;
        return v;
    }
    Kestal8_Params params() {
        Kestal8_Params p{};
        EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, Kestal8_Params*)>("Get_params")(1, &p), 0);
        return p;
    }
    I2 detect(Generic_Detect_data& d) {
        return fn<I2(VT_STDCALL*)(Generic_Detect_data*)>("Detect")(&d);
    }
};

TEST_F(Kestal8Library, SimulationBoxAnswersWithoutTouchingTheRecords) {
    EXPECT_EQ(out("Get_interface_type"), -1) << "no box chosen at load";
    EXPECT_EQ(call0("InitializeDriver"), 1);
    // Needs the failed InitializeDriver before it and no box chosen yet; once type 2 is set, the
    // same initialisation returns 0.
    EXPECT_EQ(call1("Read", readAll), 4) << "a failed initialisation leaves the ears closed";
    ASSERT_EQ(call1("Set_interface_type", 2), 0);
    ASSERT_EQ(call1("Set_RL_channel", 1), 0);
    ASSERT_EQ(call0("InitializeDriver"), 0);
    EXPECT_EQ(out("Get_RL_channel"), 1) << "initialising keeps the ear selected";

    Generic_Detect_data d{};
    // Set beforehand to show that Detect reports success here without writing to the record.
    d.ModelID = 42;
    EXPECT_EQ(detect(d), 0);
    EXPECT_EQ(d.ModelID, 42);
    EXPECT_EQ(d.Platform_ID, 0);
    EXPECT_EQ(call0("Connected"), 0);

    Kestal8_DataLog log{};
    log.DateCode = 77;
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, Kestal8_DataLog*)>("Get_DataLog")(2, &log), 3);
    EXPECT_EQ(log.DateCode, 77);
    EXPECT_EQ(call1("Audio_on", 7), 3);
    EXPECT_EQ(out("Get_active_program"), 0);

    const float nan = std::nanf("");
    Kestal8_Target t{};
    // NaN and targets far outside any hearing aid's reach are not refused: both fits return 0 and
    // have to end in codes within range.
    for (float& v : t.sng50) v = nan;
    for (float& v : t.sng80) v = 300.0f;
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, I2, const Kestal8_Target*)>("AutoFit")(0, 0, &t), 0);
    Kestal8_Target2 t2{};
    for (float& v : t2.sng50) v = -300.0f;
    for (float& v : t2.CR) v = nan;
    t2.Use_CR = 1;
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, const Kestal8_Target2*)>("AutoFit2")(1, &t2), 0);
    const Kestal8_Params p = params();
    EXPECT_TRUE(p.matrix_gain[0] >= 0 && p.matrix_gain[0] <= 47);
    // Steps from one band's array to the next by its five programs, so it looks at program one of
    // each band. This relies on the arrays from BEQ1_gain to BEQ12_gain lying one after another in
    // the record.
    for (const I2* band = p.BEQ1_gain; band <= p.BEQ12_gain; band += 5)
        EXPECT_TRUE(*band >= 0 && *band <= 20);
    EXPECT_TRUE(p.C1_Ratio[0] >= 0 && p.C1_Ratio[0] <= 15);
    EXPECT_TRUE(p.C1_MPO[0] >= 1 && p.C1_MPO[0] <= 15);

    Kestal8_Response fr{};
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, Kestal8_Response*)>("Get_FR_array")(60, &fr), 0);
    // After the NaN targets the response must still be a number, which shows that nothing of them
    // stayed in the ear.
    EXPECT_FALSE(std::isnan(fr.element[30]));
}

TEST_F(Kestal8Library, TwoEarsOverTheSimulatedHipro) {
    auto& bench = vt::bench::Bench::instance();
    vt::test::TempDir dir;
    vt::test::writeFile(dir / "sim.txt", "left = kestal8\nright = kestal4\n");
    ASSERT_TRUE(bench.loadSettings((dir / "sim.txt").string()));
    // Slot 0 is the left ear. The cast gives null if the settings put another kind of instrument
    // there.
    auto left = std::dynamic_pointer_cast<vt::bench::Kestal8Instrument>(bench.slot(0));
    ASSERT_NE(left, nullptr);

    ASSERT_EQ(call1("Set_interface_type", 0), 0);
    ASSERT_EQ(call0("InitializeDriver"), 0);
    EXPECT_EQ(call0("Connected"), 0);
    EXPECT_EQ(call0("isConnectedStealth"), 1);
    Generic_Detect_data d{};
    ASSERT_EQ(detect(d), 0);
    EXPECT_EQ(d.Platform_ID, 23);
    // Reading first brings the driver's records level with the instrument, so that loadUpdates
    // below finds just the edit to write.
    ASSERT_EQ(call1("Read", readAll), 0);

    Kestal8_Params p = params();
    p.C3_MPO[1] = 9;
    ASSERT_EQ(fn<I2(VT_STDCALL*)(I2, const Kestal8_Params*)>("Set_params")(1, &p), 0);
    ASSERT_EQ(call1("Load", loadUpdates), 0);
    // C3_MPO at index 1 lies in row 5, and row 17 follows because it holds the checksum.
    EXPECT_EQ(left->loadedRows(), (std::vector<int>{5, 17}));
    ASSERT_EQ(call1("Read", readAll), 0);
    EXPECT_EQ(params().C3_MPO[1], 9) << "read back from the instrument";

    {
        // The guard has a scope of its own so that the instrument is released before the next
        // library call.
        auto guard = left->lock();
        // Load changes the working page alone; the permanent one follows with Lock.
        EXPECT_NE(left->permanent().page[5], left->working().page[5]);
    }
    ASSERT_EQ(call0("Lock"), 0);
    {
        auto guard = left->lock();
        // Wipes the word that holds C3_MPO[1] in bits 8 to 11. GetEEPROMData has to bring the 9
        // back from the permanent page.
        left->working().page[5][1] = 0;
    }
    ASSERT_EQ(call0("GetEEPROMData"), 0);
    {
        auto guard = left->lock();
        EXPECT_EQ(left->working().page, left->permanent().page);
        EXPECT_EQ((left->permanent().page[5][1] >> 8) & 0xF, 9);
    }

    Kestal8_DataLog log{};
    auto getLog = fn<I2(VT_STDCALL*)(I2, Kestal8_DataLog*)>("Get_DataLog");
    ASSERT_EQ(getLog(1, &log), 0);
    EXPECT_EQ(log.EventNum, 4);
    ASSERT_EQ(call1("Reset_DataLog", 1), 0);
    ASSERT_EQ(getLog(1, &log), 0);
    EXPECT_EQ(log.EventNum, 0);

    ASSERT_EQ(call1("Set_RL_channel", 1), 0);
    // The right slot holds a kestal4, so Connected answers 10 rather than 0, while Detect still
    // succeeds and reports platform 21.
    EXPECT_EQ(call0("Connected"), 10);
    Generic_Detect_data other{};
    ASSERT_EQ(detect(other), 0);
    EXPECT_EQ(other.Platform_ID, 21);
    EXPECT_EQ(call1("Set_platform_id", 20), 3);
}

}  // namespace
