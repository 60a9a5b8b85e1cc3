// The fault switches of the box stand-ins: fail one call of one function, pull a box out.
#include "bench/Bench.h"
#include "bench/Identity.h"

namespace vt::bench {

namespace {
void pullOut(BoxState& state) {
    state.absent = true;
    state.open = false;
    state.callsUntilUnplug = -1;
}
}  // namespace

void Bench::failCall(Box box, const std::string& function, int nth, std::optional<int> code) {
    std::lock_guard lock(mutex_);
    // A count below 1 becomes 1, the next matching call.
    boxes_[box].callFaults.push_back({function, nth < 1 ? 1 : nth, code});
}

void Bench::unplug(Box box, int afterCalls) {
    std::lock_guard lock(mutex_);
    BoxState& state = boxes_[box];
    // With afterCalls 2, two more calls find the box present and the third pulls it out.
    if (afterCalls <= 0)
        pullOut(state);
    else
        state.callsUntilUnplug = afterCalls;
}

void Bench::plug(Box box) {
    std::lock_guard lock(mutex_);
    // The box comes back closed, as pullOut left it; pending call faults stay.
    boxes_[box].absent = false;
    boxes_[box].callsUntilUnplug = -1;
}

std::optional<int> Bench::enter(Box box, std::string call, int failureCode, const char* library) {
    std::lock_guard lock(mutex_);
    // The name is the text before the bracket, or the whole call if it has none.
    const std::string function = call.substr(0, call.find('('));
    calls_[box].push_back(call);
    BoxState& state = boxes_[box];
    if (state.callsUntilUnplug == 0)
        pullOut(state);
    else if (state.callsUntilUnplug > 0)
        --state.callsUntilUnplug;
    std::optional<int> failed;
    for (auto fault = state.callFaults.begin(); fault != state.callFaults.end();) {
        // Only matching calls count down, because the decrement is skipped for other functions. A
        // count of 3 goes to 2, 1, then 0 and fires.
        if ((fault->function != function && fault->function != kAnyFunction) ||
            --fault->remaining > 0) {
            ++fault;
            continue;
        }
        // If several faults fire on one call, the first one added gives the code and all of them
        // are used up.
        if (!failed) failed = fault->code.value_or(failureCode);
        fault = state.callFaults.erase(fault);
    }
    recordBoxCall(box, call, failed.has_value() || state.absent, library);
    return failed;
}

}  // namespace vt::bench
