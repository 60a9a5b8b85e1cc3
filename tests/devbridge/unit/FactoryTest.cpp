/*
 * Tests how operations are created by family code, what the base operation answers and which
 * family descriptions are refused. Registrations are static and shared by all factory objects, so
 * a factory made earlier sees a family registered later, and the fixture has to remove them
 * between tests.
 */
#include "FacadeFixture.h"

using devbridge::SetDllType;

TEST_F(FacadeTest, FactoryCreatesNothingUntilAFamilyIsRegistered) {
    TOperationFactory factory;
    for (std::int16_t code : {-1, 0, 8, 11, 12})
        EXPECT_EQ(factory.CreateOperation(code), nullptr) << code;
    testfamily::RegisterTestFamily(dtKestal6, 20);
    auto o = factory.CreateOperation(dtKestal6);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->DllType, dtKestal6);
    EXPECT_EQ(o->PgTypeMap.GetValue("1"), "7");
    // The platform given at registration is not copied to the object, which is why the fixture's
    // MakeEar sets PlatformId itself.
    EXPECT_EQ(o->PlatformId, 0);
    EXPECT_EQ(factory.CreateOperation(12), nullptr);
    EXPECT_EQ(factory.CreateOperation(-1), nullptr);
}

TEST_F(FacadeTest, ACodeOutsideTheFactoryTableIsRefusedByName) {
    // Kept quietly, such a family would answer every detection with "no chip" and log nothing.
    for (std::int16_t code :
         {static_cast<std::int16_t>(FamilyCodeCount), std::int16_t{-1}, std::int16_t{99}}) {
        // EXPECT_THROW would check the type alone, and the text has to name the code. The space
        // after the number keeps 9 from matching 99.
        try {
            TOperationFactory::RegisterFamily(code,
                                              [] { return std::make_unique<TChipOperation>(); });
            ADD_FAILURE() << "family code " << code << " was taken";
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::string(e.what()).find("family code " + std::to_string(code) + " "),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("FamilyCodeCount"), std::string::npos);
        }
        EXPECT_FALSE(TOperationFactory::IsRegistered(code));
    }
}

TEST_F(FacadeTest, BaseOperationsAnswerNotAvailable) {
    TChipOperation base;
    std::vector<TParamRec> recs(2);
    EXPECT_EQ(base.Initialize(), rcNotAvailable);
    EXPECT_EQ(base.Autofit2({}, 0), rcNotAvailable);
    EXPECT_EQ(base.doMPO(1, recs), rcNotAvailable);
    EXPECT_EQ(base.GetManfData(0, 1, {}), rcNotAvailable);
    EXPECT_FALSE(base.HasBlock(TBlockKind::Params));
}

TEST_F(FacadeTest, OptionLabelsCarryTheirCountBeforeTheFirstPointer) {
    TChipOperation base;
    const char* const table[3] = {"a", "b", "c"};
    // The second argument is the highest label index, not a count: 2 gives three labels and -1
    // gives none.
    base.SetOptionLabels(table, 2);
    EXPECT_EQ(TPALabelCount(base.Detail), 3);
    EXPECT_STREQ(base.Detail.Labels[2], "c");
    base.SetOptionLabels(table, -1);
    EXPECT_EQ(TPALabelCount(base.Detail), 0);
}

TEST_F(FacadeTest, FamilyWithAFieldOutsideItsRecordIsRefused) {
    auto traits = testfamily::TestTraits(dtKestal6, 20);
    // The value for program 0 would just fit into the last two bytes; the slots of the further
    // programs would lie past the record.
    traits.Vocabulary.push_back(
        {.Name = "Beyond", .Offsets = {static_cast<std::uint16_t>(traits.ParamsSize - 2)}});
    EXPECT_THROW(testfamily::TTestOperation{traits}, std::logic_error);
}
