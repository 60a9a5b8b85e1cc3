// The two translators from the facade's vocabulary to the chip parameters of the Halvik
// libraries: each vocabulary row, mirrors, elements, slots, name case and cache order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HalvikParam.h"

namespace {

using halvik::THalvikParam;
using halvik::TParamCache;

// Both translators are named here once; below, a comparison with L3910 picks the expectations of
// one library, and any other code is treated as LAngel4.
constexpr std::int16_t L3910 = halvik::LibraryCode3910;
constexpr std::int16_t LAngel4 = halvik::LibraryCodeAngel4;

const char* const Singles[] = {
    "FEMode", "AGCO", "FeedBackCanceller", "Noise Reduction", "WidebandGain", "PowerOnDelay",
    "ExtVC",  "VC",   "MemIndicatorEn",    "LowBatMode",      "ExtVCRange",   "Noise Level"};
// These parameters are arrays on the chip. FullCache appends the element number, counted from 1,
// so "LTH" becomes "LTH1" up to "LTH8" or "LTH4".
const char* const Prefixes[] = {"SQRATIO", "LTH", "UTH", "HLGAIN", "LLGAIN"};

// A cache of every chip parameter of the library; entry i holds value 100 + i on range 0..200.
TParamCache FullCache(std::int16_t library) {
    TParamCache cache;
    auto add = [&](const std::string& name) {
        // The size is read before the push, so it equals the index of the new entry.
        // "WidebandGain" is entry 4 and holds 104; SQRATIO1 follows the 12 singles as entry 12 and
        // holds 112. Since no two entries share a value, reading a wrong entry shows up in the
        // comparison.
        const auto value = static_cast<std::int32_t>(100 + cache.size());
        cache.push_back({name, value, "", 200, 0});
    };
    for (const char* name : Singles) add(name);
    const int n = library == L3910 ? 8 : 4;
    // The elements of one prefix must go in by rising number, because the translators search the
    // cache forward only; ElementsAreFoundInOneForwardPass shows what a different order loses.
    for (const char* prefix : Prefixes)
        for (int k = 1; k <= n; ++k) add(prefix + std::to_string(k));
    for (const auto& band : halvik::BandNames(library)) add(band);
    return cache;
}

// Returns the first exact, case-sensitive match, or -1. Several callers turn the result straight
// into an index, so they may ask only for names that FullCache has put there.
int SlotOf(const TParamCache& cache, const std::string& name) {
    for (std::size_t i = 0; i < cache.size(); ++i)
        if (cache[i].Name == name) return static_cast<int>(i);
    return -1;
}

// One facade name with the answer expected from each library. The chip name and the count together
// select one of three outcomes: refused, single value or array.
struct TRow {
    const char* Name;
    const char* Chip3910;  // nullptr: refused; a prefix where Count > 0
    const char* ChipAngel4;
    // Zero marks a single value, so those rows can leave the counts out. Otherwise it is both the
    // number of elements and the suffix of the last one.
    int Count3910 = 0;
    int CountAngel4 = 0;
};

// Every row of the vocabulary that answers from the cache or refuses.
const TRow Rows[] = {
    {"PgType", nullptr, nullptr},
    {"InputMux", "FEMode", "FEMode"},
    {"PreGain", nullptr, nullptr},
    {"Ratio", "SQRATIO", "SQRATIO", 8, 4},
    {"LTH", "LTH", "LTH", 8, 4},
    {"UTH", "UTH", "UTH", 8, 4},
    {"HLGAIN", "HLGAIN", "HLGAIN", 8, 4},
    {"LLGAIN", "LLGAIN", "LLGAIN", 8, 4},
    {"MPO", "AGCO", "AGCO"},
    {"FBCEnable", "FeedBackCanceller", "FeedBackCanceller"},
    {"NoiseRDC", "Noise Reduction", nullptr},
    {"TimeConst", nullptr, nullptr},
    {"PowerOnDelay", "PowerOnDelay", "PowerOnDelay"},
    {"ProgramSwitchMode", nullptr, nullptr},
    {"VCSwitch", "ExtVC", "ExtVC"},
    {"VCLevel", "VC", "VC"},
    {"DirSpacing", nullptr, nullptr},
    {"MicCal", nullptr, nullptr},
    {"CalInput", nullptr, nullptr},
    {"ManfID", nullptr, nullptr},
    {"MemoryMelodiesIndex", nullptr, nullptr},
    {"OutMode", nullptr, nullptr},
    {"ToneFrequency", nullptr, nullptr},
    {"ToneLevel", nullptr, nullptr},
    {"ProgramSwitchTone", "MemIndicatorEn", "MemIndicatorEn"},
    {"LowBattWarning", "LowBatMode", "LowBatMode"},
    {"AlgVerMajor", nullptr, nullptr},
    {"AlgVerMinor", nullptr, nullptr},
    {"VCRange", "ExtVCRange", "ExtVCRange"},
    {"ATC", nullptr, nullptr},
    {"ADSens", nullptr, nullptr},
    {"ToneReference", nullptr, nullptr},
    {"NoiseLevel", "Noise Level", "Noise Level"},
    {"POL", nullptr, nullptr},
    {"NoSuchName", nullptr, nullptr},
};

// Runs each row against both libraries and checks the pointer, the element and the slot, because
// callers tell the outcomes apart by these three together.
TEST(HalvikParam, EveryVocabularyRowTranslatesAsItsLibraryDefines) {
    for (const std::int16_t library : {L3910, LAngel4}) {
        for (const TRow& row : Rows) {
            SCOPED_TRACE(std::string(row.Name) + " in library " + std::to_string(library));
            // A new cache for each row keeps one translation from influencing the next.
            TParamCache cache = FullCache(library);
            const char* chip = library == L3910 ? row.Chip3910 : row.ChipAngel4;
            const int count = library == L3910 ? row.Count3910 : row.CountAngel4;
            // An element of -1 asks for the whole parameter. The slot starts at -7, which is
            // neither an index nor the usual -1, so a slot left untouched can be recognized.
            std::int32_t element = -1;
            std::int32_t slot = -7;
            std::int32_t* value = halvik::MapParam(library, row.Name, element, cache, slot);
            if (chip == nullptr) {
                EXPECT_EQ(value, nullptr);
                EXPECT_EQ(element, -2);
                EXPECT_EQ(slot, -7) << "a refused name finds no slot";
            } else if (count == 0) {
                const int expected = SlotOf(cache, chip);
                EXPECT_EQ(slot, expected);
                EXPECT_EQ(element, 1);
                // The addresses are compared, not the values, so a copy holding the same number
                // would fail here.
                EXPECT_EQ(value, &cache[static_cast<std::size_t>(expected)].Value)
                    << "single values point into the cache";
            } else {
                // A request for the whole array reports its length in element. For "LTH" in
                // library 3910 that is 8, and the slot is 27, because LTH1 is entry 20 and LTH8
                // entry 27.
                EXPECT_EQ(element, count);
                EXPECT_EQ(slot, SlotOf(cache, chip + std::to_string(count)))
                    << "the last element's slot";
                ASSERT_NE(value, nullptr);
                // Values count from 0 but chip names from 1: value[0] must be what LTH1 holds, 120
                // in library 3910.
                for (int k = 0; k < count; ++k)
                    EXPECT_EQ(
                        value[k],
                        cache[static_cast<std::size_t>(SlotOf(cache, chip + std::to_string(k + 1)))]
                            .Value);
            }
        }
    }
}

// The chip stores these gains in the opposite direction, so the translator subtracts. The cases
// use ranges that tell a fixed sum from one taken from the entry's own range.
TEST(HalvikParam, MatrixGainAndBandGainsAreMirrored) {
    struct Case {
        std::int16_t Library;
        const char* Name;
        const char* Chip;
        std::int32_t Min, Max, Value, Expected;
    };
    // In the first row both rules give 26. The second separates them: 36 - 10 is 26, while the
    // range would give 50 + 2 - 10 = 42, which is what angel4 answers in the third. Likewise 24 -
    // 5 is 19 although the range 0..30 would give 25.
    const Case cases[] = {
        {L3910, "MatrixGain", "WidebandGain", 0, 36, 10, 26},
        {L3910, "MatrixGain", "WidebandGain", 2, 50, 10, 26},    // 36 - v whatever the range
        {LAngel4, "MatrixGain", "WidebandGain", 2, 50, 10, 42},  // Max + Min - v
        {L3910, "BEQGain", "3kHz", 0, 30, 5, 19},                // 24 - v
        {LAngel4, "BEQGain", "3 kHz", 0, 20, 5, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Chip);
        TParamCache cache = FullCache(c.Library);
        // This reference points into the vector and stays valid only while nothing is added to the
        // cache.
        auto& entry = cache[static_cast<std::size_t>(SlotOf(cache, c.Chip))];
        entry.Min = c.Min;
        entry.Max = c.Max;
        entry.Value = c.Value;
        std::int32_t element = -1;
        std::int32_t slot = -1;
        std::int32_t* value = halvik::MapParam(c.Library, c.Name, element, cache, slot);
        ASSERT_NE(value, nullptr);
        // The name is wrapped in a string because comparing two char pointers would compare
        // addresses.
        if (std::string(c.Name) == "MatrixGain") {
            EXPECT_EQ(*value, c.Expected);
            EXPECT_NE(value, &entry.Value) << "a converted value is not the cache's";
            EXPECT_EQ(entry.Value, c.Value) << "the cache keeps the chip value";
        } else {
            // BEQGain answers with an array over the bands, in which the changed 3 kHz band has
            // index 6 of 16 or 3 of 8.
            const int band = c.Library == L3910 ? 6 : 3;
            EXPECT_EQ(value[band], c.Expected);
            EXPECT_EQ(element, c.Library == L3910 ? 16 : 8);
        }
    }
}

// An element of 0 or more asks for one element. The result still lies in the shared buffer, at the
// position of that element.
TEST(HalvikParam, OneElementAddressesItsOwnSlotAndBeyondTheCountNothing) {
    TParamCache cache = FullCache(L3910);
    std::int32_t element = 2;
    std::int32_t slot = -1;
    std::int32_t* value = halvik::MapParam3910("HLGAIN", element, cache, slot);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, &halvik::ElementBuffer()[2]);
    // Element 2 is the third one, hence the chip name with the suffix 3.
    EXPECT_EQ(slot, SlotOf(cache, "HLGAIN3"));
    EXPECT_EQ(element, 2) << "an element asked for stays";

