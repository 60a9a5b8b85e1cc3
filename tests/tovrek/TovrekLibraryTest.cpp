// Tovrek.so loaded as a caller loads it, against Tovrek instruments on the bench.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "bench/Bench.h"
#include "bench/TovrekInstrument.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/DriverLibrary.h"
#include "testsupport/TestSupport.h"
#include "tovrek/TovrekRecords.h"

using namespace tovrek;
using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::TovrekInstrument;
using vt::bench::TovrekPage;

namespace {

// Calls the exports of Tovrek.so through function pointers, as a program that loads the library
// would, and checks the effect on bench instruments. TovrekApi binds the exports once in its
// constructor; the fixture loads the library, resets the bench and fills both slots, and open()
// then chooses box type and ear and initializes. The tests go through the box types in turn: full
// read, load and lock, a box that can only read, simulation without an instrument, and the handing
// on of error callbacks.
struct TovrekApi {
    explicit TovrekApi(const vt::DynLib& lib) {
        VT_BIND_EXPORT(Tovrek_Initialize);
        VT_BIND_EXPORT(Tovrek_Set_interface_type);
        VT_BIND_EXPORT(Tovrek_Set_RL_channel);
        VT_BIND_EXPORT(Tovrek_Connected);
        VT_BIND_EXPORT(Tovrek_Detect);
        VT_BIND_EXPORT(Tovrek_Read);
        VT_BIND_EXPORT(Tovrek_Load);
        VT_BIND_EXPORT(Tovrek_Lock);
        VT_BIND_EXPORT(Tovrek_Audio_on);
        VT_BIND_EXPORT(Tovrek_Get_params);
        VT_BIND_EXPORT(Tovrek_Set_params);
        VT_BIND_EXPORT(Tovrek_Get_config);
        VT_BIND_EXPORT(Tovrek_PlayTone);
        VT_BIND_EXPORT(Tovrek_GetVC_Start);
        VT_BIND_EXPORT(Tovrek_Get_IntFR_array);
        VT_BIND_EXPORT(SetSystemErrorCallback);
        VT_BIND_EXPORT(SetChannelErrorCallback);
    }
    // Each member carries the exact name of its export, because the binding macro uses it as the
    // lookup string. A lookup by name cannot check the signature, so these types must be kept
    // equal to the library's by hand.
    I2(VT_STDCALL* Tovrek_Initialize)();
    I2(VT_STDCALL* Tovrek_Set_interface_type)(I2);
    I2(VT_STDCALL* Tovrek_Set_RL_channel)(I2);
    I2(VT_STDCALL* Tovrek_Connected)();
    I2(VT_STDCALL* Tovrek_Detect)(Tovrek_Detect_data*);
    I2(VT_STDCALL* Tovrek_Read)(I2);
    I2(VT_STDCALL* Tovrek_Load)(I2);
    I2(VT_STDCALL* Tovrek_Lock)();
    I2(VT_STDCALL* Tovrek_Audio_on)();
    I2(VT_STDCALL* Tovrek_Get_params)(I2, Tovrek_Params*);
    I2(VT_STDCALL* Tovrek_Set_params)(I2, const Tovrek_Params*);
    I2(VT_STDCALL* Tovrek_Get_config)(I2, Tovrek_Config*);
    I2(VT_STDCALL* Tovrek_PlayTone)(I2, I2, I2);
    I2(VT_STDCALL* Tovrek_GetVC_Start)(I2*);
    I2(VT_STDCALL* Tovrek_Get_IntFR_array)(I2, Tovrek_Response_Int*);
    std::int32_t(VT_STDCALL* SetSystemErrorCallback)(void(VT_STDCALL*)(std::int32_t));
    std::int32_t(VT_STDCALL* SetChannelErrorCallback)(void(VT_STDCALL*)(std::int32_t));
};

class TovrekLibrary : public ::testing::Test, protected vt::test::BoundDriverLibrary<TovrekApi> {
protected:
    void SetUp() override {
        // api is created only by a successful load, so nothing may use it before this line.
        ASSERT_TRUE(load("Tovrek.so"));
        // The bench is one object shared by all tests; without the reset, instruments and recorded
        // calls of an earlier test would remain.
        Bench::instance().reset();
        Bench::instance().insert(0, left);
        Bench::instance().insert(1, right);
    }
    // The order counts: Initialize opens the box for the type and ear chosen before it, and a
    // change of type closes the box again.
    void open(I2 type, I2 ear) {
        ASSERT_EQ(api->Tovrek_Set_interface_type(type), 0);
        ASSERT_EQ(api->Tovrek_Set_RL_channel(ear), 0);
        ASSERT_EQ(api->Tovrek_Initialize(), 0);
    }
    // Words of `now` that differ from `before` (rows 0..12).
    static std::set<int> changed(const TovrekPage& before, const TovrekPage& now) {
        std::set<int> words;
        for (int i = 0; i < 52; ++i) {
            if (before[static_cast<std::size_t>(i)] != now[static_cast<std::size_t>(i)])
                words.insert(i);
        }
        return words;
    }

