#pragma once
// Shared checks of the outside families' tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "UBasicClass.h"
#include "UnInterface.h"

namespace vt::test {

// One row of a vocabulary table: what GetParam answers and what GetParamDetail leaves.
// labels -1: the name has no labels and must leave Detail as the previous call left it.
struct VocabularyRow {
    const char* name;
    std::int32_t count;  // GetParam's count (-2 for names answered as unknown)
    std::int32_t max, min;
    std::int32_t labels;
    const char* first = nullptr;
    const char* last = nullptr;
    bool addressed = true;  // unknown names (count -2) never are
};

inline std::string labelAt(const TPA& pa, std::int32_t i) {
    return pa.Labels[i];
}

inline void checkVocabulary(TChipOperation& op, const std::vector<VocabularyRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        void* address = nullptr;
        std::int32_t count = 0;
        ASSERT_EQ(op.GetParam(row.name, address, count), 0);
        EXPECT_EQ(count, row.count);
        EXPECT_EQ(address != nullptr, row.addressed && row.count != -2);
        // A sentinel detail first, so "unchanged" shows.
        TPA* sentinel = nullptr;
        op.GetParamDetail("MatrixGain", sentinel);
        TPA* detail = nullptr;
        op.GetParamDetail(row.name, detail);
        ASSERT_NE(detail, nullptr);
        if (row.labels < 0) {
            EXPECT_EQ(detail->Max, 47);
            EXPECT_EQ(TPALabelCount(*detail), 48);
            continue;
        }
        EXPECT_EQ(TPALabelCount(*detail), row.labels);
        EXPECT_EQ(detail->Max, row.max);
        EXPECT_EQ(detail->Min, row.min);
        if (row.first) {
            EXPECT_EQ(labelAt(*detail, 0), row.first);
        }
        if (row.last) {
            EXPECT_EQ(labelAt(*detail, row.labels - 1), row.last);
        }
    }
}

// Resets the facade's library state and sets the programming-box type the families read.
inline void facadeWithInterface(std::int32_t type) {
    devbridge::ResetFacade();
    devbridge::Facade().InterfaceType = type;
}

inline std::int16_t int16At(void* address) {
    std::int16_t v;
    std::memcpy(&v, address, 2);
    return v;
}

inline std::int32_t int32At(void* address) {
    std::int32_t v;
    std::memcpy(&v, address, 4);
    return v;
}

// A record array for the guided-gain operations, with record 0 naming program and side.
inline std::vector<TParamRec> gainRecords(std::size_t n, std::int16_t pg) {
    std::vector<TParamRec> r(n, TParamRec{nullptr, 0, 0, 0, 0});
    r[0].Pg = pg;
    return r;
}

}  // namespace vt::test
