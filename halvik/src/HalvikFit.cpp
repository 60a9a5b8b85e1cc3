// THalvikChip: autofit toward the target through the product's response model, and the
// frequency response at 65 points.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Halvikpublic.h"

namespace halvik {

// The points GetFRArray answers, in this order. From 250 up there are twelve steps to the octave,
// as from 1000 to 2000.
const double ResponseFrequencies[ResponsePoints] = {
    200,  210,  223,  236,  250,  265,  281,  297,  315,  334,  354,  375,  397,
    420,  445,  472,  500,  530,  561,  595,  630,  667,  707,  749,  794,  841,
    891,  944,  1000, 1059, 1122, 1189, 1260, 1335, 1414, 1498, 1587, 1682, 1782,
    1888, 2000, 2119, 2245, 2378, 2520, 2670, 2828, 2997, 3175, 3364, 3564, 3775,
    4000, 4238, 4490, 4757, 5040, 5339, 5657, 5993, 6350, 6727, 7127, 7551, 8000};
// Must stay in ascending order, since TargetAt searches it from the front; its indexes match those
// of the sng50 and sng80 targets.
const double TargetFrequencies[AudiometricPoints] = {125,  250,  500,  750,  1000, 1500,
                                                     2000, 3000, 4000, 6000, 8000};
// Channel k is compared with the target at index k - 1. With four channels only the first four
// entries, 250 to 1500, are used.
const double ChannelFrequencies[8] = {250, 500, 1000, 1500, 2300, 3500, 4500, 6000};

namespace {

std::string Numbered(const char* prefix, int k) {
    return prefix + std::to_string(k);
}

}  // namespace

std::int16_t ResponseLevel(double output) {
    // A NaN would pass through clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(output)) throw EOleException(E_FAIL, "The response is not a number");
    // In the default rounding mode 62.5 gives 62 and 63.5 gives 64.
    const double rounded = std::nearbyint(output);  // halves to even
    // Clamped before the cast, because converting a double outside the range of int16 is
    // undefined; plus infinity becomes 32767.
    return static_cast<std::int16_t>(std::clamp(rounded,
                                                double{std::numeric_limits<std::int16_t>::min()},
                                                double{std::numeric_limits<std::int16_t>::max()}));
}

Ref<IParameter2> THalvikChip::Parameter(const std::string& name) {
    return Get<Ref<IParameter2>>(ProgramParams, &IParameters::ItemByName, name);
}

std::int32_t THalvikChip::ValueOf(const std::string& name) {
    return Get<std::int32_t>(Parameter(name), &IParameter2::GetValue);
}

// Answers true only if the value read back differs from the one before. A setting that is refused
// or has no effect therefore gives false, which is what ends the stepping loops.
bool THalvikChip::Move(const std::string& name, std::int32_t value) {
    try {
        auto parameter = Parameter(name);
        const std::int32_t before = Get<std::int32_t>(parameter, &IParameter2::GetValue);
        Call(parameter, &IParameter2::SetValue, value);
        return Get<std::int32_t>(parameter, &IParameter2::GetValue) != before;
    } catch (const std::exception&) {
        return false;
    }
}

// Failures are swallowed, so a name the product lacks is skipped and the rest of the fit goes on.
void THalvikChip::SetByName(const std::string& name, std::int32_t value) {
    try {
        Call(Parameter(name), &IParameter2::SetValue, value);
    } catch (const std::exception&) {
    }
}

// Recalculates on every call, because the fit changes parameters between two looks at the
// response.
Ref<IResponse> THalvikChip::Response() {
    auto responses = Get<Ref<ICollection<IResponse>>>(Product, &IProduct2::Responses);
    auto response = Get<Ref<IResponse>>(responses, &ICollection<IResponse>::Item, 0);
    Call(response, &IResponse::Recalculate);
    return response;
}

// Gain is output minus input: an output of 75 at level 50 is a gain of 25. Any level other than 50
// is measured at 80.
double THalvikChip::GainAt(int level, double frequency) {
    const double input = level == 50 ? 50 : 80;
    return Get<double>(Response(), &IResponse::Output, input, frequency, 0) - input;
}

// Interpolates linearly over the frequency in hertz. With targets of 20 at 500 and 30 at 750, 600
// gives 20 + 10 / 250 * 100 = 24.
double THalvikChip::TargetAt(double frequency, int level) const {
    const float* t = level == 50 ? Target.sng50 : Target.sng80;
    int i = 0;
    while (i < AudiometricPoints - 1 && frequency > TargetFrequencies[i]) ++i;
    // Frequencies up to 125 take the first target. Above 8000 the search stops at the last entry,
    // so the last segment is extended.
    if (i == 0) return t[0];
    const auto f0 = static_cast<float>(TargetFrequencies[i - 1]);
    const auto f1 = static_cast<float>(TargetFrequencies[i]);
    const float value =
        t[i - 1] + (t[i] - t[i - 1]) / (f1 - f0) * (static_cast<float>(frequency) - f0);
    return value;
}

// Allows a step only within the parameter's own limits and the room between the thresholds. With
// thresholds 20 apart, LLGAIN 30 and HLGAIN 12 differ by 18, so LLGAIN may rise; at 32 and 12 it
// may not. At level 80 HLGAIN may rise only while it is below LLGAIN.
bool THalvikChip::CanStepChannel(int k, int direction, int level) {
    try {
        auto ll = Parameter(Numbered("LLGAIN", k));
        auto hl = Parameter(Numbered("HLGAIN", k));
        const std::int32_t LL = Get<std::int32_t>(ll, &IParameter2::GetValue);
        const std::int32_t HL = Get<std::int32_t>(hl, &IParameter2::GetValue);
        std::int32_t upper = 0, lower = 0;
        // Thresholds that do not read as whole numbers allow no step.
        if (!ParseWhole(ParameterText(Parameter(Numbered("UTH", k)), false), upper) ||
            !ParseWhole(ParameterText(Parameter(Numbered("LTH", k)), false), lower))
            return false;
        // Both differences are taken in 64 bits so that extreme values cannot overflow.
        const std::int64_t span = std::int64_t{upper} - lower;
        const std::int64_t spread = std::int64_t{LL} - HL;
        if (level == 50) {
            return direction == 1
                       ? LL < Get<std::int32_t>(ll, &IParameter2::GetMax) && spread < span
                       : LL > Get<std::int32_t>(ll, &IParameter2::GetMin) && LL >= HL;
        }
        return direction == 1 ? HL < Get<std::int32_t>(hl, &IParameter2::GetMax) && HL < LL
                              : HL > Get<std::int32_t>(hl, &IParameter2::GetMin) && spread < span;
    } catch (const std::exception&) {
        return false;
    }
}

void THalvikChip::StepChannelGains(int direction, int level) {
    const int n = LibraryCode == LibraryCode3910 ? 8 : 4;
    for (int i = 0; i < n; ++i) {
        // The direction only sets the order of the channels, 1 to n or n to 1; whether a gain goes
        // up or down is decided below from the gain itself.
        const int k = direction == 1 ? i + 1 : n - i;
        const double f = ChannelFrequencies[k - 1];
        const std::string a = Numbered(level == 50 ? "LLGAIN" : "HLGAIN", k);
        // At level 50 HLGAIN is moved along with LLGAIN, so both end equal; at level 80 HLGAIN
        // moves alone.
        const std::string b = level == 50 ? Numbered("HLGAIN", k) : std::string();
        // Each channel has its own try, so one that fails does not keep the others from being
        // fitted.
        try {
            double g = GainAt(level, f);
            const double t = TargetAt(f, level);
            if (g == t) continue;
            const int way = g < t ? 1 : 0;
            double best = std::abs(g - t);
            std::int32_t saved = ValueOf(a);
            if (!b.empty()) SetByName(b, saved);
            // Does not stop at the first value that is worse: it steps until a limit is reached
            // and remembers the closest value, which is set after the loop.
            while (CanStepChannel(k, way, level)) {
                const std::int32_t next = ValueOf(a) + (way == 1 ? 1 : -1);
                if (!Move(a, next)) break;  // a value that does not move ends the loop
                if (!b.empty()) SetByName(b, next);
                try {
                    g = GainAt(level, f);
                } catch (const std::exception&) {
                    if (way == 1) break;  // up: the best value so far stays
                    continue;             // down: that pass is skipped
                }
                // The strict comparison keeps the earliest of equally close values, the one
                // nearest the start.
                if (std::abs(g - t) < best) {
                    best = std::abs(g - t);
                    saved = next;
                }
            }
            // The order keeps LLGAIN from falling below HLGAIN in between: going down to the saved
            // value HLGAIN is set first, going up LLGAIN is.
            if (!b.empty() && ValueOf(a) >= saved) {
                SetByName(b, saved);
                SetByName(a, saved);
            } else {
                SetByName(a, saved);
                if (!b.empty()) SetByName(b, saved);
            }
        } catch (const std::exception&) {
        }
    }
}

struct THalvikChip::TFinishStep {
    double Frequency;
    int Level;
    // Moved together in one pass, in the order given.
    std::vector<const char*> Params;
    bool Above;  // runs while g > t + Margin, else while g < t
    double Margin = 0;
    int Step = 1;
    int Room = 0;  // bound tested: value ± Room within range (0: the step itself)
    // What happens if the gain cannot be computed after a move: stop and leave the values, go on
    // with the last known gain, or undo that pass and stop.
    enum { EndOnFailure, KeepOnFailure, RevertOnFailure } OnFailure = EndOnFailure;
};

void THalvikChip::RunFinishStep(const TFinishStep& step) {
    double g = 0;
    const double t = TargetAt(step.Frequency, step.Level);
    try {
        g = GainAt(step.Level, step.Frequency);
    } catch (const std::exception&) {
        return;
    }
    // With step 1, room 5 and a maximum of 15, a value of 10 still moves to 11, but 11 does not
    // move, since 11 + 5 exceeds 15.
    const int room = step.Room != 0 ? step.Room : std::abs(step.Step);
    auto holds = [&] { return step.Above ? g > t + step.Margin : g < t; };
    while (holds()) {
        // Holds the old values of the current pass only, so a revert takes back one pass and not
        // the whole step.
        std::vector<std::pair<std::string, std::int32_t>> moved;
        bool stopped = false;
        for (const char* name : step.Params) {
            try {
                auto parameter = Parameter(name);
                const std::int32_t value = Get<std::int32_t>(parameter, &IParameter2::GetValue);
                const bool fits = step.Step > 0
                                      ? std::int64_t{value} + room <=
                                            Get<std::int32_t>(parameter, &IParameter2::GetMax)
                                      : std::int64_t{value} - room >=
                                            Get<std::int32_t>(parameter, &IParameter2::GetMin);
                if (!fits || !Move(name, value + step.Step)) {
                    stopped = true;
                    break;
                }
                moved.emplace_back(name, value);
            } catch (const std::exception&) {
                stopped = true;
                break;
            }
        }
        if (stopped) return;
        try {
            g = GainAt(step.Level, step.Frequency);
        } catch (const std::exception&) {
            // The old gain still meets the condition, so the loop moves once more; it ends at the
            // latest when the room runs out or a value does not move.
            if (step.OnFailure == TFinishStep::KeepOnFailure) continue;
            if (step.OnFailure == TFinishStep::RevertOnFailure)
                for (const auto& [name, value] : moved) SetByName(name, value);
            return;
        }
    }
}

void THalvikChip::FinishFit3910() {
    // The order counts, since each step measures the gain the steps before it left. The last row
    // lowers HLGAIN8 by 2 while the gain at 5500 is above target: with a minimum of 0, 3 moves to
    // 1 and then stops.
    const TFinishStep steps[] = {
        {5000, 50, {"5kHz"}, true, 0, 1, 5},
        {5500, 50, {"5.5kHz"}, true},
        {6000, 50, {"6kHz"}, true},
        {5500, 80, {"HLGAIN8"}, true, 0, -2, 3, TFinishStep::KeepOnFailure},
    };
    for (const auto& step : steps) RunFinishStep(step);
}

void THalvikChip::FinishFitAngel4() {
    const auto revert = TFinishStep::RevertOnFailure;
    // The table counts on a higher band value giving less gain: bands are raised while the gain is
    // above target and lowered while it is below, the gain parameters the other way round. The row
    // for 4000 acts only while the gain exceeds the target by more than 2.
    const TFinishStep steps[] = {
        {3000, 50, {"3 kHz"}, true},
        {1500, 50, {"2 kHz"}, true},
        {3000, 50, {"HLGAIN3", "LLGAIN3"}, true, 0, -1},
        {4500, 50, {"LLGAIN4", "HLGAIN4"}, false},
        {7000, 50, {"7 kHz"}, true},
        {6000, 50, {"6 kHz"}, true},
        {5000, 50, {"5 kHz"}, true},
        {4000, 50, {"4 kHz"}, true, 2},
        {3000, 50, {"LLGAIN3", "HLGAIN3"}, false},
        {3000, 80, {"HLGAIN3"}, true, 0, -1},
        {3000, 80, {"HLGAIN3"}, false, 0, 1, 0, revert},
        {600, 50, {"LLGAIN2", "HLGAIN2"}, false},
        {1000, 50, {"1 kHz"}, false, 0, -1},
        {500, 50, {"500 Hz"}, true},
        {5000, 80, {"HLGAIN4"}, false, 0, 1, 0, revert},
    };
    for (const auto& step : steps) RunFinishStep(step);
}

std::int32_t THalvikChip::Autofit(const TAutofitTarget& target) {
    // Has to be stored first, because TargetAt reads the member.
    Target = target;
    SetByName("WidebandGain", 19);
    int n = 8;
    if (LibraryCode == LibraryCode3910) {
        for (const char* band : {"125 Hz", "500 Hz", "1kHz", "1.5kHz", "2kHz"}) SetByName(band, 6);
        SetByName("2.5kHz", 9);
        SetByName("3kHz", 10);
        for (const char* band :
             {"3.5kHz", "4kHz", "4.5kHz", "5kHz", "5.5kHz", "6kHz", "6.5kHz", "7kHz", "7.5kHz"})
            SetByName(band, 6);
    } else {
        SetByName("AGCO", 30);
        for (const auto& band : BandNames(LibraryCodeAngel4)) SetByName(band, 6);
        n = 4;
    }
    for (int k = 1; k <= n; ++k) {
        SetByName(Numbered("LTH", k), 5);
        SetByName(Numbered("UTH", k), 5);
    }
    // Pairs of direction and level. Each pass at 50 pulls HLGAIN to LLGAIN, so a pass at 80
    // follows it to fit HLGAIN again.
    const std::pair<int, int> passes[] = {{1, 50}, {1, 80}, {0, 50}, {0, 80},
                                          {1, 50}, {1, 80}, {0, 80}};
    for (const auto& [direction, level] : passes) StepChannelGains(direction, level);
    if (LibraryCode == LibraryCode3910) {
        FinishFit3910();
    } else if (LibraryCode == LibraryCodeAngel4) {
        FinishFitAngel4();
    }
    // The fit wrote straight to the product's parameters, so cache and row are refilled here;
    // nothing has gone to the instrument yet.
    BuildParamCache();
    return 0;
}

std::int32_t THalvikChip::GetFRArray(const std::string& level, std::int16_t* buffer,
                                     std::int32_t high) {
    // Comes first so that the response belongs to the selected program, not to the one the cache
    // was last built for.
    SyncProgram();
    double input = 0;
    if (!ParseNumber(level, input)) return rcParamInvalid;
    // The points are gathered here first, so the caller's buffer stays untouched if one of them
    // fails.
    std::int16_t values[ResponsePoints];
    try {
        auto response = Response();
        for (int i = 0; i < ResponsePoints; ++i)
            values[i] = ResponseLevel(
                Get<double>(response, &IResponse::Output, input, ResponseFrequencies[i], 0));
    } catch (const std::exception&) {
        return rcDetectFailed;
    }
    // The argument is the last index, not a count: 9 copies 10 points, 64 or more copies all 65,
    // and a negative one copies none.
    if (buffer != nullptr && high >= 0)
        std::copy_n(values, std::min(high + 1, ResponsePoints), buffer);
    return 0;
}

}  // namespace halvik
