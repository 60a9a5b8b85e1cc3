// The wrappers of the server's coclasses against the stand-in: creation on first use, failed
// statuses raised with the server's text, dictionaries as shared objects, instrument memory.
#include "Kestal16Fixture.h"
#include "bench/Identity.h"
#include "bench/Kestal6Instrument.h"

namespace kestal16test {
namespace {

using namespace devbridge::kestal16;
using ::testing::ElementsAre;

using BindingTest = ServerTest;

// The inner scope ends the wrapper's life before the last count is taken, so the release can be
// seen. The call log is ordered: Create_G_Kestal16 stands in front of SetRLChannel(1), so the
// first method call creates the server and the second one reuses it.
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
    // The folder exists but holds no library. Construction stays outside the try because it loads
    // nothing; the error comes from Connected, the first call that needs the server.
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

// A code is an ordinary return value and raises nothing, unlike a failed status. The instrument
// holds 1 program and the server starts with 3, so a 3 after the Read shows that no value was
// copied along with the code 7.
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
    // Copying the reference does not copy the dictionary: 33 written through params is read back
    // through same. The server's own state is separate and keeps 20 until SetParams hands the
    // values over.
    ProgramsDictionary same = params;
    SetValue(GetProgram(params, 2), "Matrix_Gain", 33);
    EXPECT_EQ(GetValue(GetProgram(same, 2), "Matrix_Gain"), 33);
    EXPECT_EQ(kestal16sim::serverState(0).programs[2]["Matrix_Gain"], 20) << "not sent yet";
    server.SetParams(params);
    EXPECT_EQ(kestal16sim::serverState(0).programs[2]["Matrix_Gain"], 33);
    EXPECT_EQ(GetValue(GetProgram(server.GetParams(), 2), "Matrix_Gain"), 33);
}

// Names must match exactly: the first lacks the final s of Num_Programs, the second has one letter
// more than VC_Enable. Setting an unknown name raises too and does not add an entry. The slot
// count itself is refused as an index, and a default-constructed dictionary refers to no object.
TEST_F(BindingTest, UnknownEntryAndEmptyReferenceRaise) {
    TG_Kestal16 server;
    ParamsDictionary config = server.GetConfig();
    EXPECT_THROW(GetValue(config, "Num_Program"), EOleException);
    EXPECT_THROW(SetValue(config, "VC_Enabled", 1), EOleException);
    EXPECT_THROW(GetProgram(server.GetParams(), kestal16sim::programSlots), EOleException);
    EXPECT_THROW(GetValue(ParamsDictionary(), "Num_Programs"), EOleException);
}

// Values take three steps, each with its own call: SetConfig changes the server's copy, Load sends
// that to working memory, and Lock burns it into permanent memory. VC_Enable goes from 1 to 0 and
// is checked after each step, so a call that reaches too far is caught. Read brings values the
// other way.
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

// One server object is kept while the instrument in slot 0 is exchanged, so each operation has to
// look at the bench anew. An empty ear gives codeNoInstrument throughout. A platform 20 instrument
// passes Connected and Detect, but Read and Lock refuse it.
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
    // Connected would not tell this instrument from a known one, so Detect is asked: it answers a
    // code of its own when the instrument cannot be identified.
    bench.insert(0, std::make_shared<vt::bench::LoopbackInstrument>(83));
    EXPECT_EQ(server.Detect(), kestal16sim::codeUnknownInstrument);
}

