// Peer messages on the wire: the text form, the split into datagrams and the reassembly.
#include <gtest/gtest.h>

#include "RemoteTestSupport.h"
#include "logiclayer/NMUDP.h"
#include "logiclayer/unPTPClient.h"
#include "logiclayer/unPublicLibrary.h"
#include "testsupport/TestSupport.h"

using vt::logic::Json;
using vt::logic::PeerReassembler;

namespace {

// The alphabet repeats every 26 bytes and 1408 is not a multiple of 26, so neighbouring pieces
// start on different letters ('a', 'e', 'i') and a swap or loss changes the joined text.
std::string Text(std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

// 3 bytes a character: 1408-byte pieces cut characters in two.
std::string Chinese(std::size_t characters) {
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) text += (i % 2) ? "听" : "力";
    return text;
}

// Feeds the pieces in order from one sender and returns the message they complete, or nothing. It
// goes on after a message is complete, so a second delivery is noticed.
std::optional<std::string> FeedAll(PeerReassembler& r, const std::vector<std::string>& datagrams,
                                   int port = 4000) {
    std::optional<std::string> message;
    for (const auto& d : datagrams) {
        auto got = r.Feed(d, "127.0.0.1", port);
        if (got) {
            EXPECT_FALSE(message) << "two messages from one text";
            message = got;
        }
    }
    return message;
}

TEST(PeerFragment, TextsSplitIntoNumberedPiecesAndComeBackWhole) {
    struct Case {
        std::string text;
        std::vector<std::size_t> sizes;
        std::vector<std::string> prefixes;
    };
    // A piece carries up to 1408 bytes of text. A numbered piece adds three digits (1411) and the
    // last one adds "&!%" as well, so 1409 bytes become 1411 and 1 + 6 = 7. The Chinese text has 8
    // + 3000 + 2 = 3010 bytes, which leaves 194 + 6 = 200 for its third piece.
    const Case cases[] = {
        {Text(1408), {1408}, {"abc"}},
        {Text(1409), {1411, 7}, {"001", "&!%002"}},
        {Text(2816), {1411, 1414}, {"001", "&!%002"}},
        {Text(4225), {1411, 1411, 1411, 7}, {"001", "002", "003", "&!%004"}},
        {"{\"msg\":\"" + Chinese(1000) + "\"}", {1411, 1411, 200}, {"001", "002", "&!%003"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        auto datagrams = vt::logic::SplitPeerText(c.text);
        // Must stop the test on a mismatch, since the loop below indexes sizes and prefixes by
        // datagram.
        ASSERT_EQ(datagrams.size(), c.sizes.size());
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            EXPECT_EQ(datagrams[i].size(), c.sizes[i]);
            EXPECT_EQ(datagrams[i].substr(0, c.prefixes[i].size()), c.prefixes[i]);
            EXPECT_LE(datagrams[i].size(), TNMUDP::MaxSendBytes);
        }
        PeerReassembler r;
        EXPECT_EQ(FeedAll(r, datagrams), c.text);
        EXPECT_EQ(r.InProgress(), 0u) << "the buffer is cleared after use";
    }
    // Parsing the Chinese case shows that characters cut between two pieces are valid again once
    // joined.
    auto chinese = vt::logic::ParsePeerMessage(cases[4].text);
    ASSERT_TRUE(chinese);
    EXPECT_EQ((*chinese)["msg"], Chinese(1000));
}

TEST(PeerFragment, NineHundredNinetyNinePiecesAreTheMost) {
    // Three digits end at 999. FormatSeqNo pads but does not cut (1234 stays four digits), so the
    // split itself has to refuse a longer text, which it does by returning no pieces.
    EXPECT_EQ(vt::logic::SplitPeerText(Text(999 * 1408)).size(), 999u);
    EXPECT_EQ(vt::logic::SplitPeerText(Text(999 * 1408)).back().substr(0, 6), "&!%999");
    EXPECT_TRUE(vt::logic::SplitPeerText(Text(999 * 1408 + 1)).empty());
    EXPECT_EQ(vt::logic::FormatSeqNo(7, 3), "007");
    EXPECT_EQ(vt::logic::FormatSeqNo(1234, 3), "1234");
}

TEST(PeerReassembly, AFirstPieceInMidMessageStartsAgain) {
    auto a = vt::logic::SplitPeerText(Text(4225));
    // 3000 bytes make three pieces, the first of them numbered 001.
    auto b = vt::logic::SplitPeerText(std::string(3000, 'z'));
    PeerReassembler r;
    EXPECT_FALSE(r.Feed(a[0], "127.0.0.1", 4000));
    EXPECT_FALSE(r.Feed(a[1], "127.0.0.1", 4000));
    // The new 001 throws away the two pieces of the first text that were already held for this
    // sender.
    EXPECT_EQ(FeedAll(r, b), std::string(3000, 'z'));
    EXPECT_FALSE(r.Feed(a[3], "127.0.0.1", 4000)) << "the rest of the abandoned message";
}

TEST(PeerReassembly, ARepeatedOrStrayLastPieceDeliversNothing) {
    auto pieces = vt::logic::SplitPeerText(Text(2816));
    PeerReassembler r;
    // A last piece counts only after the pieces before it; alone it neither completes nor starts a
    // message.
    EXPECT_FALSE(r.Feed(pieces[1], "127.0.0.1", 4000)) << "no message in progress";
    EXPECT_EQ(FeedAll(r, pieces), Text(2816));
    EXPECT_FALSE(r.Feed(pieces[1], "127.0.0.1", 4000)) << "the same last piece again";
}

TEST(PeerReassembly, ALostMiddlePieceLosesTheMessageButNotTheNext) {
    auto pieces = vt::logic::SplitPeerText(Text(4225));
    PeerReassembler r;
    // Piece 003 does not follow 001, so the message is given up there and the last piece finds
    // nothing to complete. The next 001 starts afresh.
    for (int i : {0, 2, 3}) EXPECT_FALSE(r.Feed(pieces[i], "127.0.0.1", 4000)) << i;
    EXPECT_EQ(FeedAll(r, pieces), Text(4225));
}

TEST(PeerReassembly, TwoSendersPiecesNeverMix) {
    // The two texts differ in content and length (four pieces and three), so a piece filed under
    // the wrong sender would show in either result.
    auto a = vt::logic::SplitPeerText(Text(4225));
    auto b = vt::logic::SplitPeerText(std::string(2900, 'z'));
    PeerReassembler r;
    // Same address, other port: another sender.
    EXPECT_FALSE(r.Feed(a[0], "127.0.0.1", 4000));
    EXPECT_FALSE(r.Feed(b[0], "127.0.0.1", 4001));
    EXPECT_FALSE(r.Feed(a[1], "127.0.0.1", 4000));
    EXPECT_FALSE(r.Feed(b[1], "127.0.0.1", 4001));
    EXPECT_FALSE(r.Feed(a[2], "127.0.0.1", 4000));
    EXPECT_EQ(r.Feed(b[2], "127.0.0.1", 4001), std::string(2900, 'z'));
    // This one shares its port with the first sender but not its address; both parts together
    // identify a sender.
    EXPECT_FALSE(r.Feed(b[2], "127.0.0.2", 4000)) << "a last piece from a third sender";
    EXPECT_EQ(r.Feed(a[3], "127.0.0.1", 4000), Text(4225));
}

TEST(PeerReassembly, LongDatagramsWithoutANumberAreDropped) {
    PeerReassembler r;
    // As long as a numbered piece (1411 bytes), but its first three characters are not all digits.
    EXPECT_FALSE(r.Feed("x01" + Text(1408), "127.0.0.1", 4000));
    // It has the mark of a last piece, but what follows the mark is not a number.
    EXPECT_FALSE(r.Feed("&!%0x2" + Text(10), "127.0.0.1", 4000));
    // A short text without a mark is a whole message and is delivered at once.
    EXPECT_EQ(r.Feed("{\"action\":\"heartbeat\"}", "127.0.0.1", 4000),
              "{\"action\":\"heartbeat\"}");
    EXPECT_EQ(r.InProgress(), 0u);
}

TEST(PeerReassembly, SendersInProgressStayBounded) {
    PeerReassembler r;
    std::string first = "001" + Text(1408);
    // Each port counts as a sender with an unfinished message, so 100 of them press against the
    // limit.
    for (int port = 1; port <= 100; ++port) r.Feed(first, "127.0.0.1", port);
    EXPECT_EQ(r.InProgress(), PeerReassembler::MaxSenders);
    // The most recent sender is still there.
    EXPECT_EQ(r.Feed("&!%002x", "127.0.0.1", 100), Text(1408) + "x");
}

TEST(PeerMessage, TextFormEscapesOnlyQuotesBackslashesSlashesAndControls) {
    struct Case {
        Json message;
        std::string text;
    };
    const Case cases[] = {
        {{{"action", "talk"}, {"msg", "a/b \"c\" \\d"}},
         R"({"action":"talk","msg":"a\/b \"c\" \\d"})"},
        {{{"msg", "听力"}, {"check", 0}, {"success", true}},
         "{\"msg\":\"听力\",\"check\":0,\"success\":true}"},
        {{{"msg", std::string("a\0b\n", 4)}}, R"({"msg":"a\u0000b\u000a"})"},
        {{{"users", Json::array({Json{{"VCode", "A1"}, {"port", 5}}})}, {"x", nullptr}},
         R"({"users":[{"VCode":"A1","port":5}],"x":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vt::logic::PeerMessageText(c.message), c.text);
        EXPECT_EQ(vt::logic::ParsePeerMessage(c.text), c.message) << c.text;
    }
    // A peer message must be a complete JSON object; a list or a cut-off text gives nothing.
    EXPECT_FALSE(vt::logic::ParsePeerMessage("[1,2]"));
    EXPECT_FALSE(vt::logic::ParsePeerMessage("{\"action\":"));
}

TEST(PeerSend, ATextBeyondTheFramingIsNotSentAndSaysSo) {
    vt::test::TempDir dir;
    SetLogFile(dir / "log.txt");
    vt::EventLoop loop;
    TNMUDP receiver(loop);
    // Port 0 lets the system pick a free port, which BoundPort then reports.
    receiver.SetLocalPort(0);
    int received = 0;
    receiver.OnDataReceived = [&](TNMUDP&, std::int32_t, const std::string&, std::int32_t) {
        ++received;
    };
    TNMUDP sender(loop);
    sender.RemoteHost = "127.0.0.1";
    sender.RemotePort = receiver.BoundPort();
    // One byte more than 999 pieces can hold, so nothing may reach the receiver.
    EXPECT_FALSE(vt::logic::SendPeerText(sender, Text(999 * 1408 + 1)));
    EXPECT_NE(vt::test::readFile(dir / "log.txt").find("more than 999 fragments"),
              std::string::npos);
    EXPECT_TRUE(vt::logic::SendPeerText(sender, Text(3000)));
    EXPECT_TRUE(vt::test::pumpUntil(loop, [&] { return received == 3; }));
    // Keeps the loop running a little longer, so that a datagram too many would still be counted.
    vt::test::pumpFor(loop, std::chrono::milliseconds(50));
    EXPECT_EQ(received, 3);
    // The log path belongs to the process, so it is unset before the temporary folder goes.
    SetLogFile({});
}

}  // namespace
