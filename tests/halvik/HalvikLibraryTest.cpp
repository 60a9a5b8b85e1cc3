// HalvikDLL.so loaded with dlopen as its callers load it, over the library stand-in beside it
// and the Halvik instruments on the bench.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include "devbridge/UnInterface.h"
#include "halvikcore/HalvikCoreControl.h"
#include "platform/DynLib.h"
#include "testsupport/TestSupport.h"

namespace {

// Devbridge's prototypes for every export but SetInterfaceType, which answers a code here.
struct HalvikLibrary {
    explicit HalvikLibrary(const std::filesystem::path& path = vt::test::binDir() / "HalvikDLL.so")
        : lib(vt::DynLib::open(path.string())) {
        SetInterfaceType = lib.get<SetInterfaceTypeFn>("SetInterfaceType");
// clang-format off
#define VT_BIND(name) name = lib.get<decltype(&::name)>(#name);
        VT_BIND(SetDllType) VT_BIND(GetDllType) VT_BIND(SetRLChannel) VT_BIND(Initialize) VT_BIND(Detect)
        VT_BIND(ReadParam) VT_BIND(SetParam) VT_BIND(WriteParam) VT_BIND(GetParam) VT_BIND(GetParamDetail)
        VT_BIND(SaveParam) VT_BIND(GetFRArray) VT_BIND(Autofit) VT_BIND(SetCurrentPg) VT_BIND(GetCurrentPg)
        VT_BIND(SetProgramNo) VT_BIND(GetProgramNo) VT_BIND(ChipClose) VT_BIND(doLowGain)
#undef VT_BIND
        // clang-format on
    }
    using SetInterfaceTypeFn = std::int32_t VT_STDCALL (*)(std::int32_t, const char*);
    vt::DynLib lib;
    SetInterfaceTypeFn SetInterfaceType = nullptr;
// clang-format off
#define VT_DECLARE(name) decltype(&::name) name = nullptr;
    VT_DECLARE(SetDllType) VT_DECLARE(GetDllType) VT_DECLARE(SetRLChannel) VT_DECLARE(Initialize)
    VT_DECLARE(Detect) VT_DECLARE(ReadParam) VT_DECLARE(SetParam) VT_DECLARE(WriteParam) VT_DECLARE(GetParam)
    VT_DECLARE(GetParamDetail) VT_DECLARE(SaveParam) VT_DECLARE(GetFRArray) VT_DECLARE(Autofit)
    VT_DECLARE(SetCurrentPg) VT_DECLARE(GetCurrentPg) VT_DECLARE(SetProgramNo) VT_DECLARE(GetProgramNo)
    VT_DECLARE(ChipClose) VT_DECLARE(doLowGain)
#undef VT_DECLARE
    // clang-format on
};

std::set<std::string> ExportNames(const std::filesystem::path& file) {
    std::set<std::string> names;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        line.erase(std::remove_if(line.begin(), line.end(), ::isspace), line.end());
        if (!line.empty()) names.insert(line);
    }
    return names;
}

class HalvikLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        halvikcore::reset();
        ASSERT_TRUE(h.lib) << h.lib.error();
    }
    void TearDown() override { halvikcore::reset(); }
    // The library loaded anew: its module state starts again.
    void Reload() {
        h.lib.close();
        h = HalvikLibrary();
        ASSERT_TRUE(h.lib) << h.lib.error();
    }
    // The bench as a VELTARO_SIM file sets it.
    void Bench(const std::string& settings) {
        vt::test::writeFile(dir / "sim.txt", settings);
        ASSERT_TRUE(vt::bench::Bench::instance().loadSettings((dir / "sim.txt").string()));
    }
    // A fresh library on a fresh bench, its programmer on the HI-PRO box.
    void Restart(const std::string& settings) {
        Reload();
        halvikcore::reset();
        Bench(settings);
        h.SetInterfaceType(0, "VeltaroFit");
    }
    std::int32_t DetectSide(std::int16_t side, std::int32_t& serial) {
        TDetectRec rec{side, 0, 0, 0, 12345};
        const std::int32_t rc = h.Detect(&rec);
        serial = rec.ProductSN;
        return rc;
    }
    std::int32_t Get(const char* name, int element = 0) {
        std::int32_t* values = nullptr;
        std::int32_t count = 0;
        EXPECT_EQ(h.GetParam(name, &values, &count), 0) << name;
        return values != nullptr && element < count ? values[element] : -9999;
    }
    std::int32_t Count(const char* name) {
        std::int32_t* values = nullptr;
        std::int32_t count = 0;
        EXPECT_EQ(h.GetParam(name, &values, &count), 0) << name;
        return count;
    }
    vt::test::TempDir dir;
    HalvikLibrary h;
};

