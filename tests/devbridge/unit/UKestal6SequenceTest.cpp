// The Kestal6 family's driver calls, in order, for each operation that talks to the driver.
#include <string>
#include <vector>

#include "Kestal6FakeDriver.h"

namespace db = devbridge;

using Calls = std::vector<std::string>;

namespace {

// The sng80 curve lies 10 below sng50 at every point. The MPO of 110 is there to be recognised:
// the fake records it with each AutoFit call, which shows that the caller's own value reaches the
// driver.
TAutofitTarget flatTarget(float sng50) {
    TAutofitTarget t{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = sng50;
        t.sng80[i] = sng50 - 10.0F;
    }
    t.MPO = 110;
    return t;
}

}  // namespace

// Sets the platform number that Detect would otherwise leave on the operation, then empties the
// call record so that each test starts with its own calls. The base SetUp has to run first.
class Kestal6SequenceTest : public Kestal6FamilyTest {
protected:
    void SetUp() override {
        Kestal6FamilyTest::SetUp();
        Op().PlatformId = devbridge::Kestal6PlatformId;
        TakeCalls();
    }
    // The record expected of a Get_MDA call: the block is asked for with the factory pass code.
    std::string MDACode() { return "Get_MDA(" + std::to_string(Code) + ",1)"; }
};

// The three pages are read one by one, and the blocks are fetched only when all of the reads
// answered 0.
TEST_F(Kestal6SequenceTest, ReadFetchesAllThreeBlocksOnlyAfterTheReadsSucceed) {
    Fake.Ear().Params.matrix_gain[1] = 31;
    Fake.Ear().Config.number_of_programs = 3;
    Fake.Ear().MDA.ModelID = 77;
    EXPECT_EQ(db::ReadParam(), 0);
    EXPECT_EQ(TakeCalls(), (Calls{"ReadParams", "ReadConfig", "ReadMDA", "Get_paramsClassic(1)",
                                  "Get_config(1)", MDACode()}));
    EXPECT_EQ(Op().P().matrix_gain[1], 31);
    EXPECT_EQ(Op().C().number_of_programs, 3);
    EXPECT_EQ(Op().M().ModelID, 77);

    // The last of the three reads fails, so the parameters, although read without an error, must
    // not be fetched either.
    Fake.Results["ReadMDA"] = 2;
    Fake.Ear().Params.matrix_gain[1] = 5;
    EXPECT_EQ(db::ReadParam(), 2);
    EXPECT_EQ(TakeCalls(), (Calls{"ReadParams", "ReadConfig", "ReadMDA"}));
    EXPECT_EQ(Op().P().matrix_gain[1], 31) << "a failed read must leave the blocks";
}

// The replacement by input 1 touches the operation's copy alone. The driver still holds 13 for
// program 4, which is why the second read, under another box, finds it.
TEST_F(Kestal6SequenceTest, ReadUnderTheSimulationBoxListensToMicOneInEveryProgram) {
    Fake.Ear().Params.input_mux[4] = 13;
    db::Facade().InterfaceType = typeSimulation;
    ASSERT_EQ(db::ReadParam(), 0);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(Op().P().input_mux[p], 1) << p;
    db::Facade().InterfaceType = typeHipro;
    ASSERT_EQ(db::ReadParam(), 0);
    EXPECT_EQ(Op().P().input_mux[4], 13);
}

// A failed read does not stop this call: it answers 16 but still fetches the configuration and the
// MDA block, where ReadParam would fetch nothing.
TEST_F(Kestal6SequenceTest, ReadOnlyRefreshesConfigurationAndMDAWhateverTheReadsAnswer) {
    Fake.Ear().Params.matrix_gain[0] = 40;
    Fake.Ear().Config.VC_Mode = 2;
    Fake.Ear().MDA.LayoutVersion = 6;
    Fake.Results["ReadMDA"] = 16;
    EXPECT_EQ(db::ReadParamOnly(), 16);
    EXPECT_EQ(TakeCalls(),
              (Calls{"ReadParams", "ReadConfig", "ReadMDA", "Get_config(1)", MDACode()}));
    EXPECT_EQ(Op().P().matrix_gain[0], 0) << "the parameter block is not refreshed";
    EXPECT_EQ(Op().C().VC_Mode, 2);
    EXPECT_EQ(Op().M().LayoutVersion, 6);
}

