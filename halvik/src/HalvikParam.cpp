/*
 * Turns a facade parameter name into the address of its value, using one table that holds a
 * separate rule for each of the two libraries. Calls for either library meet in Translate, which
 * answers with a pointer into the caller's cache or to a holder shared by the whole process. The
 * shared holders are overwritten by later translations and have no lock, so a result should be
 * used before the next call. Requests for labels take a second path: they fill the shared detail
 * record, while the translation itself reports a refusal.
 */
#include "HalvikParam.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

namespace halvik {

namespace {

// Single looks for one chip name in the cache, while Elements and Bands collect a list of names
// through MapElements. Labels, ZeroHolder and Serial are answered without looking at the cache.
enum class TAction { Refuse, Single, Elements, Bands, Labels, ZeroHolder, Serial };
enum class TConvert { None, FromConstant, FromRange };

// Chip is read for Single and Elements, and Count for Elements only. A Bands rule takes both its
// names and its length from BandNames, so changing Count there does not resize the result.
struct TRule {
    TAction Action = TAction::Refuse;
    const char* Chip = nullptr;  // chip name or element prefix
    int Count = 0;
    TConvert Convert = TConvert::None;
    std::int32_t Constant = 0;  // value := Constant - v
};

// Both rules sit in one row so that a name can be served by one library and refused by the other,
// as NoiseRDC is for "angel4".
struct TVocabularyRow {
    const char* Name;
    TRule R3910;
    TRule Angel4;
};

constexpr TRule refuse{};
constexpr TRule single(const char* chip) {
    return {TAction::Single, chip};
}
constexpr TRule elements(const char* prefix, int n) {
    return {TAction::Elements, prefix, n};
}

// Facade vocabulary in table order; the first name equal (any case) decides.
constexpr TVocabularyRow Vocabulary[] = {
    {"PgType", refuse, refuse},
    {"InputMux", single("FEMode"), single("FEMode")},
    {"PreGain", refuse, refuse},
    {"Ratio", elements("SQRATIO", 8), elements("SQRATIO", 4)},
    {"LTH", elements("LTH", 8), elements("LTH", 4)},
    {"UTH", elements("UTH", 8), elements("UTH", 4)},
    {"HLGAIN", elements("HLGAIN", 8), elements("HLGAIN", 4)},
    {"LLGAIN", elements("LLGAIN", 8), elements("LLGAIN", 4)},
    {"MPO", single("AGCO"), single("AGCO")},
    {"FBCEnable", single("FeedBackCanceller"), single("FeedBackCanceller")},
    {"NoiseRDC", single("Noise Reduction"), refuse},
    {"TimeConst", refuse, refuse},
    {"MatrixGain",
     {TAction::Single, "WidebandGain", 0, TConvert::FromConstant, 36},
     {TAction::Single, "WidebandGain", 0, TConvert::FromRange}},
    {"BEQGain",
     {TAction::Bands, nullptr, 16, TConvert::FromConstant, 24},
     {TAction::Bands, nullptr, 8, TConvert::FromRange}},
    {"BEQFR", {TAction::Labels}, {TAction::Labels}},
    {"PowerOnDelay", single("PowerOnDelay"), single("PowerOnDelay")},
    {"ProgramSwitchMode", refuse, refuse},
    {"VCSwitch", single("ExtVC"), single("ExtVC")},
    {"VCLevel", single("VC"), single("VC")},
    {"DirSpacing", refuse, refuse},
    {"MicCal", refuse, refuse},
    {"CalInput", refuse, refuse},
    {"ManfID", refuse, refuse},
    {"ProductID", refuse, {TAction::ZeroHolder}},
    {"ProductSN", {TAction::Serial}, {TAction::Serial}},
    {"MemoryMelodiesIndex", refuse, refuse},
    {"OutMode", refuse, refuse},
    {"ToneFrequency", refuse, refuse},
    {"ToneLevel", refuse, refuse},
    {"ProgramSwitchTone", single("MemIndicatorEn"), single("MemIndicatorEn")},
    {"LowBattWarning", single("LowBatMode"), single("LowBatMode")},
    {"AlgVerMajor", refuse, refuse},
    {"AlgVerMinor", refuse, refuse},
    {"VCRange", single("ExtVCRange"), single("ExtVCRange")},
    {"ATC", refuse, refuse},
    {"ADSens", refuse, refuse},
    {"ToneReference", refuse, refuse},
    {"NoiseLevel", single("Noise Level"), single("Noise Level")},
};

const char* const FrequencyLabels3910[] = {
    "125Hz",  "500Hz",  "1000Hz", "1500Hz", "2000Hz", "2500Hz", "3000Hz", "3500Hz",
    "4000Hz", "4500Hz", "5000Hz", "5500Hz", "6000Hz", "6500Hz", "7000Hz", "7500Hz"};
const char* const FrequencyLabelsAngel4[] = {"500Hz",  "1000Hz", "2000Hz", "3000Hz",
                                             "4000Hz", "5000Hz", "6000Hz", "7000Hz"};

// The cache entry has to keep the chip's own value, so a mirrored value needs a place of its own
// to point at.
std::int32_t ConvertedValue = 0;  // a converted single value is answered from here
std::int32_t ProductIDZero = 0;   // "angel4" answers ProductID 0

// Mirrors a value so that the scale runs the other way. With Constant 36 a cached 10 becomes 26;
// from a range of 2 to 12 a cached 5 becomes 12 + 2 - 5 = 9. Applying the same rule to the result
// gives the cached value back.
std::int32_t Convert(const TRule& rule, const THalvikParam& entry) {
    switch (rule.Convert) {
        case TConvert::FromConstant:
            return rule.Constant - entry.Value;
        case TConvert::FromRange:
            return entry.Max + entry.Min - entry.Value;
        case TConvert::None:
            break;
    }
    return entry.Value;
}

// One forward pass over the cache for the n names in order; then the element asked for.
std::int32_t* MapElements(const TRule& rule, const std::vector<std::string>& names,
                          std::int32_t& element, TParamCache& cache, std::int32_t& slot) {
    // The returned pointer leads into this shared vector, and a later resize may move its storage.
    auto& buffer = ElementBuffer();
    const int n = static_cast<int>(names.size());
    buffer.resize(static_cast<std::size_t>(n));
    int k = 0;
    for (std::size_t i = 0; i < cache.size() && k < n; ++i) {
        // k advances only on a match, so the cache must list the names in the same relative order.
        // Other entries may stand between them, but a name that is absent stops the names after it
        // from matching.
        if (cache[i].Name != names[static_cast<std::size_t>(k)]) continue;
        buffer[static_cast<std::size_t>(k)] = Convert(rule, cache[i]);
        // When all elements are wanted, each match overwrites slot, which therefore ends at the
        // last one found.
        if (element == -1 || element == k) slot = static_cast<std::int32_t>(i);
        ++k;
    }
    // A request for one element leaves the element argument as it came; an index of n or above
    // falls through to nullptr.
    if (element >= 0 && element < n) return &buffer[static_cast<std::size_t>(element)];
    if (element == -1) {
        element = n;
        return buffer.data();
    }
    return nullptr;
}

// Chip names count from 1 but elements from 0: for "LTH" and 4 the list is LTH1 to LTH4, and
// element 2 means LTH3.
std::vector<std::string> Numbered(const char* prefix, int n) {
    std::vector<std::string> names;
    for (int k = 1; k <= n; ++k) names.push_back(prefix + std::to_string(k));
    return names;
}

std::int32_t* Translate(std::int16_t library, const char* name, std::int32_t& element,
                        TParamCache& cache, std::int32_t& slot) {
    const TVocabularyRow* row = nullptr;
    if (name != nullptr)
        for (const auto& candidate : Vocabulary)
            if (strcasecmp(candidate.Name, name) == 0) {
                row = &candidate;
                break;
            }
    // A null name and an unknown name both end at the refusing rule, so row is not dereferenced
    // for them.
    const TRule& rule = row == nullptr               ? refuse
                        : library == LibraryCode3910 ? row->R3910
                                                     : row->Angel4;
    switch (rule.Action) {
        case TAction::Refuse:
            break;
        case TAction::Single:
            for (std::size_t i = 0; i < cache.size(); ++i) {
                if (cache[i].Name != rule.Chip) continue;
                slot = static_cast<std::int32_t>(i);
                element = 1;
                // Without a conversion the caller gets the cache's own storage, which is valid
                // only until the cache is rebuilt or resized.
                if (rule.Convert == TConvert::None) return &cache[i].Value;
                ConvertedValue = Convert(rule, cache[i]);
                return &ConvertedValue;
            }
            // A name that is known but absent from the cache leaves element unchanged, which tells
            // this case from a refusal with its -2.
            return nullptr;
        case TAction::Elements:
            return MapElements(rule, Numbered(rule.Chip, rule.Count), element, cache, slot);
        case TAction::Bands:
            return MapElements(rule, BandNames(library), element, cache, slot);
        case TAction::Labels:
            if (library == LibraryCode3910) {
                // The size less one is passed because the parameter is the highest index: 16
                // labels give 15, and SetLabels adds the one back.
                CopyOptionLabels(FrequencyLabels3910, std::size(FrequencyLabels3910) - 1,
                                 DetailRecord());
            } else {
                CopyOptionLabels(FrequencyLabelsAngel4, std::size(FrequencyLabelsAngel4) - 1,
                                 DetailRecord());
            }
            // Leaves the switch for the refusal below, so the caller sees -2 and nullptr and finds
            // the labels in the detail record.
            break;
        case TAction::ZeroHolder:
            ProductIDZero = 0;
            return &ProductIDZero;
        case TAction::Serial:
            return &SerialNumber;
    }
    element = -2;
    return nullptr;
}

}  // namespace

// LabelStore_ must already hold its extra first slot, because the count is written into the end of
// that slot. With 8-byte pointers it fills bytes 4 to 7, directly before label 0.
void TDetailRecord::Publish(std::int32_t count) {
    // The caller finds the count in the four bytes just before the first label pointer.
    std::memcpy(reinterpret_cast<char*>(LabelStore_.data() + 1) - sizeof(std::int32_t), &count,
                sizeof count);
    Record.Labels = LabelStore_.data() + 1;
}

void TDetailRecord::SetLabels(const char* const* labels, std::int32_t high) {
    // A null table or a negative high gives a count of 0, so nothing is copied and only the count
    // slot remains.
    const std::int32_t count = labels != nullptr && high >= 0 ? high + 1 : 0;
    LabelStore_.assign(static_cast<std::size_t>(count) + 1, nullptr);
    std::copy_n(labels, count, LabelStore_.begin() + 1);
    Publish(count);
}

// The record points into Texts_, so the strings must outlive this call and are kept as a member.
void TDetailRecord::SetTexts(const std::vector<std::string>& texts) {
    Texts_.clear();
    for (const auto& text : texts) Texts_.push_back(text.substr(0, 49));
    LabelStore_.assign(Texts_.size() + 1, nullptr);
    // Pointers are taken only after the last push_back, since growth of Texts_ could move the
    // strings and leave earlier pointers dangling.
    for (std::size_t i = 0; i < Texts_.size(); ++i) LabelStore_[i + 1] = Texts_[i].c_str();
    Publish(static_cast<std::int32_t>(Texts_.size()));
}

TDetailRecord& DetailRecord() {
    static TDetailRecord record;
    return record;
}

std::vector<std::int32_t>& ElementBuffer() {
    static std::vector<std::int32_t> buffer;
    return buffer;
}

void CopyOptionLabels(const char* const* labels, std::int32_t high, TDetailRecord& destination) {
    destination.SetLabels(labels, high);
}

// These strings are compared exactly with cache names, so their spelling matters: "1kHz" for one
// library, "1 kHz" for the other.
const std::vector<std::string>& BandNames(std::int16_t library) {
    static const std::vector<std::string> bands3910 = {
        "125 Hz", "500 Hz", "1kHz", "1.5kHz", "2kHz", "2.5kHz", "3kHz", "3.5kHz",
        "4kHz",   "4.5kHz", "5kHz", "5.5kHz", "6kHz", "6.5kHz", "7kHz", "7.5kHz"};
    static const std::vector<std::string> bandsAngel4 = {"500 Hz", "1 kHz", "2 kHz", "3 kHz",
                                                         "4 kHz",  "5 kHz", "6 kHz", "7 kHz"};
    return library == LibraryCode3910 ? bands3910 : bandsAngel4;
}

std::int32_t* MapParam3910(const char* name, std::int32_t& element, TParamCache& cache,
                           std::int32_t& slot) {
    return Translate(LibraryCode3910, name, element, cache, slot);
}

std::int32_t* MapParamAngel4(const char* name, std::int32_t& element, TParamCache& cache,
                             std::int32_t& slot) {
    return Translate(LibraryCodeAngel4, name, element, cache, slot);
}

std::int32_t* MapParam(std::int16_t library, const char* name, std::int32_t& element,
                       TParamCache& cache, std::int32_t& slot) {
    return library == LibraryCode3910 ? MapParam3910(name, element, cache, slot)
                                      : MapParamAngel4(name, element, cache, slot);
}

}  // namespace halvik
