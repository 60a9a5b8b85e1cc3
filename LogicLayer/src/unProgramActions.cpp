/*
 * Answers JSON requests about the programs of both ears: their type, number, copying and
 * selection, and the product ID. Most handlers pass RunDeviceAction a lambda that takes an EarWork
 * and gives an EarResult; copying and selecting build their reply arrays themselves. The handlers
 * share a cache per ear that mirrors the instrument's state. Program indexes start at 0 in the
 * cache and in bridge calls, while replies add 1. The bridge calls for the current program and the
 * program number name no ear, so the ear must be selected before them.
 */
#include "logiclayer/unProgramActions.h"

#include <string>

#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unProgramWriters.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unResponseActions.h"

using vt::logic::DeviceActionVariant;
using vt::logic::EarResult;
using vt::logic::EarWork;
using vt::logic::Json;
using vt::logic::JsonInt;

namespace {

// A negative index wraps to a huge value: at() then throws, but operator[] does not check, so
// callers using brackets must test the range themselves.
std::size_t At(std::int32_t index) {
    return static_cast<std::size_t>(index);
}

DeviceActionVariant TextVariant(vt::logic::ParamsItems items, vt::logic::SideSwitch sideSwitch) {
    return {items, vt::logic::EarChoice::BothOrNothing, sideSwitch,
            false, vt::logic::ReplyForm::Text,          vt::logic::ErrCodeRule::None};
}

Json EmptyReply() {
    return Json::parse(R"({"result":[]})");
}

// Takes the 0-based program index and answers the 1-based number: ear 1 with index 2 gives
// "target": {"1": 3}.
Json CopyFailure(int targetEar, std::int32_t targetProgram) {
    return Json{{"success", "false"},
                {"errCode", "2"},
                {"target", {{std::to_string(targetEar), targetProgram + 1}}}};
}

// One copy of a cached program to a program of either ear; answers WriteProgramParams' code.
// The copy lands in the target ear's product: its type numbering and its limits.
std::int32_t CopyOne(int s, std::int32_t sp, int d, std::int32_t dp, std::int32_t keep) {
    // at() throws for a program or PgType that is not cached, before anything is written;
    // DoCopyProgram turns that into a failure for this target.
    const Json& source = HI[At(s)].BasicPAList.at(At(sp));
    Json& target = HI[At(d)].BasicPAList.at(At(dp));
    // PgType is cached in the product's own numbering, so it goes through the device type to mean
    // the same on an ear with another product.
    const std::int32_t devType = PgTypeToDevice(JsonInt(source.at("PgType")), GetProductTID(s));
    Json copy = Json::object();
    // The type goes first: the instrument derives the input from it, which the copy then sets.
    if (keep != 1) copy["PgType"] = devType;
    for (auto it = source.begin(); it != source.end(); ++it) {
        // With keep at 1 the target holds on to its InputMux, PgType and PreGain. PgType is
        // skipped in either case, because the source's number may not fit the target's product.
        const bool kept = it.key() == "InputMux" || it.key() == "PgType" || it.key() == "PreGain";
        if (it.key() != "PgType" && !(keep == 1 && kept)) copy[it.key()] = it.value();
    }
    const std::int32_t r = WriteProgramParams(copy, target, d, devType, true, dp);
    // WriteProgramParams has just stored the device type in the target; the cache holds the front
    // end's number, so it is translated back for ear d.
    if (keep != 1) target["PgType"] = PgTypeFromDevice(devType, GetProductTID(d));
    // Programs of types 9 and 10 go without MatrixGain and MPO limits.
    const bool exempt = keep != 1 ? devType == 9 || devType == 10
                                  : dp < 5 && ProgramLimitExempt[At(d)][At(dp)] != 0;
    if (dp < 5) ProgramLimitExempt[At(d)][At(dp)] = exempt ? 1 : 0;
    if (!exempt) {
        const int row = vt::logic::LimitRow(d);
        // Passing false caps the BEQGain bands without raising them to make up for a corrected
        // MatrixGain.
        ApplyMatrixGain(target, vt::logic::LimitValueRow(row), false, d);
        ApplyMPO(target, vt::logic::LimitMPOOf(row), d);
    }
    return r;
}

}  // namespace

Json DoGetProgramType(Json& request) {
    return vt::logic::RunDeviceAction(
        request, TextVariant(vt::logic::ParamsItems::Each, vt::logic::SideSwitch::None),
        [](EarWork& work) {
            const std::int32_t p =
                vt::logic::ProgramIndex(vt::logic::ItemInt(work.item, "program"));
            // A type that cannot be read arrives as an exception and becomes error 2 for this ear
            // instead of ending the whole request.
            try {
                work.extras["programType"] = ReadPgType(work.ear, p);
            } catch (const std::exception&) {
                return EarResult::Failed(2);
            }
            return EarResult::Code(0);
        });
}

