/*
 * Feeds generated Limits.xml texts to ReadLimitsFile and checks the global limit tables it fills.
 * The fixture clears these tables and redirects the log before each test, since both outlive a
 * test; read() writes the text to a temporary file and loads it. A good file fills rows by
 * position, while a failed read must leave exactly the built-in tables, whatever rows came before
 * the error.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "logiclayer/Limits.h"
#include "logiclayer/unPublicLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

// Derives the fields from n so that a table cell shows its source: OverGain is n, g1 to g12 are n
// + 1 to n + 12, MPO is 2n. Without g7 the row is incomplete and the whole file fails.
std::string value(int n, bool withG7 = true) {
    std::ostringstream s;
    s << "<Value id=\"" << n << "\"><Category>c</Category><OverGain>" << n
      << "</OverGain><Gain><base>0</base>";
    for (int g = 1; g <= 12; ++g) {
        if (g == 7 && !withG7) continue;
        s << "<g" << g << ">" << (n + g) << "</g" << g << ">";
    }
    s << "</Gain><MPO>" << n * 2 << "</MPO><PreGain1><nt>1</nt><t>3</t></PreGain1>"
      << "<PreGain2><nt>2</nt><t>4</t></PreGain2></Value>";
    return s.str();
}

// Value rows count from 100 and products from 5000; VID cycles through 0 to 80, the indexes of the
// 81 value rows. The default missingG7At of -1 matches no row.
std::string limitsFile(int values, int products, int disable = 0, int missingG7At = -1) {
    std::ostringstream s;
    s << "<?xml version=\"1.0\"?>\n<Limits><disable>" << disable << "</disable><Values>";
    for (int i = 0; i < values; ++i) s << "\n  " << value(100 + i, i != missingG7At);
    s << "</Values><Products>";
    for (int i = 0; i < products; ++i)
        s << "<Product><PID>" << 5000 + i << "</PID><VID>" << i % 81
          << "</VID><TID>3</TID></Product>";
    s << "</Products></Limits>";
    return s.str();
}

class Limits : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFile(dir_ / "log.txt");
        vt::logic::ClearLimits();
    }
    void TearDown() override { SetLogFile({}); }
    bool read(const std::string& content) {
        vt::test::writeFile(dir_ / "Limits.xml", content);
        return vt::logic::ReadLimitsFile(dir_ / "Limits.xml");
    }
    std::string log() { return vt::test::readFile(dir_ / "log.txt"); }
    vt::test::TempDir dir_;
};

TEST_F(Limits, RowsAreFilledByPositionAndTheRestStayZero) {
    ASSERT_TRUE(read(limitsFile(66, 214)));
    EXPECT_FALSE(LimitsDisabled);
    EXPECT_EQ(LimitValues[0][0], 100);
    EXPECT_EQ(LimitValues[65][0], 165);
    EXPECT_EQ(LimitValues[65][12], 165 + 12);
    EXPECT_EQ(LimitValues[65][13], 0);
    EXPECT_EQ(LimitValues[66][0], 0);
    // Four different numbers reveal the order: both nt values come first, then both t values.
    EXPECT_EQ(LimitPreGains[3], (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(LimitMPO[1], 202);
    EXPECT_EQ(LimitProducts[213].PID, 5213);
    EXPECT_EQ(LimitProducts[214].PID, 0);
}

TEST_F(Limits, OnlyTheFirst81ValuesAnd501ProductsAreRead) {
    // Nine rows too many in each list are ignored without failing the read; 80 and 500 are the
    // last indexes taken.
    ASSERT_TRUE(read(limitsFile(90, 510, 1)));
    EXPECT_TRUE(LimitsDisabled);
    EXPECT_EQ(LimitValues[80][0], 180);
    EXPECT_EQ(LimitProducts[500].PID, 5500);
}

TEST_F(Limits, ABrokenFileFallsBackToTheBuiltInTablesAndSaysSo) {
    const std::string broken[] = {
        "not xml", limitsFile(66, 5, 0, 9),
        R"(<Limits><disable>0</disable><Values><Value><OverGain>x</OverGain></Value></Values></Limits>)"};
    for (const auto& content : broken) {
        // Clearing in each round keeps the built-in tables of the round before from satisfying the
        // checks.
        vt::logic::ClearLimits();
        EXPECT_FALSE(read(content));
        EXPECT_NE(log().find("read xml fail"), std::string::npos);
        EXPECT_EQ(LimitValues[1][0], 11);
        EXPECT_EQ(LimitValues[1][12], -12);
        EXPECT_EQ(LimitPreGains[1], (std::array<std::int32_t, 4>{0, -1, 3, -1}));
        EXPECT_EQ(LimitValues[40][0], 19);
        EXPECT_EQ(LimitMPO[40], 4);
        EXPECT_EQ(LimitProducts[0].PID, 1216);
        EXPECT_EQ(LimitProducts[70].PID, 1309);
    }
}

TEST_F(Limits, FileBrokenMidwayLeavesTheBuiltInTablesAloneAndNothingOfItsOwn) {
    ASSERT_FALSE(read("not xml"));
    const auto expected =
        std::make_tuple(LimitValues, LimitPreGains, LimitMPO, LimitProducts, LimitsDisabled);

    // The error comes after rows the file did give: in the products, in a late value, and after
    // a "disable" of 1.
    std::string badProduct = limitsFile(66, 100, 1);
    // The replaced element is 15 characters long. Products 0 to 49 are already read when number 50
    // fails.
    badProduct.replace(badProduct.find("<PID>5050</PID>"), 15, "<PID>x</PID>");
    for (const auto& content : {badProduct, limitsFile(66, 5, 1, 50)}) {
        // Tables filled before, as by an earlier read, must not shine through either.
        ASSERT_TRUE(read(limitsFile(81, 501)));
        EXPECT_FALSE(read(content));
        EXPECT_TRUE(std::make_tuple(LimitValues, LimitPreGains, LimitMPO, LimitProducts,
                                    LimitsDisabled) == expected);
    }
    // Row 41 held 141 from the full file, so a zero shows that the fallback also wipes rows the
    // built-in tables do not fill.
    EXPECT_EQ(LimitValues[41][0], 0);
    EXPECT_EQ(LimitProducts[71].PID, 0);
}

TEST_F(Limits, TheShippedFileReads) {
    // The return value matters here: the built-in tables hold the same PID at row 70, so the next
    // check alone could not tell a fallback from a read.
    EXPECT_TRUE(vt::logic::ReadLimitsFile(vt::test::binDir() / "Limits.xml"));
    EXPECT_EQ(LimitProducts[70].PID, 1309);
}

}  // namespace
