#include "platform/EventLoop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace vt {

namespace {

// One waiting sender. Owned jointly by the sender and the queued task, so a sender can be
// released after the loop (and its queue) is gone.
struct SendCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;
    std::exception_ptr error;

    void finish(bool hasRun, std::exception_ptr failure = nullptr) {
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            ran = hasRun;
            error = std::move(failure);
        }
        done.notify_all();
    }
};

}  // namespace

struct EventLoop::Impl {
    // Timers live on the loop thread only; `liveTimers` (under `mutex`) is what other threads see.
    struct Timer {
        explicit Timer(asio::io_context& ctx) : timer(ctx) {}
        asio::steady_timer timer;
        std::shared_ptr<Task> fn;
        std::chrono::milliseconds period{0};
        bool repeat = false;
    };

    asio::io_context ctx;
    asio::executor_work_guard<asio::io_context::executor_type> work{ctx.get_executor()};
    std::unordered_map<TimerId, std::unique_ptr<Timer>> timers;

    // Held while a task or timer callback runs, so tasks never overlap even when a thread
    // believes it is the loop thread while another starts run() (recursive: tasks may send).
    std::recursive_mutex running;

    mutable std::mutex mutex;
    std::atomic<bool> stopped{false};
    int exitCode = 0;
    std::thread::id loopThread = std::this_thread::get_id();
    std::unordered_set<std::shared_ptr<SendCall>> waitingSenders;
    std::unordered_set<TimerId> liveTimers;
    TimerId nextTimer = 0;

    // Called with `mutex` held.
    void stopLocked(int code) {
        if (stopped) return;
        stopped = true;
        exitCode = code;
        for (const auto& call : waitingSenders) call->finish(false);
        waitingSenders.clear();
        liveTimers.clear();
        work.reset();
        ctx.stop();
    }

    bool timerLive(TimerId id) {
        std::lock_guard lock(mutex);
        return liveTimers.count(id) != 0;
    }

    void arm(TimerId id, Timer& entry, std::chrono::milliseconds delay) {
        entry.timer.expires_after(delay);
        entry.timer.async_wait([this, id](const std::error_code& ec) {
            if (!ec) fire(id);
        });
    }

    void fire(TimerId id) {
        std::lock_guard exec(running);
        auto it = timers.find(id);
        if (it == timers.end()) return;
        Timer& entry = *it->second;
        if (stopped || !timerLive(id)) {
            timers.erase(it);
            return;
        }
        // The callback may cancel its own timer, which destroys the entry: keep the function alive.
        std::shared_ptr<Task> fn = entry.fn;
        if (entry.repeat) {
            arm(id, entry, entry.period);
        } else {
            {
                std::lock_guard lock(mutex);
                liveTimers.erase(id);
            }
            timers.erase(it);
        }
        (*fn)();
    }
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopLocked(impl_->exitCode);
    }
    // Timers belong to the context's services and go first.
    impl_->timers.clear();
}

bool EventLoop::post(Task task) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return false;
    asio::post(impl_->ctx, [impl = impl_.get(), task = std::move(task)] {
        std::lock_guard exec(impl->running);
        if (!impl->stopped) task();
    });
    return true;
}

bool EventLoop::send(Task task) {
    auto call = std::make_shared<SendCall>();
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return false;
        if (impl_->loopThread == std::this_thread::get_id()) {
            // Waiting here would wait for ourselves.
            call = nullptr;
        } else {
            impl_->waitingSenders.insert(call);
            asio::post(impl_->ctx, [impl = impl_.get(), call, task = std::move(task)] {
                std::lock_guard exec(impl->running);
                if (impl->stopped) return;
                std::exception_ptr failure;
                try {
                    task();
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    std::lock_guard lock(impl->mutex);
                    impl->waitingSenders.erase(call);
                }
                call->finish(true, failure);
            });
        }
    }
    if (!call) {
        std::lock_guard exec(impl_->running);
        task();
        return true;
    }
    // From here on only `call` is touched: the loop may be destroyed while we wait.
    std::unique_lock lock(call->mutex);
    call->done.wait(lock, [&] { return call->finished; });
    if (call->error) std::rethrow_exception(call->error);
    return call->ran;
}

EventLoop::TimerId EventLoop::startTimer(std::chrono::milliseconds delay, Task fn, bool repeat) {
    TimerId id = 0;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return 0;
        id = ++impl_->nextTimer;
        impl_->liveTimers.insert(id);
    }
    if (delay < std::chrono::milliseconds::zero()) delay = std::chrono::milliseconds::zero();
    auto create = [impl = impl_.get(), id, delay, repeat, fn = std::move(fn)]() mutable {
        std::lock_guard exec(impl->running);
        if (impl->stopped || !impl->timerLive(id)) return;
        auto entry = std::make_unique<Impl::Timer>(impl->ctx);
        entry->fn = std::make_shared<Task>(std::move(fn));
        entry->period = delay;
        entry->repeat = repeat;
        Impl::Timer& ref = *entry;
        impl->timers[id] = std::move(entry);
        impl->arm(id, ref, delay);
    };
    if (inLoopThread()) {
        create();
    } else {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->stopped) asio::post(impl_->ctx, std::move(create));
    }
    return id;
}

void EventLoop::cancelTimer(TimerId id) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->liveTimers.erase(id) == 0) return;
    }
    // A fire already queued sees the timer is no longer live; the asio timer itself is only
    // touched on the loop thread.
    auto drop = [impl = impl_.get(), id] {
        std::lock_guard exec(impl->running);
        auto it = impl->timers.find(id);
        if (it != impl->timers.end()) {
            it->second->timer.cancel();
            impl->timers.erase(it);
        }
    };
    if (inLoopThread()) {
        drop();
    } else {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->stopped) asio::post(impl_->ctx, std::move(drop));
    }
}

int EventLoop::run() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return impl_->exitCode;
        impl_->loopThread = std::this_thread::get_id();
    }
    impl_->ctx.run();
    std::lock_guard lock(impl_->mutex);
    return impl_->exitCode;
}

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds poll) {
    while (!done()) {
        if (impl_->stopped) return false;
        impl_->ctx.run_one_for(poll);
    }
    return true;
}

void EventLoop::quit(int exitCode) {
    std::lock_guard lock(impl_->mutex);
    impl_->stopLocked(exitCode);
}

bool EventLoop::stopped() const {
    return impl_->stopped;
}

bool EventLoop::inLoopThread() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->loopThread == std::this_thread::get_id();
}

asio::io_context& EventLoop::context() {
    return impl_->ctx;
}

}  // namespace vt
