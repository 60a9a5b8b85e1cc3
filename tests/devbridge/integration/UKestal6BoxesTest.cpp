// The Kestal6 family through every programming box, with Kestal6 instruments on both ears of the
// bench: the ear the caller selects is the one that is read and written, whatever the box, and a
// box that fails to select it lets no frame through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "bench/Kestal6Instrument.h"
#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"
#include "testsupport/DevbridgeLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

using vt::bench::Box;

constexpr std::uint16_t instrumentPassCode = 0x2A5C;

struct BoxCase {
    const char* name;
    std::int32_t type;
    Box box;
};
const BoxCase kBoxes[] = {
    {"HI-PRO", typeHipro, Box::Hipro},
    {"mCard", typeMicrocard, Box::Mcard},
    {"NOAHlink", typeNoahlink, Box::Noahlink},
    {"eMiniTec", typeEMiniTec, Box::EMiniTec},
    {"extension", typeExtension, Box::Extension},
};

bool same(const vt::bench::Kestal6Memory& a, const vt::bench::Kestal6Memory& b) {
    return a.params == b.params && a.config == b.config && a.mda == b.mda;
}
using EarMemory =
    std::pair<vt::bench::Kestal6Memory, vt::bench::Kestal6Memory>;  // working, permanent
bool same(const EarMemory& a, const EarMemory& b) {
    return same(a.first, b.first) && same(a.second, b.second);
}

class Kestal6Boxes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.lib.loaded()) << d.lib.error();
        setenv("VELTARO_FACTORY_PASSCODE", "10844", 1);
    }
    void TearDown() override {
        if (d.GetDllType(1) >= 0) d.ChipClose();
        bench().reset();
        unsetenv("VELTARO_FACTORY_PASSCODE");
    }
    static vt::bench::Bench& bench() { return vt::bench::Bench::instance(); }

    // Fresh bench with an instrument on each ear, the box chosen, the right ear detected.
    void start(const BoxCase& c) {
        bench().reset();
        for (int ear : {0, 1}) {
            ears[ear] = std::make_shared<vt::bench::Kestal6Instrument>();
            auto guard = ears[ear]->lock();
            ears[ear]->permanent().mda[9][8] = instrumentPassCode;
            ears[ear]->permanent().params[0][3] = static_cast<std::uint16_t>(100 + ear);
            ears[ear]->permanent().seal();
            guard.unlock();
            ears[ear]->powerCycle();
            bench().insert(ear, ears[ear]);
        }
        bench().box(Box::Hipro).userId = "XVQ D1";
        if (c.type == typeExtension) {
            auto kestal6 = vt::DynLib::alreadyLoaded("Kestal6.so", vt::test::binDir());
            ASSERT_TRUE(kestal6);
            const std::string path = (vt::test::binDir() / "ExtProgrammer.so").string();
            ASSERT_EQ(
                kestal6.get<std::int16_t(VT_STDCALL*)(const char*)>("Set_extension")(path.c_str()),
                0);
        }
        d.SetInterfaceType(c.type, "VeltaroFit");
        TDetectRec rec{1, 0, 0, 0, 0};
        ASSERT_EQ(d.Detect(&rec), 0);
        ASSERT_EQ(d.GetDllType(1), dtKestal6);
        left = memory(0);
    }
    vt::bench::Kestal6Memory working(int ear) {
        auto guard = ears[ear]->lock();
        return ears[ear]->working();
    }
    EarMemory memory(int ear) {
        auto guard = ears[ear]->lock();
        return {ears[ear]->working(), ears[ear]->permanent()};
    }
    std::size_t framesTo(int ear) const { return ears[ear]->commands().size(); }

    vt::test::DevbridgeLibrary d;
    std::shared_ptr<vt::bench::Kestal6Instrument> ears[2];
    EarMemory left;
};

}  // namespace

