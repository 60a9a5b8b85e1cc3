// The shipped Devbridge with its outside drivers, loaded and called as the logic layer does.
#include <gtest/gtest.h>

#include <cstring>

#include "brannic/BrannicRecords.h"

#include "chipdriverkit/ChipDriverModel.h"
#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::outside;

using TBridge = vt::test::DevbridgeLibrary;

class ShippedDevbridge : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() makes the framework skip the test body, so nothing is called
        // through a library that did not load.
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        // The driver models are not members of the fixture, so calls, return codes and records
        // left by an earlier test would otherwise be seen by this one.
        for (auto* m : {&veskDriver(), &quorthVesk3(), &brannicDriver(), &sorvelDriver()})
            m->reset();
        clearSlots();
        d.SetInterfaceType(typeSimulation, "test");
    }
    // Puts each ear back on dtVesk and closes its chip, so that no family chosen by a test stays
    // selected in the bridge. Detect comes first because it selects the side that ChipClose then
    // acts on.
    void TearDown() override {
        for (std::int32_t side : {0, 1}) {
            TDetectRec rec{static_cast<std::int16_t>(side), dtVesk, 0, 0, 0};
            d.Detect(&rec);
            d.ChipClose();
        }
    }
    // Looks for the call with its exact arguments anywhere in the log; neither its position nor
    // how often it was made is checked.
    static bool called(ChipDriverModel& m, const DriverCall& call) {
        for (const auto& c : m.calls())
            if (c == call) return true;
        return false;
    }
    TBridge d;
};

TEST_F(ShippedDevbridge, DetectUnderSimulationSetsUpEachOutsideFamily) {
    // Five codes, but four drivers: dtVesk and dtVesk2 use the same one and are told apart by
    // platform id 0 or 5.
    struct Case {
        std::int16_t code;
        ChipDriverModel& driver;
        DriverCall platform;
    } cases[] = {{dtVesk, veskDriver(), {"Vesk_set_platform_id", {0}}},
                 {dtVesk2, veskDriver(), {"Vesk_set_platform_id", {5}}},
                 {dtVesk3, quorthVesk3(), {"Vesk3_set_platform_id", {6}}},
                 {dtSorvel, sorvelDriver(), {"Sorvel_Set_platform_id", {10}}},
                 {dtBrannic, brannicDriver(), {"Set_platform_id", {9}}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Needed because of that shared driver: a call left from the row before must not satisfy
        // this one.
        c.driver.clearCalls();
        TDetectRec rec{channelLeft, c.code, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0);
        EXPECT_EQ(d.GetDllType(channelLeft), c.code);
        EXPECT_TRUE(called(c.driver, c.platform));
        EXPECT_EQ(c.driver.interfaceType(), typeSimulation);
    }
}

TEST_F(ShippedDevbridge, ValidationModeAndTonesPassOnlyForSorvel) {
    TDetectRec rec{channelRight, dtSorvel, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    EXPECT_EQ(d.SetValidationMode(1), 0);
    EXPECT_EQ(d.PlayTone(3, 5, 1000), 0);
    EXPECT_TRUE(called(sorvelDriver(), {"Sorvel_SetValidationMode", {1}}));
    EXPECT_TRUE(called(sorvelDriver(), {"Sorvel_PlayTone", {3, 5, 1000}}));
    sorvelDriver().failWith("Sorvel_PlayTone", 3);
    EXPECT_EQ(d.PlayTone(9, 5, 1000), 3) << "the driver's code passes through";

    rec = {channelRight, dtBrannic, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    // Sorvel was called above and Detect has just called Brannic, so both logs are emptied to show
    // that the next two calls reach neither driver.
    sorvelDriver().clearCalls();
    brannicDriver().clearCalls();
    EXPECT_EQ(d.SetValidationMode(1), rcNotAvailable);
    EXPECT_EQ(d.PlayTone(3, 5, 1000), rcNotAvailable);
    EXPECT_TRUE(sorvelDriver().calls().empty());
    EXPECT_TRUE(brannicDriver().calls().empty());
}

TEST_F(ShippedDevbridge, ParametersTravelThroughTheFamilyToItsDriver) {
    TDetectRec rec{channelLeft, dtBrannic, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    // Value 30 for program 0 of the left ear; the same value is then looked for at the driver and
    // read back through the bridge.
    TParamRec set{"MatrixGain", 30, -1, 0, channelLeft};
    EXPECT_EQ(d.SetParam(&set, 0), 0);
    Brannic_Params sent{};
    // The model holds the block as raw bytes, so it is copied into a record before a field is
    // read.
    std::memcpy(&sent, brannicDriver().ear(channelLeft).params[0].data(), sizeof sent);
    EXPECT_EQ(sent.Field[BrannicField::MatrixGain][0], 30) << "SetAllParam sent the block";
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(d.GetParam("MatrixGain", &address, &count), 0);
    EXPECT_EQ(count, 1);
    // The address is handed out as a pointer to 32 bits, but the field has 16; reading it without
    // the cast would take in the neighbouring field.
    EXPECT_EQ(*reinterpret_cast<std::int16_t*>(address), 30);
}

}  // namespace
