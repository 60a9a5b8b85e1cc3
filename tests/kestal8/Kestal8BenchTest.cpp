// The Kestal8 driver core over the box stand-ins, against Kestal8 instruments on the bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>

#include "Kestal8TestSupport.h"
#include "bench/Kestal4Instrument.h"
#include "bench/Kestal6Instrument.h"
#include "bench/Kestal8Instrument.h"
#include "drivers/common/BitFrame.h"

using namespace kestal8;
using vt::bench::Box;
using vt::bench::Kestal8Faults;
using vt::bench::Kestal8Instrument;

namespace {

// One box to run the suite on: the name becomes the test suffix, the type goes to
// Set_interface_type.
struct BoxCase {
    const char* name;
    I2 type;
};
// GoogleTest finds this by argument-dependent lookup and prints the box name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

std::chrono::milliseconds ms(int n) {
    return std::chrono::milliseconds(n);
}

// Runs each test once for each box type, with an instrument in both ears and the right one (side
// 1) selected. The left instrument is there to show that nothing reaches the ear that is not
// selected.
class Kestal8OnTheBench : public kestal8::test::DriverTest,
                          public ::testing::WithParamInterface<BoxCase> {
protected:
    void SetUp() override {
        // An override replaces the base version, so it has to be called by hand, and first, since
        // the lines below already use bench() and k8.
        DriverTest::SetUp();
        left = std::make_shared<Kestal8Instrument>();
        right = std::make_shared<Kestal8Instrument>();
        bench().insert(0, left);
        bench().insert(1, right);
        ASSERT_EQ(k8->Set_interface_type(GetParam().type), 0);
        ASSERT_EQ(k8->InitializeDriver(), 0);
        ASSERT_EQ(k8->Set_RL_channel(1), 0);
    }
    std::array<vt::bench::Kestal8Row, 18> working() {
        // The guard lives until the copy has been made for the return, so the caller gets a page
        // from one moment and needs no lock to compare it.
        auto guard = right->lock();
        return right->working().page;
    }
    std::array<vt::bench::Kestal8Row, 18> permanent() {
        auto guard = right->lock();
        return right->permanent().page;
    }

    std::shared_ptr<Kestal8Instrument> left;
    std::shared_ptr<Kestal8Instrument> right;
};

// Would catch: InitializeDriver, which the facade runs after every side switch, making the left
// ear current or putting defaults over what the driver read of either ear.
TEST_P(Kestal8OnTheBench, InitializeAfterASideSwitchKeepsTheEarAndWhatWasRead) {
    Generic_Detect_data d{};
    ASSERT_EQ(k8->Detect(d), 0);
    ASSERT_EQ(k8->Read(readAll), 0);
    Kestal8_Params p{};
    ASSERT_EQ(k8->Get_params(1, p), 0);
    // Set in the driver but not loaded, so only the driver's own state can give the 11 back after
    // the second InitializeDriver.
    p.matrix_gain[0] = 11;
    ASSERT_EQ(k8->Set_params(1, p), 0);
    ASSERT_EQ(k8->InitializeDriver(), 0);
    I2 ear = -1;
    ASSERT_EQ(k8->Get_RL_channel(ear), 0);
    EXPECT_EQ(ear, 1);
    Kestal8_Params kept{};
    ASSERT_EQ(k8->Get_params(1, kept), 0);
    EXPECT_EQ(kept.matrix_gain[0], 11);
    Kestal8_Config c{};
    ASSERT_EQ(k8->Get_config(1, c), 0);
    EXPECT_EQ(c.Mic_Cal, 12) << "the factory word read stays";
    ASSERT_EQ(k8->Load(loadAll), 0) << "the read survives the side switch";
    ASSERT_EQ(k8->Lock(), 0);
    EXPECT_EQ(left->loadedRows(), std::vector<int>{});
    // Lock burnt what the load had put in working memory, so the two memories agree.
    EXPECT_EQ(permanent(), working());
}

TEST_P(Kestal8OnTheBench, FittingReachesOnlyTheRightEarsMemories) {
    EXPECT_EQ(k8->Connected(), 0);
    Generic_Detect_data d{};
    ASSERT_EQ(k8->Detect(d), 0);
    EXPECT_EQ(d.Platform_ID, 23);
    EXPECT_EQ(d.MANF_ID, 0x21);
    EXPECT_EQ(d.AlgVer_Major, 2);
    EXPECT_EQ(d.AlgVer_Minor, 5);
    EXPECT_EQ(d.reserved1, 0x0815);
    EXPECT_EQ(d.MANF_reserve_1, 101);
    EXPECT_EQ(d.MANF_reserve_10, 110);

    // Forgets the waits of the detect, so the list below holds only what Read asked for: a single
    // pause of 100 ms.
    sleeper.clear();
    ASSERT_EQ(k8->Read(readAll), 0);
    EXPECT_EQ(sleeper.waits(), std::vector{ms(100)});
    ASSERT_EQ(k8->Read(readManf), 0);
    I2 language = 0;
    k8->Get_Voice_Prompt_Language(language);
    EXPECT_EQ(language, 1);
    Kestal8_Config c{};
    ASSERT_EQ(k8->Get_config(1, c), 0);
    EXPECT_EQ(c.Mic_Cal, 12);
    EXPECT_EQ(c.PlatformID, 23);
    EXPECT_EQ(c.MANF_reserve_7, 107);
    Kestal8_Params p{};
    ASSERT_EQ(k8->Get_params(1, p), 0);
    EXPECT_EQ(p.matrix_gain[4], 15);
    EXPECT_EQ(p.BEQ5_gain[2], 18);

    // Changes one field of memory index 2. Its first row is 2 * 3 = 6, and the value sits in bits
    // 5 to 9 of word 2 of that row.
    p.BEQ5_gain[2] = 3;
    ASSERT_EQ(k8->Set_params(1, p), 0);
    const auto before = working();
    ASSERT_EQ(k8->Load(loadUpdates), 0);
    // Only the changed row travels, together with row 17, which goes along with each successful
    // page load in these tests.
    EXPECT_EQ(right->loadedRows(), (std::vector<int>{6, 17}));
    const auto after = working();
    EXPECT_EQ((after[6][2] >> 5) & 0x1F, 3);
    // Stops before row 17, which was sent too and may differ.
    for (std::size_t r = 0; r < 17; ++r)
        if (r != 6) {
            EXPECT_EQ(after[r], before[r]) << "row " << r;
        }
    ASSERT_EQ(k8->Load(loadUpdates), 0);
    // loadedRows keeps growing over the test, so a size still at 2 means the second load sent no
    // row.
    EXPECT_EQ(right->loadedRows().size(), 2u) << "nothing changed since";

    // A load reaches working memory only; the permanent page keeps its old row until Lock burns
    // it.
    EXPECT_NE(permanent()[6], after[6]);
    ASSERT_EQ(k8->Lock(), 0);
    EXPECT_EQ(permanent(), after);
    {
        auto guard = right->lock();
        right->working().page[6][2] = 0;  // working memory drifts; the EEPROM brings it back
    }
    ASSERT_EQ(k8->GetEEPROMData(), 0);
    EXPECT_EQ(working(), after);
    // Reads the page back from the instrument, so the 3 checked next has been through the EEPROM
    // and is not just the driver's own copy.
    ASSERT_EQ(k8->Read(readAll), 0);
    k8->Get_params(1, p);
    EXPECT_EQ(p.BEQ5_gain[2], 3);

    EXPECT_EQ(k8->Audio_on(3), 0);
    EXPECT_EQ(right->activeProgram(), 3);
    EXPECT_EQ(k8->Mute(), 0);
    EXPECT_TRUE(right->muted());
    EXPECT_EQ(k8->PlayTone(7, 16, 0), 0);
    EXPECT_EQ(right->tone(), (std::array<int, 3>{7, 16, 0}));
    EXPECT_EQ(k8->SetValidationMode(1), 0);
    EXPECT_EQ(right->validationMode(), 1);
    // Positions above 15 set an extra high bit in the frame, so 17 checks that bit as well as the
    // position.
    EXPECT_EQ(k8->SetActive_VCPos(17), 0);
    EXPECT_EQ(right->vcPosition(), 17);
    EXPECT_TRUE(right->vcHighBit());

    struct Prompt {
        I2 beeps, p1, p2;
        int pause;
    };
    // With beeps at -1, the pause is 1000 ms for each prompt part that is not zero: parts 2 and 3
    // give 2000, parts 0 and 3 give 1000.
    for (const Prompt t : {Prompt{3, 0, 0, 1700}, Prompt{-1, 2, 3, 2000}, Prompt{-1, 0, 3, 1000}}) {
        sleeper.clear();
        EXPECT_EQ(k8->TestPrompt(t.beeps, t.p1, t.p2), 0);
        EXPECT_EQ(sleeper.waits(), std::vector{ms(t.pause)});
        EXPECT_EQ(right->prompt(), (std::array<int, 3>{t.beeps, t.p1, t.p2}));
    }

    Kestal8_DataLog log{};
    ASSERT_EQ(k8->Get_DataLog(1, log), 0);
    EXPECT_EQ(log.DateCode, 0x0A1B2C);
    EXPECT_EQ(log.EventNum, 4);
    // The upper bits of each status number the four events from 1; the entry after the last one
    // must be zero.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(log.Events[k].EventStatus >> 16, k + 1);
    EXPECT_EQ(log.Events[4].EventStatus, 0);
    ASSERT_EQ(k8->Reset_DataLog(1), 0);
    {
        auto guard = right->lock();
        EXPECT_TRUE(
            std::all_of(right->log().begin(), right->log().end(), [](auto v) { return v == 0; }));
    }
    // Reads the log again, so the driver's stored copy must give way to the cleared one.
    ASSERT_EQ(k8->Get_DataLog(1, log), 0);
    EXPECT_EQ(log.DateCode, 0);
    EXPECT_EQ(log.Events[0].EventStatus, 0);

    EXPECT_TRUE(left->commands().empty()) << "the left ear was never addressed";
    EXPECT_TRUE(left->journal().empty());
}

TEST_P(Kestal8OnTheBench, LoadSendsTheRowsOfItsPage) {
    ASSERT_EQ(k8->Read(readAll), 0);
    struct Case {
        I2 page;
        I2 code;
        std::vector<int> rows;
    };
    std::vector<int> all(18);
    for (int r = 0; r < 18; ++r) all[static_cast<std::size_t>(r)] = r;
    // Page p covers rows 3p to 3p + 2 plus row 17, so page 4 sends 12, 13, 14 and 17. Rows 15 and
    // 16 go out only with loadAll. Pages outside the range give code 3 and send nothing.
    const Case cases[] = {
        {0, 0, {0, 1, 2, 17}},
        {2, 0, {6, 7, 8, 17}},
        {4, 0, {12, 13, 14, 17}},
        {loadAll, 0, all},
        {5, 3, {}},
        {-3, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // The instrument lists the rows of all loads so far; remembering the count lets the check
        // look at only those this case added.
        const std::size_t sent = right->loadedRows().size();
        EXPECT_EQ(k8->Load(c.page), c.code);
        const auto rows = right->loadedRows();
        EXPECT_EQ(std::vector<int>(rows.begin() + static_cast<long>(sent), rows.end()), c.rows);
    }
}

TEST_P(Kestal8OnTheBench, FaultSwitchesGiveTheirCodesAndKeepTheMemories) {
    ASSERT_EQ(k8->Read(readAll), 0);
    Kestal8_Params p{};
    k8->Get_params(1, p);
    // Left unloaded, so the driver's page differs from the instrument's and a stray write by a
    // failing command would show up in the working memory.
    p.BEQ1_gain[0] = 4;
    ASSERT_EQ(k8->Set_params(1, p), 0);
    // Kept as the last log read in full, to compare with what the driver hands out after a failed
    // transfer.
    Kestal8_DataLog first{};
    ASSERT_EQ(k8->Get_DataLog(1, first), 0);
    {
        auto guard = right->lock();
        right->log()[0] = 0x777777;  // a later log the failed reads must not half deliver
    }
    // One failing command: the switches to set on the instrument, the call to make, and the code
    // expected. The calls capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* fault;
        // Command and row narrow a fault to certain frames: silent with command 0 and row 5 drops
        // one row of a read and lets the others answer.
        Kestal8Faults set;
        errorCode (*call)(Kestal8Driver&);
        bool anyFailure;  // the box's own code for a silent instrument
        errorCode code;
    };
    // The order matters, as the cases share one driver and one instrument: what a failed call
    // leaves behind is the starting point of the next.
    const Case cases[] = {
        {"wrong word on read",
         {.wrongWord = true},
         [](Kestal8Driver& d) { return d.Read(readAll); },
         false,
         2},
        {"bad page sum",
         {.badSum = true},
         [](Kestal8Driver& d) { return d.Read(readAll); },
         false,
         6},
        {"bad detect sum",
         {.badSum = true},
         [](Kestal8Driver& d) { return d.Read(readManf); },
         false,
         6},
        {"bad detect sum on Detect",
         {.badSum = true},
         [](Kestal8Driver& d) {
             Generic_Detect_data g{};
             return d.Detect(g);
         },
         false,
         6},
        {"one row silent",
         {.silent = true, .command = 0, .row = 5},
         [](Kestal8Driver& d) { return d.Read(readAll); },
         true,
         0},
        {"silent on load",
         {.silent = true, .command = 1},
         [](Kestal8Driver& d) { return d.Load(loadAll); },
         true,
         0},
        {"lock without acknowledgement",
         {.noAck = true},
         [](Kestal8Driver& d) {
             // The failed load before left the page torn: a new read makes it whole.
             d.Read(readAll);
             // With a whole page in hand Lock gets as far as the burn, so code 6 comes from the
             // missing acknowledgement and not from a refusal to start.
             return d.Lock();
         },
         false,
         6},
        {"audio-on without acknowledgement",
         {.noAck = true},
         [](Kestal8Driver& d) { return d.Audio_on(1); },
         false,
         6},
        {"wrong word on mute",
         {.wrongWord = true},
         [](Kestal8Driver& d) { return d.Mute(); },
         false,
         2},
        {"wrong word on VC position",
         {.wrongWord = true},
         [](Kestal8Driver& d) { return d.SetActive_VCPos(3); },
         false,
         2},
        {"silent prompt",
         {.silent = true},
         [](Kestal8Driver& d) { return d.TestPrompt(1, 0, 0); },
         false,
         2},
        {"silent tone",
         {.silent = true},
         [](Kestal8Driver& d) { return d.PlayTone(1, 1, 1); },
         false,
         2},
        {"silent log transfer",
         {.silentLogTransfer = 2},
         [](Kestal8Driver& d) {
             Kestal8_DataLog l{};
             return d.Get_DataLog(1, l);
         },
         true,
         0},
        {"wrong word on connected",
         {.wrongWord = true},
         [](Kestal8Driver& d) { return d.Connected(); },
         false,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Taken afresh for each case, so a change left by an earlier one does not count against
        // this one.
        const auto work = working();
        const auto burnt = permanent();
        {
            auto guard = right->lock();
            right->faults() = c.set;
        }
        const errorCode code = c.call(*k8);
        if (c.anyFailure) {
            EXPECT_NE(code, 0);
        } else {
            EXPECT_EQ(code, c.code);
        }
        {
            // Cleared before the next case, which would otherwise run its preparation under the
            // old fault.
            auto guard = right->lock();
            right->faults() = {};
        }
        // A load that breaks off may already have written rows, so working memory is not compared
        // for that case. The permanent memory must be unchanged in all of them.
        if (std::strncmp(c.fault, "silent on load", 14) != 0) {
            EXPECT_EQ(working(), work);
        }
        EXPECT_EQ(permanent(), burnt);
    }
    Kestal8_DataLog log{};
    {
        auto guard = right->lock();
        // Breaks the log at a different transfer than the case above, where the switch was 2.
        right->faults() = {.silentLogTransfer = 4};
    }
    EXPECT_NE(k8->Get_DataLog(1, log), 0);
    // The caller's struct began as zeros, so a match also shows that a failed read still hands
    // over the stored log.
    EXPECT_EQ(std::memcmp(&log, &first, sizeof log), 0) << "the stored log stays whole";
    {
        auto guard = right->lock();
        right->faults() = {.badLogSum = true};
    }
    // Unlike a silent transfer, a wrong sum reports code 6 but the new log is delivered all the
    // same, as the changed date shows.
    EXPECT_EQ(k8->Get_DataLog(1, log), 6);
    EXPECT_EQ(log.DateCode, 0x777777);
}

TEST_P(Kestal8OnTheBench, ConnectedAndDetectOfAKestal6Instrument) {
    // Takes the place of the right instrument from SetUp. Connected then answers 10, while Detect
    // still succeeds and reports the platform it found.
    bench().insert(1, std::make_shared<vt::bench::Kestal6Instrument>());
    EXPECT_EQ(k8->Connected(), 10);
    Generic_Detect_data d{};
    EXPECT_EQ(k8->Detect(d), 0);
    EXPECT_EQ(d.Platform_ID, 20);
    EXPECT_EQ(d.ModelID, 600);
}

TEST_P(Kestal8OnTheBench, ConnectedAndDetectOfAKestal4Instrument) {
    auto other = std::make_shared<vt::bench::Kestal4Instrument>();
    bench().insert(1, other);
    EXPECT_EQ(k8->Connected(), 10);
    Generic_Detect_data d{};
    EXPECT_EQ(k8->Detect(d), 0);
    EXPECT_EQ(d.Platform_ID, 21);
    EXPECT_EQ(other->commands(), (std::vector<int>{92, 92, 4, 4}))
        << "two connected frames, then two detect frames";
    EXPECT_TRUE(other->journal().empty()) << "a detect writes nothing";
}

TEST_P(Kestal8OnTheBench, StealthConnectionLooksAtTheIoVoltageOnly) {
    struct Case {
        std::uint8_t raw;
        errorCode connected;
    };
    // (r - 128) * 3 / 128 V: 171 about 1 V, 128 none, 214 above 2 V, 150 about 0.52 V
    for (const Case c : {Case{171, 1}, Case{128, 0}, Case{214, 0}, Case{150, 1}, Case{149, 0}}) {
        bench().box(Box::Hipro).ioVoltageRaw = c.raw;
        // Only the HiPro case expects the voltage to matter; for the other boxes the answer is 0
        // whatever the raw value.
        EXPECT_EQ(k8->isConnectedStealth(),
                  GetParam().type == vt::boxes::typeHipro ? c.connected : 0)
            << int(c.raw);
    }
    // No frame was sent to the instrument to find this out.
    EXPECT_TRUE(right->commands().empty());
}

// GoogleTest allows only letters, digits and underscores in the suffix, so the box names are
// written without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Boxes, Kestal8OnTheBench,
                         ::testing::Values(BoxCase{"HiPro", 0}, BoxCase{"Noahlink", 3},
                                           BoxCase{"EMiniTec", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

using Kestal8OnOtherBoxes = kestal8::test::DriverTest;

TEST_F(Kestal8OnOtherBoxes, McardCarriesNoLogAndTheStoredOneStays) {
    auto chip = std::make_shared<Kestal8Instrument>();
    bench().insert(0, chip);
    ASSERT_EQ(k8->Set_interface_type(vt::boxes::typeMicrocard), 0);
    ASSERT_EQ(k8->InitializeDriver(), 0);
    // Planted straight into the driver's stored log, so that seeing 1234 again proves the refused
    // call changed nothing and still filled the caller's struct.
    k8->cur().log.DateCode = 1234;
    Kestal8_DataLog log{};
    EXPECT_EQ(k8->Get_DataLog(1, log), 8);
    EXPECT_EQ(log.DateCode, 1234);
    EXPECT_EQ(k8->Read(readAll), 0) << "frames still travel";
}

TEST_F(Kestal8OnOtherBoxes, LogSumWrapsAtTwentyFourBits) {
    auto chip = std::make_shared<Kestal8Instrument>();
    {
        auto guard = chip->lock();
        chip->log().fill(0);
        // The largest 24-bit value, so adding 6 runs over: 0xFFFFFF + 6 = 0x1000005, of which the
        // low 24 bits are 5. A sum kept in more bits would not match.
        chip->log()[0] = 0xFFFFFF;
        chip->log()[503] = 6;  // the fields add up to 2^24 + 5; the sum field holds 5
    }
    bench().insert(0, chip);
    ASSERT_EQ(k8->Set_interface_type(vt::boxes::typeHipro), 0);
    ASSERT_EQ(k8->InitializeDriver(), 0);
    Kestal8_DataLog log{};
    EXPECT_EQ(k8->Get_DataLog(1, log), 0);
    EXPECT_EQ(log.DateCode, 0xFFFFFF);
    // Word 503 of the log comes out as the last event, four words being ahead of the events.
    EXPECT_EQ(log.Events[499].EventStatus, 6);
}

TEST_F(Kestal8OnOtherBoxes, RefusedInterfaceTypeStillClosesTheOpenBox) {
    bench().insert(0, std::make_shared<Kestal8Instrument>());
    ASSERT_EQ(k8->Set_interface_type(vt::boxes::typeHipro), 0);
    ASSERT_EQ(k8->InitializeDriver(), 0);
    // Drops the calls made while opening, so the Logout found below must come from the refused
    // type change.
    bench().clearCalls();
    EXPECT_EQ(k8->Set_interface_type(vt::boxes::typeCF2), 3);
    I2 type = -1;
    k8->Get_interface_type(type);
    // The old type stays selected although its box has been closed, so the type alone does not
    // tell whether frames can travel.
    EXPECT_EQ(type, vt::boxes::typeHipro);
    EXPECT_EQ(k8->Read(readAll), 4) << "the ears were closed with the box";
    const auto calls = bench().calls(Box::Hipro);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Logout()"), calls.end());
}

TEST_F(Kestal8OnOtherBoxes, PositionsPastThePageCarryZeroWords) {
    // The loopback instrument records the requests it gets, which lets the test look at the bits
    // of the frame itself.
    auto chip = std::make_shared<vt::bench::LoopbackInstrument>(93);
    bench().insert(0, chip);
    ASSERT_EQ(k8->Set_interface_type(vt::boxes::typeHipro), 0);
    ASSERT_EQ(k8->InitializeDriver(), 0);
    // Written directly into the driver's page, with a different value in each word so that swapped
    // words would show.
    k8->cur().page[2] = {0x1111, 0x2222, 0x3333, 0x4444};
    k8->cur().page[18] = {1, 2, 3, 4};
    struct Case {
        I2 position;
        std::array<std::uint32_t, 4> words;
    };
    // Positions 2 and 18 carry the row of the same number; 19 and 31 have no row and must send
    // zeros instead of reading past the page.
    for (const Case c : {Case{2, {0x1111, 0x2222, 0x3333, 0x4444}}, Case{18, {1, 2, 3, 4}},
                         Case{19, {}}, Case{31, {}}}) {
        ASSERT_EQ(k8->SetActive_VCPos(c.position), 0) << c.position;
        // The frame just sent: bit 15 is the high bit of the position, and the four words follow
        // from bit 16, so word 3 fills bits 64 to 79.
        const auto bits = chip->requests().back().bits;
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(vt::boxes::bit_field_value(bits.data() + 16 + 16 * w, 16),
                      c.words[static_cast<std::size_t>(w)])
                << c.position << " word " << w;
        EXPECT_EQ(bits[15], c.position > 15 ? 1 : 0);
    }
}

TEST_F(Kestal8OnOtherBoxes, NoahlinkConnectedFrameIsSixteenZeroBits) {
    auto chip = std::make_shared<vt::bench::LoopbackInstrument>(93);
    bench().insert(0, chip);
    ASSERT_EQ(k8->Set_interface_type(vt::boxes::typeNoahlink), 0);
    ASSERT_EQ(k8->InitializeDriver(), 0);
    EXPECT_EQ(k8->Connected(), 0);
    const auto requests = chip->requests();
    // Ends the test if the count is wrong, so requests[0] is not touched on an empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bits, std::vector<std::uint8_t>(16, 0));
}

TEST_F(Kestal8OnOtherBoxes, AnswersOfChip87FailEveryCommandButConnected) {
    auto chip = std::make_shared<vt::bench::LoopbackInstrument>(87);
    bench().insert(0, chip);
    ASSERT_EQ(k8->Set_interface_type(vt::boxes::typeHipro), 0);
    ASSERT_EQ(k8->InitializeDriver(), 0);
    EXPECT_EQ(k8->Connected(), 10);
    // A reply from the wrong chip gives code 2, and the page does not count as read.
    EXPECT_EQ(k8->Read(readAll), 2);
    EXPECT_EQ(k8->Mute(), 2);
    // Answers 5 and not 2 because the failed read left no page, whereas GetEEPROMData needs none
    // and fails on the reply itself.
    EXPECT_EQ(k8->Lock(), 5) << "nothing was read to burn";
    EXPECT_EQ(k8->GetEEPROMData(), 2);
}

}  // namespace