    // Index 4 would be LTH5, which this cache does contain because it was filled for library 3910.
    // The null therefore comes from the count of four in angel4, not from a missing entry.
    element = 4;
    slot = -1;
    EXPECT_EQ(halvik::MapParamAngel4("LTH", element, cache, slot), nullptr)
        << "angel4 has four thresholds";
    EXPECT_EQ(slot, -1);
    // An index beyond the count leaves element as it was, unlike a refused name, which sets it to
    // -2.
    EXPECT_EQ(element, 4);
}

TEST(HalvikParam, FacadeNamesIgnoreCaseButChipNamesDoNot) {
    TParamCache cache = FullCache(L3910);
    std::int32_t element = -1;
    std::int32_t slot = -1;
    ASSERT_NE(halvik::MapParam3910("matrixgain", element, cache, slot), nullptr);
    EXPECT_EQ(slot, SlotOf(cache, "WidebandGain"));

    // Only the cached name changes here. The facade name still matches its row, but the lookup by
    // chip name now finds nothing.
    cache[static_cast<std::size_t>(SlotOf(cache, "WidebandGain"))].Name = "widebandgain";
    element = -1;
    slot = -1;
    EXPECT_EQ(halvik::MapParam3910("MatrixGain", element, cache, slot), nullptr);
    EXPECT_EQ(element, -1) << "a missing chip parameter is not a refusal";
    EXPECT_EQ(slot, -1);
}

