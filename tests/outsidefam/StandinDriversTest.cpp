// The stand-ins of the outside chip drivers, loaded as the facade loads them.
#include <gtest/gtest.h>

#include <cstring>

#include "brannic/BrannicApi.h"
#include "chipdriverkit/ChipDriverModel.h"
#include "platform/DynLib.h"
#include "quorthvesk3/Vesk3Api.h"
#include "sorvel/SorvelApi.h"
#include "testsupport/TestSupport.h"
#include "veskdriver/VeskDriverApi.h"

namespace {

using namespace vt::outside;

class StandinDrivers : public ::testing::Test {
protected:
    // Resets the models before loading, since their call logs and failures outlast a test. An
    // ASSERT that fails in SetUp keeps the test body from running, so no test binds from a library
    // that did not load.
    void SetUp() override {
        for (auto* m : {&veskDriver(), &quorthVesk3(), &brannicDriver(), &sorvelDriver()})
            m->reset();
        clearSlots();
        vesk = vt::DynLib::open("VeskDriver.dll", vt::test::binDir());
        vesk3 = vt::DynLib::open("QuorthVesk3.dll", vt::test::binDir());
        brannic = vt::DynLib::open("Brannic.dll", vt::test::binDir());
        sorvel = vt::DynLib::open("Sorvel.dll", vt::test::binDir());
        ASSERT_TRUE(vesk && vesk3 && brannic && sorvel);
    }
    void TearDown() override { clearSlots(); }

