// The driver's export contract under the simulation box: checks, gates, programs, the volume
// control and the pass code, with the parameter-error queue they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Kestal4Driver.h"
#include "drivers/common/BoxLayer.h"

using namespace kestal4;

namespace {

class Kestal4Exports : public ::testing::Test {
protected:
    // The box type has to be chosen before InitializeDriver, which otherwise returns 1. Type 2 is
    // the simulation box.
    void SetUp() override {
        ASSERT_EQ(driver.Set_interface_type(2), 0);
        ASSERT_EQ(driver.InitializeDriver(), 0);
    }
    // Reading an entry also removes it, which ends the loop and leaves the queue empty for the
    // next check.
    std::vector<std::pair<std::string, std::string>> drainErrors() {
        std::vector<std::pair<std::string, std::string>> out;
        while (driver.haveAnyParamErrors() == 1) {
            char name[20], message[100];
            driver.GetNextParamError(name, message);
            out.emplace_back(name, message);
        }
        return out;
    }
    Kestal4_Config config() {
        Kestal4_Config c{};
        driver.Get_config(1, c);
        return c;
    }
    using Errors = std::vector<std::pair<std::string, std::string>>;

    // The layer is declared first because the driver is constructed from it; members are built in
    // this order and destroyed in reverse.
    vt::boxes::BoxLayer layer{vt::boxes::kestal4_profile};
    Kestal4Driver driver{layer};
};

// The ear can be selected without an open box, unlike Read, which returns 4. A refused ear number
// leaves the earlier choice in place, so the last check still finds 1.
TEST(Kestal4Start, NoBoxUntilATypeIsChosen) {
    vt::boxes::BoxLayer layer{vt::boxes::kestal4_profile};
    Kestal4Driver driver{layer};
    I2 type = 0;
    driver.Get_interface_type(type);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(driver.InitializeDriver(), 1);
    EXPECT_EQ(driver.Read(passParamsAndConfig), 4);
    EXPECT_EQ(driver.Connected(), 1);
    EXPECT_EQ(driver.Set_RL_channel(1), 0);
    EXPECT_EQ(driver.Set_RL_channel(2), 3);
    I2 ear = -1;
    driver.Get_RL_channel(ear);
    EXPECT_EQ(ear, 1);
}

TEST_F(Kestal4Exports, SimulationReadsNothingAndGatesInOrder) {
    Kestal4_Params before{};
    // Taken before any read, so the later memcmp shows that a simulated read returns 0 without
    // touching the parameters. Gains 15 and 12 are what the driver holds straight after
    // InitializeDriver.
    driver.Get_params(1, before);
    EXPECT_EQ(driver.Read(2), 3);
    EXPECT_EQ(driver.Load(passMDA), 5) << "manufacturer data never read";
    EXPECT_EQ(driver.Read(passParamsAndConfig), 0);
    // Reading parameters and configuration does not lift the gate for manufacturer data;
    // Read(passAll) does.
    EXPECT_EQ(driver.Load(passMDA), 5) << "still never read";
    EXPECT_EQ(driver.Read(passAll), 0);
    Kestal4_Params after{};
    driver.Get_params(1, after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(before.matrix_gain[4], 15);
    EXPECT_EQ(before.BEQ12_gain[0], 12);

    // Fault caught: the simulated read left the driver's own manufacturer data unread, so a
    // program-type change was refused with 5 although it had been applied.
    EXPECT_EQ(driver.Load(passMDA), 0) << "the driver's own manufacturer data stand read";
    EXPECT_EQ(driver.Load(passAll), 0);
    EXPECT_EQ(driver.Load(-3), 3);
    EXPECT_EQ(driver.Load(2), 3);
    EXPECT_EQ(driver.Load(loadProgramConfigUpdates), 0);
    EXPECT_EQ(driver.Lock(2), 3);
    EXPECT_EQ(driver.Lock(passMDA), 0);
    // From here on the calls that need an open box return 4, whatever was read before the close.
    driver.Close();
    EXPECT_EQ(driver.Read(passParamsAndConfig), 4);
    EXPECT_EQ(driver.Load(passParamsAndConfig), 4);
    EXPECT_EQ(driver.Lock(passMDA), 4);
    EXPECT_EQ(driver.Audio_on(0), 4);
    EXPECT_EQ(driver.Mute(), 0) << "no state check";
}

// Range checks work field by field: a bad element falls back to its stored value, while a good one
// in the same call, here threshold[0], is still stored. The call returns 90 to signal the
// correction.
TEST_F(Kestal4Exports, OutOfRangeParamsKeepTheStoredValueAndAreQueued) {
    Kestal4_Params p{};
    driver.Get_params(1, p);
    const I2 old = p.BEQ3_gain[2];
    p.BEQ3_gain[2] = 16;
    p.matrix_gain[4] = -1;
    p.threshold[0] = 5;
    EXPECT_EQ(driver.Set_params(1, p), 90);
    EXPECT_EQ(p.BEQ3_gain[2], old) << "the caller's record is corrected";
    EXPECT_EQ(p.matrix_gain[4], 15);
    Kestal4_Params stored{};
    driver.Get_params(1, stored);
    EXPECT_EQ(stored.BEQ3_gain[2], old);
    EXPECT_EQ(stored.threshold[0], 5);
    // One entry per rejected element, carrying the field name without its index.
    EXPECT_EQ(drainErrors(),
              (Errors{{"BEQ3_gain", "set too high"}, {"matrix_gain", "set too low"}}));
    // The buffers start non-empty so that the check can tell a cleared name from an untouched one.
    char name[20] = "x", message[100] = "x";
    EXPECT_EQ(driver.GetNextParamError(name, message), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(driver.Set_params(2, p), 7);
    EXPECT_EQ(driver.Get_params(0, p), 7);
}

TEST_F(Kestal4Exports, ConfigChecksTrimmersStartUpAndFactoryWords) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*change)(Kestal4_Config&);
        I2 result;
        Errors errors;
    };
    // A trimmer shared by two settings alone gives 103. Once a range fault joins it the result is
    // 91, but both entries are queued, the trimmer first.
    const Case cases[] = {
        {"two settings on trimmer 1",
         [](Kestal4_Config& c) { c.MAP_HC = c.MAP_LC = 1; },
         103,
         {{"MAP_HC", "mapped to same trimmer as MAP_LC"}}},
        {"trimmer and a later range fault",
         [](Kestal4_Config& c) {
             c.MAP_LC = c.MAP_TK = 2;
             c.VC_Mode = 3;
         },
         91,
         {{"MAP_LC", "mapped to same trimmer as MAP_TK"}, {"VC_Mode", "set too high"}}},
        {"time constants",
         [](Kestal4_Config& c) { c.Time_Constants = 9; },
         91,
         {{"Time_Constants", "set too high"}}},
        {"start-up past the programs",
         [](Kestal4_Config& c) {
             c.number_of_programs = 1;
             c.Program_StartUp = 3;
         },
         91,
         {{"Program_StartUp", "set too high"}}},
        {"volume position in simulation",
         [](Kestal4_Config& c) { c.VC_Pos = 32; },
         91,
         {{"VC_Pos", "set too high"}}},
        {"volume start-up",
         [](Kestal4_Config& c) {
             c.VC_Mode = 1;
             c.VC_Startup = 11;
         },
         91,
         {{"VC_Startup", "set too high"}}},
    };
    for (const Case& c : cases) {
        // Initialising again before a case keeps the settings of the previous one from deciding
        // its result.
        ASSERT_EQ(driver.InitializeDriver(), 0);
        Kestal4_Config in{};
        c.change(in);
        EXPECT_EQ(driver.Set_config(1, in), c.result) << c.what;
        // Draining here also keeps entries of one case out of the comparison for the next.
        EXPECT_EQ(drainErrors(), c.errors) << c.what;
    }
    Kestal4_Config stored = config();
    // The last case asked for 11; the rejected start-up was not stored.
    EXPECT_EQ(stored.VC_Startup, 0);