// The search for each element goes on from where the last one stopped. LTH1 is found at entry 1,
// the search for LTH2 then runs to the end, and so LTH3 at entry 2 is missed as well.
TEST(HalvikParam, ElementsAreFoundInOneForwardPass) {
    TParamCache cache = {{"LTH2", 12, "", 15, 0}, {"LTH1", 11, "", 15, 0}, {"LTH3", 13, "", 15, 0}};
    auto& buffer = halvik::ElementBuffer();
    // The buffer is shared and keeps its contents between calls, so it is filled with -5 to show
    // which elements the call wrote.
    buffer.assign(4, -5);
    std::int32_t element = -1;
    std::int32_t slot = -1;
    std::int32_t* value = halvik::MapParamAngel4("LTH", element, cache, slot);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(element, 4);
    EXPECT_EQ(value[0], 11);
    EXPECT_EQ(value[1], -5) << "LTH2 stood before LTH1: the old value stays";
    EXPECT_EQ(value[2], -5);
    // The slot is that of the last element found, here LTH1 at entry 1.
    EXPECT_EQ(slot, 1);

    TParamCache empty;
    element = -1;
    EXPECT_NE(halvik::MapParamAngel4("LTH", element, empty, slot), nullptr)
        << "the buffer answers an empty cache";
    EXPECT_EQ(element, 4);
}

