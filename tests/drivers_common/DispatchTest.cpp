/*
 * Runs BoxLayer with the driver profiles to check which box types a driver accepts, how opening,
 * closing, ear selection and exchanges reach the selected box, and which frame lengths and codes
 * result. Every fixture test builds its own layers over one shared bench, whose recorded calls and
 * box states show what arrived. The usual order is to select a type, open with interface_init,
 * then exchange or switch ears. Some tests write m_interface_type directly, which goes around the
 * profile's check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoxTestSupport.h"
#include "drivers/common/BoxLayer.h"

using namespace vt::boxes;
using vt::bench::Box;

namespace {

// Pairs a profile with the complete list of types it accepts; a type not listed is expected to be
// refused.
struct ProfileCase {
    const BoxProfile* profile;
    std::vector<std::int32_t> accepted;
};

// -1, 7, 99 and 101 are accepted by no profile. They sit right beside accepted values, so a check
// that is off by one shows up.
const std::vector<std::int32_t> kAllTypes = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 99, 100, 101};

// Type 4 is accepted by Ulmar, BrannicNR and Tovrek only, type 6 by Kestal6 only, and type 100 by
// the three Kestal profiles.
std::vector<ProfileCase> profileCases() {
    return {
        {&kestal6_profile, {0, 1, 2, 3, 5, 6, 100}}, {&kestal4_profile, {0, 1, 2, 3, 5, 100}},
        {&kestal8_profile, {0, 1, 2, 3, 5, 100}},    {&ulmar_profile, {0, 1, 2, 3, 4, 5}},
        {&brannicnr_profile, {0, 1, 2, 3, 4, 5}},    {&tovrek_profile, {0, 1, 2, 3, 4, 5}},
    };
}

class Dispatch : public vt::boxes::test::BoxTest {};

}  // namespace

TEST_F(Dispatch, EachProfileAcceptsExactlyItsBoxTypes) {
    for (const auto& c : profileCases()) {
        for (std::int32_t type : kAllTypes) {
            // A new layer for each type starts at typeHipro, so a refused type must leave exactly
            // that value behind. The empty close function passed below has to be tolerated as
            // well.
            BoxLayer layer(*c.profile);
            const bool expected =
                std::find(c.accepted.begin(), c.accepted.end(), type) != c.accepted.end();
            EXPECT_EQ(layer.accepts(type), expected) << c.profile->driver << " type " << type;
            const errorCode code = layer.Set_interface_type(type, {});
            EXPECT_EQ(code, expected ? veskOK : veskBadArgument)
                << c.profile->driver << " type " << type;
            EXPECT_EQ(layer.m_interface_type, expected ? type : typeHipro)
                << c.profile->driver << " type " << type;
        }
    }
}

TEST_F(Dispatch, RejectedTypeStillClosesTheOpenBox) {
    BoxLayer layer(kestal6_profile);
    ASSERT_EQ(layer.interface_init(), veskOK);  // HI-PRO, logged in
    int closes = 0;
    // The close callback runs although the new type is then refused. A caller that gets
    // veskBadArgument therefore keeps its old type but has lost its open box, and must open it
    // again before exchanging.
    EXPECT_EQ(layer.Set_interface_type(typeCF2,
                                       [&] {
                                           ++closes;
                                           layer.interface_close();
                                       }),
              veskBadArgument);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(layer.m_interface_type, typeHipro);
    EXPECT_FALSE(bench().box(Box::Hipro).open);
}

TEST_F(Dispatch, TypeChangeWithoutADriverCloseStillClosesTheBox) {
    BoxLayer layer(kestal4_profile);
    ASSERT_EQ(layer.interface_init(), veskOK);
    // With no callback to close the box, the layer has to do it itself. Otherwise the HI-PRO would
    // stay logged in after the switch to simulation.
    EXPECT_EQ(layer.Set_interface_type(typeSimulation, {}), veskOK);
    EXPECT_FALSE(bench().box(Box::Hipro).open);
}

TEST_F(Dispatch, SelectingTheSameTypeClosesNothing) {
    BoxLayer layer(kestal6_profile);
    int closes = 0;
    // Selecting the current type again is a success that does nothing, so an open session survives
    // it.
    EXPECT_EQ(layer.Set_interface_type(typeHipro, [&] { ++closes; }), veskOK);
    EXPECT_EQ(closes, 0);
}

TEST_F(Dispatch, EarOtherThanLeftOrRightIsRefusedAndKeepsTheCurrentEar) {
    BoxLayer layer(kestal6_profile);
    ASSERT_EQ(layer.interface_init(), veskOK);
    // Ears are 0 and 1. The right ear is chosen first, so that a refused value falling back to the
    // left one would be noticed.
    EXPECT_EQ(layer.Set_RL_channel(1), veskOK);
    EXPECT_EQ(layer.Set_RL_channel(2), veskBadArgument);
    EXPECT_EQ(layer.Set_RL_channel(-1), veskBadArgument);
    EXPECT_EQ(layer.RL_channel(), channelRight);
}

// Three boxes are told about the ear, each through its own call. Noahlink and eMiniTec hear
// nothing, yet selecting still succeeds.
TEST_F(Dispatch, SideSelectionReachesOnlyTheBoxesThatKeepASide) {
    struct Case {
        std::int32_t type;
        Box box;
        std::string call;  // empty: the box is not told
    };
    const Case cases[] = {
        {typeHipro, Box::Hipro, "SetSelectedHI(1)"},
        {typeMicrocard, Box::Mcard, "microcardSetSide(1,3)"},
        {typeCF2, Box::CF2, "DS_SetParams(1,1300,1300,1300,700,9)"},
        {typeNoahlink, Box::Noahlink, ""},
        {typeEMiniTec, Box::EMiniTec, ""},
    };
    for (const auto& c : cases) {
        bench().reset();
        bench().insert(
            0, std::make_shared<vt::bench::LoopbackInstrument>());  // eMiniTec's open wants one
        BoxLayer layer(ulmar_profile);
        layer.m_interface_type = c.type;
        ASSERT_EQ(layer.interface_init(), veskOK) << c.type;
        // Opening may itself tell the box which ear is in use, so those calls are dropped before
        // the selection under test.
        bench().clearCalls();
        EXPECT_EQ(layer.Set_RL_channel(1), veskOK);
        auto recorded = calls(c.box);
        if (c.call.empty()) {
            EXPECT_TRUE(recorded.empty()) << c.type;
        } else {
            ASSERT_FALSE(recorded.empty()) << c.type;
            // Only the last call is compared, since a box may need others before the one that sets
            // the side.
            EXPECT_EQ(recorded.back(), c.call);
        }
    }
}

TEST_F(Dispatch, SimulationOpensExchangesNothingAndReportsNoError) {
    BoxLayer layer(kestal8_profile);
    ASSERT_EQ(layer.Set_interface_type(typeSimulation, {}), veskOK);
    EXPECT_EQ(layer.interface_init(), veskOK);
    // The answer is filled with 7 so that an exchange writing anything, even zeros, would be seen.
    std::vector<std::uint8_t> request(80, 1), answer(80, 7);
    EXPECT_EQ(layer.exchange(0, 80, request, answer), veskOK);
    EXPECT_EQ(answer, std::vector<std::uint8_t>(80, 7));  // untouched: nothing was exchanged
    EXPECT_EQ(layer.interface_set_side(1), veskOK);
    EXPECT_EQ(layer.interface_last_error(), veskOK);
    EXPECT_EQ(layer.interface_close(), veskOK);
}

// Unlike simulation, which reports a successful exchange, this type opens and closes normally but
// answers each exchange with veskNoProgrammer. The last error stays veskOK, so callers must look
// at the code the exchange returned.
TEST_F(Dispatch, BoxlessTypeOfKestal6OpensButEveryExchangeFindsNoProgrammer) {
    BoxLayer layer(kestal6_profile);
    ASSERT_EQ(layer.Set_interface_type(typeNoBox, {}), veskOK);
    EXPECT_EQ(layer.interface_init(), veskOK);
    EXPECT_TRUE(layer.packs_lsb_first());
    std::vector<std::uint8_t> request(176), answer(176);
    EXPECT_EQ(layer.exchange(32, 176, request, answer), veskNoProgrammer);
    EXPECT_EQ(layer.interface_last_error(), veskOK);
    EXPECT_EQ(layer.interface_close(), veskOK);
}

TEST_F(Dispatch, TypeOutsideTheTableFindsNoProgrammer) {
    BoxLayer layer(kestal4_profile);
    layer.m_interface_type = 42;  // only reachable by a driver bug; the dispatch still answers
    // For an unknown type, opening, closing and exchanging report no programmer, while the side
    // and last-error calls, having no box to ask, return veskOK.
    EXPECT_EQ(layer.interface_init(), veskNoProgrammer);
    EXPECT_EQ(layer.interface_close(), veskNoProgrammer);
    EXPECT_EQ(layer.interface_set_side(0), veskOK);
    EXPECT_EQ(layer.interface_last_error(), veskOK);
    std::vector<std::uint8_t> frame(80);
    EXPECT_EQ(layer.exchange(0, 80, frame, frame), veskNoProgrammer);
}

// The length sent can differ from the length asked for, in both directions. Kestal6 over Noahlink
// cuts command 31 from 176 to 16 bits, while HI-PRO keeps all 176. Kestal4 over Noahlink raises
// command 7 from 80 to 176. Tovrek sends command 8 with 16 bits even on HI-PRO. Buffers sized by
// the asked length alone may therefore not match what goes out.
TEST_F(Dispatch, FrameLengthPerDriverBoxAndCommand) {
    struct Case {
        const BoxProfile* profile;
        std::int32_t type;
        std::int16_t command;
        std::uint16_t asked;
        std::uint16_t sent;
    };
    const Case cases[] = {
        {&kestal6_profile, typeHipro, 31, 176, 176},
        {&kestal6_profile, typeNoahlink, 31, 176, 16},
        {&kestal6_profile, typeNoahlink, 32, 176, 16},
        {&kestal6_profile, typeNoahlink, 33, 176, 80},
        {&kestal6_profile, typeNoahlink, 0, 176, 176},
        {&kestal6_profile, typeEMiniTec, 32, 176, 176},
        {&kestal4_profile, typeHipro, 4, 176, 176},
        {&kestal4_profile, typeHipro, 0, 80, 80},
        {&kestal4_profile, typeNoahlink, 7, 80, 176},
        {&kestal4_profile, typeNoahlink, 92, 80, 16},
        {&kestal4_profile, typeNoahlink, 93, 80, 16},
        {&kestal4_profile, typeNoahlink, 102, 80, 80},
        {&kestal8_profile, typeNoahlink, 8, 16, 16},
        {&kestal8_profile, typeNoahlink, 0, 80, 80},
        {&tovrek_profile, typeHipro, 8, 80, 16},
        {&tovrek_profile, typeMicrocard, 15, 80, 16},
        {&ulmar_profile, typeEMiniTec, 0, 80, 80},
        {&brannicnr_profile, typeNoahlink, 15, 80, 16},
        {&ulmar_profile, typeCF2, 0, 80, 16},
    };
    for (const auto& c : cases) {
        // The layer is never opened: profile, type and command are enough to decide the length.
        BoxLayer layer(*c.profile);
        layer.m_interface_type = c.type;
        EXPECT_EQ(layer.exchanged_bits(c.command, c.asked), c.sent)
            << c.profile->driver << " type " << c.type << " command " << c.command;
    }
}

TEST_F(Dispatch, ShortFramesAreRefusedAsBufferOverrun) {
    BoxLayer layer(kestal6_profile);
    ASSERT_EQ(layer.interface_init(), veskOK);
    // Request and answer are tried separately, each with 80 elements against 176 bits, so both
    // sides need their own length check.
    std::vector<std::uint8_t> shortFrame(80), frame(176);
    EXPECT_EQ(layer.exchange(0, 176, shortFrame, frame), veskBufferOverrun);
    EXPECT_EQ(layer.exchange(0, 176, frame, shortFrame), veskBufferOverrun);
}

// Codes 0 to 21 have their own text and everything else tried here gets the fallback. That
// includes 205, the last error the HI-PRO open leaves for old firmware. The texts are compared by
// content, not by pointer.
TEST(DriverCodes, TextsAsTheDriversReportThem) {
    const std::pair<errorCode, const char*> cases[] = {
        {0, "veskOK"},
        {1, "no programmer interface found"},
        {2, "no hearing instrument found"},
        {3, "function was passed invalid data"},
        {4, "attempt to operate on aid prior to initialization of programming device"},
        {5, "attempt to operate on aid data prior to reading aid data"},
        {6, "Data Checksum Error"},
        {7,
         "Version parameter passed to get/set_params or get/set_config or get/set_mda is invalid"},
        {8, "generic Comm error with programmer"},
        {9, "Checksum Match Flag error (i.e. error during previous load)"},
        {10, "Instrument connected is not the one specified in Set_Platform_ID"},
        {11, "Recoverable boot error"},
        {12, "Noahlink drivers have not been installed"},
        {13, "Noahlink in use by another software package"},
        {14, "Nanolink command alive failed (no remote prgrammer found)"},
        {15, "Nanolink Write error"},
        {16, "Nanolink read error"},
        {17, "Nanolink Alive command failed"},
        {18, "General LLCOM Failure"},
        {19, "unable to load extension module"},
        {20, "unable to call extension function"},
        {21, "read buffer overrun"},
        {22, "unknown error number"},
        {-1, "unknown error number"},
        {205, "unknown error number"},
    };
    for (const auto& [code, text] : cases) EXPECT_STREQ(error_message(code), text) << code;
}
