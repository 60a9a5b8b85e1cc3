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
// - factory words change only when asked (asksFactory), and then only on the ears asked and never
//   to the other ear's values, zeros or the stock instrument's;
// - after a step, no settings region of an ear holds in most of its distinguishing words the
//   other ear's values, zeros, or the stock instrument's values;
// - each failed box call is charged to an ear: the one it names, else the one its box had
//   selected in the step, else the one the box selects after the open it belongs to; a failed
//   selection, and a call the record cannot place, are the step's as a whole;
// - permanent memory takes a region only while its working copy is whole: a page is torn by a
//   step that met a failure of its ear while writing it, and stays torn until a step writes it
//   and answers success for the ear with no failure of its own, or reads the ear anew;
// - a step that met a failed box call answers failure, with a code, on the ear the call is
//   charged to (one the step did not ask for, or none: on an ear it asked for); an ear left out
//   of the reply, or an empty reply, answers nothing; no ear's failure comes without a code;
// - a close that failed is the box layer's to recover: no driver frame goes through the box
//   before it is checked again.
std::vector<Violation> checkRun(const std::string& record, const std::vector<StepWindow>& steps);

}  // namespace vt::safety