TEST(HalvikExports, AreDevbridgesLessTheNineItDoesNotOffer) {
    const auto halvik = ExportNames(vt::test::sourceDir() / "halvik/HalvikDLL.exports");
    const auto devbridge = ExportNames(vt::test::sourceDir() / "devbridge/Devbridge.exports");
    const std::set<std::string> nine = {"SetFitMode",    "doOptimise",        "Autofit2",
                                        "ReadParamOnly", "SetValidationMode", "PlayTone",
                                        "GetDataLog",    "SetManfData",       "GetManfData"};
    std::set<std::string> expected;
    std::set_difference(devbridge.begin(), devbridge.end(), nine.begin(), nine.end(),
                        std::inserter(expected, expected.begin()));
    EXPECT_EQ(halvik, expected);
    EXPECT_EQ(halvik.size(), 38u);
    HalvikLibrary h;
    ASSERT_TRUE(h.lib) << h.lib.error();
    for (const auto& name : halvik) EXPECT_NE(h.lib.symbol(name.c_str()), nullptr) << name;
    for (const auto& name : nine) EXPECT_EQ(h.lib.symbol(name.c_str()), nullptr) << name;
}

TEST_F(HalvikLibraryTest, WithoutAnObjectEveryGuardedExportAnswersFour) {
    std::int32_t* values = nullptr;
    std::int32_t count = 0;
    std::int16_t pg = 0;
    std::int32_t n = 0;
    TPA* detail = nullptr;
    std::int16_t points[65] = {};
    TParamRec records[] = {{"MatrixGain", 10, -1, 0, 0}};
    EXPECT_EQ(h.GetParam("MatrixGain", &values, &count), 4);
    EXPECT_EQ(h.GetParamDetail("MatrixGain", &detail), 4);
    EXPECT_EQ(h.WriteParam(0), 4);
    EXPECT_EQ(h.SaveParam(), 4);
    EXPECT_EQ(h.GetFRArray(60, points, 64, 0), 4);
    EXPECT_EQ(h.Autofit(TAutofitTarget{}, 0), 4);
    EXPECT_EQ(h.SetCurrentPg(1), 4);
    EXPECT_EQ(h.GetCurrentPg(&pg), 4);
    EXPECT_EQ(h.SetProgramNo(4), 4);
    EXPECT_EQ(h.GetProgramNo(&n), 4);
    EXPECT_EQ(h.SetParam(records, 0), 4);
    EXPECT_EQ(h.SetRLChannel(1), 1) << "no object whose programmer could be reopened";
    EXPECT_EQ(h.ReadParam(), 0);
    EXPECT_EQ(h.Initialize(), 0);
    EXPECT_EQ(h.ChipClose(), 0);
    EXPECT_EQ(h.SetDllType(27, 0), -1);
    EXPECT_EQ(h.GetDllType(0), -1);
    EXPECT_EQ(h.SetInterfaceType(5, "VeltaroFit.exe"), 0);
    EXPECT_EQ(h.doLowGain(1, records, 0), 0);
    EXPECT_EQ(records[0].Value, 10) << "guided-gain exports leave the records";
}

TEST_F(HalvikLibraryTest, ASideOutsideZeroAndOneAnswersFourAndChangesNothing) {
    h.SetInterfaceType(2, "VeltaroFit");
    TDetectRec rec{0, 27000, 0, 0, 0};
    ASSERT_EQ(h.Detect(&rec), 0);
    rec.Side = 2;
    EXPECT_EQ(h.Detect(&rec), 4);
    EXPECT_EQ(h.SetRLChannel(-1), 4);
    TParamRec records[] = {{"MatrixGain", 10, -1, 0, 7}};
    EXPECT_EQ(h.SetParam(records, 0), 4);
    std::int16_t pg = -1;
    EXPECT_EQ(h.GetCurrentPg(&pg), 0) << "side 0 is still the current side";
}