    template <class F>
    F bind(const vt::DynLib& lib, const char* name) {
        // Uses EXPECT because ASSERT needs a function that returns void. A missing export is
        // reported by name, but the null pointer still goes back to the caller.
        auto f = lib.get<F>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // Opens the HI-PRO path of a driver and selects an ear.
    void openVesk(std::int16_t side) {
        // The steps follow the order the driver needs: path, initialize, then ear. A failing
        // ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_EQ(bind<VeskApi::set_interface_type>(vesk, "Vesk_set_interface_type")(0), 0);
        ASSERT_EQ(bind<VeskApi::initialize>(vesk, "Vesk_initialize")(), 0);
        ASSERT_EQ(bind<VeskApi::set_RL_channel>(vesk, "Vesk_set_RL_channel")(side), 0);
    }

    vt::DynLib vesk, vesk3, brannic, sorvel;
};

// Records cross the driver boundary as raw bytes, so a changed field type or packing would shift
// what the other side reads. In Sorvel_DataLog, 500 event words of 4 bytes make 2000 of the 2016
// bytes.
TEST_F(StandinDrivers, RecordSizesAreTheDriversLayouts) {
    struct Case {
        const char* record;
        std::size_t size, expected;
    } cases[] = {
        {"Vesk_Params", sizeof(Vesk_Params), 232},
        {"Vesk_Config", sizeof(Vesk_Config), 84},
        {"Vesk_Detect_data", sizeof(Vesk_Detect_data), 32},
        {"Vesk_Target", sizeof(Vesk_Target), 92},
        {"Vesk2_Params", sizeof(Vesk2_Params), 216},
        {"Vesk2_Config", sizeof(Vesk2_Config), 48},
        {"Vesk3_Params", sizeof(Vesk3_Params), 216},
        {"Vesk3_Config", sizeof(Vesk3_Config), 80},
        {"Vesk3_Detect_data", sizeof(Vesk3_Detect_data), 56},
        {"Brannic_Params", sizeof(Brannic_Params), 250},
        {"Brannic_Config", sizeof(Brannic_Config), 100},
        {"Brannic_Detect_data", sizeof(Brannic_Detect_data), 56},
        {"Sorvel_Params", sizeof(Sorvel_Params), 430},
        {"Sorvel_Config", sizeof(Sorvel_Config), 92},
        {"Sorvel_Detect_data", sizeof(Sorvel_Detect_data), 56},
        {"Sorvel_DataLog", sizeof(Sorvel_DataLog), 2016},
    };
    for (const auto& c : cases) EXPECT_EQ(c.size, c.expected) << c.record;
}

TEST_F(StandinDrivers, SameNamedExportsReachOnlyTheirOwnDriver) {
    // Brannic's plain "Read" and the prefixed reads of the others each land in one model.
    bind<BrannicApi::Read>(brannic, "Read")(-1);
    bind<VeskApi::read>(vesk, "Vesk_read")(readAll);
    bind<Vesk3Api::read>(vesk3, "Vesk3_read")(readAll);
    bind<SorvelApi::Read>(sorvel, "Sorvel_Read")(-1);
    EXPECT_EQ(brannicDriver().calls(), (std::vector<DriverCall>{{"Read", {-1}}}));
    EXPECT_EQ(veskDriver().calls(), (std::vector<DriverCall>{{"Vesk_read", {-1}}}));
    EXPECT_EQ(quorthVesk3().callNames(), std::vector<std::string>{"Vesk3_read"});
    EXPECT_EQ(sorvelDriver().callNames(), std::vector<std::string>{"Sorvel_Read"});
}

TEST_F(StandinDrivers, ReadAnswersFromTheInstrumentOfTheSelectedEarOnly) {
    seatInstrument(0, makeVeskInstrument(2));
    seatInstrument(1, makeSorvelInstrument());
    auto read = bind<VeskApi::read>(vesk, "Vesk_read");
    auto getConfig = bind<VeskApi::get_config>(vesk, "Vesk_get_config");
    auto setRL = bind<VeskApi::set_RL_channel>(vesk, "Vesk_set_RL_channel");

    // Asked before openVesk() on purpose: an instrument is seated in ear 0, yet the driver refuses
    // until it is initialized.
    EXPECT_EQ(read(readAll), codeNotInitialized);
    openVesk(0);
    EXPECT_EQ(read(readAll), 0);
    Vesk_Config config{};
    EXPECT_EQ(getConfig(1, &config), 0);
    EXPECT_EQ(config.ManfID, 7);
    EXPECT_EQ(config.number_of_programs, 3);
    // The first argument is the record version, and 1 is the one accepted here.
    EXPECT_EQ(getConfig(2, &config), codeInvalidVersion);

    setRL(1);  // another platform's instrument sits there
    EXPECT_EQ(read(readAll), codeWrongInstrument);
    Vesk_Config right{};
    getConfig(1, &right);
    // Ear 0 was read and holds ManfID 7. The failed read on ear 1 stored nothing, so its record
    // still gives 0.
    EXPECT_EQ(right.ManfID, 0) << "the ears keep separate records";
    seatInstrument(1, nullptr);
    EXPECT_EQ(read(readAll), codeNoInstrument);
    // Ears are 0 and 1, so 2 is the first value past the range.
    EXPECT_EQ(setRL(2), codeBadArgument);
}

TEST_F(StandinDrivers, SimulationAnswersWithoutAnInstrumentAndLeavesRecords) {
    bind<SorvelApi::Set_interface_type>(sorvel, "Sorvel_Set_interface_type")(2);
    bind<SorvelApi::Initialize>(sorvel, "Sorvel_Initialize")();
    Sorvel_Detect_data d{};
    // A mark to recognize: in simulation Detect answers 0 without filling the record, so 77 must
    // still be there afterwards.
    d.Platform_ID = 77;
    EXPECT_EQ(bind<SorvelApi::Detect>(sorvel, "Sorvel_Detect")(&d), 0);
    EXPECT_EQ(d.Platform_ID, 77);
    EXPECT_EQ(bind<SorvelApi::Read>(sorvel, "Sorvel_Read")(-1), 0);
    EXPECT_EQ(bind<SorvelApi::Connected>(sorvel, "Sorvel_Connected")(), 0);
}

TEST_F(StandinDrivers, VeskMuteOnAMutedInstrumentAnswersTwo) {
    seatInstrument(0, makeVeskInstrument(0));
    openVesk(0);
    auto mute = bind<VeskApi::mute>(vesk, "Vesk_mute");
    EXPECT_EQ(mute(), 0);
    // Muting is a state that lasts: the second call finds it already set and answers 2, and after
    // audio_on the next mute answers 0 again.
    EXPECT_EQ(mute(), 2);
    EXPECT_EQ(bind<VeskApi::audio_on>(vesk, "Vesk_audio_on")(), 0);
    EXPECT_EQ(mute(), 0);
}

TEST_F(StandinDrivers, Vesk2RecordsTravelApartFromTheVeskRecords) {
    seatInstrument(0, makeVeskInstrument(5));
    openVesk(0);
    // One Vesk_read serves both record sets. For a platform 5 instrument it fills the Vesk2 set,
    // which gives 20 below, and leaves the Vesk set at 0.
    ASSERT_EQ(bind<VeskApi::read>(vesk, "Vesk_read")(readAll), 0);
    Vesk2_Params p2{};
    ASSERT_EQ(bind<Vesk2Api::get_params>(vesk, "Vesk2_get_params")(1, &p2), 0);
    EXPECT_EQ(p2.Field[Vesk2Field::MatrixGain][0], 20);
    Vesk_Params p{};
    bind<VeskApi::get_params>(vesk, "Vesk_get_params")(1, &p);
    EXPECT_EQ(p.Field[VeskField::MatrixGain][0], 0);

    // Load writes the set the instrument uses.
    p2.Field[Vesk2Field::MatrixGain][1] = 33;
    // Changes just the driver's copy; the instrument gets the value with the load that follows.
    bind<Vesk2Api::set_params>(vesk, "Vesk2_set_params")(1, &p2);
    ASSERT_EQ(bind<VeskApi::load>(vesk, "Vesk_load")(readAll), 0);
    Vesk2_Params stored{};
    // Reads the instrument's stored bytes directly, so the check does not depend on the driver's
    // own get.
    std::memcpy(&stored, instrumentAt(0)->params.data(), sizeof stored);
    EXPECT_EQ(stored.Field[Vesk2Field::MatrixGain][1], 33);
}

TEST_F(StandinDrivers, OnlyQuorthVesk3DetectsAQuorthPlatform6Instrument) {
    seatInstrument(0, makeVesk3Instrument());
    openVesk(0);
    Vesk_Detect_data d{};
    EXPECT_EQ(bind<VeskApi::detect>(vesk, "Vesk_detect")(&d), codeWrongInstrument);

    // Each driver keeps its own state, so opening the Vesk driver did nothing for this one. No ear
    // is selected here, and Detect still finds the instrument in slot 0.
    bind<Vesk3Api::set_interface_type>(vesk3, "Vesk3_set_interface_type")(0);
    bind<Vesk3Api::initialize>(vesk3, "Vesk3_initialize")();
    Vesk3_Detect_data d3{};
    ASSERT_EQ(bind<Vesk3Api::detect>(vesk3, "Vesk3_detect")(&d3), 0);
    EXPECT_EQ(d3.Platform_ID, 6);
    EXPECT_EQ(d3.MANF_ID, 7);
    // The braces make a separate int32 value and would reject a narrowing conversion; EXPECT_EQ
    // then refers to that value and not to the record's field.
    EXPECT_EQ(std::int32_t{d3.Product}, 4660);
}

TEST_F(StandinDrivers, ToldToFailAnswersTheCodeAndStillRecordsTheCall) {
    brannicDriver().failWith("Set_params", 3);
    Brannic_Params p{};
    // A value other than 0, so a record copied despite the failure would show in the driver's
    // first byte.
    p.Field[0][0] = 5;
    EXPECT_EQ(bind<BrannicApi::Set_params>(brannic, "Set_params")(1, &p), 3);
    EXPECT_EQ(brannicDriver().ear(0).params[0][0], 0) << "a failed call changes nothing";
    // The log holds the version argument but not the record pointer, which is why {1} is the
    // entire argument list.
    EXPECT_EQ(brannicDriver().calls(), (std::vector<DriverCall>{{"Set_params", {1}}}));
    brannicDriver().clearFailures();
    EXPECT_EQ(bind<BrannicApi::Set_params>(brannic, "Set_params")(1, &p), 0);
}

// Each driver takes its own platforms. Platform 6 is accepted by the Vesk driver although Vesk3
// serves it too, which lets detection try Vesk2 on it first.
TEST_F(StandinDrivers, PlatformIdsOutsideTheDriversAreRefused) {
    EXPECT_EQ(bind<BrannicApi::Set_platform_id>(brannic, "Set_platform_id")(9), 0);
    EXPECT_EQ(bind<BrannicApi::Set_platform_id>(brannic, "Set_platform_id")(18), codeBadArgument);
    EXPECT_EQ(bind<SorvelApi::Set_platform_id>(sorvel, "Sorvel_Set_platform_id")(10), 0);
    EXPECT_EQ(bind<Vesk3Api::set_platform_id>(vesk3, "Vesk3_set_platform_id")(5), codeBadArgument);
    EXPECT_EQ(bind<VeskApi::set_platform_id>(vesk, "Vesk_set_platform_id")(6), 0);
}

TEST_F(StandinDrivers, SorvelDataLogTonesAndValidationModeReachTheInstrument) {
    seatInstrument(1, makeSorvelInstrument());
    bind<SorvelApi::Set_interface_type>(sorvel, "Sorvel_Set_interface_type")(0);
    bind<SorvelApi::Initialize>(sorvel, "Sorvel_Initialize")();
    bind<SorvelApi::Set_RL_channel>(sorvel, "Sorvel_Set_RL_channel")(1);

    Sorvel_DataLog log{};
    EXPECT_EQ(bind<SorvelApi::Get_DataLog>(sorvel, "Sorvel_Get_DataLog")(3, &log),
              codeInvalidVersion);
    ASSERT_EQ(bind<SorvelApi::Get_DataLog>(sorvel, "Sorvel_Get_DataLog")(1, &log), 0);
    EXPECT_EQ(log.Clock, 1234);
    EXPECT_EQ(log.EventNum, 3);

    auto tone = bind<SorvelApi::PlayTone>(sorvel, "Sorvel_PlayTone");
    EXPECT_EQ(tone(3, 5, 1000), 0);
    // The refused tone must leave no trace: the list checked next holds the first tone alone.
    EXPECT_EQ(tone(8, 5, 1000), codeBadArgument);
    EXPECT_EQ(instrumentAt(1)->tones, (std::vector<ToneRecord>{{3, 5, 1000}}));
    EXPECT_EQ(bind<SorvelApi::SetValidationMode>(sorvel, "Sorvel_SetValidationMode")(1), 0);
    EXPECT_EQ(instrumentAt(1)->validationMode, 1);

    // The log of an ear whose instrument is gone still comes out, with the failure's code.
    seatInstrument(1, nullptr);
    // A fresh zeroed record, so the 1234 below can only come from the copy the driver kept from
    // the earlier read.
    Sorvel_DataLog again{};
    EXPECT_EQ(bind<SorvelApi::Get_DataLog>(sorvel, "Sorvel_Get_DataLog")(1, &again),
              codeNoInstrument);
    EXPECT_EQ(again.Clock, 1234);
}

TEST_F(StandinDrivers, AutoFitFitsTheColumnLastSentAndTheCurveFollowsIt) {
    openVesk(0);
    // Switches to simulation after the opening, so no instrument has to be seated; the ear chosen
    // by openVesk() stays selected.
    bind<VeskApi::set_interface_type>(vesk, "Vesk_set_interface_type")(2);
    Vesk_Params p{};
    // AutoFit works on the column last sent, so a zeroed record goes first as a known start.
    bind<VeskApi::set_params>(vesk, "Vesk_set_params")(1, &p);
    Vesk_Target target{};
    for (float& g : target.sng50) g = 20.0f;
    ASSERT_EQ(bind<VeskApi::AutoFit>(vesk, "Vesk_AutoFit")(0, 0, &target), 0);
    bind<VeskApi::get_params>(vesk, "Vesk_get_params")(1, &p);
    // The gain index counts downward from 47 dB at index 0, so a target of 20 dB gives 47 - 20 =
    // 27.
    EXPECT_EQ(p.Field[VeskField::MatrixGain][0], 27);

    std::int16_t points[65]{};
    ASSERT_EQ(bind<VeskApi::get_IntFR_array>(vesk, "Vesk_get_IntFR_array")(50, points), 0);
    EXPECT_EQ(points[0], 700) << "50 dB in, 20 dB of matrix gain, tenths of dB";

    float curve[65]{};
    bind<Vesk3Api::set_interface_type>(vesk3, "Vesk3_set_interface_type")(2);
    ASSERT_EQ(bind<Vesk3Api::get_FR_array>(vesk3, "Vesk3_get_FR_array")(50, curve), 0);
    // Vesk3 was sent no parameters, so its gain index is 0, meaning 47 dB: 50 + 47 = 97. This
    // export answers in whole dB as floats, whereas the integer curve above uses tenths.
    EXPECT_FLOAT_EQ(curve[10], 97.0f);
}

}  // namespace

namespace {

TEST(OutsideInstruments, SettingsFilesCanNameThem) {
    // The cast gives null both for a name that makes nothing and for an instrument of another
    // kind, so one check covers the two.
    auto made = std::dynamic_pointer_cast<vt::outside::OutsideInstrument>(
        vt::bench::Bench::makeInstrument("SORVEL4"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->driver, "Sorvel");
    Sorvel_Config c{};
    // The instrument keeps its configuration as plain bytes, so it is copied into the typed record
    // before a field is read. The 4 at the end of the name comes back as the major algorithm
    // version.
    std::memcpy(&c, made->config.data(), sizeof c);
    EXPECT_EQ(c.Word[SorvelWord::AlgVerMajor], 4);
    auto vesk5 = std::dynamic_pointer_cast<vt::outside::OutsideInstrument>(
        vt::bench::Bench::makeInstrument("vesk5"));
    ASSERT_NE(vesk5, nullptr);
    EXPECT_EQ(vesk5->recordSet, 1) << "platform 5 keeps the Vesk2 records";
}

}  // namespace
