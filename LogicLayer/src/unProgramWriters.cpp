/*
 * Turns JSON program objects into parameter records for the instrument and corrects gains and
 * output limits in them. Each writer collects its records in a ParamRecords and sends them as one
 * SetParam batch. WriteProgramParams writes a whole program, can mirror it into a cached object
 * and then shifts BEQGain between program types. The Apply functions change the JSON value and
 * record the same value together, so that cache and instrument agree. Those that take limits
 * return false while LimitsDisabled is set, and true when there is nothing to correct.
 */
#include "logiclayer/unProgramWriters.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/Limits.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"

namespace vt::logic {

// Only stores the entry, owning its name; nothing reaches the instrument before send().
void ParamRecords::add(std::string name, std::int32_t value, std::int32_t index, std::int32_t pg,
                       std::int32_t side) {
    entries_.push_back({std::move(name), value, index, pg, side});
}

std::int32_t ParamRecords::send() const {
    std::vector<TParamRec> records;
    records.reserve(entries_.size());
    for (const Entry& e : entries_) {
        // The record points into the entry's own string, so entries_ must stay unchanged until
        // SetParam has returned.
        records.push_back({e.name.c_str(), e.value, e.index, static_cast<std::int16_t>(e.pg),
                           static_cast<std::int16_t>(e.side)});
    }
    // SetParam takes the last index, not the count: three records pass 2. An empty list would pass
    // -1, which is why callers with possibly no records test empty() first.
    return DEVBRIDGE(SetParam)(records.data(), static_cast<std::int32_t>(records.size()) - 1);
}

ParamValues ReadParamValues(const std::string& name, bool whole32) {
    ParamValues read;
    std::int32_t* slots = nullptr;
    read.code = DEVBRIDGE(GetParam)(name.c_str(), &slots, &read.count);
    // On an error or a null pointer the values stay empty whatever count says, so callers check
    // both code and values before using an element.
    if (read.code != 0 || slots == nullptr) return read;
    // Each value sits in a 32-bit slot of which only the low half counts; a single value may be
    // one 16-bit word of a block, so only those two bytes are read, without alignment.
    const auto* bytes = reinterpret_cast<const unsigned char*>(slots);
    for (std::int32_t i = 0; i < read.count; ++i) {
        const unsigned char* slot = bytes + static_cast<std::size_t>(i) * sizeof(std::int32_t);
        if (whole32) {
            std::int32_t value = 0;
            std::memcpy(&value, slot, sizeof value);
            read.values.push_back(value);
        } else {
            // Reading into 16 bits keeps the sign: the bytes FE FF give -2, whatever the upper
            // half of the slot holds.
            std::int16_t value = 0;
            std::memcpy(&value, slot, sizeof value);
            read.values.push_back(value);
        }
    }
    return read;
}

// An object holds values by element index, such as {"0": 5, "1": 7}; anything else is treated as a
// single value.
bool IsElementObject(const Json& value) {
    return value.is_object();
}

std::string ElementKey(std::int32_t index) {
    return std::to_string(index);
}

// The limit lookups use at(), so a row outside the table, including a negative one, throws instead
// of reading past it.
const std::array<std::int32_t, 26>& LimitValueRow(int row) {
    return LimitValues.at(static_cast<std::size_t>(row));
}
const std::array<std::int32_t, 4>& LimitPreGainRow(int row) {
    return LimitPreGains.at(static_cast<std::size_t>(row));
}
std::int32_t LimitMPOOf(int row) {
    return LimitMPO.at(static_cast<std::size_t>(row));
}

namespace {

std::int32_t elementIndex(const std::string& key) {
    std::int32_t index = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    // The whole key must be a number: "12" gives 12, while "1a" and an empty key throw. This
    // happens while records are still being collected, so nothing of that batch has been sent.
    if (error != std::errc() || end != key.data() + key.size()) {
        throw std::invalid_argument("element \"" + key + "\" is not a number");
    }
    return index;
}

// Records of name -> value or name -> {k: value}.
void addValueRecords(ParamRecords& records, const std::string& name, const Json& value,
                     std::int32_t pg, std::int32_t side) {
    // {"0": 5, "3": 7} makes two records with indexes 0 and 3; a plain 5 makes one with
    // paramIndexScalar.
    if (IsElementObject(value)) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            records.add(name, JsonInt(it.value()), elementIndex(it.key()), pg, side);
        }
    } else {
        records.add(name, JsonInt(value), paramIndexScalar, pg, side);
    }
}

// An object without "Program" counts as index 0, so limit corrections on it go to the first
// program.
std::int32_t programOf(const Json& program) {
    auto it = program.find("Program");
    return it == program.end() ? 0 : ProgramIndex(JsonInt(*it));
}

