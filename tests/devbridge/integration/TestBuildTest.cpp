// Family behaviour through the exports, on the test build of the library that carries the test
// family (codes 8 at platform 20, 5 at platform 10, and 11 as the detector).
#include <gtest/gtest.h>

#include <vector>

#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"

namespace {

// Checks how the exports pass calls on to a test family whose answers the test sets itself. The
// hooks fetched from the same library choose which platform a detection finds, set results and
// responses, and count the calls that arrive. Before each test the fixture closes both ears and
// resets the family; a test then brings up an ear and works on it through the exports. The
// pointers are read from the base class's lib, which is constructed before them.
struct TTestBuild : vt::test::DevbridgeLibrary {
    TTestBuild() : DevbridgeLibrary(DEVBRIDGE_TEST_BUILD) {}
    void (*Reset)() = lib.get<void (*)()>("TestFamily_Reset");
    int (*CallCount)(const char*) = lib.get<int (*)(const char*)>("TestFamily_CallCount");
    void (*SetDetectPlatform)(int) = lib.get<void (*)(int)>("TestFamily_SetDetectPlatform");
    void (*SetResponse)(int, float) = lib.get<void (*)(int, float)>("TestFamily_SetResponse");
    void (*SetResult)(const char*,
                      short) = lib.get<void (*)(const char*, short)>("TestFamily_SetResult");
};

class TestBuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        for (std::int32_t side : {0, 1}) {
            const std::int32_t code = d.GetDllType(side);
            if (code < 0) continue;
            // ChipClose takes no side, so the ear's own code is selected first and the close then
            // applies to that ear.
            d.SetDllType(code, side);
            d.ChipClose();
        }
        // Follows the closes above so that they stay out of the counts: the first test expects
        // exactly one Close.
        d.Reset();
        d.SetInterfaceType(typeHipro, "test");
    }
    // Detects an ear of the test family (code 8) under the simulation box.
    void SimulatedEar(std::int32_t side, std::int16_t code = dtKestal6) {
        // The simulation box serves for the detection alone; the calls after it run under
        // typeHipro, as SetUp left it.
        d.SetInterfaceType(typeSimulation, "test");
        TDetectRec rec{static_cast<std::int16_t>(side), code, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0);
        d.SetInterfaceType(typeHipro, "test");
    }
    TTestBuild d;
};

}  // namespace

TEST_F(TestBuild, SetDllTypeThenChipCloseTwice) {
    EXPECT_EQ(d.SetDllType(dtKestal6, 0), 0);
    EXPECT_EQ(d.GetDllType(0), dtKestal6);
    EXPECT_EQ(d.ChipClose(), 0);
    // The second close is answered without reaching the family, so the count below stays at 1.
    EXPECT_EQ(d.ChipClose(), rcNoChip);
    EXPECT_EQ(d.CallCount("Close"), 1);
}

