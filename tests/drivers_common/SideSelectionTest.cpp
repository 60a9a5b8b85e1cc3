// Every frame goes to the ear that was selected last, on every box, and never to another ear
// after a selection failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoxTestSupport.h"
#include "drivers/common/BoxLayer.h"
#include "testsupport/TestSupport.h"

using namespace vt::boxes;
using vt::bench::Box;

namespace {

class SideSelection : public vt::boxes::test::BoxTest {
protected:
    // The looping tests call this again for each case, so every case counts its frames on new
    // instruments.
    void SetUp() override {
        BoxTest::SetUp();
        for (int ear : {0, 1}) {
            instruments[ear] = std::make_shared<vt::bench::LoopbackInstrument>();
            bench().insert(ear, instruments[ear]);
        }
    }
    // An ASSERT that fails here leaves only this helper, and the calling test runs on.
    static void choose(BoxLayer& layer, std::int32_t type) {
        layer.extension.Set_extension((vt::test::binDir() / "ExtProgrammer.so").c_str());
        ASSERT_EQ(layer.Set_interface_type(type, {}), veskOK);
    }
    errorCode exchange(BoxLayer& layer) {
        std::vector<std::uint8_t> frame(176, 1), answer(176);
        return layer.exchange(0, 80, frame, answer);
    }
    // The list is grouped by ear, not by time: {1, 1} means two frames at the right ear and none
    // at the left, and says nothing of the order between ears.
    std::vector<int> earsReached() {
        std::vector<int> ears;
        for (int ear : {0, 1}) {
            for (std::size_t i = 0; i < instruments[ear]->requests().size(); ++i)
                ears.push_back(ear);
        }
        return ears;
    }
    std::shared_ptr<vt::bench::LoopbackInstrument> instruments[2];
};

struct BoxCase {
    std::int32_t type;
    Box box;
    const BoxProfile* profile;
};
const BoxCase kBoxes[] = {
    {typeHipro, Box::Hipro, &kestal6_profile},
    {typeMicrocard, Box::Mcard, &kestal4_profile},
    {typeNoahlink, Box::Noahlink, &kestal8_profile},
    {typeEMiniTec, Box::EMiniTec, &kestal6_profile},
    {typeCF2, Box::CF2, &tovrek_profile},
    {typeExtension, Box::Extension, &kestal6_profile},
};

// The call that selects the side on the boxes that keep one.
struct SideCall {
    std::int32_t type;
    Box box;
    const char* function;
};
// NOAHlink and eMiniTec have no row, so the failed selection tests cover four of the six boxes in
// kBoxes.
const SideCall kSideCalls[] = {
    {typeHipro, Box::Hipro, "SetSelectedHI"},
    {typeMicrocard, Box::Mcard, "microcardSetSide"},
    {typeCF2, Box::CF2, "DS_SetParams"},
    {typeExtension, Box::Extension, "SetSide"},
};

// CF2 gets the profile it has in kBoxes. The mCard gets kestal6 here but kestal4 there, so its two
// pairings are both exercised.
const BoxProfile& profileFor(std::int32_t type) {
    return type == typeCF2 ? tovrek_profile : kestal6_profile;
}

}  // namespace

TEST_F(SideSelection, EarChosenBeforeTheOpenIsTheOneEveryFrameReaches) {
    for (const auto& c : kBoxes) {
        SCOPED_TRACE(std::string(c.profile->driver) + " type " + std::to_string(c.type));
        SetUp();
        BoxLayer layer(*c.profile);
        choose(layer, c.type);
        EXPECT_EQ(layer.Set_RL_channel(channelRight), veskOK);  // a closed box is told at its open
        EXPECT_TRUE(calls(c.box).empty());
        ASSERT_EQ(layer.interface_init(), veskOK);
        ASSERT_EQ(layer.check_box_timing(), veskOK);
        EXPECT_EQ(exchange(layer), veskOK);
        // Opening again (as after every side switch) keeps the ear.
        ASSERT_EQ(layer.interface_init(), veskOK);
        EXPECT_EQ(exchange(layer), veskOK);
        // One frame after each of the two opens, both at the right ear, though the channel was set
        // only once.
        EXPECT_EQ(earsReached(), (std::vector<int>{1, 1}));
        EXPECT_EQ(layer.RL_channel(), channelRight);
        layer.interface_close();
    }
}

