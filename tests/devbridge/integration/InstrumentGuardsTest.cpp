// What stands between a fitting and a patient's instruments, on the shipped Devbridge.so over
// the real drivers, one instrument in each slot of the bench: a side switch keeps each ear's own
// settings and factory words, blocks that were not read are never loaded, and a page a failed
// write left half new is never burnt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DriverRoad.h"
#include "bench/Bench.h"
#include "bench/Identity.h"
#include "bench/Kestal4Instrument.h"
#include "bench/Kestal6Instrument.h"
#include "bench/Kestal8Instrument.h"
#include "bench/TovrekInstrument.h"
#include "bench/UlmarInstrument.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"

namespace {

using vt::bench::Bench;
using vt::bench::Box;
using Words = std::vector<std::uint16_t>;

// One instrument on the bench and its two memories as plain words.
struct Chip {
    std::shared_ptr<vt::bench::Instrument> instrument;
    std::function<Words(bool permanent)> memory;
};

template <class I, class Flatten>
Chip chipOf(std::shared_ptr<I> i, Flatten flatten) {
    return {i, [i, flatten](bool permanent) {
                auto guard = i->lock();
                return flatten(permanent ? i->permanent() : i->working());
            }};
}

// Distinct factory words per ear where the bench's own instrument carries none in its page.
Chip kestal4Chip(int ear) {
    auto i = std::make_shared<vt::bench::Kestal4Instrument>();
    {
        auto guard = i->lock();
        const std::uint16_t micCal = ear == 0 ? 5 : 9, dirSpacing = ear == 0 ? 3 : 6;
        auto& m = i->permanent();
        m.page[29] = static_cast<std::uint16_t>(m.page[29] | micCal << 11);
        m.page[32] = static_cast<std::uint16_t>(m.page[32] | 1u << 10 | dirSpacing << 11);
        m.seal();
        i->working() = m;
    }
    return chipOf(i, [](const vt::bench::Kestal4Memory& m) {
        Words w(m.page.begin(), m.page.end());
        w.insert(w.end(), m.mda.begin(), m.mda.end());
        return w;
    });
}
// Settings of its own per ear: a load of blocks never read changes the words it goes over.
Chip kestal6Chip(int ear) {
    auto i = std::make_shared<vt::bench::Kestal6Instrument>();
    vt::bench::stampIdentity(*i, ear + 1);
    return chipOf(i, [](const vt::bench::Kestal6Memory& m) {
        Words w;
        for (const auto& row : m.params) w.insert(w.end(), row.begin(), row.end());
        w.insert(w.end(), m.config.begin(), m.config.end());
        for (const auto& row : m.mda) w.insert(w.end(), row.begin(), row.end());
        return w;
    });
}
Chip kestal8Chip(int) {
    return chipOf(std::make_shared<vt::bench::Kestal8Instrument>(),
                  [](const vt::bench::Kestal8Memory& m) {
                      Words w;
                      for (const auto& row : m.page) w.insert(w.end(), row.begin(), row.end());
                      return w;
                  });
}
Chip ulmarChip(int) {
    return chipOf(std::make_shared<vt::bench::UlmarInstrument>(),
                  [](const vt::bench::UlmarPage& p) { return Words(p.begin(), p.end()); });
}
Chip tovrekChip(int) {
    return chipOf(std::make_shared<vt::bench::TovrekInstrument>(),
                  [](const vt::bench::TovrekPage& p) { return Words(p.begin(), p.end()); });
}

struct Road {
    const char* name;
    TDllType family;
    std::int32_t interfaceType;
    Box box;
    const char* frameCall;  // the box library's call that carries one frame
    Chip (*make)(int ear);
    std::vector<const char*> factoryNames;  // vocabulary names of factory words
};

const Road kRoads[] = {
    {"Kestal8 over HI-PRO",
     dtKestal8,
     typeHipro,
     Box::Hipro,
     "ExecuteCommandSequence",
     kestal8Chip,
     {"MicCal"}},
    {"Kestal8 over mCard",
     dtKestal8,
     typeMicrocard,
     Box::Mcard,
     "microcardDSDReadWriteRaw",
     kestal8Chip,
     {"MicCal"}},
    {"Kestal4 over HI-PRO",
     dtKestal4,
     typeHipro,
     Box::Hipro,
     "ExecuteCommandSequence",
     kestal4Chip,
     {"MicCal", "CalInput", "DirSpacing"}},
    {"Kestal4 over mCard",
     dtKestal4,
     typeMicrocard,
     Box::Mcard,
     "microcardDSDReadWriteRaw",
     kestal4Chip,
     {"MicCal", "CalInput", "DirSpacing"}},
    {"Kestal6 over HI-PRO",
     dtKestal6,
     typeHipro,
     Box::Hipro,
     "ExecuteCommandSequence",
     kestal6Chip,
     {}},
    {"Ulmar over HI-PRO", dtUlmar, typeHipro, Box::Hipro, "ExecuteCommandSequence", ulmarChip, {}},
    {"Tovrek over HI-PRO",
     dtTovrek,
     typeHipro,
     Box::Hipro,
     "ExecuteCommandSequence",
     tovrekChip,
     {}},
};

class InstrumentGuards : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        Bench::instance().reset();
        for (int ear : {0, 1}) {
            chips.push_back(GetParam().make(ear));
            Bench::instance().insert(ear, chips.back().instrument);
        }
        d.SetInterfaceType(GetParam().interfaceType, "VeltaroFit");
    }
    void TearDown() override {
        for (std::int32_t side : {1, 0})
            if (d.GetDllType(side) >= 0) {
                d.SetRLChannel(side);
                d.ChipClose();
            }
        Bench::instance().reset();
    }

    void detect(std::int16_t side) {
        TDetectRec rec{side, 0, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0) << side;
        ASSERT_EQ(d.GetDllType(side), GetParam().family) << side;
    }
    void detectAndReadBoth() {
        for (std::int16_t side : {0, 1}) ASSERT_NO_FATAL_FAILURE(detect(side));
        for (std::int32_t side : {0, 1}) {
            ASSERT_EQ(d.SetRLChannel(side), 0);
            ASSERT_EQ(d.ReadParam(), 0) << side;
        }
    }
    std::int16_t value(const char* name) { return d.Value(name); }
    void setMatrixGain(std::int32_t side, std::int32_t gain) {
        TParamRec set{"MatrixGain", gain, 0, -1, static_cast<std::int16_t>(side)};
        ASSERT_EQ(d.SetParam(&set, 0), 0);
    }
    void failFrame(int nth) {
        Bench::instance().failCall(GetParam().box, GetParam().frameCall, nth);
    }

    vt::test::DevbridgeLibrary d;
    std::vector<Chip> chips;
};

