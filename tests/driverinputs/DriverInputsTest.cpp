// Values a driver cannot carry to the instrument, or cannot compute with, are refused at the
// export with veskBadArgument and change nothing: records, fits, curves and the instrument.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "bench/Kestal4Instrument.h"
#include "bench/Kestal8Instrument.h"
#include "bench/TovrekInstrument.h"
#include "bench/UlmarInstrument.h"
#include "brannicnr/BrannicNRRecords.h"
#include "kestal8/Kestal8Records.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/TestSupport.h"
#include "tovrek/TovrekRecords.h"
#include "ulmar/UlmarRecords.h"

namespace {

using I2 = std::int16_t;
using Record = std::vector<std::byte>;
using RecordCall = I2(VT_STDCALL*)(I2, void*);

// Code expected for a refused value; the case tables below write it as a plain 3.
constexpr I2 veskBadArgument = 3;

// Reports a failed load with EXPECT, since the ASSERT macros return without a value and cannot
// stand in a function that returns the library.
vt::DynLib open(const char* library) {
    vt::DynLib lib = vt::DynLib::open(library, vt::test::binDir());
    EXPECT_TRUE(lib.loaded()) << library << ": " << lib.error();
    return lib;
}

// ---- records -------------------------------------------------------------------------------

// One value written into a record at a byte offset, as the 16- or 32-bit word there.
struct Poke {
    std::size_t offset;
    std::int32_t value;
    // Two bytes suit the I2 fields; the manufacturer words give 4.
    int width = 2;
};

// One row of the setter test. Records are handled as raw bytes, so a size and two export names are
// enough to run different structs through the same loop.
struct SetterCase {
    const char* what;
    const char* library;
    const char* getter;
    const char* setter;
    std::size_t size;
    Poke poke;
    I2 code;  // 3: refused, 0: taken
};

// Changes just the bytes of one field, so a refusal can be put down to that value. memcpy is used
// because the buffer holds plain bytes and the offset is known only at run time.
void poke(Record& r, const Poke& p) {
    if (p.width == 2) {
        const auto v = static_cast<I2>(p.value);
        std::memcpy(r.data() + p.offset, &v, 2);
    } else {
        std::memcpy(r.data() + p.offset, &p.value, 4);
    }
}

// Element `program` of a per-program field of five I2.
constexpr std::size_t at(std::size_t field, int program) {
    // An I2 takes two bytes, so program 4 lies 8 bytes past the start of the field.
    return field + 2 * static_cast<std::size_t>(program);
}

// Reads a record, changes one field, hands the whole record back and reads it again. A refusal
// must leave the stored record equal to the first reading in full, not only in the changed field.
TEST(DriverInputs, SettersRefuseWholeRecordsHoldingAValueTheirFieldCannotCarry) {
    // The rows hold both sides of a limit: matrix gain 47 is taken, 48 and 99 are refused. The
    // codes named for -1 are its low bits: 31 in five bits, 15 in four, 7 in three. reserved4
    // takes -1 because the field carries 16 bits, so no bit is lost.
    const SetterCase cases[] = {
        // Each would have gone out cut to its field: an extreme step, hidden by the read-back.
        {"matrix gain -1, sent as the loudest step",
         "Ulmar.so",
         "Get_params",
         "Set_params",
         sizeof(Ulmar_Params),
         {at(offsetof(Ulmar_Params, matrix_gain), 0), -1},
         3},
        {"MPO -1, sent as the highest limit",
         "Ulmar.so",
         "Get_params",
         "Set_params",
         sizeof(Ulmar_Params),
         {at(offsetof(Ulmar_Params, MPO_level), 1), -1},
         3},
        {"program 4 MPO 99",
         "Ulmar.so",
         "Get_params",
         "Set_params",
         sizeof(Ulmar_Params),
         {at(offsetof(Ulmar_Params, MPO_level), 4), 99},
         3},
        {"program 4 matrix gain 99",
         "Ulmar.so",
         "Get_params",
         "Set_params",
         sizeof(Ulmar_Params),
         {at(offsetof(Ulmar_Params, matrix_gain), 4), 99},
         3},
        {"program 4 matrix gain 47 is taken",
         "Ulmar.so",
         "Get_params",
         "Set_params",
         sizeof(Ulmar_Params),
         {at(offsetof(Ulmar_Params, matrix_gain), 4), 47},
         0},
        {"volume range -1",
         "Ulmar.so",
         "Get_config",
         "Set_config",
         sizeof(Ulmar_Config),
         {offsetof(Ulmar_Config, VC_Range), -1},
         3},
        {"manufacturer word -1",
         "Ulmar.so",
         "Get_config",
         "Set_config",
         sizeof(Ulmar_Config),
         {offsetof(Ulmar_Config, MANF_reserve_3), -1, 4},
         3},
        {"BrannicNR low-band ratio -2",
         "BrannicNR.so",
         "Get_params",
         "Set_params",
         sizeof(BrannicNR_Params),
         {at(offsetof(BrannicNR_Params, CRL), 1), -2},
         3},
        {"BrannicNR program 4 matrix gain 48",
         "BrannicNR.so",
         "Get_params",
         "Set_params",
         sizeof(BrannicNR_Params),
         {at(offsetof(BrannicNR_Params, matrix_gain), 4), 48},
         3},
        {"Tovrek band gain -1, sent as code 31",
         "Tovrek.so",
         "Tovrek_Get_params",
         "Tovrek_Set_params",
         sizeof(Tovrek_Params),
         {at(offsetof(Tovrek_Params, BEQ1_gain), 0), -1},
         3},
        {"Tovrek MPO -1, sent as code 15",
         "Tovrek.so",
         "Tovrek_Get_params",
         "Tovrek_Set_params",
         sizeof(Tovrek_Params),
         {at(offsetof(Tovrek_Params, MPO_level), 0), -1},
         3},
        {"Tovrek threshold -1, sent as 7",
         "Tovrek.so",
         "Tovrek_Get_params",
         "Tovrek_Set_params",
         sizeof(Tovrek_Params),
         {at(offsetof(Tovrek_Params, CA_threshold), 2), -1},
         3},
        {"Tovrek matrix gain -20, sent as 28",
         "Tovrek.so",
         "Tovrek_Get_params",
         "Tovrek_Set_params",
         sizeof(Tovrek_Params),
         {at(offsetof(Tovrek_Params, matrix_gain), 3), -20},
         3},
        {"Tovrek MANF_ID -1",
         "Tovrek.so",
         "Tovrek_Get_config",
         "Tovrek_Set_config",
         sizeof(Tovrek_Config),
         {offsetof(Tovrek_Config, MANF_ID), -1},
         3},
        {"Tovrek manufacturer word -1",
         "Tovrek.so",
         "Tovrek_Get_config",
         "Tovrek_Set_config",
         sizeof(Tovrek_Config),
         {offsetof(Tovrek_Config, MANF_reserve_2), -1, 4},
         3},
        {"Tovrek whole 16-bit word with its top bit set is taken",
         "Tovrek.so",
         "Tovrek_Get_config",
         "Tovrek_Set_config",
         sizeof(Tovrek_Config),
         {offsetof(Tovrek_Config, reserved4), -1},
         0},
        {"Kestal8 band gain -5",
         "Kestal8.so",
         "Get_params",
         "Set_params",
         sizeof(Kestal8_Params),
         {at(offsetof(Kestal8_Params, BEQ3_gain), 4), -5},
         3},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.what);
        vt::DynLib lib = open(c.library);
        auto get = lib.get<RecordCall>(c.getter);
        auto set = lib.get<RecordCall>(c.setter);
        // Without both exports the calls below would go through a null pointer, so the test ends
        // here.
        ASSERT_TRUE(get && set);
        Record before(c.size);
        ASSERT_EQ(get(1, before.data()), 0);
        // Works on a copy, because the first reading is needed twice more: for the comparison and
        // to put the record back at the end of the round. Without that last set, a taken value
        // could reach a later row for the same library.
        Record in = before;
        poke(in, c.poke);
        EXPECT_EQ(set(1, in.data()), c.code);
        Record now(c.size);
        ASSERT_EQ(get(1, now.data()), 0);
        if (c.code != 0) {
            EXPECT_EQ(now, before) << "nothing stored";
        } else {
            // Two bytes are enough here, as both rows with code 0 change an I2 field.
            EXPECT_EQ(std::memcmp(now.data() + c.poke.offset, in.data() + c.poke.offset, 2), 0)
                << "stored";
        }
        set(1, before.data());
    }
}