TEST_F(SideSelection, FailedSelectionIsAnsweredAndHoldsEveryFrameBackUntilOneSucceeds) {
    for (const auto& c : kSideCalls) {
        SCOPED_TRACE(c.function);
        SetUp();
        BoxLayer layer(profileFor(c.type));
        choose(layer, c.type);
        ASSERT_EQ(layer.interface_init(), veskOK);
        // The open has already made its own side calls, so the 1 counts from here and hits the
        // call that Set_RL_channel makes next.
        bench().failCall(c.box, c.function, 1, 77);
        const errorCode code = layer.Set_RL_channel(channelRight);
        EXPECT_NE(code, veskOK);
        // HI-PRO and the extension hand the 77 through unchanged. For the mCard and CF2 the test
        // asks only for some code other than veskOK, the same one from side_selection and from
        // each exchange.
        if (c.type == typeHipro || c.type == typeExtension) {
            EXPECT_EQ(code, 77) << "the box's own code";
        }
        EXPECT_EQ(layer.side_selection(), code);
        // Drops the calls of the open and of the failed selection, so an empty record further down
        // proves that the two exchanges never touched the box.
        bench().clearCalls();
        EXPECT_EQ(exchange(layer), code);
        EXPECT_EQ(exchange(layer), code);
        EXPECT_TRUE(earsReached().empty()) << "no frame may reach the ear selected before";
        EXPECT_TRUE(calls(c.box).empty()) << "nothing is clocked out";

        // Asking for the same ear again has to reach the box, because the failed try must not
        // count as a selection. The failure was set for one call, so this one succeeds and lifts
        // the hold.
        EXPECT_EQ(layer.Set_RL_channel(channelRight), veskOK);
        EXPECT_EQ(exchange(layer), veskOK);
        EXPECT_EQ(earsReached(), (std::vector<int>{1}));
        layer.interface_close();
    }
}

TEST_F(SideSelection, OpenThatCannotSelectTheEarFailsWithTheSelectionsCode) {
    for (const auto& c : kSideCalls) {
        SCOPED_TRACE(c.function);
        SetUp();
        BoxLayer layer(profileFor(c.type));
        choose(layer, c.type);
        // The open's own set-up may use the same call (CF2 writes its port block): fail the last.
        const int nth = c.type == typeCF2 ? 2 : 1;
        bench().failCall(c.box, c.function, nth, 77);
        const errorCode code = layer.interface_init();
        EXPECT_NE(code, veskOK);
        // The exchange repeats the code of the failed open, so a caller that ignored the open's
        // result still learns the cause.
        EXPECT_EQ(exchange(layer), code);
        EXPECT_TRUE(earsReached().empty());
        layer.interface_close();
    }
}

TEST_F(SideSelection, McardExchangeWhoseSideFailsSendsNothing) {
    BoxLayer layer(kestal4_profile);
    choose(layer, typeMicrocard);
    ASSERT_EQ(layer.interface_init(), veskOK);
    ASSERT_EQ(layer.Set_RL_channel(channelRight), veskOK);
    bench().clearCalls();
    bench().failCall(Box::Mcard, "microcardSetSide");
    EXPECT_EQ(exchange(layer), veskNoProgrammer);
    // The exchange selects the side itself before it sends. The failed selection is the only call
    // in the record, so nothing followed it.
    EXPECT_EQ(calls(Box::Mcard), (std::vector<std::string>{"microcardSetSide(1,3)"}));
    EXPECT_EQ(layer.interface_last_error(), 6) << "the card's code for the failed selection";
    // No new Set_RL_channel is needed here: the next exchange selects the right ear again on its
    // own and goes through.
    EXPECT_EQ(exchange(layer), veskOK);
    EXPECT_EQ(earsReached(), (std::vector<int>{1}));
}

TEST_F(SideSelection, UnpluggedBoxLetsNoFrameThrough) {
    for (const auto& c : kBoxes) {
        SCOPED_TRACE(std::string(c.profile->driver) + " type " + std::to_string(c.type));
        SetUp();
        BoxLayer layer(*c.profile);
        choose(layer, c.type);
        ASSERT_EQ(layer.interface_init(), veskOK);
        ASSERT_EQ(layer.Set_RL_channel(channelRight), veskOK);
        bench().unplug(c.box);
        EXPECT_NE(exchange(layer), veskOK);
        EXPECT_TRUE(earsReached().empty());
        EXPECT_NE(layer.interface_init(), veskOK) << "a box that is gone does not open";
        bench().plug(c.box);
        // The layer is closed before it opens the box that was plugged in again.
        layer.interface_close();
        ASSERT_EQ(layer.interface_init(), veskOK);
        EXPECT_EQ(exchange(layer), veskOK);
        // The single entry proves two things: the frame tried while the box was unplugged was not
        // delivered late, and the right ear chosen before the unplugging outlived the close and
        // the new open.
        EXPECT_EQ(earsReached(), (std::vector<int>{1}));
        layer.interface_close();
    }
}