TEST_F(HalvikLibraryTest, SimulationSelectsTheLibraryOfTheChipCodeWithoutWritingTheSerial) {
    EXPECT_EQ(h.SetInterfaceType(2, nullptr), 0);
    std::int32_t serial = 0;
    TDetectRec rec{1, 27005, 0, 0, 12345};
    ASSERT_EQ(h.Detect(&rec), 0);
    EXPECT_EQ(std::int32_t{rec.ProductSN}, 12345);
    std::int32_t programs = 0;
    EXPECT_EQ(h.GetProgramNo(&programs), 0) << "side 1 holds an object now";
    EXPECT_EQ(programs, 3);
    EXPECT_EQ(DetectSide(0, serial), 2) << "chip code 0 names no library";
    EXPECT_EQ(serial, 12345);
}

TEST_F(HalvikLibraryTest, TwoInstrumentsAreIdentifiedSetWrittenSavedAndReadBack) {
    Bench("left = halvik3910\nright = halvikangel4\n");
    ASSERT_EQ(h.SetInterfaceType(0, "VeltaroFit.exe"), 0);
    std::int32_t serial = 0;
    ASSERT_EQ(DetectSide(0, serial), 0);
    EXPECT_EQ(serial, 16909060);
    EXPECT_EQ(Count("BEQGain"), 16);
    ASSERT_EQ(DetectSide(1, serial), 0);
    EXPECT_EQ(serial, -2147483647);
    EXPECT_EQ(Count("BEQGain"), 8);
    EXPECT_EQ(Get("ProductID"), 0);

    EXPECT_EQ(h.SetRLChannel(0), 0) << "side 1's programmer reopened";
    TParamRec records[] = {{"MatrixGain", 10, -1, 0, 0}};
    ASSERT_EQ(h.SetParam(records, 0), 0);
    EXPECT_EQ(Get("MatrixGain"), 10);
    auto& left = halvikcore::instrumentOn(0);
    EXPECT_EQ(left.working[0]["WidebandGain"], 18) << "set, not yet written";
    ASSERT_EQ(h.WriteParam(0), 0);
    EXPECT_EQ(left.working[0]["WidebandGain"], 26);
    EXPECT_EQ(left.permanent[0]["WidebandGain"], 18);
    ASSERT_EQ(h.SaveParam(), 0);
    EXPECT_EQ(left.permanent[0]["WidebandGain"], 26);
    EXPECT_EQ(halvikcore::instrumentOn(1).working[0]["WidebandGain"], 18)
        << "the right ear untouched";

    left.working[0]["WidebandGain"] = 18;  // only the instrument's answer can bring 26 back
    left.lastWritten[0]["WidebandGain"] = 26;
    ASSERT_EQ(DetectSide(0, serial), 0);
    EXPECT_EQ(Get("MatrixGain"), 10);
}

TEST_F(HalvikLibraryTest, AutofitAndResponseOverTheLibrary) {
    Bench("left = halvik3910\n");
    h.SetInterfaceType(0, "VeltaroFit");
    std::int32_t serial = 0;
    ASSERT_EQ(DetectSide(0, serial), 0);
    TAutofitTarget target{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        target.sng50[i] = 20;
        target.sng80[i] = 12;
    }
    ASSERT_EQ(Get("MatrixGain"), 18) << "the host reads the instrument first";
    ASSERT_EQ(h.Autofit(target, 0), 0);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(Get("LTH", k), 5);
        EXPECT_EQ(Get("UTH", k), 5);
    }
    EXPECT_EQ(Get("MatrixGain"), 17);
    std::int16_t points[70];
    std::fill(std::begin(points), std::end(points), std::int16_t{-999});
    ASSERT_EQ(h.GetFRArray(50, points, 20, 0), 0);
    EXPECT_EQ(std::count(std::begin(points), std::end(points), -999), 70 - 21);
    ASSERT_EQ(h.GetFRArray(80, points, 100, 0), 0);
    EXPECT_EQ(std::count(std::begin(points), std::end(points), -999), 70 - 65);
    EXPECT_NEAR(points[28], 80 + 12, 1) << "1000 Hz at 80 dB input";
}