// Get_MDA refuses because of the code, yet the read as a whole answers 0. The held block keeps its
// 12, so a caller cannot tell from the result that the MDA data is old.
TEST_F(Kestal6SequenceTest, AnInstrumentWithAnotherPassCodeLeavesTheMDABlockAsItWas) {
    Op().M().ModelID = 12;
    Fake.Ear().MDA.ModelID = 99;
    Fake.PassCode = 0x0777;
    EXPECT_EQ(db::ReadParam(), 0);
    EXPECT_EQ(Op().M().ModelID, 12);
}

// The MDA block is left out of all three calls; here it travels only with manufacturer names and
// SetManfData. In the Kestal4 family SetAllParam sends it too.
TEST_F(Kestal6SequenceTest, WriteSaveAndSetAllTouchParametersAndConfigurationOnly) {
    // Blocks never read from this ear's instrument since its detection are neither loaded nor
    // burnt.
    EXPECT_EQ(db::WriteParam(kestal6::passAll), 5);
    EXPECT_EQ(db::SaveParam(), 5);
    // Both refusals with 5 are decided before the driver is called.
    EXPECT_TRUE(TakeCalls().empty());
    ASSERT_EQ(db::ReadParam(), 0);
    TakeCalls();
    struct TCase {
        const char* Name;
        std::int32_t (*Call)();
        Calls Expected;
        const char* Failing;  // its code is the answer
    };
    const TCase cases[] = {
        {"WriteParam",
         [] { return db::WriteParam(kestal6::passAll); },
         {"LoadParams", "LoadConfig"},
         "LoadConfig"},
        {"SaveParam", [] { return db::SaveParam(); }, {"LockParams", "LockConfig"}, "LockConfig"},
        {"SetAllParam",
         [] { return db::SetAllParam(); },
         {"Set_paramsClassic(1)", "Set_config(1)"},
         "Set_config"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Call(), 0);
        EXPECT_EQ(TakeCalls(), c.Expected);
        // The second call of each pair is the one that fails, so its code must not be lost behind
        // the success of the first.
        Fake.Results[c.Failing] = 91;
        EXPECT_EQ(c.Call(), 91);
        TakeCalls();
        Fake.Results.clear();
    }
}