// ---- beeps ---------------------------------------------------------------------------------

// A driver library over the simulated HI-PRO with an instrument in the left slot.
struct OnHipro {
    // Opens the library, puts the instrument in slot 0 and initializes the driver; the destructor
    // closes it again. The instrument has to be in its slot before the initialize export runs.
    // That export's name is passed whole, because it is Initialize in some libraries and
    // InitializeDriver in others, while the other names are built from the prefix.
    OnHipro(const char* library, std::shared_ptr<vt::bench::Instrument> instrument,
            const std::string& prefix, const char* initialize)
        : lib(open(library)) {
        // The bench is a single shared instance, so whatever an earlier test left in it is cleared
        // first.
        vt::bench::Bench::instance().reset();
        vt::bench::Bench::instance().insert(0, std::move(instrument));
        // Interface 0 is the HI-PRO; the model tests further down choose 2, the simulation.
        EXPECT_EQ(call1((prefix + "Set_interface_type").c_str(), 0), 0);
        EXPECT_EQ(call1((prefix + "Set_RL_channel").c_str(), 0), 0);
        EXPECT_EQ(lib.get<I2(VT_STDCALL*)()>(initialize)(), 0);
        close = prefix + "Close";
    }
    ~OnHipro() {
        // The destructor body runs before the members are destroyed, so the library is still
        // loaded when its close export is called. The test for null covers a library without that
        // export.
        if (auto f = lib.get<I2(VT_STDCALL*)()>(close.c_str())) f();
        vt::bench::Bench::instance().reset();
    }
    // Calls the pointer at once, so the name must be an export that takes one I2 and returns one.
    I2 call1(const char* name, I2 a) { return lib.get<I2(VT_STDCALL*)(I2)>(name)(a); }

