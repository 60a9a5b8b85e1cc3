// Ulmar.so and BrannicNR.so loaded as a caller loads them, against instruments on the bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "bench/Bench.h"
#include "bench/UlmarInstrument.h"
#include "brannicnr/BrannicNRRecords.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/DriverLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using ulmar::I2;
using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::UlmarInstrument;
using vt::bench::UlmarKind;

// The exports a fitting uses, bound by name from one library's handle.
struct Api {
    // The pointers lead into the code of the library behind lib, so an Api is usable only while
    // that library stays loaded.
    explicit Api(const vt::DynLib& lib) {
        VT_BIND_EXPORT(Initialize);
        VT_BIND_EXPORT(Close);
        VT_BIND_EXPORT(Set_interface_type);
        VT_BIND_EXPORT(Set_RL_channel);
        VT_BIND_EXPORT(Connected);
        VT_BIND_EXPORT(Detect);
        VT_BIND_EXPORT(Read);
        VT_BIND_EXPORT(Load);
        VT_BIND_EXPORT(Lock);
        VT_BIND_EXPORT(Audio_on);
        VT_BIND_EXPORT(Get_params);
        VT_BIND_EXPORT(Set_params);
        VT_BIND_EXPORT(Get_config);
        VT_BIND_EXPORT(SetSystemErrorCallback);
    }
    I2(VT_STDCALL* Initialize)();
    I2(VT_STDCALL* Close)();
    I2(VT_STDCALL* Set_interface_type)(I2);
    I2(VT_STDCALL* Set_RL_channel)(I2);
    I2(VT_STDCALL* Connected)();
    I2(VT_STDCALL* Detect)(Ulmar_Detect_data*);
    I2(VT_STDCALL* Read)(I2);
    I2(VT_STDCALL* Load)(I2);
    I2(VT_STDCALL* Lock)();
    I2(VT_STDCALL* Audio_on)(I2);
    // The params records of both libraries, as their 26 fields of five programs.
    I2(VT_STDCALL* Get_params)(I2, I2 (*)[5]);
    I2(VT_STDCALL* Set_params)(I2, I2 (*)[5]);
    I2(VT_STDCALL* Get_config)(I2, Ulmar_Config*);
    I2(VT_STDCALL* SetSystemErrorCallback)(void (*)(std::int32_t));
};

// One row of the test tables: the library file to load, the kind of instrument put on the bench
// for it, and the number handed to Set_interface_type.
struct Setup {
    const char* library;
    UlmarKind kind;
    I2 box;
};

// Field positions of matrix_gain and BEQ5_gain in the library's params record.
int matrixField(const Setup& s) {
    return std::string(s.library) == "Ulmar.so" ? 22 : 21;
}
int beq5Field(const Setup& s) {
    return std::string(s.library) == "Ulmar.so" ? 14 : 13;
}
// Ties the literal row numbers above to the real record layouts. A field takes ten bytes, five
// programs of two bytes, so row 22 starts at byte 220. Moving a field stops the build here instead
// of letting the tests change the wrong setting.
static_assert(offsetof(Ulmar_Params, matrix_gain) == 22 * 10 &&
              offsetof(BrannicNR_Params, matrix_gain) == 21 * 10);
static_assert(offsetof(Ulmar_Params, BEQ5_gain) == 14 * 10 &&
              offsetof(BrannicNR_Params, BEQ5_gain) == 13 * 10);

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Setup.
// Without it a failing case would be shown as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Setup& s) {
    return os << s.library << " box " << s.box;
}

class UlmarLibrary : public ::testing::TestWithParam<Setup>,
                     protected vt::test::BoundDriverLibrary<Api> {
protected:
    // The instrument goes in at position 1 and the same ear is selected before Initialize, so the
    // two numbers have to change together. A failed ASSERT here skips the test body, but TearDown
    // still runs.
    void SetUp() override {
        bench().reset();
        ASSERT_TRUE(load(GetParam().library));
        instrument = std::make_shared<UlmarInstrument>(GetParam().kind);
        bench().insert(1, instrument);
        ASSERT_EQ(api->Set_interface_type(GetParam().box), 0);
        ASSERT_EQ(api->Set_RL_channel(1), 0);
        ASSERT_EQ(api->Initialize(), 0);
    }
    void TearDown() override {
        // SetUp may have stopped at load, before there was an api to close. Close comes before the
        // reset, while the instrument is still on the bench.
        if (api) api->Close();
        bench().reset();
    }
    static Bench& bench() { return Bench::instance(); }

    // Held by the fixture as well as handed to the bench, so that a test can compare the
    // instrument's own words with what came through the library.
    std::shared_ptr<UlmarInstrument> instrument;
};