    // A stored start-up that fits the new program count is kept, else 0.
    Kestal4_Config c{};
    c.number_of_programs = 3;
    // Start-up 2 fits a count of 3 and is stored. With the count cut to 1, the requested 3 is
    // refused and the stored 2 no longer fits either, so 0 is left.
    c.Program_StartUp = 2;
    ASSERT_EQ(driver.Set_config(1, c), 0);
    c.number_of_programs = 1;
    c.Program_StartUp = 3;
    EXPECT_EQ(driver.Set_config(1, c), 91);
    EXPECT_EQ(config().Program_StartUp, 0);

    // Factory words change only with the guard, and the guard is not stored.
    c = config();
    c.Mic_Cal = 17;
    c.Dir_Spacing = 3;
    // Without the guard the call still returns 0, so a caller gets no sign that the factory words
    // were ignored. The record passed in keeps its 17 and 3, which is why the second call can
    // store them.
    EXPECT_EQ(driver.Set_config(1, c), 0);
    EXPECT_EQ(config().Mic_Cal, 0);
    c.test = kFactoryWriteGuard;
    EXPECT_EQ(driver.Set_config(1, c), 0);
    EXPECT_EQ(config().Mic_Cal, 17);
    EXPECT_EQ(config().Dir_Spacing, 3);
    EXPECT_EQ(config().test, 0);

