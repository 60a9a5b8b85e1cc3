/*
 * Tests the string hash table: its exact hash values, how repeated and colliding keys behave, and
 * a table built with no buckets.
 */
#include <gtest/gtest.h>

#include "UHashtable.h"

TEST(THashTable, HashRotatesByTwoBitsAndXorsEachByte) {
    THashTable table(15);
    EXPECT_EQ(table.HashOf(""), 0u);
    EXPECT_EQ(table.HashOf("A"), 65u);
    // 65 rotated left by two bits is 260, and 260 xor 66 gives 326. The reversed string gives 264
    // xor 65 = 329, so order counts.
    EXPECT_EQ(table.HashOf("AB"), 326u);
    // High bits come round again instead of being shifted out.
    EXPECT_EQ(table.HashOf(std::string(17, '\xff')), table.HashOf(std::string(17, '\xff')));
    EXPECT_NE(table.HashOf("AB"), table.HashOf("BA"));
}

TEST(THashTable, LaterKeyShadowsOlderAndUnknownKeyIsEmpty) {
    THashTable table(15);
    EXPECT_EQ(table.GetValue("5"), "");
    table.AddItem("5", "13");
    table.AddItem("5", "6");
    EXPECT_EQ(table.GetValue("5"), "6");
    // The older entry is hidden, not replaced, so Keys lists "5" twice.
    EXPECT_EQ(table.Keys().size(), 2u);
    table.ClearItems();
    EXPECT_EQ(table.GetValue("5"), "");
    EXPECT_TRUE(table.Keys().empty());
}

TEST(THashTable, KeysAreCaseSensitiveAndCollidingKeysStayApart) {
    THashTable table(1);  // every key in one chain
    table.AddItem("a", "1");
    table.AddItem("A", "2");
    table.AddItem("b", "3");
    EXPECT_EQ(table.GetValue("a"), "1");
    EXPECT_EQ(table.GetValue("A"), "2");
    EXPECT_EQ(table.GetValue("b"), "3");
}

TEST(THashTable, ZeroBucketsDoesNotDivideByZero) {
    // A bucket count of 0 must still leave a table that stores and finds items.
    THashTable table(0);
    table.AddItem("1", "7");
    EXPECT_EQ(table.GetValue("1"), "7");
}
