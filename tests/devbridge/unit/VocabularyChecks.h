#pragma once
// Checks the chip families' vocabulary tables share: a name's values read through GetParam,
// the labels GetParamDetail hands out, and a name set through SetParam on one program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "UnInterface.h"

inline bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// n values, element k holding first + k; a single value is handed out in its 16 bits.
inline void ExpectValues(const char* name, std::int32_t n, int first) {
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(devbridge::GetParam(name, &address, &count), 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(count, n);
    for (std::int32_t k = 0; k < n; ++k)
        EXPECT_EQ(n == 1 ? *reinterpret_cast<std::int16_t*>(address) : address[k], first + k)
            << "element " << k;
}

struct TLabelRow {
    int Labels = 0;  // none: the detail keeps the Max it had
    const char* First = nullptr;
    const char* Last = nullptr;
};

// The detail of a name with labels runs from 0 (when minFromZero) to its last label.
inline void ExpectLabels(const TPA& detail, int maxBefore, const TLabelRow& row, bool minFromZero) {
    if (row.Labels == 0) {
        EXPECT_EQ(detail.Max, maxBefore) << "a name without labels leaves the detail as it was";
        return;
    }
    EXPECT_EQ(detail.Max, row.Labels - 1);
    if (minFromZero) {
        EXPECT_EQ(detail.Min, 0);
    }
    ASSERT_EQ(TPALabelCount(detail), row.Labels);
    EXPECT_STREQ(detail.Labels[0], row.First);
    EXPECT_STREQ(detail.Labels[row.Labels - 1], row.Last);
}

// Sets n elements of name on program pg of the left ear, element k to first + k.
inline void SetValues(const char* name, std::int32_t n, int first, int pg) {
    std::vector<TParamRec> records;
    for (std::int32_t k = 0; k < n; ++k)
        records.push_back({name, first + k, n == 1 ? paramIndexScalar : k,
                           static_cast<std::int16_t>(pg), channelLeft});
    ASSERT_EQ(devbridge::SetParam(records), 0);
}