// Would catch: the facade's Initialize after a side switch sending every later frame to the
// left instrument, or resetting the driver's records so the stored factory words went out as
// zeros with the next write and burn.
TEST_P(InstrumentGuards, SideSwitchKeepsEachEarsOwnSettingsAndFactoryWords) {
    ASSERT_NO_FATAL_FAILURE(detectAndReadBoth());
    std::vector<std::vector<std::int16_t>> factory(2);
    for (std::int32_t side : {0, 1}) {
        ASSERT_EQ(d.SetRLChannel(side), 0);
        for (const char* name : GetParam().factoryNames) factory[side].push_back(value(name));
    }
    if (GetParam().family == dtKestal4) {
        EXPECT_NE(factory[0], factory[1]) << "the bench's instruments carry distinct factory words";
    }

    // The logic layer's write and save: each ear selected before its steps.
    for (std::int32_t side : {0, 1}) {
        SCOPED_TRACE(side);
        ASSERT_EQ(d.SetRLChannel(side), 0);
        ASSERT_NO_FATAL_FAILURE(setMatrixGain(side, side == 0 ? 9 : 11));
        ASSERT_EQ(d.SetAllParam(), 0);
        ASSERT_EQ(d.WriteParam(-1), 0);
    }
    for (std::int32_t side : {0, 1}) {
        ASSERT_EQ(d.SetRLChannel(side), 0);
        ASSERT_EQ(d.SaveParam(), 0) << side;
    }
    for (int side : {0, 1}) EXPECT_EQ(chips[side].memory(true), chips[side].memory(false)) << side;

    // What each instrument holds now, read back after a new detection.
    ASSERT_NO_FATAL_FAILURE(detectAndReadBoth());
    for (std::int32_t side : {0, 1}) {
        SCOPED_TRACE(side);
        ASSERT_EQ(d.SetRLChannel(side), 0);
        EXPECT_EQ(value("MatrixGain"), side == 0 ? 9 : 11);
        std::vector<std::int16_t> now;
        for (const char* name : GetParam().factoryNames) now.push_back(value(name));
        EXPECT_EQ(now, factory[side]);
    }
}

