/*
 * Checks how Kestal6Driver treats records with values out of range. The tables of cases each start
 * from a valid record, spoil it, pass it to a setter and compare the return code, the queued pairs
 * of field name and message, and the value that was kept. The queue belongs to the driver and the
 * cases of one table share a driver, so drain() must empty it after each call or the next case
 * would find old entries. The other tests pin the helper functions that work out codes and limits,
 * and the order in which version and pass code are tested.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Kestal6Checks.h"
#include "Kestal6Driver.h"
#include "Kestal6Fields.h"
#include "Kestal6TestSupport.h"

using namespace kestal6;

namespace {

using Faults = std::vector<std::pair<std::string, std::string>>;

// Takes the messages out in the order they were queued. GetNextParamError has to remove the entry
// it returns, or the loop would not end.
Faults drain(Kestal6Driver& d) {
    Faults out;
    // The driver writes into these buffers without being told their sizes, so names must fit in 19
    // characters and messages in 99, each with its end mark.
    char name[20];
    char message[100];
    while (d.haveAnyParamErrors() == 1) {
        d.GetNextParamError(name, message);
        out.emplace_back(name, message);
    }
    return out;
}

class Kestal6Checks : public ::testing::Test {
protected:
    // Declared before the driver, which is constructed from it.
    test::ChipBox box;
    Kestal6Driver driver{box};

    // A zeroed record would not do here, since bands below 10 are out of range. 15 is a valid
    // band, the low gains stay at 0, and -10 is an even high gain between the floor of -40 and the
    // low gain.
    Kestal6_ParamsHighLowGain validHighLow() {
        Kestal6_ParamsHighLowGain v{};
        for (auto band : CommonFields<Kestal6_ParamsHighLowGain>::beq)
            for (auto& x : v.*band) x = 15;
        for (auto high : HighLowFields::highGain)
            for (auto& x : v.*high) x = -10;
        return v;
    }
};

// set spoils one or two fields, queued lists the expected messages in order, and stored tests the
// corrected value. The same stored test is run on the caller's record and on the one read back.
struct ClassicCase {
    const char* fault;
    std::function<void(Kestal6_ParamsClassic&)> set;
    I2 code;
    Faults queued;
    std::function<bool(const Kestal6_ParamsClassic&)> stored;
};

TEST_F(Kestal6Checks, ClassicValuesOutOfRangeAreClampedQueuedAndReported) {
    const std::vector<ClassicCase> cases{
        {"band above 20",
         [](auto& v) { v.BEQ1_gain[0] = 25; },
         90,
         {{"BEQ1_gain", "set too high"}},
         [](auto& v) { return v.BEQ1_gain[0] == 20; }},
        {"expansion code below 0",
         [](auto& v) { v.C2_ExpTK[3] = -1; },
         90,
         {{"C2_ExpTK", "set too low"}},
         [](auto& v) { return v.C2_ExpTK[3] == 0 && v.C1_ExpTK[3] == 0; }},
        {"expansion at the compression threshold",
         [](auto& v) {
             // Compression code 0 lies at the same level as expansion code 3, and the expansion
             // has to start below it, so the code is lowered to 2. This has its own return code,
             // 100, while a plain range fault gives 90.
             v.C1_TK[0] = 0;
             v.C1_ExpTK[0] = 3;
         },
         100,
         {{"C1_ExpTK", "set above C1 comp thresh"}},
         [](auto& v) { return v.C1_ExpTK[0] == 2; }},
        {"matrix gain above 47",
         [](auto& v) { v.matrix_gain[4] = 48; },
         90,
         {{"matrix_gain", "set too high"}},
         [](auto& v) { return v.matrix_gain[4] == 47; }},
        {"time constant above 8",
         [](auto& v) { v.TimeConstants6[2] = 9; },
         90,
         {{"TimeConstants6", "set too high"}},
         [](auto& v) { return v.TimeConstants6[2] == 8; }},
        {"ratio code above the table",
         [](auto& v) { v.C3_Ratio[1] = 16; },
         90,
         {{"C3_Ratio", "set too high"}},
         [](auto& v) { return v.C3_Ratio[1] == 15; }},
        {"two faults in program order",
         [](auto& v) {
             // The fault in program 1 is set first, yet the one in program 0 is expected first:
             // the queue follows the driver's walk through the record and not the order of the
             // changes.
             v.preamp_gain1[1] = -2;
             v.BEQ12_gain[0] = 21;
         },
         90,
         {{"BEQ12_gain", "set too high"}, {"preamp_gain1", "set too low"}},
         [](auto& v) { return v.preamp_gain1[1] == 0 && v.BEQ12_gain[0] == 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The zeroed classic record is valid, so the fault set next is the only reason for a
        // message.
        Kestal6_ParamsClassic v{};
        c.set(v);
        // The setter corrects the record it is given as well as its own copy, which is why v is
        // tested again after the call.
        EXPECT_EQ(driver.Set_paramsClassic(1, v), c.code);
        EXPECT_EQ(drain(driver), c.queued);
        EXPECT_TRUE(c.stored(v)) << "caller's record";
        Kestal6_ParamsClassic kept{};
        driver.Get_paramsClassic(1, kept);
        EXPECT_TRUE(c.stored(kept)) << "driver's view";
    }
}

TEST_F(Kestal6Checks, ExpansionCodeOfALevel) {
    // Level 0 has code 0 to itself. Above it the cases fit 28 + 2 * code, with an odd level going
    // to the next code: 31 gives 2, 57 gives 15. Levels up to 30 share code 1, and 90 is held at
    // 15.
    for (auto [level, code] : std::vector<std::pair<int, int>>{
             {0, 0}, {1, 1}, {30, 1}, {31, 2}, {32, 2}, {34, 3}, {56, 14}, {57, 15}, {90, 15}})
        EXPECT_EQ(expansionCode(level), code) << level;
}

// Unlike in the classic table, the code can be 0 while a message is queued: an odd low gain is
// evened and reported, but not counted as an error.
struct HighLowCase {
    const char* fault;
    std::function<void(Kestal6_ParamsHighLowGain&)> set;
    I2 code;
    Faults queued;
    std::function<bool(const Kestal6_ParamsHighLowGain&)> stored;
};

TEST_F(Kestal6Checks, HighLowValuesAreClampedWithTheirOwnCodes) {
    // Odd gains are rounded away from zero, so -7 becomes -8. For 32767 that would be 32768, one
    // more than an I2 holds; the last two cases make sure it ends at the upper limit and not at a
    // negative number.
    const std::vector<HighLowCase> cases{
        {"odd low gain",
         [](auto& v) { v.C1_LowGain[0] = -7; },
         0,
         {{"C1_LowGain", "must be an even value"}},
         [](auto& v) { return v.C1_LowGain[0] == -8; }},
        {"low gain below -20",
         [](auto& v) {
             // The high gain goes down to -20 as well. Left at -10 it would lie above the
             // corrected low gain of -20 and bring a second fault into the case.
             v.C1_LowGain[0] = -22;
             v.C1_HighGain[0] = -20;
         },
         90,
         {{"C1_LowGain", "set too low"}},
         [](auto& v) { return v.C1_LowGain[0] == -20; }},
        {"high gain above low gain",
         [](auto& v) {
             // A high gain above the low gain would mean more gain for louder input, so it is
             // pulled down to the low gain, here from 0 to -10.
             v.C1_LowGain[0] = -10;
             v.C1_HighGain[0] = 0;
         },
         102,
         {{"C1_HighGain", "can't be set higher than C1_LowGain"}},
         [](auto& v) { return v.C1_HighGain[0] == -10; }},
        {"high gain below the ratio-8 floor",
         [](auto& v) { v.C4_HighGain[2] = -42; },
         101,
         {{"C4_HighGain", "set too low"}},
         [](auto& v) { return v.C4_HighGain[2] == -40; }},
        {"band below 10",
         [](auto& v) { v.BEQ5_gain[1] = 9; },
         90,
         {{"BEQ5_gain", "set too low"}},
         [](auto& v) { return v.BEQ5_gain[1] == 10; }},
        {"odd high gain is evened silently",
         [](auto& v) { v.C2_HighGain[0] = -9; },
         0,
         {},
         [](auto& v) { return v.C2_HighGain[0] == -10; }},
        {"largest odd low gain is clamped from above, not wrapped",
         [](auto& v) { v.C1_LowGain[0] = 32767; },
         90,
         {{"C1_LowGain", "must be an even value"}, {"C1_LowGain", "set too high"}},
         [](auto& v) { return v.C1_LowGain[0] == 0 && v.C1_HighGain[0] == -10; }},
        {"largest odd high gain is pulled down to the low gain, not wrapped",
         [](auto& v) { v.C3_HighGain[4] = 32767; },
         102,
         {{"C3_HighGain", "can't be set higher than C3_LowGain"}},
         [](auto& v) { return v.C3_HighGain[4] == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Built anew for each case, because the setter writes its corrections into the record.
        Kestal6_ParamsHighLowGain v = validHighLow();
        c.set(v);
        EXPECT_EQ(driver.Set_paramsHighLowGain(1, v), c.code);
        EXPECT_EQ(drain(driver), c.queued);
        EXPECT_TRUE(c.stored(v));
        // The setter also fills in the floor it worked out. No case touches the low gain or
        // threshold of C2, so the value is the same in all of them.
        EXPECT_EQ(v.C2_HighGainMin[0], -40) << "U(-40.25) at reference 80, TK 0, low gain 0";
    }
}

TEST_F(Kestal6Checks, HighGainFloorFollowsTheReferenceLevel) {
    // The floor is the low gain less 7/8 of the distance from threshold to reference level, the
    // effect of ratio 8. Threshold code 0 fits 34 dB: (80 - 34) * 7/8 = 40.25, and -40.25 stepped
    // up to an even number is -40.
    EXPECT_EQ(highGainMin(0, 0, 80), -40);
    EXPECT_EQ(highGainMin(0, 0, 90), -48);     // U(-49) steps up to -48
    // Code 15 fits 64 dB, so the floor is -10 - (70 - 64) * 7/8 = -15.25, and the next even number
    // above it is -14.
    EXPECT_EQ(highGainMin(-10, 15, 70), -14);  // U(-15.25)
    EXPECT_EQ(evenStepUp(3.0f), 4);
    // -7 lies midway between -6 and -8; such ties go away from zero on both sides.
    EXPECT_EQ(evenRound(-7.0f), -8);
    EXPECT_EQ(evenRound(7.0f), 8);
}

// There is no code field, since each of these cases must give 91.
struct ConfigCase {
    const char* fault;
    std::function<void(Kestal6_Config&)> set;
    Faults queued;
    std::function<bool(const Kestal6_Config&)> stored;
};

TEST_F(Kestal6Checks, ConfigurationOutOfRangeGives91) {
    const std::vector<ConfigCase> cases{
        {"directional spacing",
         [](auto& c) { c.Dir_Spacing = 9; },
         {{"Dir_Spacing", "set too high"}},
         [](auto& c) { return c.Dir_Spacing == 7; }},
        {"start-up volume beyond the digital steps",
         [](auto& c) {
             // With the digital control the highest start-up position depends on the step code:
             // code 2 allows 15.
             c.VC_Mode = 1;
             c.VC_DigitalNumSteps = 2;
             c.VC_StartUp = 20;
         },
         {{"VC_StartUp", "set too high for current VC settings"}},
         [](auto& c) { return c.VC_StartUp == 15; }},
        {"start-up volume checked after the steps are clamped",
         [](auto& c) {
             // The step code is clamped before the start-up position is tested against it. The
             // limit of 30 therefore comes from the corrected code and not from 9, and the two
             // messages are queued in that order.
             c.VC_Mode = 1;
             c.VC_DigitalNumSteps = 9;
             c.VC_StartUp = 31;
         },
         {{"VC_DigitalNumSteps", "set too high"},
          {"VC_StartUp", "set too high for current VC settings"}},
         [](auto& c) { return c.VC_StartUp == 30; }},
        {"program count",
         [](auto& c) { c.number_of_programs = 4; },
         {{"number_of_programs", "set too high"}},
         [](auto& c) { return c.number_of_programs == 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Kestal6_Config cfg{};
        c.set(cfg);
        EXPECT_EQ(driver.Set_config(1, cfg), 91);
        EXPECT_EQ(drain(driver), c.queued);
        Kestal6_Config kept{};
        driver.Get_config(1, kept);
        EXPECT_TRUE(c.stored(kept));
    }
    Kestal6_Config fine{};
    // 31 passes here because VC_Mode is 0; in the digital case above the same value was cut to 30.
    fine.VC_StartUp = 31;  // analog volume control: 31 positions
    EXPECT_EQ(driver.Set_config(1, fine), 0);
}

TEST_F(Kestal6Checks, WrongVersionChangesNothing) {
    Kestal6_ParamsClassic v{};
    // 99 is far out of range, so it would be clamped and reported if the setter looked at the
    // values before the version.
    v.BEQ1_gain[0] = 99;
    EXPECT_EQ(driver.Set_paramsClassic(2, v), 7);
    EXPECT_EQ(v.BEQ1_gain[0], 99);
    EXPECT_EQ(driver.haveAnyParamErrors(), 0);
    Kestal6_MDA mda{};
    // The pass code is wrong in both calls. With version 2 the answer is 7 and with version 1 it
    // is 3, which shows which test comes first.
    EXPECT_EQ(driver.Get_MDA(123, 2, mda), 7) << "version is tested before the pass code";
    EXPECT_EQ(driver.Get_MDA(123, 1, mda), 3);
}

}  // namespace
