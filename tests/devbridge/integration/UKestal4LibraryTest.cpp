// The Kestal4 family as the logic layer reaches it: Devbridge.so loaded with dlopen, driving the
// real Kestal4.so that Devbridge links, on the simulation box and over the simulated HI-PRO.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "DriverRoad.h"
#include "bench/Bench.h"
#include "bench/Kestal4Instrument.h"
#include "devbridge/UnInterface.h"
#include "kestal4/Kestal4Records.h"

namespace {

using kestal4::I2;
using vt::test::valueAt;

// Takes a Kestal4 fitting through Devbridge twice: on the simulation box, where the driver's own
// parameter block can be compared, and over HI-PRO, where a bench instrument's memory can be. The
// first part detects, sets, writes, saves, fits and closes in that order, each step relying on the
// state the one before it left. The second prepares an instrument with known identity words,
// detects it, and checks that saved values and manufacturer data last in it.
TAutofit2Target target2() {
    TAutofit2Target t{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        t.sng50[i] = 25.0F;
        t.sng80[i] = 15.0F;
    }
    // The only point where both curves ask for the same value, 25; elsewhere they are 25 and 15.
    t.sng80[6] = 25.0F;
    return t;
}

struct TKestal4Road : vt::test::DriverRoad<Kestal4_Params, I2> {
    TKestal4Road() : DriverRoad("Kestal4.so", "Get_params") {}
};
using Kestal4Road = vt::test::RoadTest<TKestal4Road>;

TEST_F(Kestal4Road, SimulationBoxAnswersEveryStepOfAFittingWithItsCode) {
    ASSERT_NO_FATAL_FAILURE(vt::test::openOnSimulationBox(d, dtKestal4));
    std::int32_t* address = nullptr;
    std::int32_t count = 0;
    TPA* detail = nullptr;
    ASSERT_EQ(d.GetParamDetail("InputMux", &detail), 0);
    EXPECT_EQ(detail->Max, 6);
    EXPECT_STREQ(detail->Labels[1], "AI1 (Mic 1)");

    // A program type set: its input follows, and the change is answered as applied (it was
    // refused with 5 as a write of unread manufacturer data, though it took effect).
    for (const auto& [programType, input] : {std::pair{5, 6}, std::pair{4, 0}}) {
        // Type 5 must move the input to 6, the Max checked above, and type 4 back to 0. The order
        // of the pairs matters: the step after the loop starts from type 4.
        TParamRec type{"PgType", programType, -1, 0, 0};
        EXPECT_EQ(d.SetParam(&type, 0), 0) << programType;
        ASSERT_EQ(d.GetParam("InputMux", &address, &count), 0);
        EXPECT_EQ(valueAt(address), input);
        ASSERT_EQ(d.GetParam("PgType", &address, &count), 0);
        EXPECT_EQ(*address, programType);
    }
    // Derived: the first microphone does not keep type 4.
    TParamRec input{"InputMux", 1, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&input, 0), 0);
    ASSERT_EQ(d.GetParam("PgType", &address, &count), 0);
    EXPECT_EQ(*address, 1);

    TParamRec set{"MatrixGain", 20, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&set, 0), 0);
    // The value is in the driver's block as soon as SetParam returns, before SetAllParam or
    // WriteParam is called.
    EXPECT_EQ(d.DriverParams().matrix_gain[0], 20);
    EXPECT_EQ(d.SetAllParam(), 0);
    EXPECT_EQ(d.WriteParam(0), 0);
    EXPECT_EQ(d.SaveParam(), 0);

    vt::test::expectResponseCurve(d);

    EXPECT_EQ(d.Autofit2(target2(), -1), 0);
    EXPECT_EQ(d.DriverParams().threshold[0], 3);
    // This family is fitted through Autofit2 only; the older call must be refused even with an ear
    // open.
    EXPECT_EQ(d.Autofit(TAutofitTarget{}, -1), rcNotAvailable);
    vt::test::expectFactoryAndLogCallsNotAvailable(d);
    std::int16_t words[1] = {1};
    EXPECT_EQ(d.GetManfData(0, 1, words, 0), rcNotAvailable);

    vt::test::expectClosed(d);
}

constexpr std::uint16_t instrumentPassCode = 0x2A5C;

class Kestal4Hipro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        // 10844 is instrumentPassCode (0x2A5C) in decimal, so the setting and the instrument
        // agree; change both together.
        setenv("VELTARO_FACTORY_PASSCODE", "10844", 1);
        vt::bench::Bench::instance().reset();
        instrument = std::make_shared<vt::bench::Kestal4Instrument>();
        {
            auto guard = instrument->lock();
            auto& mda = instrument->permanent().mda;
            mda[2] = 0x0123;  // manufacturer id 0x123
            mda[5] = 4321;    // product id
            mda[6] = 1;       // serial number, high and low halves
            mda[7] = 2;
            mda[98] = instrumentPassCode;
            // Sealing follows the last change to the words, and the working memory is copied from
            // the sealed one so that both start out equal.
            instrument->permanent().seal();
            instrument->working() = instrument->permanent();
        }
        vt::bench::Bench::instance().insert(0, instrument);
        d.SetInterfaceType(typeHipro, "VeltaroFit");
        Detect();
    }
    void TearDown() override {
        // The close comes before the bench reset, while the instrument is still in place to be
        // reached.
        if (d.GetDllType(0) >= 0) d.ChipClose();
        vt::bench::Bench::instance().reset();
        unsetenv("VELTARO_FACTORY_PASSCODE");
    }
    void Detect() {
        // The expected identity comes from the words SetUp stored: 65538 is 1 * 65536 + 2, from
        // mda[6] and mda[7]. Changing those words means changing this line.
        vt::test::expectDetected(d, dtKestal4, "platform 21 is family 9", 0x123, 4321, 65538);
    }
    // Returns a copy taken under the lock, so the checks read one consistent state and hold no
    // lock.
    vt::bench::Kestal4Memory Permanent() {
        auto guard = instrument->lock();
        return instrument->permanent();
    }

    vt::test::DevbridgeLibrary d;
    std::shared_ptr<vt::bench::Kestal4Instrument> instrument;
};

TEST_F(Kestal4Hipro, AValueSetWrittenAndSavedReadsBackAfterANewDetection) {
    vt::test::expectSavedValueReadsBackAfterDetection(d, [this] { Detect(); });
}

TEST_F(Kestal4Hipro, ManufacturerDataWrittenWithTheFactoryCodeKeepsTheInstrumentsPassCode) {
    ASSERT_EQ(d.ReadParam(), 0);
    // 131073 is 2 * 65536 + 1, so the halves become 2 and 1, the reverse of what SetUp stored. A
    // write that is lost or swaps the halves would leave 1 and 2 and fail.
    TParamRec serial{"ProductSN", 131073, -1, 0, 0};
    EXPECT_EQ(d.SetParam(&serial, 0), 0);
    // Permanent memory is read with no WriteParam or SaveParam before it: SetParam alone has to
    // carry the serial number there.
    const auto mda = Permanent().mda;
    EXPECT_EQ(mda[6], 2);
    EXPECT_EQ(mda[7], 1);
    EXPECT_EQ(mda[98], instrumentPassCode) << "the instrument must keep its pass code";
}

}  // namespace
