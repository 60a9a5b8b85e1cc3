// The driver core's exports against Tovrek and foreign instruments on the bench over HI-PRO.
#include <gtest/gtest.h>
#include <cstring>

#include "TovrekBenchFixture.h"
#include "bench/Kestal6Instrument.h"

using namespace tovrek;
using tovrek::test::TovrekBench;
using vt::bench::Box;
using vt::bench::TovrekInstrument;

namespace {

// Runs the driver core against simulated instruments and checks both the returned codes and what
// reached the instrument. The fixture puts one instrument in each slot, selects the left ear and
// initializes; a typical test then reads the page, changes a record through the Get and Set calls,
// loads it and compares the instrument's working page with the driver's image. Reading comes first
// because a load is refused until the ear has been read whole. Failures are produced by the
// instrument's fault switches or by making a box call fail. The last test uses a bare driver to
// see its state before a box is chosen.
TEST_F(TovrekBench, ReadBringsTheInstrumentsPageAndFactoryWords) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    const Tovrek_Config c = config();
    EXPECT_EQ(c.Dir_Spacing, TovrekInstrument::kDirSpacing);
    EXPECT_EQ(c.Mic_Cal, TovrekInstrument::kMicCal);
    EXPECT_EQ(c.Cal_Input, TovrekInstrument::kCalInput);
    EXPECT_EQ(c.reserved1, TovrekInstrument::kReserved1);
    EXPECT_EQ(c.reserved3, TovrekInstrument::kReserved3);
    EXPECT_EQ(c.MANF_ID, TovrekInstrument::kManfId);
    EXPECT_EQ(c.MANF_reserve_2, 4711);
    EXPECT_EQ(c.VC_pos, 20);
    expectPage(left->working(), d.ear().page_words);
}

TEST_F(TovrekBench, LoadAndLockReachOnlyTheSelectedEar) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    // A copy, not a reference, so a write that strayed to the right ear would show in the
    // comparison below.
    const auto rightBefore = right->working();
    Tovrek_Params p = params();
    p.BEQ5_gain[0] = 9;
    p.matrix_gain[3] = 41;
    ASSERT_EQ(d.Tovrek_Set_params(1, p), 0);
    ASSERT_EQ(d.Tovrek_Load(loadAll), 0);
    expectPage(left->working(), d.ear().page_words);
    // expectPage skips the checksum word, so it is compared here with the driver's record of what
    // was last written.
    EXPECT_EQ(left->working()[51], d.ear().written_page_words[51]);
    ASSERT_EQ(d.Tovrek_Lock(), 0);
    EXPECT_EQ(left->permanent(), left->working());
    EXPECT_EQ(right->working(), rightBefore);
    EXPECT_EQ(right->locks(), 0);
    // The instrument keeps its factory words through all of it.
    EXPECT_EQ(TovrekInstrument::micCal(left->permanent()), TovrekInstrument::kMicCal);
    EXPECT_EQ(TovrekInstrument::dirSpacing(left->permanent()), TovrekInstrument::kDirSpacing);
}

TEST_F(TovrekBench, LoadSendsThePagesRowsAndUpdatesOnlyWhatChanged) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    ASSERT_EQ(d.Tovrek_Load(1), 0);
    EXPECT_EQ(left->rowsLoaded(), (std::vector<int>{1, 2, 3, 12}));
    ASSERT_EQ(d.Tovrek_Load(loadAll), 0);
    // The full load left no row different from what was written, so the update must send no frame
    // at all, not even the checksum row.
    const std::size_t frames = left->commands().size();
    EXPECT_EQ(d.Tovrek_Load(loadUpdates), 0);
    EXPECT_EQ(left->commands().size(), frames) << "nothing changed since the load of all rows";
    Tovrek_Params p = params();
    p.MPO_level[4] = 7;  // word 37, row 9
    ASSERT_EQ(d.Tovrek_Set_params(1, p), 0);
    ASSERT_EQ(d.Tovrek_Load(loadUpdates), 0);
    const std::vector<int> rows = left->rowsLoaded();
    // rowsLoaded keeps growing over all the loads of the test, so only its last two entries belong
    // to this update: the changed row and the checksum row.
    EXPECT_EQ(std::vector<int>(rows.end() - 2, rows.end()), (std::vector<int>{9, 12}));
    // There is no load page 5; load_rows gives no rows for it, and the driver answers 3.
    EXPECT_EQ(d.Tovrek_Load(5), 3);
}

