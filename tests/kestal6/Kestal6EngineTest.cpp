/*
 * Runs a hearing-instrument driver against a simulated instrument and checks return codes, decoded
 * records and the commands sent. A driver call passes a bit frame to a fake box, which logs the
 * command number in box.frames and asks its chip callback for the reply. The fixture points that
 * callback at the simulated instrument; some tests swap it to drop, alter or capture frames. A
 * fitting lives in the driver's state for the current ear, in the instrument's working memory and
 * in its permanent memory, and the tests check how read, load and lock move it between them. Reads
 * must come before loads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Kestal6Codec.h"
#include "Kestal6Driver.h"
#include "Kestal6TestSupport.h"
#include "bench/Kestal6Instrument.h"
#include "drivers/common/BitFrame.h"

using namespace kestal6;
using vt::bench::ForeignDetectInstrument;
using vt::bench::Kestal6Instrument;

namespace {

// Compares raw bytes, padding included, so the records passed in start from {} to keep unset bytes
// equal.
template <class T>
bool same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Gives each test a fresh instrument, box and driver, already initialised on interface type 0.
// Nothing has been read yet, so a test that loads must read first.
class Kestal6Engine : public ::testing::Test {
protected:
    void SetUp() override {
        // Looks up the chip through this on each frame, so changes to its memory or faults take
        // effect at the next exchange.
        box.chip = [this](const auto& bits, std::size_t n) { return chip.answer(bits, n); };
        ASSERT_EQ(driver.Set_interface_type(0), 0);
        ASSERT_EQ(driver.InitializeDriver(), 0);
    }
    // Counts from the last box.frames.clear(), or from SetUp if the test has not cleared the log.
    int count(int command) const {
        return static_cast<int>(std::count(box.frames.begin(), box.frames.end(), command));
    }

    // Puts a recognisable fitting into the instrument's working memory.
    void fillInstrument() {
        Kestal6_Params n{};
        setNativeDefaults(n);
        // The classic view shows this band as 12 - 2 = 10, because it subtracts the channel gain
        // set on the next line.
        n.BEQ3_gain[1] = 12;
        n.C2_Gain[1] = 2;
        n.C4_Ratio[0] = 2.0f;
        n.matrix_gain[2] = 30;
        n.C1_TK[0] = 4;
        const ParamImage image = paramsImage(n);
        std::copy(image.begin(), image.end(), chip.working().params.begin());
        Kestal6_Config c{};
        c.VC_Mode = 1;
        c.VC_DigitalNumSteps = 3;
        c.Mic_Cal = 17;
        // The 1 is stored beside the configuration and comes back through Get_Auto_Save_Flag.
        chip.working().config = configWords(c, 1);
        chip.working().mda[9][8] = 777;  // pass code
        // This is word 33 counting from row 0. Four words precede the reserve, so it appears as
        // MANF_reserve[29].
        chip.working().mda[3][3] = 4321;
        // Brings the stored checksums into line with the words just written. Without this the next
        // read would answer 6.
        chip.working().seal();
    }

    // Declaration order matters: the driver is built on the box, so the box has to be constructed
    // before it and destroyed after it.
    Kestal6Instrument chip;
    test::ChipBox box;
    Kestal6Driver driver{box};
};

TEST_F(Kestal6Engine, ReadBringsTheInstrumentIntoBothViews) {
    fillInstrument();
    ASSERT_EQ(driver.Read(passAll), 0);
    // One frame goes out per row: eleven parameter rows, the last of them carrying the checksum,
    // then one configuration frame and ten manufacturer rows.
    EXPECT_EQ(count(cmdREADParams), 11);
    EXPECT_EQ(count(cmdREADConfig), 1);
    EXPECT_EQ(count(cmdREADMDA), 10);

    Kestal6_ParamsClassic classic{};
    EXPECT_EQ(driver.Get_paramsClassic(1, classic), 0);
    EXPECT_EQ(classic.BEQ3_gain[1], 10) << "band minus its channel's gain";
    // The classic view holds a ratio as a table index, so the native 2.0 becomes 10.
    EXPECT_EQ(classic.C4_Ratio[0], 10);
    EXPECT_EQ(classic.matrix_gain[2], 30);
    Kestal6_ParamsHighLowGain hl{};
    EXPECT_EQ(driver.Get_paramsHighLowGain(1, hl), 0);
    EXPECT_EQ(hl.C2_LowGain[1], -4);
    Kestal6_Config c{};
    driver.Get_config(1, c);
    EXPECT_EQ(c.Mic_Cal, 17);
    I2 flag = 0;
    driver.Get_Auto_Save_Flag(flag);
    EXPECT_EQ(flag, 1);
    Kestal6_MDA mda{};
    // The first argument must be the pass code read from the instrument, here 777.
    EXPECT_EQ(driver.Get_MDA(777, 1, mda), 0);
    EXPECT_EQ(mda.MANF_reserve[29], 4321);
    EXPECT_EQ(mda.Platform_ID, 20);
}

TEST_F(Kestal6Engine, SetMdaNeedsThePassCodeAndKeepsTheInstrumentsVersionsAndPlatform) {
    fillInstrument();
    // Brings in the stored pass code, which Set_MDA compares with the one in the record.
    ASSERT_EQ(driver.ReadMDA(), 0);
    Kestal6_MDA in{};
    // The versions and platform differ from the instrument's 1, 2 and 20, so it would show if they
    // were taken over.
    in.AlgVer_Major = 9;
    in.AlgVer_Minor = 9;
    in.Platform_ID = 99;
    in.LayoutVersion = 3;
    in.ManufacturerID = 44;
    in.ModelID = 611;
    // The last reserve word, directly ahead of the pass code: word 97 is row 9, word 7.
    in.MANF_reserve[93] = 9393;

    // One off from the stored 777, so the whole record is refused with 3.
    in.PassCode = 778;
    EXPECT_EQ(driver.Set_MDA(1, in), 3);
    Kestal6_MDA out{};
    ASSERT_EQ(driver.Get_MDA(777, 1, out), 0);
    EXPECT_EQ(out.ModelID, 600) << "a refused record changes nothing";

    in.PassCode = 777;
    EXPECT_EQ(driver.Set_MDA(1, in), 0);
    ASSERT_EQ(driver.Get_MDA(777, 1, out), 0);
    EXPECT_EQ(out.ModelID, 611);
    EXPECT_EQ(out.LayoutVersion, 3);
    EXPECT_EQ(out.ManufacturerID, 44);
    EXPECT_EQ(out.PassCode, 777);
    EXPECT_EQ(out.MANF_reserve[93], 9393);
    EXPECT_EQ(out.AlgVer_Major, 1);
    EXPECT_EQ(out.AlgVer_Minor, 2);
    EXPECT_EQ(out.Platform_ID, 20);
}

TEST_F(Kestal6Engine, SetToTestChangesProgramsZeroToThreeAndTheConfigurationOnly) {
    // A reference into the driver's own state, so the checks below see what SetToTest changed
    // without another fetch.
    EarState& e = driver.state().cur();
    // Mic_Cal and ActiveProgram start away from zero, so that the reset of the first and the
    // survival of the second are both visible.
    e.config.Mic_Cal = 17;
    e.native.ActiveProgram = 2;
    ASSERT_EQ(driver.SetToTest(), 0);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(e.native.BEQ7_gain[p], 20);
        EXPECT_EQ(e.native.C3_TK[p], 1);
        EXPECT_EQ(e.native.matrix_gain[p], 12);
        EXPECT_EQ(e.native.FBC_Enable[p], 0);
        EXPECT_EQ(e.native.C6_Ratio[p], 1.0f);
    }
    // The defaults differ from the test values (18 against 20, 15 against 12, 1 against 0), so a
    // loop running one program too far would fail here.
    EXPECT_EQ(e.native.BEQ7_gain[4], 18) << "program 4 keeps its defaults";
    EXPECT_EQ(e.native.matrix_gain[4], 15);
    EXPECT_EQ(e.native.FBC_Enable[4], 1);
    EXPECT_EQ(e.native.ActiveProgram, 2);
    EXPECT_EQ(e.config.Mic_Cal, 0);
    EXPECT_EQ(e.config.Power_On_Level, 3);
    EXPECT_EQ(e.config.VC_DigitalStepSize, 4);
}

TEST_F(Kestal6Engine, LoadSendsOnlyChangedRowsAndLockBurnsThem) {
    fillInstrument();
    ASSERT_EQ(driver.Read(passParamsAndConfig), 0);
    // Drops the read frames, so the log holds only what Load sends.
    box.frames.clear();
    EXPECT_EQ(driver.Load(loadProgramUpdates), 0);
    EXPECT_TRUE(box.frames.empty()) << "nothing changed since the read";

    Kestal6_ParamsClassic classic{};
    driver.Get_paramsClassic(1, classic);
    classic.BEQ1_gain[2] = 5;
    // Setting a fetched record is not neutral: the view's conversion can alter native rows the
    // caller never touched, which is where the third frame below comes from.
    ASSERT_EQ(driver.Set_paramsClassic(1, classic), 0);
    EXPECT_EQ(driver.Load(loadProgramUpdates), 0);
    // Program 2's band row, the checksum row, and program 1's gain row: the classic view folds
    // the instrument's channel gain of program 1 into its bands.
    EXPECT_EQ(box.frames, (std::vector<int>{cmdLOADParams, cmdLOADParams, cmdLOADParams}));

    EXPECT_EQ(driver.Lock(passParamsAndConfig), 0);
    // Lock must have reached permanent memory by now; a value that was only loaded into working
    // memory would not pass the checks below.
    chip.powerCycle();
    Kestal6_Params fromChip{};
    for (int r = 0; r < kParamRows; ++r)
        decodeParamsRow(chip.permanent().params[static_cast<std::size_t>(r)], r, fromChip);
    EXPECT_EQ(fromChip.BEQ1_gain[2], 5);
    // Word 2 of row 10 holds the checksum. Matching it against a fresh calculation shows that Lock
    // burned the checksum row together with the changed rows.
    EXPECT_EQ(chip.permanent().params[10][2], params_checksum(chip.permanent().params));
}

TEST_F(Kestal6Engine, PageStatesGateEveryCommand) {
    // The codes separate the reasons for refusal: 5 for a block not yet read, 3 for a bad
    // argument, 4 once the driver is closed.
    EXPECT_EQ(driver.LoadMDA(), 5) << "manufacturer data must be read first";
    EXPECT_EQ(driver.Read(4), 3);
    EXPECT_EQ(driver.Close(), 0);
    // With the log emptied, the later check shows that refused commands are stopped before any
    // frame goes out.
    box.frames.clear();
    EXPECT_EQ(driver.ReadParams(), 4);
    EXPECT_EQ(driver.LoadConfig(), 4);
    EXPECT_EQ(driver.LockMDA(), 4);
    EXPECT_EQ(driver.Audio_on(1), 4);
    EXPECT_TRUE(box.frames.empty());
    EXPECT_EQ(driver.Mute(), 0) << "mute needs no page";
}

// Would catch: a load of params or config the driver never read from the instrument detected on
// the ear (zeros after a failed read, the defaults of a reset) going over the patient's settings.
TEST_F(Kestal6Engine, LoadsOnlyBlocksReadSinceTheEarsDetection) {
    fillInstrument();
    // A snapshot to compare at the end. The one permitted load writes back what was just read, so
    // it must leave working memory identical too.
    const vt::bench::Kestal6Memory before = chip.working();
    box.frames.clear();
    for (const I2 page :
         {I2{passParams}, I2{passConfig}, I2{passParamsAndConfig}, I2{loadProgramUpdates}})
        EXPECT_EQ(driver.Load(page), 5) << page;
    EXPECT_TRUE(box.frames.empty());

    ASSERT_EQ(driver.Read(passParamsAndConfig), 0);
    EXPECT_EQ(driver.Load(passParamsAndConfig), 0);

    Generic_Detect_data detected{};
    // Detect may find a different instrument on the ear, so the earlier read no longer permits a
    // load, even though it is the same chip here.
    ASSERT_EQ(driver.Detect(detected), 0);
    box.frames.clear();
    EXPECT_EQ(driver.Load(passParams), 5) << "a new detection ends what was read";
    EXPECT_EQ(driver.Load(passConfig), 5);
    EXPECT_EQ(count(cmdLOADParams) + count(cmdLOADConfig), 0);
    EXPECT_TRUE(same(chip.working(), before));
}

// One row of the fault table: the fault to inject, the command to run under it and the code
// expected. Code 2 goes with a missing answer or bad header, 6 with a cleared acknowledgement or
// wrong checksum.
struct FaultCase {
    const char* name;
    vt::bench::Kestal6Faults fault;
    std::function<I2(Kestal6Driver&)> run;
    I2 code;
};

TEST_F(Kestal6Engine, EachFaultGivesItsCodeAndLeavesTheRecords) {
    const std::vector<FaultCase> cases{
        {"bad header on read", {.badHeader = true}, [](auto& d) { return d.ReadParams(); }, 2},
        {"bad header on load", {.badHeader = true}, [](auto& d) { return d.LoadConfig(); }, 2},
        {"cleared acknowledgement on lock",
         {.clearedAck = true},
         [](auto& d) { return d.LockParams(); },
         6},
        {"cleared acknowledgement on audio",
         {.clearedAck = true},
         [](auto& d) { return d.Audio_on(0); },
         6},
        {"checksum off by one on parameters",
         {.checksumOffByOne = true},
         [](auto& d) { return d.ReadParams(); },
         6},
        {"checksum off by one on configuration",
         {.checksumOffByOne = true},
         [](auto& d) { return d.ReadConfig(); },
         6},
        {"checksum off by one on manufacturer data",
         {.checksumOffByOne = true},
         [](auto& d) { return d.ReadMDA(); },
         6},
        {"no answer", {.noAnswer = true}, [](auto& d) { return d.Read(passAll); }, 2},
        {"no answer to the manufacturer-data read",
         {.noAnswer = true},
         [](auto& d) { return d.ReadMDA(); },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one driver and instrument, so each starts by clearing faults and
        // restoring and rereading the same fitting.
        chip.faults() = {};
        fillInstrument();
        ASSERT_EQ(driver.Read(passAll), 0);
        Kestal6_Config cfg{};
        driver.Get_config(1, cfg);
        // A pending edit makes a partly applied read visible: taking over the instrument's
        // configuration would lose the 3.
        cfg.Tone_Level = 3;  // changed in the driver, not yet in the instrument
        driver.Set_config(1, cfg);
        // Another fitting in the instrument that a faulty read must not bring in.
        chip.working().params[0][3] ^= 0x1F;
        chip.working().config[1] ^= 0x3E0;
        chip.working().mda[2][2] ^= 0xFF;
        // The altered fitting gets valid checksums, so the code under test comes from the injected
        // fault and not from the edits.
        chip.working().seal();

        Kestal6_ParamsClassic classicBefore{};
        Kestal6_ParamsHighLowGain hlBefore{};
        Kestal6_MDA mdaBefore{};
        driver.Get_paramsClassic(1, classicBefore);
        driver.Get_paramsHighLowGain(1, hlBefore);
        driver.Get_MDA(777, 1, mdaBefore);

        chip.faults() = c.fault;
        // Only this one call runs under the fault; it is lifted straight after, before the views
        // are fetched again.
        EXPECT_EQ(c.run(driver), c.code);
        chip.faults() = {};

        Kestal6_ParamsClassic classic{};
        Kestal6_ParamsHighLowGain hl{};
        Kestal6_Config cfgAfter{};
        Kestal6_MDA mda{};
        driver.Get_paramsClassic(1, classic);
        driver.Get_paramsHighLowGain(1, hl);
        driver.Get_config(1, cfgAfter);
        EXPECT_EQ(driver.Get_MDA(777, 1, mda), 0) << "pass code kept";
        EXPECT_TRUE(same(classic, classicBefore));
        EXPECT_TRUE(same(hl, hlBefore));
        // Compared with the edited cfg, not with the instrument's, so the unsent Tone_Level must
        // survive.
        EXPECT_TRUE(same(cfgAfter, cfg));
        EXPECT_TRUE(same(mda, mdaBefore));
        // The driver's bookkeeping still matches what the instrument last confirmed.
        box.frames.clear();
        EXPECT_EQ(driver.LoadParamUpdates(), 0);
    }
}

TEST_F(Kestal6Engine, OwnDetectFillsTheRecordAndChecksTheSum) {
    {
        auto& m = chip.permanent().mda;
        // Packed words: 0x0305 splits into major 3 and minor 5, and 0x2123 into layout 2 (top four
        // bits) and manufacturer 0x123 (low twelve). The reserve starts at word 4, so it continues
        // at row 1, word 0 with number 7.
        m[0] = {20, 0x0305, 0x2123, 77, 1, 2, 3, 4, 5, 6};
        m[1][0] = 7;
        m[1][3] = 10;
        chip.permanent().seal();
    }
    EXPECT_EQ(driver.Connected(), 0);
    box.frames.clear();
    Generic_Detect_data d{};
    ASSERT_EQ(driver.Detect(d), 0);
    EXPECT_EQ(d.Platform_ID, 20);
    EXPECT_EQ(d.AlgVer_Major, 3);
    EXPECT_EQ(d.AlgVer_Minor, 5);
    EXPECT_EQ(d.MANF_ID, 0x123);
    EXPECT_EQ(d.LayoutVersion, 2);
    EXPECT_EQ(d.ModelID, 77);
    EXPECT_EQ(d.MANF_reserve_1, 1);
    EXPECT_EQ(d.MANF_reserve_6, 6);
    EXPECT_EQ(d.MANF_reserve_7, 7);
    EXPECT_EQ(d.MANF_reserve_10, 10);
    // Detect first repeats the connection check, then fetches the two rows that hold its record.
    EXPECT_EQ(box.frames, (std::vector<int>{cmdConnected, cmdDetect, cmdDetect}));

    chip.faults().checksumOffByOne = true;
    Generic_Detect_data untouched{};
    // A marker no reply contains: a failed Detect must leave the caller's record as it was.
    untouched.ModelID = -5;
    EXPECT_EQ(driver.Detect(untouched), 6);
    EXPECT_EQ(untouched.ModelID, -5);
    // The fault is limited to the detect command, so the connection check passes and the 2 comes
    // from fetching the record.
    chip.faults() = {.badHeader = true, .onlyCommand = cmdDetect};
    EXPECT_EQ(driver.Detect(untouched), 2);
    EXPECT_EQ(untouched.ModelID, -5);
}

TEST_F(Kestal6Engine, ForeignInstrumentIsNamedAndItsPagesDecoded) {
    // Kestal4 answers with chip code 87 and four layout-C pages.
    ForeignDetectInstrument foreign(87, {{0x0012, 0x0401, 0x0508, 0x0009},
                                         {0x0030, 0x0031, 0x0032, 0x0033},
                                         {0x0040, 0x0041, 0x0042, 0x0043},
                                         {0x0050, 0x0051, 0x0052, 0x0000}});
    box.chip = [&](const auto& bits, std::size_t n) { return foreign.answer(bits, n); };
    // Code 10 means that something answered, but as another platform.
    EXPECT_EQ(driver.Connected(), 10);
    Generic_Detect_data d{};
    box.frames.clear();
    EXPECT_EQ(driver.Detect(d), 0);
    // After the connection check, command 33 goes out once for each of the four pages.
    EXPECT_EQ(box.frames, (std::vector<int>{cmdConnected, 33, 33, 33, 33}));
    EXPECT_EQ(foreign.pagesAsked(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(d.MANF_ID, 0x12);
    EXPECT_EQ(d.AlgVer_Major, 4);
    EXPECT_EQ(d.AlgVer_Minor, 1);
    EXPECT_EQ(d.Platform_ID, 8);
    EXPECT_EQ(d.reserved1, 0x0508);
    EXPECT_EQ(d.reserved2, 9);
    // Page 1 starts with reserved3, and the numbered reserve runs on from its second word: 1 to 3
    // finish page 1, 4 to 7 fill page 2, and 8 to 10 are the first three words of page 3.
    EXPECT_EQ(d.reserved3, 0x30);
    EXPECT_EQ(d.MANF_reserve_1, 0x31);
    EXPECT_EQ(d.MANF_reserve_4, 0x40);
    EXPECT_EQ(d.MANF_reserve_10, 0x52);
    EXPECT_EQ(driver.state().cur().Platform_ID, 10) << "a foreign detect keeps the ear's platform";

    // A page that does not answer stays zero; the first failing page's code is the answer.
    foreign.faults() = {.noAnswer = true, .onlyCommand = 4};
    Generic_Detect_data partial{};
    EXPECT_EQ(driver.Detect(partial), 2);

    // Frame 0 silent, the rest answering: still the failure, with the later frames decoded
    // (it used to answer the last frame's 0 with Platform_ID 0).
    foreign.faults() = {};
    // The callback below identifies a frame by the log's length, so the log has to start empty.
    box.frames.clear();
    box.chip = [&](const auto& bits, std::size_t n) {
        // The box logs a frame before asking for its reply: length 1 is the connection check and
        // length 2 is page 0. An empty reply of the same type stands for silence.
        if (box.frames.size() == 2) return decltype(foreign.answer(bits, n)){};
        return foreign.answer(bits, n);
    };
    Generic_Detect_data late{};
    EXPECT_EQ(driver.Detect(late), 2);
    EXPECT_EQ(late.Platform_ID, 0);
    EXPECT_EQ(late.MANF_reserve_4, 0x40);
    EXPECT_EQ(partial.MANF_ID, 0);
}

TEST_F(Kestal6Engine, SmallCommandsCarryTheirValues) {
    fillInstrument();
    // The volume control's range comes from the configuration, so that has to be read before a
    // position can be checked.
    ASSERT_EQ(driver.Read(passParamsAndConfig), 0);
    EXPECT_EQ(driver.Set_active_program(2), 0);
    EXPECT_EQ(chip.activeProgram(), 2);
    // Programs run from 0 to 4, so 5 is the first refused value, and the active program stays at
    // 2.
    EXPECT_EQ(driver.Set_active_program(5), 3);
    I2 program = -1;
    driver.Get_active_program(program);
    EXPECT_EQ(program, 2);
    EXPECT_EQ(driver.Set_Active_VC_Position(20), 0)
        << "digital volume control with 4 steps: 20 positions";
    EXPECT_EQ(chip.vcPosition(), 20);
    EXPECT_EQ(driver.Set_Active_VC_Position(21), 3);
    EXPECT_EQ(driver.TestTone(3), 0);
    EXPECT_EQ(chip.beeps(), 3);
    EXPECT_EQ(driver.TestTone(5), 3);
    EXPECT_EQ(driver.SetValidationMode(1), 0);
    EXPECT_EQ(chip.validationMode(), 1);
    EXPECT_EQ(driver.PlayValidationTone(3, 5, 100), 0);
    EXPECT_EQ(driver.PlayValidationTone(8, 5, 100), 3);
    Engine engine{driver.state(), box};
    // The tone command needs values that PlayValidationTone supplies, so running it bare is
    // refused.
    EXPECT_EQ(engine.run_command(cmdPlayValidationTone), 3);
}

TEST_F(Kestal6Engine,
       ValidationToneFrameCarriesItsHeaderAndWordsAndKeepsTheRestOfThePreviousFrame) {
    std::vector<std::uint8_t> sent;
    box.chip = [&](const auto& bits, std::size_t n) {
        // Keeps a copy of the latest frame only, so after the tone call it holds the tone frame.
        sent = bits;
        return chip.answer(bits, n);
    };
    // The header takes 5 + 4 + 7 = 16 bits and each word 16 more, so word 2 starts at bit 48.
    auto word = [&](int j) { return vt::boxes::bit_field_value(sent.data() + 16 + 16 * j, 16); };
    ASSERT_EQ(driver.Set_interface_type(0), 0);
    ASSERT_EQ(driver.InitializeDriver(), 0);
    ASSERT_EQ(driver.SetValidationMode(1), 0);
    // Bit 80 is the start of word 4 (16 + 4 * 16). Setting everything from there to 1 makes
    // untouched words read 0xFFFF.
    std::fill(driver.state().frame.begin() + 80, driver.state().frame.end(), 1);

    EXPECT_EQ(driver.PlayValidationTone(7, 10, 300), 0);
    // 16 header bits plus ten words of 16 bits.
    ASSERT_EQ(sent.size(), 176u);
    EXPECT_EQ(vt::boxes::bit_field_value(sent.data(), 5), 15u);
    EXPECT_EQ(vt::boxes::bit_field_value(sent.data() + 5, 4), 0u);
    EXPECT_EQ(vt::boxes::bit_field_value(sent.data() + 9, 7), 91u);
    EXPECT_EQ(word(0), 7u);
    EXPECT_EQ(word(1), 10u);
    EXPECT_EQ(word(2), 300u);
    // Word 3 is written as zero, unlike the words after it, which are left alone.
    EXPECT_EQ(word(3), 0u);
    for (int j = 4; j < 10; ++j)
        EXPECT_EQ(word(j), 0xFFFFu) << "word " << j << " is the previous frame's";
}

TEST_F(Kestal6Engine, SimulationAsksNothing) {
    ASSERT_EQ(driver.Set_interface_type(2), 0);
    ASSERT_EQ(driver.InitializeDriver(), 0);
    box.frames.clear();
    Generic_Detect_data d{};
    // Detect reports success in simulation without filling the record, so the caller's value must
    // still be there.
    d.ModelID = 99;
    EXPECT_EQ(driver.Connected(), 0);
    EXPECT_EQ(driver.Detect(d), 0);
    EXPECT_EQ(d.ModelID, 99);
    EXPECT_EQ(driver.Read(passAll), 0);
    EXPECT_EQ(driver.Load(passAll), 0);
    EXPECT_EQ(driver.Lock(passAll), 0);
    EXPECT_TRUE(box.frames.empty());
    EXPECT_EQ(driver.PlayValidationTone(1, 1, 1), 2) << "the tone frame has no simulation";
}

}  // namespace

namespace {

TEST_F(Kestal6Engine, BadHeaderOnOneReadFrameLeavesTheChecksumToDecide) {
    fillInstrument();
    // Gives the driver a good copy of all rows, which it falls back on when row 3 is rejected
    // below.
    ASSERT_EQ(driver.Read(passParams), 0);
    // Row 3 answers with another platform's header; the other rows answer normally.
    int frame = 0;
    box.chip = [&](const auto& bits, std::size_t n) {
        auto reply = chip.answer(bits, n);
        // Rows are sent in order from 0, so the fourth answered frame is row 3. The counter must
        // go back to 0 before each new read.
        if (reply && ++frame == 4) (*reply)[8] ^= 1;  // chip code 91 -> 90
        return reply;
    };
    // Works on the driver's own state, so this run and the later ReadParams share the same rows.
    Engine engine{driver.state(), box};
    EXPECT_EQ(engine.run_command(cmdREADParams), 0) << "the next frame's exchange replaces the 2";
    frame = 0;
    EXPECT_EQ(driver.ReadParams(), 0) << "row 3 unchanged in the instrument: the checksum agrees";

    chip.working().params[3][5] ^= 0x0F00;  // row 3 now differs, and only the checksum row says so
    chip.working().seal();
    frame = 0;
    // The rejected row leaves the old row 3 in place, which no longer adds up to the new checksum,
    // so the read fails with 6.
    EXPECT_EQ(driver.ReadParams(), 6);
}

}  // namespace

namespace {

TEST_F(Kestal6Engine, ViewThatCannotHoldTheInstrumentsSettingsSaysSoOnce) {
    Kestal6_Params n{};
    setNativeDefaults(n);
    n.C1_Ratio[3] = 6.0f;  // beyond the classic table's 4.0; the high/low view holds it
    chip.working().params = paramsImage(n);
    chip.working().seal();
    ASSERT_EQ(driver.ReadParams(), 0);
    Kestal6_ParamsClassic classic{};
    EXPECT_EQ(driver.Get_paramsClassic(1, classic), 89);
    // The value is held at the table's last index, 15, which stands for 4.0.
    EXPECT_EQ(classic.C1_Ratio[3], 15);
    // Fetching the view delivers the 89 and clears it, so a caller that ignores the first answer
    // gets no second warning.
    EXPECT_EQ(driver.Get_paramsClassic(1, classic), 0);
    Kestal6_ParamsHighLowGain hl{};
    EXPECT_EQ(driver.Get_paramsHighLowGain(1, hl), 0);
    EXPECT_FLOAT_EQ(hl.C1_Ratio[3], 6.0f);
}

}  // namespace
