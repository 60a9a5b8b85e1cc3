/*
 * Exercises the event loop from its own thread and from others. Most tests queue work with post,
 * send or startTimer, then call run, which blocks until a task or another thread calls quit and
 * then returns the quit code. Results go into locals captured by reference, so the threads that
 * use them are joined, or their futures read, before those locals are checked. The helpers
 * threadState and blocked read /proc to learn when a thread really waits inside send.
 */
#include "platform/EventLoop.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(EventLoop, PostedTasksRunInOrderOnTheThreadThatRuns) {
    vt::EventLoop loop;
    std::vector<int> order;
    std::thread::id ranOn;
    // The tasks may be posted before or after run starts; neither case may lose one or change the
    // order.
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) loop.post([&, i] { order.push_back(i); });
        loop.post([&] {
            ranOn = std::this_thread::get_id();
            loop.quit(7);
        });
    });
    EXPECT_EQ(loop.run(), 7);
    poster.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(loop.post([] {})) << "a stopped loop must refuse new tasks";
}

TEST(EventLoop, SendFromAnotherThreadWaitsUntilTheTaskHasRun) {
    vt::EventLoop loop;
    std::atomic<int> value{0};
    bool sent = false;
    // Neither the start value 0 nor the sent 42, so a sender that never got this far shows up too.
    int seenAfterSend = -1;
    std::thread sender([&] {
        sent = loop.send([&] { value = 42; });
        seenAfterSend = value;
        loop.quit();
    });
    loop.run();
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(seenAfterSend, 42) << "send returned before the task ran";
}

TEST(EventLoop, SendOnTheLoopThreadRunsAtOnceInsteadOfDeadlocking) {
    vt::EventLoop loop;
    bool inner = false;
    loop.post([&] {
        // This task occupies the only thread that could run a queued one, so a send that queued
        // and waited here would never return.
        EXPECT_TRUE(loop.send([&] { inner = true; }));
        EXPECT_TRUE(inner);
        loop.quit();
    });
    loop.run();
    EXPECT_TRUE(inner);
}

TEST(EventLoop, ExceptionInASentTaskReachesTheSender) {
    vt::EventLoop loop;
    std::thread sender([&] {
        // The throw happens on the loop thread but has to surface here, while run carries on until
        // the quit below.
        EXPECT_THROW(loop.send([] { throw std::runtime_error("handler failed"); }),
                     std::runtime_error);
        loop.quit();
    });
    loop.run();
    sender.join();
}

TEST(EventLoop, SendersWaitingWhenTheLoopStopsAreReleased) {
    // The loop thread is busy when quit comes; the queued sends must never run and never hang.
    auto loop = std::make_unique<vt::EventLoop>();
    std::promise<void> busy;
    std::promise<void> release;
    // Holds the loop thread inside a task: busy tells that it got there, release lets it go on to
    // quit.
    loop->post([&] {
        busy.set_value();
        release.get_future().wait();
        loop->quit(3);
    });
    std::thread runner([&] { loop->run(); });
    busy.get_future().wait();
    std::vector<std::future<bool>> senders;
    std::atomic<int> ran{0};
    for (int i = 0; i < 4; ++i) {
        senders.push_back(
            std::async(std::launch::async, [&] { return loop->send([&] { ++ran; }); }));
    }
    // Some senders may not have reached send yet. One that comes after the quit is refused, which
    // gives the same false as one released from waiting.
    release.set_value();
    for (auto& s : senders) EXPECT_FALSE(s.get());
    runner.join();
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(loop->send([] {})) << "send after stop must answer false at once";
}