Json DoSetProgramType(Json& request) {
    return vt::logic::RunDeviceAction(
        request, TextVariant(vt::logic::ParamsItems::Each, vt::logic::SideSwitch::Reporting),
        [](EarWork& work) {
            const int ear = work.ear;
            const std::int32_t program = vt::logic::ItemInt(work.item, "program");
            const std::int32_t p = vt::logic::ProgramIndex(program);
            const std::int32_t t = vt::logic::ItemInt(work.item, "programType");
            THI& hi = HI[At(ear)];
            if (!vt::logic::IsInstrumentProgram(program)) return EarResult::Failed(2);
            // The InputMux read further down passes a name without a program, so the program has
            // to be made current before it.
            if (p != hi.CurrentProgram) {
                hi.CurrentProgram = p;
                DEVBRIDGE(SetCurrentPg)(p);
            }
            // The brackets below do not check the index, so negative and too large values must be
            // stopped here.
            if (p < 0 || At(p) >= hi.BasicPAList.size()) return EarResult::Failed(2);
            Json& entry = hi.BasicPAList[At(p)];
            entry["PgType"] = t;
            vt::logic::ParamRecords records;
            // The instrument counts types without the front end's holes, as "set" sends them.
            records.add("PgType", PgTypeToDevice(t, GetProductTID(ear)), paramIndexScalar, p, ear);
            // The outcome is settled by the type write alone; the InputMux refresh after it cannot
            // change the answer.
            const EarResult outcome =
                records.send() != 0 ? EarResult::Failed(1) : EarResult::Code(0);
            // The instrument derives the input from the type, so the cached InputMux is stale
            // after the write and is read back. If the read fails or is empty, the old value
            // stays.
            const vt::logic::ParamValues inputMux = vt::logic::ReadParamValues("InputMux");
            if (inputMux.code == 0 && !inputMux.values.empty())
                entry["InputMux"] = inputMux.values[0];
            return outcome;
        });
}

// Runs only the first params item. Each object in "target" maps ears to programs, and each such
// pair gets its own reply element, in order.
Json DoCopyProgram(Json& request) {
    Json reply = EmptyReply();
    const Json& item = vt::logic::Params(request).at(0);
    const std::int32_t s = vt::logic::ItemInt(item, "sourceCH");
    const std::int32_t sp = vt::logic::ProgramIndex(vt::logic::ItemInt(item, "sourcePG"));
    const Json& targets = item.at("target");
    // Without "notChangeProgType" the copy brings the source's type along.
    const std::int32_t keep = vt::logic::OptionalInt(item, "notChangeProgType").value_or(0);
    for (const Json& target : targets) {
        for (auto it = target.begin(); it != target.end(); ++it) {
            const std::int32_t d = JsonInt(Json(it.key()));
            const std::int32_t dp = vt::logic::ProgramIndex(JsonInt(it.value()));
            // Refuses a copy onto itself, ears other than 0 and 1, and negative indexes. This must
            // precede CopyOne, which indexes the exemption flags without a check; an index past
            // the cached list is caught there by at().
            const bool refused =
                (s == d && sp == dp) || s < 0 || s > 1 || d < 0 || d > 1 || sp < 0 || dp < 0;
            std::int32_t r = -1;
            if (!refused) {
                try {
                    r = CopyOne(s, sp, d, dp, keep);
                } catch (const std::exception&) {
                    // Caught per pair, so that one failing target leaves the remaining ones to be
                    // tried.
                    r = -1;
                }
            }
            if (r == 0) {
                reply["result"].push_back(
                    Json{{"success", "true"}, {"target", {{std::to_string(d), dp + 1}}}});
            } else {
                reply["result"].push_back(CopyFailure(d, dp));
            }
        }
    }
    return reply;
}

Json DoSetProgramNo(Json& request) {
    return vt::logic::RunDeviceAction(
        request, TextVariant(vt::logic::ParamsItems::Each, vt::logic::SideSwitch::Reporting),
        [](EarWork& work) {
            const std::int32_t m = vt::logic::ItemInt(work.item, "programNo");
            // The bridge takes the 0-based form while the cache keeps the requested number,
            // matching DoGetProgramNo, which adds 1 to what it reads.
            const std::int32_t r = DEVBRIDGE(SetProgramNo)(vt::logic::ProgramIndex(m));
            if (r == 0) {
                HI[At(work.ear)].ProgramCount = m;
                return EarResult::Code(0);
            }
            // Codes 3 and 7 are reported as error 2; other nonzero codes give Nothing, and the
            // cached count stays as it was.
            return r == 3 || r == 7 ? EarResult::Failed(2) : EarResult::Nothing();
        });
}

Json DoGetProgramNo(Json& request) {
    return vt::logic::RunDeviceAction(
        request, TextVariant(vt::logic::ParamsItems::First, vt::logic::SideSwitch::Reporting),
        [](EarWork& work) {
            std::int32_t k = 0;
            const std::int32_t r = DEVBRIDGE(GetProgramNo)(&k);
            if (r == 0) {
                // The bridge answers 3 for four programs, so the cache gets 4 and the reply the
                // string "4".
                HI[At(work.ear)].ProgramCount = k + 1;
                work.extras["programNo"] = std::to_string(k + 1);
                return EarResult::Code(0);
            }
            return r == 7 ? EarResult::Failed(1) : EarResult::Nothing();
        });
}

