/*
 * Checks two start-up steps. ParseCommandLine takes a list of arguments and returns the host,
 * port, database name and front end, with defaults for what is absent. ApplyLanguage returns
 * nothing; its effect is read from the globals ProductKeyName and ReportLanguage.
 */
#include <gtest/gtest.h>

#include "logiclayer/Startup.h"

using vt::logic::ParseCommandLine;

TEST(CommandLine, PositionalArgumentsFillFromTheLeft) {
    struct Case {
        std::vector<std::string> args;
        std::string host;
        int port;
        std::string database;
        std::string frontEnd;
    };
    // A single argument is the port, not the host: {"5000"} keeps host 127.0.0.1. The front end is
    // the fifth argument, and a sixth changes nothing.
    const Case cases[] = {
        {{}, "127.0.0.1", 1142, "Veltaro.db", ""},
        {{"5000"}, "127.0.0.1", 5000, "Veltaro.db", ""},
        {{"10.0.0.2", "6000"}, "10.0.0.2", 6000, "Veltaro.db", ""},
        {{"127.0.0.1", "66678", "a.db"}, "127.0.0.1", 66678, "a.db", ""},
        {{"127.0.0.1", "7000", "a.db", "e", "Front", "ignored"},
         "127.0.0.1",
         7000,
         "a.db",
         "Front"},
    };
    for (const auto& c : cases) {
        auto line = ParseCommandLine(c.args);
        EXPECT_EQ(line.host, c.host);
        EXPECT_EQ(line.port, c.port);
        EXPECT_EQ(line.databaseName, c.database);
        EXPECT_EQ(line.frontEndProgram, c.frontEnd);
    }
    // 66678 - 65536 = 1142, the default port, although the parser itself keeps 66678.
    EXPECT_EQ(ParseCommandLine({"127.0.0.1", "66678"}).port & 0xFFFF, 1142)
        << "only the low 16 bits reach the socket";
}

TEST(CommandLine, APortThatIsNotA32BitNumberRaises) {
    // 4294967296 is 2^32, one past the largest unsigned 32-bit value.
    for (const char* port : {"abc", "", "12x", "4294967296", "+"}) {
        EXPECT_THROW(ParseCommandLine({"127.0.0.1", port}), std::invalid_argument) << port;
    }
    EXPECT_EQ(ParseCommandLine({"-1"}).port, -1);
}

TEST(CommandLine, TheLanguageLetterChoosesReportAndProductKey) {
    struct Case {
        std::optional<std::string> language;
        std::string key;
        int report;
    };
    // Unrecognised, empty and absent languages follow a recognised one, so their empty key shows
    // that the old key is cleared.
    const Case cases[] = {{"e", "VeltaroFit6EN", 1},
                          {"English", "VeltaroFit6EN", 1},
                          {"C", "VeltaroFit6CHS", 0},
                          {"x", "", 0},
                          {"", "", 0},
                          {std::nullopt, "", 0}};
    for (const auto& c : cases) {
        vt::logic::ApplyLanguage(c.language);
        EXPECT_EQ(ProductKeyName, c.key);
        EXPECT_EQ(ReportLanguage, c.report);
    }
}