    // Active_PGM comes from the ear's active program, in the caller's record too.
    c.Active_PGM = 3;
    driver.Set_config(1, c);
    // The 3 set by the caller is replaced with program 0, the one that is active.
    EXPECT_EQ(c.Active_PGM, 0);
    EXPECT_EQ(driver.Set_config(2, c), 7);
}

// A number_of_programs of 1 admits program 1, as the last selection shows. Program 4 stands
// outside that count: it is refused while ATC is 0 and accepted once ATC is 1, even though the
// count has not changed.
TEST_F(Kestal4Exports, ProgramsFollowTheProgramCountAndTheTelecoil) {
    Kestal4_Config c{};
    c.number_of_programs = 1;
    driver.Set_config(1, c);
    EXPECT_EQ(driver.SetProgram(4), 3);
    EXPECT_EQ(driver.Set_active_program(3), 3);
    c.ATC = 1;
    driver.Set_config(1, c);
    EXPECT_EQ(driver.SetProgram(4), 0);
    EXPECT_EQ(driver.SetProgram(5), 3);
    EXPECT_EQ(driver.SetProgram(-1), 3);
    I2 program = -1;
    driver.Get_active_program(program);
    // The refused 5 and -1 left the earlier selection of 4 active.
    EXPECT_EQ(program, 4);
    EXPECT_EQ(driver.Set_active_program(1), 0);
    driver.Get_active_program(program);
    EXPECT_EQ(program, 1);
}

// With VC_Mode 0 a position is refused with 48 before its value matters, since 3 would be in
// range. In mode 1 the step setting limits it: with VC_DigitalNumSteps at 2, position 15 passes
// and 20 does not.
TEST_F(Kestal4Exports, VolumeControlPositionLimits) {
    Kestal4_Config c{};
    EXPECT_EQ(driver.Set_Active_VC_Position(3), 48) << "analog control";
    c.VC_Mode = 1;
    c.VC_DigitalNumSteps = 2;
    driver.Set_config(1, c);
    EXPECT_EQ(driver.Set_Active_VC_Position(20), 3);
    EXPECT_EQ(driver.Set_Active_VC_Position(-1), 3);
    EXPECT_EQ(driver.Set_Active_VC_Position(15), 0);
    // An accepted position is visible to callers as VC_Pos of the configuration.
    EXPECT_EQ(config().VC_Pos, 15);
}