TEST_F(TovrekBench, APartialLoadLeavesTheOtherChangedRowsForTheUpdate) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    Tovrek_Params p = params();
    p.input_mux[0] = 3;  // row 0
    p.input_mux[4] = 5;  // word 31, row 7
    ASSERT_EQ(d.Tovrek_Set_params(1, p), 0);
    // Page 0 carries rows 0, 1 and 12 only. If this load marked the whole page as written, the
    // update after it would find row 7 unchanged and word 31 would keep its old value.
    ASSERT_EQ(d.Tovrek_Load(0), 0);
    ASSERT_EQ(d.Tovrek_Load(loadUpdates), 0);
    EXPECT_EQ(left->working()[31] & 0xF, 5);
}

TEST_F(TovrekBench, LoadBeforeTheEarWasReadWritesNothing) {
    const std::size_t frames = left->commands().size();
    // Without a read the driver does not know the instrument's factory words, and a load would
    // overwrite them with its own; the frame count shows that the refusal comes before anything is
    // sent.
    EXPECT_EQ(d.Tovrek_Load(loadAll), vt::boxes::veskNotRead);
    EXPECT_EQ(left->commands().size(), frames);
    // A manufacturer's tool that states the factory words may load them, once the page was read.
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    Tovrek_Config c = config();
    // Without this value in test, Tovrek_Set_config keeps the Mic_Cal that was read and the 9
    // below is dropped.
    c.test = kFactoryGuard;
    c.Mic_Cal = 9;
    ASSERT_EQ(d.Tovrek_Set_config(1, c), 0);
    EXPECT_EQ(d.Tovrek_Load(loadAll), 0);
    EXPECT_EQ(TovrekInstrument::micCal(left->working()), 9);
}

TEST_F(TovrekBench, InitializeKeepsTheFactoryWordsLastRead) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    Tovrek_Config caller = config();
    const Tovrek_Params read = params();
    ASSERT_EQ(d.Tovrek_Initialize(), 0);
    const Tovrek_Config c = config();
    EXPECT_EQ(c.Dir_Spacing, TovrekInstrument::kDirSpacing);
    EXPECT_EQ(c.Mic_Cal, TovrekInstrument::kMicCal);
    EXPECT_EQ(c.reserved2, TovrekInstrument::kReserved2);
    const Tovrek_Params kept = params();
    EXPECT_EQ(std::memcmp(&kept, &read, sizeof kept), 0)
        << "a side switch's Initialize keeps what was read";
    // The facade sends its copy without the guard, then loads.
    caller.Dir_Spacing = 0;
    // The call answers 0 although Dir_Spacing is not taken over: the driver keeps the value it
    // read, and the load then sends that one.
    ASSERT_EQ(d.Tovrek_Set_config(1, caller), 0);
    // No new read is needed here, so Initialize must also leave the ear marked as read.
    ASSERT_EQ(d.Tovrek_Load(loadAll), 0);
    EXPECT_EQ(TovrekInstrument::dirSpacing(left->working()), TovrekInstrument::kDirSpacing);
    EXPECT_EQ(TovrekInstrument::calInput(left->working()), TovrekInstrument::kCalInput);
    EXPECT_EQ(left->working()[39], TovrekInstrument::kReserved2);
}

TEST_F(TovrekBench, SetConfigGuardsTheFactoryWordsAndChecksEachWord) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    Tovrek_Config c = config();
    c.Dir_Spacing = 6;
    c.Tone_Level = 2;
    // Any value other than the guard counts as no guard: the ordinary field Tone_Level is stored,
    // the factory field is left alone, and the call still answers 0.
    c.test = 99;
    ASSERT_EQ(d.Tovrek_Set_config(1, c), 0);
    EXPECT_EQ(config().Dir_Spacing, TovrekInstrument::kDirSpacing);
    EXPECT_EQ(config().Tone_Level, 2);
    EXPECT_EQ(config().test, 0);
    // The guard is not kept in the record, which reads back 0, so a caller has to state it again
    // for each call that changes factory words. The local copy still holds Dir_Spacing 6 from
    // above.
    c.test = kFactoryGuard;
    ASSERT_EQ(d.Tovrek_Set_config(1, c), 0);
    EXPECT_EQ(config().Dir_Spacing, 6);
    EXPECT_EQ(config().test, 0);

    struct Case {
        I2 Tovrek_Config::*field;
        I2 value;
    };
    for (const Case& k : {Case{&Tovrek_Config::number_of_programs, nbrprog5Program},
                          Case{&Tovrek_Config::VC_Range, 6}, Case{&Tovrek_Config::Mic_Cal, 32},
                          Case{&Tovrek_Config::MANF_ID, 256}}) {
        Tovrek_Config bad = config();
        bad.*k.field = k.value;
        // A second change next to the bad one: if fields were stored while they are being checked,
        // this 3 would show up in the record.
        bad.Tone_Level = 3;
        EXPECT_EQ(d.Tovrek_Set_config(1, bad), 3);
        EXPECT_EQ(config().Tone_Level, 2) << "a refused record stores nothing";
    }
    Tovrek_Config bad = config();
    // The MANF_reserve fields are wider than the 16-bit word they go to, so 65536 can be put in
    // the record and has to be refused.
    bad.MANF_reserve_7 = 65536;
    EXPECT_EQ(d.Tovrek_Set_config(1, bad), 3);
    // The record number must be 1 here; 2 is answered with 7, as 0 is for Tovrek_Get_params in the
    // next test.
    EXPECT_EQ(d.Tovrek_Set_config(2, config()), 7);
}