TEST_F(HalvikLibraryTest, DetectionAnswersTheFirstFailingStepWithoutWritingTheSerial) {
    struct Case {
        const char* Settings;
        const char* Failing;  // library operation made to fail once
        std::int32_t Expected;
    };
    const Case cases[] = {
        {"left = halvik55\n", nullptr, 2},  // a library the catalog does not hold
        {"left = none\n", nullptr, 2},      // nothing on the ear
        {"left = halvik3910\n", "Open", 1},    {"left = halvik3910\n", "MemoryInfo", 2},
        {"left = halvik3910\n", "ReadRaw", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Settings) + (c.Failing ? c.Failing : ""));
        Reload();
        halvikcore::reset();
        Bench(c.Settings);
        if (c.Failing != nullptr) halvikcore::failCall(c.Failing);
        h.SetInterfaceType(0, "VeltaroFit");
        TDetectRec rec{0, 0, 0, 0, 12345};
        EXPECT_EQ(h.Detect(&rec), c.Expected);
        EXPECT_EQ(std::int32_t{rec.ProductSN}, 12345);
    }
}

TEST_F(HalvikLibraryTest, WithoutTheLibraryBesideItDetectionCannotOpen) {
    vt::test::TempDir alone;
    std::filesystem::copy_file(vt::test::binDir() / "HalvikDLL.so", alone / "HalvikDLL.so");
    HalvikLibrary lonely(alone / "HalvikDLL.so");
    ASSERT_TRUE(lonely.lib) << lonely.lib.error();
    lonely.SetInterfaceType(0, "VeltaroFit");
    TDetectRec rec{0, 0, 0, 0, 12345};
    EXPECT_EQ(lonely.Detect(&rec), 1);
    EXPECT_EQ(std::int32_t{rec.ProductSN}, 12345);
}

TEST_F(HalvikLibraryTest, RefusedSetParamRecordsChangeNothing) {
    Bench("left = halvik3910\n");
    h.SetInterfaceType(0, "VeltaroFit");
    std::int32_t serial = 0;
    ASSERT_EQ(DetectSide(0, serial), 0);
    ASSERT_EQ(Get("HLGAIN", 2), 15);

    TParamRec outOfRange[] = {{"MatrixGain", 40, -1, 0, 0}};
    EXPECT_EQ(h.SetParam(outOfRange, 0), 3) << "36 - 40 lies below WidebandGain's range";
    EXPECT_EQ(Get("MatrixGain"), 18);

    // HLGAIN 21 would exceed LLGAIN 20 on element 2: refused, and the record after it is dropped.
    TParamRec pair[] = {{"HLGAIN", 21, 2, 0, 0}, {"MatrixGain", 10, -1, 0, 0}};
    EXPECT_EQ(h.SetParam(pair, 1), 3);
    EXPECT_EQ(Get("HLGAIN", 2), 15);
    EXPECT_EQ(Get("MatrixGain"), 18);
    TParamRec allowed[] = {{"HLGAIN", 20, 2, 0, 0}, {"PgType", 3, -1, 0, 0}};
    EXPECT_EQ(h.SetParam(allowed, 1), 0);
    EXPECT_EQ(Get("HLGAIN", 2), 20);

    // A record for all elements writes the last one, so the last pair is checked.
    TParamRec lastBelowItsPair[] = {{"LLGAIN", 5, -1, 0, 0}};
    EXPECT_EQ(h.SetParam(lastBelowItsPair, 0), 3);
    TParamRec lastWithinItsPair[] = {{"LLGAIN", 25, -1, 0, 0}};
    EXPECT_EQ(h.SetParam(lastWithinItsPair, 0), 0);
    EXPECT_EQ(Get("LLGAIN", 7), 25);
    EXPECT_EQ(Get("LLGAIN", 6), 20);

    TParamRec refused[] = {{"PgType", 1, -1, 0, 0}};
    EXPECT_EQ(h.SetParam(refused, 0), 1) << "no record reached a write";

    EXPECT_EQ(h.SetProgramNo(5), 0);
    EXPECT_EQ(h.SetCurrentPg(5), 0);
    EXPECT_EQ(h.SetCurrentPg(-1), 0);
    std::int16_t pg = -1;
    ASSERT_EQ(h.GetCurrentPg(&pg), 0);
    EXPECT_EQ(pg, 0) << "program 5 has no memory";
    EXPECT_EQ(h.SetCurrentPg(3), 0);
    ASSERT_EQ(h.GetCurrentPg(&pg), 0);
    EXPECT_EQ(pg, 3);
}

