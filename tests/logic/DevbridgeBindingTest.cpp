/*
 * Binds the Devbridge entry table from a folder and checks which entries are filled, what calls
 * through them return and what the report says. An entry the library does not export stays null,
 * and calling it through DEVBRIDGE raises UnboundEntryError. The table is global, so each test
 * ends by unbinding it.
 */
#include <gtest/gtest.h>

#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/unPublicLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

class DevbridgeBinding : public ::testing::Test {
protected:
    void TearDown() override { UnbindDevbridge(); }
    vt::test::TempDir dir_;
};

TEST_F(DevbridgeBinding, AMissingLibraryLeavesEveryEntryEmptyAndCallsRaise) {
    std::string report = BindDevbridge(dir_.path());
    EXPECT_EQ(vt::logic::BoundDevbridgeEntries(Devbridge), 0);
    EXPECT_THROW(DEVBRIDGE(ReadParam)(), vt::logic::UnboundEntryError);
    EXPECT_NE(report.find("Devbridge.dll not loaded"), std::string::npos);
}

TEST_F(DevbridgeBinding, TheNamesALibraryExportsAreBoundAndTheOthersStayEmpty) {
    std::string log = BindDevbridge(VT_PARTIAL_DEVBRIDGE_DIR);
    EXPECT_EQ(vt::logic::BoundDevbridgeEntries(Devbridge), 3);
    // The results show that the arguments arrive: 8 and 1 come back as 1081, and 2 and 5 as 7.
    EXPECT_EQ(DEVBRIDGE(SetDllType)(8, 1), 1081);
    EXPECT_EQ(DEVBRIDGE(ReadParam)(), 77);
    EXPECT_EQ(DEVBRIDGE(doOptimise)(2, nullptr, 5), 7);
    EXPECT_EQ(Devbridge.Detect, nullptr);
    EXPECT_THROW(DEVBRIDGE(SetFitMode)(2, 1), vt::logic::UnboundEntryError);
    EXPECT_NE(log.find("3 of 47 entry points bound"), std::string::npos) << log;
    EXPECT_NE(log.find(" SetFitMode"), std::string::npos);
}

TEST_F(DevbridgeBinding, NamesFollowTheBindingOrder) {
    EXPECT_STREQ(vt::logic::DevbridgeEntryNames[0], "SetDllType");
    // Positions count from 0, so index 46 is the last of the 47 entries.
    EXPECT_STREQ(vt::logic::DevbridgeEntryNames[17], "ReadParam");
    EXPECT_STREQ(vt::logic::DevbridgeEntryNames[46], "SetFitMode");
}

}  // namespace