// The fit works on slot 0, so each program is moved there, fitted and moved back. The test checks
// what each fit started from, what came back to each program and which settings had to survive,
// once for every box.
TEST_F(Kestal6SequenceTest, AutofitFitsEachProgramInSlotZeroAndCorrectsTheLevelOnlyUnderHipro) {
    struct TCase {
        std::int32_t Box;
        bool Corrects;
    };
    for (const TCase c :
         {TCase{typeHipro, true}, TCase{typeMicrocard, false}, TCase{typeSimulation, false},
          TCase{typeNoahlink, false}, TCase{typeExtension, false}}) {
        SCOPED_TRACE("box " + std::to_string(c.Box));
        // The fits of the previous box changed the driver's blocks, so each box starts with an
        // empty ear.
        Fake.Ears[0] = {};
        Fake.FitInputs.clear();
        auto& instrument = Fake.Ear().Params;
        Fake.Ear().Config.number_of_programs = 2;
        Fake.Ear().Config.VC_Enable = 1;
        // Each program gets its own input, preamplifier and expansion values, so a program fitted
        // or restored from the wrong slot is noticed.
        for (int p = 0; p < 5; ++p) {
            instrument.input_mux[p] = static_cast<I2>(p + 1);
            instrument.preamp_gain0[p] = static_cast<I2>(p + 2);
            instrument.C2_ExpTK[p] = static_cast<I2>(p + 4);
            instrument.BEQ2_gain[p] = 19;
        }
        instrument.VcPosition = 3;
        // 50 dB curve: B = (76 * 3 - 150) / 3 = 26 against A = 30: four dB too loud.
        Fake.Response.fill(0.0F);
        // The three points that enter the average; the rest of the curve is 0 and must not matter.
        Fake.Response[4] = Fake.Response[28] = Fake.Response[47] = 76.0F;
        db::Facade().InterfaceType = c.Box;

        EXPECT_EQ(db::Autofit(flatTarget(30.0F), -1), 0);
        Calls expected = {"Get_config(1)", "Set_config(1)", "Get_paramsClassic(1)"};
        // number_of_programs 2 means programs 0 to 2, hence three rounds of set, fit and fetch.
        for (int p = 0; p <= 2; ++p)
            expected.insert(expected.end(),
                            {"Set_paramsClassic(1)", "AutoFit(20,0,MPO 110,ResGain 0)",
                             "Get_paramsClassic(1)"});
        expected.insert(expected.end(), {"Set_paramsClassic(1)", "Set_config(1)"});
        // The curve is fetched once, after the last fit and after the volume control is back, and
        // a corrected parameter block follows.
        if (c.Corrects)
            expected.insert(expected.end(), {"Get_FR_array(50)", "Set_paramsClassic(1)"});
        EXPECT_EQ(TakeCalls(), expected);

        // What each fit started from: program p's input and preamplifier in slot 0.
        ASSERT_EQ(Fake.FitInputs.size(), 3U);
        for (int p = 0; p <= 2; ++p) {
            const auto& in = Fake.FitInputs[static_cast<std::size_t>(p)];
            EXPECT_EQ(in.input_mux[0], p + 1);
            EXPECT_EQ(in.preamp_gain0[0], p + 2);
            // The fit starts from fixed values whatever the program held: C4_TK at 8, expansion
            // thresholds at 0, feedback cancelling and noise reduction off. The last two are
            // expected as 1 and 2 afterwards.
            EXPECT_EQ(in.C4_TK[0], 8);
            EXPECT_EQ(in.C2_ExpTK[0], 0);
            EXPECT_EQ(in.FBC_Enable[0], 0);
            EXPECT_EQ(in.Noise_Reduction[0], 0);
        }
        const auto& fitted = Op().P();
        for (int p = 0; p <= 2; ++p) {
            EXPECT_EQ(fitted.BEQ6_gain[p], 9) << p;
            EXPECT_EQ(fitted.C3_Ratio[p], 4) << p;
            EXPECT_EQ(fitted.input_mux[p], p + 1) << p;
            EXPECT_EQ(fitted.FBC_Enable[p], 1) << p;
            EXPECT_EQ(fitted.Noise_Reduction[p], 2) << p;
            // The correction reaches only program 2, the last one fitted: 10 - (30 - 26) = 6. The
            // others keep the fitted 10.
            EXPECT_EQ(fitted.matrix_gain[p], p == 2 && c.Corrects ? 6 : 10) << p;
        }
        for (int p = 0; p <= 2; ++p)
            EXPECT_EQ(fitted.C2_ExpTK[p], p + 4) << "program " << p << " keeps its own thresholds";
        EXPECT_EQ(fitted.matrix_gain[3], 0) << "a program outside the range is not fitted";
        EXPECT_EQ(fitted.VcPosition, 3);
        EXPECT_EQ(Fake.Ear().Config.VC_Enable, 1) << "the volume control is switched back on";
        // What the operation holds and what the driver holds must be the same bytes once the fit
        // is over.
        EXPECT_EQ(
            std::memcmp(&Fake.Ear().Params, Op().Params.data(), sizeof(Kestal6_ParamsClassic)), 0);
    }
}

// Program 1 is fitted in slot 0 with its expansion thresholds at 0. Afterwards its own values, 2
// and 11, must be back in slot 1, and slot 0, which was only borrowed, must have its 1 again.
TEST_F(Kestal6SequenceTest, AFitOfOneProgramKeepsThatProgramsExpansionThresholds) {
    auto& instrument = Fake.Ear().Params;
    Fake.Ear().Config.number_of_programs = 3;
    for (int p = 0; p < 5; ++p) {
        instrument.C1_ExpTK[p] = static_cast<I2>(p + 1);
        instrument.C6_ExpTK[p] = static_cast<I2>(10 + p);
    }
    db::Facade().InterfaceType = typeMicrocard;
    ASSERT_EQ(db::Autofit(flatTarget(30.0F), 1), 0);
    ASSERT_EQ(Fake.FitInputs.size(), 1U);
    EXPECT_EQ(Fake.FitInputs[0].C1_ExpTK[0], 0) << "the fit itself runs without expansion";
    const auto& fitted = Op().P();
    EXPECT_EQ(fitted.C1_ExpTK[1], 2);
    EXPECT_EQ(fitted.C6_ExpTK[1], 11);
    EXPECT_EQ(fitted.C1_ExpTK[0], 1) << "programs outside the fit are untouched";
    EXPECT_EQ(Fake.Ear().Params.C6_ExpTK[1], 11) << "and the driver holds the same";
}

