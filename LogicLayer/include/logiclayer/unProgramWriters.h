#pragma once
// Writers that turn cached program objects into parameter records for the facade, and the
// product limits applied to a program. Shared by "get", "set" and the autofit, guided-gain and
// program actions.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devbridge/Upublic.h"
#include "logiclayer/Json.h"

namespace vt::logic {

// Parameter records built in memory the logic layer owns; the names live as long as the set.
class ParamRecords {
public:
    void add(std::string name, std::int32_t value, std::int32_t index, std::int32_t pg,
             std::int32_t side);
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // SetParam with every record; answers its code.
    std::int32_t send() const;

private:
    struct Entry {
        std::string name;
        std::int32_t value, index, pg, side;
    };
    std::vector<Entry> entries_;
};

// A parameter read through GetParam: its code and its elements (low 16 bits of each 32-bit slot,
// sign-extended; "ProductID" and "ProductSN" whole).
struct ParamValues {
    std::int32_t code = 0;
    std::int32_t count = 0;
    std::vector<std::int32_t> values;
};
ParamValues ReadParamValues(const std::string& name, bool whole32 = false);

// Values of a cached parameter: a number, or an object of elements "0", "1", ...
bool IsElementObject(const Json& value);
std::string ElementKey(std::int32_t index);

// Product limit rows by the ear's row number.
const std::array<std::int32_t, 26>& LimitValueRow(int row);
const std::array<std::int32_t, 4>& LimitPreGainRow(int row);
std::int32_t LimitMPOOf(int row);

// Raises MPO, a single value or every element, to the limit (zeroMode: sets it to 0 instead).
bool ApplyMPOLimit(Json& program, std::int32_t limit, std::int32_t side, bool zeroMode);

}  // namespace vt::logic

// Sends every member of `source` (its "Program" removed) for the program; with `copy` also into
// `target`, and when `oldType` is 0 or more the BEQ bands follow the program-type change.
std::int32_t WriteProgramParams(vt::logic::Json& source, vt::logic::Json& target, std::int32_t side,
                                std::int32_t oldType, bool copy, std::int32_t program);
// Sends name -> value or name -> {k: value} for the program.
std::int32_t SetParamValues(const vt::logic::Json& values, std::int32_t side, std::int32_t program);
// Raises MatrixGain to the row's OverGain (with `shiftBEQ`, adding the raise to every BEQ band) and
// caps BEQ bands at their maximum plus the row's band limit. False while limits are disabled or
// when the facade refused the corrections.
bool ApplyMatrixGain(vt::logic::Json& program, const std::array<std::int32_t, 26>& row,
                     bool shiftBEQ, std::int32_t side);
bool ApplyMPO(vt::logic::Json& program, std::int32_t limit, std::int32_t side);
bool ApplyPreGain(vt::logic::Json& program, const std::array<std::int32_t, 4>& row,
                  std::int32_t tid, std::int32_t side);
// Moves the 12 BEQ bands by the difference of the two program types' offsets, within the
// family's range; answers SetParam's code.
std::int32_t ApplyBEQGain(vt::logic::Json& program, std::int32_t side, std::int32_t pg,
                          std::int32_t newType, std::int32_t oldType, std::int32_t family);
