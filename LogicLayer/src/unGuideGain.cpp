#include "logiclayer/unGuideGain.h"

#include <algorithm>
#include <string>
#include <vector>

#include "logiclayer/Limits.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unProgramWriters.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unResponseActions.h"

using vt::logic::Json;
using vt::logic::JsonInt;

namespace {

std::size_t At(std::int32_t index) {
    return static_cast<std::size_t>(index);
}

Json& CachedProgram(int ear, std::int32_t pg) {
    if (pg < 0) throw std::out_of_range("reported program " + std::to_string(pg));
    return HI[At(ear)].BasicPAList.at(At(pg));
}

// Mirrors the report into the cache; answers the "params" member of the reply.
Json FollowReport(int ear, const std::vector<TParamRec>& records, std::int16_t reported) {
    Json params = Json::object();
    for (const TParamRec& record : records) {
        if (record.Index == paramIndexEnd) break;
        if (record.Index < paramIndexScalar || record.Name == nullptr) continue;
        const std::string name = record.Name;
        Json& entry = CachedProgram(ear, record.Pg);
        // A family may report the one element of a parameter the cache holds as a number
        // (Kestal4's MPO): that number is the element.
        const bool single = record.Index == 0 && entry.contains(name) && entry[name].is_number();
        if (record.Index >= 0 && !single) {
            if (record.Pg == reported) params[name].push_back(std::to_string(record.Index));
            Json& member = entry.at(name);
            if (!member.is_object())
                throw std::invalid_argument("\"" + name + "\" is not an element object");
            member[std::to_string(record.Index)] = record.Value;
        } else {
            if (record.Pg == reported) params[name] = 0;
            entry[name] = record.Value;
        }
    }
    return params;
}

// Programs of the report, each once, in the order reported.
std::vector<std::int16_t> ReportedPrograms(const std::vector<TParamRec>& records) {
    std::vector<std::int16_t> programs;
    for (const TParamRec& record : records) {
        if (record.Index == paramIndexEnd) break;
        if (record.Index < paramIndexScalar || record.Name == nullptr) continue;
        if (std::find(programs.begin(), programs.end(), record.Pg) == programs.end())
            programs.push_back(record.Pg);
    }
    return programs;
}

void LimitProgram(int ear, int row, std::int16_t pg) {
    if (pg < 0 || (pg < 5 && ProgramLimitExempt[At(ear)][At(pg)] != 0)) return;
    Json& entry = CachedProgram(ear, pg);
    GuideApplyMatrixGain(entry, vt::logic::LimitValueRow(row), ear);
    GuideApplyMPO(entry, vt::logic::LimitMPOOf(row), ear);
}

Json FailedElement(int ear, std::int32_t program, std::int32_t code) {
    return Json{{"channel", ear},
                {"success", false},
                {"program", program},
                {"errCode", MapChipResult(static_cast<std::int16_t>(code))}};
}

Json AdjustEar(int ear, const Json& item, std::int32_t program, TGuideExport exportEntry) {
    const int row = vt::logic::LimitRow(ear);
    Json element{{"channel", ear}, {"success", false}, {"program", program}};
    const Json span = item.at("span");
    if (program != 0 && !vt::logic::IsInstrumentProgram(program)) {
        element["errCode"] = MapChipResult(3);  // as the family answers a program it lacks
        return element;
    }

    std::vector<TParamRec> records(program == 0 ? GuideReportSizes.AllPrograms
                                                : GuideReportSizes.OneProgram);
    records[0].Pg = static_cast<std::int16_t>(vt::logic::ProgramIndex(program));
    records[0].Side = static_cast<std::int16_t>(ear);
    const auto step = static_cast<std::int32_t>(static_cast<std::uint16_t>(JsonInt(span)));
    const std::int32_t code =
        exportEntry(step, records.data(), static_cast<std::int32_t>(records.size()) - 1);
    if (code != 0) return FailedElement(ear, program, code);
    element["success"] = true;
    const std::int16_t reported = records[0].Pg;
    element["params"] = FollowReport(ear, records, reported);

    // A step over every program changes each of them: each is brought within the limits.
    std::vector<std::int16_t> limited = ReportedPrograms(records);
    if (std::find(limited.begin(), limited.end(), reported) == limited.end())
        limited.insert(limited.begin(), reported);
    for (std::int16_t pg : limited) LimitProgram(ear, row, pg);

    if (auto levels = item.find("GetRespone"); levels != item.end() && levels->is_array())
        element["frCurve"] = vt::logic::FrCurveOf(ear, *levels);
    element["span"] = span;
    return element;
}

// A malformed item fails the request before any step has reached an instrument.
void CheckItem(const Json& item) {
    vt::logic::ItemInt(item, "channel");
    vt::logic::ItemInt(item, "program");
    vt::logic::ItemInt(item, "span");
    if (auto levels = item.find("GetRespone"); levels != item.end() && levels->is_array())
        for (const Json& level : *levels) JsonInt(level);
}

}  // namespace

