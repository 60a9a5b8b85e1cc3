#pragma once
#include <gtest/gtest.h>

#include "TestFamily.h"
#include "UnInterface.h"

// A freshly loaded facade with no family registered and a clean fake driver.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    static void Clear() {
        devbridge::ResetFacade();
        for (std::int16_t code = 0; code < FamilyCodeCount; ++code)
            TOperationFactory::UnregisterFamily(code);
        testfamily::FakeDriver().Reset();
    }

    // Gives the ear an object of the test family (code 8, platform 20 unless told).
    testfamily::TTestOperation& MakeEar(std::int32_t Side, std::int16_t Code = dtKestal6,
                                        std::int32_t Platform = 20) {
        testfamily::RegisterTestFamily(Code, Platform);
        EXPECT_EQ(devbridge::SetDllType(Code, Side), 0);
        auto& ear = Ear(Side);
        ear.PlatformId = Platform;
        return ear;
    }

    // The ear reads its instrument (the fake driver's copy), so its blocks come from it.
    static void ReadEar(std::int32_t Side) {
        devbridge::Facade().CurrentSide = Side;
        ASSERT_EQ(devbridge::ReadParam(), 0);
        Driver().Calls.clear();
    }

    static testfamily::TTestOperation& Ear(std::int32_t Side) {
        return dynamic_cast<testfamily::TTestOperation&>(*devbridge::OperationOf(Side));
    }

    static testfamily::TFakeDriver& Driver() { return testfamily::FakeDriver(); }
};
