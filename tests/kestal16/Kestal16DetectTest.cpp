// The Kestal16 family inside the facade: detection outside the simulation box (the family asks
// the bench's instrument through its server and the ear goes to the family of the platform it
// reports), and the one-sided fit mode with dictionary references as blocks.
#include "Kestal16FamilyFixture.h"

namespace kestal16test {
namespace {

using namespace devbridge::kestal16;

// A family that answers 0 to everything detection asks of it.
class QuietFamily final : public TChipOperation {
public:
    // The type code is the mark by which the tests tell which family an ear was given.
    explicit QuietFamily(std::int16_t code) { DllType = code; }
    std::int16_t SetInterfaceType(std::int32_t) override { return 0; }
    std::int16_t SetRLChannel(std::int32_t) override { return 0; }
    std::int16_t Initialize() override { return 0; }
    std::int16_t Detect(TDetectRec&) override { return 0; }
    // Stores nothing, so a PlatformId found on such an object was put there by the code that
    // called it.
    std::int16_t SetPlatformId(std::int32_t) override { return 0; }
    std::int16_t ChipClose() override { return 0; }
};

class DetectTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Objects left from an earlier test go before the families are registered anew.
        devbridge::ResetFacade();
        TOperationFactory::RegisterFamily(dtKestal16,
                                          [] { return std::make_unique<TKestal16Operation>(); });
        // Relies on dtKestal16 being above the other family codes in use, since codes beyond it
        // get no family. The lambda copies code because it is called after the loop has moved on.
        for (std::int16_t code = 0; code < dtKestal16; ++code)
            TOperationFactory::RegisterFamily(
                code, [code] { return std::make_unique<QuietFamily>(code); });
        devbridge::SetInterfaceType(typeHipro, "");
    }
    void TearDown() override {
        // The facade drops its objects before their families are unregistered. The loop runs up to
        // and including dtKestal16, which SetUp registered separately.
        devbridge::ResetFacade();
        for (std::int16_t code = 0; code <= dtKestal16; ++code)
            TOperationFactory::UnregisterFamily(code);
        ServerTest::TearDown();
    }
    static TDetectRec detectRecord(std::int16_t side) { return TDetectRec{side, 0, 0, 0, 0}; }
};

TEST_F(DetectTest, EachPlatformOnTheBenchHandsTheEarToItsFamily) {
    struct Case {
        int platform;
        std::int16_t family;
    };
    // More than one platform can lead to the same family: 5 and 6 both go to dtVesk2.
    const Case cases[] = {{1, dtVesk},     {5, dtVesk2},    {6, dtVesk2},      {7, dtTovrek},
                          {9, dtBrannic},  {10, dtSorvel},  {16, dtBrannicNR}, {18, dtUlmar},
                          {20, dtKestal6}, {21, dtKestal4}, {23, dtKestal8},   {24, dtKestal16}};
    for (const Case& c : cases) {
        // Takes the place of the previous row's instrument, so every pass detects anew on an ear
        // that may already have another family.
        vt::bench::Bench::instance().insert(0, kestal16sim::instrumentOfPlatform(c.platform));
        TDetectRec rec = detectRecord(0);
        ASSERT_EQ(devbridge::Detect(&rec), 0) << c.platform;
        EXPECT_EQ(std::int16_t{rec.DllType}, c.family) << c.platform;
        TChipOperation* ear = devbridge::OperationOf(0);
        ASSERT_NE(ear, nullptr);
        // The record and the object are checked separately, because the facade could fill in the
        // one without replacing the other.
        EXPECT_EQ(ear->DllType, c.family) << c.platform;
        EXPECT_EQ(ear->PlatformId, c.platform) << c.platform;
    }
}

TEST_F(DetectTest, PlatformWithoutAFamilyKeepsTheDetector) {
    // Neither 19 nor 8 appears in the table of the test above.
    for (int platform : {19, 8}) {
        vt::bench::Bench::instance().insert(1, kestal16sim::instrumentOfPlatform(platform));
        TDetectRec rec = detectRecord(1);
        EXPECT_EQ(devbridge::Detect(&rec), rcNoChip) << platform;
        EXPECT_EQ(std::int16_t{rec.DllType}, dtKestal16);
        ASSERT_NE(devbridge::OperationOf(1), nullptr);
        EXPECT_EQ(devbridge::OperationOf(1)->DllType, dtKestal16);
        // The reported platform is kept although no family took the ear, so a caller can still
        // find out what was on it.
        EXPECT_EQ(devbridge::OperationOf(1)->PlatformId, platform);
    }
}

