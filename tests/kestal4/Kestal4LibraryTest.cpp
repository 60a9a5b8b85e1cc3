// Kestal4.so loaded as a caller loads it: the simulation box, and the simulated HI-PRO with a
// settings file that puts a Kestal4 instrument at the left ear and a Kestal6 one at the right.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bench/Bench.h"
#include "bench/Kestal4Instrument.h"
#include "kestal4/Kestal4Records.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/DriverLibrary.h"
#include "testsupport/TestSupport.h"

using namespace kestal4;

namespace {

// Function pointers to the exports, bound by name in the constructor. They are usable while the
// library stays loaded. The compiler cannot compare these signatures with the library, so a
// changed export has to be changed here by hand as well.
struct Kestal4Api {
    explicit Kestal4Api(const vt::DynLib& lib) {
        VT_BIND_EXPORT(InitializeDriver);
        VT_BIND_EXPORT(Close);
        VT_BIND_EXPORT(Set_interface_type);
        VT_BIND_EXPORT(Set_RL_channel);
        VT_BIND_EXPORT(Connected);
        VT_BIND_EXPORT(Detect);
        VT_BIND_EXPORT(Read);
        VT_BIND_EXPORT(Load);
        VT_BIND_EXPORT(Lock);
        VT_BIND_EXPORT(GetEEPROMData);
        VT_BIND_EXPORT(Get_params);
        VT_BIND_EXPORT(Set_params);
        VT_BIND_EXPORT(Get_MDA);
        VT_BIND_EXPORT(Set_PassCode);
        VT_BIND_EXPORT(AutoFit);
        VT_BIND_EXPORT(Get_FR_array);
    }
    I2(VT_STDCALL* InitializeDriver)();
    I2(VT_STDCALL* Close)();
    I2(VT_STDCALL* Set_interface_type)(I2);
    I2(VT_STDCALL* Set_RL_channel)(I2);
    I2(VT_STDCALL* Connected)();
    // Records cross the library boundary as pointers, where the driver class takes references.
    I2(VT_STDCALL* Detect)(Generic_Detect_data*);
    I2(VT_STDCALL* Read)(I2);
    I2(VT_STDCALL* Load)(I2);
    I2(VT_STDCALL* Lock)(I2);
    I2(VT_STDCALL* GetEEPROMData)();
    I2(VT_STDCALL* Get_params)(I2, Kestal4_Params*);
    I2(VT_STDCALL* Set_params)(I2, Kestal4_Params*);
    I2(VT_STDCALL* Get_MDA)(I4, I2, Kestal4_MDA*);
    I2(VT_STDCALL* Set_PassCode)(I4, I4);
    I2(VT_STDCALL* AutoFit)(I2, I2, Kestal4_Target*);
    I2(VT_STDCALL* Get_FR_array)(I2, Kestal4_Response*);
};

class Kestal4Library : public ::testing::Test, protected vt::test::BoundDriverLibrary<Kestal4Api> {
protected:
    void SetUp() override {
        ASSERT_TRUE(load("Kestal4.so"));
        // The bench is a single instance for the process, so instruments and settings left by one
        // test would reach the next without a reset on both sides.
        bench().reset();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when api may still be null.
        if (api) api->Close();
        bench().reset();
    }
    static vt::bench::Bench& bench() { return vt::bench::Bench::instance(); }
    Kestal4_Params params() {
        Kestal4_Params p{};
        // EXPECT is needed here because the ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_EQ(api->Get_params(1, &p), 0);
        return p;
    }
};

TEST_F(Kestal4Library, SimulationBox) {
    EXPECT_EQ(api->InitializeDriver(), 1) << "no box type chosen yet";
    ASSERT_EQ(api->Set_interface_type(2), 0);
    ASSERT_EQ(api->InitializeDriver(), 0);
    Generic_Detect_data d{};
    // A marker value: Detect succeeds in simulation but must leave the caller's record alone.
    d.ModelID = 42;
    EXPECT_EQ(api->Detect(&d), 0);
    EXPECT_EQ(d.ModelID, 42) << "nothing written";
    EXPECT_EQ(api->Read(2), 3);
    EXPECT_EQ(api->Load(1), 5);
    EXPECT_EQ(api->Lock(1), 0);
    Kestal4_Target t{};
    // A NaN in the target must not make AutoFit fail or turn the response computed afterwards into
    // NaN.
    t.sng50[3] = NAN;
    EXPECT_EQ(api->AutoFit(21, 0, &t), 0);
    Kestal4_Response r{};
    EXPECT_EQ(api->Get_FR_array(60, &r), 0);
    EXPECT_TRUE(std::isfinite(r.element[32]));
}

TEST_F(Kestal4Library, KestalFourAndSixOnTheSimulatedHipro) {
    const vt::test::TempDir dir;
    vt::test::writeFile(dir / "sim.txt", "left = kestal4\nright = kestal6\n");
    ASSERT_TRUE(bench().loadSettings((dir / "sim.txt").string()));
    auto left = std::dynamic_pointer_cast<vt::bench::Kestal4Instrument>(bench().slot(0));
    // The cast yields null if the settings file put some other instrument at the left ear, so this
    // also checks the file was applied.
    ASSERT_NE(left, nullptr);
    {
        // The inner scope releases the lock before the driver starts talking to the instrument.
        auto guard = left->lock();
        left->permanent().mda[98] = 555;  // an instrument that carries a pass code
        left->permanent().seal();
        // Word 98 is changed first, then the permanent memory is sealed, then copied, so both
        // memories start out equal and carry the code.
        left->working() = left->permanent();
    }

    ASSERT_EQ(api->Set_interface_type(0), 0);
    ASSERT_EQ(api->InitializeDriver(), 0);
    ASSERT_EQ(api->Set_RL_channel(1), 0);
    // The instrument on the right is not a Kestal4, so Connected answers 10, while Detect still
    // succeeds and reports platform 20.
    EXPECT_EQ(api->Connected(), 10);
    Generic_Detect_data six{};
    ASSERT_EQ(api->Detect(&six), 0);
    EXPECT_EQ(six.Platform_ID, 20);
    ASSERT_EQ(api->Set_RL_channel(0), 0);
    EXPECT_EQ(api->Connected(), 0);
    Generic_Detect_data four{};
    ASSERT_EQ(api->Detect(&four), 0);
    EXPECT_EQ(four.Platform_ID, 21);
    static_assert(sizeof four == 60);

    // Read, change, write the changed rows and read them back.
    ASSERT_EQ(api->Read(passAll), 0);
    Kestal4_Params p = params();
    p.matrix_gain[2] = 33;
    ASSERT_EQ(api->Set_params(1, &p), 0);
    ASSERT_EQ(api->Load(loadProgramConfigUpdates), 0);
    // One gain changes one row, and the checksum that follows from it changes the last row, hence
    // two.
    EXPECT_EQ(left->loadedRows().size(), 2u);
    ASSERT_EQ(api->Read(passParamsAndConfig), 0);
    EXPECT_EQ(params().matrix_gain[2], 33);

    // Working memory only: the EEPROM copy brings the old value back until a lock.
    ASSERT_EQ(api->GetEEPROMData(), 0);
    // GetEEPROMData refreshes the instrument's working memory; the driver's own parameters follow
    // with the Read.
    ASSERT_EQ(api->Read(passParamsAndConfig), 0);
    EXPECT_EQ(params().matrix_gain[2], 0);
    // p still holds 33, whereas the driver took over the old 0 with the Read. The Lock below makes
    // the next GetEEPROMData return 33.
    ASSERT_EQ(api->Set_params(1, &p), 0);
    ASSERT_EQ(api->Load(passParamsAndConfig), 0);
    ASSERT_EQ(api->Lock(passParamsAndConfig), 0);
    ASSERT_EQ(api->GetEEPROMData(), 0);
    ASSERT_EQ(api->Read(passParamsAndConfig), 0);
    EXPECT_EQ(params().matrix_gain[2], 33);

    // The instrument's pass code survives a read and a full load, and a new one reaches it.
    Kestal4_MDA m{};
    ASSERT_EQ(api->Read(passAll), 0);
    EXPECT_EQ(api->Get_MDA(555, 1, &m), 0);
    ASSERT_EQ(api->Load(passAll), 0);
    {
        auto guard = left->lock();
        // A full load rewrites the manufacturer words too, so the driver must send back the code
        // it read or the instrument would lose it.
        EXPECT_EQ(left->working().mda[98], 555);
    }
    // Set_PassCode changes the driver's copy, and the full load carries it to the instrument. The
    // following Read proves that 1234 came from there.
    ASSERT_EQ(api->Set_PassCode(555, 1234), 0);
    ASSERT_EQ(api->Load(passAll), 0);
    ASSERT_EQ(api->Read(passAll), 0);
    EXPECT_EQ(api->Get_MDA(1234, 1, &m), 0);
    EXPECT_EQ(m.PassCode, 0);
    {
        auto guard = left->lock();
        EXPECT_EQ(left->working().mda[98], 1234);
        // The earlier Lock covered parameters and configuration, and the loads since then went to
        // working memory.
        EXPECT_EQ(left->permanent().mda[98], 555) << "nothing burnt";
    }
}

}  // namespace