    vt::DynLib lib;
    std::string close;
};

// Runs the same counts through four drivers. Each must refuse those outside 0 to 255 without the
// instrument hearing a tone, then pass on a valid one.
TEST(DriverInputs, BeepCountsOutsideTheToneFieldAreRefusedAndNothingSounds) {
    struct Case {
        const char* what;
        const char* library;
        const char* prefix;
        const char* initialize;
        // make and beeps belong together: beeps casts the base reference down to the type that
        // make created, without a check. A row that mixes two types would have undefined
        // behaviour.
        std::function<std::shared_ptr<vt::bench::Instrument>()> make;
        std::function<int(vt::bench::Instrument&)> beeps;
    };
    const Case drivers[] = {
        {"Ulmar", "Ulmar.so", "", "Initialize",
         [] { return std::make_shared<vt::bench::UlmarInstrument>(); },
         [](vt::bench::Instrument& i) {
             return static_cast<vt::bench::UlmarInstrument&>(i).beeps();
         }},
        {"BrannicNR", "BrannicNR.so", "", "Initialize",
         [] {
             // The BrannicNR driver talks to the Ulmar instrument class, set to its BrannicNR
             // kind, so its counter is read through the same cast.
             return std::make_shared<vt::bench::UlmarInstrument>(vt::bench::UlmarKind::BrannicNR);
         },
         [](vt::bench::Instrument& i) {
             return static_cast<vt::bench::UlmarInstrument&>(i).beeps();
         }},
        {"Tovrek", "Tovrek.so", "Tovrek_", "Tovrek_Initialize",
         [] { return std::make_shared<vt::bench::TovrekInstrument>(); },
         [](vt::bench::Instrument& i) {
             return static_cast<vt::bench::TovrekInstrument&>(i).beeps();
         }},
        {"Kestal4", "Kestal4.so", "", "InitializeDriver",
         [] { return std::make_shared<vt::bench::Kestal4Instrument>(); },
         [](vt::bench::Instrument& i) {
             return static_cast<vt::bench::Kestal4Instrument&>(i).beeps();
         }},
    };
    for (const Case& d : drivers) {
        SCOPED_TRACE(d.what);
        // The bench gets a copy of this pointer, so the test can go on reading the beep counter of
        // the instrument in the slot.
        auto instrument = d.make();
        OnHipro on(d.library, instrument, d.prefix, d.initialize);
        const std::string tone = std::string(d.prefix) + "TestTone";
        // -1 would have gone out as 255 beeps, 300 as 44.
        for (I2 beeps : {I2{-1}, I2{256}, I2{300}, I2{32767}}) {
            // 256 is the first count past eight bits and would have gone out as 0, 32767 as 255.
            EXPECT_EQ(on.call1(tone.c_str(), beeps), veskBadArgument) << beeps;
        }
        EXPECT_EQ(d.beeps(*instrument), 0) << "nothing sent";
        // A count of 3 must arrive as 3. This shows that the zero above comes from the refusals
        // and not from a driver that reaches no instrument.
        EXPECT_EQ(on.call1(tone.c_str(), 3), 0);
        EXPECT_EQ(d.beeps(*instrument), 3);
    }
}