namespace {

// What the system says of one of our threads: its state letter and how often it went to sleep.
std::optional<std::pair<char, std::string>> threadState(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat");
    std::string text;
    std::getline(stat, text);
    // In "12 (a b) S" the last bracket is at index 7, so the state letter is at 7 + 2 = 9.
    const auto name = text.rfind(')');  // the name in brackets may hold blanks
    // A thread that has ended has no stat file; the text is then empty and the answer is nothing.
    if (name == std::string::npos || name + 2 >= text.size()) return std::nullopt;
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return {{text[name + 2], line}};
    return std::nullopt;
}

// Waits until the thread sleeps, and still sleeps the same sleep at a second look.
bool blocked(pid_t tid) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto first = threadState(tid);
        // Both looks must agree on the letter and on the switch count. A thread that woke and
        // slept again in between has a higher count, so a short sleep on the way into send is less
        // likely to be taken for the wait itself.
        if (first && first->first == 'S' && threadState(tid) == first) return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace

TEST(EventLoop, DestroyingTheLoopReleasesWaitingSenders) {
    auto loop = std::make_unique<vt::EventLoop>();  // never run
    std::promise<pid_t> sending;
    auto sender = std::async(std::launch::async, [&] {
        // Bound before the id is handed over, so the sender does not read the unique_ptr while the
        // test thread resets it.
        vt::EventLoop& l = *loop;
        l.post([] {});
        sending.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        return l.send([] {});
    });
    // The sender must be waiting inside send: destroying the loop before would pull the loop
    // from under a call not yet made.
    const bool waiting = blocked(sending.get_future().get());
    if (!waiting) {
        // Released at once by the stop, wherever it is; the test fails instead of hanging.
        loop->quit();
        sender.wait();
    }
    EXPECT_TRUE(waiting) << "the sender never waited";
    // Must come before the get: nothing runs this loop, so only its destruction can release the
    // sender.
    loop.reset();
    EXPECT_FALSE(sender.get());
}

TEST(EventLoop, TimersFireOnceOrRepeatUntilCancelled) {
    vt::EventLoop loop;
    int once = 0;
    int repeats = 0;
    int cancelledBeforeFiring = 0;
    loop.startTimer(1ms, [&] { ++once; });
    auto never = loop.startTimer(1ms, [&] { ++cancelledBeforeFiring; });
    loop.cancelTimer(never);
    // The callback needs its own id, which is known only once startTimer returns. It is captured
    // by reference and read later, when run fires the timer.
    vt::EventLoop::TimerId repeating = 0;
    repeating = loop.startTimer(
        1ms,
        [&] {
            if (++repeats == 3) {
                loop.cancelTimer(repeating);
                // Quitting 5 ms later leaves room for further 1 ms repeats, which would push the
                // count past 3 if the cancel had no effect.
                loop.startTimer(5ms, [&] { loop.quit(); });
            }
        },
        true);
    loop.run();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeats, 3) << "a repeating timer fired after it cancelled itself";
    EXPECT_EQ(cancelledBeforeFiring, 0);
}

TEST(EventLoop, QuitDropsPendingTimersAndTasks) {
    vt::EventLoop loop;
    bool fired = false;
    loop.startTimer(0ms, [&] { fired = true; });
    loop.post([&] { fired = true; });
    // The quit comes before run, with a due timer and a task already queued. The loop keeps the
    // code and run returns it without starting either.
    loop.quit(5);
    EXPECT_EQ(loop.run(), 5);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(loop.stopped());
}

// A modal wait inside a task: tasks posted meanwhile run, and the outer task goes on after.
TEST(EventLoop, RunUntilInsideATaskKeepsTheLoopGoing) {
    vt::EventLoop loop;
    std::vector<std::string> order;
    bool released = false;
    bool reached = false;
    loop.post([&] {
        order.push_back("modal");
        std::thread other([&] {
            loop.post([&] { order.push_back("meanwhile"); });
            // The flag is set by a task and not by the other thread itself, so it is written and
            // tested on the loop thread and needs no lock.
            loop.post([&] { released = true; });
        });
        reached = loop.runUntil([&] { return released; });
        other.join();
        order.push_back("after");
        loop.quit();
    });
    loop.run();
    EXPECT_TRUE(reached);
    EXPECT_EQ(order, (std::vector<std::string>{"modal", "meanwhile", "after"}));
}

TEST(EventLoop, RunUntilGivesUpWhenTheLoopStops) {
    vt::EventLoop loop;
    bool reached = true;
    loop.post([&] {
        // Queued from inside the outer task, so only the nested runUntil can run it. The quit ends
        // that wait first, and its code 3 still comes out of the outer run.
        loop.post([&] { loop.quit(3); });
        reached = loop.runUntil([] { return false; });
    });
    EXPECT_EQ(loop.run(), 3);
    EXPECT_FALSE(reached);
}
