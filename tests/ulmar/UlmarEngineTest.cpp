// The Ulmar core against simulated instruments on the bench, over the HI-PRO stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "UlmarCodec.h"
#include "UlmarTestSupport.h"
#include "bench/Kestal6Instrument.h"

namespace ulmar::test {
namespace {

using vt::bench::UlmarInstrument;
using vt::bench::UlmarKind;

// Answers every frame with one fixed identification word.
class WordInstrument final : public vt::bench::Instrument {
public:
    explicit WordInstrument(std::uint16_t word) : word_(word) {}
    // Puts the word into the first 16 answer bits, lowest bit first, and leaves the rest 0. The
    // second loop condition keeps answers shorter than 16 bits within bounds.
    std::optional<vt::bench::Bits> answer(const vt::bench::Request& r) override {
        vt::bench::Bits bits(r.answerBits, 0);
        for (std::size_t i = 0; i < 16 && i < bits.size(); ++i)
            bits[i] = static_cast<std::uint8_t>((word_ >> i) & 1u);
        return bits;
    }

private:
    std::uint16_t word_;
};

// The tests share one pattern: put an instrument on the bench, open a driver for a platform, call
// it, then compare the driver's ear state with the instrument's own memory. Faults are switched on
// at the instrument or at the box, usually after the steps that have to succeed first.
class UlmarEngine : public OnBench {};

TEST_F(UlmarEngine, ConnectedWordsNameThePlatform) {
    // The reply depends on both the word and the driver that asks, so each case names the two
    // together.
    struct Case {
        std::uint16_t word;
        bool brannicnr_driver;
        I2 reply;
    };
    for (const Case c :
         {Case{0x508B, false, 700}, Case{0xD18B, false, 800}, Case{0xDA8B, false, 2},
          Case{0x588B, false, 400}, Case{0x518B, true, 2}, Case{0xD08B, true, 700}}) {
        // Takes the place of the previous case's instrument on side 0.
        bench().insert(0, std::make_shared<WordInstrument>(c.word));
        auto d = open(c.brannicnr_driver ? brannicnr() : ulmar_platform());
        // Goes straight to the engine to see its raw reply; Connected answers with smaller codes,
        // 0 for a driver's own instrument.
        EXPECT_EQ(Engine(d->state(), d->box()).run_command(cmdConnected, -1, 18), c.reply)
            << std::hex << c.word;
    }
}

TEST_F(UlmarEngine, ConnectedAnswersZeroOnlyForTheDriversOwnInstruments) {
    insert(UlmarKind::BrannicNR);
    // The two refusals differ: the Ulmar driver answers 10 to a BrannicNR instrument, while the
    // BrannicNR driver answers 2 to an Ulmar one.
    EXPECT_EQ(open(ulmar_platform())->Connected(), 10);
    EXPECT_EQ(open(brannicnr())->Connected(), 0);
    insert(UlmarKind::Ulmar);
    EXPECT_EQ(open(ulmar_platform())->Connected(), 0);
    EXPECT_EQ(open(brannicnr())->Connected(), 2);
}

TEST_F(UlmarEngine, OwnDetectFillsTheRecordAndTheFactoryWords) {
    struct Case {
        UlmarKind kind;
        const Platform* pf;
        I2 platform;
    };
    // The second case has the Ulmar driver detect a BrannicNR instrument. It fills the record as
    // well and moves the ear's platform to 16, unlike the foreign instruments further down, which
    // leave the ear at 18.
    for (const Case c : {Case{UlmarKind::Ulmar, &ulmar_platform(), 18},
                         Case{UlmarKind::BrannicNR, &ulmar_platform(), 16},
                         Case{UlmarKind::BrannicNR22, &brannicnr(), 22}}) {
        auto instrument = insert(c.kind);
        auto d = open(*c.pf);
        Ulmar_Detect_data rec{};
        ASSERT_EQ(d->Detect(rec), 0);
        EXPECT_EQ(rec.Platform_ID, c.platform);
        EXPECT_EQ(d->state().cur().Platform_ID, c.platform);
        EXPECT_EQ(rec.MANF_ID, 0x2A);
        EXPECT_EQ(rec.AlgVer_Major, 2);
        EXPECT_EQ(rec.AlgVer_Minor, 3);
        const auto& words = instrument->permanent();
        // The record field is signed and the page word is not, so without the cast a word from
        // 0x8000 up would never compare equal.
        EXPECT_EQ(static_cast<std::uint16_t>(rec.reserved2), words[35]);
        EXPECT_EQ(rec.MANF_reserve_10, words[46]);
        const RawConfig& cfg = d->state().cur().config;
        EXPECT_EQ(static_cast<std::uint16_t>(cfg.w[c.pf->c.reserved1]), words[34]);
        EXPECT_EQ(static_cast<std::uint16_t>(cfg.w[c.pf->c.reserved3]), words[36]);
        // The manufacturer words start at page word 37, so manf[3] is word 40, and the tenth,
        // MANF_reserve_10, is word 46.
        EXPECT_EQ(cfg.manf[3], words[40]);
    }
}

TEST_F(UlmarEngine, DetectChecksumOffAnswersSixAndLeavesTheConfig) {
    auto instrument = insert(UlmarKind::Ulmar);
    instrument->faults().checksumOffByOne = true;
    auto d = open(ulmar_platform());
    const RawConfig before = d->state().cur().config;
    Ulmar_Detect_data rec{};
    // A marker value: if it is still there after the failed detection, the record was not filled.
    rec.MANF_ID = 77;
    EXPECT_EQ(d->Detect(rec), 6);
    EXPECT_EQ(rec.MANF_ID, 77);
    EXPECT_EQ(std::memcmp(&before, &d->state().cur().config, sizeof before), 0);
    EXPECT_EQ(d->Load(loadAll), 5);  // nothing known of the instrument yet
}

TEST_F(UlmarEngine, BootLoaderAnswersElevenUntilTheStatusIsReset) {
    auto instrument = insert(UlmarKind::Ulmar);
    // bootLoader() hands out the flag itself, so the test can set it here and see below that
    // ResetBootStatus cleared it.
    instrument->bootLoader() = true;
    auto d = open(ulmar_platform());
    Ulmar_Detect_data rec{};
    EXPECT_EQ(d->Detect(rec), 11);
    EXPECT_EQ(rec.Platform_ID, 0);
    EXPECT_EQ(d->ResetBootStatus(), 0);
    EXPECT_FALSE(instrument->bootLoader());
    EXPECT_EQ(d->Detect(rec), 0);
    EXPECT_EQ(rec.Platform_ID, 18);
}

TEST_F(UlmarEngine, ForeignInstrumentsAreReportedFromTheirDetectPages) {
    struct Case {
        int chip;
        I2 platform;
        std::vector<std::array<std::uint16_t, 4>> pages;
        I4 manf1;
        I4 manf10;
    };
    // From the second page on the words count up from 3, so the expected values show where the ten
    // manufacturer words begin. For platform 7 the first is 4 and the tenth 13; for platform 10
    // they are 3 and 12. Platform 6 takes its first from the end of page one, 0x0444, and goes on
    // with 3, which makes the tenth 11. Platform 1 has just two pages, so its tenth stays 0.
    const std::vector<Case> cases = {
        {88,
         7,
         {{0x21, 0x0102, 0x1207, 0x0222}, {3, 4, 5, 6}, {7, 8, 9, 10}, {11, 12, 13, 0}},
         4,
         13},
        {90, 1, {{0x5521, 0x0102, 0x0001, 0x0444}, {3, 4, 5, 6}}, 0x0444, 0},
        {89,
         6,
         {{0x21, 0x0102, 0x0006, 0x0444}, {3, 4, 5, 6}, {7, 8, 9, 10}, {11, 0, 0, 0x0033}},
         0x0444,
         11},
        {84,
         10,
         {{0x21, 0x0102, 0x000A, 0x0555}, {3, 4, 5, 6}, {7, 8, 9, 10}, {11, 12, 0, 0x0033}},
         3,
         12},
    };
    for (const Case& c : cases) {
        bench().insert(0, std::make_shared<vt::bench::ForeignDetectInstrument>(c.chip, c.pages));
        auto d = open(ulmar_platform());
        EXPECT_EQ(d->Connected(), 10);
        Ulmar_Detect_data rec{};
        EXPECT_EQ(d->Detect(rec), 0) << c.platform;
        EXPECT_EQ(rec.Platform_ID, c.platform);
        EXPECT_EQ(rec.MANF_ID, 0x21);
        EXPECT_EQ(rec.AlgVer_Major, 1);
        EXPECT_EQ(rec.MANF_reserve_1, c.manf1) << c.platform;
        EXPECT_EQ(rec.MANF_reserve_10, c.manf10) << c.platform;
        EXPECT_EQ(d->state().cur().Platform_ID, 18);  // the ear's own platform stays
    }
}

TEST_F(UlmarEngine, ReadDecodesThePageAndAFailureMidReadKeepsTheRowsRead) {
    auto instrument = insert(UlmarKind::Ulmar);
    auto d = open(ulmar_platform());
    // Drops the waits from opening, so the last wait checked below belongs to the read.
    sleeper.clear();
    ASSERT_EQ(d->Read(readAll), 0);
    EXPECT_EQ(d->state().cur().aid_state, aidRead);
    auto page = instrument->working();
    page[47] = 0;  // the checksum word is compared, then left 0 in the image
    EXPECT_EQ(d->state().cur().page_words, page);
    const ParamIndex& p = d->state().pf.p;
    EXPECT_EQ(d->state().cur().params.f[p.matrix_gain][3], 20);
    EXPECT_EQ(d->state().cur().config.w[d->state().pf.c.T3_POS], 4);
    ASSERT_FALSE(sleeper.waits().empty());
    EXPECT_EQ(sleeper.waits().back(), std::chrono::milliseconds(100));

    // A second driver is needed because the first already holds a full image, which would hide the
    // rows that never arrived.
    auto fresh = open(ulmar_platform());
    // Rows have four words, so rows 0 to 4 deliver words 0 to 19 and everything from word 20 on
    // keeps its reset value.
    instrument->faults().silentFromRow = 5;
    const I2 rc = fresh->Read(readAll);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(fresh->state().cur().aid_state, aidInitialised);
    const auto& got = fresh->state().cur().page_words;
    for (std::size_t w = 0; w < 20; ++w) EXPECT_EQ(got[w], instrument->working()[w]) << w;
    for (std::size_t w = 20; w < 52; ++w) EXPECT_EQ(got[w], 0) << w;
    EXPECT_EQ(fresh->state().cur().params.f[p.matrix_gain][2], 20);  // rows 3-4 hold program 2
    EXPECT_EQ(fresh->state().cur().params.f[p.matrix_gain][4], 15);  // program 4 as reset
}

TEST_F(UlmarEngine, EachFaultSwitchShowsAsAFailure) {
    struct Case {
        const char* name;
        void (*set)(vt::bench::UlmarFaults&);
        // The expected answers of Read, Lock and Audio_on, in that order.
        I2 read, lock, audio;
    };
    // With the acknowledgement cleared, reading still works but the commands that change something
    // answer 6. With a bad checksum Read answers 6, Lock then answers 5 because the ear does not
    // count as read, and Audio_on works because it needs no page.
    const Case cases[] = {
        {"bad header", [](vt::bench::UlmarFaults& f) { f.badHeader = true; }, 2, 2, 2},
        {"cleared ack", [](vt::bench::UlmarFaults& f) { f.clearedAck = true; }, 0, 6, 6},
        // A page whose read failed is not burnt.
        {"checksum", [](vt::bench::UlmarFaults& f) { f.checksumOffByOne = true; }, 6, 5, 0},
    };
    for (const Case& c : cases) {
        auto instrument = insert(UlmarKind::Ulmar);
        auto d = open(ulmar_platform());
        Ulmar_Detect_data rec{};
        ASSERT_EQ(d->Detect(rec), 0) << c.name;
        // Set after a good detection, so the failures below belong to the calls under test.
        c.set(instrument->faults());
        EXPECT_EQ(d->Read(readAll), c.read) << c.name;
        if (c.read == 2) continue;
        EXPECT_EQ(d->Lock(), c.lock) << c.name;
        EXPECT_EQ(d->Audio_on(2), c.audio) << c.name;
    }
    auto silent = insert(UlmarKind::Ulmar);
    silent->faults().noAnswer = true;
    auto d = open(ulmar_platform());
    EXPECT_NE(d->Connected(), 0);
    EXPECT_NE(d->Read(readAll), 0);
}

// Catches a side selection the box refused answered as done, for Ulmar and BrannicNR alike.
TEST_F(UlmarEngine, AFailedSideSelectionIsAnswered) {
    for (const Platform* pf : {&ulmar_platform(), &brannicnr()}) {
        // Clears the previous round's instrument and the failing call arranged for it.
        bench().reset();
        auto right = insert(pf == &ulmar_platform() ? UlmarKind::Ulmar : UlmarKind::BrannicNR, 1);
        auto d = open(*pf);
        // Arranged after open, which must succeed before the selection can fail.
        bench().failCall(vt::bench::Box::Hipro, "SetSelectedHI");
        EXPECT_NE(d->Set_RL_channel(1), 0);
        EXPECT_NE(d->Read(readAll), 0) << "no frame goes to a box still on the other ear";
        // The return codes alone would not show a frame sent to the wrong ear; the instrument's
        // command list does.
        EXPECT_TRUE(right->commands().empty());
    }
}

TEST_F(UlmarEngine, LoadSendsTheRowsOfItsPage) {
    auto instrument = insert(UlmarKind::Ulmar);
    auto recorder = std::make_shared<RecordingInstrument>(instrument);
    // The recorder takes the instrument's place on side 0 and wraps it, noting the rows sent.
    bench().insert(0, recorder);
    auto d = open(ulmar_platform());
    ASSERT_EQ(d->Read(readAll), 0);
    // Program p fills six words from word 6 * p: program 3 has words 18 to 23, hence rows 4 and 5,
    // and program 4 has words 24 to 29, hence rows 6 and 7. Row 11 goes along because it holds the
    // checksum in word 47. The cases share one driver and depend on their order: the second update
    // is empty only because the first one sent row 11.
    struct Case {
        I2 page;
        std::vector<int> rows;
    };
    // After a read the snapshot holds 0 in the checksum word: the first update carries row 11.
    for (const Case& c :
         {Case{loadUpdates, {11}}, Case{loadUpdates, {}}, Case{3, {4, 5, 11}}, Case{0, {0, 1, 11}},
          Case{4, {6, 7, 11}}, Case{loadAll, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}}) {
        recorder->clear();
        EXPECT_EQ(d->Load(c.page), 0);
        EXPECT_EQ(recorder->rows(cmdLOAD), c.rows) << c.page;
    }
    recorder->clear();
    d->state().cur().params.f[d->state().pf.p.CRL][2] = 4;
    EXPECT_EQ(d->Load(loadUpdates), 0);
    // CRL of program 2 is in word 6 * 2 + 4 = 16, which is in row 4; the changed checksum brings
    // row 11.
    EXPECT_EQ(recorder->rows(cmdLOAD), (std::vector<int>{4, 11}));
    EXPECT_EQ(d->Load(5), 3);
    EXPECT_EQ(Engine(d->state(), d->box()).run_command(5, 0, 18), 3);
}

// Mended faults of the instrument's memory.

TEST_F(UlmarEngine, InitializeKeepsTheFactoryWordsTheInstrumentCarries) {
    auto instrument = insert(UlmarKind::Ulmar);
    auto d = open(ulmar_platform());
    ASSERT_EQ(d->Read(readAll), 0);
    // A copy taken before any load, so later changes to permanent memory cannot alter what is
    // compared.
    const vt::bench::UlmarPage factory = instrument->permanent();
    ASSERT_EQ(d->Initialize(), 0);  // as the facade does at each detection and ear switch
    RawConfig cfg{};
    ASSERT_EQ(d->Get_config(1, cfg), 0);
    const ConfigIndex& c = d->state().pf.c;
    EXPECT_EQ(static_cast<std::uint16_t>(cfg.w[c.reserved1]), factory[34]);
    cfg.w[c.reserved2] = 99;  // no guard word: the factory word stays
    ASSERT_EQ(d->Set_config(1, cfg), 0);
    ASSERT_EQ(d->Load(loadAll), 0);
    ASSERT_EQ(d->Lock(), 0);
    // Taken after the last driver call, so the driver is not using the instrument while both pages
    // are compared.
    auto guard = instrument->lock();
    for (std::size_t w = 33; w <= 46; ++w) {
        EXPECT_EQ(instrument->working()[w], factory[w]) << w;
        EXPECT_EQ(instrument->permanent()[w], factory[w]) << w;
    }
}

TEST_F(UlmarEngine, LoadBeforeTheEarWasReadAnswersFive) {
    auto instrument = insert(UlmarKind::Ulmar);
    auto d = open(ulmar_platform());
    EXPECT_EQ(d->Load(loadAll), 5);
    EXPECT_EQ(d->Lock(), 5);
    EXPECT_EQ(instrument->permanent(), instrument->working());
    // The refusals come before anything is sent, so the instrument has seen no command at all.
    EXPECT_TRUE(instrument->commands().empty());
    // A detection tells who answers, not what its page holds; and it ends an earlier read.
    Ulmar_Detect_data rec{};
    ASSERT_EQ(d->Detect(rec), 0);
    EXPECT_EQ(d->Load(loadAll), 5);
    // Read followed by Detect shows that a detection withdraws the right to load that the read had
    // given.
    ASSERT_EQ(d->Read(readAll), 0);
    ASSERT_EQ(d->Detect(rec), 0);
    EXPECT_EQ(d->Load(loadAll), 5);
    EXPECT_EQ(d->Lock(), 5);
    EXPECT_EQ(instrument->permanent(), instrument->working());

    // After a read a guarded Set_config names the factory words itself.
    ASSERT_EQ(d->Read(readAll), 0);
    RawConfig cfg{};
    ASSERT_EQ(d->Get_config(1, cfg), 0);
    cfg.w[d->state().pf.c.reserved1] = 0x0112;
    // With this value in the test word, Set_config accepts the factory words of the record. The
    // driver clears the word again, as checked below, so the permission does not stay in the
    // stored config.
    cfg.w[d->state().pf.c.test] = kFactoryGuard;
    ASSERT_EQ(d->Set_config(1, cfg), 0);
    EXPECT_EQ(d->state().cur().config.w[d->state().pf.c.test], 0);
    EXPECT_EQ(d->Load(loadAll), 0);
    EXPECT_EQ(instrument->working()[34], 0x0112);
}

// Would catch: a load of one program counting every row as written, so that a later update
// skips another program's changed rows and the page's checksum no longer matches.
TEST_F(UlmarEngine, LoadOfOneProgramCountsOnlyItsRowsAsWritten) {
    auto instrument = insert(UlmarKind::Ulmar);
    auto recorder = std::make_shared<RecordingInstrument>(instrument);
    bench().insert(0, recorder);
    auto d = open(ulmar_platform());
    ASSERT_EQ(d->Read(readAll), 0);
    const int crl = d->state().pf.p.CRL;
    d->state().cur().params.f[crl][0] = 3;
    d->state().cur().params.f[crl][2] = 4;
    // Sends rows 0, 1 and 11. The checksum in row 11 already covers program 2's pending change, so
    // until row 4 follows the instrument's page and its checksum disagree. That is also why the
    // update below sends row 4 alone and not row 11 again.
    ASSERT_EQ(d->Load(0), 0);
    recorder->clear();
    ASSERT_EQ(d->Load(loadUpdates), 0);
    EXPECT_EQ(recorder->rows(cmdLOAD), (std::vector<int>{4})) << "program 2's row still differs";
    ASSERT_EQ(d->Lock(), 0);
    {
        // The inner block releases the lock before Read needs the instrument again.
        auto guard = instrument->lock();
        EXPECT_EQ(vt::bench::UlmarInstrument::pageChecksum(instrument->permanent()),
                  instrument->permanent()[47]);
        EXPECT_EQ(instrument->permanent(), instrument->working());
    }
    ASSERT_EQ(d->Read(readAll), 0);
    EXPECT_EQ(d->state().cur().params.f[crl][0], 3);
    EXPECT_EQ(d->state().cur().params.f[crl][2], 4);
}

TEST_F(UlmarEngine, SimulationReadAnswersZeroWhateverTheChecksum) {
    auto d = open(ulmar_platform(), vt::boxes::typeSimulation);
    // A checksum that does not fit the page; on a real interface a mismatch makes Read answer 6.
    d->state().cur().config.w[d->state().pf.c.reserved4] = 1234;
    EXPECT_EQ(d->Read(readAll), 0);
    EXPECT_EQ(d->state().cur().aid_state, aidRead);
    EXPECT_EQ(d->Load(loadAll), 0);
    Ulmar_Detect_data rec{};
    // Simulation answers success without filling the record, so the marker must survive.
    rec.MANF_ID = 5;
    EXPECT_EQ(d->Detect(rec), 0);
    EXPECT_EQ(rec.MANF_ID, 5);
}

TEST_F(UlmarEngine, AudioOnOutsideTheFivePrograms) {
    auto instrument = insert(UlmarKind::Ulmar);
    auto d = open(ulmar_platform());
    // One below the range, one above it and one far above; each is refused before the active
    // program changes.
    for (I2 program : {-1, 5, 31000}) {
        EXPECT_EQ(d->Audio_on(program), 3);
        EXPECT_EQ(d->state().cur().active_program, 0);
    }
    EXPECT_EQ(d->Audio_on(3), 0);
    // Asks the instrument itself, since the driver's own record would not prove that the switch
    // arrived.
    EXPECT_EQ(instrument->activeProgram(), 3);
    EXPECT_EQ(d->Set_active_program(5), 3);
}

TEST_F(UlmarEngine, BrannicNRKeepsFactoryWord35) {
    auto instrument = insert(UlmarKind::BrannicNR);
    auto d = open(brannicnr());
    ASSERT_EQ(d->Read(readAll), 0);
    // On this platform reserved2 is the config word behind page word 35, so a full load must send
    // back the value the read brought.
    EXPECT_EQ(static_cast<std::uint16_t>(d->state().cur().config.w[brannicnr().c.reserved2]),
              instrument->permanent()[35]);
    ASSERT_EQ(d->Load(loadAll), 0);
    EXPECT_EQ(instrument->working()[35], instrument->permanent()[35]);
    EXPECT_EQ(d->state().cur().config.w[brannicnr().c.T3_POS], 4);
}

TEST_F(UlmarEngine, ProgramCountsThePageCannotHoldAreRefused) {
    for (const Platform* pf : {&ulmar_platform(), &brannicnr()}) {
        auto d = open(*pf);
        RawConfig cfg{};
        // The largest count accepted is 3, as the last call in the loop shows.
        cfg.w[pf->c.number_of_programs] = 4;
        EXPECT_EQ(d->Set_config(1, cfg), 3) << pf->name;
        cfg.w[pf->c.number_of_programs] = 3;
        // 65536 needs 17 bits and a page word has 16. The count is legal again by now, so this
        // refusal comes from the manufacturer word alone.
        cfg.manf[2] = 65536;
        EXPECT_EQ(d->Set_config(1, cfg), 3);
        cfg.manf[2] = 65535;
        EXPECT_EQ(d->Set_config(1, cfg), 0);
    }
}

TEST_F(UlmarEngine, BrannicNRSetConfigKeepsReserved124AndGuardsReserved3) {
    auto d = open(brannicnr());
    const ConfigIndex& c = brannicnr().c;
    RawConfig cfg = d->state().cur().config;
    // Even with the guard word set, this platform ignores a new reserved1, which stays 16, while
    // reserved3 is taken over.
    cfg.w[c.reserved1] = 77;
    cfg.w[c.reserved3] = 55;
    cfg.w[c.test] = kFactoryGuard;
    ASSERT_EQ(d->Set_config(1, cfg), 0);
    EXPECT_EQ(d->state().cur().config.w[c.reserved1], 16);
    EXPECT_EQ(d->state().cur().config.w[c.reserved3], 55);
    // Written straight into the state so that Initialize has a setting of program 4 to preserve;
    // program 3 goes back to 15 in the same call.
    d->state().cur().params.f[brannicnr().p.matrix_gain][4] = 33;
    ASSERT_EQ(d->Initialize(), 0);
    EXPECT_EQ(d->state().cur().params.f[brannicnr().p.matrix_gain][4], 33)
        << "program 4 keeps its settings";
    EXPECT_EQ(d->state().cur().params.f[brannicnr().p.matrix_gain][3], 15);
    EXPECT_EQ(d->Set_VC_Mode(2), 3);
    EXPECT_EQ(d->Set_platform_id(22), 0);
    // 18 is the Ulmar driver's platform, so this driver refuses it.
    EXPECT_EQ(d->Set_platform_id(18), 3);
}

// Would catch: a switch whose CF2 exchange failed with the library's code 4 answered as the
// switch of an instrument not opened yet, that is as success.
TEST_F(UlmarEngine, ASwitchWhoseBoxCallFailedFailsWhateverTheLibrarysCode) {
    insert(UlmarKind::Ulmar);
    auto d = open(ulmar_platform(), vt::boxes::typeCF2);
    // The read has to succeed before the failure is arranged, so that only the switch meets the
    // failing exchange.
    ASSERT_EQ(d->Read(readAll), 0);
    bench().failCall(vt::bench::Box::CF2, "DS_DSDRead", 1, vt::boxes::veskNotInitialized);
    // The library's own code has to come through unchanged. It equals the code the driver uses for
    // an interface that is not open, so the two cases cannot be told apart by value.
    EXPECT_EQ(d->Set_active_program(1), vt::boxes::veskNotInitialized);
    EXPECT_EQ(d->Set_active_program(2), vt::boxes::veskNoInstrument) << "CF2 brings no answer";
}

TEST_F(UlmarEngine, ExportEdgesKeepTheirState) {
    auto instrument = insert(UlmarKind::Ulmar);
    auto d = open(ulmar_platform());
    RawParams p = d->state().cur().params;
    // Row 22 is matrix_gain, whose highest legal value is 47.
    p.f[22][4] = 47;  // program 4 goes out too, within its range
    EXPECT_EQ(d->Set_params(1, p), 0);
    p.f[22][0] = 48;  // matrix_gain above 47
    EXPECT_EQ(d->Set_params(1, p), 3);
    // The refused record leaves nothing behind: program 0 keeps the 15 from the record accepted
    // before.
    EXPECT_EQ(d->state().cur().params.f[22][0], 15);
    EXPECT_EQ(d->Set_params(2, p), 7);

    EXPECT_EQ(d->Read(readManf), 0);  // the detect page: the ear counts as not read
    EXPECT_EQ(d->state().cur().aid_state, aidInitialised);

    instrument->faults().noAnswer = true;
    EXPECT_EQ(d->Set_active_program(2), 2) << "a switch the instrument did not answer fails";
    // The chosen program is recorded even though the switch failed, so this field tells what was
    // asked for and not what the instrument runs.
    EXPECT_EQ(d->state().cur().active_program, 2);

    EXPECT_EQ(d->Set_interface_type(7), 3);  // the box is closed first
    // Starts at a value that is no interface type, so the 0 below must come from the call.
    I2 type = -5;
    d->Get_interface_type(type);
    EXPECT_EQ(type, 0);
    // Closing the box affects both ears, not just the selected one, and a later Read answers 4.
    EXPECT_EQ(d->state().ears[0].aid_state, aidNotInitialised);
    EXPECT_EQ(d->state().ears[1].aid_state, aidNotInitialised);
    EXPECT_EQ(d->Read(readAll), 4);
}

TEST_F(UlmarEngine, ReserveStepsByPlatformAndVolumeMode) {
    struct Case {
        const Platform* pf;
        I2 platform, mode, range, res;
        int steps;
    };
    // Going from range 3 to 4 doubles the steps in volume mode 0: 16 to 32 for Ulmar at 10, and 18
    // to 36 for platform 22 at 9. In mode 1 the counts stay small, 3 to 5. Range 5 on Ulmar and
    // range 7 on BrannicNR give 0 steps.
    const Case cases[] = {
        {&ulmar_platform(), 18, 0, 3, 10, 16}, {&ulmar_platform(), 18, 0, 4, 10, 32},
        {&ulmar_platform(), 18, 0, 5, 10, 0},  {&brannicnr(), 22, 1, 0, 10, 3},
        {&brannicnr(), 22, 1, 4, 10, 5},       {&brannicnr(), 22, 0, 2, 9, 12},
        {&brannicnr(), 22, 0, 3, 9, 18},       {&brannicnr(), 22, 0, 4, 9, 36},
        {&brannicnr(), 16, 0, 2, 15, 16},      {&brannicnr(), 16, 1, 3, 9, 4},
        {&brannicnr(), 16, 0, 7, 9, 0},
    };
    for (const Case& c : cases) {
        // A new ear for each case; the platform and the volume mode are the only fields set, and
        // the other two inputs go in as arguments.
        EarState e;
        e.Platform_ID = c.platform;
        e.vc_mode = c.mode;
        EXPECT_EQ(c.pf->reserve_steps(e, c.range, c.res), c.steps)
            << c.pf->name << " platform " << c.platform << " mode " << c.mode << " range "
            << c.range;
    }
}

}  // namespace
}  // namespace ulmar::test