TEST_F(BindingTest, Kestal6InstrumentReportsTheIdentityOfItsDetectPage) {
    auto chip = std::make_shared<vt::bench::Kestal6Instrument>();
    {
        auto lock = chip->lock();
        auto& page0 = chip->permanent().mda[0];
        // Two fields share this word: 0x2000 | 0x123 is 0x2123, with the layout in the top four
        // bits and the manufacturer in the lower twelve. MANF_ID must come out as 0x123, without
        // the layout bits.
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
    // Just the mCard box is marked absent while the instruments stay in their slots. The same
    // server reads with success once it is switched to type 0, so the earlier failure leaves
    // nothing behind.
    vt::bench::Bench::instance().box(vt::bench::Box::Mcard).absent = true;
    EXPECT_EQ(server.Detect(), kestal16sim::codeNoInstrument);
    EXPECT_EQ(server.Read(), kestal16sim::codeNoInstrument);
    server.SetInterfaceType(0);
    EXPECT_EQ(server.Read(), 0) << "the HI-PRO is still there";
}

// The server's interface types and the box library each one speaks through.
struct BoxRoute {
    // The number goes to SetInterfaceType; the box beside it selects the call log and the faults
    // on the bench, so both must name the same device.
    std::int16_t type;
    vt::bench::Box box;
};
// The closing test for HI-PRO and mCard takes the first two entries by index, so new routes belong
// at the end.
constexpr BoxRoute kRoutes[] = {{0, vt::bench::Box::Hipro},
                                {2, vt::bench::Box::Mcard},
                                {3, vt::bench::Box::Noahlink},
                                {4, vt::bench::Box::CF2},
                                {5, vt::bench::Box::EMiniTec}};

// A failure of these asks only whether the box is open: the server opens it.
bool isOpenQuery(const std::string& call) {
    // The prefixes end with the opening bracket, so a longer function name that begins alike does
    // not match, while the arguments may be anything.
    for (const char* query : {"LoggedIn(", "microcardGetStatus(", "_nl_is_initialized("})
        if (call.starts_with(query)) return true;
    return false;
}

// Faults caught: a server that reaches the instruments past the box library (no glitch of the
// box reaches its operations), a failed box call answered as success, a read taken over in part.
TEST_F(BindingTest, EveryBoxCallOfAReadCanFailItAndAFailedReadTakesNothingOver) {
    auto& bench = vt::bench::Bench::instance();
    for (const BoxRoute& route : kRoutes) {
        SCOPED_TRACE(vt::bench::boxName(route.box));
        kestal16sim::reset();
        // A read without faults measures how many box calls there are to fail. The count is taken
        // inside the scope, before the server is released, so calls made by the release would not
        // be included.
        std::size_t calls = 0;
        {
            TG_Kestal16 server;
            server.SetInterfaceType(route.type);
            ASSERT_EQ(server.Read(), 0);
            calls = bench.calls(route.box).size();
            EXPECT_GT(calls, static_cast<std::size_t>(kestal16sim::blockCount))
                << "a box call per block at least";
        }
        for (std::size_t n = 1; n <= calls; ++n) {
            // Each round starts from a reset bench with a new server, so call n falls at the same
            // point of the read as in the measured run.
            kestal16sim::reset();
            kestal16sim::workingMemory(0).config["Noise_Level"] = 6;
            TG_Kestal16 server;
            server.SetInterfaceType(route.type);
            bench.failCall(route.box, "*", static_cast<int>(n));
            const std::int16_t code = server.Read();
            // failCall counts from 1 and the log from 0: with n = 1 the failed call is entry 0. A
            // failed call is still logged, which at() relies on.
            const std::string failed = bench.calls(route.box).at(n - 1);
            // The server may recover from a failed open query by opening the box, so either result
            // is accepted for these calls.
            if (isOpenQuery(failed)) continue;
            EXPECT_NE(code, 0) << "call " << n << " " << failed;
        }
        kestal16sim::reset();
        kestal16sim::workingMemory(0).config["Noise_Level"] = 6;
        TG_Kestal16 server;
        server.SetInterfaceType(route.type);
        // The box disappears halfway: with 40 calls measured, it would be after 20. By then some
        // blocks may have arrived, yet the config must still show the server's starting value 2
        // and not the instrument's 6, so a read is taken over whole or not at all.
        bench.unplug(route.box, static_cast<int>(calls / 2));
        EXPECT_NE(server.Read(), 0);
        EXPECT_EQ(GetValue(server.GetConfig(), "Noise_Level"), 2) << "nothing of the read taken";
    }
}

// Fault caught: a server that leaves a HI-PRO or mCard it opened open, which the next driver to
// open it takes for set up.
TEST_F(BindingTest, HiproOrMcardTheServerOpenedIsClosedAfterTheOperation) {
    auto& bench = vt::bench::Bench::instance();
    // Both halves matter. In the first Load the server finds the box closed, opens it and must
    // close it again. In the second the box is already open, and closing it would end a session
    // that belongs to someone else.
    for (const BoxRoute& route : {kRoutes[0], kRoutes[1]}) {
        SCOPED_TRACE(vt::bench::boxName(route.box));
        TG_Kestal16 server;
        server.SetInterfaceType(route.type);
        ASSERT_EQ(server.Load(), 0);
        EXPECT_FALSE(bench.box(route.box).open);
        bench.box(route.box).open = true;  // a driver's session
        ASSERT_EQ(server.Load(), 0);
        EXPECT_TRUE(bench.box(route.box).open) << "what the server found open stays open";
    }
}

// Fault caught: Kestal16 instruments that look alike, so that the sweep cannot see a block of
// the other ear, of the stock instrument or of zeros land in one.
TEST_F(BindingTest, IdentitiesGiveEachEarItsOwnSettingsAndFactoryWords) {
    auto& bench = vt::bench::Bench::instance();
    // The two ears get different identity numbers, 1 and 2. The third image comes from a new
    // instrument that is never stamped, so each ear can be compared with the other one and with
    // the stock values.
    ASSERT_TRUE(vt::bench::stampIdentity(*bench.slot(0), 1));
    ASSERT_TRUE(vt::bench::stampIdentity(*bench.slot(1), 2));
    const auto left = vt::bench::memoryImages(*bench.slot(0));
    const auto right = vt::bench::memoryImages(*bench.slot(1));
    const auto stock =
        vt::bench::memoryImages(*std::make_shared<kestal16sim::Kestal16Instrument>());
    ASSERT_EQ(left.size(), stock.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE(left[i].region);
        // Counts the positions at which the words differ, since each comparison adds 0 or 1. For
        // example 4, 5, 6 against 4, 9, 7 gives 2, which would miss the required 3. The loop runs
        // over the other image's length, so that image must not be longer than the left one.
        const auto differing = [&](const std::vector<std::int32_t>& other) {
            std::size_t n = 0;
            for (std::size_t w = 0; w < other.size(); ++w) n += left[i].words[w] != other[w];
            return n;
        };
        EXPECT_GE(differing(right[i].words), 3u);
        EXPECT_GE(differing(stock[i].words), 3u);
        // The factory flag must be set for the mda region and clear for the others.
        EXPECT_EQ(left[i].factory, left[i].region == "mda");
    }
    // The stamp has to reach both copies of the memory; otherwise working and permanent words
    // would already differ before a test has changed anything.
    EXPECT_EQ(kestal16sim::workingMemory(0).mda, kestal16sim::permanentMemory(0).mda);
    EXPECT_EQ(kestal16sim::workingMemory(1).mda["MANF_ID"], 17) << "the maker stays";
}

TEST_F(BindingTest, DetectNamesThePlatformOfEveryInstrumentOnTheBench) {
    TG_Kestal16 server;
    server.SetInterfaceType(0);
    // Each instrument replaces the one before in slot 0 while the server stays the same, so a
    // platform number kept from the last Detect would fail the next round.
    for (int platform : {1, 5, 6, 7, 8, 9, 10, 16, 18, 19, 20, 21, 23, 24}) {
        vt::bench::Bench::instance().insert(0, kestal16sim::instrumentOfPlatform(platform));
        ASSERT_EQ(server.Detect(), 0) << platform;
        EXPECT_EQ(server.GetPlatformId(), platform);
    }
    // 196608 is 0x30000, more than 16 bits can hold. If the value were cut to one word on its way
    // into MANF_reserve_2, a 0 would arrive.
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
