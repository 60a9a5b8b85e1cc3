/*
 * Checks how Detect chooses a chip family and sets it up for one ear, using the recording fake
 * driver. Without simulation, the dtKestal16 operation acts as detector: its driver reports a
 * platform number, and that number selects the family to create. Under simulation the family comes
 * straight from the record. Families have to be registered before Detect runs, and the tests leave
 * some out to reach the failure paths. Later tests ask for settings to be kept, through the ManfID
 * field, and check which edits survive.
 */
#include "FacadeFixture.h"

namespace db = devbridge;

namespace {
// Ids from 100 up match none of the platform numbers used below. An operation that ends up with
// the detected number must therefore have received it from detection and not from its traits.
void registerAll() {
    for (std::int16_t code = 0; code < FamilyCodeCount; ++code)
        testfamily::RegisterTestFamily(code, 100 + code);
}
}  // namespace

TEST_F(FacadeTest, DetectUnderSimulationSetsUpTheNamedFamilyWithoutAskingTheInstrument) {
    testfamily::RegisterTestFamily(dtKestal6, 20);
    db::SetInterfaceType(typeSimulation, nullptr);
    TDetectRec rec{channelRight, dtKestal6, 0, 11, 12};
    EXPECT_EQ(db::Detect(&rec), 0);
    auto& ear = Ear(channelRight);
    EXPECT_EQ(ear.DllType, dtKestal6);
    EXPECT_EQ(ear.PlatformId, 20);
    EXPECT_EQ(db::Facade().CurrentSide, channelRight);
    EXPECT_EQ(Driver().CallsOf("Set_platform_id(20)").size(), 1u);
    EXPECT_TRUE(Driver().CallsOf("Detect").empty());
    // The unary plus makes a copy of the value, so the macro binds no reference to the record's
    // field.
    EXPECT_EQ(+rec.ProductID, 11);
    EXPECT_EQ(rec.DllType, dtKestal6);
}

TEST_F(FacadeTest, DetectUnderSimulationOfAnUnknownOrUnbuiltFamilyLeavesNoObject) {
    testfamily::RegisterTestFamily(dtKestal6, 20);
    db::SetInterfaceType(typeSimulation, nullptr);
    for (std::int16_t code : {std::int16_t{12}, std::int16_t{dtKestal4}}) {
        // An object is put in place first, so the null pointer below shows that the failed Detect
        // removed it.
        db::SetDllType(dtKestal6, channelLeft);
        TDetectRec rec{channelLeft, code, 0, 0, 0};
        EXPECT_EQ(db::Detect(&rec), rcNoChip) << code;
        EXPECT_EQ(db::OperationOf(channelLeft), nullptr) << code;
    }
}

TEST_F(FacadeTest, DetectWithoutADetectorFamilyAnswersTwo) {
    testfamily::RegisterTestFamily(dtKestal6, 20);
    TDetectRec rec{channelLeft, dtKestal6, 0, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 2);
    // The record asked for dtKestal6, yet it comes back naming the detector, even though that
    // family could not be created.
    EXPECT_EQ(rec.DllType, dtKestal16);
    EXPECT_EQ(db::OperationOf(channelLeft), nullptr);
}

TEST_F(FacadeTest, DetectOfAnUnknownSideOrNoRecordAnswersNoChip) {
    registerAll();
    TDetectRec rec{3, 0, 0, 0, 0};
    EXPECT_EQ(db::Detect(&rec), rcNoChip);
    EXPECT_EQ(db::Detect(nullptr), rcNoChip);
}

TEST_F(FacadeTest, DetectedPlatformSelectsItsFamily) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> table = {
        {0, dtVesk},     {4, dtVesk},     {5, dtVesk2},      {6, dtVesk2},  {7, dtTovrek},
        {9, dtBrannic},  {10, dtSorvel},  {16, dtBrannicNR}, {18, dtUlmar}, {20, dtKestal6},
        {21, dtKestal4}, {23, dtKestal8}, {24, dtKestal16}};
    for (const auto& [platform, code] : table) {
        // Each row starts afresh, and the platform is set after Clear so that clearing cannot undo
        // it.
        Clear();
        registerAll();
        Driver().DetectPlatform = platform;
        TDetectRec rec{channelLeft, 0, 0, 0, 0};
        EXPECT_EQ(db::Detect(&rec), 0) << platform;
        EXPECT_EQ(rec.DllType, code) << platform;
        ASSERT_NE(db::OperationOf(channelLeft), nullptr) << platform;
        EXPECT_EQ(db::GetDllType(channelLeft), code) << platform;
        // Vesk2 gives its driver the id it is handed; the test family gives its own.
        if (code != dtVesk2) {
            EXPECT_EQ(db::OperationOf(channelLeft)->PlatformId, platform) << platform;
        }
        // The fake driver reports manufacturer id 7 by default.
        EXPECT_EQ(rec.ManfID, 7);
    }
}

TEST_F(FacadeTest, UnknownPlatformKeepsTheDetector) {
    // The values cover two gaps inside the known range, one number above it and a negative one.
    for (std::int32_t platform : {8, 22, 25, -1}) {
        Clear();
        registerAll();
        Driver().DetectPlatform = platform;
        TDetectRec rec{channelLeft, 0, 0, 0, 0};
        EXPECT_EQ(db::Detect(&rec), rcNoChip) << platform;
        EXPECT_EQ(rec.DllType, dtKestal16);
        EXPECT_EQ(db::GetDllType(channelLeft), dtKestal16);
    }
}