// The refused calls have to come first: the instrument reports -1, -1, -1 only until a prompt
// reaches it, and an accepted call replaces that for good in this test.
TEST(DriverInputs, PromptBeepsWithoutAPromptOrBeyondTheToneFieldAreRefused) {
    auto instrument = std::make_shared<vt::bench::Kestal8Instrument>();
    OnHipro on("Kestal8.so", instrument, "", "InitializeDriver");
    auto prompt = on.lib.get<I2(VT_STDCALL*)(I2, I2, I2)>("TestPrompt");
    ASSERT_NE(prompt, nullptr);
    struct Case {
        I2 beeps, p1, p2, code;
    };
    // -1 without a prompt would have asked for 65535 beeps; 32767 holds the caller 4.5 hours.
    for (const Case c : {Case{-1, 0, 0, 3}, Case{32767, 0, 0, 3}, Case{256, 1, 1, 3}}) {
        EXPECT_EQ(prompt(c.beeps, c.p1, c.p2), c.code) << c.beeps;
        EXPECT_EQ(instrument->prompt(), (std::array<int, 3>{-1, -1, -1})) << "nothing sent";
    }
    // The same -1 that is refused with prompts 0 and 0 is taken with prompts 2 and 3, and reaches
    // the instrument unchanged. A check on the count alone would therefore be wrong.
    for (const Case c : {Case{3, 0, 0, 0}, Case{-1, 2, 3, 0}}) {
        EXPECT_EQ(prompt(c.beeps, c.p1, c.p2), c.code) << c.beeps;
        EXPECT_EQ(instrument->prompt(), (std::array<int, 3>{c.beeps, c.p1, c.p2}));
    }
}

// ---- curves the model cannot compute with ----------------------------------------------------

struct ModelCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    const char* library;
    // Put before the names given to fn, so that "Initialize" turns into Tovrek_Initialize for
    // Tovrek.
    const char* prefix;
    std::size_t paramsSize, configSize;
};
const ModelCase kModels[] = {
    {"Ulmar", "Ulmar.so", "", sizeof(Ulmar_Params), sizeof(Ulmar_Config)},
    {"BrannicNR", "BrannicNR.so", "", sizeof(BrannicNR_Params), sizeof(BrannicNR_Config)},
    {"Tovrek", "Tovrek.so", "Tovrek_", sizeof(Tovrek_Params), sizeof(Tovrek_Config)},
};

