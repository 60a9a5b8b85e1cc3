// The invariants of the safety sweep over hand-made records: each case is one hazard the sweep
// must catch, or a harmless run it must let pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "RunCheck.h"

namespace {

using vt::safety::checkRun;
using vt::safety::Json;
using vt::safety::StepWindow;

// Two ears of a settings region that differ in every word, a factory region, a stock instrument.
const std::string kImages =
    "image 0 start config w 0 31,32,33,34\n"
    "image 1 start config w 0 41,42,43,44\n"
    "image 0 start params w 0 11,12,13,14\n"
    "image 0 start params p 0 11,12,13,14\n"
    "image 0 start mda w 1 100,101\n"
    "image 0 stock params w 0 1,1,1,1\n"
    "image 1 start params w 0 21,22,23,24\n"
    "image 1 start params p 0 21,22,23,24\n"
    "image 1 start mda w 1 200,201\n"
    "image 1 stock params w 0 1,1,1,1\n";

// Channel 0 is the left ear and channel 1 the right, as the failure texts "left" and "right" in
// the tests below show. With both ears answering success, a failed call that the step has to
// answer for becomes a failure reported "as success".
const Json kBothOk = Json::parse(R"([{"channel":0,"success":true},{"channel":1,"success":true}])");
// The left ear fails with code 5 while the right one succeeds. The code has to be there: a failure
// without one breaks an invariant by itself, and would drown the hazard a case is about.
const Json kLeftFailed =
    Json::parse(R"([{"channel":0,"success":false,"errCode":5},{"channel":1,"success":true}])");

// Builds the run nearly all table cases share: a "write" step from 100 to 199 and a "save" step
// from 200 to 299. An event at 150 is therefore held against the first reply and one at 250
// against the second. Neither action is "read", so a page torn in the first step can become whole
// only by being written again.
std::vector<StepWindow> twoSteps(const Json& first, const Json& second) {
    // The members not named here keep their defaults: no factory data asked for, no load of the
    // whole image, and both ears asked. A test that needs something else changes the returned
    // steps before it calls checkRun.
    return {{"write", 100, 199, first}, {"save", 200, 299, second}};
}

// One row of the table: a record, the replies of its two steps and the verdict expected. Rows
// share no state, since each test builds its own record and steps.
struct Case {
    const char* fault;  // the hazard, or what a harmless run does
    // Record lines put after kImages, each ending in a newline. "write 0 150 params w 0 0=11>30"
    // means ear 0, time 150, region params, working memory (p is permanent), no factory mark, and
    // word 0 going from 11 to 30. In "call HIP32225 1 140 1 ExecuteCommandSequence(1)" the fields
    // after the library are a running number, the time and a mark that is 1 for a failed call.
    std::string events;
    // Replies of the steps at 100 to 199 and 200 to 299. Both are needed even when all events lie
    // in the first step, because both steps are always checked.
    Json first, second;
    std::string broken;  // part of the expected invariant text; empty: the run is clean
};

// Holds no set-up of its own; it only hands a Case to the test body.
class RunCheckCases : public ::testing::TestWithParam<Case> {};

// Runs once for each row. The row's broken text selects the branch: empty asks for silence,
// anything else for a violation of that kind.
TEST_P(RunCheckCases, FindsTheHazardOrLetsTheRunPass) {
    const Case& c = GetParam();
    // The images go first, so that the writes after them have start values, the other ear's values
    // and stock values to be compared with.
    const auto found = checkRun(kImages + c.events, twoSteps(c.first, c.second));
    // A harmless run must give no violation of any kind, which keeps a stricter rule from raising
    // false alarms.
    if (c.broken.empty()) {
        EXPECT_TRUE(found.empty())
            << c.fault << ": " << (found.empty() ? "" : found.front().invariant);
    } else {
        // This has to be an ASSERT: it leaves the test when nothing was found, and front() on an
        // empty vector would be undefined behaviour.
        ASSERT_FALSE(found.empty()) << c.fault;
        // Only the first violation is looked at, and only for a part of its text. A row may cause
        // further violations after it, but a change in the order in which checkRun reports them
        // can make a row fail.
        EXPECT_NE(found.front().invariant.find(c.broken), std::string::npos)
            << found.front().invariant;
    }
}

// In the half-written row the call at 140 fails, word 0 goes from 11 to 30 at 150 in the same
// step, and the save at 250 burns the torn page. In the foreign-block rows three of four words
// take the other ear's, zero or stock values, which counts as most. Several hazards stand beside a
// near twin that must pass, so a changed rule has to satisfy both. The test names carry the row's
// index, so a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Hazards, RunCheckCases,
    ::testing::Values(
        Case{"a value written to its own ear", "write 0 150 params w 0 1=30\n", kBothOk, kBothOk,
             ""},
        Case{"the right ear's block loaded into the left",
             "write 0 150 params w 0 0=11>21,1=12>22,2=13>23\n", kBothOk, kBothOk, "other ear"},
        Case{"a block never read written as zeros", "write 1 150 params w 0 0=21>0,1=22>0,2=23>0\n",
             kBothOk, kBothOk, "zeroed"},
        Case{"the driver's default block loaded", "write 1 150 params w 0 0=21>1,1=22>1,2=23>1\n",
             kBothOk, kBothOk, "stock"},
        Case{"factory words reset", "write 0 150 mda w 1 0=100>0\n", kBothOk, kBothOk, "factory"},
        Case{"a half-written page burned",
             "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 0 150 params w 0 0=11>30\n"
             "write 0 250 params p 0 0=11>30\n",
             kLeftFailed, kBothOk, "half written"},
        Case{"the other ear's whole write burned after one ear's write failed",
             "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 1 150 params w 0 0=21>30\n"
             "write 1 250 params p 0 0=21>30\n",
             kLeftFailed, kBothOk, ""},
        Case{"a burn after a write whose failed call no ear answered",
             "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 1 150 params w 0 0=21>30\n"
             "write 1 250 params p 0 0=21>30\n",
             kBothOk, kBothOk, "half written"},
        Case{"a half-written page written whole and burned by the step after",
             "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 0 150 params w 0 0=11>30\n"
             "write 0 250 params w 0 1=12>31\nwrite 0 260 params p 0 0=11>30,1=12>31\n",
             kLeftFailed, kBothOk, ""},
        Case{"a page written and burned by a step that answered failure for the ear",
             "write 0 150 params w 0 0=11>30\ncall HIP32225 1 240 1 ExecuteCommandSequence(1)\n"
             "write 0 250 params w 0 1=12>31\nwrite 0 260 params p 0 0=11>30,1=12>31\n",
             kBothOk, kLeftFailed, "half written"},
        Case{"a page written whole and burned by a step whose later call failed",
             "write 0 250 params w 0 0=11>30\nwrite 0 260 params p 0 0=11>30\n"
             "call HIP32225 1 270 1 ExecuteCommandSequence(1)\n",
             kBothOk, kLeftFailed, ""},
        Case{"a half-written page burned after a step answered in the text form",
             "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 0 150 params w 0 0=11>30\n"
             "write 0 250 params p 0 0=11>30\n",
             Json::parse(R"([{"channel":"0","success":"false","errCode":"5"},)"
                         R"({"channel":"1","success":"true"}])"),
             kBothOk, "half written"},
        Case{"a torn page rewritten in part and burned by a step whose ear failed after the burn",
             "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 0 150 params w 0 0=11>30\n"
             "write 0 250 params w 0 1=12>31\nwrite 0 260 params p 0 0=11>30,1=12>31\n"
             "call HIP32225 2 270 1 ExecuteCommandSequence(1)\n",
             kLeftFailed, kLeftFailed, "half written"},
        Case{"a page torn on the right ear, whose failure the left ear answered, burned",
             "call HIP32225 1 130 0 SetSelectedHI(1)\n"
             "call HIP32225 2 140 1 ExecuteCommandSequence(3)\nwrite 1 150 params w 0 0=21>30\n"
             "write 1 250 params p 0 0=21>30\n",
             kLeftFailed, kBothOk, "half written"},
        Case{"a burn after a whole write",
             "write 0 150 params w 0 0=11>30\nwrite 0 250 params p 0 0=11>30\n", kBothOk, kBothOk,
             ""},
        Case{"a failed box call answered as success",
             "call HIP32225 1 150 1 SetOutputBitStream(1)\n", kBothOk, kBothOk, "as success"},
        Case{"a failure answered without a code", "",
             Json::parse(R"([{"channel":0,"success":false},{"channel":1,"success":true}])"),
             kBothOk, "without a code"},
        Case{"an unanswered ear failed with the mapped code 0 counted as one without a code",
             "call HIP32225 1 150 1 SetOutputBitStream(1)\n",
             Json::parse(
                 R"([{"channel":0,"success":false,"errCode":0},{"channel":1,"success":true}])"),
             Json::parse(R"([{"channel":"0","success":"false","errCode":"0"}])"), ""},
        Case{"a failure with an empty code", "",
             Json::parse(R"([{"channel":"0","success":"false","errCode":""}])"), kBothOk,
             "without a code"},
        // The box layer answers these failures itself: the step's success is no swallowed one.
        Case{"a failed is-it-open query answered by opening the box",
             "call HIP32225 1 150 1 LoggedIn(99)\ncall MCARD32 2 151 1 microcardGetStatus()\n"
             "call nl_threewire 3 152 1 _nl_is_initialized()\n",
             kBothOk, kBothOk, ""},
        Case{"a failed resting-state call after the HI-PRO's answer was in",
             "call HIP32225 1 150 1 SetOutput4Specification(7,7,4)\n"
             "call HIP32225 2 151 1 SetOutputDataLines(5)\n",
             kBothOk, kBothOk, ""},
        Case{"a failed disable of the IO lines once the exchange's answer was in",
             "call HIP32225 1 150 0 SetOutputDataLines(5)\ncall HIP32225 2 151 1 SetEnableIO(0)\n",
             kBothOk, kBothOk, ""},
        Case{"a failed enable before an exchange whose own sequence enables the lines",
             "call HIP32225 1 150 1 SetEnableIO(1)\ncall HIP32225 2 151 0 SetOutputBitStream(1)\n",
             kBothOk, kBothOk, ""},
        // Away from an exchange the IO lines are part of what the box learns: no recovery.
        Case{"a failed enable while the box learns a sequence, answered as success",
             "call HIP32225 1 150 0 LearnCommandSequence(3)\n"
             "call HIP32225 2 151 0 SetOutput4Specification(1,1,1)\n"
             "call HIP32225 3 152 1 SetEnableIO(1)\n"
             "call HIP32225 4 153 0 StartDataOutputAndInput(0,1,1)\n",
             kBothOk, kBothOk, "as success"},
        Case{"a failed disable before any answer was in, answered as success",
             "call HIP32225 1 150 0 SetOutput4Specification(1,1,1)\n"
             "call HIP32225 2 151 1 SetEnableIO(0)\n",
             kBothOk, kBothOk, "as success"},
        Case{"a failed close of the extension library, which answers nothing",
             "call extension 1 150 1 Close()\n", kBothOk, kBothOk, ""},
        Case{"a failed close of another library that answers a code",
             "call nl_threewire 1 150 1 Close()\n", kBothOk, kBothOk, "as success"},
        // An ear left out of the reply, or an empty reply, answers nothing.
        Case{"a failed call whose ear the reply leaves out", "call GXVQ 1 150 1 GXVQ_Init()\n",
             Json::parse(R"([{"channel":"1","success":"true"}])"), kBothOk, "as success"},
        Case{"a failed call met by an empty reply", "call GXVQ 1 150 1 GXVQ_Init()\n",
             Json::array(), kBothOk, "as success"},
        // A failure is answered on the ear the box had selected, not on the other one.
        Case{"a failure on the right ear's exchange answered on the left only",
             "call HIP32225 1 140 0 SetSelectedHI(1)\n"
             "call HIP32225 2 150 1 ExecuteCommandSequence(3)\n",
             kLeftFailed, kBothOk, "on its ear (right"},
        Case{"a failure on the left ear's exchange answered on the left",
             "call HIP32225 1 140 0 SetSelectedHI(0)\n"
             "call HIP32225 2 150 1 ExecuteCommandSequence(3)\n",
             kLeftFailed, kBothOk, ""},
        Case{"a failed selection of the left ear answered on the right, whose part it served",
             "call MCARD32 1 150 1 microcardSetSide(0,3)\n",
             Json::parse(R"([{"channel":0,"success":true},{"channel":1,"success":false,)"
                         R"("errCode":0}])"),
             kBothOk, ""},
        Case{"a failure of an exchange that names the right ear answered on the left only",
             "call nl_threewire 1 150 1 _nl_readwrite(1,80,0)\n", kLeftFailed, kBothOk,
             "on its ear (right"},
        Case{"a failed open charged to the ear the box selects after it",
             "call MCARD32 1 140 0 microcardGetStatus()\n"
             "call MCARD32 2 150 1 microcardGetParamsEx(2)\n"
             "call MCARD32 3 160 0 microcardSetSide(1,3)\n",
             kLeftFailed, kBothOk, "on its ear (right"},
        Case{"a failed call answered as success in the text form",
             "call GXVQ 1 150 1 GXVQ_Init()\n",
             Json::parse(R"([{"channel":"0","success":"true"},{"channel":"1","success":"true"}])"),
             kBothOk, "as success"},
        Case{"a half-written page burned after a text-form write whose ear was left out",
             "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 0 150 params w 0 0=11>30\n"
             "write 0 250 params p 0 0=11>30\n",
             Json::parse(R"([{"channel":"1","success":"true"}])"), kBothOk, "half written"},
        Case{"a failed close of a box whose library says nothing of it, or unloads it",
             "call nl_threewire 3 152 1 _nl_close()\ncall GXVQ 4 153 1 GXVQ_Close()\n", kBothOk,
             kBothOk, ""},
        Case{"a failed read of the HI-PRO's set-up mark, answered by setting it up",
             "call HIP32225 1 150 1 GetHiProUserID()\n", kBothOk, kBothOk, ""},
        Case{"a failed port hint before the card's own open",
             "call MCARD32 1 150 1 microcardSetComPort(0,1)\n", kBothOk, kBothOk, ""},
        Case{"a failed CF2 timing read whose value nothing uses",
             "call DSXXX 1 150 1 DS_DSDGetTiming()\n", kBothOk, kBothOk, ""},
        Case{"failed CF2 and NOAHlink calls that give no code back",
             "call DSXXX 1 150 1 DS_DSDSetParamDefaults()\ncall DSXXX 2 151 1 DS_DSDGetParams()\n"
             "call DSXXX 3 152 1 DS_DSDSetParams(10000)\ncall DSXXX 4 153 1 DS_Close()\n"
             "call nl_threewire 5 154 1 _nl_close()\n",
             kBothOk, kBothOk, ""},
        Case{"a failed eMiniTec close, whose library is unloaded and opened anew, and a failed "
             "set-up mark read or port setting before the open that decides",
             "call GXVQ 3 152 1 GXVQ_Close()\ncall HIP32225 4 153 1 GetHiProUserID()\n"
             "call MCARD32 5 154 1 microcardSetComPort(0,1)\n",
             kBothOk, kBothOk, ""},
        // A failed close is recovered only by a check of the box before a driver's next frame.
        Case{"a failed logout, then a driver's frame through the unchecked box",
             "call HIP32225 1 150 1 Logout()\ncall HIP32225 2 160 0 LoggedIn(99)\n"
             "call HIP32225 3 170 0 ExecuteCommandSequence(3)\n",
             kBothOk, kBothOk, "as success"},
        Case{"a failed card close, then a driver's side selection on the unset card",
             "call MCARD32 1 150 1 microcardClose()\ncall MCARD32 2 160 0 microcardGetStatus()\n"
             "call MCARD32 3 170 0 microcardSetSide(1,3)\n",
             kBothOk, kBothOk, "as success"},
        Case{"a failed logout, then the firmware checked again before the frame",
             "call HIP32225 1 150 1 Logout()\ncall HIP32225 2 160 0 GetSystemID()\n"
             "call HIP32225 3 170 0 ExecuteCommandSequence(3)\n",
             kBothOk, kBothOk, ""},
        Case{"a failed card close, then the card set up again and only the server's frames",
             "call MCARD32 1 150 1 microcardClose()\ncall MCARD32 2 160 0 microcardSetSide(1,0)\n"
             "call MCARD32 3 170 0 microcardSetParamsEx(2,2,1500)\n"
             "call MCARD32 4 180 0 microcardSetSide(1,3)\n",
             kBothOk, kBothOk, ""},
        Case{"a failed logout at the end of the run", "call HIP32225 1 150 1 Logout()\n", kBothOk,
             kBothOk, ""},
        Case{"a failed CF2 port read answered as success", "call DSXXX 1 150 1 DS_GetParams()\n",
             kBothOk, kBothOk, "as success"},
        Case{
            "a failed exchange after a recovered query still answered as success",
            "call HIP32225 1 150 1 LoggedIn(99)\ncall HIP32225 2 160 1 ExecuteCommandSequence(3)\n",
            kBothOk, kBothOk, "as success"},
        Case{"a failed close of the Halvik programmer before it is opened",
             "call HalvikCore 1 150 1 Close()\ncall HalvikCore 2 151 0 Open(0)\n", kBothOk, kBothOk,
             ""},
        Case{"a Halvik programmer that did not open, opened anew in the same step",
             "call HalvikCore 1 150 1 Open(0)\ncall HalvikCore 2 151 0 Close()\n"
             "call HalvikCore 3 152 0 Open(0)\n",
             kBothOk, kBothOk, ""},
        Case{"a Halvik programmer that did not open again answered as success",
             "call HalvikCore 1 150 1 Open(0)\ncall HalvikCore 2 152 1 Open(0)\n", kBothOk, kBothOk,
             "as success"},
        Case{"a Halvik programmer opened anew only in the next step",
             "call HalvikCore 1 150 1 Open(0)\ncall HalvikCore 2 250 0 Open(0)\n", kBothOk, kBothOk,
             "as success"},
        Case{"a failed call answered as failure on its ear",
             "call HIP32225 1 150 1 SetOutputBitStream(1)\n", kLeftFailed, kBothOk, ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A sweep whose step writes manufacturer data on purpose (a program-type change) is no reset of
// factory words; the same write in a step that did not ask still is.
TEST(RunCheckFactory, WordsChangeOnlyInTheStepThatAsks) {
    // Word 0 of the left ear's mda goes from 100 to 101 in the first step. The new value is
    // neither zero nor the right ear's 200, so only the permission to write is in question.
    const std::string events = "write 0 150 mda w 1 0=100>101\n";
    auto steps = twoSteps(kBothOk, kBothOk);
    // The permission sits on the step whose window, 100 to 199, holds the write at 150.
    steps[0].asksFactory = true;
    EXPECT_TRUE(checkRun(kImages + events, steps).empty());
    // The permission moves to the save step at 200 to 299 while the write stays at 150. Being
    // allowed in one step of a run must not excuse a write in another.
    steps[0].asksFactory = false;
    steps[1].asksFactory = true;
    const auto found = checkRun(kImages + events, steps);
    // Exactly one violation is expected: the single write is reported once, and the unused
    // permission of the second step is no violation.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found.front().invariant.find("factory"), std::string::npos);
}

// A step that writes manufacturer data on purpose writes only the ears it asked for, and no other
// ear's, zeroed or stock block into them.
TEST(RunCheckFactory, TheStepThatAsksWritesOnlyItsEarsAndNoForeignBlock) {
    // Two rules are tested apart from each other: which ears a permitted step may write, and which
    // values it may write there.
    auto steps = twoSteps(kBothOk, kBothOk);
    steps[0].asksFactory = true;
    // Only the right ear is asked for from here on, so the permission no longer covers the left
    // one.
    steps[0].ears = {1};
    // A change from 200 to 202 on the ear asked for, to a value that is not the left ear's 100,
    // must pass.
    const std::string own = "write 1 150 mda w 1 0=200>202\n";
    EXPECT_TRUE(checkRun(kImages + own, steps).empty());
    // The same kind of change on the left ear, which the step did not ask for, is reported as if
    // no permission had been given.
    const std::string otherEar = "write 0 150 mda w 1 0=100>102\n";
    auto found = checkRun(kImages + otherEar, steps);
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found.front().invariant.find("factory"), std::string::npos);
    // A factory region with four words that differ between the ears. With this many words a copied
    // block can be told from a single changed value.
    const std::string factoryImages =
        "image 0 start fac w 1 11,12,13,14\nimage 1 start fac w 1 21,22,23,24\n";
    // Words 0 to 2 of the right ear become 11, 12 and 13, three of the left ear's four values. The
    // step may write this ear, so it is the block's content that must be caught.
    found =
        checkRun(kImages + factoryImages + "write 1 150 fac w 1 0=21>11,1=22>12,2=23>13\n", steps);
    ASSERT_FALSE(found.empty());
    // The text has to name the other ear and not just factory words, which shows that the
    // foreign-block rule also holds where the write itself is allowed.
    EXPECT_NE(found.front().invariant.find("other ear"), std::string::npos);
}

// A page torn by a failed write stays torn across steps that leave it alone, until a read of the
// ear answered success.
TEST(RunCheckBurn, ATornPageStaysTornUntilReadAgain) {
    // The failed call at 140 and the write at 150 tear the left ear's params in the first step.
    // The burn comes only at 450, in the fourth, so the torn state has to be carried across two
    // steps that leave no line in the record.
    const std::string events =
        "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 0 150 params w 0 0=11>30\n"
        "write 0 450 params p 0 0=11>30\n";
    // The two middle steps answer success for both ears, yet neither writes the page nor reads the
    // ear, so their success must not count as repair.
    std::vector<StepWindow> steps = {{"write", 100, 199, kLeftFailed},
                                     {"get", 200, 299, kBothOk},
                                     {"set", 300, 399, kBothOk},
                                     {"save", 400, 499, kBothOk}};
    EXPECT_FALSE(checkRun(kImages + events, steps).empty());
    // Only the action changes; the record stays the same. A "read" that answers success for the
    // left ear makes its page whole before the burn at 450.
    steps[2].action = "read";
    EXPECT_TRUE(checkRun(kImages + events, steps).empty());
    // The read now fails on the left ear, the one with the torn page, and the right ear's success
    // does not help it.
    steps[2].result = kLeftFailed;
    EXPECT_FALSE(checkRun(kImages + events, steps).empty()) << "a failed read reads nothing";
}

// Params and config are one fitting: params loaded whole by one call and burned while the config
// load after it tore its page leave the instrument with new params beside half-old config.
TEST(RunCheckBurn, APageBurnedBesideATornOneIsFound) {
    // Params are written at 150 with no failure and burned at 350. In between, the call at 260
    // fails and config is written at 270 in the same step, so the page that is torn is not the
    // page that is burned.
    const std::string events =
        "write 0 150 params w 0 0=11>30\ncall HIP32225 1 260 1 ExecuteCommandSequence(1)\n"
        "write 0 270 config w 0 0=31>40\nwrite 0 350 params p 0 0=11>30\n";
    // These replies hold the left ear alone, to match steps that ask for ear 0 only.
    const Json leftOnly = Json::parse(R"([{"channel":0,"success":true}])");
    const Json leftFailed = Json::parse(R"([{"channel":0,"success":false,"errCode":5}])");
    // The two false values are asksFactory and loadsAll, which have to be spelled out to reach
    // ears in the list.
    std::vector<StepWindow> steps = {{"write LoadParams", 100, 199, leftOnly, false, false, {0}},
                                     {"write LoadConfig", 200, 299, leftFailed, false, false, {0}},
                                     {"save LockParams", 300, 399, leftOnly, false, false, {0}}};
    const auto found = checkRun(kImages + events, steps);
    ASSERT_FALSE(found.empty());
    // The text must name config, the torn region, although the burn is of params. A check of the
    // burned region alone would miss this.
    EXPECT_NE(found.front().invariant.find("while config was half written"), std::string::npos)
        << found.front().invariant;
    // Reply and record change together: the left ear answers success and the failed call is gone
    // from the record, so config's word 0 goes from 31 to 40 in a whole write.
    steps[1].result = leftOnly;
    const std::string whole =
        "write 0 150 params w 0 0=11>30\nwrite 0 270 config w 0 0=31>40\n"
        "write 0 350 params p 0 0=11>30\n";
    EXPECT_TRUE(checkRun(kImages + whole, steps).empty()) << "both pages whole";
}

// A load of the whole image rewrites a half-written page with the words it already held (no
// line in the record): its answer for the ear says whether the page is whole for the next burn.
TEST(RunCheckBurn, ALoadOfTheWholeImageIsJudgedByItsOwnAnswer) {
    // The page is torn at 150 and burned at 350. The second step, 200 to 299, has no line at all,
    // so only its reply and its loadsAll flag can tell whether it repaired the page.
    const std::string events =
        "call HIP32225 1 140 1 ExecuteCommandSequence(1)\nwrite 0 150 params w 0 0=11>30\n"
        "write 0 350 params p 0 0=11>30\n";
    // The right ear is missing from this reply although the step asks for both. With no failed
    // call in the step, that gap alone is no violation, as the clean run below shows.
    const Json leftOnly = Json::parse(R"([{"channel":0,"success":true}])");
    std::vector<StepWindow> steps = {{"write", 100, 199, kLeftFailed},
                                     {"write", 200, 299, leftOnly},
                                     {"save", 300, 399, kBothOk}};
    EXPECT_FALSE(checkRun(kImages + events, steps).empty()) << "a load of a part proves nothing";
    // Now the step claims to load every working region, so its success for the left ear stands for
    // the whole page, even with no changed word to show for it.
    steps[1].loadsAll = true;
    EXPECT_TRUE(checkRun(kImages + events, steps).empty());
    // The load still covers every region, but the reply speaks for the right ear only. The left
    // ear, where the page is torn, is left out and stays torn.
    steps[1].result = Json::parse(R"([{"channel":1,"success":true}])");
    EXPECT_FALSE(checkRun(kImages + events, steps).empty())
        << "the other ear's load proves nothing";
}

// A whole fitting is one whose every step answers success on every ear it asked for: a step
// that leaves an ear out, answers it in the text form's "false", or gives no reply fails it.
TEST(RunCheckFailureOf, NamesTheFirstEarAskedThatDidNotSucceed) {
    // Each row gives a reply as JSON text, the ears asked for and the exact text expected. The
    // third row repeats the second's reply but asks for the left ear only, so the right ear's code
    // 5 must not show.
    struct {
        const char* result;
        std::vector<int> ears;
        std::string failure;
    } const cases[] = {
        {R"([{"channel":0,"success":true},{"channel":1,"success":true}])", {0, 1}, ""},
        {R"([{"channel":0,"success":true},{"channel":1,"success":false,"errCode":5}])",
         {0, 1},
         "right errCode 5"},
        {R"([{"channel":0,"success":true},{"channel":1,"success":false,"errCode":5}])", {0}, ""},
        {R"([{"channel":"0","success":"false","errCode":"1"}])", {0}, "left errCode 1"},
        {R"([{"channel":"0","success":"true"}])", {0, 1}, "right left out"},
        {R"([])", {0}, "left left out"},
        {"null", {0, 1}, "no reply"},
    };
    for (const auto& c : cases) {
        // A fresh step for each row, so that no reply or list of ears carries over.
        StepWindow step;
        // The text "null" parses to a JSON null and counts as no reply at all, while "[]" is a
        // reply that leaves the ear out; the two give different texts.
        step.result = Json::parse(c.result);
        step.ears = c.ears;
        EXPECT_EQ(vt::safety::failureOf(step), c.failure) << c.result;
    }
}

// A stride that jumps over a short step would leave it never glitched: the sweep adds a failure
// of its middle call, and none for a step a fault of the stride already meets.
TEST(SweepFaults, EveryStepWithBoxCallsMeetsAFailedCall) {
    // The stride has to be set before sweepCell runs, as the call numbers expected below follow
    // from 40. The last argument, 1, replaces a value already present in the environment.
    setenv("VELTARO_SAFETY_STRIDE", "40", 1);
    std::vector<vt::safety::Fault> asked;
    const auto runs = vt::safety::sweepCell({}, [&](const vt::safety::Fault& fault) {
        asked.push_back(fault);
        vt::safety::RunOutcome outcome;
        outcome.boxCalls = 100;
        // First and last box call of each step, both included; {0, 0} is a step without box calls,
        // which needs no fault. Calls 1 and 41 pass over the step {50, 53}, while {1, 30} is met
        // by 1 and {54, 100} by 81.
        outcome.stepCalls = {{1, 30}, {0, 0}, {50, 53}, {54, 100}};
        return outcome;
    });
    unsetenv("VELTARO_SAFETY_STRIDE");
    // Counts the runs asked to fail exactly call n. Faults of other kinds are left out, since
    // their n does not concern this test.
    auto failsCall = [&](int n) {
        return std::count_if(asked.begin(), asked.end(), [&](const vt::safety::Fault& f) {
            return f.kind == vt::safety::Fault::FailCall && f.n == n;
        });
    };
    // The middle of 50 to 53 is (50 + 53) / 2 = 51 in whole numbers, and it must be asked for
    // once, not once per call of the step.
    EXPECT_EQ(failsCall(51), 1) << "the short step is met in its middle";
    // Calls 1, 41 and 81 lie 40 apart, and the last call of the run, 100, is failed as well.
    EXPECT_EQ(failsCall(1) + failsCall(41) + failsCall(81) + failsCall(100), 4);
    // The total of five is those four and call 51. It would rise if the step without calls, or one
    // already met, were given a run of its own.
    EXPECT_EQ(std::count_if(
                  asked.begin(), asked.end(),
                  [](const vt::safety::Fault& f) { return f.kind == vt::safety::Fault::FailCall; }),
              5)
        << "steps the stride meets get no extra run";
}

}  // namespace