// Device program-type offsets of the 12 BEQ bands, types 0 to 7.
constexpr std::int32_t ProgramTypeBEQOffsets[8][12] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 5, 3, 2, 2, 2, 2, 2, 2, 1, 1, -1},
    {-2, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, -4, -2, -1, 0, 0, 1, 1, 2, 2, 2, 2},
    {8, 1, -1, 0, 1, 1, 2, 2, 2, 1, 0, -2},
    {8, 1, -1, 0, 1, 1, 2, 2, 2, 1, 0, -2},
    {6, 6, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3},
};

// Maps a device type to a row of the table: 8 shares row 1, while 9, 10 and unknown types use row
// 0, whose offsets are all zero. The result is therefore a valid row for any input.
std::size_t beqOffsetRow(std::int32_t type) {
    if (type == 9 || type == 10) return 0;
    if (type == 8) return 1;
    if (type < 0 || type > 7) return 0;
    return static_cast<std::size_t>(type);
}

}  // namespace

}  // namespace vt::logic

using vt::logic::Json;
using vt::logic::JsonInt;

std::int32_t WriteProgramParams(Json& source, Json& target, std::int32_t side, std::int32_t oldType,
                                bool copy, std::int32_t program) {
    // Changes the caller's object. "Program" is no parameter to send, and copying it would replace
    // the target's own number, from which the limit functions take the program they write to.
    source.erase("Program");
    std::int32_t newType = 0;
    // Must be read before the loop, which can overwrite the target's PgType. A missing or
    // non-numeric type counts as device type 0.
    if (auto it = target.find("PgType"); it != target.end() && it->is_number()) {
        newType = PgTypeToDevice(JsonInt(*it), GetProductTID(side));
    }
    vt::logic::ParamRecords records;
    for (auto it = source.begin(); it != source.end(); ++it) {
        vt::logic::addValueRecords(records, it.key(), it.value(), program, side);
        if (copy) target[it.key()] = it.value();
    }
    const std::int32_t code = records.empty() ? 0 : records.send();
    // Works on the bands just copied into target, so it follows the loop and goes out as a second
    // batch. A negative oldType skips the shift.
    if (oldType >= 0 && copy) {
        ApplyBEQGain(target, side, program, newType, oldType,
                     HI.at(static_cast<std::size_t>(side)).Family);
    }
    return code;
}

// Sends without touching a cached object. Unlike WriteProgramParams it does not drop "Program", so
// values must hold parameter names only.
std::int32_t SetParamValues(const Json& values, std::int32_t side, std::int32_t program) {
    vt::logic::ParamRecords records;
    for (auto it = values.begin(); it != values.end(); ++it) {
        vt::logic::addValueRecords(records, it.key(), it.value(), program, side);
    }
    return records.empty() ? 0 : records.send();
}

// The limit operations correct only what the program object holds: a value that was never read
// is not written.
bool ApplyMatrixGain(Json& program, const std::array<std::int32_t, 26>& row, bool shiftBEQ,
                     std::int32_t side) {
    if (LimitsDisabled) return false;
    const std::int32_t pg = vt::logic::programOf(program);
    vt::logic::ParamRecords records;
    std::int32_t raise = 0;
    if (auto it = program.find("MatrixGain"); it != program.end() && it->is_number()) {
        const std::int32_t gain = JsonInt(*it);
        if (gain < row[0]) {
            // Half the missing gain plus 1, truncated: a gain of 3 under a minimum of 8 gives 5 /
            // 2.0 + 1 = 3.5, so 3. It is used only with shiftBEQ.
            raise = static_cast<std::int32_t>((row[0] - gain) / 2.0 + 1);
            *it = row[0];
            records.add("MatrixGain", row[0], paramIndexScalar, pg, side);
        }
    }
    TPA* detail = nullptr;
    DEVBRIDGE(GetParamDetail)("BEQGain", &detail);
    const std::int32_t max = detail != nullptr ? detail->Max : 0;
    // The row has 26 entries, the first for MatrixGain, which leaves 25 for bands; a larger count
    // from the instrument would index past its end.
    const std::int32_t bands =
        std::min<std::int32_t>(vt::logic::ReadParamValues("BEQGain").count, 25);
    auto beq = program.find("BEQGain");
    if (beq != program.end() && vt::logic::IsElementObject(*beq)) {
        for (std::int32_t k = 0; k < bands; ++k) {
            auto band = beq->find(vt::logic::ElementKey(k));
            if (band == beq->end()) continue;
            std::int32_t value = JsonInt(*band);
            bool changed = false;
            // Marks the band as changed even if raise is 0, so every band present is sent again.
            if (shiftBEQ) {
                value += raise;
                changed = true;
            }
            // Band k uses entry k + 1. With a maximum of 20 and an entry of -5 the cap is 15: 18
            // is lowered to 15, and 12 stays.
            const std::int32_t cap = max + row[static_cast<std::size_t>(k) + 1];
            if (cap < value) {
                value = cap;
                changed = true;
            }
            if (changed) {
                *band = value;
                records.add("BEQGain", value, k, pg, side);
            }
        }
    }
    return records.empty() || records.send() == 0;
}

