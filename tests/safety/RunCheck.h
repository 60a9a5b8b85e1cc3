#pragma once
// The invariants of one run, checked over the bench's record file (bench/Identity.h) and the
// replies of the run's steps.
#include <string>
#include <vector>

#include "SafetySweep.h"

namespace vt::safety {

// One step of a run: its action, when it was sent and answered (microseconds of the monotonic
// clock, as in the record) and its reply's "result".
struct StepWindow {
    std::string action;
    long long begin = 0;
    long long end = 0;
    Json result;
    bool asksFactory = false;  // the step writes manufacturer data on purpose
    // The step loads every working region of the ears it answers for: a load of words a region
    // already held leaves no line in the record, so the step's answer says whether it was whole.
    bool loadsAll = false;
    std::vector<int> ears = {0, 1};  // the ears it asked for
    // Per ear (an array of two), the values the step asks for by name, or null: the effect rules
    // (EffectCheck.h) read them back.
    Json asks;
};

// The reply element of `ear` in a step's result, or null.
Json earReply(const Json& result, int ear);
// Whether a reply element answers success.
bool succeeded(const Json& element);
// How a step failed an ear it asked for ("right errCode 5", "left left out", "no reply"), or
// empty when it answered success on every one.
std::string failureOf(const StepWindow& step);

// The invariants:
// - factory words change only when asked (asksFactory: no step of the whole-program fitting asks);
// - after a step, no settings region of an ear holds in most of its distinguishing words the
//   other ear's values, zeros, or the stock instrument's values;
// - permanent memory takes a region only while the working copy was last written by a step that
//   answered success for that ear and met no failed box call that no ear answered as failure
//   (a failed call is charged to the ears that answered failure);
// - a step that met a failed box call answers failure, with a code, on at least one ear, and
//   no ear's failure comes without a code; an ear the text form leaves out of the reply (its
//   table lists no text for the code) is answered as failed.
std::vector<Violation> checkRun(const std::string& record, const std::vector<StepWindow>& steps);

}  // namespace vt::safety