TEST_F(TestBuild, PlatformGatesFollowTheDetectedPlatform) {
    SimulatedEar(0, dtKestal6);  // platform 20
    // The exports take the highest index of the caller's array, not its length: these 4 elements
    // are passed as 3.
    std::vector<std::int16_t> words(4);
    std::vector<std::int32_t> values(4);
    EXPECT_EQ(d.SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(d.GetTinnitusFR(values.data(), 3), rcNotAvailable);
    EXPECT_EQ(d.GetManfData(0, 1, words.data(), 3), 0);
    // A count beyond the caller's array is refused rather than read past it.
    EXPECT_EQ(d.GetManfData(0, 5, words.data(), 3), rcNoChip);
    std::vector<TParamRec> recs(3, TParamRec{"", 0, 0, 0, 0});
    EXPECT_EQ(d.doMPO(1, recs.data(), 2), rcNotAvailable);
}

TEST_F(TestBuild, GuidedGainReportThroughTheExport) {
    SimulatedEar(1);
    std::vector<TParamRec> recs(4, TParamRec{"", 0, 0, 0, 1});
    EXPECT_EQ(d.doLowGain(2, recs.data(), 3), 0);
    EXPECT_STREQ(recs[0].Name, "BEQGain");
    EXPECT_EQ(recs[0].Value, 2);
    EXPECT_EQ(recs[1].Index, 1);
    EXPECT_EQ(recs[2].Index, paramIndexEnd);
    // Two slots for two reports: no end mark.
    std::vector<TParamRec> two(2, TParamRec{"", 0, 0, 0, 1});
    EXPECT_EQ(d.doLowGain(2, two.data(), 1), 0);
    EXPECT_EQ(two[1].Index, 1);
    EXPECT_EQ(two[1].Value, 4);
    // The array still holds the 2 from doLowGain, so reading 0 shows that this call wrote its own
    // report.
    EXPECT_EQ(d.doFBCEnable(-1, recs.data(), 3), 0);
    EXPECT_EQ(recs[0].Value, 0);
}

TEST_F(TestBuild, DetectionMapsThePlatformOfTheDetector) {
    d.SetDetectPlatform(10);
    TDetectRec rec{0, 0, 0, 0, 0};
    EXPECT_EQ(d.Detect(&rec), 0);
    EXPECT_EQ(rec.DllType, dtSorvel);
    EXPECT_EQ(d.GetDllType(0), dtSorvel);
    d.SetDetectPlatform(22);
    // Detect writes into the record, so it is cleared: dtSorvel from the first detection must not
    // go in as the requested code.
    rec = {0, 0, 0, 0, 0};
    EXPECT_EQ(d.Detect(&rec), rcNoChip);
    EXPECT_EQ(rec.DllType, dtKestal16);
}

TEST_F(TestBuild, OneSidedFittingThroughTheCarrier) {
    d.SetDetectPlatform(20);
    TDetectRec right{1, 0, 0, 0, 0};
    ASSERT_EQ(d.Detect(&right), 0);
    // The left instrument does not answer: the detector stays with nothing detected.
    d.SetResult("Detect", 5);
    TDetectRec left{0, 0, 0, 0, 0};
    ASSERT_EQ(d.Detect(&left), 5);
    d.SetResult("Detect", 0);

    // The left ear detected nothing, yet after this call it answers with dtKestal6, the family
    // found on the right.
    EXPECT_EQ(d.SetDllType(101, 0), 0);
    EXPECT_EQ(d.GetDllType(0), dtKestal6);
    EXPECT_EQ(d.SetRLChannel(0), 0);
    EXPECT_EQ(d.SetAllParam(), 0);
    std::vector<TParamRec> recs = {{"MatrixGain", 12, -1, 0, 0}};
    EXPECT_EQ(d.SetParam(recs.data(), 0), 0);

    // 2.5 has to come back as 3, so halves round up; truncation or rounding to even would give 2.
    for (int i = 0; i < 65; ++i) d.SetResponse(i, 2.5f);
    std::vector<std::int16_t> points(65);
    EXPECT_EQ(d.GetFRArray(50, points.data(), 64, 0), 0);
    EXPECT_EQ(points[0], 3);

    d.SetInterfaceType(typeMicrocard, "test");
    EXPECT_EQ(d.Autofit(TAutofitTarget{}, 0), 0);
    EXPECT_EQ(d.CallCount("AutoFit(20)"), 1);
    // GetParam hands out an int32_t pointer, but MatrixGain is a 16-bit value, hence the casts
    // where it is read.
    std::int32_t* value = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(d.GetParam("MatrixGain", &value, &count), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*reinterpret_cast<std::int16_t*>(value), 10);  // the fitted value, in the left ear

    // Back to the right ear, where neither the 12 set nor the 10 fitted for the left may appear.
    EXPECT_EQ(d.SetDllType(100, 2), 0);
    EXPECT_EQ(d.SetRLChannel(1), 0);
    EXPECT_EQ(d.GetParam("MatrixGain", &value, &count), 0);
    EXPECT_EQ(*reinterpret_cast<std::int16_t*>(value), 0);  // the carrier kept its own
}