// A negative value would go out cut to its field's width as another, often extreme, step.
TEST_F(TovrekBench, SetParamsChecksEveryProgramAndRefusesNegatives) {
    Tovrek_Params p = params();
    const I2 ratio = p.CA_ratio[1];
    p.CA_ratio[1] = -4;
    ASSERT_EQ(d.Tovrek_Set_params(1, p), 3);
    EXPECT_EQ(params().CA_ratio[1], ratio);
    // Put back so that the next refusal can come only from program 4's level.
    p.CA_ratio[1] = ratio;
    // One above the limit of 11. The clamp after a read leaves program 4 alone, but a Set checks
    // it like the others.
    p.MPO_level[4] = 12;
    p.BEQ1_gain[0] = 3;
    EXPECT_EQ(d.Tovrek_Set_params(1, p), 3);
    // 12 is what the record holds after Initialize, as nothing was read in this test; the 3 sent
    // along with the bad level was not stored.
    EXPECT_EQ(params().BEQ1_gain[0], 12);
    EXPECT_EQ(d.Tovrek_Get_params(0, p), 7);
}

TEST_F(TovrekBench, TheRightEarsInitializeLeavesTheLeftAlone) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    Tovrek_Params p = params();
    p.BEQ7_gain[2] = 3;
    ASSERT_EQ(d.Tovrek_Set_params(1, p), 0);
    ASSERT_EQ(d.Tovrek_Set_RL_channel(1), 0);
    ASSERT_EQ(d.Tovrek_Initialize(), 0);
    // The driver holds separate records for each ear, so going back to the left needs neither an
    // Initialize nor a Read to find its values again.
    ASSERT_EQ(d.Tovrek_Set_RL_channel(0), 0);
    EXPECT_EQ(params().BEQ7_gain[2], 3);
    EXPECT_EQ(config().Mic_Cal, TovrekInstrument::kMicCal);
}

// Would catch: a switch whose CF2 exchange failed with the library's code 4 answered as the
// switch of an instrument not opened yet, that is as success.
TEST_F(TovrekBench, ASwitchWhoseBoxCallFailedFailsWhateverTheLibrarysCode) {
    // A change of type closes the box, so the side, Initialize and the read all have to be done
    // again over CF2.
    ASSERT_EQ(d.Tovrek_Set_interface_type(vt::boxes::typeCF2), 0);
    ASSERT_EQ(d.Tovrek_Set_RL_channel(0), 0);
    ASSERT_EQ(d.Tovrek_Initialize(), 0);
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    bench().failCall(Box::CF2, "DS_DSDRead", 1, vt::boxes::veskNotInitialized);
    // This is the code a driver that is not open meets too, where a switch still answers 0. Here
    // the box is open, so the driver has to go by its own state and not by the code.
    EXPECT_EQ(d.Tovrek_Set_active_program(1), vt::boxes::veskNotInitialized);
    EXPECT_EQ(d.Tovrek_Set_active_program(2), vt::boxes::veskNoInstrument)
        << "CF2 brings no answer";
}

