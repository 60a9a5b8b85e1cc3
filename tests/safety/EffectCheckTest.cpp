// The effect rules over hand-made records: each case is a fitting whose instruments do not end
// as the replies say, or a harmless run the rules must let pass.
#include <gtest/gtest.h>

#include <functional>

#include "EffectCheck.h"

namespace {

using vt::safety::checkEffects;
using vt::safety::Json;
using vt::safety::StepWindow;

// The start images of both ears, working (w) and permanent (p) memory equal in each region. The
// two ears hold different words, so a value on the wrong ear shows. The 1 after "mda w" and "mda
// p" marks a factory region, which the burn rule skips.
const std::string kImages =
    "image 0 start params w 0 11,12,13\n"
    "image 0 start params p 0 11,12,13\n"
    "image 0 start mda w 1 100\n"
    "image 0 start mda p 1 100\n"
    "image 1 start params w 0 21,22,23\n"
    "image 1 start params p 0 21,22,23\n";

// Word 0 of "params" encodes the gain: the written gains 30 (left) and 25 (right).
const std::string kWritten =
    "write 0 250 params w 0 0=11>30\nwrite 1 260 params w 0 0=21>25\n"
    "write 0 350 params p 0 0=11>30\nwrite 1 360 params p 0 0=21>25\n";

// One reply element per ear, left first; a failed ear carries a nonzero error code.
Json both(bool left = true, bool right = true) {
    return Json::array({{{"channel", 0}, {"success", left}, {"errCode", left ? 0 : 5}},
                        {{"channel", 1}, {"success", right}, {"errCode", right ? 0 : 5}}});
}

// BasicPA is an array holding one object, the shape valuesOf takes its values from. Only names
// that were asked are compared, so "program" has no effect on the outcome.
Json readBack(int left, int right) {
    auto ear = [](int channel, int gain) {
        return Json{{"channel", channel},
                    {"success", true},
                    {"BasicPA", {{{"MatrixGain", gain}, {"program", 1}}}}};
    };
    return Json::array({ear(0, left), ear(1, right)});
}

// detectRead, set (30 left, 25 right), write, save, autofit, detectRead, get.
std::vector<StepWindow> fitting(const Json& readBackResult) {
    // Each window covers 100 ticks and the next begins right after it, so an event's time tells
    // its step: 250 is the write, 350 the save, 450 the autofit. The cases edit steps by their
    // index here, 2 being the write and 3 the save.
    std::vector<StepWindow> steps = {
        {"detectRead", 0, 99, both()},    {"set", 100, 199, both()},
        {"write", 200, 299, both()},      {"save", 300, 399, both()},
        {"autofit", 400, 499, both()},    {"detectRead", 500, 599, both()},
        {"get", 600, 699, readBackResult}};
    // Only the set asks for values. The write's success then makes them what the later get must
    // answer.
    steps[1].asks = Json::array({{{"MatrixGain", 30}}, {{"MatrixGain", 25}}});
    return steps;
}

// A case that leaves out the last two fields runs the fitting unchanged and expects no finding.
struct Case {
    const char* fault;  // the hazard, or what a harmless run does
    std::string events;
    Json readBack;
    std::function<void(std::vector<StepWindow>&)> change;  // null: the fitting as it stands
    std::string broken;  // part of the expected finding; empty: the run is clean
};

class EffectCheckCases : public ::testing::TestWithParam<Case> {};

TEST_P(EffectCheckCases, FindsTheEffectOrLetsTheRunPass) {
    const Case& c = GetParam();
    auto steps = fitting(c.readBack);
    if (c.change) c.change(steps);
    const auto found = checkEffects(kImages + c.events, steps);
    if (c.broken.empty()) {
        EXPECT_TRUE(found.empty())
            << c.fault << ": " << (found.empty() ? "" : found.front().invariant);
    } else {
        ASSERT_FALSE(found.empty()) << c.fault;
        // Only the first finding is compared. Memory changes are judged before the replies, and
        // the left ear before the right within a step, so a case that breaks several rules names
        // the earliest.
        EXPECT_NE(found.front().invariant.find(c.broken), std::string::npos)
            << c.fault << ": " << found.front().invariant;
    }
}

// Most cases change one thing in the fitting that passes. In the swapped case the left ear ends at
// 25 in both memories, so the burn rule is content and only the read-back against 30 finds it.
// Ending the autofit at 460 opens a gap up to 500, and the change at 470 falls into it. In the
// unburned case the left ear's word 0 is 30 in w but still 11 in p after the save.
INSTANTIATE_TEST_SUITE_P(
    Effects, EffectCheckCases,
    ::testing::Values(
        Case{"each ear written, burned and read back as asked", kWritten, readBack(30, 25)},
        Case{"the right ear's fitting written into the left, the right never written",
             "write 0 250 params w 0 0=11>30\nwrite 0 260 params w 0 0=30>25\n"
             "write 0 350 params p 0 0=11>25\n",
             readBack(25, 21), nullptr, "reads back"},
        Case{"a write answered as success that reached neither instrument", "", readBack(11, 21),
             nullptr, "left ear, answered as written with MatrixGain 30, reads back 11"},
        Case{"a failed write leaves the ear's values unknown: nothing is read back",
             "write 1 260 params w 0 0=21>25\nwrite 1 360 params p 0 0=21>25\n", readBack(11, 25),
             [](auto& s) { s[2].result = s[3].result = both(false, true); }},
        Case{"a set that failed asked nothing", kWritten, readBack(11, 25),
             [](auto& s) { s[1].result = both(false, true); }},
        Case{"values asked after the write are not the instrument's", kWritten, readBack(30, 25),
             [](auto& s) {
                 // The autofit now asks for 40 and 41, but the write had already fixed 30 and 25
                 // as the instrument's values, so the get is still judged against those.
                 s[4].asks = Json::array({{{"MatrixGain", 40}}, {{"MatrixGain", 41}}});
             }},
        Case{"a read-back without a new detection proves nothing", kWritten, readBack(7, 7),
             [](auto& s) { s[5].action = "getTarget"; }},
        Case{"a step asked for the left ear changes the right one", kWritten, readBack(30, 25),
             [](auto& s) { s[2].ears = {0}; }, "right ear, which the step did not ask for"},
        Case{"a step that writes nothing changes memory",
             kWritten + "write 0 450 params w 0 1=12>0\n", readBack(30, 25), nullptr,
             "writes nothing changed params/w (left)"},
        Case{"memory changed outside every step", kWritten + "write 1 470 params w 0 2=23>0\n",
             readBack(30, 25), [](auto& s) { s[4].end = 460; }, "between steps"},
        Case{"a save answered as success leaves the written page unburned",
             "write 0 250 params w 0 0=11>30\nwrite 1 260 params w 0 0=21>25\n"
             "write 1 360 params p 0 0=21>25\n",
             readBack(30, 25), nullptr, "left ear, answered as saved, keeps params unburned"},
        Case{"a save after a failed write burns the facade's image beside the old working copy",
             "write 1 260 params w 0 0=21>25\nwrite 0 350 params p 0 0=11>30\n"
             "write 1 360 params p 0 0=21>25\n",
             readBack(11, 25), [](auto& s) { s[2].result = both(false, true); }},
        Case{"factory words stay unburned: the save burns settings",
             kWritten + "write 0 250 mda w 1 0=100>101\n", readBack(30, 25)}));

}  // namespace