// No box is chosen here, so the test rests on the fixture starting with Hipro, the one box that
// corrects the level. Of the 14 dB the matrix gain can take 10, going from 10 to 0, which leaves 4
// for the bands.
TEST_F(Kestal6SequenceTest, LevelCorrectionBeyondTheMatrixGainMovesTheBands) {
    Fake.Ear().Config.number_of_programs = 0;
    Fake.Ear().Params.BEQ2_gain[0] = 19;
    // B = (66 * 3 - 150) / 3 = 16 against A = 30: d = 14 with matrix gain 10 fitted.
    Fake.Response[4] = Fake.Response[28] = Fake.Response[47] = 66.0F;
    ASSERT_EQ(db::Autofit(flatTarget(30.0F), 0), 0);
    EXPECT_EQ(Op().P().matrix_gain[0], 0);
    EXPECT_EQ(Op().P().BEQ1_gain[0], 11);  // 9 fitted, raised by half of the rest (2)
    // 19 + 2 would be 21.
    EXPECT_EQ(Op().P().BEQ2_gain[0], 20);  // clamped at the highest band code
}

// With ResGain 1 nothing is fitted: the block kept from before the last fit goes out in a single
// call, so 33, which the fit had turned into 10, is back.
TEST_F(Kestal6SequenceTest, AutofitUndoSendsTheParametersFromBeforeTheLastFit) {
    Fake.Ear().Params.matrix_gain[0] = 33;
    db::Facade().InterfaceType = typeMicrocard;
    ASSERT_EQ(db::Autofit(flatTarget(20.0F), 0), 0);
    EXPECT_EQ(Op().P().matrix_gain[0], 10);
    TakeCalls();
    TAutofitTarget undo = flatTarget(20.0F);
    undo.ResGain = 1;
    EXPECT_EQ(db::Autofit(undo, 0), 0);
    EXPECT_EQ(TakeCalls(), (Calls{"Set_paramsClassic(1)"}));
    EXPECT_EQ(Fake.Ear().Params.matrix_gain[0], 33);
}

TEST_F(Kestal6SequenceTest, ManufacturerDataWriteCarriesTheFactoryPassCodeToTheInstrument) {
    Fake.Ear().MDA.ModelID = 5;
    std::int16_t words[2] = {5, -3};
    // The sequence ends by switching the audio on in the current program, so this 1 must appear in
    // Audio_on(1).
    Op().CurrentPg = 1;
    EXPECT_EQ(db::SetManfData(0, 2, std::span<const std::int16_t>(words)), 0);
    // Only the MDA page is read, loaded and burnt. It is fetched before the change so that the
    // other words, such as ModelID, go back as they were.
    EXPECT_EQ(TakeCalls(), (Calls{"Set_RL_channel(0)", "ReadMDA", MDACode(), "Set_MDA(1)",
                                  "LoadMDA", "LockMDA", "Audio_on(1)"}));
    // Manufacturer index 0 lands in Word(6) and index 1 in Word(7).
    EXPECT_EQ(Word(6), 5);
    EXPECT_EQ(Word(7), -3) << "a threshold of -3 dB HL is no 0";
    EXPECT_EQ(Fake.Ear().MDA.Platform_ID, 5)
        << "the refused block would never reach the instrument";
    EXPECT_EQ(Fake.Ear().MDA.PassCode, Code) << "the instrument must keep its code";
    EXPECT_EQ(Fake.Ear().MDA.ModelID, 5);

    std::int16_t back[2] = {};
    EXPECT_EQ(db::GetManfData(0, 2, std::span<std::int16_t>(back)), 0);
    // Reading back is answered from the held block, without the driver.
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(back[0], 5);

    // Burning is the last step that can fail, and its code must still reach the caller.
    Fake.Results["LockMDA"] = 8;
    EXPECT_EQ(db::SetManfData(1, 1, std::span<const std::int16_t>(words, 1)), 8);
}

// Two ways to fail before the burn: a foreign code, where the word must not reach the instrument,
// and a failing load. Each has its own answer, 3 and 5.
TEST_F(Kestal6SequenceTest, ManufacturerDataRefusedByTheDriverIsNotReportedAsWritten) {
    Fake.PassCode = 0x0777;  // the instrument's code is not the factory code
    std::int16_t words[1] = {42};
    EXPECT_EQ(db::SetManfData(3, 1, std::span<const std::int16_t>(words)), 3);
    EXPECT_EQ(Fake.Ear().MDA.MANF_reserve[2], 0);
    Fake.PassCode = Code;
    Fake.Results["LoadMDA"] = 5;
    EXPECT_EQ(db::SetManfData(3, 1, std::span<const std::int16_t>(words)), 5);
}

