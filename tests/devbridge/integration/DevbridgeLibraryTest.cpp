// Devbridge as its callers see it: loaded with dlopen and called through its exports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

// The exports of one loaded copy of the library.
struct TDevbridge : vt::test::DevbridgeLibrary {
    using DevbridgeLibrary::DevbridgeLibrary;

    // Both ears empty, HI-PRO selected, as after loading.
    void Clear() {
        for (std::int32_t side : {0, 1}) {
            const std::int32_t code = GetDllType(side);
            // A negative code means this ear has no object to close.
            if (code < 0) continue;
            // ChipClose takes no side, so the ear's own type is set again first to make it the ear
            // that is closed.
            SetDllType(code, side);
            ChipClose();
        }
        // The detection test leaves the simulation selected, so the box has to be put back as
        // well.
        SetInterfaceType(typeHipro, "test");
    }
};

// Pairs each guarded export's name with a ready call, so one loop can check them all and name the
// one that fails. The pointers passed lead to real storage, so a refusal comes from the missing
// object and not from a null argument. The calls hold d by reference and must not outlive it.
std::vector<std::pair<const char*, std::function<std::int32_t()>>> guardedCalls(TDevbridge& d) {
    // Static because the calls run after this function has returned, when ordinary locals would be
    // gone. The record calls take the highest index and not a count, so four records go with 3.
    static std::vector<TParamRec> recs(4, TParamRec{"MatrixGain", 0, -1, 0, 0});
    static std::vector<std::int32_t> values(4);
    static std::vector<std::int16_t> words(4);
    static std::int16_t pg;
    static std::int32_t count;
    static std::int32_t* address;
    static TPA* detail;
    static TDataLogStruct log;
    return {
        {"GetDllType", [&] { return d.GetDllType(0); }},
        {"SetRLChannel", [&] { return d.SetRLChannel(0); }},
        {"SetCurrentPg", [&] { return d.SetCurrentPg(0); }},
        {"GetCurrentPg", [&] { return d.GetCurrentPg(&pg); }},
        {"SetProgramNo", [&] { return d.SetProgramNo(1); }},
        {"GetProgramNo", [&] { return d.GetProgramNo(&count); }},
        {"Initialize", [&] { return d.Initialize(); }},
        {"AudioOn", [&] { return d.AudioOn(); }},
        {"Mute", [&] { return d.Mute(); }},
        {"SetParam", [&] { return d.SetParam(recs.data(), 3); }},
        {"SetAllParam", [&] { return d.SetAllParam(); }},
        {"WriteParam", [&] { return d.WriteParam(0); }},
        {"GetParam", [&] { return d.GetParam("MatrixGain", &address, &count); }},
        {"GetParamDetail", [&] { return d.GetParamDetail("MatrixGain", &detail); }},
        {"ReadParam", [&] { return d.ReadParam(); }},
        {"ReadParamOnly", [&] { return d.ReadParamOnly(); }},
        {"SaveParam", [&] { return d.SaveParam(); }},
        {"SetMicResponse", [&] { return d.SetMicResponse(values.data(), 3); }},
        {"SetRecResponse", [&] { return d.SetRecResponse(values.data(), 3); }},
        {"TestTone", [&] { return d.TestTone(1, 2, 3); }},
        {"GetTinnitusFR", [&] { return d.GetTinnitusFR(values.data(), 3); }},
        {"Autofit", [&] { return d.Autofit(TAutofitTarget{}, -1); }},
        {"Autofit2", [&] { return d.Autofit2(TAutofit2Target{}, -1); }},
        {"ChipClose", [&] { return d.ChipClose(); }},
        {"Connected", [&] { return d.Connected(); }},
        {"SetValidationMode", [&] { return d.SetValidationMode(1); }},
        {"PlayTone", [&] { return d.PlayTone(1000, 60, 10); }},
        {"GetDataLog", [&] { return d.GetDataLog(&log); }},
        {"SetManfData", [&] { return d.SetManfData(0, 1, words.data(), 3); }},
        {"GetManfData", [&] { return d.GetManfData(0, 1, words.data(), 3); }},
        {"doLowGain", [&] { return d.doLowGain(1, recs.data(), 3); }},
        {"doHighGain", [&] { return d.doHighGain(1, recs.data(), 3); }},
        {"doHGainOver4K", [&] { return d.doHGainOver4K(1, recs.data(), 3); }},
        {"doHGainOver3K", [&] { return d.doHGainOver3K(1, recs.data(), 3); }},
        {"doOverallGain", [&] { return d.doOverallGain(1, recs.data(), 3); }},
        {"doMPO", [&] { return d.doMPO(1, recs.data(), 3); }},
        {"doLHGain", [&] { return d.doLHGain(1, recs.data(), 3); }},
        {"doHHGain", [&] { return d.doHHGain(1, recs.data(), 3); }},
        {"doFBCEnable", [&] { return d.doFBCEnable(1, recs.data(), 3); }},
        {"doSetHGain", [&] { return d.doSetHGain(1, recs.data(), 3); }},
        {"doSetLGain", [&] { return d.doSetLGain(1, recs.data(), 3); }},
        {"doOptimise", [&] { return d.doOptimise(1, recs.data(), 3); }},
    };
}