// Runs each test once per row of kModels, on the driver's own simulation and without a bench
// instrument. A failed ASSERT in SetUp keeps the test body from running.
class ModelInputs : public ::testing::TestWithParam<ModelCase> {
protected:
    void SetUp() override {
        lib = open(GetParam().library);
        ASSERT_EQ(fn<I2(VT_STDCALL*)(I2)>("Set_interface_type")(2), 0);  // simulation
        ASSERT_EQ(fn<I2(VT_STDCALL*)()>("Initialize")(), 0);
    }
    template <class F>
    F fn(const char* name) {
        // F is the complete pointer type with its calling convention; nothing checks it against
        // the export, so it must match the real signature. A missing name is reported, and the
        // null pointer is still returned to the caller.
        F f = lib.get<F>((std::string(GetParam().prefix) + name).c_str());
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Returns the record as raw bytes, so two readings can be compared whole with ==.
    Record record(const char* getter, std::size_t size) {
        Record r(size);
        EXPECT_EQ(fn<RecordCall>(getter)(1, r.data()), 0);
        return r;
    }
    I2 autofit(const Ulmar_Target& target) {
        return fn<I2(VT_STDCALL*)(I2, I2, const Ulmar_Target*)>("AutoFit")(1, 0, &target);
    }
    // A finite target that the drivers do fit. Tests spoil a single value of it, which leaves that
    // value as the one reason for a refusal.
    static Ulmar_Target target() {
        Ulmar_Target t{};
        for (int i = 0; i < 11; ++i) {
            t.sng50[i] = 25.0f;
            t.sng80[i] = 15.0f;
        }
        t.MPO = 110;
        return t;
    }

    vt::DynLib lib;
};

// Set_mic_response takes the curve with its NaN, so the refusal has to come from the fit. Program
// 2 is chosen beforehand to show that a refused fit leaves the active program alone, besides the
// two records.
TEST_P(ModelInputs, AFitOverACurveHoldingNaNAnswersACodeAndChangesNothing) {
    ASSERT_EQ(fn<I2(VT_STDCALL*)(I2)>("SetProgram")(2), 0);
    std::vector<float> curve(65, 0.0f);
    // One bad point out of 65 must be enough.
    curve[30] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(fn<I2(VT_STDCALL*)(const float*)>("Set_mic_response")(curve.data()), 0);
    const Record params = record("Get_params", GetParam().paramsSize);
    const Record config = record("Get_config", GetParam().configSize);
    // The fit would have cast a NaN to a step and left the output limit at its highest.
    EXPECT_EQ(autofit(target()), veskBadArgument);
    EXPECT_EQ(record("Get_params", GetParam().paramsSize), params);
    EXPECT_EQ(record("Get_config", GetParam().configSize), config);
    // Starts at -1, so a call that writes nothing cannot pass for program 2.
    I2 program = -1;
    fn<I2(VT_STDCALL*)(I2*)>("Get_active_program")(&program);
    EXPECT_EQ(program, 2);
}

// Infinity is refused as well as NaN, and both target curves are covered.
TEST_P(ModelInputs, ATargetHoldingNaNIsRefused) {
    const Record params = record("Get_params", GetParam().paramsSize);
    Ulmar_Target t = target();
    t.sng80[4] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(autofit(t), veskBadArgument);
    // Starts again from a good target; otherwise the infinity left in sng80 would explain the
    // second refusal too.
    t = target();
    t.sng50[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(autofit(t), veskBadArgument);
    // Compared before the good fit below, which is free to change the parameters.
    EXPECT_EQ(record("Get_params", GetParam().paramsSize), params);
    EXPECT_EQ(autofit(target()), 0) << "a finite target is fitted";
}

// The buffers start with 77 and 7.5, values that show if a refused call writes to them, even if it
// writes zeros. The levels are the two ends of the I2 range.
TEST_P(ModelInputs, LevelsTheModelCannotEvaluateAnswerACodeAndLeaveTheCallersCurve) {
    auto intCurve = fn<I2(VT_STDCALL*)(I2, I2*)>("Get_IntFR_array");
    auto floatCurve = fn<I2(VT_STDCALL*)(I2, float*)>("Get_FR_array");
    for (I2 level : {I2{32767}, I2{-32768}}) {
        // These answered 0 with every point 0.
        std::vector<I2> points(65, 77);
        EXPECT_EQ(intCurve(level, points.data()), veskBadArgument) << level;
        EXPECT_EQ(points, std::vector<I2>(65, 77));
        std::vector<float> values(65, 7.5f);
        EXPECT_EQ(floatCurve(level, values.data()), veskBadArgument) << level;
        EXPECT_EQ(values, std::vector<float>(65, 7.5f));
    }
    // Level 60 is the counterpart: it answers 0, and at least one point no longer holds the 77.
    std::vector<I2> points(65, 77);
    EXPECT_EQ(intCurve(60, points.data()), 0);
    EXPECT_NE(points, std::vector<I2>(65, 77));
}

// Names each instance after its row, so a failure shows the driver and not an index.
INSTANTIATE_TEST_SUITE_P(Drivers, ModelInputs, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
