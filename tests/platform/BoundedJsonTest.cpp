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

// The value is built member by member outside the library's reader: it must come out as the
// library's own parse, in member order, key repeats and numbers of every kind, in both object
// kinds.
TEST(BoundedJsonTest, BuildsTheSameValueAsTheLibrary) {
    for (const char* text :
         {R"({"a":1,"b":2,"a":3})", R"({"a":{"x":1},"b":[],"a":[2,{}]})",
          R"([[],[{}],{"":1},[[[]]]])", R"({"z":{"y":{"x":[1,{"w":null}]}},"a":0})",
          R"({"u":18446744073709551615,"i":-5,"f":1.5e-3,"z":-0.0,"t":true})",
          R"({"k":"\u00e9\ud83d\ude00","\"":"\n"})", " [ 1 , \"s\" ] ", "2"}) {
        EXPECT_EQ(vt::json::parseBounded(text)->dump(), nlohmann::ordered_json::parse(text).dump())
            << text;
        EXPECT_EQ(vt::json::parseBounded<nlohmann::json>(text)->dump(),
                  nlohmann::json::parse(text).dump())
            << text;
    }
}

}  // namespace