// Fault caught: the first GetParam after identification or a program change wrote the memory
// back and burnt it, so an unsaved trial became permanent by reading.
TEST_F(HalvikLibraryTest, AReadNeverWritesOrBurnsOnlySaveParamBurns) {
    Bench("left = halvik3910\n");
    h.SetInterfaceType(0, "VeltaroFit");
    std::int32_t serial = 0;
    ASSERT_EQ(DetectSide(0, serial), 0);
    ASSERT_EQ(Get("MatrixGain"), 18);
    auto& left = halvikcore::instrumentOn(0);
    const halvikcore::Values permanent = left.permanent[0];

    TParamRec trial[] = {{"MatrixGain", 4, -1, 0, 0}};  // WidebandGain 32: +14 dB
    ASSERT_EQ(h.SetParam(trial, 0), 0);
    ASSERT_EQ(h.WriteParam(0), 0);
    EXPECT_EQ(left.working[0]["WidebandGain"], 32);
    ASSERT_EQ(h.SetCurrentPg(1), 0);
    ASSERT_EQ(h.SetCurrentPg(0), 0);
    EXPECT_EQ(Get("MatrixGain"), 4) << "the working memory, read again";
    EXPECT_EQ(Get("MatrixGain", 0), 4);
    EXPECT_EQ(left.permanent[0], permanent) << "the trial is not permanent";
    EXPECT_EQ(left.permanent[1], halvikcore::defaultProgram(27)) << "program 1 read, not burnt";
    for (const auto& call : halvikcore::calls())
        EXPECT_EQ(call.rfind("BurnMemory", 0), std::string::npos) << call;

    ASSERT_EQ(h.SaveParam(), 0);
    EXPECT_EQ(left.permanent[0]["WidebandGain"], 32);
}

// Fault caught: WriteParam or SaveParam right after Detect wrote the library's defaults over
// the instrument's fitting (a burnt "Valid" 0, and every GetParam after it answered 3).
TEST_F(HalvikLibraryTest, WriteAndSaveBeforeTheFirstReadAreRefusedAndChangeNothing) {
    Bench("left = halvik3910\n");
    auto& left = halvikcore::instrumentOn(0);
    for (auto* memory : {&left.working[0], &left.permanent[0], &left.lastWritten[0]})
        (*memory)["WidebandGain"] = 30;
    const auto working = left.working, permanent = left.permanent;
    h.SetInterfaceType(0, "VeltaroFit");
    std::int32_t serial = 0;
    ASSERT_EQ(DetectSide(0, serial), 0);
    EXPECT_EQ(h.SaveParam(), 2);
    EXPECT_EQ(h.WriteParam(0), 2);
    EXPECT_EQ(left.working, working);
    EXPECT_EQ(left.permanent, permanent);

    EXPECT_EQ(Get("MatrixGain"), 6) << "36 - 30: the fitting is still there";
    ASSERT_EQ(h.SetCurrentPg(2), 0);
    EXPECT_EQ(h.WriteParam(0), 2) << "program 2 was not read yet";
    EXPECT_EQ(left.working, working);
    ASSERT_EQ(h.SetCurrentPg(0), 0);
    EXPECT_EQ(h.SaveParam(), 0);
    EXPECT_EQ(left.permanent[0]["WidebandGain"], 30);
    EXPECT_EQ(left.permanent[0]["Valid"], 1);

    ASSERT_EQ(DetectSide(0, serial), 0);
    EXPECT_EQ(h.WriteParam(0), 2) << "a new identification needs a new read";
}

// Fault caught: "ProductSN" answered the serial of the instrument identified last, whichever
// side was current.
TEST_F(HalvikLibraryTest, EachSideAnswersItsOwnSerialNumber) {
    Bench("left = halvik3910\nright = halvikangel4\n");
    h.SetInterfaceType(0, "VeltaroFit");
    std::int32_t serial = 0;
    ASSERT_EQ(DetectSide(0, serial), 0);
    ASSERT_EQ(DetectSide(1, serial), 0);
    EXPECT_EQ(Get("ProductSN"), -2147483647);
    h.SetRLChannel(0);
    EXPECT_EQ(Get("ProductSN"), 16909060);
    h.SetRLChannel(1);
    EXPECT_EQ(Get("ProductSN"), -2147483647);
}