// Starts each test with both ears empty. Loading alone would not ensure that, since dlopen can
// hand back a copy that is still in memory with its earlier state.
class ProductLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here also skips the test body, which would otherwise call into a library
        // that is not there.
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        d.Clear();
    }
    TDevbridge d{vt::test::binDir() / "Devbridge.so"};
};

}  // namespace

TEST_F(ProductLibrary, EveryExportIsBoundByName) {
#define CHECK_BOUND(name) EXPECT_NE(d.lib.symbol(#name), nullptr) << #name;
    // The list macro applies CHECK_BOUND to each name it holds, and #name turns that name into the
    // string to look up: Mute would be sought as "Mute". An export added to the list is therefore
    // checked without a change here.
    VT_DEVBRIDGE_EXPORTS(CHECK_BOUND)
#undef CHECK_BOUND
}

// Relies on the empty ears left by Clear. SetDllType and Detect are not in the list because they
// can create an object, and the calls after them would then no longer be refused.
TEST_F(ProductLibrary, GuardedExportsAnswerNoChipWithoutAnObject) {
    for (auto& [name, call] : guardedCalls(d)) EXPECT_EQ(call(), rcNoChip) << name;
}

TEST_F(ProductLibrary, ShipsTheFamiliesOfTheOutsideDrivers) {
    // Each family is created, read back and closed on the left ear, so the next code starts from
    // an empty ear.
    for (std::int32_t code : {dtVesk, dtVesk2, dtVesk3, dtSorvel, dtBrannic}) {
        EXPECT_EQ(d.SetDllType(code, 0), 0) << code;
        EXPECT_EQ(d.GetDllType(0), code);
        EXPECT_EQ(d.ChipClose(), 0);
    }
    // An unknown code must leave the ear empty: GetDllType answers rcNoChip afterwards, not 12 and
    // not the last family that was created.
    EXPECT_EQ(d.SetDllType(12, 0), rcNoChip);
    EXPECT_EQ(d.GetDllType(0), rcNoChip);
    EXPECT_EQ(d.SetDllType(101, 0), rcNoChip);
    EXPECT_EQ(d.SetFitMode(2, 1), rcNoChip);
}

TEST_F(ProductLibrary, DetectOnAnEmptyBenchAnswersTheDetectorsCodeAndUnderSimulationNoChip) {
    // Goes in as dtKestal6 and must come back as dtKestal16, which shows that detection wrote the
    // field. The ear keeps an object of that type although the call answered 10.
    TDetectRec rec{0, dtKestal6, 0, 0, 0};
    EXPECT_EQ(d.Detect(&rec), 10) << "the Kestal16 server finds no instrument";
    EXPECT_EQ(rec.DllType, dtKestal16);
    EXPECT_EQ(d.GetDllType(0), dtKestal16);
    d.SetInterfaceType(typeSimulation, "test");
    // ManfID goes in as ManfIDKeepSettings and must come back as 0, even though the call answers
    // no chip.
    rec = {1, 12, ManfIDKeepSettings, 0, 0};
    EXPECT_EQ(d.Detect(&rec), rcNoChip);
    EXPECT_EQ(rec.ManfID, 0);
    EXPECT_EQ(d.Detect(nullptr), rcNoChip);
}

TEST_F(ProductLibrary, GetFRArrayConvertsTheCallersArrayEvenWithoutAnObject) {
    // 65 entries go with 64, since this call too takes the highest index.
    std::vector<std::int16_t> points(65, 0);
    // The conversion divides by ten and drops the fraction towards zero: 123 becomes 12, and -15
    // becomes -1 where rounding down would give -2. It happens in the caller's own array, even
    // though the call answers rcNoChip.
    points[0] = 123;
    points[1] = -15;
    EXPECT_EQ(d.GetFRArray(50, points.data(), 64, 0), rcNoChip);
    EXPECT_EQ(points[0], 12);
    EXPECT_EQ(points[1], -1);
    // A short array is converted only as far as it goes (ASan watches the bound).
    std::vector<std::int16_t> few(3, 40);
    EXPECT_EQ(d.GetFRArray(50, few.data(), 2, 0), rcNoChip);
    // Index 2 is the last entry, so 40 turning into 4 here shows that the highest index itself is
    // converted too.
    EXPECT_EQ(few[2], 4);
    EXPECT_EQ(d.GetFRArray(50, nullptr, 64, 0), rcNoChip);
}

TEST_F(ProductLibrary, EmptyRecordArraysAreRefused) {
    TParamRec rec{"MatrixGain", 0, -1, 0, 0};
    // With a highest index of -1 there are no records at all, even though the pointer is valid.
    // The next call is the reverse: 3 announces four records, but the pointer is null.
    EXPECT_EQ(d.SetParam(&rec, -1), rcNoChip);
    EXPECT_EQ(d.SetParam(nullptr, 3), rcNoChip);
}
