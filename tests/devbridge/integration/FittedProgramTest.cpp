// Devbridge.so over the simulated HI-PRO with an instrument of the Ulmar page format or a Tovrek
// one: what an autofit and a parameter read leave in the instrument's memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "bench/TovrekInstrument.h"
#include "bench/UlmarInstrument.h"
#include "devbridge/UnInterface.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using vt::bench::Bench;

struct Family {
    const char* name;
    std::int32_t dllType;
    std::function<std::shared_ptr<vt::bench::Instrument>()> make;
};

std::ostream& operator<<(std::ostream& os, const Family& f) {
    return os << f.name;
}

class OverHipro : public ::testing::TestWithParam<Family> {
protected:
    void TearDown() override {
        if (d.GetDllType(0) >= 0) d.ChipClose();
        Bench::instance().reset();
    }
    // A fresh instrument in the left slot, detected and read.
    void start(std::shared_ptr<vt::bench::Instrument> instrument) {
        Bench::instance().reset();
        Bench::instance().insert(0, std::move(instrument));
        d.SetInterfaceType(typeHipro, "test");
        TDetectRec rec{0, dtVesk, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0);
        ASSERT_EQ(d.GetDllType(0), GetParam().dllType);
        ASSERT_EQ(d.ReadParam(), 0);
    }
    std::int16_t value(const char* name, std::int32_t pg) {
        EXPECT_EQ(d.SetCurrentPg(pg), 0);
        return d.Value(name);
    }
    std::vector<std::int32_t> values(const char* name, std::int32_t pg) {
        EXPECT_EQ(d.SetCurrentPg(pg), 0);
        std::int32_t* address = nullptr;
        std::int32_t count = 0;
        EXPECT_EQ(d.GetParam(name, &address, &count), 0);
        if (address == nullptr || count < 1) return {};
        return {address, address + count};
    }
    // Program 0 at `gain0`, then program 2 fitted, written and read back from the instrument:
    // program 2's matrix gain and band gains.
    std::vector<std::int32_t> fitProgramTwo(std::int16_t gain0) {
        start(GetParam().make());
        TParamRec set{"MatrixGain", gain0, -1, 0, 0};
        EXPECT_EQ(d.SetParam(&set, 0), 0);
        EXPECT_EQ(d.SetCurrentPg(1), 0);
        TAutofitTarget target{};
        for (int i = 0; i < AudiometricPoints; ++i) {
            target.sng50[i] = 30.0F;
            target.sng80[i] = 20.0F;
        }
        target.MPO = 110;
        EXPECT_EQ(d.Autofit(target, 2), 0);
        EXPECT_EQ(d.WriteParam(-1), 0);
        EXPECT_EQ(d.ReadParam(), 0) << "read back from the instrument";
        EXPECT_EQ(value("MatrixGain", 0), gain0) << "program 0 as it was set";
        std::vector<std::int32_t> fitted = values("BEQGain", 2);
        EXPECT_EQ(fitted.size(), 12u);
        fitted.push_back(value("MatrixGain", 2));
        d.ChipClose();
        return fitted;
    }

    vt::test::DevbridgeLibrary d;
};

// The level correction after the fit read program 0's response: a quiet program 0 drove the
// fitted program's gain up by as much as 27 dB.
TEST_P(OverHipro, AFittedProgramsLevelDoesNotDependOnAnotherProgram) {
    ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
    const std::vector<std::int32_t> quiet = fitProgramTwo(47);
    const std::vector<std::int32_t> loud = fitProgramTwo(10);
    EXPECT_EQ(quiet, loud);
}

INSTANTIATE_TEST_SUITE_P(
    Families, OverHipro,
    ::testing::Values(
        Family{"Ulmar", dtUlmar, [] { return std::make_shared<vt::bench::UlmarInstrument>(); }},
        Family{"BrannicNR", dtBrannicNR,
               [] {
                   return std::make_shared<vt::bench::UlmarInstrument>(
                       vt::bench::UlmarKind::BrannicNR);
               }},
        Family{"Tovrek", dtTovrek, [] { return std::make_shared<vt::bench::TovrekInstrument>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The Ulmar instrument's factory word 41 (MANF_reserve_5) holds 0x551C, which the family reads
// as program types that do not fit the programs' inputs. Reading them changed the word, and the
// next write sent 0x0010.
TEST(UlmarProgramTypes, ReadingProgramTypesLeavesTheFactoryWordAsItWas) {
    auto instrument = std::make_shared<vt::bench::UlmarInstrument>();
    std::uint16_t factory = 0;
    {
        auto guard = instrument->lock();
        factory = instrument->permanent()[41];
    }
    ASSERT_EQ(factory, 0x551C);
    Bench::instance().reset();
    Bench::instance().insert(0, instrument);
    vt::test::DevbridgeLibrary d;
    ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
    d.SetInterfaceType(typeHipro, "test");
    TDetectRec rec{0, dtVesk, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);
    ASSERT_EQ(d.GetDllType(0), dtUlmar);
    ASSERT_EQ(d.ReadParam(), 0);
    for (std::int32_t pg = 0; pg < 5; ++pg) {
        ASSERT_EQ(d.SetCurrentPg(pg), 0);
        std::int32_t* address = nullptr;
        std::int32_t count = 0;
        ASSERT_EQ(d.GetParam("PgType", &address, &count), 0);
        ASSERT_NE(address, nullptr);
        if (pg == 0) {
            EXPECT_EQ(*address, 0) << "the type the input fits";
        }
    }
    ASSERT_EQ(d.SetCurrentPg(0), 0);
    TParamRec set{"MatrixGain", 25, -1, 0, 0};
    ASSERT_EQ(d.SetParam(&set, 0), 0);
    ASSERT_EQ(d.WriteParam(-1), 0);
    ASSERT_EQ(d.SaveParam(), 0);
    {
        auto guard = instrument->lock();
        EXPECT_EQ(instrument->working()[41], factory);
        EXPECT_EQ(instrument->permanent()[41], factory);
    }
    d.ChipClose();
    Bench::instance().reset();
}

}  // namespace