// Fault caught: on the simulation box GetParam always answered 5 (no programmer to read with),
// and an object made there answered 2 to a later detection over a programmer.
TEST_F(HalvikLibraryTest,
       ASimulatedInstrumentIsReadWrittenFittedAndThenAProgrammerFindsTheRealOne) {
    h.SetInterfaceType(2, "VeltaroFit");
    for (std::int16_t side : {0, 1}) {
        TDetectRec rec{side, static_cast<std::int16_t>(27000 + 2 * side), 0, 0, 0};
        ASSERT_EQ(h.Detect(&rec), 0) << side;
        EXPECT_EQ(Get("MatrixGain"), 18);
        TParamRec set[] = {{"MatrixGain", 10 + side, -1, 0, side}};
        ASSERT_EQ(h.SetParam(set, 0), 0);
        ASSERT_EQ(h.WriteParam(0), 0);
        ASSERT_EQ(h.SaveParam(), 0);
    }
    for (std::int16_t side : {0, 1}) {
        h.SetRLChannel(side);
        ASSERT_EQ(h.SetCurrentPg(1), 0);
        EXPECT_EQ(Get("MatrixGain"), 18) << "program 1 has its own memory";
        ASSERT_EQ(h.SetCurrentPg(0), 0);
        EXPECT_EQ(Get("MatrixGain"), 10 + side) << "each side keeps its own value";
    }
    TAutofitTarget target{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        target.sng50[i] = 20;
        target.sng80[i] = 12;
    }
    ASSERT_EQ(h.Autofit(target, 0), 0);
    std::int16_t points[65] = {};
    ASSERT_EQ(h.GetFRArray(50, points, 64, 0), 0);
    EXPECT_NE(points[28], 0);
    ASSERT_EQ(h.WriteParam(0), 0);

    // "angel4" (91003) does not fit the 16-bit field: it arrives as 25467, no library.
    TDetectRec angel4{0, static_cast<std::int16_t>(91003 - 65536), 0, 0, 0};
    EXPECT_EQ(h.Detect(&angel4), 2);

    Bench("left = halvik3910\n");
    h.SetInterfaceType(0, "VeltaroFit");
    std::int32_t serial = 0;
    ASSERT_EQ(DetectSide(0, serial), 0);
    EXPECT_EQ(serial, 16909060);
    EXPECT_EQ(Get("MatrixGain"), 18) << "the instrument's own value, not the simulated one";
}

