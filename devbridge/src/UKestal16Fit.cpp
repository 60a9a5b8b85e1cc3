// Autofit through the server's fitting routine, and the guided-gain steps of the Kestal16 family.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "UKestal16Chip.h"
#include "UnInterface.h"

using namespace devbridge::kestal16;

namespace {

std::string band(const char* stem, int k) {
    return stem + std::to_string(k);
}

std::int32_t roundHalfEven(double v) {
    return static_cast<std::int32_t>(std::nearbyint(v));
}

// The server's 23 target points from the 11 audiometric values of one row.
std::vector<float> targetPoints(const float* r) {
    std::vector<float> p = {
        r[0], r[0], (r[0] + r[1]) / 2, r[1], r[1] + (r[2] - r[1]) / 3, r[1] + 2 * (r[2] - r[1]) / 3,
        r[2]};
    for (int k = 2; k <= 9; ++k) {
        p.push_back((r[k] + r[k + 1]) / 2);
        p.push_back(r[k + 1]);
    }
    return p;
}

void copyEntry(const ParamsDictionary& from, const ParamsDictionary& to, const std::string& name) {
    SetValue(to, name, GetValue(from, name));
}

void copyBands(const ParamsDictionary& from, const ParamsDictionary& to, const char* stem) {
    for (int k = 1; k <= 16; ++k) copyEntry(from, to, band(stem, k));
}

// One guided-gain change: a name, its elements, the direction and the bounds.
struct TK16GainStep {
    const char* Name;
    std::int32_t First;  // -1: a single-element name, reported with Index -1
    std::int32_t Last;
    std::int32_t Direction;  // +1 old + step, -1 old - step, 0 the step itself
    std::int32_t Low;
    std::int32_t High;
};

constexpr std::int32_t scalar = paramIndexScalar;

const std::vector<TK16GainStep> GuidedGainSteps[] = {
    {{"BEQGain", 0, 7, 1, 0, 20}},                                            // doLowGain
    {{"BEQGain", 8, 15, 1, 0, 20}},                                           // doHighGain
    {{"BEQGain", 8, 15, 1, 0, 20}},                                           // doHGainOver4K
    {{"BEQGain", 6, 15, 1, 0, 20}},                                           // doHGainOver3K
    {{"MatrixGain", scalar, scalar, 1, 0, 47}},                               // doOverallGain
    {{"MPO", 0, 15, 1, 0, 11}},                                               // doMPO
    {{"Ratio", 0, 7, 1, 0, 35}},                                              // doLHGain
    {{"Ratio", 8, 15, 1, 0, 35}},                                             // doHHGain
    {{"FBCEnable", scalar, scalar, 0, 0, 0}},                                 // doFBCEnable
    {{"Ratio", 0, 15, 1, 0, 35}},                                             // doSetHGain
    {{"Ratio", 0, 15, -1, 0, 35}, {"MatrixGain", scalar, scalar, 1, 0, 47}},  // doSetLGain
    {{"BEQGain", 5, 10, 1, 0, 20}},                                           // doOptimise
};

}  // namespace

std::int16_t TKestal16Operation::Autofit(const TAutofitTarget& Target, std::int32_t Pg) {
    if (Target.ResGain == 1) {
        // The values from before the last fit go back; the undo copy stays for another undo.
        std::int16_t code = 0;
        if (ParamsUndo) code = server().SetParams(ParamsUndo);
        Params = server().GetParams();
        return code;
    }
    const std::int32_t kept = CurrentPg;

    TTargetKestal16 target;  // released on every path
    try {
        target.Connect();
        const SingleCollection soft = target.GainTargets1();
        const SingleCollection loud = target.GainTargets2();
        const SingleCollection zero = target.GainTargets3();
        Clear(soft);
        Clear(loud);
        Clear(zero);
        for (float v : targetPoints(Target.sng50)) Add(soft, v);
        for (float v : targetPoints(Target.sng80)) Add(loud, v);
        for (int i = 0; i < 23; ++i) Add(zero, 0.0f);
        Config = server().GetConfig();
        target.OptionA(6);
        target.OptionE(1);
        target.OptionD(0);
        target.OptionC(55);
        target.OptionB(0);
        target.OptionF(0);
    } catch (const std::exception&) {
        // the fit goes on with the target as far as it got
    }

    const std::int32_t vcEnable = GetValue(Config, "VC_Enable");
    SetValue(Config, "VC_Enable", 0);
    server().SetConfig(Config);

    // Three copies of the server's programs: what is fitted, what an undo restores, and the
    // server's work area, so that fitting program p changes no other program.
    Params = server().GetParams();
    ParamsUndo = server().GetParams();

    const std::int32_t first = Pg == -1 ? 0 : Pg;
    const std::int32_t last = Pg == -1 ? programCount() : Pg;
    std::int16_t result = 0;  // the first failure
    bool lastFitted = false;
    ProgramsDictionary work = server().GetParams();
    for (std::int32_t p = first; p <= last; ++p) {
        CurrentPg = p;
        // Program 0 is the server's work area.
        const ParamsDictionary slot0 = GetProgram(work, 0);
        const ParamsDictionary own = GetProgram(Params, p);
        for (const char* name : {"Input_Mux", "Preamp_Gain_1", "Preamp_Gain_2"})
            copyEntry(own, slot0, name);
        for (int k = 1; k <= 16; ++k) SetValue(slot0, band("Comp_Threshold_", k), 2);
        SetValue(slot0, "Feedback_Canceller", 0);
        // A server that refused the prepared work area would fit whatever it held before.
        std::int16_t code = server().SetParams(work);
        if (code == 0)
            code = server().AutoFit(static_cast<std::int16_t>(PlatformId), 0,
                                    target.DefaultInterface());
        RereadAfterSave = true;
        lastFitted = code == 0;
        if (!lastFitted) {
            // A failed fit leaves the program as it was: what the work area holds is not taken.
            if (result == 0) result = code;
            continue;
        }

        work = server().GetParams();
        const ParamsDictionary fitted = GetProgram(work, 0);
        for (const char* name : {"Input_Mux", "Preamp_Gain_1", "Preamp_Gain_2"})
            copyEntry(fitted, own, name);
        copyBands(fitted, own, "Comp_Ratio_");
        copyBands(fitted, own, "Comp_Threshold_");
        copyBands(fitted, own, "MPO_Threshold_");
        copyBands(fitted, own, "BEQ_Gain_");
        copyEntry(fitted, own, "Matrix_Gain");
        copyEntry(fitted, own, "Noise_Reduction");
        SetValue(own, "Noise_Reduction", 2);
        SetValue(own, "Feedback_Canceller", 1);
        copyBands(fitted, own, "Comp_Time_Consts_");
    }

    server().SetParams(Params);
    SetValue(Config, "VC_Enable", vcEnable);
    server().SetConfig(Config);

    // Corrected against a curve of what was fitted, never of a program left as it was.
    if (devbridge::Facade().InterfaceType == typeHipro && lastFitted) correctGain(Target);

    CurrentPg = kept;
    return result;
}