    std::shared_ptr<TovrekInstrument> left = std::make_shared<TovrekInstrument>();
    std::shared_ptr<TovrekInstrument> right = std::make_shared<TovrekInstrument>();
};

TEST_F(TovrekLibrary, ReadLoadAndLockOverHiproAndNoahlink) {
    for (I2 type : {I2{0}, I2{3}}) {
        for (I2 ear : {I2{0}, I2{1}}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " ear " << ear);
            auto& target = ear == 0 ? left : right;
            auto& other = ear == 0 ? right : left;
            open(type, ear);
            // Both pages are copied before the driver does anything, so the comparisons below
            // cover the read as well as the load and the lock.
            const TovrekPage before = target->working();
            const TovrekPage otherBefore = other->working();
            ASSERT_EQ(api->Tovrek_Read(readAll), 0);
            Tovrek_Config c{};
            ASSERT_EQ(api->Tovrek_Get_config(1, &c), 0);
            EXPECT_EQ(c.Mic_Cal, TovrekInstrument::kMicCal);
            Tovrek_Params p{};
            ASSERT_EQ(api->Tovrek_Get_params(1, &p), 0);
            // The instruments stay in place through all rounds, so each ear's gain rises by 3 in
            // the round of type 0 and by 6 more in that of type 3. Adding to the value just read
            // makes word 1 differ every time.
            p.BEQ1_gain[0] = static_cast<I2>(p.BEQ1_gain[0] + 3 + type);  // word 1
            ASSERT_EQ(api->Tovrek_Set_params(1, &p), 0);
            ASSERT_EQ(api->Tovrek_Load(loadAll), 0);
            ASSERT_EQ(api->Tovrek_Lock(), 0);
            // Word 1 holds the gain and word 51 the checksum; any other number in the set would
            // mean that a value was altered on its way through the records.
            EXPECT_EQ(changed(before, target->working()), (std::set<int>{1, 51}));
            EXPECT_EQ(changed(target->working(), target->permanent()), std::set<int>{})
                << "the lock burns the page";
            // Program 0's gain sits in the low five bits; the rest of the word belongs to other
            // values.
            EXPECT_EQ(target->working()[1] & 0x1F, p.BEQ1_gain[0]);
            EXPECT_EQ(other->working(), otherBefore);
        }
    }
}

TEST_F(TovrekLibrary, CF2ReadsAndDetectsButWritesNothing) {
    // Ear 1 is the right one, so the checks below look at that instrument.
    open(4, 1);
    Tovrek_Detect_data d{};
    ASSERT_EQ(api->Tovrek_Detect(&d), 0);
    EXPECT_EQ(d.Platform_ID, 7);
    EXPECT_EQ(d.reserved2, TovrekInstrument::kReserved2);
    ASSERT_EQ(api->Tovrek_Read(readAll), 0);
    Tovrek_Config c{};
    ASSERT_EQ(api->Tovrek_Get_config(1, &c), 0);
    EXPECT_EQ(c.Dir_Spacing, TovrekInstrument::kDirSpacing);
    const TovrekPage working = right->working();
    const TovrekPage permanent = right->permanent();
    // Over this box reading works, but a load is answered with 2 and leaves the working page as it
    // was.
    EXPECT_EQ(api->Tovrek_Load(loadAll), 2);
    EXPECT_EQ(api->Tovrek_Lock(), 9)  // veskCMFError
        << "a load that failed leaves nothing whole to burn";
    EXPECT_EQ(api->Tovrek_Audio_on(), 2);
    EXPECT_EQ(right->working(), working);
    EXPECT_EQ(right->permanent(), permanent);
    // -1 shows that no audio-on has reached the instrument.
    EXPECT_EQ(right->activeProgram(), -1);
}

TEST_F(TovrekLibrary, SimulationAnswersWithoutAnInstrument) {
    open(2, 0);
    EXPECT_EQ(api->Tovrek_Connected(), 0);
    Tovrek_Detect_data d{};
    // A marker: Detect answers 0 in simulation without filling the record, so success does not
    // mean there is data in it.
    d.MANF_ID = 33;
    EXPECT_EQ(api->Tovrek_Detect(&d), 0);
    EXPECT_EQ(d.MANF_ID, 33) << "the caller's record is left as it was";
    EXPECT_EQ(api->Tovrek_Read(readAll), 0);
    EXPECT_EQ(api->Tovrek_Load(loadAll), 0);
    // These two cannot be simulated and answer 2 and 3, the same codes a silent instrument gives.
    EXPECT_EQ(api->Tovrek_PlayTone(1, 1, 1), 2);
    I2 start = 5;
    EXPECT_EQ(api->Tovrek_GetVC_Start(&start), 3);
    Tovrek_Response_Int fr{};
    // The response is worked out without the instrument, whose command list is still empty at the
    // end.
    EXPECT_EQ(api->Tovrek_Get_IntFR_array(60, &fr), 0);
    EXPECT_GT(fr.element[30], 0);
    EXPECT_TRUE(left->commands().empty());
}

// Never needs to run; it only gives the setters an address that is not null, with the calling
// convention they expect.
void VT_STDCALL onError(std::int32_t) {}

// No box is opened first, so the setters must work on a freshly loaded library. The whole call
// list is compared, which fixes the order too: each setter passes null first and then the new
// callback.
TEST_F(TovrekLibrary, CallbackSettersClearThenHandOnToNoahlink) {
    EXPECT_EQ(api->SetSystemErrorCallback(onError), 0);
    EXPECT_EQ(api->SetChannelErrorCallback(onError), 0);
    EXPECT_EQ(Bench::instance().calls(Box::Noahlink),
              (std::vector<std::string>{
                  "_nl_setSystemErrorCallback(null)", "_nl_setSystemErrorCallback(set)",
                  "_nl_setChannelErrorCallback(null)", "_nl_setChannelErrorCallback(set)"}));
}

}  // namespace
