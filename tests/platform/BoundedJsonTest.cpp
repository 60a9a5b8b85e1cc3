#include "platform/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nested(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + "1" +
           std::string(static_cast<std::size_t>(levels), ']');
}

// A value at the bound is kept whole; one level more is refused without building it, however
// deep the rest goes (a deep text used to overflow the stack when copied or written).
TEST(BoundedJsonTest, RefusesNestingPastTheBound) {
    const auto atBound = vt::json::parseBounded(nested(vt::json::kMaxDepth));
    ASSERT_TRUE(atBound.has_value());
    EXPECT_EQ(atBound->dump(), nested(vt::json::kMaxDepth));
    EXPECT_FALSE(vt::json::parseBounded(nested(vt::json::kMaxDepth + 1)).has_value());
    EXPECT_FALSE(vt::json::parseBounded(nested(600000)).has_value());
    EXPECT_FALSE(vt::json::parseBounded(R"({"a":)" + nested(600000) + "}").has_value());
}

TEST(BoundedJsonTest, RefusesWhatIsNotJson) {
    for (const char* text : {"", "{", R"({"a":1,})", "[1] trailing", "\xff"})
        EXPECT_FALSE(vt::json::parseBounded(text).has_value()) << text;
}

TEST(BoundedJsonTest, KeepsMemberOrderAndScalars) {
    const auto value = vt::json::parseBounded(R"({"b":1,"a":[true,null,"x"]})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), R"({"b":1,"a":[true,null,"x"]})");
    EXPECT_EQ(vt::json::parseBounded<nlohmann::json>("2", 1)->get<int>(), 2);
}

}  // namespace
