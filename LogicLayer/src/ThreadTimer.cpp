/*
 * Builds a repeating timer out of single host timers, with each expiry arming the next. pending_
 * holds the id of the armed one, so that Disarm can cancel it on disabling, on an interval change
 * and in the destructor.
 */
#include "logiclayer/ThreadTimer.h"

#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace vt::logic {

TimerHost::Id EventLoopTimerHost::startTimer(std::chrono::milliseconds delay,
                                             std::function<void()> fn) {
    return loop_.startTimer(delay, std::move(fn));
}

void EventLoopTimerHost::cancelTimer(Id id) {
    loop_.cancelTimer(id);
}

// The count is cut to 32 bits and wraps after about 49.7 days. Unsigned subtraction of two
// readings still gives the right distance across one wrap.
std::uint32_t GetTickCount() {
    auto since = vt::clock().now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace vt::logic

TThreadedTimer::TThreadedTimer(vt::logic::TimerHost& host) : host_(host) {}

TThreadedTimer::~TThreadedTimer() {
    Disarm();
}

void TThreadedTimer::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    if (enabled_)
        Arm();
    else
        Disarm();
}

void TThreadedTimer::SetInterval(std::uint32_t value) {
    if (value == interval_) return;
    interval_ = value;
    // A running timer starts over with the full new interval; time already waited is lost.
    if (enabled_) {
        Disarm();
        Arm();
    }
}

void TThreadedTimer::Timer() {
    if (onTimer_) onTimer_(*this);
}

void TThreadedTimer::Arm() {
    pending_ = host_.startTimer(std::chrono::milliseconds(interval_), [this] {
        // The id that fired is spent, so it is forgotten before Arm stores the next.
        pending_.reset();
        // Armed before the event, so an event that disables, restarts or frees the timer
        // leaves nothing behind.
        Arm();
        Timer();
    });
}

void TThreadedTimer::Disarm() {
    if (pending_) host_.cancelTimer(*pending_);
    pending_.reset();
}