// Would catch: a read that failed in a box answered as success, and the family's never-read
// blocks then loaded and burnt into the instrument; and a driver whose guard outlives a new
// detection.
TEST_P(InstrumentGuards, BlocksNotReadSinceDetectionNeverReachTheInstrument) {
    for (std::int16_t side : {0, 1}) ASSERT_NO_FATAL_FAILURE(detect(side));
    ASSERT_EQ(d.SetRLChannel(1), 0);
    ASSERT_EQ(d.ReadParam(), 0);
    const Words before[2][2] = {{chips[0].memory(false), chips[0].memory(true)},
                                {chips[1].memory(false), chips[1].memory(true)}};

    ASSERT_EQ(d.SetRLChannel(0), 0);
    failFrame(3);
    EXPECT_NE(d.ReadParam(), 0);
    EXPECT_NE(d.SetAllParam() | d.WriteParam(-1), 0);
    EXPECT_NE(d.SaveParam(), 0);
    for (int side : {0, 1})
        for (bool permanent : {false, true})
            EXPECT_EQ(chips[side].memory(permanent), before[side][permanent]) << side << permanent;

    // The right ear was read, then detected again: its guard ended with the detection.
    ASSERT_NO_FATAL_FAILURE(detect(1));
    ASSERT_EQ(d.SetRLChannel(1), 0);
    EXPECT_NE(d.WriteParam(-1), 0);
    EXPECT_NE(d.SaveParam(), 0);
    for (bool permanent : {false, true})
        EXPECT_EQ(chips[1].memory(permanent), before[1][permanent]);

    // A read that comes through lets the fitting go on.
    ASSERT_EQ(d.ReadParam(), 0);
    ASSERT_NO_FATAL_FAILURE(setMatrixGain(1, 11));
    ASSERT_EQ(d.SetAllParam(), 0);
    EXPECT_EQ(d.WriteParam(-1), 0);
    EXPECT_EQ(d.SaveParam(), 0);
    EXPECT_EQ(chips[1].memory(true), chips[1].memory(false));
}

// The torn-page guard, on every road above.
class TornPageGuards : public InstrumentGuards {};

// Would catch: a write that failed halfway answered, but the next save burning the mixture of
// new and old rows with a stale checksum.
TEST_P(TornPageGuards, HalfWrittenPageIsNeverBurnt) {
    ASSERT_NO_FATAL_FAILURE(detectAndReadBoth());
    const Words right[2] = {chips[1].memory(false), chips[1].memory(true)};
    const Words leftPermanent = chips[0].memory(true);

    ASSERT_EQ(d.SetRLChannel(0), 0);
    ASSERT_NO_FATAL_FAILURE(setMatrixGain(0, 9));
    ASSERT_EQ(d.SetAllParam(), 0);
    failFrame(2);
    EXPECT_NE(d.WriteParam(-1), 0);
    EXPECT_NE(d.SaveParam(), 0) << "a save after a failed write answers the failure";
    EXPECT_EQ(chips[0].memory(true), leftPermanent);
    for (bool permanent : {false, true}) EXPECT_EQ(chips[1].memory(permanent), right[permanent]);

    // A complete write makes the page whole again; then it may be burnt.
    ASSERT_EQ(d.WriteParam(-1), 0);
    ASSERT_EQ(d.SaveParam(), 0);
    EXPECT_EQ(chips[0].memory(true), chips[0].memory(false));
    ASSERT_EQ(d.ReadParam(), 0);
    EXPECT_EQ(value("MatrixGain"), 9);
    for (bool permanent : {false, true}) EXPECT_EQ(chips[1].memory(permanent), right[permanent]);
}