TEST_F(DetectTest, EachEarIsAskedOnItsOwnChannel) {
    // The two platforms lead to different families, so asking the wrong channel would swap the
    // types below.
    vt::bench::Bench::instance().insert(0, kestal16sim::instrumentOfPlatform(20));
    vt::bench::Bench::instance().insert(1, kestal16sim::instrumentOfPlatform(18));
    TDetectRec left = detectRecord(0);
    TDetectRec right = detectRecord(1);
    ASSERT_EQ(devbridge::Detect(&left), 0);
    ASSERT_EQ(devbridge::Detect(&right), 0);
    EXPECT_EQ(devbridge::OperationOf(0)->DllType, dtKestal6);
    EXPECT_EQ(devbridge::OperationOf(1)->DllType, dtUlmar);
    // Detection leaves the ear it looked at as the current one.
    EXPECT_EQ(devbridge::Facade().CurrentSide, 1);
}

TEST_F(DetectTest, Kestal16InstrumentStaysWithTheDetectorAndReportsItsManufacturerData) {
    TDetectRec rec = detectRecord(1);
    ASSERT_EQ(devbridge::Detect(&rec), 0);
    EXPECT_EQ(std::int16_t{rec.DllType}, dtKestal16);
    EXPECT_EQ(std::int16_t{rec.ManfID}, 17);
    EXPECT_EQ(std::int32_t{rec.ProductID}, 1601);
    EXPECT_EQ(std::int32_t{rec.ProductSN}, 4243);
    auto* ear = dynamic_cast<TKestal16Operation*>(devbridge::OperationOf(1));
    ASSERT_NE(ear, nullptr);
    EXPECT_EQ(ear->PlatformId, 24);
    // No selection or set-up comes between the detection and this read, so detection must leave
    // the object ready for use.
    EXPECT_EQ(ear->ReadParam(), 0) << "the detected object reads its instrument";
}

TEST_F(DetectTest, EmptyEarAnswersTheServersCodeAndKeepsTheDetector) {
    vt::bench::Bench::instance().remove(0);
    TDetectRec rec = detectRecord(0);
    // The server's own code comes through unchanged, unlike the rcNoChip of a platform without a
    // family.
    EXPECT_EQ(devbridge::Detect(&rec), kestal16sim::codeNoInstrument);
    ASSERT_NE(devbridge::OperationOf(0), nullptr);
    EXPECT_EQ(devbridge::OperationOf(0)->DllType, dtKestal16);
}

TEST_F(DetectTest, MissingServerLibraryAnswers2) {
    vt::test::TempDir empty;
    // The folder exists but holds no library, so loading fails before any server object can be
    // made.
    SetServerFolder(empty.path());
    TDetectRec rec = detectRecord(0);
    EXPECT_EQ(devbridge::Detect(&rec), 2);
    EXPECT_TRUE(kestal16sim::calls().empty()) << "nothing reached a server";
}

// Would catch: a re-detected ear that took back only its platform id, so that writing the kept
// fitting back wrote nothing kept.
TEST_F(DetectTest, KeepingSettingsPutsTheKeptProgramValuesOverWhatTheInstrumentHolds) {
    TDetectRec rec = detectRecord(0);
    ASSERT_EQ(devbridge::Detect(&rec), 0);
    auto* before = dynamic_cast<TKestal16Operation*>(devbridge::OperationOf(0));
    ASSERT_EQ(before->ReadParam(), 0);
    // A mark no detection would give, since this instrument reports 24. Finding 77 afterwards
    // shows that the id was taken over from the old object.
    before->PlatformId = 77;
    // Changes program 1 only, leaving program 0 to show what an unedited value does.
    const TParamRec edit{"MatrixGain", 11, -1, 1, 0};
    ASSERT_EQ(before->SetParam({&edit, 1}), 0);

    rec = detectRecord(0);
    // ManfID works both ways: it carries the request in, and detection overwrites it with the
    // instrument's 17. It therefore has to be set again before each detection that should keep
    // settings.
    rec.ManfID = ManfIDKeepSettings;
    ASSERT_EQ(devbridge::Detect(&rec), 0);
    // Fetched again because detection may have put a new object in place of the one before points
    // to.
    auto* after = dynamic_cast<TKestal16Operation*>(devbridge::OperationOf(0));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->PlatformId, 77);
    EXPECT_EQ(std::int16_t{rec.ManfID}, 17) << "the detector filled the record";

    // This read lays the kept values over the instrument's: program 1 answers 11 although the
    // instrument holds 20. The full ReadParam further down lets go of them and gives 20 again.
    ASSERT_EQ(after->ReadParamOnly(), 0);
    EXPECT_EQ(GetValue(GetProgram(after->Params, 1), "Matrix_Gain"), 11) << "the kept value";
    EXPECT_EQ(GetValue(GetProgram(after->Params, 0), "Matrix_Gain"), 20) << "the instrument's";
    EXPECT_TRUE(after->MDAFromInstrument) << "the manufacturer data are the instrument's own";
    ASSERT_EQ(after->ReadParam(), 0);
    EXPECT_EQ(GetValue(GetProgram(after->Params, 1), "Matrix_Gain"), 20)
        << "a read replaces what was kept";
}

