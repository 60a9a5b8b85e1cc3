// "get", "getDetail" and "set": the fitting as named parameters, per program and per device.
#include <strings.h>
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "devbridge/Upublic.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/DeviceActions.h"
#include "logiclayer/Limits.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unProgramWriters.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unResponse.h"

using vt::logic::DeviceActionVariant;
using vt::logic::EarResult;
using vt::logic::EarWork;
using vt::logic::ItemInt;
using vt::logic::Json;
using vt::logic::JsonInt;

namespace {

bool sameName(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

THI& ear(int side) {
    return HI.at(static_cast<std::size_t>(side));
}

// A parameter read into a cache value: a number, or an element object for several elements;
// a count that holds nothing leaves the cache alone.
void cacheValue(Json& target, const std::string& name, const vt::logic::ParamValues& read) {
    if (read.count == 1 && !read.values.empty()) {
        target[name] = read.values[0];
        return;
    }
    if (read.count > 1) {
        Json elements = Json::object();
        for (std::size_t k = 0; k < read.values.size(); ++k) {
            elements[vt::logic::ElementKey(static_cast<std::int32_t>(k))] = read.values[k];
        }
        target[name] = std::move(elements);
    }
}

struct ReadFailure {
    std::int32_t code = 0;
};

void readConfiguration(int side, ReadFailure& failure) {
    THI& hi = ear(side);
    for (auto it = ConParamNames.begin(); it != ConParamNames.end(); ++it) {
        const std::string& name = it.key();
        const bool identity = sameName(name, "ProductID") || sameName(name, "ProductSN");
        const auto read = vt::logic::ReadParamValues(name, identity);
        if (read.code != 0) {
            failure.code = read.code;
            return;
        }
        if (identity && read.count == 1) {
            if (sameName(name, "ProductID") && hi.NoDevice)
                continue;  // simulation keeps the product asked for
        }
        cacheValue(hi.ConfigPA, name, read);
    }
}

// A switch whose answer the box cannot bring back: over CF2 every switch answers that no
// instrument answered (2), though its frame went out. The values a get answers are those the
// detection read, whichever program the instrument sounds.
bool unansweredSwitch(const THI& hi, std::int32_t code) {
    return hi.SwitchesUnanswered && code == 2;
}

Json readProgram(int side, std::int32_t pg, ReadFailure& failure) {
    THI& hi = ear(side);
    Json program = Json::object();
    program["Program"] = pg + 1;
    if (pg != hi.CurrentProgram) {
        const std::int32_t refused = DEVBRIDGE(SetCurrentPg)(pg);
        // The device stayed on another program: what it would read is not this program's. A
        // program beyond the instrument's count holds nothing and the family may refuse it as a
        // bad argument (3); any other answer there is a switch that failed on the way, and a box
        // failure and an unanswered frame look alike (2).
        const bool failed = refused != 0 && !unansweredSwitch(hi, refused);
        if (failed && (pg < hi.ProgramCount || refused != 3)) {
            failure.code = refused;
            return program;
        }
        hi.CurrentProgram = pg;
    }
    for (auto it = BasParamNames.begin(); it != BasParamNames.end(); ++it) {
        const std::string& name = it.key();
        if (sameName(name, "BEQFR")) continue;
        const auto read = vt::logic::ReadParamValues(name);
        if (read.code != 0) {
            failure.code = read.code;
            break;
        }
        cacheValue(program, name, read);
    }
    const std::int32_t deviceType = program.contains("PgType") ? JsonInt(program["PgType"]) : 0;
    const int row = vt::logic::LimitRow(side);
    auto& exempt = ProgramLimitExempt[static_cast<std::size_t>(side)][static_cast<std::size_t>(pg)];
    if (deviceType != 9 && deviceType != 10) {
        ApplyMatrixGain(program, vt::logic::LimitValueRow(row), false, side);
        ApplyMPO(program, vt::logic::LimitMPOOf(row), side);
        exempt = 0;
    } else {
        exempt = 1;
    }
    const std::int32_t tid = GetProductTID(side);
    if (program.contains("PgType")) program["PgType"] = PgTypeFromDevice(deviceType, tid);
    ApplyPreGain(program, vt::logic::LimitPreGainRow(row), tid, side);
    return program;
}

// The first read after a detection: every parameter of both sets, programs 1 to 4, within the
// product's limits.
void fillCaches(int side, EarResult& outcome) {
    THI& hi = ear(side);
    ReadFailure failure;
    readConfiguration(side, failure);
    if (failure.code != 0) outcome = EarResult::Code(failure.code);

    std::int32_t highest = hi.ProgramCount - 1;
    DEVBRIDGE(GetProgramNo)(&highest);
    hi.ProgramCount = highest + 1;
    std::int16_t deviceProgram = static_cast<std::int16_t>(hi.CurrentProgram);
    DEVBRIDGE(GetCurrentPg)(&deviceProgram);

    hi.BasicPAList.clear();
    for (std::int32_t pg = 0; pg < 4; ++pg) {
        ReadFailure programFailure;
        hi.BasicPAList.push_back(readProgram(side, pg, programFailure));
        if (programFailure.code != 0) outcome = EarResult::Code(programFailure.code);
    }
    if (hi.CurrentProgram != deviceProgram) {
        const std::int32_t back = DEVBRIDGE(SetCurrentPg)(deviceProgram);
        if (back == 0 || unansweredSwitch(hi, back))
            hi.CurrentProgram = deviceProgram;
        else if (outcome.code == 0)
            outcome = EarResult::Code(back);
    }
    hi.ParamsCached = 1;
}

const Json* cachedProgram(const THI& hi, std::int32_t number) {
    for (const Json& program : hi.BasicPAList) {
        auto it = program.find("Program");
        if (it != program.end() && it->is_number() && JsonInt(*it) == number) return &program;
    }
    return nullptr;
}

Json memberOrNull(const Json& object, const std::string& name) {
    auto it = object.find(name);
    return it == object.end() ? Json() : *it;
}

EarResult getEar(EarWork& work) {
    const std::int32_t requested = ItemInt(work.item, "program");
    THI& hi = ear(work.ear);
    EarResult outcome = EarResult::Code(0);
    if (!hi.ParamsCached) fillCaches(work.ear, outcome);

    const bool allParam = vt::logic::OptionalInt(work.item, "AllParam").value_or(0) == 1;
    Json basic = Json::array();
    Json config = Json::object();
    // Any number names one program at most: one the ear lacks gives no entry.
    const std::vector<std::int32_t> numbers = requested == 0 ? std::vector<std::int32_t>{1, 2, 3, 4}
                                                             : std::vector<std::int32_t>{requested};
    for (const std::int32_t number : numbers) {
        const Json* program = cachedProgram(hi, number);
        if (allParam) {
            config = hi.ConfigPA;
            if (program != nullptr) basic.push_back(*program);
            continue;
        }
        if (auto names = work.item.find("BasicPA"); names != work.item.end() && names->is_array()) {
            if (program != nullptr) {
                Json out = Json::object();
                for (const auto& name : *names)
                    out[name.get<std::string>()] = memberOrNull(*program, name.get<std::string>());
                out["program"] = number;
                basic.push_back(std::move(out));
            }
        }
        if (auto names = work.item.find("ConfigPA");
            names != work.item.end() && names->is_array()) {
            for (const auto& name : *names)
                config[name.get<std::string>()] =
                    memberOrNull(hi.ConfigPA, name.get<std::string>());
        }
    }
    work.extras["BasicPA"] = std::move(basic);
    work.extras["ConfigPA"] = std::move(config);
    return outcome;
}

// One "paRange" entry: maximum, minimum, option labels, and the product limit where one applies.
Json rangeOf(const std::string& name, const TPA& detail, int row, std::int32_t tid) {
    const auto& holes = vt::logic::HolesOfTid(tid);
    const bool pgType = sameName(name, "PgType");
    Json labels = Json::array();
    const std::int32_t count = TPALabelCount(detail);
    for (std::int32_t i = 0; i < count; ++i) {
        if (pgType && std::find(holes.Holes.begin(), holes.Holes.begin() + holes.Count, i) !=
                          holes.Holes.begin() + holes.Count) {
            continue;
        }
        std::string label = detail.Labels[i] != nullptr ? detail.Labels[i] : "";
        const auto begin = label.find_first_not_of(" \t\r\n");
        label = begin == std::string::npos
                    ? ""
                    : label.substr(begin, label.find_last_not_of(" \t\r\n") - begin + 1);
        // A label that is no JSON text stands as a string.
        Json parsed = Json::parse(label, nullptr, false);
        labels.push_back(parsed.is_discarded() ? Json(label) : parsed);
    }
    Json range = Json::array({pgType ? detail.Max - holes.Count : detail.Max, detail.Min, labels});
    const auto& limits = vt::logic::LimitValueRow(row);
    if (sameName(name, "MatrixGain")) range.push_back(limits[0]);
    if (sameName(name, "BEQGain"))
        range.push_back(Json(std::vector<std::int32_t>(limits.begin() + 1, limits.begin() + 13)));
    if (sameName(name, "MPO")) range.push_back(vt::logic::LimitMPOOf(row));
    return range;
}

EarResult getDetailEar(EarWork& work) {
    const int row = vt::logic::LimitRow(work.ear);
    const std::int32_t tid = GetProductTID(work.ear);
    Json ranges = Json::object();
    EarResult outcome = EarResult::Code(0);
    try {
        for (const auto& entry : work.item.at("paName")) {
            const std::string name = entry.get<std::string>();
            TPA* detail = nullptr;
            // A refused name leaves the record of the name asked before behind.
            if (DEVBRIDGE(GetParamDetail)(name.c_str(), &detail) != 0 || detail == nullptr)
                throw std::runtime_error("no detail for " + name);
            ranges[name] = rangeOf(name, *detail, row, tid);
        }
    } catch (const std::exception&) {
        outcome = EarResult::Code(1);
    }
    work.extras["paRange"] = std::move(ranges);
    return outcome;
}

// How a requested "BasicPA" value is shaped: element-indexed ({k: ...}) or scalar, as the cache
// holds the parameter, or as the request writes it when the cache lacks it.
bool elementIndexed(const Json& cached, const Json& requested, bool perEar) {
    if (!cached.is_null()) return cached.is_object();
    if (!requested.is_object() || requested.empty()) return false;
    return !perEar || requested.begin()->is_object();
}

// The value of one ear, and of one program position with "program" 0; none when the request
// gives none for it (a shorter array ends the parameter).
const Json* pick(const Json& value, bool perEar, const std::string& earKey, bool everyProgram,
                 std::size_t pos) {
    const Json* v = &value;
    if (perEar) {
        if (!v->is_object()) return nullptr;
        auto it = v->find(earKey);
        if (it == v->end()) return nullptr;
        v = &*it;
    }
    if (everyProgram) {
        if (!v->is_array() || pos >= v->size()) return nullptr;
        v = &(*v)[pos];
    }
    return v;
}

bool holds(const Json* slot, std::int32_t value) {
    return slot != nullptr && slot->is_number() && JsonInt(*slot) == value;
}

// Members that never travel in a temporary load: a program type record rewrites the input and
// the stored types (on some families the manufacturer data, in permanent memory), and the
// identity and manufacturer names live in that data too.
bool loadsForCurve(const std::string& name) {
    for (const char* kept : {"Program", "PgType", "BEQFR", "ProductID", "ProductSN", "ProductPG",
                             "ManfID", "AlgVerMajor", "AlgVerMinor", "LayoutVersion", "ModelID"}) {
        if (sameName(name, kept)) return false;
    }
    return true;
}

// A program lent to the instrument the facade is on, and what that program held before.
struct TemporaryLoad {
    int side;
    std::int32_t pg;
    Json lent = Json::object();
    Json held = Json::object();
};

// What the facade holds for every response-shaping member of `program`, read before anything
// is written; none when a read fails, since then it could not be put back.
std::optional<TemporaryLoad> prepareLoad(const Json& program, int side, std::int32_t pg) {
    TemporaryLoad load{side, pg};
    for (auto it = program.begin(); it != program.end(); ++it) {
        if (!loadsForCurve(it.key())) continue;
        const auto read = vt::logic::ReadParamValues(it.key());
        if (read.code != 0) return std::nullopt;
        const auto count = static_cast<std::int32_t>(read.values.size());
        if (it->is_object()) {
            for (auto element = it->begin(); element != it->end(); ++element) {
                const std::int32_t k = JsonInt(Json(element.key()));
                if (k < 0 || k >= count) continue;  // nothing there to put back
                load.lent[it.key()][element.key()] = element.value();
                load.held[it.key()][element.key()] = read.values[static_cast<std::size_t>(k)];
            }
        } else if (it->is_number() && count >= 1) {
            load.lent[it.key()] = *it;
            load.held[it.key()] = read.values[0];
        }
    }
    return load;
}

// The curve of the ear after its change. With both ears asked for, the facade may be on the other
// ear: its program is lent this ear's values for the curve and then given back what it held.
void addResponse(EarWork& work, const Json& levels) {
    const int side = work.ear;
    THI& hi = ear(side);
    std::optional<TemporaryLoad> load;
    if (side != SelectedSide) {
        if (SelectedSide != 0 && SelectedSide != 1) {
            if (vt::logic::SwitchWithSetAllParam(side) != 0) return;
        } else {
            const int s = SelectedSide;
            const std::int32_t q = ear(s).CurrentProgram;
            if (q < 0 || static_cast<std::size_t>(q) >= hi.BasicPAList.size()) return;
            load = prepareLoad(hi.BasicPAList[static_cast<std::size_t>(q)], s, q);
            if (!load) return;  // no curve rather than one of the other ear's settings
            if (SetParamValues(load->lent, s, q) != 0) {
                SetParamValues(load->held, s, q);
                return;
            }
        }
    }
    const Json text = Json::parse("{" + BuildFrCurve(side, levels) + "}");
    if (text.value("success", "") == "true") work.extras["frCurve"] = text["frCurve"];
    if (load) SetParamValues(load->held, load->side, load->pg);
}

// What a "set" item asks of one ear.
struct SetShape {
    int side;
    std::int32_t program;
    bool perEar;
    bool everyProgram;
    std::string earKey;
    std::int32_t tid;
};

// The changes go to copies; the caches take them only once the facade has taken them, so a
// failed request sent again tries again.
struct SetChanges {
    Json config;
    std::vector<Json> programs;
    std::array<std::uint8_t, 5> exempt;
    std::vector<std::size_t> affected;
    vt::logic::ParamRecords records;
    bool pgTypeChanged = false;
};

// False when the request names another product than the ear holds.
bool changeConfig(const Json& item, const SetShape& shape, SetChanges& changes) {
    auto requested = item.find("ConfigPA");
    if (requested == item.end() || !requested->is_object()) return true;
    Json& config = changes.config;
    for (auto it = requested->begin(); it != requested->end(); ++it) {
        if (sameName(it.key(), "ProductSN")) continue;
        const Json* v = pick(it.value(), shape.perEar, shape.earKey, false, 0);
        if (v == nullptr) continue;
        const std::int32_t value = JsonInt(*v);
        auto cached = config.find(it.key());
        const bool same = cached != config.end() && holds(&*cached, value);
        if (sameName(it.key(), "ProductID") && !same) return false;
        if (same) continue;
        config[it.key()] = value;
        changes.records.add(it.key(), value, paramIndexScalar, 0, shape.side);
    }
    return true;
}

std::vector<std::size_t> affectedPrograms(const SetShape& shape, std::size_t count) {
    std::vector<std::size_t> affected;
    if (shape.everyProgram) {
        for (std::size_t pos = 0; pos < count; ++pos) affected.push_back(pos);
    } else if (shape.program >= 1 && static_cast<std::size_t>(shape.program) <= count) {
        affected.push_back(static_cast<std::size_t>(shape.program - 1));
    }
    return affected;
}

// One parameter of one cached program, or one element of it with k.
void changeProgramValue(const SetShape& shape, SetChanges& changes, std::size_t pos,
                        const std::string& name, const std::optional<std::string>& k,
                        std::int32_t value) {
    Json& cachedProgram = changes.programs[pos];
    Json* slot = nullptr;
    if (k) {
        if (!cachedProgram[name].is_object()) cachedProgram[name] = Json::object();
        auto element = cachedProgram[name].find(*k);
        if (element != cachedProgram[name].end()) slot = &*element;
    } else if (cachedProgram.contains(name)) {
        slot = &cachedProgram[name];
    }
    if (holds(slot, value)) return;
    std::int32_t sent = value;
    if (!k && sameName(name, "PgType")) {
        sent = PgTypeToDevice(value, shape.tid);
        if (pos < changes.exempt.size()) changes.exempt[pos] = (sent == 9 || sent == 10) ? 1 : 0;
        changes.pgTypeChanged = true;
    }
    if (k) {
        cachedProgram[name][*k] = value;
    } else {
        cachedProgram[name] = value;
    }
    changes.records.add(name, sent, k ? std::stoi(*k) : paramIndexScalar,
                        static_cast<std::int32_t>(pos), shape.side);
}

// False when the request changes a program the ear's cache does not hold.
bool changePrograms(const Json& item, const SetShape& shape, SetChanges& changes) {
    auto requested = item.find("BasicPA");
    if (requested == item.end() || !requested->is_object()) return true;
    Json values = *requested;
    values.erase("Program");
    if (!values.empty() && changes.affected.empty()) return false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const std::string& name = it.key();
        for (std::size_t pos : changes.affected) {
            const Json& cachedProgram = changes.programs[pos];
            const Json cached = cachedProgram.contains(name) ? cachedProgram[name] : Json();
            if (elementIndexed(cached, it.value(), shape.perEar)) {
                if (!it.value().is_object()) continue;
                for (auto element = it.value().begin(); element != it.value().end(); ++element) {
                    const Json* v =
                        pick(element.value(), shape.perEar, shape.earKey, shape.everyProgram, pos);
                    if (v != nullptr)
                        changeProgramValue(shape, changes, pos, name, element.key(), JsonInt(*v));
                }
            } else {
                const Json* v =
                    pick(it.value(), shape.perEar, shape.earKey, shape.everyProgram, pos);
                if (v != nullptr)
                    changeProgramValue(shape, changes, pos, name, std::nullopt, JsonInt(*v));
            }
        }
    }
    return true;
}

// The program type decides which of the product's pre-gains applies. One record serves every
// program while they all take the same value; otherwise each program gets its own, so that the
// device holds what the cache does.
void changePreGain(const SetShape& shape, int row, SetChanges& changes) {
    const auto& preGains = vt::logic::LimitPreGainRow(row);
    const std::size_t e = preGains[0] < 0 ? 1 : 0;
    std::int32_t index = static_cast<std::int32_t>(e);
    std::vector<std::pair<std::size_t, std::int32_t>> values;  // position, value
    for (std::size_t pos : changes.affected) {
        Json& cachedProgram = changes.programs[pos];
        const std::int32_t type =
            cachedProgram.contains("PgType") ? JsonInt(cachedProgram["PgType"]) : 0;
        const std::int32_t d = PgTypeToDevice(type, shape.tid);
        const std::int32_t value = (d == 4 || d == 9 || d == 10) ? preGains[2 + e] : preGains[e];
        values.emplace_back(pos, value);
        auto preGain = cachedProgram.find("PreGain");
        if (preGain == cachedProgram.end()) continue;
        if (preGain->is_object()) {
            (*preGain)[vt::logic::ElementKey(index)] = value;
        } else {
            *preGain = value;
            index = paramIndexScalar;
        }
    }
    const bool uniform = std::all_of(values.begin(), values.end(), [&values](const auto& v) {
        return v.second == values.front().second;
    });
    if (values.empty() || uniform) {
        changes.records.add("PreGain", values.empty() ? 0 : values.back().second, index,
                            vt::logic::ProgramIndex(shape.program), shape.side);
        return;
    }
    for (const auto& [pos, value] : values)
        changes.records.add("PreGain", value, index, static_cast<std::int32_t>(pos), shape.side);
}

// The facade moves the input with the program type: read it back.
void readBackInputMux(THI& hi, const std::vector<std::size_t>& affected) {
    for (std::size_t pos : affected) {
        const auto read = vt::logic::ReadParamValues("InputMux");
        if (read.code != 0 || read.values.empty()) continue;
        Json& inputMux = hi.BasicPAList[pos]["InputMux"];
        if (inputMux.is_object()) {
            inputMux["0"] = read.values[0];
        } else {
            inputMux = read.values[0];
        }
    }
}

EarResult setEar(EarWork& work) {
    const Json& item = work.item;
    const int side = work.ear;
    const std::int32_t program = ItemInt(item, "program");
    const SetShape shape{side,
                         program,
                         ItemInt(item, "channel") == channelBoth,
                         program == 0,
                         std::to_string(side),
                         GetProductTID(side)};
    THI& hi = ear(side);
    const int row = vt::logic::LimitRow(side);

    SetChanges changes{
        hi.ConfigPA, hi.BasicPAList, ProgramLimitExempt[static_cast<std::size_t>(side)], {},
        {},          false};
    if (!changeConfig(item, shape, changes)) return EarResult::Failed(-1);
    changes.affected = affectedPrograms(shape, changes.programs.size());
    // An ear never read (a failed detection or first "get") has nothing to change: it answers
    // that, and the other ear of the request is answered as ever.
    if (!changePrograms(item, shape, changes)) return EarResult::Code(vt::logic::ProgramNotThere);
    if (changes.pgTypeChanged) changePreGain(shape, row, changes);

    std::int32_t code = changes.records.empty() ? 0 : changes.records.send();
    if (code != 0) return EarResult::Code(code);
    if (!changes.records.empty()) {
        for (std::size_t pos : changes.affected) {
            if (pos < changes.exempt.size() && changes.exempt[pos]) continue;
            ApplyMatrixGain(changes.programs[pos], vt::logic::LimitValueRow(row), false, side);
            ApplyMPO(changes.programs[pos], vt::logic::LimitMPOOf(row), side);
        }
    }
    hi.ConfigPA = std::move(changes.config);
    hi.BasicPAList = std::move(changes.programs);
    ProgramLimitExempt[static_cast<std::size_t>(side)] = changes.exempt;

    if (auto levels = item.find("GetRespone"); levels != item.end() && levels->is_array()) {
        addResponse(work, *levels);
    }
    if (changes.pgTypeChanged) readBackInputMux(hi, changes.affected);
    if (vt::logic::OptionalInt(item, "Mute").value_or(0) == 1) code = DEVBRIDGE(Mute)();
    return EarResult::Code(code);
}

// Every value a "set" item may send or read is a number, whatever the item's ears and programs.
void checkNumbers(const Json& value) {
    if (value.is_object() || value.is_array()) {
        for (const Json& inner : value) checkNumbers(inner);
        return;
    }
    JsonInt(value);
}

void checkMembers(const Json& item, const char* group, const char* skipped) {
    auto it = item.find(group);
    if (it == item.end() || !it->is_object()) return;
    for (auto member = it->begin(); member != it->end(); ++member)
        if (!sameName(member.key(), skipped)) checkNumbers(member.value());
}

// A malformed item fails the request before any ear has sent a record.
void checkSetItem(const Json& item) {
    ItemInt(item, "channel");
    ItemInt(item, "program");
    checkMembers(item, "BasicPA", "Program");
    checkMembers(item, "ConfigPA", "ProductSN");
    if (auto levels = item.find("GetRespone"); levels != item.end() && levels->is_array())
        checkNumbers(*levels);
    vt::logic::OptionalInt(item, "Mute");
}

}  // namespace