// One instrument in the left slot over HI-PRO, detected and read.
class InstrumentGuardsAlone : public ::testing::Test {
protected:
    void start(Chip made) {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        Bench::instance().reset();
        chip = std::move(made);
        Bench::instance().insert(0, chip.instrument);
        d.SetInterfaceType(typeHipro, "VeltaroFit");
        TDetectRec rec{0, 0, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0);
        ASSERT_EQ(d.ReadParam(), 0);
    }
    void TearDown() override {
        if (d.lib.loaded() && d.GetDllType(0) >= 0) d.ChipClose();
        Bench::instance().reset();
    }

    vt::test::DevbridgeLibrary d;
    Chip chip;
};
using InstrumentGuardsKestal4 = InstrumentGuardsAlone;
using InstrumentGuardsKestal6 = InstrumentGuardsAlone;

// Would catch: a program-type change whose manufacturer-data write failed halfway, burnt with a
// stale sum by the next ordinary save.
TEST_F(InstrumentGuardsKestal4, HalfWrittenManufacturerDataIsNeverBurnt) {
    ASSERT_NO_FATAL_FAILURE(start(kestal4Chip(0)));
    const Words permanent = chip.memory(true);

    // The manufacturer-data read takes ten frames; the third row of its write fails.
    Bench::instance().failCall(Box::Hipro, "ExecuteCommandSequence", 13);
    TParamRec type{"PgType", 5, 0, 1, 0};
    EXPECT_NE(d.SetParam(&type, 0), 0) << "the failed write is answered";
    EXPECT_NE(chip.memory(false), chip.memory(true)) << "the write got under way";
    EXPECT_EQ(d.SaveParam(), 9) << "refused: the block is torn, and the write is to be repeated";
    EXPECT_EQ(chip.memory(true), permanent);
}

// Would catch: a write whose params page went out whole but whose config frame failed, and the
// save then burning the new params beside the old config because each page is burnt alone.
TEST_F(InstrumentGuardsKestal6, SaveAfterTornConfigBurnsNeitherPage) {
    ASSERT_NO_FATAL_FAILURE(start(kestal6Chip(0)));
    const Words permanent = chip.memory(true);

    TParamRec gain{"MatrixGain", 9, 0, -1, 0};
    ASSERT_EQ(d.SetParam(&gain, 0), 0);
    ASSERT_EQ(d.SetAllParam(), 0);
    // The params page takes eleven frames; the twelfth carries the config page.
    Bench::instance().failCall(Box::Hipro, "ExecuteCommandSequence", 12);
    EXPECT_NE(d.WriteParam(-1), 0);
    ASSERT_NE(chip.memory(false), permanent) << "the params page went out";
    EXPECT_NE(d.SaveParam(), 0) << "refused: the config page is torn";
    EXPECT_EQ(chip.memory(true), permanent);

    // A whole write lets the save burn both pages.
    ASSERT_EQ(d.WriteParam(-1), 0);
    ASSERT_EQ(d.SaveParam(), 0);
    EXPECT_EQ(chip.memory(true), chip.memory(false));
}

std::string roadName(const ::testing::TestParamInfo<Road>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Families, InstrumentGuards, ::testing::ValuesIn(kRoads), roadName);

INSTANTIATE_TEST_SUITE_P(Families, TornPageGuards, ::testing::ValuesIn(kRoads), roadName);

}  // namespace
