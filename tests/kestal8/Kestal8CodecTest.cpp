// The page codec and the record checks of the Kestal8 driver core.
#include <gtest/gtest.h>

#include <cstring>

#include "Kestal8Codec.h"
#include "Kestal8TestSupport.h"

using namespace kestal8;

namespace {

using kestal8::test::DriverTest;

// Gives the tests a params record as set_default_params fills it; the config and the page stay as
// a newly constructed EarState has them.
EarState earWithDefaults() {
    EarState ear;
    set_default_params(ear.params);
    return ear;
}

// Every row of a packed page read back into a blank ear gives the same records.
EarState roundTrip(EarState& ear) {
    // Packing fills ear.page and also puts the checksum into ear.config.reserved2. That is why ear
    // comes in by non-const reference, and why a caller has to compare against the ear as it
    // stands after this call.
    pack_aid_data(ear);
    EarState back;
    // The loop ends before row 18, so what that status row carries keeps the blank ear's value in
    // the result.
    for (int r = 0; r < kWrittenRows; ++r)
        unpack_aid_row(back, r, ear.page[static_cast<std::size_t>(r)]);
    return back;
}

TEST(Kestal8Codec, PageCarriesEveryParamsAndConfigValueBothWays) {
    EarState ear = earWithDefaults();
    Kestal8_Params& p = ear.params;
    Kestal8_Config& c = ear.config;
    // Values at both ends of their fields, in different programs.
    p.matrix_gain[0] = 47;
    p.matrix_gain[1] = 0;
    p.matrix_gain[2] = 6;
    p.input_mux[3] = 15;
    p.BEQ12_gain[4] = 20;
    p.C8_Ratio[2] = 15;
    p.C5_TK[1] = 7;
    p.C8_MPO[3] = 15;
    p.Noise_Reduction[0] = 4;
    p.TimeConstants[4] = 8;
    p.FBC_Enable[2] = 0;
    // The list fills the members in declaration order and resets those it does not reach, so it
    // has to come before the assignments by name below. Reordering Kestal8_Config would silently
    // shift these values.
    c = {1, 1, 1, 7, 3, 3, 3, 1, 7, 31, 3, 3, 2, 2, 2, 3, 6, 1, 4, 5, 31, 5, 3, 0, 4};
    c.MANF_ID = 255;
    // This word has to come back as -2, with its top bit read as a sign, while MANF_reserve_1 has
    // to come back as 65535. Reading both words the same way would break one of the two.
    c.reserved1 = -2;  // 0xFFFE
    c.MANF_reserve_1 = 65535;
    c.MANF_reserve_10 = 4321;

    EarState back = roundTrip(ear);
    EXPECT_EQ(std::memcmp(&back.params, &ear.params, sizeof(Kestal8_Params)), 0);
    // Copied after roundTrip, because packing has by then set reserved2 to the checksum that the
    // unpacked config also holds.
    Kestal8_Config expected = ear.config;
    expected.VC_pos = 0;  // row 18 carries it, not the written rows
    EXPECT_EQ(std::memcmp(&back.config, &expected, sizeof(Kestal8_Config)), 0);
}

TEST(Kestal8Codec, MatrixGainSplitsIntoCoarseAndFineSteps) {
    struct Case {
        I2 gain;
        int coarse, fine;
    };
    // The gain is 6 * (7 - coarse) + fine, so the coarse field counts down as the gain rises. 47 =
    // 6 * 7 + 5 gives coarse 0 and fine 5; 15 = 6 * 2 + 3 gives coarse 5 and fine 3.
    for (const Case c : {Case{47, 0, 5}, Case{0, 7, 0}, Case{15, 5, 3}, Case{6, 6, 0}}) {
        EarState ear = earWithDefaults();
        ear.params.matrix_gain[0] = c.gain;
        pack_aid_data(ear);
        // Coarse takes the top three bits of the word and fine the three bits below them.
        EXPECT_EQ(ear.page[0][0] >> 13, c.coarse) << c.gain;
        EXPECT_EQ((ear.page[0][0] >> 10) & 7, c.fine) << c.gain;
    }
}

TEST(Kestal8Codec, ChecksumGoesToRowSeventeenAndReserved2) {
    EarState ear = earWithDefaults();
    pack_aid_data(ear);
    unsigned sum = 0;
    // Adds up the four words of rows 0 to 17 but leaves out word 3 of row 17, where the sum itself
    // is stored. The other three words of row 17 do count. The total is then cut to its low 16
    // bits.
    for (int r = 0; r < 18; ++r)
        for (int w = 0; w < 4; ++w)
            sum += (r == 17 && w == 3)
                       ? 0
                       : ear.page[static_cast<std::size_t>(r)][static_cast<std::size_t>(w)];
    EXPECT_EQ(ear.page[17][3], static_cast<std::uint16_t>(sum));
    EXPECT_EQ(static_cast<std::uint16_t>(ear.config.reserved2), static_cast<std::uint16_t>(sum));
}

TEST(Kestal8Codec, ChangedRowsAreFoundAgainstTheLastWrittenPage) {
    EarState ear = earWithDefaults();
    pack_aid_data(ear);
    // The snapshot is what find_changed_rows compares with. It has to be taken after packing, or
    // the comparison would run against an older page.
    store_page_snapshot(ear);
    EXPECT_TRUE(find_changed_rows(ear).empty());
    ear.params.BEQ5_gain[2] = 3;
    pack_aid_data(ear);
    // The gain at index 2 lies in row 6. Row 17 comes along because the checksum in it moves with
    // the changed word, so one edit means two rows to write.
    EXPECT_EQ(find_changed_rows(ear), (std::vector<int>{6, 17}));
}

TEST(Kestal8Codec, StatusRowTakesOnlyAProgramTheModelHas) {
    EarState ear;
    ear.activeProgram = 2;
    // Word 0 is a program index counted from 0, so 7 would be the eighth program; it is ignored
    // while the rest of the row is still taken. In 0x2305 the hex digits give language 2,
    // AlgVer_Major 3 and AlgVer_Minor 5.
    unpack_aid_row(ear, 18, {7, 9, 23, 0x2305});
    EXPECT_EQ(ear.activeProgram, 2) << "program 8 does not exist";
    EXPECT_EQ(ear.config.VC_pos, 9);
    EXPECT_EQ(ear.config.PlatformID, 23);
    EXPECT_EQ(ear.config.AlgVer_Minor, 5);
    EXPECT_EQ(ear.config.AlgVer_Major, 3);
    EXPECT_EQ(ear.language, 2);
    // Index 4 is the fifth and last program, the highest value the row may set.
    unpack_aid_row(ear, 18, {4, 0, 23, 0});
    EXPECT_EQ(ear.activeProgram, 4);
}

TEST(Kestal8Codec, ReadValuesAboveTheirMaximaAreClamped) {
    EarState ear;
    // Row 1 word 3: every knee 7, noise reduction 7 (max 4); row 2 word 3: time constants 31 (max
    // 8); row 0 word 1: bands 31 (max 20).
    unpack_aid_row(ear, 0, {0, 0x7FFF, 0, 0});
    unpack_aid_row(ear, 1, {0, 0, 0, 0x7FFF});
    unpack_aid_row(ear, 2, {0, 0, 0, 0xFFFF});
    // 0xF800 sets just the top five bits, which read as 31. That is also the largest start-up
    // value allowed, so the clamp must leave it alone.
    unpack_aid_row(ear, 8, {0, 0, 0, 0xF800});  // program 3: digital VC start-up 31 stays
    // A field can hold more than its record allows: five bits reach 31, where a band gain ends at
    // 20 and the time constants at 8. The clamp pulls such values down to the maximum instead of
    // rejecting the row.
    clamp_after_read(ear);
    EXPECT_EQ(ear.params.BEQ1_gain[0], 20);
    EXPECT_EQ(ear.params.BEQ3_gain[0], 20);
    EXPECT_EQ(ear.params.Noise_Reduction[0], 4);
    EXPECT_EQ(ear.params.C4_TK[0], 7);
    EXPECT_EQ(ear.params.TimeConstants[0], 8);
    EXPECT_EQ(ear.config.number_of_programs, 3);
    EXPECT_EQ(ear.config.VC_Mode, 3);
    EXPECT_EQ(ear.config.VC_Analog_Range, 4) << "three bits of 7, clamped to 4";
    EXPECT_EQ(ear.config.VC_Digital_Startup, 31);
}

TEST_F(DriverTest, SetParamsTakesOnlyRecordsInRange) {
    simulate();
    Kestal8_Params stored{};
    ASSERT_EQ(k8->Get_params(1, stored), 0);
    struct Case {
        const char* what;
        // A pointer to the member array lets one loop change any field of the record at any
        // program index.
        ParamsField field;
        int program;
        I2 value;
        I2 code;
    };
    const Case cases[] = {
        {"band gain above 20", &Kestal8_Params::BEQ3_gain, 4, 21, 3},
        {"negative band gain", &Kestal8_Params::BEQ3_gain, 4, -5, 3},
        {"negative input", &Kestal8_Params::input_mux, 0, -1, 3},
        {"matrix gain 48", &Kestal8_Params::matrix_gain, 2, 48, 3},
        {"time constants 8", &Kestal8_Params::TimeConstants, 1, 8, 0},
        {"ratio 15", &Kestal8_Params::C8_Ratio, 3, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the stored record, so the value under test is the one difference and the
        // return code can be put down to it.
        Kestal8_Params in = stored;
        (in.*c.field)[c.program] = c.value;
        EXPECT_EQ(k8->Set_params(1, in), c.code);
        Kestal8_Params now{};
        k8->Get_params(1, now);
        // Code 0 means the new value is stored; with code 3 the old one must still be there. The
        // accepted cases sit on their maxima, 8 for the time constants and 15 for the ratio.
        EXPECT_EQ((now.*c.field)[c.program], c.code == 0 ? c.value : (stored.*c.field)[c.program]);
        ASSERT_EQ(k8->Set_params(1, stored), 0);
    }
    // The record is the one just accepted with 1 as first argument. With 2 the call is refused by
    // a code of its own, 7 instead of the range code 3.
    EXPECT_EQ(k8->Set_params(2, stored), 7);
}

TEST_F(DriverTest, SetConfigRefusesWhatThePageCannotCarryAndGuardsTheFactoryWords) {
    simulate();
    Kestal8_Config base{};
    ASSERT_EQ(k8->Get_config(1, base), 0);
    struct Case {
        const char* what;
        void (*change)(Kestal8_Config&);
        I2 code;
    };
    const Case cases[] = {
        {"five programs in two bits", [](Kestal8_Config& c) { c.number_of_programs = 4; }, 3},
        {"start-up program 4", [](Kestal8_Config& c) { c.PGM_Startup = 4; }, 3},
        {"digital start-up 32", [](Kestal8_Config& c) { c.VC_Digital_Startup = 32; }, 3},
        {"negative tone level", [](Kestal8_Config& c) { c.Tone_Level = -1; }, 3},
        {"MANF_ID 256", [](Kestal8_Config& c) { c.MANF_ID = 256; }, 3},
        {"manufacturer word above 16 bits", [](Kestal8_Config& c) { c.MANF_reserve_4 = 65536; }, 3},
        {"negative manufacturer word", [](Kestal8_Config& c) { c.MANF_reserve_4 = -1; }, 3},
        {"reserved1 any 16-bit word", [](Kestal8_Config& c) { c.reserved1 = -1; }, 0},
        {"three programs, VC start-up 31",
         [](Kestal8_Config& c) {
             // Both members at the largest value they take, 3 and 31; one more of either is
             // refused in the cases above.
             c.number_of_programs = 3;
             c.VC_Digital_Startup = 31;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kestal8_Config in = base;
        c.change(in);
        // Factory members such as reserved1 are taken only with this guard in the record, so the
        // cases run with it set.
        in.test = kFactoryWriteGuard;
        EXPECT_EQ(k8->Set_config(1, in), c.code);
        Kestal8_Config now{};
        k8->Get_config(1, now);
        if (c.code != 0) {
            EXPECT_EQ(std::memcmp(&now, &base, sizeof now), 0) << "nothing stored";
        }
        ASSERT_EQ(k8->Set_config(1, base), 0);
    }

    // The same record goes in twice, first with 1 in test and then with kFactoryWriteGuard. Both
    // calls return 0, so a caller learns that the factory members were left out by reading the
    // config back, not from the code.
    Kestal8_Config in = base;
    in.Mic_Cal = 9;
    in.reserved1 = 77;
    in.AlgVer_Major = 9;
    in.PlatformID = 5;
    in.reserved2 = 1234;
    in.test = 1;
    ASSERT_EQ(k8->Set_config(1, in), 0);
    Kestal8_Config now{};
    k8->Get_config(1, now);
    EXPECT_EQ(now.Mic_Cal, base.Mic_Cal) << "no guard, no factory write";
    EXPECT_EQ(now.reserved1, base.reserved1);
    EXPECT_EQ(now.AlgVer_Major, base.AlgVer_Major);
    EXPECT_EQ(now.PlatformID, base.PlatformID);
    EXPECT_EQ(now.reserved2, base.reserved2);
    // The guard is not kept: test reads back as 0 after either call. A record that was read and is
    // written again therefore carries no guard, and each factory write has to set it anew.
    EXPECT_EQ(now.test, 0);
    in.test = kFactoryWriteGuard;
    ASSERT_EQ(k8->Set_config(1, in), 0);
    k8->Get_config(1, now);
    EXPECT_EQ(now.Mic_Cal, 9);
    EXPECT_EQ(now.reserved1, 77);
    EXPECT_EQ(now.AlgVer_Major, base.AlgVer_Major) << "never taken";
    EXPECT_EQ(now.test, 0);
}

TEST_F(DriverTest, ArgumentsOutsideTheirRangesChangeNothing) {
    simulate();
    struct Case {
        const char* what;
        errorCode (*call)(Kestal8Driver&);
    };
    // Several values lie one step past the end of a range, such as program 5 where the indices run
    // from 0 to 4; others are below zero.
    const Case cases[] = {
        {"Audio_on 7", [](Kestal8Driver& d) { return d.Audio_on(7); }},
        {"Audio_on -1", [](Kestal8Driver& d) { return d.Audio_on(-1); }},
        {"Set_active_program 5", [](Kestal8Driver& d) { return d.Set_active_program(5); }},
        {"SetProgram -1", [](Kestal8Driver& d) { return d.SetProgram(-1); }},
        {"Set_platform_id 21", [](Kestal8Driver& d) { return d.Set_platform_id(21); }},
        {"Set_RL_channel 2", [](Kestal8Driver& d) { return d.Set_RL_channel(2); }},
        {"PlayTone frequency 8", [](Kestal8Driver& d) { return d.PlayTone(8, 0, 0); }},
        {"PlayTone level -1", [](Kestal8Driver& d) { return d.PlayTone(0, -1, 0); }},
        {"SetValidationMode 2", [](Kestal8Driver& d) { return d.SetValidationMode(2); }},
        {"SetActive_VCPos 32", [](Kestal8Driver& d) { return d.SetActive_VCPos(32); }},
        {"SetRec_Saturation -1", [](Kestal8Driver& d) { return d.SetRec_Saturation(-1.0f); }},
        {"Reset_DataLog version 2", [](Kestal8Driver& d) { return d.Reset_DataLog(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(*k8), 3);
        // The -9 is no valid program or channel, so a getter that writes nothing shows up as a
        // failure.
        I2 program = -9;
        k8->Get_active_program(program);
        EXPECT_EQ(program, 0);
        I2 channel = -9;
        k8->Get_RL_channel(channel);
        EXPECT_EQ(channel, 0);
    }
    const std::string longPath(264, 'x');
    EXPECT_EQ(k8->Set_extension(longPath.c_str()), 3);
}

TEST_F(DriverTest, SetToTestLeavesProgramFiveAndTheManufacturerWords) {
    simulate();
    Kestal8_Config c{};
    k8->Get_config(1, c);
    // The manufacturer words are stored although test holds no guard; they are not among the
    // members it protects.
    c.MANF_reserve_7 = 0xABCD;
    c.MANF_reserve_10 = 0x1234;
    // Switched on beforehand so that SetToTest has something to clear.
    c.ATC = 1;
    c.AutoSave_Enable = 1;
    ASSERT_EQ(k8->Set_config(1, c), 0);
    Kestal8_Params p{};
    k8->Get_params(1, p);
    // Index 4 is program five. The 3 is a mark that shows whether SetToTest reaches that far.
    p.BEQ1_gain[4] = 3;
    ASSERT_EQ(k8->Set_params(1, p), 0);

    ASSERT_EQ(k8->SetToTest(0, 0), 0);
    k8->Get_params(1, p);
    k8->Get_config(1, c);
    EXPECT_EQ(p.input_mux[0], 1);
    EXPECT_EQ(p.matrix_gain[3], 18);
    EXPECT_EQ(p.FBC_Enable[2], 0);
    EXPECT_EQ(p.BEQ1_gain[4], 3);
    EXPECT_EQ(c.MANF_reserve_7, 0xABCD);
    EXPECT_EQ(c.MANF_reserve_10, 0x1234);
    EXPECT_EQ(c.ATC, 0);
    EXPECT_EQ(c.AutoSave_Enable, 0);
}

}  // namespace