// The Halvik programmers reach the bench's instruments through its boxes (programmer 2 the
// HI-PRO, interface type 0; programmer 1 the mCard, type 1): the box's switches fail their
// calls, the record names the library's calls and what a write changed, and identities set the
// ears apart. A fault of the sweep's machinery shows here.
TEST_F(HalvikLibraryTest, ProgrammerCallsGoThroughTheBenchBoxesAndItsRecord) {
    Bench("left = halvik3910\nright = halvik3910\nmcard.absent = 1\n");
    h.SetInterfaceType(1, "VeltaroFit");
    std::int32_t serial = 0;
    EXPECT_EQ(DetectSide(0, serial), 1) << "the mCard is not attached: no programmer opens";

    const auto record = dir / "record.txt";
    Restart(
        "left = halvik3910\nleft.identity = 1\nright = halvik3910\nright.identity = 2\n"
        "record = " +
        record.string() + "\n");
    auto& left = halvikcore::instrumentOn(0);
    auto& right = halvikcore::instrumentOn(1);
    EXPECT_NE(left.permanent[1]["VC"], halvikcore::defaultProgram(27)["VC"]);
    EXPECT_NE(left.permanent[1]["VC"], right.permanent[1]["VC"]);
    EXPECT_EQ(left.working, left.permanent);
    std::int32_t leftSerial = 0, rightSerial = 0;
    ASSERT_EQ(DetectSide(1, rightSerial), 0);
    ASSERT_EQ(DetectSide(0, leftSerial), 0);
    EXPECT_NE(leftSerial, rightSerial) << "each ear's stamped serial number";
    EXPECT_EQ(Get("VCLevel"), left.permanent[0]["VC"]);
    TParamRec trial[] = {{"MatrixGain", 4, -1, 0, 0}};
    ASSERT_EQ(h.SetParam(trial, 0), 0);
    ASSERT_EQ(h.WriteParam(0), 0);
    const std::string text = vt::test::readFile(record);
    EXPECT_NE(text.find("image 1 start program1 p 0 "), std::string::npos);
    EXPECT_NE(text.find(" 0 Open(0)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("call HalvikCore "), std::string::npos);
    EXPECT_NE(text.find(" program0 w 0 68=18>32\n"), std::string::npos) << "WidebandGain 32";
}

// Fault caught: a program switch the instrument did not follow (its memory not selected, or
// the active memory not learnt) was answered 0, and the facade went on with the new program.
TEST_F(HalvikLibraryTest, AProgramSwitchTheInstrumentDidNotFollowIsAnsweredAndRepeatable) {
    // Detection asks MemoryInfo four times; the fifth is the switch's.
    for (const char* failing : {"SelectMemory:1", "MemoryInfo:5"}) {
        SCOPED_TRACE(failing);
        Restart(std::string("left = halvik3910\nhipro.fail = ") + failing + "\n");
        std::int32_t serial = 0;
        ASSERT_EQ(DetectSide(0, serial), 0);
        EXPECT_EQ(h.SetCurrentPg(1), 5) << "the program's memory could not be selected";
        std::int16_t pg = -1;
        ASSERT_EQ(h.GetCurrentPg(&pg), 0);
        EXPECT_EQ(pg, 0) << "the program the instrument plays";
        EXPECT_EQ(h.SetCurrentPg(1), 0) << "asked again, the switch is made";
        ASSERT_EQ(h.GetCurrentPg(&pg), 0);
        EXPECT_EQ(pg, 1);
    }
}

// Fault caught: an instrument of the other library was answered as detected when it no longer
// answered its identification through its own product.
TEST_F(HalvikLibraryTest, ADetectionWhoseSecondIdentificationFailsIsNoSuccess) {
    for (const char* failing : {"ReadIdMemory:2", "ReadMemoryInto:2"}) {
        SCOPED_TRACE(failing);
        Restart(std::string("left = halvikangel4\nhipro.fail = ") + failing + "\n");
        TDetectRec rec{0, 0, 0, 0, 12345};
        EXPECT_EQ(h.Detect(&rec), 4);
        std::int32_t serial = 0;
        EXPECT_EQ(DetectSide(0, serial), 0) << "the box answers again";
        EXPECT_EQ(serial, std::int32_t(0x80000001u));
    }
}

// Fault caught: after a failed detection the side still read its instrument through the
// product it had (the other library's, before identification), so the write and the burn put
// that product's layout into the instrument; after a later failed detection a program read
// before was still written, though the ear may hold another instrument by then.
TEST_F(HalvikLibraryTest, AfterAFailedDetectionNothingIsReadWrittenOrBurnt) {
    struct Case {
        const char* Instrument;
        const char* Failing;    // bench switch of the HI-PRO box
        bool DetectedBefore;    // a detection and a read succeeded before the failing one
        std::int32_t Expected;  // the failed detection's code
    };
    const Case cases[] = {
        {"halvikangel4", "GetControllerInfo:1", false, 2},
        {"halvikangel4", "ReadMemoryInto:1", false, 4},  // the raw memory of the first identity
        {"halvik3910", "ReadIdMemory:2", true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Instrument) + " " + c.Failing);
        Restart(std::string("left = ") + c.Instrument +
                "\nleft.identity = 1\nhipro.fail = " + c.Failing + "\n");
        std::int32_t serial = 0;
        if (c.DetectedBefore) {
            ASSERT_EQ(DetectSide(0, serial), 0);
            Get("MatrixGain");
        }
        const auto& left = halvikcore::instrumentOn(0);
        const auto working = left.working, permanent = left.permanent;
        EXPECT_EQ(DetectSide(0, serial), c.Expected);
        std::int32_t* values = nullptr;
        std::int32_t count = 0;
        EXPECT_EQ(h.GetParam("MatrixGain", &values, &count), 5) << "no product's layout is known";
        TParamRec trial[] = {{"MatrixGain", 4, -1, 0, 0}};
        h.SetParam(trial, 0);
        EXPECT_EQ(h.WriteParam(0), 2);
        EXPECT_EQ(h.SaveParam(), 2);
        EXPECT_EQ(left.working, working);
        EXPECT_EQ(left.permanent, permanent);
        ASSERT_EQ(DetectSide(0, serial), 0) << "the box answers again";
        EXPECT_EQ(Get("MatrixGain"), 18);
    }
}

}  // namespace
