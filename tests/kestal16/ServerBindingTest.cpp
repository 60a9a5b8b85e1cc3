// The wrappers of the server's coclasses against the stand-in: creation on first use, failed
// statuses raised with the server's text, dictionaries as shared objects, instrument memory.
#include "Kestal16Fixture.h"
#include "bench/Kestal6Instrument.h"

namespace kestal16test {
namespace {

using namespace devbridge::kestal16;
using ::testing::ElementsAre;

using BindingTest = ServerTest;

TEST_F(BindingTest, ServerObjectIsCreatedOnFirstCallNotBefore) {
    {
        TG_Kestal16 server;
        EXPECT_TRUE(kestal16sim::calls().empty());
        EXPECT_EQ(server.SetRLChannel(1), 0);
        EXPECT_EQ(server.Read(), 0);
        EXPECT_THAT(kestal16sim::calls(),
                    ElementsAre("Create_G_Kestal16", "SetRLChannel(1)", "Read"));
        EXPECT_EQ(kestal16sim::liveServers(), 1);
    }
    EXPECT_EQ(kestal16sim::liveServers(), 0) << "the wrapper must release its server";
}

TEST_F(BindingTest, MissingServerLibraryRaisesClassNotRegistered) {
    vt::test::TempDir empty;
    SetServerFolder(empty.path());
    TG_Kestal16 server;
    try {
        server.Connected();
        FAIL() << "expected an error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.ErrorCode, Kestal16_TLB::REGDB_E_CLASSNOTREG);
    }
}

TEST_F(BindingTest, FailedStatusIsRaisedWithTheServersDescription) {
    kestal16sim::failCall("Lock", 1, Kestal16_TLB::E_FAIL, u"EEPROM write failed");
    TG_Kestal16 server;
    try {
        server.Lock();
        FAIL() << "expected an error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.ErrorCode, Kestal16_TLB::E_FAIL);
        EXPECT_STREQ(e.what(), "EEPROM write failed");
    }
    EXPECT_EQ(server.Lock(), 0) << "the injected failure is used up";
}

TEST_F(BindingTest, InjectedCodeIsAnsweredAndTheOperationDoesNothing) {
    kestal16sim::setCode("Read", 7);
    kestal16sim::workingMemory(0).config["Num_Programs"] = 1;
    TG_Kestal16 server;
    EXPECT_EQ(server.Read(), 7);
    EXPECT_EQ(GetValue(server.GetConfig(), "Num_Programs"), 3) << "a failed read must not fetch";
}

TEST_F(BindingTest, DictionaryIsOneObjectSeenThroughEveryReference) {
    TG_Kestal16 server;
    ProgramsDictionary params = server.GetParams();
    ProgramsDictionary same = params;
    SetValue(GetProgram(params, 2), "Matrix_Gain", 33);
    EXPECT_EQ(GetValue(GetProgram(same, 2), "Matrix_Gain"), 33);
    EXPECT_EQ(kestal16sim::serverState(0).programs[2]["Matrix_Gain"], 20) << "not sent yet";
    server.SetParams(params);
    EXPECT_EQ(kestal16sim::serverState(0).programs[2]["Matrix_Gain"], 33);
    EXPECT_EQ(GetValue(GetProgram(server.GetParams(), 2), "Matrix_Gain"), 33);
}

TEST_F(BindingTest, UnknownEntryAndEmptyReferenceRaise) {
    TG_Kestal16 server;
    ParamsDictionary config = server.GetConfig();
    EXPECT_THROW(GetValue(config, "Num_Program"), EOleException);
    EXPECT_THROW(SetValue(config, "VC_Enabled", 1), EOleException);
    EXPECT_THROW(GetProgram(server.GetParams(), kestal16sim::programSlots), EOleException);
    EXPECT_THROW(GetValue(ParamsDictionary(), "Num_Programs"), EOleException);
}

TEST_F(BindingTest, ReadLoadLockMoveValuesBetweenServerAndInstrument) {
    TG_Kestal16 server;
    server.SetRLChannel(1);
    kestal16sim::workingMemory(1).config["Num_Programs"] = 2;
    ASSERT_EQ(server.Read(), 0);
    ParamsDictionary config = server.GetConfig();
    EXPECT_EQ(GetValue(config, "Num_Programs"), 2);
    SetValue(config, "VC_Enable", 0);
    server.SetConfig(config);
    EXPECT_EQ(kestal16sim::workingMemory(1).config["VC_Enable"], 1)
        << "only Load writes the instrument";
    ASSERT_EQ(server.Load(), 0);
    EXPECT_EQ(kestal16sim::workingMemory(1).config["VC_Enable"], 0);
    EXPECT_EQ(kestal16sim::permanentMemory(1).config["VC_Enable"], 1) << "only Lock burns";
    ASSERT_EQ(server.Lock(), 0);
    EXPECT_EQ(kestal16sim::permanentMemory(1).config["VC_Enable"], 0);
    EXPECT_EQ(kestal16sim::workingMemory(0).config["VC_Enable"], 1) << "the other ear is untouched";
}

TEST_F(BindingTest, InstrumentOperationsAnswerCodesForAnEmptyOrForeignEar) {
    TG_Kestal16 server;
    auto& bench = vt::bench::Bench::instance();
    bench.remove(0);
    EXPECT_EQ(server.Detect(), kestal16sim::codeNoInstrument);
    EXPECT_EQ(server.Read(), kestal16sim::codeNoInstrument);
    EXPECT_EQ(server.Connected(), kestal16sim::codeNoInstrument);
    bench.insert(0, kestal16sim::instrumentOfPlatform(20));
    EXPECT_EQ(server.Connected(), 0);
    EXPECT_EQ(server.Read(), kestal16sim::codeNotKestal16);
    EXPECT_EQ(server.Lock(), kestal16sim::codeNotKestal16);
    EXPECT_EQ(server.Detect(), 0);
    EXPECT_EQ(server.GetPlatformId(), 20);
    bench.insert(0, std::make_shared<vt::bench::LoopbackInstrument>(83));
    EXPECT_EQ(server.Detect(), kestal16sim::codeUnknownInstrument);
}

TEST_F(BindingTest, Kestal6InstrumentReportsTheIdentityOfItsDetectPage) {
    auto chip = std::make_shared<vt::bench::Kestal6Instrument>();
    {
        auto lock = chip->lock();
        auto& page0 = chip->permanent().mda[0];
        page0[2] = 0x2000 | 0x123;  // layout 2, manufacturer 0x123
        page0[5] = 3;
        page0[6] = 1;
        page0[7] = 2;
    }
    vt::bench::Bench::instance().insert(1, chip);
    TG_Kestal16 server;
    server.SetRLChannel(1);
    ASSERT_EQ(server.Detect(), 0);
    EXPECT_EQ(server.GetPlatformId(), 20);
    ParamsDictionary data = server.GetDetectData();
    EXPECT_EQ(GetValue(data, "MANF_ID"), 0x123);
    EXPECT_EQ(GetValue(data, "MANF_reserve_2"), 3);
    EXPECT_EQ(GetValue(data, "MANF_reserve_3"), 1);
    EXPECT_EQ(GetValue(data, "MANF_reserve_4"), 2);
}

TEST_F(BindingTest, UnpluggedBoxLeavesEveryInstrumentSilent) {
    TG_Kestal16 server;
    server.SetInterfaceType(2);  // the server's number for the mCard box
    vt::bench::Bench::instance().box(vt::bench::Box::Mcard).absent = true;
    EXPECT_EQ(server.Detect(), kestal16sim::codeNoInstrument);
    EXPECT_EQ(server.Read(), kestal16sim::codeNoInstrument);
    server.SetInterfaceType(0);
    EXPECT_EQ(server.Read(), 0) << "the HI-PRO is still there";
}

TEST_F(BindingTest, DetectNamesThePlatformOfEveryInstrumentOnTheBench) {
    TG_Kestal16 server;
    server.SetInterfaceType(0);
    for (int platform : {1, 5, 6, 7, 8, 9, 10, 16, 18, 19, 20, 21, 23, 24}) {
        vt::bench::Bench::instance().insert(0, kestal16sim::instrumentOfPlatform(platform));
        ASSERT_EQ(server.Detect(), 0) << platform;
        EXPECT_EQ(server.GetPlatformId(), platform);
    }
    kestal16sim::workingMemory(1).mda["MDA_1"] = 196608;
    server.SetRLChannel(1);
    ASSERT_EQ(server.Detect(), 0);
    ParamsDictionary data = server.GetDetectData();
    EXPECT_EQ(GetValue(data, "MANF_ID"), 17);
    EXPECT_EQ(GetValue(data, "MANF_reserve_2"), 196608)
        << "a Kestal16 instrument reports its manufacturer data";
    EXPECT_EQ(GetValue(data, "MANF_reserve_4"), 4243);
}

TEST_F(BindingTest, TargetCollectionsReachTheFittingRoutineAndTheTargetIsReleased) {
    TG_Kestal16 server;
    {
        TTargetKestal16 target;
        Add(target.GainTargets1(), 1.5f);
        Add(target.GainTargets1(), 2.5f);
        target.OptionC(55);
        EXPECT_EQ(server.AutoFit(24, 0, target.DefaultInterface()), 0);
        EXPECT_EQ(kestal16sim::liveTargets(), 1);
    }
    EXPECT_EQ(kestal16sim::liveTargets(), 0);
    auto seen = kestal16sim::lastAutoFitTarget();
    ASSERT_TRUE(seen);
    EXPECT_THAT(seen->gainTargets1, ElementsAre(1.5f, 2.5f));
    EXPECT_EQ(seen->optionC, 55);
}

}  // namespace
}  // namespace kestal16test