// Follows one edit through its whole path: Read, Get_params, Set_params, Load into the working
// words, Lock into the permanent ones, then a power cycle and a second Read.
TEST_P(UlmarLibrary, ReadLoadAndLockReachTheInstrumentWordForWord) {
    EXPECT_EQ(api->Connected(), 0);
    ASSERT_EQ(api->Read(-1), 0);
    const int matrix = matrixField(GetParam());
    const int beq5 = beq5Field(GetParam());
    I2 params[26][5] = {};
    ASSERT_EQ(api->Get_params(1, params), 0);
    EXPECT_EQ(params[matrix][1], 20);
    // Taken before the first write, as the reference for the words that the edit must leave alone.
    const auto factory = instrument->permanent();

    // 31 differs from the 20 found above, so a Load that did nothing would leave the working and
    // permanent words equal and fail the check below.
    params[matrix][1] = 31;
    params[beq5][0] = 3;
    ASSERT_EQ(api->Set_params(1, params), 0);
    ASSERT_EQ(api->Load(-2), 0);
    {
        auto guard = instrument->lock();
        EXPECT_NE(instrument->working(), instrument->permanent());
        // Word 47 carries the checksum of the page, so a Load that changed the settings without
        // recomputing it fails here.
        EXPECT_EQ(instrument->working()[47], UlmarInstrument::pageChecksum(instrument->working()));
    }
    ASSERT_EQ(api->Lock(), 0);
    {
        auto guard = instrument->lock();
        // All 48 words are compared, the checksum in word 47 included.
        for (std::size_t w = 0; w < 48; ++w)
            EXPECT_EQ(instrument->permanent()[w], instrument->working()[w]) << w;
        // Words 33 to 46 must come through Load and Lock with their first values. Word 38 among
        // them is the one the CF2 test reads as MANF_reserve_2.
        for (std::size_t w = 33; w <= 46; ++w)
            EXPECT_EQ(instrument->permanent()[w], factory[w]) << w;
    }
    instrument->powerCycle();
    ASSERT_EQ(api->Read(-1), 0);
    // A fresh zeroed array, so the 31 and the 3 can only come from the second Read and not from
    // the edited copy.
    I2 again[26][5] = {};
    ASSERT_EQ(api->Get_params(1, again), 0);
    EXPECT_EQ(again[matrix][1], 31);
    EXPECT_EQ(again[beq5][0], 3);
    EXPECT_EQ(api->Audio_on(2), 0);
    EXPECT_EQ(instrument->activeProgram(), 2);
}

INSTANTIATE_TEST_SUITE_P(Boxes, UlmarLibrary,
                         ::testing::Values(Setup{"Ulmar.so", UlmarKind::Ulmar, 0},
                                           Setup{"Ulmar.so", UlmarKind::Ulmar, 3},
                                           Setup{"BrannicNR.so", UlmarKind::BrannicNR, 0},
                                           Setup{"BrannicNR.so", UlmarKind::BrannicNR22, 3}));

// Adds nothing to the fixture. The separate name gives the box 4 cases a suite of their own,
// because a parameterized suite runs all its tests with all the values it is given.
class UlmarOverCF2 : public UlmarLibrary {};

// Over box 4 Detect, Read and Get_config succeed, while Load and Audio_on return 2 and leave the
// instrument as it was.
TEST_P(UlmarOverCF2, ReadsAndDetectsButWritesNothing) {
    Ulmar_Detect_data rec{};
    ASSERT_EQ(api->Detect(&rec), 0);
    EXPECT_EQ(rec.Platform_ID, instrument->platformId());
    ASSERT_EQ(api->Read(-1), 0);
    Ulmar_Config config{};
    ASSERT_EQ(api->Get_config(1, &config), 0);
    // The cast compares bit patterns: a word of 40000 would read as -25536 from a signed 16-bit
    // field.
    EXPECT_EQ(static_cast<std::uint16_t>(config.MANF_reserve_2), instrument->permanent()[38]);
    // Serves as the reference for both pages at the end, so the test also relies on the working
    // and permanent words being equal at the start.
    const auto before = instrument->working();
    I2 params[26][5] = {};
    api->Get_params(1, params);
    // Set_params still returns 0 with this change, as the refusal comes only with Load. The change
    // makes sure that Load has something to write.
    params[matrixField(GetParam())][0] = 3;
    ASSERT_EQ(api->Set_params(1, params), 0);
    EXPECT_EQ(api->Load(-1), 2);
    EXPECT_EQ(api->Lock(), 9)  // veskCMFError
        << "a load that failed leaves nothing whole to burn";
    EXPECT_EQ(api->Audio_on(1), 2);
    EXPECT_EQ(instrument->working(), before);
    EXPECT_EQ(instrument->permanent(), before);
    EXPECT_EQ(instrument->locks(), 0);
}

INSTANTIATE_TEST_SUITE_P(CF2, UlmarOverCF2,
                         ::testing::Values(Setup{"Ulmar.so", UlmarKind::Ulmar, 4},
                                           Setup{"BrannicNR.so", UlmarKind::BrannicNR, 4}));

// The test only needs an address that is not null, so the body stays empty.
void VT_STDCALL onSystemError(std::int32_t) {}

TEST(UlmarCallbacks, SettersHandTheCallbackToTheNoahlinkLibrary) {
    for (const char* library : {"Ulmar.so", "BrannicNR.so"}) {
        // The call log is compared as a whole, so it has to be empty before the library is opened.
        // The expected order is a null callback first and the real one second.
        Bench::instance().reset();
        vt::DynLib lib = vt::DynLib::open(library, vt::test::binDir());
        ASSERT_TRUE(lib.loaded()) << lib.error();
        Api api(lib);
        EXPECT_EQ(api.SetSystemErrorCallback(onSystemError), 0);
        EXPECT_EQ(Bench::instance().calls(Box::Noahlink),
                  (std::vector<std::string>{"_nl_setSystemErrorCallback(null)",
                                            "_nl_setSystemErrorCallback(set)"}));
    }
}

}  // namespace