using FitModeTest = DetectTest;

// Runs on the DetectTest fixture under a second suite name. The right ear carries an instrument;
// the left one has none and borrows it for measuring and fitting.
TEST_F(FitModeTest, EarWithoutInstrumentHoldsItsOwnValuesAndIsFittedThroughTheCarrier) {
    TDetectRec right = detectRecord(1);
    ASSERT_EQ(devbridge::Detect(&right), 0);
    auto* carrier = dynamic_cast<TKestal16Operation*>(devbridge::OperationOf(1));
    // The carrier is read first, because the fit ear starts from a copy of its values.
    ASSERT_EQ(carrier->ReadParam(), 0);
    ASSERT_EQ(devbridge::SetDllType(dtKestal16, 0), 0);
    devbridge::OperationOf(0)->PlatformId = -1;  // nothing detected on the left

    ASSERT_EQ(devbridge::SetDllType(101, 0), 0);
    auto* ear = dynamic_cast<TKestal16Operation*>(devbridge::OperationOf(0));
    ASSERT_NE(ear, nullptr);
    EXPECT_EQ(ear->FitMode, 1);
    // With shared dictionaries the edits below would change both ears at once.
    EXPECT_NE(ear->Params, carrier->Params) << "dictionaries of its own";
    EXPECT_EQ(GetValue(GetProgram(ear->Params, 1), "Matrix_Gain"), 20) << "the carrier's values";
    EXPECT_EQ(GetValue(ear->Config, "Num_Programs"), GetValue(carrier->Config, "Num_Programs"));
    EXPECT_EQ(devbridge::Facade().CurrentSide, 1);

    // The record names ear 0 while ear 1 is current, so the value has to follow the record.
    const TParamRec edit{"MatrixGain", 11, -1, 1, 0};
    ASSERT_EQ(devbridge::SetParam({&edit, 1}), 0);
    EXPECT_EQ(GetValue(GetProgram(ear->Params, 1), "Matrix_Gain"), 11);
    EXPECT_EQ(GetValue(GetProgram(carrier->Params, 1), "Matrix_Gain"), 20)
        << "a value of the fit ear must not reach the carrier";

    kestal16sim::setFitResult({{"Matrix_Gain", 33}});
    // 50 dB at input 50 is a measured gain of 0, and the zeroed target wants 0 as well, so the
    // fitted 33 is left alone.
    kestal16sim::setFrequencyResponse(std::vector<float>(65, 50.0f));  // no gain correction
    // Autofit names no ear, so the fit ear is made current first and then put on the program to be
    // fitted.
    ASSERT_EQ(devbridge::SetRLChannel(0), 0);
    ASSERT_EQ(devbridge::SetCurrentPg(1), 0);
    kestal16sim::clearCalls();
    TAutofitTarget target{};
    ASSERT_EQ(devbridge::Autofit(target, 1), 0);
    EXPECT_EQ(GetValue(GetProgram(ear->Params, 1), "Matrix_Gain"), 33);
    EXPECT_EQ(GetValue(GetProgram(carrier->Params, 1), "Matrix_Gain"), 20)
        << "the carrier keeps its own";
    EXPECT_NE(ear->Params, carrier->Params);
    EXPECT_EQ(carrier->CurrentPg, 0) << "the carrier's program is put back";

    // Leaves the log empty, so the list below is what a single response measurement does.
    kestal16sim::clearCalls();
    std::vector<std::int16_t> points(65, 0);
    EXPECT_EQ(devbridge::GetFRArray(50, points, 0), 0);
    EXPECT_EQ(points[0], 50);
    // The fit ear's program and three blocks are lent to the server, the response is taken, and
    // the carrier's blocks and program 0 follow in the same order. Dropping the second half would
    // leave the carrier playing the fit ear's values.
    EXPECT_THAT(kestal16sim::calls(),
                ::testing::ElementsAre("SetActiveProgram(1)", "SetParams", "SetConfig", "SetMDA(0)",
                                       "GetFRArray(50)", "SetParams", "SetConfig", "SetMDA(0)",
                                       "SetActiveProgram(0)"));
    EXPECT_EQ(kestal16sim::serverState(0).programs[1]["Matrix_Gain"], 20)
        << "the carrier's blocks are back";
}

}  // namespace
}  // namespace kestal16test
