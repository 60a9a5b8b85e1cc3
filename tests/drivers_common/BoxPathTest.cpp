/*
 * Drives BoxLayer, set up from one driver profile at a time, against a simulated bench and checks
 * the returned codes, the bits that arrive and the library calls each box recorded. A typical test
 * prepares the bench, picks an interface type, runs interface_init, selects an ear if it needs the
 * right one, and then exchanges a frame. Bench state outlives a single BoxLayer, so loops that
 * build several layers mostly reset it first, and clearCalls drops the calls of the set-up before
 * the calls of interest are recorded. Bench slot 0 is the left ear and slot 1 the right; a layer
 * that was never told an ear works on the left. The remaining tests cover the helpers around the
 * layer: port name parsing, the device search and the loadable extension library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "BoxTestSupport.h"
#include "drivers/common/BitFrame.h"
#include "drivers/common/BoxLayer.h"
#include "drivers/common/DebugOutput.h"
#include "platform/DynLib.h"
#include "platform/Paths.h"
#include "testsupport/TestSupport.h"

using namespace vt::boxes;
using vt::bench::Box;

namespace {

// Adds the common way into an opened box. The helper returns void because the ASSERT macros need
// that, and a failed ASSERT leaves only the helper, not the test that called it.
class BoxPath : public vt::boxes::test::BoxTest {
protected:
    // Opens `type` on a layer of `profile` with the right ear selected.
    void open(BoxLayer& layer, std::int32_t type) {
        // The extension type has no built-in library: its path must be known before
        // interface_init, which otherwise ends with veskLoadExtension.
        if (type == typeExtension) {
            ASSERT_EQ(
                layer.extension.Set_extension((vt::test::binDir() / "ExtProgrammer.so").c_str()),
                veskOK);
        }
        // The order matters: the type decides which box interface_init opens, and the ear is
        // selected last, on a box that is already open.
        ASSERT_EQ(layer.Set_interface_type(type, {}), veskOK);
        ASSERT_EQ(layer.interface_init(), veskOK) << layer.profile().driver << " type " << type;
        ASSERT_EQ(layer.Set_RL_channel(channelRight), veskOK);
    }
};

const std::int32_t kBoxTypes[] = {typeHipro, typeMicrocard, typeNoahlink,
                                  typeCF2,   typeEMiniTec,  typeExtension};
const BoxProfile* const kProfiles[] = {&kestal6_profile, &kestal4_profile,   &kestal8_profile,
                                       &ulmar_profile,   &brannicnr_profile, &tovrek_profile};

// Frame length in bits that a driver asks for: 176 for kestal6, 80 for the others. The profile is
// recognised by its address, so a copy of kestal6_profile would get 80.
std::uint16_t askedBits(const BoxProfile& profile) {
    return &profile == &kestal6_profile ? 176 : 80;
}

}  // namespace

// Tries each pairing of profile and box type that the layer accepts. The request goes out through
// the box, the loopback instrument keeps what it saw, and its echo comes back in the answer, so
// both directions are checked bit by bit.
TEST_F(BoxPath, FrameOfEveryProfileTravelsThroughEachBoxToTheBenchAndBack) {
    for (const BoxProfile* profile : kProfiles) {
        for (std::int32_t type : kBoxTypes) {
            BoxLayer layer(*profile);
            if (!layer.accepts(type)) continue;
            SCOPED_TRACE(std::string(profile->driver) + " type " + std::to_string(type));
            // The instrument goes in after the reset so that the fresh bench keeps it, and into
            // slot 1 because open selects the right ear.
            bench().reset();
            auto instrument = std::make_shared<vt::bench::LoopbackInstrument>(0x5A);
            bench().insert(1, instrument);
            open(layer, type);

            const std::uint16_t asked = askedBits(*profile);
            const std::int16_t command = 0;  // a read on every platform
            const auto request = vt::boxes::test::patternFrame(asked);
            std::vector<std::uint8_t> answer(asked);
            ASSERT_EQ(layer.check_box_timing(), veskOK);
            ASSERT_EQ(layer.exchange(command, asked, request, answer), veskOK);

            // The layer's own count is used instead of the asked length, since a box may move
            // fewer bits than asked. What arrived must then be exactly that prefix of the request.
            const std::size_t sent = layer.exchanged_bits(command, asked);
            const auto requests = instrument->requests();
            ASSERT_EQ(requests.size(), 1u);
            const auto& seen = requests[0];
            EXPECT_EQ(seen.ear, 1);
            EXPECT_EQ(seen.bits,
                      std::vector<std::uint8_t>(request.begin(), request.begin() + sent));
            // The first 16 answer bits are the instrument's own: the 0x5A given to its constructor
            // in the high byte and 0x8B in the low one. The echo can therefore be compared only
            // from bit 16 on.
            EXPECT_EQ(get_bit_field(answer.data(), 16, 0), 0x5A8B);
            for (std::size_t i = 16; i < layer.answer_bits(command, asked); ++i) {
                // the loopback echoes what it received and answers 1 past the request
                const std::uint8_t expected = i < sent ? request[i] : 1;
                ASSERT_EQ(answer[i], expected) << "answer bit " << i;
            }
        }
    }
}

// Leaves the right slot empty and pins two results per box, because they differ: most of these
// boxes pass the timing check and report the gap at the exchange, while typeEMiniTec already
// reports it at the timing check.
TEST_F(BoxPath, EmptySlotGivesEachBoxsNoInstrumentAnswer) {
    struct Case {
        const BoxProfile* profile;
        std::int32_t type;
        errorCode timing;    // check_box_timing
        errorCode exchange;  // the frame exchange
    };
    // A bare 2 is the number that comes back from the exchange as it is, while the named codes are
    // the layer's own.
    const Case cases[] = {
        {&kestal6_profile, typeHipro, veskOK, veskNoInstrument},
        {&kestal4_profile, typeMicrocard, veskOK, veskNoInstrument},
        {&kestal8_profile, typeNoahlink, veskOK, 2},  // the library's code, passed up
        {&kestal6_profile, typeEMiniTec, veskNoInstrument, 2},
        {&tovrek_profile, typeCF2, veskOK, 2},
        {&kestal4_profile, typeExtension, veskOK, 2},
        // Ulmar and BrannicNR do not look at the received count: an all-zero answer, which
        // their answer check then rejects.
        {&ulmar_profile, typeHipro, veskOK, veskOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->driver) + " type " + std::to_string(c.type));
        bench().reset();
        BoxLayer layer(*c.profile);
        open(layer, c.type);
        // The answer starts as all ones so that the zeros at the end prove it was cleared. It is
        // 176 long even for drivers that ask for 80 bits, so the clearing must cover the whole
        // span handed in, not just the asked part.
        std::vector<std::uint8_t> request(176, 1), answer(176, 1);
        EXPECT_EQ(layer.check_box_timing(), c.timing);
        EXPECT_EQ(layer.exchange(0, askedBits(*c.profile), request, answer), c.exchange);
        EXPECT_EQ(answer, std::vector<std::uint8_t>(176, 0));
    }
}

// The same fault gives a different code on each box, and callers see that difference. An
// instrument is in the slot, so a veskNoInstrument here comes from the failing box and not from an
// empty slot.
TEST_F(BoxPath, BoxFailuresSurfaceAsEachBoxReportsThem) {
    struct Case {
        std::int32_t type;
        Box box;
        errorCode exchange;
    };
    const Case cases[] = {
        {typeHipro, Box::Hipro, veskNoInstrument},
        {typeMicrocard, Box::Mcard, veskNoInstrument},
        {typeNoahlink, Box::Noahlink, veskNL_Read_Error},
        {typeCF2, Box::CF2, 3},
        {typeExtension, Box::Extension, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        bench().reset();
        bench().insert(1, std::make_shared<vt::bench::LoopbackInstrument>());
        // typeCF2 runs under the tovrek profile and the other types under kestal8. Both ask for 80
        // bits, so one frame size fits all cases.
        BoxLayer layer(c.type == typeCF2 ? tovrek_profile : kestal8_profile);
        open(layer, c.type);
        // Switched on only after open, so the set-up succeeds and the exchange is the first step
        // to meet the fault.
        bench().box(c.box).timingFailure = true;
        std::vector<std::uint8_t> frame(80), answer(80);
        EXPECT_EQ(layer.exchange(0, 80, frame, answer), c.exchange);
    }
}

// Codes 256, 257 and 258 each have a named result, and 3 stands for a code without one, which ends
// as veskProgrammerError. Only a successful start is followed by the 2000 ms settling wait.
TEST_F(BoxPath, NoahlinkOpenMapsTheLibraryCodesAndSettles) {
    const std::pair<int, errorCode> cases[] = {{0, veskOK},
                                               {256, veskNoNLDriver},
                                               {257, veskNoProgrammer},
                                               {258, veskNLInUse},
                                               {3, veskProgrammerError}};
    for (const auto& [code, expected] : cases) {
        bench().reset();
        // The recorded waits add up, so they are cleared to make the total below belong to this
        // one open.
        sleeper_.clear();
        bench().box(Box::Noahlink).nlInitCode = code;
        BoxLayer layer(kestal6_profile);
        // Written straight into the field, without Set_interface_type, so that interface_init is
        // the only layer call under test.
        layer.m_interface_type = typeNoahlink;
        EXPECT_EQ(layer.interface_init(), expected) << code;
        EXPECT_EQ(calls(Box::Noahlink),
                  (std::vector<std::string>{"_nl_is_initialized()", "_nl_init(1)"}));
        EXPECT_EQ(sleeper_.total(), std::chrono::milliseconds(code == 0 ? 2000 : 0)) << code;
    }
}

// A library that already reports itself initialised is taken as it is: one query, no _nl_init and
// none of the settling time that follows it.
TEST_F(BoxPath, NoahlinkAlreadyInitialisedIsNotInitialisedAgain) {
    bench().box(Box::Noahlink).open = true;
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeNoahlink;
    EXPECT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(calls(Box::Noahlink), (std::vector<std::string>{"_nl_is_initialized()"}));
    EXPECT_EQ(sleeper_.total(), std::chrono::milliseconds(0));
}

// The first argument of _nl_readwrite is the ear and the second the number of bits. On kestal6,
// command 31 sends only 16 of the 176 bits asked for, while command 0 sends all 176, and each call
// names the ear selected at that moment.
TEST_F(BoxPath, NoahlinkNamesTheEarAndShortensMuteForKestal6) {
    bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>());
    bench().insert(1, std::make_shared<vt::bench::LoopbackInstrument>());
    BoxLayer layer(kestal6_profile);
    open(layer, typeNoahlink);
    std::vector<std::uint8_t> frame(176), answer(176);
    bench().clearCalls();
    EXPECT_EQ(layer.exchange(31, 176, frame, answer), veskOK);
    layer.Set_RL_channel(channelLeft);
    EXPECT_EQ(layer.exchange(0, 176, frame, answer), veskOK);
    EXPECT_EQ(calls(Box::Noahlink),
              (std::vector<std::string>{"_nl_readwrite(1,16,0)", "_nl_readwrite(0,176,0)"}));
}

// interface_init is left out on purpose. On a box that was never opened, the last error, the
// timing check and the exchange each have a code of their own, and none of them opens the box as a
// side effect.
TEST_F(BoxPath, EMiniTecClosedBoxAnswersFourAndFive) {
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeEMiniTec;
    EXPECT_EQ(layer.interface_last_error(), veskNotInitialized);
    EXPECT_EQ(layer.check_box_timing(), veskNotRead);
    std::vector<std::uint8_t> frame(176);
    EXPECT_EQ(layer.exchange(0, 176, frame, frame), veskProgrammerError);
}

// Opening marks the timing check as still to be done. A failed check must leave the mark set, or a
// later pass over an instrument put in afterwards would be taken as unnecessary.
TEST_F(BoxPath, EMiniTecTimingCheckClearsThePendingFlagOnlyWhenItPasses) {
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeEMiniTec;
    ASSERT_EQ(layer.interface_init(), veskOK);
    EXPECT_TRUE(layer.timing_check_pending);
    EXPECT_EQ(layer.check_box_timing(), veskNoInstrument);  // nothing in the left slot
    EXPECT_TRUE(layer.timing_check_pending);
    bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>());
    EXPECT_EQ(layer.check_box_timing(), veskOK);
    EXPECT_FALSE(layer.timing_check_pending);
}

// Covers two causes, a box that is absent and a folder without the library. Both give
// veskProgrammerError, and is_open must be false after each, so a failed open is not mistaken for
// a loaded library.
TEST_F(BoxPath, EMiniTecMissingOrFailingLibraryLeavesItUnloaded) {
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeEMiniTec;
    bench().box(Box::EMiniTec).absent = true;
    EXPECT_EQ(layer.interface_init(), veskProgrammerError);
    EXPECT_FALSE(layer.eminitec.is_open());

    layer.eminitec.set_library_folder("/nonexistent");
    EXPECT_EQ(layer.interface_init(), veskProgrammerError);
    EXPECT_FALSE(layer.eminitec.is_open());
}

// Closing twice is allowed: the second call still returns veskOK but no longer reaches the
// library, so GXVQ_Close appears once in the record.
TEST_F(BoxPath, EMiniTecCloseUnloadsOnce) {
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeEMiniTec;
    ASSERT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(layer.interface_close(), veskOK);
    EXPECT_EQ(layer.interface_close(), veskOK);
    EXPECT_EQ(calls(Box::EMiniTec), (std::vector<std::string>{"GXVQ_Init()", "GXVQ_Close()"}));
}

// The first argument of DS_SetParams is the side, 0 for left and 1 for right. Opening reads and
// writes the port block, sets up the DSD part, then reads and writes the block once more to select
// the side, which is why the same pair appears at both ends of the list.
TEST_F(BoxPath, CF2OpenAndSideWriteTheirWords) {
    BoxLayer layer(ulmar_profile);
    layer.m_interface_type = typeCF2;
    ASSERT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(
        calls(Box::CF2),
        (std::vector<std::string>{
            "DS_Init()", "DS_GetParams()", "DS_SetParams(0,1300,1300,1300,700,9)",
            "DS_DSDSetParamDefaults()", "DS_DSDInit()", "DS_DSDGetParams()",
            "DS_DSDSetParams(10000)", "DS_GetParams()", "DS_SetParams(0,1300,1300,1300,700,9)"}));
    // Selecting a side reads the block afresh, changes the side word and writes the rest back.
    // Word 2, set to 77 here, therefore returns as the third argument instead of the 1300 written
    // at the open.
    bench().clearCalls();
    bench().box(Box::CF2).cf2Port[2] = 77;  // a word the box changed itself is kept
    EXPECT_EQ(layer.Set_RL_channel(channelRight), veskOK);
    EXPECT_EQ(calls(Box::CF2),
              (std::vector<std::string>{"DS_GetParams()", "DS_SetParams(1,1300,77,1300,700,9)"}));
}

// Two codes stay apart: the open returns the layer's veskProgrammerError, while
// interface_last_error keeps the library's 1. Selecting a side afterwards gives veskNoProgrammer
// because no box is open.
TEST_F(BoxPath, CF2OpenFailureGivesEightAndKeepsTheLibraryCode) {
    bench().box(Box::CF2).absent = true;
    BoxLayer layer(tovrek_profile);
    layer.m_interface_type = typeCF2;
    EXPECT_EQ(layer.interface_init(), veskProgrammerError);
    EXPECT_EQ(layer.interface_last_error(), 1);
    EXPECT_EQ(layer.interface_set_side(0), veskNoProgrammer);
}

// Catches a failed port-block call answered as an open box or a selected side, and a port
// block that was never read going back to the box with its unread words zeroed.
TEST_F(BoxPath, CF2PortBlockFailuresFailTheOpenAndTheSide) {
    // A successful open makes two DS_GetParams and two DS_SetParams calls, so nth 1 fails inside
    // the open and nth 3 hits the first such call of the Set_RL_channel that follows.
    struct Case {
        const char* call;
        int nth;
        bool open;         // fails the open, else the side selection after it
        const char* made;  // the failed call, the box's last
    };
    const Case cases[] = {
        {"DS_GetParams", 1, true, "DS_GetParams()"},
        {"DS_SetParams", 1, true, "DS_SetParams(0,1300,1300,1300,700,9)"},
        {"DS_GetParams", 3, false, "DS_GetParams()"},
        {"DS_SetParams", 3, false, "DS_SetParams(1,1300,1300,1300,700,9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
        bench().reset();
        BoxLayer layer(ulmar_profile);
        layer.m_interface_type = typeCF2;
        bench().failCall(Box::CF2, c.call, c.nth);
        const errorCode opened = layer.interface_init();
        if (c.open) {
            EXPECT_EQ(opened, veskProgrammerError);
        } else {
            ASSERT_EQ(opened, veskOK);
            EXPECT_EQ(layer.Set_RL_channel(channelRight), veskNoProgrammer);
        }
        EXPECT_NE(layer.interface_last_error(), 0);
        ASSERT_FALSE(calls(Box::CF2).empty());
        // The failed call must be the last one recorded. After a failed DS_GetParams this means no
        // DS_SetParams follows, so words that were never read are not written to the box.
        EXPECT_EQ(calls(Box::CF2).back(), c.made) << "nothing goes to the box after the failure";
    }
}

// Whether a command reads bits and whether its answer is handed up are separate questions.
// Tovrek's command 8 reads 0 bits past the first 16 yet is answered, while its command 6 reads 64
// and leaves the answer at zero; under Ulmar the same command 6 is answered.
TEST_F(BoxPath, CF2ReadsBackOnlyTheReadingCommands) {
    struct Case {
        const BoxProfile* profile;
        std::int16_t command;
        bool answered;
        int bitsRead;
    };
    const Case cases[] = {
        {&tovrek_profile, 0, true, 64},  {&tovrek_profile, 4, true, 64},
        {&tovrek_profile, 8, true, 0},   {&tovrek_profile, 15, true, 0},
        {&tovrek_profile, 6, false, 64}, {&tovrek_profile, 1, false, 64},
        {&ulmar_profile, 6, true, 64},   {&brannicnr_profile, 2, false, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->driver) + " command " + std::to_string(c.command));
        bench().reset();
        bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>(0x11));
        BoxLayer layer(*c.profile);
        layer.m_interface_type = typeCF2;
        ASSERT_EQ(layer.interface_init(), veskOK);
        bench().clearCalls();
        std::vector<std::uint8_t> frame(80, 0), answer(80, 0);
        ASSERT_EQ(layer.exchange(c.command, 80, frame, answer), veskOK);
        // DS_DSDRead comes last even when nothing more is to be read, then as (16,0). For a full
        // read the two counts add up to the 80 bits asked: 16 + 64.
        EXPECT_EQ(calls(Box::CF2).back(), "DS_DSDRead(16," + std::to_string(c.bitsRead) + ")");
        EXPECT_EQ(get_bit_field(answer.data(), 16, 0), c.answered ? 0x118B : 0);
    }
}

// The port number comes from the friendly name of the device found: "(COM4)" becomes the 4 in
// microcardSetComPort(4,1). The parameter block is then read and written, with 1500 as the timing
// word under Tovrek, and the open ends by selecting the side.
TEST_F(BoxPath, McardFindsTheCardPortThroughTheDeviceSearch) {
    bench().pcmciaDevices().push_back(
        {"PCMCIA\\Starkey_Labs-Programmer_Card-36B4", "Programmer Card (COM4)"});
    BoxLayer layer(tovrek_profile);
    layer.m_interface_type = typeMicrocard;
    ASSERT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(calls(Box::Mcard), (std::vector<std::string>{
                                     "microcardGetStatus()", "microcardSetComPort(4,1)",
                                     "microcardInit()", "microcardGetParamsEx(2)",
                                     "microcardSetParamsEx(2,2,1500)", "microcardSetSide(0,3)"}));
    const auto search = calls(Box::SetupApi);
    ASSERT_EQ(search.size(),
              7u);  // the first identity is searched and found empty, then the second
    EXPECT_EQ(search[1],
              "SetupDiGetClassDevsExA(\"PCMCIA\\Micro-Tech_Hearing_Instruments-Programmer_Card-"
              "3A2E\",6)");
    EXPECT_EQ(search.back(), "SetupDiDestroyDeviceInfoList()");
}

// With no device in the search, the port is taken from MCARD.INI in the folder set here. A missing
// file or an unusable number gives port 0, and the open still goes ahead with it.
TEST_F(BoxPath, McardFallsBackToTheIniFileAndItsDefault) {
    vt::test::TempDir windows;
    set_mcard_ini_folder(windows.path());
    std::vector<std::string> debug;
    set_debug_output_sink([&](const std::string& text) { debug.push_back(text); });
    BoxLayer layer(kestal4_profile);
    layer.m_interface_type = typeMicrocard;

    ASSERT_EQ(layer.interface_init(), veskOK);  // no file: "xxxx" reads as port 0
    EXPECT_EQ(calls(Box::Mcard)[1], "microcardSetComPort(0,1)");
    EXPECT_EQ(calls(Box::Mcard)[4],
              "microcardSetParamsEx(2,2,0)");  // no timing word outside Tovrek

    // The close is needed before each new round: a card still open from this layer is not
    // initialised again, so no microcardSetComPort would be recorded.
    layer.interface_close();
    bench().clearCalls();
    vt::test::writeFile(windows / "MCARD.INI", "[hardware]\ncom port=COM3\n");
    ASSERT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(calls(Box::Mcard)[1], "microcardSetComPort(3,1)");

    // Both numbers are too large for a port. The second shows why the range must be checked before
    // narrowing: 65539 is 65536 + 3, so cut to 16 bits it would pass as port 3 instead of 0.
    for (const char* number : {"COM99999999999", "COM65539"}) {
        layer.interface_close();
        bench().clearCalls();
        vt::test::writeFile(windows / "MCARD.INI",
                            std::string("[hardware]\ncom port=") + number + "\n");
        ASSERT_EQ(layer.interface_init(), veskOK);
        EXPECT_EQ(calls(Box::Mcard)[1], "microcardSetComPort(0,1)") << number << " is no port";
    }
    // Each of the four opens reports the missing card once: no file, COM3 and the two numbers out
    // of range. Finding a port in the file does not silence the message.
    EXPECT_EQ(debug.size(), 4u);
    EXPECT_EQ(debug.front(), "Vesk: no Microcard found\n");
    // The sink refers to the local vector, so it is removed before that vector goes away.
    set_debug_output_sink(nullptr);
}

// A second open of a card this layer set up itself asks for the status and selects the side,
// nothing more. Port, initialisation and parameter block are left alone.
TEST_F(BoxPath, McardOpenedByTheLayerIsNotInitialisedAgainAndFailuresMap) {
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeMicrocard;
    ASSERT_EQ(layer.interface_init(), veskOK);
    bench().clearCalls();
    EXPECT_EQ(layer.interface_init(), veskOK);
    EXPECT_EQ(calls(Box::Mcard),
              (std::vector<std::string>{"microcardGetStatus()", "microcardSetSide(0,3)"}));

    // The same layer goes on with a fresh bench and an absent card, so its earlier successful open
    // must not hide the failure.
    bench().reset();
    bench().box(Box::Mcard).absent = true;
    std::vector<std::string> debug;
    set_debug_output_sink([&](const std::string& text) { debug.push_back(text); });
    EXPECT_EQ(layer.interface_init(), veskNoProgrammer);
    EXPECT_EQ(layer.interface_last_error(), 1);
    EXPECT_EQ(debug.back(), "Vesk: microcardInit() failure - error code 1\n");
    set_debug_output_sink(nullptr);
    EXPECT_EQ(layer.interface_set_side(0), veskNoProgrammer);  // the card is not open
}

// The number after the first upper-case "COM" counts, so "A COM7 B COM9" gives 7. No such text, no
// digits after it, or port 0 all give -1.
TEST(McardPort, FriendlyNamesParse) {
    const std::pair<const char*, std::int16_t> cases[] = {{"Programmer Card (COM4)", 4},
                                                          {"COM12", 12},
                                                          {"Card (COM0)", -1},
                                                          {"Card", -1},
                                                          {"com4", -1},
                                                          {"COMx", -1},
                                                          {"A COM7 B COM9", 7}};
    for (const auto& [name, port] : cases) EXPECT_EQ(parse_com_port_number(name), port) << name;
}

// A failing device search gives -1, the same value parse_com_port_number uses for a name without a
// port.
TEST_F(BoxPath, McardSearchWithoutADeviceListGivesMinusOne) {
    bench().box(Box::SetupApi).absent = true;
    EXPECT_EQ(find_pcmcia_programmer_port(), -1);
}

// Set_extension stores the name without looking for the file, so a missing library shows only at
// interface_init. No path and a wrong path give the same code there.
TEST_F(BoxPath, ExtensionWithoutPathOrLibraryFailsToLoad) {
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeExtension;
    EXPECT_EQ(layer.interface_init(), veskLoadExtension);
    ASSERT_EQ(layer.extension.Set_extension("NoSuchProgrammer.so"), veskOK);
    EXPECT_EQ(layer.interface_init(), veskLoadExtension);
    std::vector<std::uint8_t> frame(176);
    EXPECT_EQ(layer.exchange(0, 176, frame, frame), veskLoadExtension);
    EXPECT_EQ(layer.interface_last_error(), veskLoadExtension);
    // A path of 260 characters is refused, and the refusal must leave the stored path as it was.
    EXPECT_EQ(layer.extension.Set_extension(std::string(260, 'x').c_str()), veskBadArgument);
    EXPECT_EQ(layer.extension.extension_path(), "NoSuchProgrammer.so");
}

// veskOK from extension_init means only that the file could be opened. Without an Init function
// the library is let go again, so is_loaded is what tells whether it can be used.
TEST_F(BoxPath, ExtensionWithoutInitIsUnloadedAndTheOpenCannotSelectTheSide) {
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeExtension;
    ASSERT_EQ(layer.extension.Set_extension("ExtProgrammerNoInit.so"), veskOK);
    EXPECT_EQ(layer.interface_init(), veskLoadExtension);
    EXPECT_EQ(layer.extension.extension_init(), veskOK) << "the library itself opens";
    EXPECT_FALSE(layer.extension.is_loaded());
    std::vector<std::uint8_t> frame(176);
    EXPECT_EQ(layer.exchange(0, 176, frame, frame), veskLoadExtension);
}

// Opening ends with a side selection, so a library lacking SetSide gets through Init, fails there
// and is closed and unloaded. Loading it by hand and selecting the side ends the same way, and the
// later exchange returns veskCallExtension, the code of the failure that unloaded it.
TEST_F(BoxPath, ExtensionWithoutSetSideUnloadsWhenTheSideIsSelected) {
    bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>());
    BoxLayer layer(kestal8_profile);
    layer.m_interface_type = typeExtension;
    ASSERT_EQ(layer.extension.Set_extension("ExtProgrammerNoSetSide.so"), veskOK);
    EXPECT_EQ(layer.interface_init(),
              veskCallExtension);  // opened, then the side cannot be selected
    EXPECT_FALSE(layer.extension.is_loaded());
    EXPECT_EQ(calls(Box::Extension), (std::vector<std::string>{"Init()", "Close()"}));
    ASSERT_EQ(layer.extension.extension_init(), veskOK);
    EXPECT_EQ(layer.Set_RL_channel(channelLeft), veskCallExtension);
    EXPECT_FALSE(layer.extension.is_loaded());
    std::vector<std::uint8_t> frame(80);
    EXPECT_EQ(layer.exchange(0, 80, frame, frame), veskCallExtension);
}

// Where the log exchange is not carried, exchange_log still returns veskOK, so the answer is the
// only sign of it: the low byte 0x8B if an instrument replied, otherwise 0.
TEST_F(BoxPath, DataLogExchangeRunsOnlyWhereTheDriverCarriesIt) {
    bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>());
    // One answer buffer serves all cases. The second case finds the first one's reply in it and
    // still expects 0, so the layer must clear the buffer even when it exchanges nothing.
    std::vector<std::uint8_t> request(2440, 1), answer(2440, 0);
    struct Case {
        const BoxProfile* profile;
        std::int32_t type;
        bool exchanges;
    };
    const Case cases[] = {{&kestal8_profile, typeHipro, true},
                          {&kestal8_profile, typeMicrocard, false},
                          {&kestal8_profile, typeNoahlink, true},
                          {&kestal8_profile, typeExtension, true},
                          {&kestal4_profile, typeExtension, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->driver) + " type " + std::to_string(c.type));
        BoxLayer layer(*c.profile);
        layer.extension.Set_extension("ExtProgrammer.so");
        layer.m_interface_type = c.type;
        ASSERT_EQ(layer.interface_init(), veskOK);
        EXPECT_EQ(layer.exchange_log(2440, request, answer), veskOK);
        EXPECT_EQ(get_bit_field(answer.data(), 8, 0), c.exchanges ? 0x8B : 0);
        if (c.exchanges) {
            EXPECT_EQ(answer[2439], 1);
        }
        layer.interface_close();
    }
}

// The parameter block is changed by reading it, altering some bytes and writing it back. If either
// call fails, the card must keep its old bytes and be closed, or the next open would take it for
// one already set up.
TEST_F(BoxPath, McardParameterBlockIsWrittenOnlyAfterItWasRead) {
    const char* failing[] = {"microcardGetParamsEx", "microcardSetParamsEx"};
    for (const char* function : failing) {
        SCOPED_TRACE(function);
        bench().reset();
        std::uint8_t* block = bench().box(Box::Mcard).mcardParams;
        // Each byte gets its own value, 0xA0 up to 0xBF, so a change to any one of them shows in
        // the comparison.
        for (int i = 0; i < 32; ++i) block[i] = static_cast<std::uint8_t>(0xA0 + i);
        const std::vector<std::uint8_t> before(block, block + 32);
        bench().failCall(Box::Mcard, function, 1, 7);
        BoxLayer layer(kestal6_profile);
        layer.m_interface_type = typeMicrocard;
        EXPECT_EQ(layer.interface_init(), veskProgrammerError);
        EXPECT_EQ(layer.interface_last_error(), 7);
        EXPECT_EQ(std::vector<std::uint8_t>(block, block + 32), before)
            << "the card's block stays as it was";
        EXPECT_FALSE(bench().box(Box::Mcard).open) << "a card left open would count as set up";
        const auto recorded = calls(Box::Mcard);
        EXPECT_EQ(recorded.back(), "microcardClose()");
        // A failed read must lead to no write at all, while a failed write has of course been
        // tried once.
        EXPECT_EQ(std::count_if(
                      recorded.begin(), recorded.end(),
                      [](const std::string& c) { return c.starts_with("microcardSetParamsEx"); }),
                  std::string(function) == "microcardSetParamsEx" ? 1 : 0);

        EXPECT_EQ(layer.interface_init(), veskOK) << "the next open sets the card up";
        // Only the first call was told to fail, so this open goes through. Byte 0 becomes 2 and
        // byte 1 keeps its 0xA1, which shows that the bytes around the changed ones survive.
        EXPECT_EQ(block[0], 2);
        EXPECT_EQ(block[1], 0xA1);
    }
}

// The card listens on port 4 only. The first open tries port 0 and finds nothing; once the search
// can name COM4, the same layer opens it, so a failed open does not fix the port for later ones.
TEST_F(BoxPath, McardAnswersOnlyOnItsPort) {
    bench().box(Box::Mcard).mcardComPort = 4;
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeMicrocard;
    EXPECT_EQ(layer.interface_init(), veskNoProgrammer);  // no card found: port 0
    bench().pcmciaDevices().push_back({"PCMCIA\\Paradigm-Microconnect-C9A4", "Card (COM4)"});
    EXPECT_EQ(layer.interface_init(), veskOK);
}

// Opening again with the same library must not load it a second time, since a new Init would
// disturb a working device. Only the side is sent again, and it is the right ear chosen earlier,
// not the default.
TEST_F(BoxPath, ExtensionOpenKeepsTheLoadedProgrammerAndSwitchesLibrariesProperly) {
    bench().insert(1, std::make_shared<vt::bench::LoopbackInstrument>());
    BoxLayer layer(kestal6_profile);
    layer.m_interface_type = typeExtension;
    ASSERT_EQ(layer.extension.Set_extension("ExtProgrammer.so"), veskOK);
    ASSERT_EQ(layer.interface_init(), veskOK);
    ASSERT_EQ(layer.Set_RL_channel(channelRight), veskOK);
    bench().clearCalls();
    ASSERT_EQ(layer.interface_init(), veskOK);  // as after every side switch
    EXPECT_EQ(calls(Box::Extension), (std::vector<std::string>{"SetSide(1)"}))
        << "no reload, no second Init";
    std::vector<std::uint8_t> frame(176), answer(176);
    EXPECT_EQ(layer.exchange(0, 176, frame, answer), veskOK);

    // Another library: the open one is closed first, then the new one opens on the same ear.
    ASSERT_EQ(
        layer.extension.Set_extension((vt::test::binDir() / "ExtProgrammerNoInit.so").c_str()),
        veskOK);
    bench().clearCalls();
    // The result is not checked because this library has no Init and cannot be opened for use.
    // What counts is that the old library's Close is the first call.
    layer.interface_init();
    EXPECT_EQ(calls(Box::Extension).front(), "Close()");
}

// Checks the test library itself, which the tests above rely on: if a reload without Init still
// answered, they could not tell a needless reload from none.
TEST_F(BoxPath, ExtensionCopyUnloadedWithoutCloseHasLostItsDevice) {
    // What a real programmer library does: a fresh copy has no open device until its Init.
    bench().insert(0, std::make_shared<vt::bench::LoopbackInstrument>());
    auto first = vt::DynLib::open((vt::test::binDir() / "ExtProgrammer.so").string());
    ASSERT_TRUE(first);
    first.get<void (*)()>("Init")();
    std::vector<std::uint8_t> request(80), answer(80);
    auto readWrite =
        first.get<std::int16_t (*)(std::int16_t, std::uint8_t*, const std::uint8_t*)>("ReadWrite");
    EXPECT_EQ(readWrite(80, answer.data(), request.data()), 0);
    first.close();
    // The function pointer belongs to the unloaded copy, so it is fetched again from the new one.
    // Without an Init, ReadWrite now returns 1 where it returned 0 before.
    auto second = vt::DynLib::open((vt::test::binDir() / "ExtProgrammer.so").string());
    readWrite =
        second.get<std::int16_t (*)(std::int16_t, std::uint8_t*, const std::uint8_t*)>("ReadWrite");
    EXPECT_EQ(readWrite(80, answer.data(), request.data()), 1);
}

// Catches the open that takes a box left open for a box it set up and checked itself: a close
// that failed (or another program) leaves it in a state nobody checked, and the next open must
// not skip the firmware check or the card's parameter block.
TEST_F(BoxPath, ABoxLeftOpenByAFailedCloseIsSetUpAndCheckedAtTheNextOpen) {
    // Each case names the close call to fail, a spoil step that changes the box while it is open,
    // and a check that receives the code of the next open.
    struct Case {
        const char* name;
        const BoxProfile* profile;
        std::int32_t type;
        Box box;
        const char* close;
        std::function<void()> spoil;  // what the next open must find out or set right
        std::function<void(BoxLayer&, errorCode)> check;
    };
    // The bench's box states, looked up anew after each reset.
    auto hiproState = [&]() -> vt::bench::BoxState& { return bench().box(Box::Hipro); };
    auto mcardState = [&]() -> vt::bench::BoxState& { return bench().box(Box::Mcard); };
    // What must be noticed differs: firmware "2.05" is refused with 205 as last error, an emptied
    // userId is written again, and a zeroed block gets its 2 and the timing word back. That word
    // is stored low byte first: 1500 is 220 in byte 16 plus 5 * 256 from byte 17.
    const Case cases[] = {
        {"HI-PRO with old firmware", &kestal6_profile, typeHipro, Box::Hipro, "Logout",
         [&] { hiproState().firmware = "2.05"; },
         [&](BoxLayer& layer, errorCode code) {
             EXPECT_EQ(code, veskNoProgrammer);
             EXPECT_EQ(layer.interface_last_error(), 205);
             EXPECT_FALSE(hiproState().open) << "a box refused is logged out";
         }},
        {"HI-PRO without its set-up", &kestal6_profile, typeHipro, Box::Hipro, "Logout",
         [&] { hiproState().userId.clear(); },
         [&](BoxLayer&, errorCode code) {
             EXPECT_EQ(code, veskOK);
             EXPECT_EQ(hiproState().userId, kHiproConfigMarker);
         }},
        {"mCard without the timing word", &tovrek_profile, typeMicrocard, Box::Mcard,
         "microcardClose",
         [&] {
             std::fill(std::begin(mcardState().mcardParams), std::end(mcardState().mcardParams), 0);
         },
         [&](BoxLayer&, errorCode code) {
             EXPECT_EQ(code, veskOK);
             EXPECT_EQ(mcardState().mcardParams[0], 2);
             EXPECT_EQ(mcardState().mcardParams[16] | (mcardState().mcardParams[17] << 8), 1500);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is left open in two ways: by this layer, whose close fails, or before this layer
        // has opened anything. Neither may count as a box already set up.
        for (const bool ownClose : {true, false}) {
            SCOPED_TRACE(ownClose ? "its own close failed" : "left open by another program");
            bench().reset();
            hiproState().userId = kHiproConfigMarker;
            BoxLayer layer(*c.profile);
            layer.m_interface_type = c.type;
            if (ownClose) {
                ASSERT_EQ(layer.interface_init(), veskOK);
                bench().failCall(c.box, c.close, 1);
                // The failed library call is not reported by interface_close, so its veskOK does
                // not prove that the box is closed. The assertion on the open flag below confirms
                // that it is not.
                EXPECT_EQ(layer.interface_close(), veskOK);
            } else {
                bench().box(c.box).open = true;
            }
            ASSERT_TRUE(bench().box(c.box).open);
            // Spoiling comes after the box was left open, so only a real check at the next open
            // can notice it. That open runs before the check's body, which therefore sees the
            // state it left behind.
            c.spoil();
            c.check(layer, layer.interface_init());
        }
    }
}