TEST(HalvikParam, SerialNumberAndProductIdAnswerFacadeValues) {
    TParamCache cache = FullCache(LAngel4);
    // This is shared state of the library and the answer must be its address, not a copy.
    halvik::SerialNumber = -2147483647;
    std::int32_t element = -1;
    std::int32_t slot = -1;
    // The cache belongs to angel4 and has no entry for the serial number, so the answer cannot
    // depend on it.
    std::int32_t* serial = halvik::MapParam3910("ProductSN", element, cache, slot);
    ASSERT_EQ(serial, &halvik::SerialNumber);
    EXPECT_EQ(element, -1) << "element untouched";
    std::int32_t* product = halvik::MapParamAngel4("ProductID", element, cache, slot);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(*product, 0);
    EXPECT_EQ(element, -1);
    EXPECT_EQ(slot, -1);
    // Library 3910 refuses the name that angel4 has just answered with zero, hence the -2.
    EXPECT_EQ(halvik::MapParam3910("ProductID", element, cache, slot), nullptr);
    EXPECT_EQ(element, -2);
}

// The call returns null and -2 as for a refused name, yet it leaves the band labels in the shared
// detail record, where the caller has to look for them.
TEST(HalvikParam, BandFrequencyLabelsGoToTheDetailRecord) {
    struct Case {
        std::int16_t Library;
        int Count;
        const char* First;
        const char* Last;
    };
    for (const Case& c :
         {Case{L3910, 16, "125Hz", "7500Hz"}, Case{LAngel4, 8, "500Hz", "7000Hz"}}) {
        TParamCache cache = FullCache(c.Library);
        std::int32_t element = -1;
        std::int32_t slot = -1;
        EXPECT_EQ(halvik::MapParam(c.Library, "BEQFR", element, cache, slot), nullptr);
        EXPECT_EQ(element, -2);
        const TPA& detail = halvik::DetailRecord().Record;
        // The count must hold before the labels are indexed. The second case also shows that 8
        // labels replace the 16 left by the first.
        ASSERT_EQ(TPALabelCount(detail), c.Count);
        EXPECT_STREQ(detail.Labels[0], c.First);
        EXPECT_STREQ(detail.Labels[c.Count - 1], c.Last);
    }
}

}  // namespace