// Brings the overall gain of program CurrentPg to the wanted soft-level gain, measured at
// three points of the server's response; what the matrix cannot take goes to the bands.
void TKestal16Operation::correctGain(const TAutofitTarget& Target) {
    Fr = server().GetFRArray(50);
    const double measured =
        (static_cast<double>(Item(Fr, 4)) + Item(Fr, 28) + Item(Fr, 47) - 150) / 3;
    const double wanted =
        (static_cast<double>(Target.sng50[1]) + Target.sng50[4] + Target.sng50[7]) / 3;
    const std::int32_t diff = roundHalfEven(wanted - measured);

    const ParamsDictionary prog = program();
    const std::int32_t m = GetValue(prog, "Matrix_Gain");
    std::int32_t shift = 0;  // band steps, signed
    if (diff > 0) {
        if (diff <= m) {
            SetValue(prog, "Matrix_Gain", m - diff);
        } else {
            SetValue(prog, "Matrix_Gain", 0);
            shift = roundHalfEven((diff - m) / 2.0);
        }
    } else if (m - diff < 48) {
        SetValue(prog, "Matrix_Gain", m - diff);
    } else {
        SetValue(prog, "Matrix_Gain", 47);
        shift = -roundHalfEven((m - diff - 47) / 2.0);
    }
    if (shift != 0) {
        for (int k = 1; k <= 16; ++k) {
            const std::string name = band("BEQ_Gain_", k);
            SetValue(prog, name, std::clamp(GetValue(prog, name) + shift, 0, 20));
        }
    }
    server().SetParams(Params);
}

std::int16_t TKestal16Operation::guidedGain(int Slot, std::int16_t Step,
                                            std::span<TParamRec> Records) {
    if (Records.empty()) return static_cast<std::int16_t>(rcNoChip);  // no program range to read
    const std::int32_t from = Records[0].Pg == -1 ? 0 : Records[0].Pg;
    const std::int32_t to = Records[0].Pg == -1 ? programCount() : Records[0].Pg;
    const std::int32_t kept = CurrentPg;
    std::size_t out = 0;
    for (std::int32_t p = from; p <= to; ++p) {
        CurrentPg = p;
        for (const TK16GainStep& s : GuidedGainSteps[Slot]) {
            for (std::int32_t k = s.First; k <= s.Last; ++k) {
                std::int32_t element = k;
                const std::int32_t old = static_cast<std::int16_t>(FindParam(s.Name, element, -1));
                std::int32_t value = s.Direction == 0 ? Step : old + s.Direction * Step;
                if (s.Direction != 0) value = std::clamp(value, s.Low, s.High);
                element = k;
                FindParam(s.Name, element, value);
                if (out < Records.size()) {
                    Records[out].Name = s.Name;
                    Records[out].Value = value;
                    Records[out].Index = k;
                    Records[out].Pg = static_cast<std::int16_t>(p);
                }
                ++out;
            }
        }
    }
    if (out < Records.size()) Records[out].Index = paramIndexEnd;
    CurrentPg = kept;
    return server().SetParams(Params);
}

std::int16_t TKestal16Operation::doLowGain(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(0, Step, R);
}
std::int16_t TKestal16Operation::doHighGain(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(1, Step, R);
}
std::int16_t TKestal16Operation::doHGainOver4K(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(2, Step, R);
}
std::int16_t TKestal16Operation::doHGainOver3K(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(3, Step, R);
}
std::int16_t TKestal16Operation::doOverallGain(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(4, Step, R);
}
std::int16_t TKestal16Operation::doMPO(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(5, Step, R);
}
std::int16_t TKestal16Operation::doLHGain(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(6, Step, R);
}
std::int16_t TKestal16Operation::doHHGain(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(7, Step, R);
}
std::int16_t TKestal16Operation::doFBCEnable(std::int16_t Value, std::span<TParamRec> R) {
    return guidedGain(8, Value, R);
}
std::int16_t TKestal16Operation::doSetHGain(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(9, Step, R);
}
std::int16_t TKestal16Operation::doSetLGain(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(10, Step, R);
}
std::int16_t TKestal16Operation::doOptimise(std::int16_t Step, std::span<TParamRec> R) {
    return guidedGain(11, Step, R);
}
