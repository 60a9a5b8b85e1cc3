/*
 * Checks the exact calls BoxLayer makes to the HI-PRO when it opens, sets up, selects an ear,
 * exchanges a frame or fails. Opening logs in, reads the user ID, runs the long set-up only if the
 * ID is not the expected mark, checks the firmware and selects the ear. An exchange then relies on
 * the command sequences stored by that set-up. The bench records calls as text and can make a
 * chosen call fail, so the tests can check both the order and the clean-up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "BoxTestSupport.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/BoxLayer.h"

using namespace vt::boxes;
using vt::bench::Box;
using Calls = std::vector<std::string>;

namespace {

class Hipro : public vt::boxes::test::BoxTest {};

// The order matters. Lines and voltages come first, then three command sequences, each enclosed by
// a learn and an end call. The one learned as 3 is the one an exchange executes. The user ID is
// written last, because it marks the box as ready and makes later opens skip all of this.
const Calls kSetUp = {
    "SetHIInterfaceToDefault()",
    "SetEnable50mAbat(1)",
    "SetOutput4Specification(2,2,0)",
    "SetOutput3Specification(7,7,4)",
    "SetOutput6Specification(0,2,0)",
    "SetOutputDataLines(7)",
    "SetInputThresholdVoltage(106)",
    "SetOutputVoltage(185)",
    "SetProgrammingVoltage(120)",
    // the command sequences
    "SetDSDComSpec(80,500)",
    "LearnCommandSequence(10)",
    "SetOutput4Specification(6,2,4)",
    "SetOutputDataLines(4)",
    "StartDataOutputAndInput(0,79,1)",
    "SetOutput4Specification(6,2,4)",
    "SetOutputDataLines(0)",
    "EndCommandSequence()",
    "SetDSDComSpecRO(16,16,200)",
    "LearnCommandSequence(3)",
    "SetOutput4Specification(1,1,1)",
    "SetEnableIO(1)",
    "StartDataOutputAndInput(0,1,1)",
    "SetOutput4Specification(1,1,1)",
    "SetEnableIO(0)",
    "EndCommandSequence()",
    "LearnCommandSequence(50)",
    "SetEnableIO(1)",
    "SetOutput4Specification(6,2,0)",
    "SetOutputDataLines(0)",
    "StartDataInput(1)",
    "SetOutput4Specification(6,2,4)",
    "SetOutputDataLines(0)",
    "EndCommandSequence()",
    "SetHiProUserID(\"XVQ D1\")",
};

Calls concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The bit count goes into the output stream, the transfer specification and the read, and these
// three have to agree. IO is switched on first and off last.
Calls exchangeCalls(int nbits) {
    const std::string n = std::to_string(nbits);
    return {"SetEnableIO(1)",
            "SetOutputBitStream(0,0,1,0," + n + ")",
            "SetOutputVoltage(185)",
            "SetDSDComSpecExt(5,0,0,0,1,1,1,1," + n + ",100)",
            "SetTimingSpec(184)",
            "SetEnable50mAbat(1)",
            "ExecuteCommandSequence(3)",
            "SetOutput4Specification(7,7,4)",
            "GetInputData(" + n + ")",
            "SetOutputDataLines(5)",
            "SetEnableIO(0)"};
}

}  // namespace

// The box has no matching user ID, so the whole set-up runs between reading the ID and the
// firmware check. LoggedIn is asked twice on this path, but only once when the layer already holds
// an open box.
TEST_F(Hipro, UnconfiguredBoxIsSetUpInOrderAndMarked) {
    BoxLayer layer(kestal6_profile);
    EXPECT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(calls(Box::Hipro),
              concat({{"LoggedIn(99)", "LoggedIn(99)", "Login(99)", "GetHiProUserID()"},
                      kSetUp,
                      {"GetSystemID()", "SetSelectedHI(0)"}}));
    EXPECT_EQ(bench().box(Box::Hipro).userId, "XVQ D1");
}

TEST_F(Hipro, MarkedBoxOpensWithoutAnySetUp) {
    // The ID matches the mark, so the set-up is skipped while the firmware check and the ear
    // selection still take place.
    bench().box(Box::Hipro).userId = "XVQ D1";
    BoxLayer layer(kestal6_profile);
    EXPECT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(calls(Box::Hipro), (Calls{"LoggedIn(99)", "LoggedIn(99)", "Login(99)",
                                        "GetHiProUserID()", "GetSystemID()", "SetSelectedHI(0)"}));
}

TEST_F(Hipro, LoggedInBoxIsNotOpenedAgainButTheEarIsSelected) {
    bench().box(Box::Hipro).userId = "XVQ D1";
    BoxLayer layer(kestal6_profile);
    // No box is open yet, so the layer has to remember the ear and pass it on when it opens. A
    // second open repeats only the ear selection, without a new login.
    ASSERT_EQ(layer.Set_RL_channel(channelRight), veskOK);  // told at the open
    ASSERT_EQ(layer.interface_init(), veskOK);
    bench().clearCalls();
    EXPECT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(calls(Box::Hipro), (Calls{"LoggedIn(99)", "SetSelectedHI(1)"}));
}

// The box is logged in but this layer did not do it, so Login is skipped while the ID and firmware
// are still checked. Being logged in alone does not prove that the box is set up.
TEST_F(Hipro, BoxFoundLoggedInThatTheLayerDidNotOpenIsCheckedWithoutALogin) {
    bench().box(Box::Hipro).open = true;
    bench().box(Box::Hipro).userId = "XVQ D1";
    BoxLayer layer(kestal6_profile);
    EXPECT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(calls(Box::Hipro), (Calls{"LoggedIn(99)", "LoggedIn(99)", "GetHiProUserID()",
                                        "GetSystemID()", "SetSelectedHI(0)"}));
}

TEST_F(Hipro, FirmwareBelow2Point1FailsTheOpenWith205) {
    // The versions compare like decimal numbers: 2.05 lies below 2.1, and 2.10 equals it. The open
    // returns the general code 1, and the specific 205 is available only through the last error.
    const std::pair<const char*, errorCode> cases[] = {
        {"2.05", 1}, {"1.99", 1}, {"2.1", 0}, {"2.10", 0}, {"3.0", 0}};
    for (const auto& [firmware, expected] : cases) {
        bench().reset();
        bench().box(Box::Hipro).userId = "XVQ D1";
        bench().box(Box::Hipro).firmware = firmware;
        BoxLayer layer(kestal6_profile);
        EXPECT_EQ(layer.interface_init(), expected) << firmware;
        if (expected != 0) {
            EXPECT_EQ(layer.interface_last_error(), 205) << firmware;
        }
    }
}

TEST_F(Hipro, MissingBoxGivesNoProgrammerAndKeepsTheLoginCode) {
    bench().box(Box::Hipro).absent = true;
    BoxLayer layer(kestal4_profile);
    // The two codes have different sources: the open returns the driver's own code, while the last
    // error keeps what the login reported.
    EXPECT_EQ(layer.interface_init(), veskNoProgrammer);
    EXPECT_EQ(layer.interface_last_error(), 2);  // the stand-in's code for a missing box
}

TEST_F(Hipro, SideSelectionWaits120MsAndMapsTheBoxSuccessToZero) {
    BoxLayer layer(kestal6_profile);
    ASSERT_EQ(layer.interface_init(), veskOK);
    // Opening also selects an ear, so waits recorded up to here would spoil the exact comparison
    // below.
    sleeper_.clear();
    // The box reports success as 1, which this call turns into 0. Other codes come back unchanged,
    // as the 3 after closing shows.
    EXPECT_EQ(layer.hipro.hipro_set_side(1), veskOK);
    EXPECT_EQ(sleeper_.waits(),
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(120)}));
    EXPECT_EQ(bench().box(Box::Hipro).side, 1);
    layer.interface_close();
    EXPECT_EQ(layer.hipro.hipro_set_side(0), 3);  // the stand-in's "not logged in", passed through
}

TEST_F(Hipro, OneExchangeRunsTheTransferSequenceAndBringsTheAnswer) {
    bench().box(Box::Hipro).userId = "XVQ D1";
    auto instrument = std::make_shared<vt::bench::LoopbackInstrument>(0x55);
    bench().insert(0, instrument);
    BoxLayer layer(kestal6_profile);
    ASSERT_EQ(layer.interface_init(), veskOK);
    bench().clearCalls();

    auto request = vt::boxes::test::patternFrame(176);
    std::vector<std::uint8_t> answer(176);
    EXPECT_EQ(layer.exchange(0, 176, request, answer), veskOK);
    EXPECT_EQ(calls(Box::Hipro), exchangeCalls(176));
    ASSERT_EQ(instrument->requests().size(), 1u);
    EXPECT_EQ(instrument->requests()[0].bits, request);
    // The instrument puts its chip number 0x55 above the byte 0x8B in the first 16 bits and echoes
    // the rest of the request.
    EXPECT_EQ(get_bit_field(answer.data(), 16, 0), 0x558B);
    EXPECT_TRUE(std::equal(answer.begin() + 16, answer.end(), request.begin() + 16));
    // 1 is the box's own success code, so a last error other than zero does not mean that the
    // exchange failed.
    EXPECT_EQ(layer.interface_last_error(), 1);
}

TEST_F(Hipro, SequenceFailureIsNoInstrumentExceptForUlmarAndBrannicNR) {
    struct Case {
        const BoxProfile* profile;
        errorCode expected;
    };
    const Case cases[] = {{&kestal6_profile, veskNoInstrument},
                          {&tovrek_profile, veskNoInstrument},
                          {&ulmar_profile, 4},
                          {&brannicnr_profile, 4}};
    for (const auto& c : cases) {
        bench().reset();
        bench().box(Box::Hipro).userId = "XVQ D1";
        // The box now fails while executing the sequence. The exchange must skip reading the
        // answer, yet still switch IO off as its last call.
        bench().box(Box::Hipro).timingFailure = true;
        bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>());
        BoxLayer layer(*c.profile);
        ASSERT_EQ(layer.interface_init(), veskOK);
        bench().clearCalls();
        // Both buffers are longer than the 80 bits exchanged, which is allowed; only shorter ones
        // are refused.
        std::vector<std::uint8_t> request(176), answer(176);
        EXPECT_EQ(layer.exchange(0, 80, request, answer), c.expected) << c.profile->driver;
        auto recorded = calls(Box::Hipro);
        ASSERT_GE(recorded.size(), 2u);
        EXPECT_EQ(recorded[recorded.size() - 2], "ExecuteCommandSequence(3)") << c.profile->driver;
        EXPECT_EQ(recorded.back(), "SetEnableIO(0)") << c.profile->driver;
    }
}

// Catches an answer the box never handed over taken as read: Ulmar and BrannicNR do not look at
// the received bit count, and the others would take whatever count the failed call left.
// With a stale answer the box leaves in the block, only the code tells the failure apart.
TEST_F(Hipro, AFailedAnswerReadFailsTheExchangeWithTheBoxCode) {
    for (const BoxProfile* profile :
         {&kestal6_profile, &tovrek_profile, &ulmar_profile, &brannicnr_profile}) {
        for (const bool stale : {false, true}) {
            SCOPED_TRACE(stale ? "stale answer left" : "nothing left");
            bench().reset();
            bench().box(Box::Hipro).userId = "XVQ D1";
            bench().box(Box::Hipro).staleAnswer = stale;
            bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>());
            BoxLayer layer(*profile);
            ASSERT_EQ(layer.interface_init(), veskOK);
            std::vector<std::uint8_t> request(176), answer(176);
            // This first exchange has to succeed, since it leaves the old answer in the box for
            // the stale case. The second would otherwise have nothing wrong to pick up.
            ASSERT_EQ(layer.exchange(0, 80, request, answer), veskOK);  // the answer left behind
            bench().clearCalls();
            // The next GetInputData fails with 9. That code must come through unchanged for all
            // four profiles, and IO must still be switched off afterwards.
            bench().failCall(Box::Hipro, "GetInputData", 1, 9);
            EXPECT_EQ(layer.exchange(0, 80, request, answer), 9) << profile->driver;
            ASSERT_FALSE(calls(Box::Hipro).empty());
            EXPECT_EQ(calls(Box::Hipro).back(), "SetEnableIO(0)") << profile->driver;
        }
    }
}

// Raw 150 gives 22 * 3 / 128 = 0.516 V and passes, 149 gives 0.492 V and fails. At the top, 213
// gives 1.992 V and passes, 214 gives 2.016 V and fails. Raw 128 is 0 V and raw 0 is -3 V, both
// refused.
TEST_F(Hipro, IoVoltageCheckPassesOnlyStrictlyBetweenHalfAndTwoVolts) {
    bench().box(Box::Hipro).open = true;
    // raw r gives (r - 128) * 3 / 128 V
    const std::pair<std::uint8_t, std::int16_t> cases[] = {{150, 1}, {149, 0}, {213, 1},
                                                           {214, 0}, {0, 0},   {128, 0}};
    BoxLayer layer(kestal8_profile);
    for (const auto& [raw, expected] : cases) {
        bench().box(Box::Hipro).ioVoltageRaw = raw;
        EXPECT_EQ(layer.hipro.hipro_is_connected_stealth(), expected) << int(raw);
    }
}

TEST_F(Hipro, OldFirmwareIsRefusedAtEveryOpenAndLeavesTheBoxLoggedOut) {
    bench().box(Box::Hipro).firmware = "2.05";
    BoxLayer layer(kestal6_profile);
    // The second attempt proves that a refused open leaves nothing behind that would let the next
    // one take the short path for a box already logged in.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(layer.interface_init(), veskNoProgrammer);
        EXPECT_EQ(layer.interface_last_error(), 205);
        EXPECT_FALSE(bench().box(Box::Hipro).open);
        EXPECT_EQ(calls(Box::Hipro).back(), "Logout()");
        bench().clearCalls();
    }
}

TEST_F(Hipro, FailedSetUpStepStopsTheSetUpLogsOutAndLeavesTheBoxUnmarked) {
    // Each failing step, and the call the set-up makes right before it.
    const std::pair<const char*, const char*> steps[] = {
        {"SetHIInterfaceToDefault", "GetHiProUserID()"},
        {"SetOutputVoltage", "SetInputThresholdVoltage(106)"},
        {"LearnCommandSequence", "SetDSDComSpec(80,500)"},
        {"EndCommandSequence", "SetOutputDataLines(0)"},
        {"SetHiProUserID", "EndCommandSequence()"},
        {"GetSystemID", "SetHiProUserID(\"XVQ D1\")"},
    };
    for (const auto& [step, before] : steps) {
        SCOPED_TRACE(step);
        bench().reset();
        // The first call of the step fails with 9. The open returns the general code, and 9 stays
        // readable as the last error.
        bench().failCall(Box::Hipro, step, 1, 9);
        BoxLayer layer(kestal6_profile);
        EXPECT_EQ(layer.interface_init(), veskNoProgrammer);
        EXPECT_EQ(layer.interface_last_error(), 9);
        const auto recorded = calls(Box::Hipro);
        ASSERT_GE(recorded.size(), 3u);
        // The last three calls must be the step before, the failing step and Logout, which proves
        // that no set-up step ran after the failure.
        EXPECT_EQ(recorded[recorded.size() - 3], before);
        // Recorded calls include their arguments, so only the leading function name is compared.
        EXPECT_EQ(recorded[recorded.size() - 2].substr(0, std::string(step).size()), step);
        EXPECT_EQ(recorded.back(), "Logout()");
        EXPECT_FALSE(bench().box(Box::Hipro).open);
        // GetSystemID comes after the mark has been written, so at that point the set-up is
        // complete and the ID rightly stays. A failure at any earlier step must leave the ID
        // empty, or the next open would skip a set-up that never finished.
        if (std::string(step) != "GetSystemID") {
            EXPECT_EQ(bench().box(Box::Hipro).userId, "") << "the box must not claim to be set up";
        }

        // The next open sets the box up from the start.
        bench().clearCalls();
        EXPECT_EQ(layer.interface_init(), veskOK);
        EXPECT_EQ(bench().box(Box::Hipro).userId, "XVQ D1");
    }
}

TEST_F(Hipro, BoxPulledOutMidSessionFailsItsExchangesAndDoesNotReopen) {
    bench().box(Box::Hipro).userId = "XVQ D1";
    bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>());
    BoxLayer layer(kestal6_profile);
    ASSERT_EQ(layer.interface_init(), veskOK);
    bench().unplug(Box::Hipro, 3);  // gone in the middle of the next exchange
    std::vector<std::uint8_t> request(176), answer(176);
    // The code depends on which call meets the missing box, so the test only requires that the
    // exchange does not report success.
    EXPECT_NE(layer.exchange(0, 176, request, answer), veskOK);
    // The layer opened this box earlier, but it must not trust that: the new open has to notice
    // the loss and leave 2, the same code as for a box that was never there.
    EXPECT_EQ(layer.interface_init(), veskNoProgrammer);
    EXPECT_EQ(layer.interface_last_error(), 2);
}
