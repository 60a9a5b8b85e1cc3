/*
 * Checks that CSV text from an export tool becomes rows of optional strings, first with the parser
 * and hex decoder alone, then through MdbToolsReader. For the reader, a shell script takes the
 * tool's place, so a test sets the output and exit status and can read back the arguments.
 * FakeTool has to run before the ReadTable call it serves, because it writes both the script and
 * its output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MdbToolsReader.h"
#include "testsupport/TestSupport.h"

namespace vt::records {
namespace {

TEST(MdbCsv, QuotedFieldsNullsAndLineBreaks) {
    auto rows = ParseMdbCsv("a,b,c\n\"x, \"\"y\"\"\",,\"\"\n\"two\nlines\",7,\"\"\"\"\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (RowValues{"a", "b", "c"}));
    // An empty field without quotes is null, a quoted empty field is an empty string, and a
    // doubled quote inside quotes is one quote.
    EXPECT_EQ(rows[1], (RowValues{"x, \"y\"", std::nullopt, ""}));
    EXPECT_EQ(rows[2], (RowValues{"two\nlines", "7", "\""}));
}

TEST(MdbCsv, HexDecodingRejectsWhatIsNotHex) {
    // The length is given because the text starts with a zero byte, where the plain constructor
    // would stop.
    EXPECT_EQ(DecodeHex("00ff7F"), std::string("\x00\xff\x7f", 3));
    EXPECT_EQ(DecodeHex(""), std::string());
    EXPECT_FALSE(DecodeHex("0g"));
    EXPECT_FALSE(DecodeHex("abc"));
}

class MdbTools : public ::testing::Test {
protected:
    vt::test::TempDir dir;
    std::filesystem::path tool = dir / "mdb-export";

    // A stand-in for mdb-export that records its arguments and prints `output`.
    void FakeTool(const std::string& output, int exitCode = 0) {
        vt::test::writeFile(dir / "out.csv", output);
        vt::test::writeFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "args").string() +
                                      "'\ncat '" + (dir / "out.csv").string() +
                                      "'\necho oops >&2\nexit " + std::to_string(exitCode) + "\n");
        ::chmod(tool.c_str(), 0755);
    }
};

TEST_F(MdbTools, ColumnsAreFoundByNameAndBlobsDecoded) {
    FakeTool("ID,Curve,Name\n1,\"0102\",\"A, B\"\n2,,\"\"\n");
    MdbToolsReader reader(tool);
    auto rows = reader.ReadTable(dir / "old file.mdb", "fittingRecord",
                                 {{"name"}, {"id"}, {"curve", true}});
    ASSERT_EQ(rows.size(), 2u);
    // Values follow the order of the request, not of the file, and "curve" finds the header
    // "Curve".
    EXPECT_EQ(rows[0], (RowValues{"A, B", "1", std::string("\x01\x02")}));
    EXPECT_EQ(rows[1], (RowValues{"", "2", std::nullopt}));
    EXPECT_EQ(vt::test::readFile(dir / "args"), "-b\nhex\n-D\n%Y-%m-%d\n-T\n%Y-%m-%d\n" +
                                                    (dir / "old file.mdb").string() +
                                                    "\nfittingRecord\n");
}

TEST_F(MdbTools, FailuresRaise) {
    MdbToolsReader reader(tool);
    FakeTool("", 1);
    EXPECT_THROW(reader.ReadTable(dir / "x.mdb", "ClientInfo", {{"id"}}), LegacyReadError);
    FakeTool("other\n1\n");
    EXPECT_THROW(reader.ReadTable(dir / "x.mdb", "ClientInfo", {{"id"}}), LegacyReadError);
    // One value that is not hex fails the whole read.
    FakeTool("id,curve\n1,zz\n");
    EXPECT_THROW(reader.ReadTable(dir / "x.mdb", "ClientInfo", {{"id"}, {"curve", true}}),
                 LegacyReadError);
    MdbToolsReader missing(dir / "no-such-tool");
    EXPECT_THROW(missing.ReadTable(dir / "x.mdb", "ClientInfo", {{"id"}}), LegacyReadError);
}

}  // namespace
}  // namespace vt::records