TEST_F(Kestal6SequenceTest, ManufacturerWordsOutsideTheBlockAreRefusedWithoutDriverTraffic) {
    std::int16_t words[8] = {};
    struct TCase {
        std::int32_t Index, Count, High;
    };
    // In turn: a negative index, a range that ends one word too far (90 + 6 = 96), more words than
    // the array holds (High 1 means two) and a negative count.
    for (const TCase c : {TCase{-1, 1, 7}, TCase{90, 6, 7}, TCase{0, 3, 1}, TCase{0, -1, 7}}) {
        SCOPED_TRACE(std::to_string(c.Index) + "," + std::to_string(c.Count));
        EXPECT_EQ(
            db::SetManfData(c.Index, c.Count, db::OpenArray<const std::int16_t>(words, c.High)),
            rcNoChip);
        EXPECT_EQ(db::GetManfData(c.Index, c.Count, db::OpenArray<std::int16_t>(words, c.High)),
                  rcNoChip);
        EXPECT_TRUE(TakeCalls().empty());
    }
    // The last word of the block is reachable.
    EXPECT_EQ(db::SetManfData(89, 6, db::OpenArray<const std::int16_t>(words, 7)), 0);
}

TEST_F(Kestal6SequenceTest, ManufacturerNamesWriteTheMDABlockAfterTheRecords) {
    ReadInstrument();
    std::vector<TParamRec> recs = {{"ModelID", 300, paramIndexScalar, 0, channelLeft},
                                   {"MatrixGain", 12, paramIndexScalar, 0, channelLeft}};
    ASSERT_EQ(db::SetParam(recs), 0);
    // The MDA page goes first and the ordinary blocks follow, whatever the order of the records.
    // There is no Get_MDA between ReadMDA and Set_MDA: fetched into the held block, the old data
    // would replace the new ModelID.
    EXPECT_EQ(TakeCalls(),
              (Calls{"Set_RL_channel(0)", "ReadMDA", "Set_MDA(1)", "LoadMDA", "LockMDA",
                     "Audio_on(0)", "Set_paramsClassic(1)", "Set_config(1)"}));
    EXPECT_EQ(Fake.Ear().MDA.ModelID, 300);
    EXPECT_EQ(Fake.Ear().MDA.PassCode, Code);
}