TEST_F(TovrekBench, InterfaceTypeChangeClosesEvenWhenRefused) {
    EXPECT_EQ(d.Tovrek_Set_interface_type(0), 0);
    EXPECT_EQ(d.Tovrek_Read(readAll), 0) << "the same type keeps the box open";
    // The refused type closes the box but is not stored: the next read finds nothing open, while
    // the type still reads 0. A caller must call Initialize again even after a refusal.
    EXPECT_EQ(d.Tovrek_Set_interface_type(9), 3);
    EXPECT_EQ(d.Tovrek_Read(readAll), vt::boxes::veskNotInitialized);
    I2 type = 0;
    d.Tovrek_Get_interface_type(type);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(d.Tovrek_Set_active_program(2), 0) << "the refused audio-on is not reported";
    // The number is remembered although no frame went out.
    I2 program = 0;
    d.Tovrek_Get_active_program(program);
    EXPECT_EQ(program, 2);
}

TEST_F(TovrekBench, AFailedSideSelectionIsAnswered) {
    bench().failCall(Box::Hipro, "SetSelectedHI");
    EXPECT_NE(d.Tovrek_Set_RL_channel(1), 0);
    // The failed selection has to be remembered beyond its own call: a read that went ahead would
    // store the left instrument's page as the right ear's.
    EXPECT_NE(d.Tovrek_Read(readAll), 0) << "no frame goes to a box still on the other ear";
    EXPECT_TRUE(right->commands().empty());
}

TEST_F(TovrekBench, ConnectedAndDetectNameTheAnsweringPlatform) {
    EXPECT_EQ(d.Tovrek_Connected(), 0);
    Tovrek_Detect_data out{};
    ASSERT_EQ(d.Tovrek_Detect(out), 0);
    EXPECT_EQ(out.Platform_ID, 7);
    EXPECT_EQ(out.AlgVer_Major, TovrekInstrument::kAlgVerMajor);
    EXPECT_EQ(out.AlgVer_Minor, TovrekInstrument::kAlgVerMinor);
    EXPECT_EQ(out.MANF_ID, TovrekInstrument::kManfId);
    EXPECT_EQ(out.reserved1, TovrekInstrument::kReserved1);
    EXPECT_EQ(out.MANF_reserve_2, 4711);
    // Detect also updates the ear's own configuration; no Tovrek_Read was made in this test.
    EXPECT_EQ(config().reserved3, TovrekInstrument::kReserved3);
    EXPECT_EQ(config().AlgVer_Major, TovrekInstrument::kAlgVerMajor);

    // An instrument that answers with no known word: 2, and the old record is copied out.
    bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>(0x57));
    Tovrek_Detect_data again{};
    // The record is filled even though the call answers 2, so a caller must go by the code and not
    // by the data.
    EXPECT_EQ(d.Tovrek_Detect(again), 2);
    EXPECT_EQ(again.MANF_reserve_2, 4711);
    EXPECT_EQ(d.Tovrek_Connected(), 2);
}

TEST_F(TovrekBench, ADetectChecksumMismatchWritesNothing) {
    left->faults().checksumOffByOne = true;
    Tovrek_Detect_data out{};
    // A marker that no detect would bring: it must survive, because a checksum mismatch, unlike an
    // unknown answer, leaves the caller's record untouched.
    out.MANF_ID = -5;
    EXPECT_EQ(d.Tovrek_Detect(out), 6);
    EXPECT_EQ(out.MANF_ID, -5);
    EXPECT_EQ(config().reserved2, 0);
}

TEST_F(TovrekBench, ForeignInstrumentsAreRecognisedByTheirPages) {
    struct Case {
        int chip;
        I2 platform;
        std::vector<int> pages;
    };
    // The first word splits into reserved2 (0x33) and MANF_ID (0x42). The third is replaced in the
    // loop, for example by 0x0105: version 1 in the high byte, platform 5 in the low one. The
    // manufacturer words follow from 500 on.
    const std::vector<std::array<std::uint16_t, 4>> page = {
        {0x3342, 0x0104, 0x0001, 500}, {501, 502, 503, 504}, {505, 506, 507, 508}, {509, 0, 0, 77}};
    for (const Case& k : {Case{90, 1, {0, 1}}, Case{85, 5, {0, 1}}, Case{89, 6, {0, 1, 2, 3}}}) {
        auto pages = page;
        pages[0][2] = static_cast<std::uint16_t>(0x0100 | k.platform);
        auto foreign = std::make_shared<vt::bench::ForeignDetectInstrument>(k.chip, pages);
        bench().insert(0, foreign);
        EXPECT_EQ(d.Tovrek_Connected(), 10) << k.chip;
        Tovrek_Detect_data out{};
        EXPECT_EQ(d.Tovrek_Detect(out), 0) << k.chip;
        EXPECT_EQ(foreign->pagesAsked(), k.pages);
        EXPECT_EQ(out.Platform_ID, k.platform);
        EXPECT_EQ(out.MANF_ID, 0x42);
        EXPECT_EQ(out.reserved2, 0x33);
        EXPECT_EQ(out.AlgVer_Major, 1);
        EXPECT_EQ(out.MANF_reserve_1, 500);
        EXPECT_EQ(out.MANF_reserve_2, 501);
        // Only platform 6 is asked for pages 2 and 3, which bring 509 and 77; for the others these
        // fields stay 0.
        EXPECT_EQ(out.MANF_reserve_10, k.platform == 6 ? 509 : 0);
        EXPECT_EQ(out.reserved3, k.platform == 6 ? 77 : 0);
        EXPECT_EQ(out.reserved1, 0x0100 | k.platform) << "the whole platform word";
        if (k.platform != 6) {
            EXPECT_EQ(out.reserved4, 504);
        }
        EXPECT_EQ(d.ear().Platform_ID, 7) << "the ear's own platform stays";
    }
}

