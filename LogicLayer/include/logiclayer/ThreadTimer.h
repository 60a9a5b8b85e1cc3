#pragma once
// Timers of remote fitting. They run on the event loop (the desktop build ticked them from
// threads of their own and handed every event to the main thread, which comes to the same).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vt {
class EventLoop;
}

namespace vt::logic {

// Where the remote-fitting timers wait: the event loop, or a hand-driven clock in tests.
class TimerHost {
public:
    using Id = std::uint64_t;
    virtual ~TimerHost() = default;
    // Calls fn once after `delay`, on the thread that runs the host.
    virtual Id startTimer(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // After it returns, fn is not called.
    virtual void cancelTimer(Id id) = 0;
};

class EventLoopTimerHost final : public TimerHost {
public:
    explicit EventLoopTimerHost(vt::EventLoop& loop) : loop_(loop) {}
    Id startTimer(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancelTimer(Id id) override;

private:
    vt::EventLoop& loop_;
};

// Milliseconds of the injectable clock as a 32-bit count that wraps after about 49.7 days,
// like the desktop's tick count.
std::uint32_t GetTickCount();

}  // namespace vt::logic

// Fires OnTimer every Interval milliseconds while enabled; a new interval restarts the wait.
class TThreadedTimer {
public:
    using NotifyEvent = std::function<void(TThreadedTimer& sender)>;

    explicit TThreadedTimer(vt::logic::TimerHost& host);
    ~TThreadedTimer();
    TThreadedTimer(const TThreadedTimer&) = delete;
    TThreadedTimer& operator=(const TThreadedTimer&) = delete;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t value);
    void SetOnTimer(NotifyEvent event) { onTimer_ = std::move(event); }
    // Calls OnTimer when it is assigned.
    void Timer();

private:
    void Arm();
    void Disarm();

    vt::logic::TimerHost& host_;
    bool enabled_ = false;
    std::uint32_t interval_ = 1000;
    NotifyEvent onTimer_;
    std::optional<vt::logic::TimerHost::Id> pending_;
};