TEST_F(FacadeTest, PlatformSixFallsBackToVesk3WhenVesk2CannotDetect) {
    registerAll();
    Driver().DetectPlatform = 6;
    // The detector answers, then every later detect fails.
    int detects = 0;
    auto table = Driver().Table();
    // This registration has to follow registerAll, since it takes the place of the ordinary
    // dtVesk2 entry.
    TOperationFactory::RegisterFamily(dtVesk2, [&] {
        struct TFailing : testfamily::TTestOperation {
            using TTestOperation::TTestOperation;
            std::int16_t Detect(TDetectRec&) override { return 5; }
        };
        // Counts the operations created, so the 1 expected below means that Vesk2 was tried once
        // before Vesk3 took over.
        ++detects;
        return std::make_unique<TFailing>(testfamily::TestTraits(dtVesk2, 5));
    });
    TDetectRec rec{channelLeft, 0, 0, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 0);
    EXPECT_EQ(detects, 1);
    EXPECT_EQ(rec.DllType, dtVesk3);
    EXPECT_EQ(db::GetDllType(channelLeft), dtVesk3);
}

// The detector works here, but platform 20 leads to dtKestal6, which is not registered. Unlike the
// unknown platforms above, this leaves no object behind.
TEST_F(FacadeTest, PlatformWhoseFamilyIsNotBuiltIsNotReportedAsSuccess) {
    testfamily::RegisterTestFamily(dtKestal16, 24);
    Driver().DetectPlatform = 20;
    TDetectRec rec{channelLeft, 0, 0, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 2);
    EXPECT_EQ(db::OperationOf(channelLeft), nullptr);
}

TEST_F(FacadeTest, KeepingSettingsRestoresEditedBlocksOfTheSameFamily) {
    registerAll();
    Driver().DetectPlatform = 20;
    TDetectRec rec{channelLeft, 0, 0, 0, 0};
    ASSERT_EQ(db::Detect(&rec), 0);
    Ear(channelLeft).P().matrix_gain[0] = 31;
    // The value 77 is neither the detected platform nor the registered id, so finding it again
    // shows that the old object's id was carried over along with its blocks.
    Ear(channelLeft).PlatformId = 77;
    rec = {channelLeft, 0, ManfIDKeepSettings, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 0);
    EXPECT_EQ(rec.ManfID, 7);  // the detector's answer after the 0 written on input
    EXPECT_EQ(Ear(channelLeft).P().matrix_gain[0], 31);
    EXPECT_EQ(Ear(channelLeft).PlatformId, 77);
    // Without the request the new object starts empty.
    rec = {channelLeft, 0, 0, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 0);
    EXPECT_EQ(Ear(channelLeft).P().matrix_gain[0], 0);
}

TEST_F(FacadeTest, KeepingSettingsWhenTheInstrumentNoLongerAnswersSetsTheOldFamilyUpAgain) {
    registerAll();
    Driver().DetectPlatform = 20;
    TDetectRec rec{channelLeft, 0, 0, 0, 0};
    ASSERT_EQ(db::Detect(&rec), 0);
    Ear(channelLeft).P().matrix_gain[2] = 12;
    // From here on the detector's call fails with 3. Detect must pass that code on and still bring
    // back the earlier family with its edits.
    Driver().Results["Detect"] = 3;
    rec = {channelLeft, 0, ManfIDKeepSettings, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 3);
    EXPECT_EQ(rec.ManfID, 0);
    EXPECT_EQ(db::GetDllType(channelLeft), dtKestal6);
    EXPECT_EQ(Ear(channelLeft).P().matrix_gain[2], 12);
}

TEST_F(FacadeTest, KeepingSettingsUnderSimulationRestoresThemForTheSameFamily) {
    registerAll();
    db::SetInterfaceType(typeSimulation, nullptr);
    TDetectRec rec{channelLeft, dtKestal6, 0, 0, 0};
    ASSERT_EQ(db::Detect(&rec), 0);
    Ear(channelLeft).P().fbc[1] = 1;
    rec = {channelLeft, dtKestal6, ManfIDKeepSettings, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 0);
    EXPECT_EQ(rec.ManfID, 0);
    EXPECT_EQ(Ear(channelLeft).P().fbc[1], 1);
    // Both codes use the same test class and record layout, so the 0 below shows that a different
    // family code alone is enough to drop the settings.
    rec = {channelLeft, dtKestal4, ManfIDKeepSettings, 0, 0};
    EXPECT_EQ(db::Detect(&rec), 0);
    EXPECT_EQ(Ear(channelLeft).P().fbc[1], 0);
}

TEST_F(FacadeTest, SetupChipThatThrowsAnswersTwoAndKeepsTheObject) {
    testfamily::RegisterTestFamily(dtKestal6, 20);
    Driver().Results["InitializeDriver"] = 0;
    db::Facade().CurrentSide = channelLeft;
    auto table = Driver().Table();
    TOperationFactory::RegisterFamily(dtKestal6, [] {
        struct TThrowing : testfamily::TTestOperation {
            using TTestOperation::TTestOperation;
            // The exception must not leave SetupChip: it becomes the answer 2, and the object
            // created before the throw stays registered for the ear.
            std::int16_t Initialize() override {
                throw std::runtime_error("outside component missing");
            }
        };
        return std::make_unique<TThrowing>(testfamily::TestTraits(dtKestal6, 20));
    });
    EXPECT_EQ(db::SetupChip(dtKestal6, channelLeft), 2);
    EXPECT_NE(db::OperationOf(channelLeft), nullptr);
}