TEST_F(TovrekBench, VolumeControlTableTonesAndModesReachTheInstrument) {
    ASSERT_EQ(d.Tovrek_SetVC_Start(12), 0);
    EXPECT_EQ(left->vcStart(), 12);
    I2 start = -1;
    ASSERT_EQ(d.Tovrek_GetVC_Start(start), 0);
    EXPECT_EQ(start, 12);
    EXPECT_EQ(d.Tovrek_SetVC_Start(32), 3);

    Tovrek_VC_Array table{};
    std::fill(std::begin(table.element), std::end(table.element), I2{1000});
    table.element[5] = 7;
    ASSERT_EQ(d.Tovrek_LoadVCTable(table), 0);
    // The table has 32 entries, 31 of 1000 and one of 7, so the sum is 31007.
    EXPECT_EQ(left->vcTableSum(), static_cast<std::uint16_t>(31 * 1000 + 7));
    EXPECT_EQ(left->vcTable()[5], 7);
    table.element[5] = 1000;
    ASSERT_EQ(d.Tovrek_LoadVCTable(table), 0);
    // The sum must start afresh with each load; carried over from the first table it would be
    // 63007.
    EXPECT_EQ(left->vcTableSum(), 32000);

    ASSERT_EQ(d.Tovrek_PlayTone(3, 5, 200), 0);
    ASSERT_EQ(left->tones().size(), 1u);
    EXPECT_EQ(left->tones()[0].frequency, 3);
    EXPECT_EQ(left->tones()[0].level, 5);
    EXPECT_EQ(left->tones()[0].duration, 200);
    EXPECT_EQ(d.Tovrek_PlayTone(8, 5, 200), 3);
    EXPECT_EQ(d.Tovrek_PlayTone(3, 11, 200), 3);

    EXPECT_EQ(d.Tovrek_SetValidationMode(1), 0);
    EXPECT_EQ(left->validationMode(), 1);
    EXPECT_EQ(d.Tovrek_SetValidationMode(2), 3);
    // Cut to its low byte 0x103 would be 3, an ordinary count, so it has to be refused before the
    // frame is built.
    EXPECT_EQ(d.Tovrek_TestTone(0x103), 3) << "more beeps than the field carries";
    EXPECT_EQ(left->beeps(), 0);
    EXPECT_EQ(d.Tovrek_TestTone(3), 0);
    EXPECT_EQ(left->beeps(), 3);
    EXPECT_TRUE(right->commands().empty());
}

TEST_F(TovrekBench, AudioOnNamesTheActiveProgram) {
    ASSERT_EQ(d.Tovrek_Set_active_program(3), 0);
    // Choosing the program already sends the audio-on command; no separate Tovrek_Audio_on is
    // needed.
    EXPECT_EQ(left->activeProgram(), 3);
    EXPECT_EQ(d.Tovrek_Mute(), 0);
}

