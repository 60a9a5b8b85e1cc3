/*
 * Exercises process-wide library services through their effects on disk and their return values:
 * log files that stay within a size bound, a memo bounded by lines and bytes, conversion of codes,
 * texts and numbers, and the lenient reader of parameter names. The log path, the log limit and
 * the clock are global, so each test that changes one sets it back before it ends. The log tests
 * write into a temporary folder and read the files back.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "logiclayer/TMemo.h"
#include "logiclayer/unLog.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/Clock.h"
#include "testsupport/TestSupport.h"

namespace {

// Wall time stays at the given instant, so a logged time can be compared as text; the steady time
// stays at its epoch, so no time seems to pass.
class FixedClock final : public vt::Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point when) : when_(when) {}
    std::chrono::steady_clock::time_point now() const override { return {}; }
    std::chrono::system_clock::time_point wallNow() const override { return when_; }

private:
    std::chrono::system_clock::time_point when_;
};

// Builds 5 January 2026 in local time: tm_year counts from 1900 and tm_mon from 0. With tm_isdst
// at -1, mktime itself decides about summer time; the milliseconds are added afterwards because
// std::tm has no field for them.
std::chrono::system_clock::time_point localTime(int h, int m, int s, int ms) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

TEST(WriteLog, AppendsAnEmptyLineThenTheTimeAndTheTextWithCrLf) {
    vt::test::TempDir dir;
    SetLogFile(dir / "log.txt");
    FixedClock clock(localTime(9, 5, 7, 42));
    vt::setClock(&clock);
    WriteLog(" x");
    WriteLog(" 接收：{}");
    // The clock is a local of this test, so the global pointer has to be cleared before it goes
    // out of scope.
    vt::setClock(nullptr);
    SetLogFile({});
    // The line break at the start of an entry gives the empty line between two entries. 42 ms is
    // padded to 042, and the braces come out as written because the text is not taken as a format.
    EXPECT_EQ(vt::test::readFile(dir / "log.txt"),
              "\r\n09:05:07:042 x\r\n\r\n09:05:07:042 接收：{}\r\n");
}

TEST(WriteLog, AnUnwritableLogRaisesInTheCaller) {
    SetLogFile("/nonexistent-folder/log.txt");
    EXPECT_THROW(WriteLog("x"), std::runtime_error);
    SetLogFile({});
}

TEST(WriteLog, AFloodKeepsTheLogAndItsOlderPartWithinTheBound) {
    vt::test::TempDir dir;
    const auto file = dir / "log.txt";
    SetLogFile(file);
    SetLogFileLimit(4096);
    // Each text has at least 90 bytes, so over 1.8 MB passes through a 4096-byte bound and the
    // file must be turned over many times.
    for (int i = 0; i < 20000; ++i)
        WriteLog(" request " + std::to_string(i) + std::string(80, '.'));
    EXPECT_LE(std::filesystem::file_size(file), 4096u);
    EXPECT_LE(std::filesystem::file_size(dir / "log.old.txt"), 4096u);
    // The newest entry must be in the current file, not in the older part; the dot after the
    // number keeps a longer number from matching.
    EXPECT_NE(vt::test::readFile(file).find(" request 19999."), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2)
        << "one older file, no more";

    WriteLog(std::string(10000, 'x'));
    EXPECT_LE(std::filesystem::file_size(file), 4096u) << "a longer line is cut to the bound";

    // A log deleted while open is begun again; starting afresh removes both parts.
    std::filesystem::remove(file);
    WriteLog(" again");
    EXPECT_NE(vt::test::readFile(file).find(" again"), std::string::npos);
    StartLogFileAfresh(file);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(dir / "log.old.txt"));

    // The remote-fitting log keeps the same bound.
    TGameLogFile remote(dir.path());
    for (int i = 0; i < 2000; ++i) remote.WriteLine("peer line " + std::to_string(i));
    EXPECT_LE(std::filesystem::file_size(dir / "remote.log"), 4096u);
    EXPECT_LE(std::filesystem::file_size(dir / "remote.old.log"), 4096u);
    // The limit is global and also bounded the remote log above, so later tests need the default
    // back.
    SetLogFileLimit(DefaultLogFileLimit);
    SetLogFile({});
}

TEST(Memo, KeepsTheLatestLinesWithinItsBytes) {
    TMemo memo(1000, 16384, 64 * 1024);
    for (int i = 0; i < 750; ++i) memo.Add(std::to_string(i) + std::string(20000, 'r'));
    EXPECT_LE(memo.Bytes(), 64u * 1024);
    ASSERT_FALSE(memo.Lines().empty());
    // The start of the newest line survives, so a line that is shortened loses its end.
    EXPECT_EQ(memo.Lines().back().substr(0, 4), "749r");
    std::size_t total = 0;
    for (const auto& line : memo.Lines()) total += line.size();
    EXPECT_EQ(total, memo.Bytes());
    // 2000 lines of 5 bytes make 10000 bytes, far below 65536, so here the line bound is what
    // drops lines.
    for (int i = 0; i < 2000; ++i) memo.Add("short");
    EXPECT_EQ(memo.Lines().size(), 1000u) << "the line bound still holds";
}

TEST(MapChipResult, FacadeCodesBecomeReplyErrorCodes) {
    // The codes are not shifted evenly: -1 and 3 share 2, 20 becomes 4, and 7 passes unchanged.
    const std::pair<std::int16_t, std::int32_t> cases[] = {{-1, 2}, {0, -1}, {1, 0}, {2, 1},
                                                           {3, 2},  {20, 4}, {7, 7}};
    for (auto [code, errCode] : cases) EXPECT_EQ(MapChipResult(code), errCode) << code;
}

TEST(Utf8ToCodePage, DecodesLikeTheDesktopAndConvertsToTheCodePage) {
    EXPECT_EQ(Utf8ToCodePage("plain text", "GBK"), "plain text");
    EXPECT_EQ(Utf8ToCodePage("\xE4\xB8\xAD", "GBK"), "\xD6\xD0") << "中 in code page 936";
    // The missing byte counts as 0: C3 gives the bits 3 << 6 = 0xC0, which is written again as C3
    // 80.
    EXPECT_EQ(Utf8ToCodePage("ab\xC3", "UTF-8"), "ab\xC3\x80")
        << "a cut sequence takes 0 bytes: U+00C0";
    EXPECT_EQ(Utf8ToCodePage("ab\0cd", "UTF-8"), "ab");
    // The explicit length of 5 carries the NUL and "cd" into the call, so the conversion itself
    // has to stop there.
    EXPECT_EQ(Utf8ToCodePage(std::string("ab\0cd", 5), "UTF-8"), "ab") << "stops at NUL";
    EXPECT_EQ(Utf8ToCodePage("\xE2\x82\xAC", "ISO-8859-1"), "?") << "no euro sign in Latin-1";
    EXPECT_EQ(Utf8ToCodePage("\xF0\x9F\x98\x80!", "UTF-8"), "\xF0\x9F\x98\x80!")
        << "a four-byte character stays whole";
}

// Truncation goes towards zero and only a fraction of +0.5 or more adds one, so negative numbers
// never move away from zero: -2.7 becomes -2.
TEST(RoundHalfUp, TruncatesThenAddsOneFromAHalf) {
    EXPECT_EQ(RoundHalfUp(2.5), 3);
    EXPECT_EQ(RoundHalfUp(2.49), 2);
    EXPECT_EQ(RoundHalfUp(-2.5), -2);
    EXPECT_EQ(RoundHalfUp(-2.7), -2);
    EXPECT_EQ(RoundHalfUp(0.5), 1);
}

TEST(ParamConfig, TheShippedFileHoldsBothNameSetsInOrder) {
    auto records = vt::logic::ReadParamConfigFile(vt::test::binDir() / "LogicLayer" / "config");
    ASSERT_EQ(records.size(), 2u);
    auto bas = vt::logic::ReadLenientNameSet(records[0].value, "BasPARAM");
    auto con = vt::logic::ReadLenientNameSet(records[1].value, "ConPARAM");
    EXPECT_EQ(bas.size(), 37u);
    EXPECT_EQ(con.size(), 46u);
    EXPECT_EQ(bas.begin().key(), "Crossover");
    EXPECT_EQ((--con.end()).key(), "TessilonSensitivity");
}

TEST(ParamConfig, LenientTextsAreReadAndBrokenOnesRaise) {
    // Only the names matter: a missing value, a number and a nested object all become null. A
    // comment and either kind of quote are accepted.
    auto names = vt::logic::ReadLenientNameSet("/* c */ {'K':{'a':, \"b\": 1, 'c':{'x':2}}}", "K");
    EXPECT_EQ(names, (vt::logic::Json{{"a", nullptr}, {"b", nullptr}, {"c", nullptr}}));
    // In order: an outer brace left open, a comment left open, a missing colon, the wanted set
    // absent, and text after the end.
    for (const char* broken :
         {"{'K':{'a':}", "/* open {'K':{}}", "{'K':{'a' 1}}", "{'L':{}}", "{'K':{}} tail"}) {
        EXPECT_THROW(vt::logic::ReadLenientNameSet(broken, "K"), LoadParamConfigError) << broken;
    }
}

TEST(ParamConfig, AMissingFileOrRecordRaises) {
    vt::test::TempDir dir;
    EXPECT_THROW(vt::logic::ReadParamConfigFile(dir / "config"), LoadParamConfigError);
    vt::test::writeFile(dir / "config", "something else\n");
    EXPECT_THROW(vt::logic::ReadParamConfigFile(dir / "config"), LoadParamConfigError);
}

}  // namespace
