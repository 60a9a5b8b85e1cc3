#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace asio {
class io_context;
}

namespace vt {

// The main thread's message loop: tasks posted from any thread run one at a time on the
// thread that calls run().
class EventLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Queues a task; returns false (and drops it) once the loop has stopped.
    bool post(Task task);

    // Posts the task and waits until the loop has run it. Returns false when the loop stopped
    // before the task ran; a waiting sender is always released. From the loop thread itself the
    // task runs at once. An exception thrown by the task is raised again in the sender.
    bool send(Task task);

    // Calls fn on the loop thread after `delay`, and again every `delay` when repeat is set.
    // Delays are real time (VELTARO_TIME_SCALE does not shorten them: they are often timeouts).
    // Answers 0 once the loop has stopped; after cancelTimer returns, fn is not called again.
    TimerId startTimer(std::chrono::milliseconds delay, Task fn, bool repeat = false);
    void cancelTimer(TimerId id);

    // Runs tasks until quit(); answers the code given to quit().
    int run();
    // A modal wait on the loop thread (from inside a task too): runs tasks until done() answers
    // true, checking it at least every `poll`; false when the loop stopped first.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(20));
    // Stops the loop: pending tasks and timers are dropped, waiting senders released.
    void quit(int exitCode = 0);

    bool stopped() const;
    bool inLoopThread() const;
    asio::io_context& context();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt
