// Kestal6.so loaded as a caller loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "bench/Bench.h"
#include "bench/Kestal6Instrument.h"
#include "kestal6/Kestal6Records.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/DriverLibrary.h"
#include "testsupport/TestSupport.h"

using namespace kestal6;  // the records' types, pages and constants

namespace {

// Loads the shared library for each test and calls its exports by name. If loading fails, the
// assertion in SetUp keeps the test body from running.
class Kestal6Library : public ::testing::Test, protected vt::test::DriverLibrary {
protected:
    void SetUp() override { ASSERT_TRUE(load("Kestal6.so")); }
};

TEST_F(Kestal6Library, SimulationRunsTheWholeFittingWithoutAnInstrument) {
    auto& bench = vt::bench::Bench::instance();
    // The bench is one shared object, so it is reset here and again at the end to keep this
    // instrument out of other tests.
    bench.reset();
    auto instrument = std::make_shared<vt::bench::Kestal6Instrument>();
    // The instrument sits on ear 1, the ear selected below, so any frame that leaked out of the
    // simulation would reach it and be logged.
    bench.insert(1, instrument);
    ASSERT_EQ(call1("Set_interface_type", 2), 0);
    bench.clearCalls();  // leaving the HI-PRO type logs that box out
    ASSERT_EQ(call0("InitializeDriver"), 0);
    ASSERT_EQ(call1("Set_RL_channel", 1), 0);
    EXPECT_EQ(call0("Connected"), 0);
    Generic_Detect_data d{};
    d.ModelID = 42;
    EXPECT_EQ(fn<I2(VT_STDCALL*)(Generic_Detect_data*)>("Detect")(&d), 0);
    EXPECT_EQ(d.ModelID, 42);
    EXPECT_EQ(call1("Read", passAll), 0);

    auto getClassic = fn<I2(VT_STDCALL*)(I2, Kestal6_ParamsClassic*)>("Get_paramsClassic");
    auto setClassic = fn<I2(VT_STDCALL*)(I2, Kestal6_ParamsClassic*)>("Set_paramsClassic");
    Kestal6_ParamsClassic v{};
    ASSERT_EQ(getClassic(1, &v), 0);
    EXPECT_EQ(v.matrix_gain[0], 15);
    v.BEQ1_gain[0] = 25;
    // 25 is above the limit of 20. The call stores the limited value, writes it back into the
    // caller's record and answers 90 to say so.
    EXPECT_EQ(setClassic(1, &v), 90);
    EXPECT_EQ(v.BEQ1_gain[0], 20);
    EXPECT_EQ(call0("haveAnyParamErrors"), 1);
    char name[20] = "x";
    char message[100] = "x";
    auto next = fn<I2(VT_STDCALL*)(char*, char*)>("GetNextParamError");
    EXPECT_EQ(next(name, message), 0);
    EXPECT_STREQ(name, "BEQ1_gain");
    EXPECT_STREQ(message, "set too high");
    // The end of the list is marked by an empty name, not by the return code, which is 0 both
    // times.
    EXPECT_EQ(next(name, message), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(call0("haveAnyParamErrors"), 0);

    EXPECT_EQ(call1("Load", loadProgramUpdates), 0);
    EXPECT_EQ(call1("Lock", passParamsAndConfig), 0);
    float fr[65] = {};
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, float*)>("Get_FR_array")(60, fr), 0);
    EXPECT_TRUE(std::isfinite(fr[32]));
    Kestal6_Target t{};
    // The target is passed by value, so the function type must name the full structure for the
    // call to match the library.
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, I2, Kestal6_Target)>("AutoFit")(20, 0, t), 0);
    EXPECT_EQ(call0("Close"), 0);
    EXPECT_EQ(call0("ReadParams"), 4);

    EXPECT_TRUE(instrument->commands().empty()) << "the simulation exchanges nothing";
    using vt::bench::Box;
    for (Box box : {Box::Hipro, Box::Mcard, Box::Noahlink, Box::EMiniTec, Box::Extension})
        EXPECT_TRUE(bench.calls(box).empty()) << vt::bench::boxName(box);
    bench.reset();
}

TEST_F(Kestal6Library, ExportsRefuseMissingBuffersAndBadArguments) {
    ASSERT_EQ(call1("Set_interface_type", 2), 0);
    ASSERT_EQ(call0("InitializeDriver"), 0);
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, Kestal6_ParamsClassic*)>("Get_paramsClassic")(1, nullptr), 3);
    EXPECT_EQ(fn<I2(VT_STDCALL*)(Generic_Detect_data*)>("Detect")(nullptr), 3);
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, float*)>("Get_FR_array")(60, nullptr), 3);
    // A refused type does not replace the current one, which the next check reads back as 2.
    EXPECT_EQ(call1("Set_interface_type", 4), 3);
    I2 type = -1;
    fn<I2(VT_STDCALL*)(I2*)>("Get_interface_type")(&type);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(call1("Set_RL_channel", 2), 3);
    EXPECT_EQ(call1("Set_platform_id", 21), 3);
    EXPECT_EQ(call1("Set_platform_id", 20), 0);
    EXPECT_EQ(call1("Set_HighLow_HighReference", 91), 3);
    EXPECT_EQ(call1("Set_Auto_Save_Flag", 2), 3);
    char text[16] = {};
    auto names = fn<I2(VT_STDCALL*)(std::int32_t, char*)>("getParameterNames");
    EXPECT_EQ(names(62, text), 3);
    EXPECT_EQ(names(0, text), 0);
    EXPECT_STREQ(text, "hellow");
    // The version argument 2 is refused with its own code, 7, ahead of the 3 that a missing buffer
    // gives elsewhere.
    EXPECT_EQ(fn<I2(VT_STDCALL*)(I2, I2, Kestal6_MDA*)>("Get_MDA")(0, 2, nullptr), 7);
    auto setPass = fn<I2(VT_STDCALL*)(I2, I2)>("Set_PassCode");
    // The first argument must equal the current code. It is 0 here, so 1 is refused; 0 then
    // changes it to 5, and the last call puts 0 back.
    EXPECT_EQ(setPass(1, 5), 3);
    EXPECT_EQ(setPass(0, 5), 0);
    EXPECT_EQ(setPass(5, 0), 0);
}

}  // namespace

namespace {

// Opening succeeds although there is nothing to talk to; the failure appears as code 1 at the
// first exchange.
TEST_F(Kestal6Library, TypeWithoutABoxOpensButCannotExchange) {
    ASSERT_EQ(call1("Set_interface_type", 6), 0);
    EXPECT_EQ(call0("InitializeDriver"), 0);
    EXPECT_EQ(call0("Connected"), 1);
    EXPECT_EQ(call0("ReadParams"), 1);
}

TEST_F(Kestal6Library, RefusedTypeStillClosesTheOpenBox) {
    ASSERT_EQ(call1("Set_interface_type", 2), 0);
    ASSERT_EQ(call0("InitializeDriver"), 0);
    // The old box is closed before the new type is checked, so even a refused change requires
    // InitializeDriver again, while the type stays 2.
    EXPECT_EQ(call1("Set_interface_type", 4), 3);
    EXPECT_EQ(call0("ReadParams"), 4) << "the ears are no longer initialised";
    I2 type = -1;
    fn<I2(VT_STDCALL*)(I2*)>("Get_interface_type")(&type);
    EXPECT_EQ(type, 2);
    ASSERT_EQ(call0("InitializeDriver"), 0);
    // Choosing the type already in use skips the closing, so the ears stay initialised and the
    // read below works.
    EXPECT_EQ(call1("Set_interface_type", 2), 0);
    EXPECT_EQ(call0("ReadParams"), 0) << "the same type closes nothing";
    EXPECT_EQ(call0("Get_last_interface_error"), 0);
}

}  // namespace

namespace {

TEST_F(Kestal6Library, ExtensionPathTooLongForItsBufferIsRefused) {
    auto setExtension = fn<I2(VT_STDCALL*)(const char*)>("Set_extension");
    EXPECT_EQ(setExtension(std::string(260, 'x').c_str()), 3);
    // 259 characters plus the terminator take 260 bytes, the longest path accepted; one more is
    // refused.
    EXPECT_EQ(setExtension(std::string(259, 'x').c_str()), 0);
    EXPECT_EQ(setExtension(""), 0);
}

TEST_F(Kestal6Library, EarSelectedBeforeInitializeDriverStaysTheCurrentOne) {
    ASSERT_EQ(call1("Set_interface_type", 2), 0);
    // Selected before InitializeDriver on purpose: initialising both prepares the ears and must
    // not move the selection back to 0.
    ASSERT_EQ(call1("Set_RL_channel", 1), 0);
    ASSERT_EQ(call0("InitializeDriver"), 0);
    I2 ear = -1;
    fn<I2(VT_STDCALL*)(I2*)>("Get_RL_channel")(&ear);
    EXPECT_EQ(ear, 1);
    // Returns to ear 0, so the selection made here is not left behind.
    ASSERT_EQ(call1("Set_RL_channel", 0), 0);
}

}  // namespace
