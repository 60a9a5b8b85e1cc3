/*
 * Checks how RequestFramer turns text that arrives in arbitrary pieces into whole JSON objects,
 * and what it reports for the rest. feedAll passes the deliveries in order to one framer, and its
 * callback sorts the events into a Collected that the tests compare. Input left open in one feed
 * call carries over into the next, so the order of deliveries matters and independent cases start
 * with a new framer. Several tests put a plain request after refused or broken input to show that
 * later requests still arrive.
 */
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
    int tooDeep = 0;
    int unfinished = 0;
};

Collected feedAll(RequestFramer& framer, const std::vector<std::string>& deliveries) {
    Collected c;
    for (const auto& d : deliveries) {
        // The text is copied into owned strings, so the results do not depend on how long the view
        // stays valid. A kind that is none of the four named ones counts as unfinished.
        framer.feed(d, [&](RequestFramer::Kind kind, std::string_view text) {
            if (kind == RequestFramer::Kind::Request)
                c.requests.emplace_back(text);
            else if (kind == RequestFramer::Kind::NotJson)
                c.notJson.emplace_back(text);
            else if (kind == RequestFramer::Kind::TooLong)
                ++c.tooLong;
            else if (kind == RequestFramer::Kind::TooDeep)
                ++c.tooDeep;
            else
                ++c.unfinished;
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
    // The last string ends in an escaped backslash, so the quote behind it does close the string,
    // while the escaped quote before it does not.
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
        // Halves what is left. At least two bytes remain in each round, so none of the three
        // pieces is empty.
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
    // Stray text is reported without the blanks around it, and the blanks before the object are
    // not reported.
    auto c = feedAll(framer, {"hello \r\n", R"(  {"action":"a","session":"1","params":[]} junk)"});
    ASSERT_EQ(c.requests.size(), 1u);
    ASSERT_EQ(c.notJson.size(), 2u);
    EXPECT_EQ(c.notJson[0], "hello");
    EXPECT_EQ(c.notJson[1], "junk");
}

TEST(RequestFramer, AnUnterminatedObjectIsGivenUpAtTheLimitSoLaterRequestsArrive) {
    // The first delivery has 137 bytes, more than the limit of 64; the second request has 40 and
    // fits.
    RequestFramer framer(64);
    auto c = feedAll(framer, {R"({"action":"a","session":"unterminated)" + std::string(100, 'x'),
                              R"({"action":"b","session":"2","params":[]})"});
    EXPECT_EQ(c.tooLong, 1);
    ASSERT_EQ(c.requests.size(), 1u);
    EXPECT_EQ(c.requests[0], R"({"action":"b","session":"2","params":[]})");
}

const std::string kNext = R"({"action":"getSysInfo","session":"next","params":[]})";

TEST(RequestFramer, DeepNestingIsRefusedBeforeAnyReaderSeesIt) {
    const std::string deep = R"({"action":"getSysInfo","session":"t","params":)" +
                             std::string(5000, '[') + std::string(5000, ']') + "}";
    // In one delivery with the next request, and cut into pieces.
    for (std::size_t piece : {deep.size() + kNext.size(), std::size_t{700}}) {
        RequestFramer framer;
        std::string all = deep + kNext;
        std::vector<std::string> deliveries;
        for (std::size_t at = 0; at < all.size(); at += piece)
            deliveries.push_back(all.substr(at, piece));
        auto c = feedAll(framer, deliveries);
        EXPECT_EQ(c.tooDeep, 1) << piece;
        EXPECT_EQ(c.requests, std::vector<std::string>{kNext}) << piece;
        EXPECT_TRUE(c.notJson.empty()) << piece;
    }
    // Exactly at the bound is a request.
    RequestFramer framer(1024, 4);
    // The first object nests four deep, as {, [, [ and {, which is the bound; the second has one
    // more [ and is refused.
    auto c = feedAll(framer, {R"({"a":[[{"b":1}]]})", R"({"a":[[[{"b":1}]]]})"});
    EXPECT_EQ(c.requests, std::vector<std::string>{R"({"a":[[{"b":1}]]})"});
    EXPECT_EQ(c.tooDeep, 1);
}

TEST(RequestFramer, ABrokenPieceIsDroppedWhenTheNextWholeRequestArrives) {
    for (std::string broken : {std::string(R"({"action":"getSysInfo","session":"t","params":[)"),
                               std::string("{"), std::string(R"({"params":[}  )"),
                               std::string(R"({"action":"x","session":"t","params":[{"s":"open)"),
                               std::string(300, '[')}) {
        RequestFramer framer;
        // The broken piece is reported once, and the doubled delivery shows that splitting works
        // normally afterwards.
        auto c = feedAll(framer, {broken, kNext, kNext + kNext});
        EXPECT_EQ(c.unfinished, 1) << broken;
        EXPECT_EQ(c.requests, (std::vector<std::string>{kNext, kNext, kNext})) << broken;
    }
    // A continuation is joined, even one that is an object of its own or starts a new line.
    for (std::vector<std::string> pieces :
         {std::vector<std::string>{R"({"action":"x","session":"s","params":[)", R"({"channel":0})",
                                   "]}"},
          std::vector<std::string>{R"({"action":"x","session":"s","params":[)",
                                   R"({"action":"y"}]})"},
          std::vector<std::string>{R"({"action":"x","session":"s","params":[)",
                                   "\n" + kNext + "]}"}}) {
        // In the second and third case the inner object is followed by the closers of the open
        // array and object. A delivery that is nothing but a whole request would drop the piece,
        // as above.
        RequestFramer framer;
        auto c = feedAll(framer, pieces);
        EXPECT_EQ(c.unfinished, 0) << pieces[1];
        ASSERT_EQ(c.requests.size(), 1u) << pieces[1];
        EXPECT_EQ(c.requests[0].substr(0, 10), pieces[0].substr(0, 10));
    }
}

TEST(RequestFramer, NothingInsideARequestThatWasGivenUpRuns) {
    const std::string smuggled = R"({"action":"getSysInfo","session":"SMUGGLED","params":[]})";
    // Longer than the limit of 4096 by itself, so the outer text is given up before the inner
    // request arrives.
    const std::string pad = R"({"pad":")" + std::string(5000, 'p') + R"("})";
    for (std::string outer :
         {"[" + pad + "," + smuggled + "]",
          R"({"action":"x","session":"s","params":[)" + pad + "," + smuggled + "]}",
          R"({"a":")" + std::string(5000, 'q') + R"(\"}{","b":)" + smuggled + "}"}) {
        // In pieces of 1000 or 333 bytes the limit is passed in the fifth or the thirteenth
        // delivery, and what follows must still be skipped up to the end of the outer text.
        for (std::size_t piece : {outer.size(), std::size_t{1000}, std::size_t{333}}) {
            RequestFramer framer(4096);
            std::vector<std::string> deliveries;
            for (std::size_t at = 0; at < outer.size(); at += piece)
                deliveries.push_back(outer.substr(at, piece));
            deliveries.push_back(kNext);
            auto c = feedAll(framer, deliveries);
            EXPECT_EQ(c.tooLong, 1) << piece;
            EXPECT_EQ(c.requests, std::vector<std::string>{kNext})
                << outer.substr(0, 40) << " " << piece;
        }
    }
}

TEST(RequestFramer, ATopLevelArrayIsNotARequest) {
    RequestFramer framer;
    const std::string array = "[" + kNext + "]";
    // The array is reported whole, and the request right behind it still arrives. In the second
    // array the ] inside a string closes nothing.
    auto c = feedAll(framer, {array + kNext, "[[1,\"]\"],{\"x\":[]}]"});
    EXPECT_EQ(c.requests, std::vector<std::string>{kNext});
    EXPECT_EQ(c.notJson, (std::vector<std::string>{array, "[[1,\"]\"],{\"x\":[]}]"}));
}
