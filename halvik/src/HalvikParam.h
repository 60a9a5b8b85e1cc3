#pragma once
// Translation of the facade's parameter vocabulary into the chip parameters of the Halvik
// libraries ("3910", code 27: 16 bands, 8 channels; "angel4", code 91: 8 bands, 4 channels).
#include <cstdint>
#include <string>
#include <vector>

#include "devbridge/Upublic.h"

namespace halvik {

constexpr std::int16_t LibraryCode3910 = 27;
constexpr std::int16_t LibraryCodeAngel4 = 91;

// One entry of a chip object's parameter cache.
struct THalvikParam {
    std::string Name;
    std::int32_t Value = 0;
    std::string Text;
    std::int32_t Max = 0;
    std::int32_t Min = 0;
};
using TParamCache = std::vector<THalvikParam>;

// The facade's single detail record with the labels it owns; they stay valid until replaced.
class TDetailRecord {
public:
    TPA Record{};
    // Points the record's labels at a copy of the given table (pointers only).
    void SetLabels(const char* const* labels, std::int32_t high);
    // Owned copies of the texts, each cut to 49 characters.
    void SetTexts(const std::vector<std::string>& texts);

private:
    void Publish(std::int32_t count);
    std::vector<const char*> LabelStore_;  // [count slot][labels...]
    std::vector<std::string> Texts_;
};

TDetailRecord& DetailRecord();
// Values of the last multi-element translation; keeps its length and contents between calls.
std::vector<std::int32_t>& ElementBuffer();

// Serial number of the instrument last identified (Halvikpublic's unit global).
extern std::int32_t SerialNumber;

void CopyOptionLabels(const char* const* labels, std::int32_t high, TDetailRecord& destination);

// Translate a facade name against the cache: element in -1 (all / single) or 0.. (one element);
// out -2 refused, 1 single, the element count for all elements. Slot out: the cache index found;
// untouched when nothing is found. Answers where the value is, or nullptr.
std::int32_t* MapParam3910(const char* name, std::int32_t& element, TParamCache& cache,
                           std::int32_t& slot);
std::int32_t* MapParamAngel4(const char* name, std::int32_t& element, TParamCache& cache,
                             std::int32_t& slot);
// The translator of a library code (27: "3910", otherwise "angel4").
std::int32_t* MapParam(std::int16_t libraryCode, const char* name, std::int32_t& element,
                       TParamCache& cache, std::int32_t& slot);

// Band labels (chip parameter names) of a library, in band order.
const std::vector<std::string>& BandNames(std::int16_t libraryCode);

}  // namespace halvik