// Each fault switch of the instrument, and what the driver answers for it.
TEST_F(TovrekBench, EachInstrumentFaultIsAnswered) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    left->faults().badHeader = true;
    EXPECT_EQ(d.Tovrek_Read(readAll), 2);
    EXPECT_EQ(d.Tovrek_Mute(), 2);
    EXPECT_EQ(d.Tovrek_LoadVCTable(Tovrek_VC_Array{}), 0)
        << "the chip field alone does not sink the table";
    // Clearing all switches between the steps keeps one fault at a time, so each code belongs to a
    // single cause.
    left->faults() = {};
    // An answer arrives but does not acknowledge the command, which gives 6, where silence gives
    // 2.
    left->faults().clearedAck = true;
    EXPECT_EQ(d.Tovrek_Lock(), 6);
    EXPECT_EQ(d.Tovrek_Audio_on(), 6);
    left->faults() = {};
    left->faults().noAnswer = true;
    EXPECT_EQ(d.Tovrek_Connected(), 2);
    EXPECT_EQ(d.Tovrek_PlayTone(1, 1, 1), 2);
    EXPECT_EQ(d.Tovrek_LoadVCTable(Tovrek_VC_Array{}), 2);
    I2 start = 77;
    // Silence gives 3 here instead of 2, and the caller's variable is not written.
    EXPECT_EQ(d.Tovrek_GetVC_Start(start), 3);
    EXPECT_EQ(start, 77);
}

TEST_F(TovrekBench, AReadWithABadChecksumKeepsWhatArrivedClamped) {
    {
        // Held while the page is edited by hand; the block ends, and with it the lock, before the
        // driver reads.
        auto hold = left->lock();
        left->working()[6] = 0xB000;   // program 0 MPO_level 11 plus thresholds 0
        // 0xB in the top four bits together with 0x4 makes 0xF, a level of 15, which the read must
        // bring down to 11.
        left->working()[6] |= 0x4000;  // MPO_level 15
        // Called after the last edit so that the page's checksum fits it again; the second read
        // below, with the fault cleared, relies on that.
        left->seal();
    }
    left->faults().checksumOffByOne = true;
    EXPECT_EQ(d.Tovrek_Read(readAll), 6);
    EXPECT_EQ(params().MPO_level[0], 11);
    EXPECT_EQ(config().Mic_Cal, TovrekInstrument::kMicCal);
    // The snapshot was not refreshed: an update sends every row again.
    left->faults() = {};
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
}

TEST_F(TovrekBench, AReadThatStopsHalfwayKeepsTheRowsBeforeIt) {
    left->faults().silentFromRow = 5;
    {
        auto hold = left->lock();
        left->working()[0] = 0x0003;  // program 0 input_mux 3
        left->seal();
    }
    EXPECT_EQ(d.Tovrek_Read(readAll), 2);
    // Rows are decoded as they arrive: row 0 is already in the record when the instrument falls
    // silent at row 5. The ear still does not count as read, so the load below is refused.
    EXPECT_EQ(params().input_mux[0], 3);
    EXPECT_EQ(d.Tovrek_Load(loadAll), vt::boxes::veskNotRead)
        << "the instrument was never read whole";
}

TEST_F(TovrekBench, AFailedLoadIsSentAgainByTheNextUpdate) {
    ASSERT_EQ(d.Tovrek_Read(readAll), 0);
    Tovrek_Params p = params();
    p.BEQ12_gain[1] = 2;
    ASSERT_EQ(d.Tovrek_Set_params(1, p), 0);
    left->faults().noAnswer = true;
    // Rows may count as written only once the instrument has answered. Marked any earlier, the
    // second update would find nothing to send and the pages would differ.
    EXPECT_EQ(d.Tovrek_Load(loadUpdates), 2);
    left->faults() = {};
    ASSERT_EQ(d.Tovrek_Load(loadUpdates), 0);
    expectPage(left->working(), d.ear().page_words);
}

}  // namespace

namespace {

// A new driver reports type -1. Initialize and Connected then complain about the missing
// programmer, while Read stops earlier because nothing is open. Platform 7 is the one the driver
// accepts for itself; 5 is refused although Tovrek_Detect can recognise such an instrument.
TEST(TovrekDriverStart, NoBoxIsChosenUntilTheCallerChoosesOne) {
    TovrekDriver d;
    I2 type = 0;
    d.Tovrek_Get_interface_type(type);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(d.Tovrek_Initialize(), vt::boxes::veskNoProgrammer);
    EXPECT_EQ(d.Tovrek_Read(readAll), vt::boxes::veskNotInitialized);
    EXPECT_EQ(d.Tovrek_Connected(), vt::boxes::veskNoProgrammer);
    EXPECT_EQ(d.Tovrek_Set_platform_id(5), 3);
    EXPECT_EQ(d.Tovrek_Set_platform_id(7), 0);
}

}  // namespace