Json GuideAdjust(Json& request, TGuideExport DevbridgeApi::*exportEntry, const char* name) {
    const TGuideExport entry = vt::logic::Bound(Devbridge.*exportEntry, name);
    Json reply = Json::parse(R"({"result":[]})");
    std::vector<int> ears{0};
    for (const Json& item : vt::logic::Params(request)) CheckItem(item);
    for (const Json& item : vt::logic::Params(request)) {
        const std::int32_t channel = vt::logic::ItemInt(item, "channel");
        const std::int32_t program = vt::logic::ItemInt(item, "program");
        if (auto chosen = vt::logic::EarsOfChannel(channel); !chosen.empty()) ears = chosen;
        for (int ear : ears) {
            // An ear never read (a failed detection or first "get") has no program to step; a
            // number no instrument has is answered by AdjustEar.
            if ((program == 0 || vt::logic::IsInstrumentProgram(program)) &&
                !vt::logic::ProgramsCached(ear, program)) {
                reply["result"].push_back(FailedElement(ear, program, vt::logic::ProgramNotThere));
                continue;
            }
            // The family sends a step to the selected instrument: each ear is selected first, and
            // a refused switch leaves the facade on the other instrument, so nothing runs there.
            const std::int32_t refused = vt::logic::SwitchWithSetAllParam(ear);
            reply["result"].push_back(refused != 0 ? FailedElement(ear, program, refused)
                                                   : AdjustEar(ear, item, program, entry));
        }
    }
    return reply;
}

void GuideApplyMatrixGain(Json& program, const std::array<std::int32_t, 26>& row,
                          std::int32_t ear) {
    ApplyMatrixGain(program, row, false, ear);
}

void GuideApplyMPO(Json& program, std::int32_t limit, std::int32_t ear) {
    // Every band of a per-band MPO is raised, never zeroed.
    vt::logic::ApplyMPOLimit(program, limit, ear, false);
}

// clang-format off
#define VT_GUIDE_ACTIONS(X)                                        \
    X("guiLGain", DoGuiLGain, doLowGain)                           \
    X("guiHGain", DoGuiHGain, doHighGain)                          \
    X("guiHGainOver4K", DoGuiHGainOver4K, doHGainOver4K)           \
    X("guiHGainOver3K", DoGuiHGainOver3K, doHGainOver3K)           \
    X("guiOverallGain", DoGuiOverallGain, doOverallGain)           \
    X("guiMPO", DoGuiMPO, doMPO)                                   \
    X("guiLHGain", DoGuiLHGain, doLHGain)                          \
    X("guiHHGain", DoGuiHHGain, doHHGain)                          \
    X("guiFBCEnable", DoGuiFBCEnable, doFBCEnable)                 \
    X("SetHGain", DoSetHGain, doSetHGain)                          \
    X("SetLGain", DoSetLGain, doSetLGain)                          \
    X("optimiseFitting", DoOptimiseFitting, doOptimise)
// clang-format on

#define VT_GUIDE_HANDLER(action, handler, entry)                   \
    Json handler(Json& request) {                                  \
        return GuideAdjust(request, &DevbridgeApi::entry, #entry); \
    }
VT_GUIDE_ACTIONS(VT_GUIDE_HANDLER)
#undef VT_GUIDE_HANDLER

namespace vt::logic {

void RegisterGuideActions(ActionTable& table) {
#define VT_GUIDE_REGISTER(action, handler, entry) table.add(action, handler);
    VT_GUIDE_ACTIONS(VT_GUIDE_REGISTER)
#undef VT_GUIDE_REGISTER
}

}  // namespace vt::logic
