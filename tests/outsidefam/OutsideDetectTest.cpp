// Detection and the platform gate with the real outside drivers: the families bind their
// drivers by name from each driver's own handle, and the drivers answer from the bench.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

#include "UOutsideFamilies.h"
#include "UnInterface.h"
#include "chipdriverkit/ChipDriverModel.h"

namespace {

using namespace vt::outside;
namespace db = devbridge;

// Stands in for the detector family: reports the platform it is told.
class TReportingDetector final : public TChipOperation {
public:
    // Sets DllType itself to the code detectorReports() registers it under. The parameter hides
    // the member of the same name, so the initializer copies the argument into the member.
    explicit TReportingDetector(std::int32_t Platform) : Platform(Platform) {
        DllType = dtKestal16;
    }
    std::int16_t SetInterfaceType(std::int32_t) override { return 0; }
    std::int16_t SetRLChannel(std::int32_t) override { return 0; }
    std::int16_t Initialize() override { return 0; }
    std::int16_t SetPlatformId(std::int32_t) override { return 0; }
    std::int16_t ChipClose() override { return 0; }
    // Writes the told platform to PlatformId and leaves the record untouched. A family code that
    // later stands in the record therefore came from the facade and not from this class.
    std::int16_t Detect(TDetectRec&) override {
        PlatformId = Platform;
        return 0;
    }
    std::int32_t Platform;
};

class OutsideDetect : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Brings facade, factory, driver models and instrument slots back to a known start.
    // Unregistering comes before RegisterOutsideFamilies(), otherwise the loop would drop the
    // families just registered. Tests also call it between the cases of a loop, because the driver
    // models are shared objects whose call logs would carry over.
    void clear() {
        db::ResetFacade();
        for (std::int16_t code = 0; code < FamilyCodeCount; ++code)
            TOperationFactory::UnregisterFamily(code);
        db::RegisterOutsideFamilies();
        for (auto* m : {&veskDriver(), &quorthVesk3(), &brannicDriver(), &sorvelDriver()})
            m->reset();
        clearSlots();
    }
    // Call it after clear(), which unregisters family codes. The lambda captures the platform by
    // value because the factory runs it later, when this function's argument is gone.
    static void detectorReports(std::int32_t platform) {
        TOperationFactory::RegisterFamily(
            dtKestal16, [platform] { return std::make_unique<TReportingDetector>(platform); });
    }
    // Gives one entry per call whose name matches exactly, so size() is the number of calls;
    // arguments are not compared.
    static std::vector<std::string> callsOf(ChipDriverModel& m, const std::string& name) {
        std::vector<std::string> found;
        for (const auto& c : m.calls())
            if (c.name == name) found.push_back(c.name);
        return found;
    }
};

// The record names the family code and no detector or instrument is set up, so each family is
// chosen by its code alone. Vesk and Vesk2 share one driver model and are told apart by the
// platform they set, 0 against 5.
TEST_F(OutsideDetect, UnderSimulationEachFamilyIsSetUpOnItsDriver) {
    struct Case {
        std::int16_t code;
        ChipDriverModel& driver;
        const char* setPlatform;
        std::int64_t platform;
    } cases[] = {{dtVesk, veskDriver(), "Vesk_set_platform_id", 0},
                 {dtVesk2, veskDriver(), "Vesk_set_platform_id", 5},
                 {dtVesk3, quorthVesk3(), "Vesk3_set_platform_id", 6},
                 {dtBrannic, brannicDriver(), "Set_platform_id", 9},
                 {dtSorvel, sorvelDriver(), "Sorvel_Set_platform_id", 10}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        clear();
        db::SetInterfaceType(typeSimulation, nullptr);
        TDetectRec rec{channelRight, c.code, 0, 0, 0};
        ASSERT_EQ(db::Detect(&rec), 0);
        ASSERT_NE(db::OperationOf(channelRight), nullptr);
        EXPECT_EQ(db::GetDllType(channelRight), c.code);
        EXPECT_EQ(db::OperationOf(channelRight)->PlatformId, c.platform);
        bool platformSet = false;
        // Looks through the whole log, since setting up a family makes other calls too. A match
        // needs the export's name and the platform as its one argument.
        for (const auto& call : c.driver.calls())
            if (call.name == c.setPlatform && call.args == std::vector<std::int64_t>{c.platform})
                platformSet = true;
        EXPECT_TRUE(platformSet);
        EXPECT_EQ(c.driver.interfaceType(), typeSimulation);
        EXPECT_EQ(c.driver.currentEar(), channelRight);
    }
}

TEST_F(OutsideDetect, DetectedPlatformsReachTheirFamiliesThroughTheBench) {
    struct Case {
        std::int32_t platform;
        std::shared_ptr<OutsideInstrument> instrument;
        std::int16_t code;
    } cases[] = {{2, makeVeskInstrument(2), dtVesk},
                 {5, makeVeskInstrument(5), dtVesk2},
                 {6, makeVeskInstrument(6), dtVesk2},
                 {9, makeBrannicInstrument(), dtBrannic},
                 {10, makeSorvelInstrument(), dtSorvel}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.platform);
        // Has to come before the next two lines, because it would drop both the detector and the
        // seated instrument. The instruments were made when the table was built; the shared
        // pointers in the cases keep them alive through it.
        clear();
        detectorReports(c.platform);
        seatInstrument(channelLeft, c.instrument);
        db::SetInterfaceType(typeHipro, nullptr);
        TDetectRec rec{channelLeft, 0, 0, 0, 0};
        EXPECT_EQ(db::Detect(&rec), 0);
        EXPECT_EQ(rec.DllType, c.code);
        EXPECT_EQ(db::GetDllType(channelLeft), c.code);
        // The family reads its instrument through its own driver.
        EXPECT_EQ(db::ReadParam(), 0);
        // Starts at -1 so that a GetProgramNo which wrote nothing would fail the check for at
        // least 3.
        std::int32_t programs = -1;
        db::GetProgramNo(&programs);
        EXPECT_GE(programs, 3);
    }
}

