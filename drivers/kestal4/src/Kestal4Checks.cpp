/*
 * Corrects parameter and config records in place, selects the active program and loads a fixed
 * test setup. The two checks replace a bad value with the one from the stored record, queue a
 * message in the driver state's error list and carry on, so one call can report several faults.
 * The config check depends on its order, because some limits come from fields that must have been
 * corrected first. The returned code tells only the last failure, while the queue holds the
 * details.
 */
#include "Kestal4Checks.h"

#include "Kestal4Fields.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/FieldRange.h"

namespace kestal4 {

using vt::boxes::veskBadArgument;
using vt::boxes::veskOK;

namespace {
constexpr I2 kConfigOutOfRange = 91;
constexpr I2 kTrimmerMappedTwice = 103;
constexpr I2 kProgramOutOfRange = 90;

using ConfigField = I2 Kestal4_Config::*;

// Gathers the outcome of one config check. A later failure overwrites result, so a 103 from the
// trimmer maps can still end as 91.
struct ConfigCheck {
    DriverState& s;
    Kestal4_Config& r;
    const Kestal4_Config& stored;
    I2 result = 0;

    void fail(const char* name, bool high) {
        s.errors.push_param_error(name, high ? "set too high" : "set too low");
        result = kConfigOutOfRange;
    }
    // The limit is exclusive: 4 admits values up to 3. upTo takes an inclusive maximum instead.
    void range(ConfigField f, const char* name, int limit) {
        // The copy is needed because the field is overwritten before fail is told whether the
        // rejected value was too high.
        const I2 v = r.*f;
        if (vt::boxes::carries(v, limit - 1)) return;
        r.*f = stored.*f;
        fail(name, v >= limit);
    }
    void upTo(ConfigField f, const char* name, int max) { range(f, name, max + 1); }
};
}  // namespace

I2 check_params(DriverState& s, Kestal4_Params& record, const Kestal4_Params& stored,
                bool clearFirst) {
    // Passing false keeps the messages of an earlier check, so several checks can share one queue.
    if (clearFirst) s.errors.clear_param_errors();
    I2 result = veskOK;
    for (int p = 0; p < kPrograms; ++p) {
        for (const ProgramFieldInfo& f : kProgramFields) {
            const I2 v = (record.*f.field)[p];
            if (vt::boxes::carries(v, f.limit - 1)) continue;
            (record.*f.field)[p] = (stored.*f.field)[p];
            result = kProgramOutOfRange;
            s.errors.push_param_error(f.name, v >= f.limit ? "set too high" : "set too low");
        }
    }
    return result;
}

I2 check_config(DriverState& s, Kestal4_Config& r, const Kestal4_Config& stored, bool simulation,
                bool clearFirst) {
    using C = Kestal4_Config;
    if (clearFirst) s.errors.clear_param_errors();
    ConfigCheck c{s, r, stored};
    c.range(&C::ATC, "ATC", 2);
    c.range(&C::Auto_Save, "Auto_Save", 2);
    c.range(&C::Cal_Input, "Cal_Input", 2);
    c.range(&C::Dir_Spacing, "Dir_Spacing", 8);
    c.range(&C::Low_Batt_Warning, "Low_Batt_Warning", 2);
    c.range(&C::MAP_HC, "MAP_HC", 3);
    c.range(&C::MAP_LC, "MAP_LC", 3);
    c.range(&C::MAP_MPO, "MAP_MPO", 3);
    c.range(&C::MAP_TK, "MAP_TK", 3);

    // A trimmer drives one setting only.
    bool hc = false, lc = false, mpo = false, tk = false;
    auto twice = [&](const char* name, const char* message) {
        s.errors.push_param_error(name, message);
        c.result = kTrimmerMappedTwice;
    };
    // 0 means no trimmer, so two zeros are no clash. The flags mostly delay the restoring until
    // the comparisons are done: with MAP_HC, MAP_LC and MAP_TK all 1, three clashes are queued and
    // the three fields are restored together.
    if (r.MAP_HC > 0) {
        if (r.MAP_HC == r.MAP_LC)
            hc = lc = true, twice("MAP_HC", "mapped to same trimmer as MAP_LC");
        if (r.MAP_HC > 0 && r.MAP_HC == r.MAP_MPO) {
            r.MAP_HC = stored.MAP_HC;
            hc = mpo = true;
            twice("MAP_HC", "mapped to same trimmer as MAP_MPO");
        }
        // The test for above 0 is repeated because the branch before may have put back a stored 0,
        // which would match an unmapped MAP_TK.
        if (r.MAP_HC > 0 && r.MAP_HC == r.MAP_TK)
            hc = tk = true, twice("MAP_HC", "mapped to same trimmer as MAP_TK");
    }
    if (r.MAP_LC > 0) {
        if (r.MAP_LC == r.MAP_MPO)
            lc = mpo = true, twice("MAP_LC", "mapped to same trimmer as MAP_MPO");
        if (r.MAP_LC == r.MAP_TK)
            lc = tk = true, twice("MAP_LC", "mapped to same trimmer as MAP_TK");
    }
    if (r.MAP_MPO > 0 && r.MAP_MPO == r.MAP_TK)
        mpo = tk = true, twice("MAP_MPO", "mapped to same trimmer as MAP_TK");
    if (hc) r.MAP_HC = stored.MAP_HC;
    if (lc) r.MAP_LC = stored.MAP_LC;
    if (mpo) r.MAP_MPO = stored.MAP_MPO;
    if (tk) r.MAP_TK = stored.MAP_TK;

    c.range(&C::Mic_Cal, "Mic_Cal", 32);
    c.range(&C::number_of_programs, "number_of_programs", 4);
    c.range(&C::Power_On_Level, "Power_On_Level", 4);
    c.range(&C::Power_On_Delay, "Power_On_Delay", 4);
    // The upper bound is number_of_programs, corrected just above, and the stored value may exceed
    // it too: a stored start of 3 with number_of_programs 2 falls back to 0.
    if (r.Program_StartUp > r.number_of_programs || r.Program_StartUp < 0) {
        const bool high = r.Program_StartUp > r.number_of_programs;
        r.Program_StartUp =
            stored.Program_StartUp <= r.number_of_programs ? stored.Program_StartUp : I2{0};
        c.fail("Program_StartUp", high);
    }
    c.range(&C::Out_Mode, "Out_Mode", 2);
    c.range(&C::Switch_Mode, "Switch_Mode", 3);
    c.range(&C::Switch_Tone, "Switch_Tone", 2);
    c.range(&C::T1_DIR, "T1_DIR", 2);
    c.range(&C::T2_DIR, "T2_DIR", 2);
    c.range(&C::Tone_Frequency, "Tone_Frequency", 4);
    c.range(&C::Tone_Level, "Tone_Level", 4);
    c.range(&C::Time_Constants, "Time_Constants", 9);
    c.range(&C::VC_AnalogRange, "VC_AnalogRange", 5);
    c.range(&C::VC_Beep_Enable, "VC_Beep_Enable", 2);
    c.range(&C::VC_DigitalNumSteps, "VC_DigitalNumSteps", 6);
    c.range(&C::VC_DigitalStepSize, "VC_DigitalStepSize", 6);
    c.range(&C::VC_Enable, "VC_Enable", 2);
    c.range(&C::VC_Mode, "VC_Mode", 3);
    // The maximum is worked out from the record, so this must follow the range checks of the other
    // VC fields.
    c.upTo(&C::VC_Startup, "VC_Startup", max_vc_position(r));
    // Outside simulation the positions passed in are replaced without a message or an error code.
    if (!simulation) {
        // These come from the instrument.
        r.T1_POS = stored.T1_POS;
        r.T2_POS = stored.T2_POS;
        r.VC_Pos = stored.VC_Pos;
    } else {
        c.range(&C::T1_POS, "T1_POS", 7);
        c.range(&C::T2_POS, "T2_POS", 7);
        c.upTo(&C::VC_Pos, "VC_Pos", max_vc_position(r));
    }
    return c.result;
}

I2 set_checked_program(EarState& e, I2 program) {
    // number_of_programs is the highest index, not a count: 2 allows programs 0, 1 and 2. Program
    // 4 has its own condition, ATC being on. A refused program leaves the active one unchanged.
    const bool allowed = (program >= 0 && program <= e.config.number_of_programs) ||
                         (e.config.ATC > 0 && program == 4);
    if (!allowed) return veskBadArgument;
    e.active_program = program;
    return veskOK;
}

void set_to_test(EarState& e) {
    Kestal4_Params& p = e.params;
    for (int q = 0; q < kPrograms; ++q) {
        // Zeroing comes first so that the band, matrix and preamp values set below survive it.
        for (const ProgramFieldInfo& f : kProgramFields) (p.*f.field)[q] = 0;
        for (auto band : kBandFields) (p.*band)[q] = 15;
        p.matrix_gain[q] = 12;
        p.preamp_gain0[q] = 4;
        p.preamp_gain1[q] = 4;
    }
    Kestal4_Config& c = e.config;
    // The three positions are carried across the reset of the record. Fields not assigned below
    // keep the defaults of a fresh Kestal4_Config.
    const I2 t1 = c.T1_POS, t2 = c.T2_POS, vc = c.VC_Pos;
    c = Kestal4_Config{};
    c.Active_PGM = e.active_program;
    c.Low_Batt_Warning = 1;
    c.Power_On_Level = 3;
    c.Time_Constants = 7;
    c.Tone_Frequency = 1;
    c.Tone_Level = 1;
    c.VC_AnalogRange = 4;
    c.VC_DigitalStepSize = 3;
    c.T1_POS = t1;
    c.T2_POS = t2;
    c.VC_Pos = vc;
}

}  // namespace kestal4
