// The family's operations as call sequences on the server, with the server's answers.
#include <bit>
#include <vector>

#include "Kestal16FamilyFixture.h"

namespace kestal16test {
namespace {

using namespace devbridge::kestal16;
using kestal16sim::calls;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using OperationTest = FamilyTest;

// Construction only fills the object. The server object is created by the first call that needs
// it, so Create_G_Kestal16 leads the call list wherever a test starts from an unused object.
// PgTypeMap turns a program type into an input number, both held as text: type 5 gives input 11,
// type 10 gives 13.
TEST_F(OperationTest, CreationAsksNothingOfTheServerAndSetsTheFamily) {
    EXPECT_EQ(op->DllType, dtKestal16);
    EXPECT_EQ(op->PgTypeMap.GetValue("5"), "11");
    EXPECT_EQ(op->PgTypeMap.GetValue("10"), "13");
    EXPECT_EQ(op->PgTypeMap.GetValue("3"), "0");
    EXPECT_THAT(calls(), IsEmpty());
}

// The facade keeps the number it was given and only the number sent on is translated:
// typeMicrocard goes out as 2, typeHipro as 0. One creation entry for two calls shows that the
// server object is kept between them.
TEST_F(OperationTest, InterfaceTypeOneGoesToTheServerAsTwo) {
    EXPECT_EQ(op->SetInterfaceType(typeMicrocard), 0);
    EXPECT_EQ(devbridge::Facade().InterfaceType, typeMicrocard);
    EXPECT_EQ(op->SetInterfaceType(typeHipro), 0);
    EXPECT_THAT(calls(),
                ElementsAre("Create_G_Kestal16", "SetInterfaceType(2)", "SetInterfaceType(0)"));
}

TEST_F(OperationTest, UnregisteredServerIsHiddenBySetInterfaceTypeAndRaisedByTheNextCall) {
    vt::test::TempDir empty;
    // The empty folder makes creation of the server object fail. Both SetInterfaceType and
    // Initialize still answer 0, so a caller learns of the failure only from the exception of a
    // later call.
    SetServerFolder(empty.path());
    EXPECT_EQ(op->SetInterfaceType(typeHipro), 0);
    EXPECT_EQ(op->Initialize(), 0);
    EXPECT_THROW(op->SetRLChannel(1), EOleException);
}

TEST_F(OperationTest, SetRLChannelSelectsTheServersEarAndTheCurrentSide) {
    EXPECT_EQ(op->SetRLChannel(1), 0);
    EXPECT_EQ(devbridge::Facade().CurrentSide, 1);
    // The 1 is planted in ear 1's memory alone, so finding it after ReadParam proves which
    // instrument was read.
    kestal16sim::workingMemory(1).config["Num_Programs"] = 1;
    ASSERT_EQ(op->ReadParam(), 0);
    EXPECT_EQ(configValue("Num_Programs"), 1) << "must read the right ear's instrument";
}

TEST_F(OperationTest, DetectFillsTheRecordAndThePlatformWithoutFetchingDictionaries) {
    struct Case {
        std::int32_t reserve2, reserve3, reserve4;
        std::int32_t productId, productSN;
    };
    // The product ID is taken from the upper half once the entry exceeds 65536: 196608 gives 3 and
    // 65537 gives 1, while 65536 itself stays whole. The serial number joins two entries: 1 and 2
    // give 1 * 65536 + 2 = 65538, and 131072 and 196608 are first shifted to 2 and 3, giving
    // 131075. With 0 in the first entry, 65537 in the second stands as it is.
    const Case cases[] = {
        {196608, 1, 2, 3, 65538},
        {65536, 131072, 196608, 65536, 131075},
        {65537, 0, 65537, 1, 65537},
    };
    // Without this call the first case alone would log a creation entry ahead of Detect and fail
    // the comparison.
    op->Connected();  // the server object exists from here on
    for (const Case& c : cases) {
        auto& mda = kestal16sim::workingMemory(0).mda;
        mda["MANF_ID"] = 33;
        mda["MDA_1"] = c.reserve2;
        mda["MDA_2"] = c.reserve3;
        mda["MDA_3"] = c.reserve4;
        kestal16sim::clearCalls();
        TDetectRec rec{};
        ASSERT_EQ(op->Detect(rec), 0);
        EXPECT_EQ(op->PlatformId, 24);
        EXPECT_EQ(std::int16_t{rec.ManfID}, 33);
        EXPECT_EQ(std::int32_t{rec.ProductID}, c.productId) << c.reserve2;
        EXPECT_EQ(std::int32_t{rec.ProductSN}, c.productSN) << c.reserve3 << "/" << c.reserve4;
        EXPECT_THAT(calls(), ElementsAre("Detect", "GetPlatformId", "GetDetectData"));
    }
}

TEST_F(OperationTest, DetectWithoutInstrumentAnswersTheServersCodeAndKeepsThePlatform) {
    vt::bench::Bench::instance().remove(0);
    // The -1 here and the 9 below are markers: if a failed Detect wrote to the platform or the
    // record, they would be gone.
    op->PlatformId = -1;
    TDetectRec rec{};
    rec.ManfID = 9;
    EXPECT_EQ(op->Detect(rec), kestal16sim::codeNoInstrument);
    EXPECT_EQ(op->PlatformId, -1);
    EXPECT_EQ(std::int16_t{rec.ManfID}, 9);
}

TEST_F(OperationTest, ReadParamFetchesAllThreeDictionariesOnlyAfterASuccessfulRead) {
    ASSERT_EQ(op->ReadParam(), 0);
    EXPECT_THAT(calls(),
                ElementsAre("Create_G_Kestal16", "Read", "GetParams", "GetConfig", "GetMDA(0)"));
    const auto params = op->Params;
    kestal16sim::clearCalls();
    // From here Read answers 5 instead of raising an error. ReadParam passes the code on and skips
    // the three fetches.
    kestal16sim::setCode("Read", 5);
    EXPECT_EQ(op->ReadParam(), 5);
    EXPECT_THAT(calls(), ElementsAre("Read"));
    EXPECT_EQ(op->Params, params) << "a failed read keeps the old dictionaries";
}

TEST_F(OperationTest, ReadParamOnlyRefetchesTheConfigEvenWhenTheReadFails) {
    // Unlike ReadParam, this variant fetches the configuration whatever Read answers. Params stays
    // empty because nothing has fetched it yet.
    kestal16sim::setCode("Read", 5);
    EXPECT_EQ(op->ReadParamOnly(), 5);
    EXPECT_THAT(calls(), ElementsAre("Create_G_Kestal16", "Read", "GetConfig"));
    EXPECT_TRUE(op->Config);
    EXPECT_FALSE(op->Params);
}

TEST_F(OperationTest,
       SetAllParamSendsConfigAndMdaEvenWhenTheProgramsFailAndAnswersTheFirstFailure) {
    readInstrument();
    // failCall makes the call raise an error, which becomes ServerCallFailed, while setCode makes
    // it answer a number, which is passed on unchanged. The raised error wins here over the 4
    // because SetParams comes first.
    kestal16sim::failCall("SetParams");
    kestal16sim::setCode("SetConfig", 4);
    EXPECT_EQ(op->SetAllParam(), TKestal16Operation::ServerCallFailed);
    EXPECT_THAT(calls(), ElementsAre("SetParams", "SetConfig", "SetMDA(0)"));
    // SetParams works again by now, so the 4 of SetConfig precedes the 6 of SetMDA. Clearing the 4
    // then lets the 6 through.
    kestal16sim::setCode("SetMDA", 6);
    EXPECT_EQ(op->SetAllParam(), 4) << "the configuration failed first";
    kestal16sim::setCode("SetConfig", 0);
    EXPECT_EQ(op->SetAllParam(), 6);
}

TEST_F(OperationTest, WriteAndSaveReachTheInstrumentMemory) {
    readInstrument();
    setProgramValue(2, "Matrix_Gain", 31);
    // A value moves in three steps: SetAllParam hands it to the server, WriteParam loads it into
    // working memory, and SaveParam locks it into permanent memory. Between the last two, working
    // memory holds 31 and permanent memory still 20.
    ASSERT_EQ(op->SetAllParam(), 0);
    ASSERT_EQ(op->WriteParam(0), 0);
    EXPECT_EQ(kestal16sim::workingMemory(0).programs[2]["Matrix_Gain"], 31);
    EXPECT_EQ(kestal16sim::permanentMemory(0).programs[2]["Matrix_Gain"], 20);
    ASSERT_EQ(op->SaveParam(), 0);
    EXPECT_EQ(kestal16sim::permanentMemory(0).programs[2]["Matrix_Gain"], 31);
    EXPECT_THAT(calls(), ElementsAre("SetParams", "SetConfig", "SetMDA(0)", "Load", "Lock"));
}

TEST_F(OperationTest, FirstSaveAfterAnAutofitReadsTheInstrumentBackOnce) {
    readInstrument();
    // The flag is used up by one save: the first locks and then reads everything back, the second
    // only locks.
    op->RereadAfterSave = true;
    EXPECT_EQ(op->SaveParam(), 0);
    EXPECT_THAT(calls(), ElementsAre("Lock", "Read", "GetParams", "GetConfig", "GetMDA(0)"));
    kestal16sim::clearCalls();
    EXPECT_EQ(op->SaveParam(), 0);
    EXPECT_THAT(calls(), ElementsAre("Lock"));
}

TEST_F(OperationTest, ResponseTextIsTheValuesInGeneralFormatJoinedByBlanks) {
    // The responses arrive as 32-bit integers that carry float bit patterns, hence the bit casts.
    // The text shows 15 significant digits of the widened value, so 0.1f becomes
    // 0.100000001490116.
    const std::vector<std::int32_t> values = {
        std::bit_cast<std::int32_t>(1.5f), std::bit_cast<std::int32_t>(-2.0f),
        std::bit_cast<std::int32_t>(0.25f), std::bit_cast<std::int32_t>(0.1f),
        std::bit_cast<std::int32_t>(1e-7f)};
    EXPECT_EQ(op->SetMicResponse(std::span(values).first(3)), 0);
    EXPECT_EQ(op->SetRecResponse(values), 0);
    EXPECT_THAT(calls(),
                ElementsAre("Create_G_Kestal16", "SetMicResponse(1.5 -2 0.25)",
                            "SetRecResponse(1.5 -2 0.25 0.100000001490116 1.0000000116861E-7)"));
}

TEST_F(OperationTest, FrequencyResponseIsTenthsRoundedHalfToEvenAndCutAt65Points) {
    std::vector<float> response(70, 1.0f);
    // Each value is multiplied by ten and rounded: 12.34 gives 123, 0.25 is 2.5 and goes to the
    // even 2, 0.75 is 7.5 and goes to 8. Index 64 is the last point taken, so the 99 after it must
    // not appear.
    response[0] = 12.34f;
    response[1] = 0.25f;
    response[2] = 0.75f;
    response[64] = -3.05f;
    response[65] = 99.0f;
    kestal16sim::setFrequencyResponse(response);
    std::vector<std::int16_t> points(65, -1);
    EXPECT_EQ(op->GetFRArray(65, points, 1), 0);
    EXPECT_EQ(points[0], 123);
    EXPECT_EQ(points[1], 2);
    EXPECT_EQ(points[2], 8);
    EXPECT_EQ(points[3], 10);
    EXPECT_EQ(points[64], -30);
    EXPECT_THAT(calls(), ElementsAre("Create_G_Kestal16", "GetFRArray(65)"));

    // Fifty points are asked for, the buffer holds ten and the server delivers two. The two become
    // 50 and 60, and the other eight change from -1 to 0, so no old content is left.
    std::vector<std::int16_t> few(10, -1);
    kestal16sim::setFrequencyResponse({5.0f, 6.0f});
    EXPECT_EQ(op->GetFRArray(50, few, 0), 0);
    EXPECT_THAT(few, ElementsAre(50, 60, 0, 0, 0, 0, 0, 0, 0, 0))
        << "points the server did not deliver";
}

TEST_F(OperationTest, FixedArgumentsOfToneAndPlatform) {
    // The arguments of TestTone and SetPlatformId do not reach the server, which gets 10 and 24
    // instead. PlayTone first loads and switches the audio on for CurrentPg, here 3, before it
    // sends the tone.
    EXPECT_EQ(op->TestTone(1, 2, 3), 0);
    EXPECT_EQ(op->SetPlatformId(7), 0);
    EXPECT_EQ(op->PlatformId, 24);
    op->CurrentPg = 3;
    EXPECT_EQ(op->GetDataLog(nullptr), 0);
    EXPECT_EQ(op->PlayTone(1000, 60, 500), 0);
    EXPECT_THAT(calls(), ElementsAre("Create_G_Kestal16", "TestTone(10)", "SetPlatformId(24)",
                                     "GetDataLog", "Load", "AudioOn(3)", "PlayTone(1000,60,500)"));
}

TEST_F(OperationTest, ProgramSelectionAndCountGoThroughTheServer) {
    EXPECT_EQ(op->SetCurrentPg(2), 0);
    EXPECT_EQ(op->CurrentPg, 2);
    std::int16_t active = -1;
    EXPECT_EQ(op->GetCurrentPg(&active), 0);
    EXPECT_EQ(active, 2);
    // No configuration has been fetched yet, so the count is set by fetching it, changing
    // Num_Programs and sending it back. Nothing is loaded, so the test looks at the server's state
    // and not at the instrument's memory.
    EXPECT_EQ(op->SetProgramNo(1), 0);
    EXPECT_EQ(kestal16sim::serverState(0).config["Num_Programs"], 1);
    std::int32_t count = -1;
    EXPECT_EQ(op->GetProgramNo(&count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_THAT(calls(), ElementsAre("Create_G_Kestal16", "SetActiveProgram(2)", "GetActiveProgram",
                                     "GetConfig", "SetConfig", "GetConfig"));
}

TEST_F(OperationTest, BlocksAreReferencesSoAnotherSidesBlockIsShared) {
    readInstrument();
    TKestal16Operation right;
    // Only the reference is handed over: the 9 that the second object writes is seen through the
    // first one's dictionary. A change made through either object therefore reaches both.
    right.PutParamsBlock(op->Params);
    std::int32_t element = paramIndexScalar;
    right.FindParam("MatrixGain", element, 9);
    EXPECT_EQ(programValue(0, "Matrix_Gain"), 9);

    const auto own = op->Config;
    TKestal16Operation::ParamsDictionary other;
    right.GetConfigBlock(other);
    EXPECT_FALSE(other);
    // Swapping in keeps the previous configuration in ConfigBackup, from which RestoreConfigBlock
    // takes it back locally. The server has to be told separately.
    op->SwapInConfigBlock(own);
    EXPECT_EQ(op->ConfigBackup, own);
    kestal16sim::clearCalls();
    op->RestoreConfigBlock();
    EXPECT_THAT(calls(), IsEmpty()) << "restoring tells the server nothing";
}

TEST_F(OperationTest, DestroyClosesTheServerAndIgnoresAFailingClose) {
    readInstrument();
    // The error raised by Close must not leave the destructor, and the server object must be
    // released in spite of it.
    kestal16sim::failCall("Close");
    op.reset();
    EXPECT_THAT(calls(), ElementsAre("Close"));
    EXPECT_EQ(kestal16sim::liveServers(), 0);
}

TEST_F(OperationTest, ChipCloseLeavesTheObjectUsable) {
    // Close ends the session but keeps the server object: Connected afterwards runs without a
    // second creation entry.
    EXPECT_EQ(op->ChipClose(), 0);
    EXPECT_EQ(op->Connected(), 0);
    EXPECT_THAT(calls(), ElementsAre("Create_G_Kestal16", "Close", "Connected"));
}

}  // namespace
}  // namespace kestal16test