Json DoGet(Json& request) {
    static const DeviceActionVariant variant{vt::logic::ParamsItems::Each,
                                             vt::logic::EarChoice::BothOrPrevious,
                                             vt::logic::SideSwitch::PlainThenSetAllParam,
                                             false,
                                             vt::logic::ReplyForm::Typed,
                                             vt::logic::ErrCodeRule::MapChipResult};
    return vt::logic::RunDeviceAction(request, variant, getEar);
}

Json DoGetDetail(Json& request) {
    static const DeviceActionVariant variant{
        vt::logic::ParamsItems::Each, vt::logic::EarChoice::BothOrPrevious,
        vt::logic::SideSwitch::Plain, false,
        vt::logic::ReplyForm::Typed,  vt::logic::ErrCodeRule::None};
    return vt::logic::RunDeviceAction(request, variant, getDetailEar);
}

Json DoSet(Json& request) {
    static const DeviceActionVariant variant{vt::logic::ParamsItems::Each,
                                             vt::logic::EarChoice::BothOrPrevious,
                                             vt::logic::SideSwitch::OnChangeForOneEar,
                                             false,
                                             vt::logic::ReplyForm::Typed,
                                             vt::logic::ErrCodeRule::MapChipResult,
                                             "program"};
    for (const Json& item : vt::logic::Params(request)) checkSetItem(item);
    return vt::logic::RunDeviceAction(request, variant, setEar);
}