TEST_F(Kestal6Boxes, RightEarIsReadWrittenAndSavedAndTheLeftIsLeftAlone) {
    for (const auto& c : kBoxes) {
        SCOPED_TRACE(c.name);
        start(c);
        const std::size_t leftFrames = framesTo(0);
        ASSERT_EQ(d.SetRLChannel(1), 0);
        ASSERT_EQ(d.ReadParam(), 0);
        const auto before = memory(1);

        TParamRec set{"MatrixGain", 3, -1, 0, 1};
        ASSERT_EQ(d.SetParam(&set, 0), 0);
        ASSERT_EQ(d.WriteParam(0), 0);
        EXPECT_NE(working(1).params, before.first.params);
        ASSERT_EQ(d.SaveParam(), 0);
        EXPECT_EQ(memory(1).second.params, working(1).params);
        EXPECT_NE(memory(1).second.params, before.second.params);

        EXPECT_EQ(framesTo(0), leftFrames) << "no frame may reach the left ear";
        EXPECT_TRUE(same(memory(0), left)) << "the left instrument is unchanged";
        EXPECT_EQ(d.ChipClose(), 0);
    }
}

TEST_F(Kestal6Boxes, FailedSideSelectionGivesItsCodeAndNoFrameGoesOut) {
    struct SideCase {
        BoxCase box;
        const char* function;
        std::int32_t code;  // what SetRLChannel answers
    };
    const SideCase cases[] = {
        {kBoxes[0], "SetSelectedHI", 9},
        {kBoxes[1], "microcardSetSide", 1},  // the mCard module's own code for it
        {kBoxes[4], "SetSide", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.name);
        start(c.box);
        const std::size_t frames[2] = {framesTo(0), framesTo(1)};
        // Both the selection and the one the driver's re-open makes fail.
        bench().failCall(c.box.box, c.function, 1, 9);
        bench().failCall(c.box.box, c.function, 2, 9);
        EXPECT_EQ(d.SetRLChannel(1), c.code);
        EXPECT_NE(d.ReadParam(), 0);
        TParamRec set{"MatrixGain", 3, -1, 0, 1};
        d.SetParam(&set, 0);
        EXPECT_NE(d.WriteParam(0), 0);
        EXPECT_EQ(framesTo(0), frames[0]);
        EXPECT_EQ(framesTo(1), frames[1]);
        EXPECT_TRUE(same(memory(0), left)) << "the left instrument is unchanged";

        // Once a selection succeeds the right ear is reached again.
        ASSERT_EQ(d.SetRLChannel(1), 0);
        EXPECT_EQ(d.ReadParam(), 0);
        EXPECT_GT(framesTo(1), frames[1]);
        EXPECT_EQ(framesTo(0), frames[0]);
        d.ChipClose();
    }
}

TEST_F(Kestal6Boxes, HiproLibraryCodeZeroIsAFailedSelectionNeverASuccess) {
    start(kBoxes[0]);
    TDetectRec rec{0, 0, 0, 0, 0};
    ASSERT_EQ(d.Detect(&rec), 0);  // the box is on the left ear now
    ASSERT_EQ(d.SetRLChannel(0), 0);
    ASSERT_EQ(d.ReadParam(), 0);
    const EarMemory left0 = memory(0);
    const std::size_t leftFrames = framesTo(0);
    // The library's success is 1: its 0, for the selection and the driver's re-open, is a
    // failure like any other code.
    bench().failCall(Box::Hipro, "SetSelectedHI", 1, 0);
    bench().failCall(Box::Hipro, "SetSelectedHI", 2, 0);
    EXPECT_NE(d.SetRLChannel(1), 0);

    // A caller that goes on all the same reaches nothing: the box stayed on the left instrument.
    d.ReadParam();
    TParamRec set{"ProductID", 4321, -1, 0, 1};
    d.SetParam(&set, 0);
    d.WriteParam(0);
    d.SaveParam();
    EXPECT_EQ(framesTo(0), leftFrames) << "no frame may reach the left ear";
    EXPECT_TRUE(same(memory(0), left0)) << "the left instrument keeps its own manufacturer data";
    d.SetRLChannel(0);
    d.ChipClose();
}

