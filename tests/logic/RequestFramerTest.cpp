#include "logiclayer/RequestFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vt::logic::RequestFramer;

namespace {
struct Collected {
    std::vector<std::string> requests;
    std::vector<std::string> notJson;
    int tooLong = 0;
};

Collected feedAll(RequestFramer& framer, const std::vector<std::string>& deliveries) {
    Collected c;
    for (const auto& d : deliveries) {
        framer.feed(d, [&](RequestFramer::Kind kind, std::string_view text) {
            if (kind == RequestFramer::Kind::Request)
                c.requests.emplace_back(text);
            else if (kind == RequestFramer::Kind::NotJson)
                c.notJson.emplace_back(text);
            else
                ++c.tooLong;
        });
    }
    return c;
}
}  // namespace

TEST(RequestFramer, JoinedRequestsAreSplitInOrder) {
    RequestFramer framer;
    auto c = feedAll(
        framer,
        {R"({"action":"a","session":"1","params":[]}{"action":"b","session":"2","params":[]})"});
    ASSERT_EQ(c.requests.size(), 2u);
    EXPECT_EQ(c.requests[0], R"({"action":"a","session":"1","params":[]})");
    EXPECT_EQ(c.requests[1], R"({"action":"b","session":"2","params":[]})");
}

TEST(RequestFramer, BracesAndEscapedQuotesInsideStringsDoNotSplitARequest) {
    RequestFramer framer;
    std::string request = R"({"action":"x","session":"s}{","params":[{"t":"a\"}{\\"}]})";
    auto c = feedAll(framer, {request});
    ASSERT_EQ(c.requests.size(), 1u);
    EXPECT_EQ(c.requests[0], request);
}

TEST(RequestFramer, ARequestOverManyDeliveriesAndCutUtf8ArrivesWhole) {
    std::string request = R"({"action":"x","session":"会话","params":[{"name":"张三}{"}]})";
    // Every cut position, including inside the three-byte characters, as three deliveries.
    for (std::size_t a = 1; a + 1 < request.size(); ++a) {
        RequestFramer framer;
        std::size_t b = a + (request.size() - a) / 2;
        auto c =
            feedAll(framer, {request.substr(0, a), request.substr(a, b - a), request.substr(b)});
        ASSERT_EQ(c.requests.size(), 1u) << "cut at " << a << "," << b;
        EXPECT_EQ(c.requests[0], request);
        EXPECT_TRUE(c.notJson.empty());
    }
}

TEST(RequestFramer, StrayBytesAreReportedAndTheNextRequestStillArrives) {
    RequestFramer framer;
    auto c = feedAll(framer, {"hello \r\n", R"(  {"action":"a","session":"1","params":[]} junk)"});
    ASSERT_EQ(c.requests.size(), 1u);
    ASSERT_EQ(c.notJson.size(), 2u);
    EXPECT_EQ(c.notJson[0], "hello");
    EXPECT_EQ(c.notJson[1], "junk");
}

TEST(RequestFramer, AnUnterminatedObjectIsGivenUpAtTheLimitSoLaterRequestsArrive) {
    RequestFramer framer(64);
    auto c = feedAll(framer, {R"({"action":"a","session":"unterminated)" + std::string(100, 'x'),
                              R"({"action":"b","session":"2","params":[]})"});
    EXPECT_EQ(c.tooLong, 1);
    ASSERT_EQ(c.requests.size(), 1u);
    EXPECT_EQ(c.requests[0], R"({"action":"b","session":"2","params":[]})");
}