// The ear starts with code 0, so 0 opens its data until another code is set. Reading takes the
// code as an argument, while Set_MDA takes it from the PassCode field of the record.
TEST_F(Kestal4Exports, PassCodeGuardsTheManufacturerData) {
    Kestal4_MDA m{};
    EXPECT_EQ(driver.Get_MDA(5, 1, m), 49);
    EXPECT_EQ(driver.Get_MDA(0, 2, m), 7);
    EXPECT_EQ(driver.Get_MDA(0, 1, m), 0);
    // The code occupies one 16-bit manufacturer word, so 65535 is the largest that fits. The old
    // code given here is right, which leaves the new value as the reason for the 3.
    EXPECT_EQ(driver.Set_PassCode(0, 65536), 3);
    EXPECT_EQ(driver.Set_PassCode(0, -1), 3);
    EXPECT_EQ(driver.Set_PassCode(1, 7), 49);
    EXPECT_EQ(driver.Set_PassCode(0, 7), 0);
    // After the change to 7 the former code 0 no longer opens the data.
    EXPECT_EQ(driver.Get_MDA(0, 1, m), 49);
    m.PassCode = 0;
    m.ModelID = 99;
    // A wrong code in the record rejects the whole write, so ModelID 99 is stored by the second
    // call and not by this one.
    EXPECT_EQ(driver.Set_MDA(1, m), 49);
    m.PassCode = 7;
    m.Platform_ID = 3;
    EXPECT_EQ(driver.Set_MDA(1, m), 0);
    Kestal4_MDA back{};
    EXPECT_EQ(driver.Get_MDA(7, 1, back), 0);
    EXPECT_EQ(back.ModelID, 99);
    EXPECT_EQ(back.Platform_ID, 0) << "not taken from the caller";
    EXPECT_EQ(driver.Set_PassCode(7, 0), 0);

    // The code belongs to the ear it was set on.
    EXPECT_EQ(driver.Set_RL_channel(1), 0);
    // Ear 1 still has code 0 and receives 12. Back on ear 0, code 0 must still work, which it
    // would not if the two ears shared one code.
    EXPECT_EQ(driver.Set_PassCode(0, 12), 0);
    EXPECT_EQ(driver.Set_RL_channel(0), 0);
    EXPECT_EQ(driver.Get_MDA(0, 1, back), 0);
}

TEST_F(Kestal4Exports, SmallArgumentChecks) {
    EXPECT_EQ(driver.Set_platform_id(23), 3);
    EXPECT_EQ(driver.Set_platform_id(21), 0);
    EXPECT_EQ(driver.state().cur().ear_platform_id, 21);
    // The ceiling stops at 47, as 48 is refused.
    EXPECT_EQ(driver.Set_Autofit_Matrix_gain_ceiling(48), 3);
    EXPECT_EQ(driver.Set_Autofit_Matrix_gain_ceiling(20), 0);
    I2 ceiling = 0;
    driver.Get_Autofit_Matrix_gain_ceiling(ceiling);
    EXPECT_EQ(ceiling, 20);
    EXPECT_EQ(driver.SetRec_Saturation(-1.0f), 3);
    // NaN does not compare as less than zero, and it is accepted where -1 is refused.
    // InitializeDriver then puts back 883883, so the value does not outlast a restart.
    EXPECT_EQ(driver.SetRec_Saturation(NAN), 0);
    EXPECT_EQ(driver.InitializeDriver(), 0);
    EXPECT_EQ(driver.state().cur().saturation_level, 883883.0f);

    EXPECT_EQ(driver.Set_extension("/first/path.so"), 0);
    // The limit lies between 259 and 260 characters; 259 and the terminating zero make 260 bytes.
    // A refused path leaves the previous one in force.
    const std::string tooLong(260, 'x');
    EXPECT_EQ(driver.Set_extension(tooLong.c_str()), 3);
    EXPECT_EQ(driver.box().extension.extension_path(), "/first/path.so");
    EXPECT_EQ(driver.Set_extension(std::string(259, 'y').c_str()), 0);

    // The refused type is not stored, yet the box is closed, so Read returns 4 although the type
    // is still 2.
    EXPECT_EQ(driver.Set_interface_type(4), 3) << "CF2 is no Kestal4 box";
    I2 type = 0;
    driver.Get_interface_type(type);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(driver.Read(passAll), 4) << "the change of type closed the box";
}

}  // namespace
