/*
 * Checks how DebugLog builds its path, stamps its lines, limits text and reports failures, by
 * writing real files and reading them back. A fixed wall clock makes the time stamp predictable. A
 * file name must be set before the first write, or the write returns -5.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "drivers/common/DebugLog.h"
#include "platform/Clock.h"
#include "testsupport/TestSupport.h"

using vt::boxes::DebugLog;

namespace {

// 2 March 2015, 9:05:03.007 local time.
class FixedClock final : public vt::Clock {
public:
    // tm counts years from 1900 and months from 0, so 115 and 2 mean March 2015. Building from
    // local time keeps the expected stamp the same in every time zone, and -1 lets mktime work out
    // daylight saving. time_t has whole seconds only, so the 7 ms are added afterwards.
    FixedClock() {
        std::tm local{};
        local.tm_year = 115;
        local.tm_mon = 2;
        local.tm_mday = 2;
        local.tm_hour = 9;
        local.tm_min = 5;
        local.tm_sec = 3;
        local.tm_isdst = -1;
        wall_ = std::chrono::system_clock::from_time_t(std::mktime(&local)) +
                std::chrono::milliseconds(7);
    }
    std::chrono::steady_clock::time_point now() const override { return {}; }
    std::chrono::system_clock::time_point wallNow() const override { return wall_; }

private:
    std::chrono::system_clock::time_point wall_;
};

}  // namespace

TEST(DebugLog, LineCarriesDateTimeAndMillisecondsAndNoLineEnd) {
    vt::test::TempDir dir;
    FixedClock clock;
    vt::setClock(&clock);
    DebugLog log;
    ASSERT_EQ(log.set_log_folder(dir.path().c_str()), 0);
    ASSERT_EQ(log.set_log_file_name("Kestal6.log"), 0);
    EXPECT_EQ(log.write_log("abc"), 0);
    EXPECT_EQ(log.write_log("def\n"), 0);
    // The clock is a local object, so the global pointer is cleared before it goes out of scope.
    vt::setClock(nullptr);
    EXPECT_EQ(vt::test::readFile(dir / "Kestal6.log"),
              "[20150302 09:05:03.007] abc[20150302 09:05:03.007] def\n");
}

TEST(DebugLog, PlainFormWritesTheTextUnchanged) {
    vt::test::TempDir dir;
    DebugLog log;
    log.set_log_folder(dir.path().c_str());
    log.set_log_file_name("Kestal4_dll.log");
    // The text holds a conversion on purpose: it must never be used as a format string.
    EXPECT_EQ(log.write_log_plain("50%s\n"), 0);
    EXPECT_EQ(vt::test::readFile(dir / "Kestal4_dll.log"), "50%s\n");
}

TEST(DebugLog, NamesAndFoldersOf256CharactersAreRefusedAndTheOldOnesKept) {
    DebugLog log;
    // 255 characters is the longest accepted length. The path check at the end shows that the
    // refused folder did not replace this one.
    const std::string folder255(255, 'f');
    EXPECT_EQ(log.set_log_folder(folder255.c_str()), 0);
    EXPECT_EQ(log.set_log_folder(std::string(256, 'g').c_str()), -1);
    EXPECT_EQ(log.set_log_file_name(std::string(256, 'n').c_str()), -1);
    log.set_log_file_name("x.log");
    EXPECT_EQ(log.log_path(), folder255 + "/x.log");
}

TEST(DebugLog, WriteWithoutNameOrWritableFileFails) {
    DebugLog log;
    EXPECT_EQ(log.write_log("abc"), -5);
    EXPECT_EQ(log.write_log_plain("abc"), -5);
    log.set_log_folder("/nonexistent/folder");
    log.set_log_file_name("x.log");
    EXPECT_EQ(log.write_log("abc"), -1);
}

TEST(DebugLog, FormattedTextIsCutAtItsBuffer) {
    vt::test::TempDir dir;
    DebugLog log;
    log.set_log_folder(dir.path().c_str());
    log.set_log_file_name("f.log");
    EXPECT_EQ(log.write_log_fmt("%d-%s", 42, std::string(600, 'z').c_str()), 0);
    const std::string text = vt::test::readFile(dir / "f.log");
    // Skips the stamp, which ends at the first "] ". The remaining body is 3 + 512 = 515
    // characters.
    const auto body = text.substr(text.find("] ") + 2);
    EXPECT_EQ(body, "42-" + std::string(512, 'z'));
}

TEST(DebugLog, WriteThatDoesNotReachTheDiskIsReported) {
    DebugLog log;
    // With no folder set, the name alone serves as the path. Buffered output may appear to succeed
    // until it is flushed, so the log has to check that step too before it returns 0.
    ASSERT_EQ(log.set_log_file_name("/dev/full"), 0);  // every write: no space left
    EXPECT_EQ(log.write_log("abc\n"), -2);
    EXPECT_EQ(log.write_log_plain("abc\n"), -2);
    EXPECT_EQ(log.write_log_fmt("%d\n", 7), -2);
}