// Platform 6 can mean two families. The case above seats a Vesk instrument and ends at dtVesk2;
// here the instrument is one the Vesk driver refuses, so detection has to go on to Vesk3.
TEST_F(OutsideDetect, PlatformSixFallsBackToVesk3WhenVesk2CannotDetect) {
    detectorReports(6);
    seatInstrument(channelLeft, makeVesk3Instrument());
    db::SetInterfaceType(typeHipro, nullptr);
    TDetectRec rec{channelLeft, 0, 0, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 0);
    EXPECT_EQ(rec.DllType, dtVesk3);
    EXPECT_EQ(db::GetDllType(channelLeft), dtVesk3);
    EXPECT_EQ(rec.ManfID, 7);
    // The unary plus turns the field into a temporary value, so EXPECT_EQ binds its reference to
    // that and not to the field inside the record.
    EXPECT_EQ(+rec.ProductID, 4660);
    EXPECT_EQ(callsOf(veskDriver(), "Vesk_detect").size(), 1u) << "Vesk2 was tried first";
    EXPECT_EQ(callsOf(quorthVesk3(), "Vesk3_detect").size(), 1u);
    EXPECT_EQ(db::ReadParam(), 0);
}

TEST_F(OutsideDetect, SorvelValidationToneAndDataLogPassThePlatformGate) {
    detectorReports(10);
    seatInstrument(channelLeft, makeSorvelInstrument());
    db::SetInterfaceType(typeHipro, nullptr);
    TDetectRec rec{channelLeft, 0, 0, 0, 0};
    ASSERT_EQ(db::Detect(&rec), 0);
    ASSERT_EQ(db::OperationOf(channelLeft)->PlatformId, 10);

    EXPECT_EQ(db::SetValidationMode(1), 0);
    EXPECT_EQ(instrumentAt(channelLeft)->validationMode, 1);
    EXPECT_EQ(db::PlayTone(3, 5, 1000), 0);
    EXPECT_EQ(instrumentAt(channelLeft)->tones, (std::vector<ToneRecord>{{3, 5, 1000}}));

    // The caller owns the event array and hands over a bare pointer without a length, so it must
    // have room for a full log of 500 entries, though this instrument holds 3.
    std::vector<TDataLogEvent> events(500);
    TDataLogStruct log{};
    log.Events = events.data();
    EXPECT_EQ(db::GetDataLog(&log), 0);
    EXPECT_EQ(log.TotalHours, 1234);
    EXPECT_EQ(log.TotalNum, 3);
    EXPECT_EQ(log.StartupNum, 1);
    EXPECT_EQ(events[0].EventTime, 1200);
    EXPECT_EQ(events[1].EventVC, 3);

    // Another platform's family: the gate answers 20 and the driver is not asked.
    clear();
    detectorReports(9);
    seatInstrument(channelLeft, makeBrannicInstrument());
    db::SetInterfaceType(typeHipro, nullptr);
    rec = {channelLeft, 0, 0, 0, 0};
    ASSERT_EQ(db::Detect(&rec), 0);
    // Detection may have logged calls of its own; emptying the log here makes the last check speak
    // for the three gated calls alone.
    sorvelDriver().clearCalls();
    EXPECT_EQ(db::SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(db::PlayTone(3, 5, 1000), rcNotAvailable);
    EXPECT_EQ(db::GetDataLog(&log), rcNotAvailable);
    EXPECT_TRUE(sorvelDriver().calls().empty());
}

TEST_F(OutsideDetect, SameNamedExportsOfAnotherLibraryNeverReachTheBrannicFamily) {
    // The decoy comes first in the flat symbol space.
    using ReadFn = std::int16_t (*)(std::int16_t);
    auto flat = reinterpret_cast<ReadFn>(dlsym(RTLD_DEFAULT, "Read"));
    ASSERT_NE(flat, nullptr);
    // Proves that the flat lookup finds the decoy, which answers 99. Without this the test could
    // pass with no decoy present and show nothing.
    ASSERT_EQ(flat(-1), 99);

    db::SetInterfaceType(typeSimulation, nullptr);
    TDetectRec rec{channelLeft, dtBrannic, 0, 0, 0};
    ASSERT_EQ(db::Detect(&rec), 0);
    EXPECT_EQ(db::ReadParam(), 0);
    // The counts run from the reset in SetUp. Had the family bound the decoy's Read, this log
    // would hold no such call, and ReadParam above would not have been answered by the Brannic
    // driver.
    EXPECT_EQ(callsOf(brannicDriver(), "Read").size(), 1u);
    EXPECT_EQ(callsOf(brannicDriver(), "Initialize").size(), 2u);
}

}  // namespace