// Supplies the shared MpoZeroMode; ApplyMPOLimit takes the mode as an argument, so a caller can
// choose it for one call.
bool ApplyMPO(Json& program, std::int32_t limit, std::int32_t side) {
    return vt::logic::ApplyMPOLimit(program, limit, side, MpoZeroMode);
}

bool vt::logic::ApplyMPOLimit(Json& program, std::int32_t limit, std::int32_t side, bool zeroMode) {
    if (LimitsDisabled) return false;
    const std::int32_t pg = vt::logic::programOf(program);
    vt::logic::ParamRecords records;
    // The limit is a lower bound: with -10, a value of -14 becomes -10 and -6 stays. In zero mode
    // the value is set to 0 whatever the limit.
    auto correct = [&](Json& value, std::int32_t index) {
        if (zeroMode) {
            value = 0;
            records.add("MPO", 0, index, pg, side);
        } else if (JsonInt(value) < limit) {
            value = limit;
            records.add("MPO", limit, index, pg, side);
        }
    };
    auto mpo = program.find("MPO");
    if (mpo == program.end()) return true;
    if (vt::logic::IsElementObject(*mpo)) {
        const std::int32_t count = vt::logic::ReadParamValues("MPO").count;
        // Covers only elements that the instrument counts and the object holds; absent ones are
        // not created.
        for (std::int32_t k = 0; k < count; ++k) {
            auto element = mpo->find(vt::logic::ElementKey(k));
            if (element != mpo->end()) correct(*element, k);
        }
    } else if (mpo->is_number()) {
        correct(*mpo, paramIndexScalar);
    }
    return records.empty() || records.send() == 0;
}

bool ApplyPreGain(Json& program, const std::array<std::int32_t, 4>& row, std::int32_t tid,
                  std::int32_t side) {
    if (LimitsDisabled) return false;
    const std::int32_t pg = vt::logic::programOf(program);
    auto preGain = program.find("PreGain");
    if (preGain == program.end()) return true;
    std::int32_t frontEndType = 0;
    if (auto it = program.find("PgType"); it != program.end()) frontEndType = JsonInt(*it);
    // The telecoil test uses device numbers, so the front end's type is translated for the product
    // first.
    const std::int32_t d = PgTypeToDevice(frontEndType, tid);
    const bool telecoil = d == 4 || d == 9 || d == 10;
    vt::logic::ParamRecords records;
    for (std::size_t i = 0; i < 2; ++i) {
        // The row holds two normal values followed by two telecoil values: {1, 2, 5, 6} writes 1
        // and 2, or 5 and 6 for telecoil. A -1 among the first two skips that input for telecoil
        // as well.
        if (row[i] == -1) continue;
        const std::int32_t value = telecoil ? row[i + 2] : row[i];
        if (vt::logic::IsElementObject(*preGain)) {
            (*preGain)[vt::logic::ElementKey(static_cast<std::int32_t>(i))] = value;
            records.add("PreGain", value, static_cast<std::int32_t>(i), pg, side);
        } else {
            *preGain = value;
            records.add("PreGain", value, paramIndexScalar, pg, side);
        }
    }
    return records.empty() || records.send() == 0;
}

// Keeps band value plus type offset the same across a type change. From type 1 to type 0, band 0
// has offsets 6 and 0, so a value of 5 becomes 11.
std::int32_t ApplyBEQGain(Json& program, std::int32_t side, std::int32_t pg, std::int32_t newType,
                          std::int32_t oldType, std::int32_t family) {
    auto beq = program.find("BEQGain");
    if (beq == program.end() || !vt::logic::IsElementObject(*beq)) return 0;
    const auto& oldRow = vt::logic::ProgramTypeBEQOffsets[vt::logic::beqOffsetRow(oldType)];
    const auto& newRow = vt::logic::ProgramTypeBEQOffsets[vt::logic::beqOffsetRow(newType)];
    // Families 1 and 2 take half the difference, truncated toward zero: 6 adds 3, 5 adds 2, and -1
    // adds nothing.
    const bool halved = family == 1 || family == 2;
    const std::int32_t top =
        (!halved && (family == 3 || family == 5 || family == 8 || family == 10)) ? 20 : 15;
    vt::logic::ParamRecords records;
    for (std::int32_t k = 0; k < 12; ++k) {
        auto band = beq->find(vt::logic::ElementKey(k));
        if (band == beq->end()) continue;
        const std::int32_t diff = oldRow[k] - newRow[k];
        // The clamp may break the kept sum: 12 plus 6 ends at 15 where the top is 15, and shifting
        // back would then give 9, not 12.
        const std::int32_t value = std::clamp(JsonInt(*band) + (halved ? diff / 2 : diff), 0, top);
        *band = value;
        records.add("BEQGain", value, k, pg, side);
    }
    return records.empty() ? 0 : records.send();
}
