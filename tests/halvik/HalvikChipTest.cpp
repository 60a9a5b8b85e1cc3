// The chip object over the library stand-in: selection, detection, identity, memory transfer,
// the cache and the parameter operations.
#include "HalvikChipFixture.h"

namespace {

using halviktest::HalvikChipTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

TEST_F(HalvikChipTest, SelectionTakesTheFirstCatalogEntryHoldingTheNameAndKeepsTheOldOnAMiss) {
    chip->SetSide(0);
    EXPECT_EQ(chip->SelectProgrammer(7), halvik::rcOpenFailed) << "no programmer 7";
    // A product index means something only within a library, so the library has to be selected
    // first.
    EXPECT_EQ(chip->SelectProduct(0), halvik::rcDetectFailed) << "no library selected yet";
    ASSERT_EQ(chip->SelectLibrary("angel4"), 0);
    EXPECT_THAT(chip->ProductNames,
                ElementsAre("Halvik angel4 Library P0", "Halvik angel4 Library P1",
                            "Halvik angel4 Library P2", "Halvik angel4 Library P3"));
    const auto library = chip->Library;
    EXPECT_EQ(chip->SelectLibrary("9999"), halvik::rcNoChipObject);
    EXPECT_EQ(chip->Library, library) << "a catalog miss leaves the library";
    EXPECT_EQ(chip->ProductNames.size(), 4u);
    EXPECT_EQ(chip->SelectLibrary("Angel4"), halvik::rcNoChipObject)
        << "names match case-sensitively";
    ASSERT_EQ(chip->SelectLibrary("3910"), 0);
    EXPECT_EQ(chip->ProductNames.size(), 6u);
    // The library has six products, so 5 is the last valid index and 6 the first refused one. The
    // refusal leaves ProductSelected false.
    EXPECT_EQ(chip->SelectProduct(6), halvik::rcDetectFailed);
    EXPECT_FALSE(chip->ProductSelected);
    ASSERT_EQ(chip->SelectProduct(5), 0);
    EXPECT_TRUE(chip->ProductSelected);
}

TEST_F(HalvikChipTest, OpeningFailsWithoutAProgrammerOrLibrary) {
    EXPECT_EQ(chip->OpenProgrammer("VeltaroFit"), halvik::rcOpenFailed) << "nothing selected";
    ASSERT_EQ(chip->SelectProgrammer(0), 0);
    // Programmer 0 can be selected; the failure shows only on opening. A successful
    // SelectProgrammer therefore does not prove that an instrument can be reached.
    EXPECT_EQ(chip->OpenProgrammer(""), halvik::rcOpenFailed) << "programmer 0 reaches nothing";
    // The folder is changed before the second object is built. That object still reports Ready,
    // and the wrong folder surfaces at the first call that needs the library. TearDown clears the
    // folder again for the next test.
    halvik::SetCoreFolder(vt::test::binDir() / "nowhere");
    halvik::THalvikChip unregistered;
    EXPECT_TRUE(unregistered.Ready) << "the library is reached on first use";
    EXPECT_EQ(unregistered.SelectProgrammer(2), halvik::rcOpenFailed);
}

TEST_F(HalvikChipTest, DetectHybridFindsTheFirstFreeAndTheLastActiveMemory) {
    struct Case {
        std::array<std::int32_t, 4> States;
        std::int32_t Default, Active;
    };
    // State 0 marks a free memory and 1 an active one; 2 counts as neither. In {0, 1, 0, 1} the
    // first 0 is at index 0 and the last 1 at index 3. With no free memory, as in {2, 2, 1, 1},
    // DefaultMemory is -1.
    for (const Case& c :
         {Case{{1, 0, 0, 0}, 1, 0}, Case{{2, 2, 1, 1}, -1, 3}, Case{{0, 1, 0, 1}, 0, 3}}) {
        // The states have to be in place before detection, because DetectHybrid derives both
        // memory indices from them.
        halvikcore::instrumentOn(0).states = c.States;
        Prepare(0);
        ASSERT_EQ(chip->DetectHybrid(), 0);
        EXPECT_EQ(chip->DefaultMemory, c.Default);
        EXPECT_EQ(chip->ActiveMemory, c.Active);
    }
    EXPECT_EQ(chip->HybridName, "GC5050");
    EXPECT_TRUE(chip->Gc50Family);
    vt::bench::Bench::instance().remove(0);
    EXPECT_EQ(chip->DetectHybrid(), halvik::rcDetectFailed) << "an empty ear";
}

TEST_F(HalvikChipTest, Gc50IdentityIsLookedUpInTheCatalogAndReadIntoTheProduct) {
    Prepare(0);
    ASSERT_EQ(chip->DetectHybrid(), 0);
    // Detection makes library calls of its own; clearing them lets the exact list below cover
    // ReadIdentity alone.
    halvikcore::clearCalls();
    std::int16_t code = 0, product = -1;
    ASSERT_EQ(chip->ReadIdentity(code, product), 0);
    EXPECT_EQ(code, 27);
    EXPECT_EQ(product, 0);
    EXPECT_EQ(halvik::SerialNumber, 16909060);
    // Identification does not fill the parameter cache, so it has to be marked stale for the first
    // GetParam to read the memory.
    EXPECT_TRUE(chip->Stale);
    EXPECT_THAT(Calls(), ElementsAre("ReadIdMemory(0)", "NewImage(1)", "ReadIdImage(0)",
                                     "LoadImage", "SetRawSize(128)", "NewRawImage(3)",
                                     "ReadMemoryInto(0,-1)", "ReadRaw(128)"));
}

TEST_F(HalvikChipTest, OtherHybridsNameTheirLibraryAndTheSerialKeepsItsSign) {
    Prepare(1);
    ASSERT_EQ(chip->DetectHybrid(), 0);
    EXPECT_FALSE(chip->Gc50Family);
    halvikcore::clearCalls();
    std::int16_t code = 0, product = -1;
    ASSERT_EQ(chip->ReadIdentity(code, product), 0);
    EXPECT_EQ(code, 91);
    EXPECT_EQ(product, 0);
    // Read with the highest byte first as a signed 32-bit number, this is -2147483648 + 1. An
    // unsigned reading would give 2147483649.
    EXPECT_EQ(halvik::SerialNumber, -2147483647) << "bytes 80 00 00 01";
    // Compared with the GC5050 sequence, the identity image steps from NewImage(1) to LoadImage
    // are absent; only the raw read for the serial number follows.
    EXPECT_THAT(Calls(), ElementsAre("ReadIdMemory(1)", "SetRawSize(128)", "NewRawImage(3)",
                                     "ReadMemoryInto(1,-1)", "ReadRaw(128)"));
}

TEST_F(HalvikChipTest, ACatalogMissLeavesTheLibraryCodeUnsetButReadsTheSerial) {
    Insert(0, "halvik55");
    Prepare(0);
    ASSERT_EQ(chip->DetectHybrid(), 0);
    halvikcore::clearCalls();
    std::int16_t code = 0, product = 0;
    // The result is 0 even though no library was found, so a caller has to look at the code, which
    // stays 0, to notice the miss.
    ASSERT_EQ(chip->ReadIdentity(code, product), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(halvik::SerialNumber, 55);
    EXPECT_THAT(Calls(), ElementsAre("ReadIdMemory(0)", "SetRawSize(128)", "NewRawImage(3)",
                                     "ReadMemoryInto(0,-1)", "ReadRaw(128)"));
}

TEST_F(HalvikChipTest, IdentityFailuresAnswerFour) {
    for (const char* operation : {"ReadIdMemory", "ReadRaw", "ReadIdImage"}) {
        SCOPED_TRACE(operation);
        Prepare(0);
        ASSERT_EQ(chip->DetectHybrid(), 0);
        // failCall makes the next call of that operation fail and then wears off, so each round
        // prepares and detects again and breaks exactly one step.
        halvikcore::failCall(operation);
        std::int16_t code = 0, product = 0;
        EXPECT_EQ(chip->ReadIdentity(code, product), halvik::rcNoChipObject);
    }
    // This is a reference to the instrument in the ear, so erasing the entry changes what the next
    // read returns. The read itself succeeds here; the missing name is what fails.
    auto& identity = halvikcore::instrumentOn(0).identity;
    identity.erase("HybridID");
    std::int16_t code = 0, product = 0;
    EXPECT_EQ(chip->ReadIdentity(code, product), halvik::rcNoChipObject)
        << "a GC5050 identity names its hybrid";
}

TEST_F(HalvikChipTest, ActiveMemoryModeStartsFromTheFreeMemoryOnlyWhenThereIsOne) {
    const std::vector<std::string> identityAndSerial = {
        "ReadIdMemory(0)", "NewImage(1)",    "ReadIdImage(0)",       "LoadImage",
        "SetRawSize(128)", "NewRawImage(3)", "ReadMemoryInto(0,-1)", "ReadRaw(128)"};
    auto identify = [&] {
        // A new chip object for each run keeps images and modes of the previous identification out
        // of the recorded calls.
        chip = std::make_unique<halvik::THalvikChip>();
        Prepare(0);
        EXPECT_EQ(chip->DetectHybrid(), 0);
        halvikcore::clearCalls();
        std::int16_t code = 0, product = 0;
        EXPECT_EQ(chip->ReadIdentity(code, product), 0);
        return Calls();
    };
    halvikcore::setMemoryFlags(false, true, true);
    auto calls = identify();
    EXPECT_TRUE(chip->ActiveMemoryMode);
    EXPECT_THAT(calls, IsSupersetOf({"NewImage(0)", "ReadMemoryInto(0,1)"}))
        << "memory 1 is the free one";

    // With all four memories active DefaultMemory is -1, so there is no index to read from and the
    // sequence shrinks to identity and serial.
    halvikcore::instrumentOn(0).states = {1, 1, 1, 1};
    EXPECT_EQ(identify(), identityAndSerial) << "no free memory: nothing to read";
    EXPECT_EQ(chip->DefaultMemory, -1);

    halvikcore::setMemoryFlags(true, true, true);
    EXPECT_EQ(identify(), identityAndSerial);
    // All memories are still active here, so the call list equals that of the case before; the
    // mode flag is what tells the two paths apart.
    EXPECT_FALSE(chip->ActiveMemoryMode) << "flags A and B skip to the serial";
}

TEST_F(HalvikChipTest, ReadDeviceAnswersZeroThreeOrFive) {
    Ready(0);
    EXPECT_EQ(Value("WidebandGain"), 18);
    // The cache holds 62 chip parameters followed by the 6 common ones, an order that the slot
    // numbers of SetParamValue rely on.
    EXPECT_EQ(chip->ParamCache.size(), 62u + 6u);

    // The instrument now differs from the cache, which shows when a read really replaces it: the
    // value stays 18 through the invalid and the failed read and becomes 5 only after the
    // successful one.
    halvikcore::instrumentOn(0).lastWritten[0]["WidebandGain"] = 5;
    halvikcore::instrumentOn(0).lastWritten[0]["Valid"] = 0;
    EXPECT_EQ(chip->ReadDevice(), halvik::rcParamInvalid);
    EXPECT_FALSE(chip->Valid);
    EXPECT_EQ(Value("WidebandGain"), 18) << "an invalid memory leaves the cache";

    halvikcore::instrumentOn(0).lastWritten[0]["Valid"] = 1;
    halvikcore::failCall("ReadMemoryInto");
    EXPECT_EQ(chip->ReadDevice(), halvik::rcReadFailed);
    EXPECT_EQ(chip->ReadDevice(), 0);
    EXPECT_EQ(Value("WidebandGain"), 5);
}

TEST_F(HalvikChipTest, WriteAndBurnBuildOnTheImagesLastWrittenAndBurnt) {
    Ready(0);
    halvikcore::clearCalls();
    ASSERT_EQ(chip->WriteDevice(), 0);
    // With nothing written yet the image is built without a base, and a further image is built
    // after the write. The next write clones that one and builds on it, so the expected calls
    // depend on how many writes and burns came before and the steps of this test cannot be
    // reordered.
    EXPECT_THAT(Calls(),
                ElementsAre("BuildImage(2,0,none)", "WriteMemory(0,0)", "BuildImage(1,0,none)"));
    ASSERT_EQ(chip->WriteDevice(), 0);
    EXPECT_THAT(Calls(), ElementsAre("Clone(-1)", "BuildImage(2,0,base)", "WriteMemory(0,0)"));
    ASSERT_EQ(chip->SaveDevice(), 0);
    EXPECT_THAT(Calls(), ElementsAre("Clone(-1)", "BuildImage(1,1,base)", "BuildImage(3,0,none)",
                                     "BurnMemory(0,0,0)", "BuildImage(1,0,none)", "Clone(-1)"))
        << "the identity is burnt only when it changed";
    ASSERT_EQ(chip->SaveDevice(), 0);
    // After the first burn the identity image has a predecessor too, hence the additional clone
    // and the base for BuildImage(3,0).
    EXPECT_THAT(Calls(), ElementsAre("Clone(-1)", "BuildImage(1,1,base)", "Clone(-1)",
                                     "BuildImage(3,0,base)", "BurnMemory(0,0,0)", "Clone(-1)"));
    EXPECT_EQ(halvikcore::instrumentOn(0).permanent[0]["Valid"], 1);
    EXPECT_EQ(halvikcore::instrumentOn(1).permanent[0], halvikcore::defaultProgram(91))
        << "the other ear untouched";

    halvikcore::failCall("BurnMemory");
    EXPECT_EQ(chip->SaveDevice(), halvik::rcDetectFailed);
    halvikcore::failCall("WriteMemory");
    EXPECT_EQ(chip->WriteDevice(), halvik::rcDetectFailed);
}

TEST_F(HalvikChipTest, AnInvalidMemoryIsBurntAsInvalid) {
    Ready(0);
    chip->Valid = false;
    halvikcore::clearCalls();
    ASSERT_EQ(chip->SaveDevice(), 0);
    // The second argument carries the validity: a valid memory is burnt from BuildImage(1,1). Here
    // the burnt image also has 0, and since nothing was written before it has no base, so it looks
    // the same as the image built after the burn and the call appears twice.
    EXPECT_THAT(Calls(), Contains("BuildImage(1,0,none)").Times(2));
    EXPECT_EQ(halvikcore::instrumentOn(0).permanent[0]["Valid"], 0);
}

TEST_F(HalvikChipTest, TheFirstGetParamReadsOnceWithoutWritingAndAFailedReadIsTriedAgain) {
    Prepare(0);
    ASSERT_EQ(chip->DetectHybrid(), 0);
    std::int16_t code = 0, product = 0;
    ASSERT_EQ(chip->ReadIdentity(code, product), 0);
    halvikcore::clearCalls();
    halvikcore::failCall("ReadMemoryInto");
    std::int32_t* value = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(chip->GetParam("MatrixGain", &value, &count), halvik::rcReadFailed);
    EXPECT_EQ(value, nullptr);
    EXPECT_TRUE(chip->Stale) << "the next GetParam reads again";
    // Drops the calls of the failed attempt, so that the list below holds only the retry.
    Calls();
    ASSERT_EQ(chip->GetParam("MatrixGain", &value, &count), 0);
    // MatrixGain is the mirrored WidebandGain, 36 - 18 = 18. At the middle of the range both look
    // alike; the program test below uses 30 to tell them apart.
    EXPECT_EQ(*value, 18);
    EXPECT_EQ(count, 1);
    const auto read = Calls();
    EXPECT_THAT(read, Contains("ReadMemoryInto(0,0)"));
    EXPECT_THAT(read, Not(Contains(::testing::StartsWith("WriteMemory"))))
        << "a read writes nothing";
    EXPECT_THAT(read, Not(Contains(::testing::StartsWith("BurnMemory")))) << "a read burns nothing";
    ASSERT_EQ(chip->GetParam("BEQGain", &value, &count), 0);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(value[0], 18);
    EXPECT_THAT(Calls(), ElementsAre()) << "later reads answer from the cache";
}

TEST_F(HalvikChipTest, GetParamAnswersThreeForAMissingChipParameterAndMinusTwoForARefusedName) {
    Ready(0);
    std::int32_t* value = nullptr;
    std::int32_t count = 0;
    // A refused name still returns 0, so the result alone does not show that there is a value. The
    // null pointer and the count of -2 do.
    EXPECT_EQ(chip->GetParam("PgType", &value, &count), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(count, -2);
    // Without its cache entry VC the facade name VCLevel has nothing to answer from. The 9 set
    // below is a marker that a written count would replace.
    std::erase_if(chip->ParamCache, [](const auto& entry) { return entry.Name == "VC"; });
    count = 9;
    EXPECT_EQ(chip->GetParam("VCLevel", &value, &count), halvik::rcParamInvalid);
    EXPECT_EQ(count, 9) << "outputs untouched";
    ASSERT_EQ(chip->GetParam("ProductSN", &value, &count), 0);
    EXPECT_EQ(*value, 16909060);
    EXPECT_EQ(count, 1);
}

TEST_F(HalvikChipTest, ProgramsAreSelectedRestoredAndReadOnTheirOwn) {
    Ready(0);
    // Set in the instrument behind the chip object's back, so the value can only appear once
    // program 1 is really read.
    halvikcore::instrumentOn(0).lastWritten[1]["WidebandGain"] = 30;
    halvikcore::clearCalls();
    chip->SelectProgram(1);
    EXPECT_THAT(Calls(), ElementsAre("SelectMemory(0,1)", "MemoryInfo(0,0,0)", "MemoryInfo(0,1,0)",
                                     "MemoryInfo(0,2,0)", "MemoryInfo(0,3,0)"));
    EXPECT_TRUE(chip->Stale);
    // SyncProgram restores from what was read earlier and does not read the instrument itself. For
    // a program not yet read it has to leave Stale set, or GetParam would answer with the values
    // of the other program.
    chip->SyncProgram();
    EXPECT_TRUE(chip->Stale) << "program 1 was never read: nothing to restore";
    std::int32_t* value = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(chip->GetParam("MatrixGain", &value, &count), 0);
    // 36 - 30 = 6, the mirrored value of program 1.
    EXPECT_EQ(*value, 6);
    const auto read = Calls();
    EXPECT_THAT(read, Contains("ReadMemoryInto(0,1)"));
    EXPECT_THAT(read, Not(Contains(::testing::StartsWith("BurnMemory"))));

    chip->SelectProgram(0);
    chip->SyncProgram();
    EXPECT_FALSE(chip->Stale) << "program 0's row restores it";
    EXPECT_EQ(Value("WidebandGain"), 18);
    EXPECT_EQ(chip->CacheProgram, 0);

    chip->SelectProgram(4);
    // Memories run from 0 to 3. An index outside them changes nothing, neither the current program
    // nor the instrument.
    EXPECT_EQ(chip->CurrentProgram, 0) << "no memory 4";
    EXPECT_THAT(Calls(), Not(Contains("SelectMemory(0,4)")));
}

TEST_F(HalvikChipTest, SetParamValueWritesOnlyWithinTheRange) {
    Ready(0);
    // Slots of chip parameters come first, so the first common slot is the size of the default
    // program less one entry and the 6 common parameters: 69 - 1 - 6 = 62.
    const std::int32_t np =
        static_cast<std::int32_t>(halvikcore::defaultProgram(27).size()) - 1 - 6;
    std::string text = "kept";
    EXPECT_EQ(chip->SetParamValue(37, text, 0), halvik::rcParamInvalid)
        << "WidebandGain ends at 36";
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(chip->SetParamValue(0, text, -1), halvik::rcParamInvalid);
    ASSERT_EQ(chip->SetParamValue(36, text, 0), 0);
    EXPECT_EQ(text, "36") << "no unit from SetParamValue";
    ASSERT_EQ(chip->SetParamValue(2, text, np), 0);
    EXPECT_EQ(text, "Telecoil") << "slot NP is the first common parameter";
    // The name after the colon limits the failure to one parameter. The value 3 is within the
    // range, so it is the library's refusal that comes back as rcParamInvalid.
    halvikcore::failCall("SetValue:WidebandGain");
    EXPECT_EQ(chip->SetParamValue(3, text, 0), halvik::rcParamInvalid);
}

TEST_F(HalvikChipTest, DetailLabelsListEveryValueMirroredWhereTheFacadeMirrors) {
    Ready(0);
    TPA* detail = nullptr;
    ASSERT_EQ(chip->GetParamDetail("MatrixGain", &detail), 0);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->Min, 0);
    EXPECT_EQ(detail->Max, 36);
    ASSERT_EQ(TPALabelCount(*detail), 37);
    // Labels are indexed by the facade value and show the library value, so index i carries 36 -
    // i.
    EXPECT_STREQ(detail->Labels[0], "36");
    EXPECT_STREQ(detail->Labels[36], "0");
    std::int32_t* value = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(chip->GetParam("MatrixGain", &value, &count), 0);
    // Texts are made by setting the parameter to one value after another. Without the restore the
    // last value tried would stay in the library and go out with the next write.
    EXPECT_EQ(*value, 18) << "the library value is restored";

    // The lookup ignores case while the mirroring does not, so the spelling of a name decides the
    // order of its labels.
    ASSERT_EQ(chip->GetParamDetail("matrixgain", &detail), 0);
    EXPECT_STREQ(detail->Labels[0], "0") << "only the exact names mirror their labels";
    ASSERT_EQ(chip->GetParamDetail("UTH", &detail), 0);
    EXPECT_STREQ(detail->Labels[5], "70");
    ASSERT_EQ(chip->GetParamDetail("BEQFR", &detail), 0);
    EXPECT_STREQ(detail->Labels[15], "7500Hz");
    // The detail still held the labels of BEQFR a moment ago, so an empty list also shows that it
    // is reset for each request.
    ASSERT_EQ(chip->GetParamDetail("ProductSN", &detail), 0);
    EXPECT_EQ(TPALabelCount(*detail), 0) << "no chip parameter: no labels of another";
}

}  // namespace
