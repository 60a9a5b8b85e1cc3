#pragma once
// Helpers of the remote-fitting tests: a hand-driven clock that also runs the timers, and a pump
// for the event loop's sockets.
#include <asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "logiclayer/ThreadTimer.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace vt::test {

// Time stands still until advance() moves it; timers fire in order of their due time.
class ManualTimers final : public vt::Clock, public vt::logic::TimerHost {
public:
    // `startTick`: what GetTickCount answers at first.
    explicit ManualTimers(std::uint32_t startTick = 1000000)
        : now_(std::chrono::milliseconds(startTick)) {
        vt::setClock(this);
    }
    ~ManualTimers() override { vt::setClock(nullptr); }

    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wallNow() const override {
        if (wallFrom_) return wallFrom_->first + (now_ - wallFrom_->second);
        return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    }
    // From now on the wall clock reads the real time of this call plus what advance() adds, so
    // it can be set against the system's receive times of datagrams.
    void followWallClock() { wallFrom_.emplace(std::chrono::system_clock::now(), now_); }
    Id startTimer(std::chrono::milliseconds delay, std::function<void()> fn) override {
        timers_.emplace(Id{++next_}, Entry{now_ + delay, std::move(fn)});
        return next_;
    }
    void cancelTimer(Id id) override { timers_.erase(id); }

    void advance(std::chrono::milliseconds step) {
        auto target = now_ + step;
        for (;;) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.when <= target &&
                    (due == timers_.end() || it->second.when < due->second.when))
                    due = it;
            if (due == timers_.end()) break;
            now_ = due->second.when;
            auto fn = std::move(due->second.fn);
            timers_.erase(due);
            fn();
        }
        now_ = target;
    }
    std::size_t pending() const { return timers_.size(); }

private:
    struct Entry {
        std::chrono::steady_clock::time_point when;
        std::function<void()> fn;
    };
    std::chrono::steady_clock::time_point now_;
    std::optional<
        std::pair<std::chrono::system_clock::time_point, std::chrono::steady_clock::time_point>>
        wallFrom_;
    std::map<Id, Entry> timers_;  // by id: equal due times fire in the order they were set
    Id next_ = 0;
};

// Runs the loop's handlers on this thread until `done` holds or `timeout` passes.
inline bool pumpUntil(vt::EventLoop& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        loop.context().run_one_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the loop's handlers for a while, to let anything in flight arrive.
inline void pumpFor(vt::EventLoop& loop, std::chrono::milliseconds span) {
    pumpUntil(
        loop, [] { return false; }, span);
}

}  // namespace vt::test