// The report holds one record for each element a step covers, in element order, closed by
// paramIndexEnd. An element already at its limit is reported too, with the value it keeps.
TEST_F(Kestal6SequenceTest, GuidedGainReportsEachChangedElementAndSendsTheParameters) {
    auto& p = Op().P();
    p.C4_Ratio[0] = 14;
    p.C5_Ratio[0] = 3;
    p.C6_Ratio[0] = 0;
    // The name x marks records that have not been written.
    std::vector<TParamRec> report(18, TParamRec{"x", 0, 0, 0, channelLeft});
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doHHGain, 2, report), 0);
    EXPECT_EQ(TakeCalls(), (Calls{"Set_paramsClassic(1)"}));
    for (int e = 3; e <= 5; ++e) {
        EXPECT_STREQ(report[static_cast<std::size_t>(e - 3)].Name, "Ratio");
        EXPECT_EQ(report[static_cast<std::size_t>(e - 3)].Index, e);
    }
    // 14 + 2 would be 16.
    EXPECT_EQ(report[0].Value, 15);  // bounded at the highest ratio code
    EXPECT_EQ(report[1].Value, 5);
    EXPECT_EQ(report[3].Index, paramIndexEnd);

    // doSetLGain: ratios down, then the matrix gain up; both stay within their bounds.
    for (auto* ratio :
         {&p.C1_Ratio, &p.C2_Ratio, &p.C3_Ratio, &p.C4_Ratio, &p.C5_Ratio, &p.C6_Ratio})
        (*ratio)[0] = 0;
    // Already the highest code, so the step up by 1 has to leave it at 47, just as the ratios at 0
    // cannot go lower.
    p.matrix_gain[0] = 47;
    report.assign(18, TParamRec{"x", 0, 0, 0, channelLeft});
    ASSERT_EQ(db::GuidedGain(&TChipOperation::doSetLGain, 1, report), 0);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(report[static_cast<std::size_t>(e)].Value, 0);
    EXPECT_STREQ(report[6].Name, "MatrixGain");
    EXPECT_EQ(report[6].Index, paramIndexScalar);
    EXPECT_EQ(report[6].Value, 47);
    EXPECT_EQ(report[7].Index, paramIndexEnd);

    // The elements a step covers and the highest code they can reach; First -1 marks a single
    // value, reported with paramIndexScalar.
    struct TRange {
        db::TGuidedGainOperation Operation;
        const char* Name;
        int First, Last, High;
    };
    const TRange ranges[] = {
        {&TChipOperation::doLowGain, "BEQGain", 0, 5, 20},
        {&TChipOperation::doHighGain, "BEQGain", 6, 11, 20},
        {&TChipOperation::doHGainOver3K, "BEQGain", 6, 11, 20},
        {&TChipOperation::doHGainOver4K, "BEQGain", 8, 11, 20},
        {&TChipOperation::doOptimise, "BEQGain", 3, 6, 20},
        {&TChipOperation::doMPO, "MPO", 0, 5, 11},
        {&TChipOperation::doLHGain, "Ratio", 0, 2, 15},
        {&TChipOperation::doSetHGain, "Ratio", 0, 5, 15},
        {&TChipOperation::doOverallGain, "MatrixGain", -1, -1, 47},
    };
    for (const TRange& r : ranges) {
        SCOPED_TRACE(r.Name + std::to_string(r.First));
        report.assign(18, TParamRec{"x", 0, 0, 0, channelLeft});
        // A step of 100 is beyond every range, so each covered element must end at High whatever
        // the rows before left in it.
        ASSERT_EQ(db::GuidedGain(r.Operation, 100, report), 0);
        const int n = r.First < 0 ? 1 : r.Last - r.First + 1;
        for (int k = 0; k < n; ++k) {
            EXPECT_STREQ(report[static_cast<std::size_t>(k)].Name, r.Name);
            EXPECT_EQ(report[static_cast<std::size_t>(k)].Index,
                      r.First < 0 ? paramIndexScalar : r.First + k);
            EXPECT_EQ(report[static_cast<std::size_t>(k)].Value, r.High);
        }
        // The end mark directly after the last element shows that nothing outside First to Last
        // was reported.
        EXPECT_EQ(report[static_cast<std::size_t>(n)].Index, paramIndexEnd);
    }

    report.assign(4, TParamRec{"x", 0, 0, 0, channelLeft});
    // The change of -1 ends at 0, the lower limit, and the step is still reported.
    ASSERT_EQ(db::doFBCEnable(-1, report), 0);
    EXPECT_STREQ(report[0].Name, "FBCEnable");
    EXPECT_EQ(report[0].Value, 0);
    EXPECT_EQ(p.FBC_Enable[0], 0);
}

TEST_F(Kestal6SequenceTest, DetectReadsTheDriversDetectRecord) {
    TDetectRec rec{channelLeft, dtKestal6, 0, 0, 0};
    EXPECT_EQ(Op().Detect(rec), 0);
    EXPECT_EQ(TakeCalls(), (Calls{"Detect"}));
    EXPECT_EQ(Op().PlatformId, 20);
    // Copied out first because EXPECT_EQ takes its arguments by reference, which the fields of a
    // packed record do not allow.
    const std::int32_t manfID = rec.ManfID, productID = rec.ProductID, productSN = rec.ProductSN;
    EXPECT_EQ(manfID, 7);
    EXPECT_EQ(productID, 1234);
    EXPECT_EQ(productSN, 65538);
}

// The refusals come without any driver call. Autofit2 is closed here while Autofit is open, the
// reverse of the Kestal4 family, and TestTone answers rcNoChip instead of rcNotAvailable.
TEST_F(Kestal6SequenceTest, ValidationCallsAreNotAdmittedForThisPlatform) {
    EXPECT_EQ(db::SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(db::PlayTone(3, 4, 100), rcNotAvailable);
    EXPECT_EQ(db::TestTone(1, 2, 3), rcNoChip);
    EXPECT_EQ(db::Autofit2(TAutofit2Target{}, 0), rcNotAvailable);
    EXPECT_TRUE(TakeCalls().empty());
}

// Runs without the fixture and so without its fake. A missing driver is answered with a null
// pointer, which callers have to check for before they use the object.
TEST(Kestal6Factory, WithoutTheDriverInTheProcessTheFactoryGivesNoObject) {
    EXPECT_EQ(devbridge::CreateKestal6Operation(), nullptr);
}
