// vtfront's one-line replies: each ear's outcome and the figures a person looks for.
#include <gtest/gtest.h>

#include "vtfront/ReplySummary.h"

namespace {

using vt::front::summarizeReply;
using vt::logic::Json;

// The expected lines carry the rules: channel 0 is L and 1 is R, an entry without a channel gets
// no ear letter, and success given as the string "true" counts as ok. BEQGain holds 12, 18, 11, 15
// and 18, hence [5] for the count and 11..18 for the lowest and highest value.
TEST(ReplySummary, ShowsEachEarsOutcomeAndFigures) {
    struct Case {
        const char* reply;
        const char* line;
    } cases[] = {
        {R"({"result":[{"channel":0,"success":true,"programNo":1},{"channel":1,"success":false,"errCode":3}],"session":"1","action":"detectRead"})",
         "detectRead         L ok programNo=1 | R FAILED 3"},
        // Band tables as count and range, named groups flattened, programs in brackets.
        {R"({"result":[{"channel":0,"success":true,"BasicPA":[{"MatrixGain":16,"BEQGain":{"0":12,"1":18,"2":11,"3":15,"4":18},"program":1}],"ConfigPA":{"ProductID":1220}}],"action":"get"})",
         "get                L ok BasicPA(MatrixGain=16 BEQGain=[5] 11..18 program=1) "
         "ProductID=1220"},
        {R"({"result":[{"success":"true"}],"session":"r","action":"exportData"})",
         "exportData         ok"},
        {R"({"result":{"success":false},"action":"print"})", "print              FAILED"},
        {R"({"result":true,"action":"kill"})", "kill               true"},
        {R"({"error":"4","session":"x","action":"nosuch"})", "nosuch             error=4"},
    };
    for (const auto& c : cases) EXPECT_EQ(summarizeReply(Json::parse(c.reply)), c.line) << c.reply;
}

TEST(ReplySummary, LongRepliesAreCutOnACharacterBoundary) {
    std::string chinese;
    // Each of the two characters takes three bytes in UTF-8, so the name has 600 bytes, well over
    // the 220 allowed below.
    for (int i = 0; i < 100; ++i) chinese += "听力";
    for (const Json& reply :
         {Json{{"action", "a"}, {"result", {{"name", chinese}}}},
          Json{{"action", "a"},
               {"result", {{"n1", 1}, {"name", std::string(300, 'x')}, {"z", chinese}}}}}) {
        std::string line = summarizeReply(reply);
        EXPECT_LE(line.size(), 220u);
        // dump() throws on a string that is not valid UTF-8, so a character cut in half shows
        // here.
        EXPECT_NO_THROW((void)Json(line).dump()) << "cut inside a character";
    }
}

}  // namespace