// Keeps its own loop because program 0 ends the request early with a single element for the
// channel, whereas other outcomes are answered per ear.
Json DoSetCurrentPg(Json& request) {
    Json reply = EmptyReply();
    Json& result = reply["result"];
    for (const Json& item : vt::logic::Params(request)) {
        const std::int32_t channel = vt::logic::ItemInt(item, "channel");
        const std::int32_t program = vt::logic::ItemInt(item, "program");
        if (program == 0) {
            result.push_back(
                Json{{"channel", std::to_string(channel)}, {"success", "false"}, {"errCode", "2"}});
            break;  // the items after it are not run
        }
        // The key has to be spelled exactly like this in requests.
        const auto levels = item.find("GetRespone");
        for (int ear : vt::logic::EarsOfChannel(channel)) {
            THI& hi = HI[At(ear)];
            const std::int32_t code = vt::logic::SwitchWithSetAllParam(ear);
            // After a refused switch the facade is on the other instrument: leave its mode alone.
            if (code == 0 && hi.ValidationMode == 1 && DEVBRIDGE(SetValidationMode)(0) == 0)
                hi.ValidationMode = 0;
            if (code != 0) {
                // Some switch codes have no reply element; the ear is skipped either way.
                if (auto element = vt::logic::TextElementOfSwitchCode(ear, code))
                    result.push_back(*element);
                continue;
            }
            const std::int32_t p = vt::logic::ProgramIndex(program);
            if (!vt::logic::IsInstrumentProgram(program)) {
                result.push_back(vt::logic::TextElement(ear, false, "2"));
                continue;
            }
            // The bridge is called only when the cache names another program, so CurrentProgram
            // must stay true to the instrument. It is updated after success only: a refused switch
            // keeps the old index.
            if (p != hi.CurrentProgram && DEVBRIDGE(SetCurrentPg)(p) != 0) {
                result.push_back(vt::logic::TextElement(ear, false, "2"));
                continue;
            }
            hi.CurrentProgram = p;
            Json element = vt::logic::TextElement(ear, true, nullptr);
            // Taken after the switch, so the curve is requested with the new program already
            // current.
            if (levels != item.end()) element["frCurve"] = vt::logic::FrCurveOf(ear, *levels);
            result.push_back(std::move(element));
        }
    }
    return reply;
}

Json DoGetCurrentPg(Json& request) {
    return vt::logic::RunDeviceAction(
        request, TextVariant(vt::logic::ParamsItems::First, vt::logic::SideSwitch::Reporting),
        [](EarWork& work) {
            std::int16_t k = 0;
            const std::int32_t r = DEVBRIDGE(GetCurrentPg)(&k);
            if (r == 0) {
                // The cache takes the 0-based value and the reply the 1-based one: 2 is answered
                // as "3".
                HI[At(work.ear)].CurrentProgram = k;
                work.extras["program"] = std::to_string(k + 1);
                return EarResult::Code(0);
            }
            return r == 7 ? EarResult::Failed(1) : EarResult::Nothing();
        });
}

Json DoChangeProductID(Json& request) {
    std::int32_t save = 0;  // a missing "save" keeps the previous item's
    const DeviceActionVariant variant{
        vt::logic::ParamsItems::Each, vt::logic::EarChoice::BothOrPrevious,
        vt::logic::SideSwitch::None,  false,
        vt::logic::ReplyForm::Typed,  vt::logic::ErrCodeRule::MapChipResult};
    // The variant asks for no side switch, so the lambda switches by itself. "save" is captured by
    // reference to carry over: after an item with 1, an item without it also saves.
    return vt::logic::RunDeviceAction(request, variant, [&save](EarWork& work) {
        const int ear = work.ear;
        THI& hi = HI[At(ear)];
        const std::int32_t productID = vt::logic::ItemInt(work.item, "productID");
        save = vt::logic::OptionalInt(work.item, "save").value_or(save);
        // A refused switch ends this ear before the product is written, and its code becomes the
        // result.
        if (const std::int32_t refused = vt::logic::PlainSwitch(ear); refused != 0)
            return EarResult::Code(refused);
        vt::logic::ParamRecords records;
        records.add("ProductID", productID, paramIndexScalar, 0, ear);
        std::int32_t code = records.send();
        // Another product brings its own identity, defaults and limits: the next "get" reads
        // them from the facade instead of answering the product before.
        if (code == 0) hi.ParamsCached = 0;
        // Saving needs an accepted product, a connected device and "save" at exactly 1; the code
        // of the save then replaces that of the write.
        if (code == 0 && hi.NoDevice == 0 && save == 1) {
            code = vt::logic::WriteAndSave(-1);
            // The current program may differ after the save, so it is compared with the cached one
            // and set back if needed.
            std::int16_t k = 0;
            DEVBRIDGE(GetCurrentPg)(&k);
            if (hi.CurrentProgram != k) DEVBRIDGE(SetCurrentPg)(hi.CurrentProgram);
        }
        return EarResult::Code(code);
    });
}
