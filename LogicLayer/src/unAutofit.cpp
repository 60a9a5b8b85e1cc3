/*
 * Fits hearing instruments to the stored audiogram and answers with the program parameters read
 * back. RunFit walks the request's items and calls FitEar for each ear, which builds a target per
 * program, sends it through the bridge and refreshes the cached entry. The two public actions
 * share this path and differ by FitKind, which decides how the target entry is found, which
 * formula is used and what happens after reading. The cache in HI and the selected program are
 * shared state, so FitEar selects the ear first and returns to the earlier program at the end.
 */
#include "logiclayer/unAutofit.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unProgramWriters.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unTarget.h"

using vt::logic::Json;
using vt::logic::JsonInt;

namespace {

enum class FitKind { Autofit, ReadAndRestore };

std::size_t At(std::int32_t index) {
    return static_cast<std::size_t>(index);
}

// MPO handled in zero mode for one call.
void ApplyMPOZeroed(Json& program, int ear) {
    // The earlier value is put back rather than false, so a caller already in zero mode stays in
    // it.
    const bool was = MpoZeroMode;
    MpoZeroMode = true;
    ApplyMPO(program, vt::logic::LimitMPOOf(vt::logic::LimitRow(ear)), ear);
    MpoZeroMode = was;
}

// The cached entry of program b, or none.
std::optional<std::size_t> FindEntryOfProgram(const std::vector<Json>& list, std::int32_t b) {
    for (std::size_t p = 0; p < list.size(); ++p) {
        auto it = list[p].find("Program");
        if (it != list[p].end() && it->is_number() && JsonInt(*it) == b + 1) return p;
    }
    return std::nullopt;
}

std::size_t EntryOfProgram(const std::vector<Json>& list, std::int32_t b) {
    if (auto p = FindEntryOfProgram(list, b)) return *p;
    throw std::out_of_range("no cached entry for program " + std::to_string(b + 1));
}

bool HasNumber(const Json& entry, const char* name) {
    auto it = entry.find(name);
    return it != entry.end() && it->is_number();
}

// The entry a fit of program b takes its type from: a plain fit reads the list by position.
std::optional<std::size_t> TargetEntry(const THI& hi, std::int32_t b, FitKind kind) {
    if (kind == FitKind::ReadAndRestore) return FindEntryOfProgram(hi.BasicPAList, b);
    if (static_cast<std::size_t>(b) < hi.BasicPAList.size()) return At(b);
    return std::nullopt;
}

TAutofitTarget TargetOf(int ear, const Json& entry, bool nalrpOnly) {
    const std::int32_t deviceType = PgTypeToDevice(JsonInt(entry.at("PgType")), GetProductTID(ear));
    // ReadAndRestore uses formula 0 whatever the ear's TargetFormula says.
    const std::int32_t formula = nalrpOnly ? 0 : HI[At(ear)].TargetFormula;
    return vt::logic::TargetOfFormula(formula, EarAudiogram[At(ear)],
                                      vt::logic::ProgramTypeRow(deviceType));
}

std::int32_t SendTarget(int ear, const TAutofitTarget& target, std::int32_t b) {
    // Family 9 takes another target structure through its own bridge call, so the target is
    // converted first.
    if (HI[At(ear)].Family == 9) return DEVBRIDGE(Autofit2)(vt::logic::Autofit2TargetOf(target), b);
    return DEVBRIDGE(Autofit)(target, b);
}

void SendResponses(const THI& hi) {
    std::array<std::int32_t, 65> slots{};
    if (hi.MicResponseSet) {
        // The copy takes 65 values of 4 bytes, 260 in all, so MicResponse must hold at least that
        // many, as must RecResponse below.
        std::memcpy(slots.data(), hi.MicResponse.data(), sizeof slots);
        DEVBRIDGE(SetMicResponse)(slots.data(), 64);
    }
    if (hi.RecResponseSet) {
        std::memcpy(slots.data(), hi.RecResponse.data(), sizeof slots);
        DEVBRIDGE(SetRecResponse)(slots.data(), 64);
    }
}

// Reads every program parameter but the curve into the entry; the failing code, or 0.
std::int32_t ReadBack(Json& entry) {
    for (auto it = BasParamNames.begin(); it != BasParamNames.end(); ++it) {
        if (vt::logic::UpperAscii(it.key()) == "BEQFR") continue;
        const vt::logic::ParamValues read = vt::logic::ReadParamValues(it.key());
        if (read.code != 0) return read.code;
        // One value is stored as a plain number, several as an object keyed "0", "1" and so on. A
        // count of 0 leaves the member untouched.
        if (read.count == 1) {
            entry[it.key()] = read.values.at(0);
        } else if (read.count > 1) {
            Json& member = entry[it.key()];
            if (!member.is_object()) member = Json::object();
            for (std::size_t k = 0; k < read.values.size(); ++k)
                member[std::to_string(k)] = read.values[k];
        }
    }
    return 0;
}

// Fits one program, or all of them for program 0, and returns the ear's part of the reply.
// Failures found before fitting return early with an element of their own.
Json FitEar(int ear, std::int32_t program, FitKind kind) {
    THI& hi = HI[At(ear)];
    // An ear never read (a failed detection or first "get") has no program to fit from.
    if (!vt::logic::ProgramsCached(ear, program))
        return vt::logic::TypedElement(ear, vt::logic::ProgramNotThere,
                                       vt::logic::ErrCodeRule::MapChipResult);
    std::vector<std::int32_t> programs;
    if (program >= 1) {
        // Requests count programs from 1, the bridge and the cache index from 0: program 3 becomes
        // b = 2.
        programs.push_back(program - 1);
    } else {
        for (std::int32_t b = 0; b < hi.ProgramCount; ++b) programs.push_back(b);
    }
    // A "get" that failed part-way cached a program without its type: nothing to fit from.
    for (std::int32_t b : programs) {
        // Each program is checked before the first fit, so a missing type refuses the ear as a
        // whole instead of leaving some programs fitted.
        const auto entry = TargetEntry(hi, b, kind);
        if (!entry || !HasNumber(hi.BasicPAList[*entry], "PgType"))
            return vt::logic::TypedElement(ear, vt::logic::ProgramNotThere,
                                           vt::logic::ErrCodeRule::MapChipResult);
    }
    // The facade stayed on the other instrument: fitting now would fit that ear.
    if (const std::int32_t refused = vt::logic::SwitchWithSetAllParam(ear); refused != 0)
        return vt::logic::TypedElement(ear, refused, vt::logic::ErrCodeRule::MapChipResult);
    Json element = Json::object();
    element["channel"] = ear;
    bool failed = false;
    std::int32_t code = 0;
    const std::int32_t tid = GetProductTID(ear);
    const int row = vt::logic::LimitRow(ear);
    element["BasicPA"] = Json::array();

    std::int16_t saved = 0;
    // Remembers the program the device is on, so that it can be selected again after the loop.
    DEVBRIDGE(GetCurrentPg)(&saved);

    for (std::int32_t b : programs) {
        code = 0;
        if (b != hi.CurrentProgram) {
            code = DEVBRIDGE(SetCurrentPg)(b);
            // A refused switch leaves the device on the program it had: that one is not fitted,
            // and the ear is answered the failure.
            if (code != 0) {
                failed = true;
                break;
            }
            // Updated only after the switch succeeded, so the cache keeps naming the program the
            // device is on.
            hi.CurrentProgram = b;
        }
        // Built before the entry is changed below, so the target rests on the type cached before
        // this fit.
        TAutofitTarget target = TargetOf(ear, hi.BasicPAList.at(*TargetEntry(hi, b, kind)),
                                         kind == FitKind::ReadAndRestore);
        SendResponses(hi);
        if (kind == FitKind::Autofit) ApplyMPOZeroed(hi.BasicPAList.at(At(b)), ear);
        const std::int32_t fitted = SendTarget(ear, target, b);

        const std::size_t p = EntryOfProgram(hi.BasicPAList, b);
        Json& entry = hi.BasicPAList[p];
        // Read back also after a failed fit: the cache keeps what the device holds.
        code = ReadBack(entry);
        // A failed fit outranks the result of reading back, so the answer carries the fit's code.
        if (fitted != 0) code = fitted;
        failed = code != 0;
        // Only positions 0 to 4 can be exempt. The test of p comes first and keeps the index
        // inside that range; an entry from position 5 on gets the limits.
        if (kind == FitKind::Autofit && !(p < 5 && ProgramLimitExempt[At(ear)][p] != 0)) {
            ApplyMatrixGain(entry, vt::logic::LimitValueRow(row), true, ear);
            ApplyMPOZeroed(entry, ear);
        }
        if (auto type = entry.find("PgType"); type != entry.end() && type->is_number()) {
            *type = PgTypeFromDevice(JsonInt(*type), tid);
        }
        // The reply takes a copy of the entry. This comes before the failure check, so a program
        // whose fit failed is still listed.
        element["BasicPA"].push_back(entry);
        if (kind == FitKind::ReadAndRestore) {
            // The target is sent again only after reading back, so the reply shows the values of
            // the first send, not those with ResGain 1.
            target.ResGain = 1;
            SendTarget(ear, target, b);
        }
        if (failed) break;
    }

    if (hi.CurrentProgram != saved) {
        DEVBRIDGE(SetCurrentPg)(saved);
        hi.CurrentProgram = saved;
    }
    std::int16_t now = 0;
    // Asks the device rather than relying on the cache, and selects the cached program once more
    // if the two disagree.
    DEVBRIDGE(GetCurrentPg)(&now);
    if (hi.CurrentProgram != now) DEVBRIDGE(SetCurrentPg)(hi.CurrentProgram);

    element["success"] = !failed;
    if (failed) element["errCode"] = MapChipResult(static_cast<std::int16_t>(code));
    return element;
}

Json RunFit(const Json& request, FitKind kind) {
    Json reply = Json::parse(R"({"result":[]})");
    // The ears carry over from item to item: one whose channel selects none uses those of the item
    // before it, or ear 0 if there was none.
    std::vector<int> ears{0};
    for (const Json& item : vt::logic::Params(request)) {
        const std::int32_t channel = vt::logic::ItemInt(item, "channel");
        const std::int32_t program = vt::logic::ItemInt(item, "program");
        if (auto chosen = vt::logic::EarsOfChannel(channel); !chosen.empty()) ears = chosen;
        for (int ear : ears) {
            // Only 0 means every program; a number no instrument has fits nothing.
            if (program != 0 && !vt::logic::IsInstrumentProgram(program)) {
                reply["result"].push_back(Json{{"channel", ear},
                                               {"BasicPA", Json::array()},
                                               {"success", false},
                                               {"errCode", MapChipResult(3)}});
                continue;
            }
            reply["result"].push_back(FitEar(ear, program, kind));
        }
    }
    return reply;
}

}  // namespace

Json DoAutofit(Json& request) {
    return RunFit(request, FitKind::Autofit);
}

Json DoGetAutofitParam(Json& request) {
    return RunFit(request, FitKind::ReadAndRestore);
}
