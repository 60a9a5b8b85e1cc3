/*
 * Brings the records a caller hands in into range and reports what was wrong. A value out of range
 * is clamped in place, a message is queued under the field's name and checking goes on, so one
 * call can correct many fields before it returns a code, or 0. The two program checks share
 * templates that find fields through member-pointer tables, since the views place them at
 * different offsets. Order matters: thresholds are clamped before the expansion rule and the
 * high-gain floor use them.
 */
#include "Kestal6Checks.h"

#include <algorithm>
#include <string>

#include "Kestal6Fields.h"
#include "Kestal6ParamErrors.h"

namespace kestal6 {

// Inverse of expansionThreshold, rounding up between codes: 35 dB gives ceil(3.5) = 4, which is 36
// dB. Only level 0 gives code 0; any other level of 28 or less gives 1.
int expansionCode(int level) {
    if (level == 0) return 0;
    const int code = static_cast<int>(std::ceil((level - 28) / 2.0));
    return std::max(1, std::min(15, code));
}

int evenRound(float x) {
    return 2 * static_cast<int>(std::round(x / 2.0f));
}

// trunc goes toward zero, so the signs need separate cases. A positive value moves up even when it
// is already even: 3 gives 4, and 4 gives 6. At zero or below an even value stays, and -3 gives
// -2.
int evenStepUp(float x) {
    const float h = x / 2.0f;
    const int k = h > 0 ? static_cast<int>(std::trunc(h + 1.0f)) : static_cast<int>(std::trunc(h));
    return 2 * k;
}

// Takes 0.875 dB off the low gain for each dB from the compression threshold up to the reference.
// Low gain 0, tk 5 (44 dB) and reference 80 give -0.875 * 36 = -31.5, stepped up to -30.
int highGainMin(int lowGain, int tk, int highReference) {
    return evenStepUp(static_cast<float>(lowGain) -
                      0.875f * static_cast<float>(highReference - compressionThreshold(tk)));
}

int highestVcPosition(const Kestal6_Config& config) {
    return config.VC_Mode == 0 ? 31 : (config.VC_DigitalNumSteps + 1) * 5;
}

namespace {

// Clamps one value; queues the fault under the field's name.
bool clampField(I2& value, int min, int max, const char* name,
                const char* highMessage = "set too high") {
    if (value > max) {
        value = static_cast<I2>(max);
        param_errors::push(name, highMessage);
        return true;
    }
    if (value < min) {
        value = static_cast<I2>(min);
        param_errors::push(name, "set too low");
        return true;
    }
    return false;
}

// evenRound of a stored field; 32767 rounds to 32768, which must not wrap to the bottom of the
// range.
I2 evenField(I2 value) {
    return static_cast<I2>(std::min(evenRound(static_cast<float>(value)), 32766));
}

// Keeps the return code of one check. A later fault replaces an earlier one, so the code names the
// last fault found.
class Checker {
public:
    explicit Checker(I2 faultCode) : faultCode_(faultCode) {}
    void range(I2& value, int min, int max, const char* name) {
        if (clampField(value, min, max, name)) code_ = faultCode_;
    }
    void fault(I2 code) { code_ = code; }
    I2 code() const { return code_; }

private:
    I2 faultCode_;
    I2 code_ = 0;
};

// ExpTK at or above the compression threshold is pulled just below it.
template <class R>
void expansionRule(R& view, int p, int c, Checker& check, CheckContext ctx) {
    using F = CommonFields<R>;
    I2& expTK = (view.*F::expTK[c])[p];
    const int t = compressionThreshold((view.*F::tk[c])[p]);
    // Code 0 counts as 0 dB and never reaches the lowest threshold, 34 dB. With both codes in
    // range the rule can fire only for tk 0 to 12: the highest expansion code, 15, is 58 dB, and
    // tk 13 is already 60.
    if (expansionThreshold(expTK) >= t) {
        // One code below the threshold's own: tk 5 is 44 dB, code 8, so an expTK of 9 (46 dB)
        // becomes 7 (42 dB).
        expTK = static_cast<I2>(expansionCode(t) - 1);
        const std::string message = "set above C" + std::to_string(c + 1) + " comp thresh";
        param_errors::push(F::expTKNames[c], message.c_str());
        check.fault(veskProgramParameterOutOfRange);
        // Nothing here clears the flag, so the caller passes it in as false; left true, it would
        // make finish report an expansion fault for any other one.
        if (ctx.expansionFlag != nullptr) *ctx.expansionFlag = true;
    }
}

template <class R>
void checkExpansion(R& view, int p, Checker& check, CheckContext ctx) {
    using F = CommonFields<R>;
    for (int c = 0; c < kChannels; ++c) {
        check.range((view.*F::expTK[c])[p], 0, 15, F::expTKNames[c]);
        // Runs on the clamped code, so one value can be changed twice: with tk 5, 20 becomes 15
        // and then 7, with a message for each.
        expansionRule(view, p, c, check, ctx);
    }
}

template <class R>
void checkGlobalsAndTimeConstants(R& view, int p, Checker& check) {
    using F = CommonFields<R>;
    for (const auto& g : F::globals) check.range((view.*g.field)[p], 0, g.max, g.name);
    for (int c = 0; c < kChannels; ++c)
        check.range((view.*F::timeConstants[c])[p], 0, 8, F::timeConstantNames[c]);
}

// A set flag outranks the recorded code, even that of a later fault. Without a flag pointer the
// caller gets the recorded code.
I2 finish(const Checker& check, CheckContext ctx) {
    if (check.code() != 0 && ctx.expansionFlag != nullptr && *ctx.expansionFlag)
        return veskExpTkSetOverCompTkError;
    return check.code();
}

}  // namespace

I2 check_classic_params(Kestal6_ParamsClassic& view, CheckContext ctx) {
    using F = CommonFields<Kestal6_ParamsClassic>;
    param_errors::clear();
    Checker check(veskProgramParameterOutOfRange);
    for (int p = 0; p < kPrograms; ++p) {
        for (int k = 0; k < kBands; ++k) check.range((view.*F::beq[k])[p], 0, 20, F::beqNames[k]);
        for (int c = 0; c < kChannels; ++c) check.range((view.*F::tk[c])[p], 0, 15, F::tkNames[c]);
        checkExpansion(view, p, check, ctx);
        for (int c = 0; c < kChannels; ++c)
            check.range((view.*F::mpo[c])[p], 0, 11, F::mpoNames[c]);
        for (int c = 0; c < kChannels; ++c)
            check.range((view.*ClassicFields::ratio[c])[p], 0, 15, ClassicFields::ratioNames[c]);
        checkGlobalsAndTimeConstants(view, p, check);
    }
    return finish(check, ctx);
}

I2 check_highlow_params(Kestal6_ParamsHighLowGain& view, CheckContext ctx) {
    using F = CommonFields<Kestal6_ParamsHighLowGain>;
    using H = HighLowFields;
    param_errors::clear();
    Checker check(veskProgramParameterOutOfRange);
    for (int p = 0; p < kPrograms; ++p) {
        for (int k = 0; k < kBands; ++k) check.range((view.*F::beq[k])[p], 10, 20, F::beqNames[k]);
        for (int c = 0; c < kChannels; ++c)
            check.range((view.*F::mpo[c])[p], 0, 11, F::mpoNames[c]);
        for (int c = 0; c < kChannels; ++c) check.range((view.*F::tk[c])[p], 0, 15, F::tkNames[c]);
        for (int c = 0; c < kChannels; ++c) {
            I2& low = (view.*H::lowGain[c])[p];
            // Rounding an odd low gain queues a message but raises no fault, so the check can
            // return 0 with the queue not empty. -7 becomes -8.
            if (low % 2 != 0) {
                low = evenField(low);
                param_errors::push(H::lowGainNames[c], "must be an even value");
            }
            check.range(low, -20, 0, H::lowGainNames[c]);
        }
        for (int c = 0; c < kChannels; ++c) {
            I2& high = (view.*H::highGain[c])[p];
            const I2 low = (view.*H::lowGain[c])[p];
            high = evenField(high);
            // Needs the low gain and tk already corrected. At reference 80 the threshold is at
            // most 64 dB, so the floor lies at least 0.875 * 16 = 14 below the low gain and the
            // two limits cannot cross.
            const I2 min =
                static_cast<I2>(highGainMin(low, (view.*F::tk[c])[p], ctx.highReference));
            (view.*H::highGainMin[c])[p] = min;
            if (low < high) {
                high = low;
                const std::string message =
                    "can't be set higher than C" + std::to_string(c + 1) + "_LowGain";
                param_errors::push(H::highGainNames[c], message.c_str());
                check.fault(veskHighLow_HighGainSetHigherThanLowGain);
            } else if (high < min) {
                high = min;
                param_errors::push(H::highGainNames[c], "set too low");
                check.fault(veskHighLow_HighGainSetTooLow);
            }
        }
        checkExpansion(view, p, check, ctx);
        checkGlobalsAndTimeConstants(view, p, check);
    }
    return finish(check, ctx);
}

I2 check_config(Kestal6_Config& c) {
    param_errors::clear();
    Checker check(veskConfigParameterOutOfRange);
    check.range(c.Auto_Telecoil_Enable, 0, 1, "Auto_Telecoil_Enable");
    check.range(c.Cal_Input, 0, 1, "Cal_Input");
    check.range(c.Dir_Spacing, 0, 7, "Dir_Spacing");
    check.range(c.Low_Battery_Warning, 0, 1, "Low_Battery_Warning");
    check.range(c.Mic_Cal, 0, 31, "Mic_Cal");
    check.range(c.number_of_programs, 0, 3, "number_of_programs");
    check.range(c.Output_Mode, 0, 1, "Output_Mode");
    check.range(c.Power_On_Delay, 0, 3, "Power_On_Delay");
    check.range(c.Power_On_Level, 0, 3, "Power_On_Level");
    check.range(c.Program_Beep_Enable, 0, 1, "Program_Beep_Enable");
    check.range(c.Program_StartUp, 0, 3, "Program_StartUp");
    check.range(c.Switch_Mode, 0, 2, "Switch_Mode");
    check.range(c.Tone_Frequency, 0, 3, "Tone_Frequency");
    check.range(c.Tone_Level, 0, 3, "Tone_Level");
    check.range(c.VC_AnalogRange, 0, 4, "VC_AnalogRange");
    check.range(c.VC_DigitalNumSteps, 0, 5, "VC_DigitalNumSteps");
    check.range(c.VC_DigitalStepSize, 0, 5, "VC_DigitalStepSize");
    check.range(c.VC_Enable, 0, 1, "VC_Enable");
    check.range(c.VC_Mode, 0, 2, "VC_Mode");
    // Comes last because its limit needs VC_Mode and VC_DigitalNumSteps already clamped: mode 1
    // with 2 steps allows 15, so 20 becomes 15. The direct clampField call carries its own
    // message, so the fault is raised here.
    if (clampField(c.VC_StartUp, 0, highestVcPosition(c), "VC_StartUp",
                   "set too high for current VC settings"))
        check.fault(veskConfigParameterOutOfRange);
    return check.code();
}

}  // namespace kestal6
