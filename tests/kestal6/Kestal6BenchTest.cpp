// Kestal6.so, loaded as a caller loads it, against Kestal6 instruments on the simulated bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "Kestal6Codec.h"
#include "Kestal6Fields.h"
#include "bench/Bench.h"
#include "bench/Kestal6Instrument.h"
#include "kestal6/Kestal6Records.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/DriverLibrary.h"
#include "testsupport/TestSupport.h"

using namespace kestal6;  // the records' types, pages and constants

namespace {

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::ForeignDetectInstrument;
using vt::bench::Kestal6Instrument;

// The exports a fitting uses, bound by name.
struct Kestal6Api {
    // The macro takes only the export's name, so each name listed here needs a member spelled the
    // same below.
    explicit Kestal6Api(const vt::DynLib& lib) {
        VT_BIND_EXPORT(InitializeDriver);
        VT_BIND_EXPORT(Close);
        VT_BIND_EXPORT(Set_interface_type);
        VT_BIND_EXPORT(Set_RL_channel);
        VT_BIND_EXPORT(Connected);
        VT_BIND_EXPORT(Detect);
        VT_BIND_EXPORT(Read);
        VT_BIND_EXPORT(Load);
        VT_BIND_EXPORT(Lock);
        VT_BIND_EXPORT(Get_paramsClassic);
        VT_BIND_EXPORT(Set_paramsClassic);
        VT_BIND_EXPORT(Get_config);
        VT_BIND_EXPORT(Set_config);
        VT_BIND_EXPORT(Get_MDA);
        VT_BIND_EXPORT(Set_MDA);
        VT_BIND_EXPORT(Set_active_program);
    }
    // A symbol looked up at run time carries no type, so the compiler can't compare these
    // declarations with the library. Argument types and calling convention have to be kept in step
    // with the exports by hand.
    I2(VT_STDCALL* InitializeDriver)();
    I2(VT_STDCALL* Close)();
    I2(VT_STDCALL* Set_interface_type)(I2);
    I2(VT_STDCALL* Set_RL_channel)(I2);
    I2(VT_STDCALL* Connected)();
    I2(VT_STDCALL* Detect)(Generic_Detect_data*);
    I2(VT_STDCALL* Read)(I2);
    I2(VT_STDCALL* Load)(I2);
    I2(VT_STDCALL* Lock)(I2);
    I2(VT_STDCALL* Get_paramsClassic)(I2, Kestal6_ParamsClassic*);
    I2(VT_STDCALL* Set_paramsClassic)(I2, Kestal6_ParamsClassic*);
    I2(VT_STDCALL* Get_config)(I2, Kestal6_Config*);
    I2(VT_STDCALL* Set_config)(I2, Kestal6_Config*);
    I2(VT_STDCALL* Get_MDA)(I2, I2, Kestal6_MDA*);
    I2(VT_STDCALL* Set_MDA)(I2, const Kestal6_MDA*);
    I2(VT_STDCALL* Set_active_program)(I2);
};

// One parameter set of the suite: type goes to Set_interface_type, and name becomes the ending of
// the test's name.
struct BoxCase {
    const char* name;
    I2 type;
    Box box;
};
// gtest finds this function through the namespace of BoxCase and prints the name in failure
// messages instead of the raw bytes, so the two must stay in the same namespace.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs each test once per box with an instrument in both slots: slot 0 is the left ear, slot 1 the
// right. The bench is one object for the whole process, so it is reset before and after each test
// to keep instruments and faults from leaking into the next one.
class Kestal6OnTheBench : public ::testing::TestWithParam<BoxCase>,
                          protected vt::test::BoundDriverLibrary<Kestal6Api> {
protected:
    void SetUp() override {
        ASSERT_TRUE(load("Kestal6.so"));
        bench().reset();
        left = std::make_shared<Kestal6Instrument>();
        right = std::make_shared<Kestal6Instrument>();
        bench().insert(0, left);
        bench().insert(1, right);
        {
            // The guard is held while the instrument's memory is edited and is released at the end
            // of the block, before the power cycle.
            auto guard = right->lock();
            right->permanent().mda[9][8] = 1234;  // this one carries a pass code
            right->permanent().seal();
        }
        right->powerCycle();
        ASSERT_EQ(api->Set_interface_type(GetParam().type), 0);
        ASSERT_EQ(api->InitializeDriver(), 0);
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp has failed, and api is null if the library did not
        // load.
        if (api) api->Close();
        bench().reset();
    }
    static Bench& bench() { return Bench::instance(); }
    static int count(const Kestal6Instrument& chip, int command) {
        // The list is taken once into a local, because begin and end must belong to the same
        // container.
        const auto c = chip.commands();
        return static_cast<int>(std::count(c.begin(), c.end(), command));
    }

    // The fixture shares ownership with the bench, so a test can still look into an instrument
    // when the bench has let go of it.
    std::shared_ptr<Kestal6Instrument> left;
    std::shared_ptr<Kestal6Instrument> right;
};

// Follows one fitting through all its stages: read, change the records, load, lock, then look into
// the permanent memory and read it back in a new session. The changes are in program 1 of the
// right ear.
TEST_P(Kestal6OnTheBench, FittingReachesThePermanentMemoryOfTheRightEar) {
    ASSERT_EQ(api->Set_RL_channel(1), 0);
    EXPECT_EQ(api->Connected(), 0);
    Generic_Detect_data d{};
    ASSERT_EQ(api->Detect(&d), 0);
    EXPECT_EQ(d.Platform_ID, 20);
    EXPECT_EQ(d.ModelID, 600);
    // The read comes first because the records below are fetched, changed in a few fields and
    // written back whole; the other fields must hold what the instrument has.
    ASSERT_EQ(api->Read(passAll), 0);

    Kestal6_ParamsClassic v{};
    ASSERT_EQ(api->Get_paramsClassic(1, &v), 0);
    v.BEQ4_gain[1] = 13;
    v.matrix_gain[1] = 21;
    v.C5_Ratio[1] = 12;
    ASSERT_EQ(api->Set_paramsClassic(1, &v), 0);
    Kestal6_Config cfg{};
    ASSERT_EQ(api->Get_config(1, &cfg), 0);
    cfg.Mic_Cal = 9;
    ASSERT_EQ(api->Set_config(1, &cfg), 0);
    Kestal6_MDA mda{};
    // The pass code has to be the 1234 that SetUp put into this instrument.
    ASSERT_EQ(api->Get_MDA(1234, 1, &mda), 0);
    mda.ModelID = 611;
    // unpack_mda_row leaves the pass code out of the record, so it is put in again here for the
    // permanent memory to keep it.
    mda.PassCode = 1234;
    mda.MANF_reserve[50] = 5050;
    ASSERT_EQ(api->Set_MDA(1, &mda), 0);

    // Program p lies in rows 2p and 2p + 1. BEQ4_gain and matrix_gain of program 1 are in row 2
    // and C5_Ratio is in row 3; row 10 follows because its checksum covers them. The other eight
    // rows must not be sent.
    const int loadsBefore = count(*right, kestal6::cmdLOADParams);
    ASSERT_EQ(api->Load(loadProgramUpdates), 0);
    EXPECT_EQ(count(*right, kestal6::cmdLOADParams) - loadsBefore, 3)
        << "rows 2, 3 and the checksum row";
    ASSERT_EQ(api->Load(passConfig), 0);
    ASSERT_EQ(api->Load(passMDA), 0);
    // Locking comes after the three loads, since it burns what they have brought to the
    // instrument.
    ASSERT_EQ(api->Lock(passAll), 0);
    EXPECT_EQ(api->Set_active_program(1), 0);
    EXPECT_EQ(right->activeProgram(), 1);
    EXPECT_TRUE(left->commands().empty()) << "the left ear was never addressed";

    right->powerCycle();
    Kestal6_Params stored{};
    {
        auto guard = right->lock();
        // Each row fills only its own fields of the record, so all of them are decoded before a
        // field is compared.
        for (int r = 0; r < kestal6::kParamRows; ++r)
            kestal6::decodeParamsRow(right->permanent().params[static_cast<std::size_t>(r)], r,
                                     stored);
        EXPECT_EQ(right->permanent().params[10][2],
                  kestal6::params_checksum(right->permanent().params));
        // Mic_Cal takes the five bits from bit 5 up, so 9 is stored as 288.
        EXPECT_EQ((right->permanent().config[1] >> 5) & 0x1F, 9);
        EXPECT_EQ(right->permanent().mda[0][3], 611);
        EXPECT_EQ(right->permanent().mda[5][4], 5050);  // reserve word 50: row 5, word 4
        EXPECT_EQ(right->permanent().mda[9][8], 1234);
    }
    EXPECT_EQ(stored.BEQ4_gain[1], 13);
    EXPECT_EQ(stored.matrix_gain[1], 21);
    // The classic record holds the ratio as a code and the native record as a number: code 12 is
    // 2.5. The read at the end has to turn it back into 12.
    EXPECT_FLOAT_EQ(stored.C5_Ratio[1], 2.5f);

    // A fresh driver session reads back what was burnt.
    ASSERT_EQ(api->Close(), 0);
    ASSERT_EQ(api->InitializeDriver(), 0);
    ASSERT_EQ(api->Set_RL_channel(1), 0);
    ASSERT_EQ(api->Read(passParamsAndConfig), 0);
    Kestal6_ParamsClassic back{};
    ASSERT_EQ(api->Get_paramsClassic(1, &back), 0);
    EXPECT_EQ(back.BEQ4_gain[1], 13);
    EXPECT_EQ(back.C5_Ratio[1], 12);
}

TEST_P(Kestal6OnTheBench, FaultSwitchesGiveTheirCodesAndKeepTheRecords) {
    ASSERT_EQ(api->Set_RL_channel(0), 0);
    ASSERT_EQ(api->Read(passAll), 0);
    Kestal6_ParamsClassic before{};
    api->Get_paramsClassic(1, &before);
    {
        auto guard = left->lock();
        // Flips bits 4 to 7 of a word in the second row of program 0, which hold TimeConstants2. A
        // failed read that still let data through would then differ from the record saved above.
        left->working().params[1][3] ^= 0x00F0;  // an instrument that now holds something else
        left->working().seal();
    }
    // call points to a member that is itself a function pointer, so one loop can run Read, Load
    // and Lock.
    struct Case {
        const char* fault;
        vt::bench::Kestal6Faults set;
        I2 (VT_STDCALL* Kestal6Api::*call)(I2);
        I2 page;
        I2 code;
    };
    // Naming a single switch leaves the others at their defaults, so each case has one fault. A
    // missing answer or bad header gives 2; a cleared acknowledgement or wrong checksum gives 6.
    const Case cases[] = {
        {"bad header", {.badHeader = true}, &Kestal6Api::Read, passParams, 2},
        {"cleared acknowledgement", {.clearedAck = true}, &Kestal6Api::Lock, passParams, 6},
        {"checksum off by one", {.checksumOffByOne = true}, &Kestal6Api::Read, passParams, 6},
        {"no answer", {.noAnswer = true}, &Kestal6Api::Read, passParams, 2},
        {"no answer on load", {.noAnswer = true}, &Kestal6Api::Load, passConfig, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        {
            auto guard = left->lock();
            left->faults() = c.set;
        }
        // The parentheses are needed because a call binds tighter than ->*, and get() because
        // smart pointers have no ->* of their own.
        EXPECT_EQ((api.get()->*c.call)(c.page), c.code);
        Kestal6_ParamsClassic after{};
        api->Get_paramsClassic(1, &after);
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    }
    auto guard = left->lock();
    // The switches are cleared so that the Close in TearDown meets an instrument without faults.
    left->faults() = {};
}

TEST_P(Kestal6OnTheBench, ForeignPlatformIsReportedWithItsDetectPages) {
    // Takes the place of the left instrument. In the first page word 0 is the manufacturer, the
    // high byte of word 1 the major version and word 2 the platform. The following pages count up
    // from 1, so MANF_reserve_10, numbered from 0, is 11.
    bench().insert(
        0, std::make_shared<ForeignDetectInstrument>(
               87, std::vector<std::array<std::uint16_t, 4>>{{0x0021, 0x0302, 0x0008, 0x0011},
                                                             {0x0001, 0x0002, 0x0003, 0x0004},
                                                             {5, 6, 7, 8},
                                                             {9, 10, 11, 0}}));
    ASSERT_EQ(api->Set_RL_channel(0), 0);
    // Chip 87 is a known platform but not this driver's, so Connected answers neither 0 nor the 2
    // of an empty slot, and Detect still succeeds.
    EXPECT_EQ(api->Connected(), 10);
    Generic_Detect_data d{};
    EXPECT_EQ(api->Detect(&d), 0);
    EXPECT_EQ(d.Platform_ID, 8);
    EXPECT_EQ(d.MANF_ID, 0x21);
    EXPECT_EQ(d.AlgVer_Major, 3);
    EXPECT_EQ(d.MANF_reserve_10, 11);
}

TEST_P(Kestal6OnTheBench, EmptySlotAnswersNoInstrument) {
    bench().remove(0);
    ASSERT_EQ(api->Set_RL_channel(0), 0);
    EXPECT_EQ(api->Connected(), 2);
    Generic_Detect_data d{};
    EXPECT_EQ(api->Detect(&d), 2);
}

// The last argument names the tests after the box. gtest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Boxes, Kestal6OnTheBench,
                         ::testing::Values(BoxCase{"HiPro", 0, Box::Hipro},
                                           BoxCase{"Noahlink", 3, Box::Noahlink}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kestal6OnNoahlink, ShortFramesForConnectedAndMuteFullFramesOtherwise) {
    auto lib = vt::DynLib::open("Kestal6.so", vt::test::binDir());
    ASSERT_TRUE(lib.loaded()) << lib.error();
    Kestal6Api api(lib);
    // Mute is not among the members of Kestal6Api, so it is looked up here.
    auto mute = lib.get<I2(VT_STDCALL*)()>("Mute");
    Bench::instance().reset();
    Bench::instance().insert(1, std::make_shared<Kestal6Instrument>());
    ASSERT_EQ(api.Set_interface_type(3), 0);
    ASSERT_EQ(api.InitializeDriver(), 0);
    ASSERT_EQ(api.Set_RL_channel(1), 0);
    // Drops the calls made while starting up, so that the list compared below holds just the three
    // operations.
    Bench::instance().clearCalls();
    EXPECT_EQ(api.Connected(), 0);
    EXPECT_EQ(mute(), 0);
    EXPECT_EQ(api.Read(passConfig), 0);
    // A full frame is 16 header bits and ten words of 16 bits, 176 in all; the short one is the
    // header alone.
    EXPECT_EQ(Bench::instance().calls(Box::Noahlink),
              (std::vector<std::string>{"_nl_readwrite(1,16,0)", "_nl_readwrite(1,16,0)",
                                        "_nl_readwrite(1,176,0)"}));
    // The driver is closed while the instrument is still on the bench, and before lib goes out of
    // scope at the end of the test.
    api.Close();
    Bench::instance().reset();
}

}  // namespace