TEST_F(Kestal6Boxes, HiproWithOldFirmwareIsRefusedEveryTimeAndLoggedOut) {
    start(kBoxes[0]);
    bench().box(Box::Hipro).firmware = "2.05";
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        d.ChipClose();
        TDetectRec rec{1, 0, 0, 0, 0};
        EXPECT_EQ(d.Detect(&rec), 205) << "the box's own code, not the driver's 1";
        d.SetRLChannel(1);
        EXPECT_NE(d.ReadParam(), 0);
        EXPECT_FALSE(bench().box(Box::Hipro).open);
        EXPECT_EQ(bench().calls(Box::Hipro).back(), "Logout()");
    }
}

// Catches the open that takes a box a failed close left logged in for one it checked: the
// refused box must stay refused, and no frame of the fitting may reach the instrument.
TEST_F(Kestal6Boxes, HiproWithOldFirmwareStaysRefusedAfterAFailedLogout) {
    start(kBoxes[0]);
    bench().box(Box::Hipro).firmware = "2.05";
    bench().failCall(Box::Hipro, "Logout", 1);
    d.ChipClose();
    ASSERT_TRUE(bench().box(Box::Hipro).open) << "the close failed";
    const EarMemory right = memory(1);
    TDetectRec rec{1, 0, 0, 0, 0};
    d.Detect(&rec);
    const std::size_t frames = framesTo(1);  // the detector's own
    d.SetRLChannel(1);
    EXPECT_NE(d.ReadParam(), 0);
    TParamRec set{"ProductID", 4321, -1, 0, 1};
    d.SetParam(&set, 0);
    d.WriteParam(0);
    d.SaveParam();
    EXPECT_EQ(framesTo(1), frames) << "no frame may go through the refused box";
    EXPECT_TRUE(same(memory(1), right));
    EXPECT_FALSE(bench().box(Box::Hipro).open);
}

TEST_F(Kestal6Boxes, HiproSetUpStepFailingLeavesTheBoxLoggedOutAndUnmarked) {
    start(kBoxes[0]);
    d.ChipClose();
    bench().box(Box::Hipro).userId.clear();
    bench().failCall(Box::Hipro, "SetProgrammingVoltage", 1, 9);
    bench().failCall(Box::Hipro, "SetProgrammingVoltage", 2, 9);
    TDetectRec rec{1, 0, 0, 0, 0};
    d.Detect(&rec);
    const std::size_t frames = framesTo(1);  // the detector's own
    d.SetRLChannel(1);
    EXPECT_NE(d.ReadParam(), 0);
    EXPECT_FALSE(bench().box(Box::Hipro).open);
    EXPECT_EQ(bench().box(Box::Hipro).userId, "");
    EXPECT_EQ(framesTo(1), frames);
}

TEST_F(Kestal6Boxes, McardParameterReadFailingLeavesTheCardsBlockAsItWas) {
    start(kBoxes[1]);
    d.ChipClose();  // the card is closed; its next open reads the block
    std::uint8_t* block = bench().box(Box::Mcard).mcardParams;
    for (int i = 0; i < 32; ++i) block[i] = static_cast<std::uint8_t>(0x40 + i);
    const std::vector<std::uint8_t> before(block, block + 32);
    bench().failCall(Box::Mcard, "microcardGetParamsEx", 1, 7);
    bench().failCall(Box::Mcard, "microcardGetParamsEx", 2, 7);
    TDetectRec rec{1, 0, 0, 0, 0};
    d.Detect(&rec);
    d.SetRLChannel(1);
    EXPECT_NE(d.ReadParam(), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + 32), before);
    EXPECT_FALSE(bench().box(Box::Mcard).open);
}
