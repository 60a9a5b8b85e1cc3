// Timers and the liveness check on a hand-driven clock.
#include <gtest/gtest.h>

#include "RemoteTestSupport.h"
#include "logiclayer/ThreadTimer.h"
#include "logiclayer/unPTPClient.h"
#include "logiclayer/unUser.h"

using namespace std::chrono_literals;

namespace {

// The clock is declared before the timer built on it, so it is destroyed after the timer.
struct TimerFixture : ::testing::Test {
    vt::test::ManualTimers clock;
    TThreadedTimer timer{clock};
    std::vector<std::uint32_t> fired;  // tick of each event
    void SetUp() override {
        timer.SetOnTimer([this](TThreadedTimer&) { fired.push_back(vt::logic::GetTickCount()); });
    }
    std::uint32_t Tick() { return vt::logic::GetTickCount(); }
};

TEST_F(TimerFixture, ANeverEnabledTimerStaysSilent) {
    // The other timer tests rely on this default of 1000 ms without setting it.
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.Enabled());
    timer.SetInterval(200);
    clock.advance(10s);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(TimerFixture, TheFirstEventComesOneIntervalAfterEnabling) {
    // Moves the clock off its start, so a wait counted from construction instead of from enabling
    // would end 300 ms early and fail the test.
    clock.advance(300ms);
    std::uint32_t enabledAt = Tick();
    timer.SetEnabled(true);
    clock.advance(999ms);
    EXPECT_TRUE(fired.empty());
    clock.advance(1ms);
    // One advance spans two intervals, yet each event must see its own due tick: +2000 and +3000,
    // not +3000 twice.
    clock.advance(2000ms);
    EXPECT_EQ(fired,
              (std::vector<std::uint32_t>{enabledAt + 1000, enabledAt + 2000, enabledAt + 3000}));
    // The same state or interval again does not restart the wait.
    clock.advance(500ms);
    // The fourth event is due at +4000 and these calls come at +3500. A restarted wait would end
    // at +4500, leaving three events here.
    timer.SetEnabled(true);
    timer.SetInterval(1000);
    clock.advance(500ms);
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(TimerFixture, ANewIntervalRestartsTheWaitWithoutFiring) {
    timer.SetEnabled(true);
    clock.advance(900ms);
    std::uint32_t changedAt = Tick();
    // The old wait had 100 ms left. If it survived the change, it would fire within the next 1999
    // ms.
    timer.SetInterval(2000);
    clock.advance(1999ms);
    EXPECT_TRUE(fired.empty());
    clock.advance(1ms);
    EXPECT_EQ(fired, std::vector<std::uint32_t>{changedAt + 2000});
}

TEST_F(TimerFixture, DisablingStopsItAndARestartFromTheEventKeepsItGoing) {
    timer.SetEnabled(true);
    // Events come at 1000 and 2000 ms; disabling discards the half-finished third wait.
    clock.advance(2500ms);
    timer.SetEnabled(false);
    clock.advance(5s);
    EXPECT_EQ(fired.size(), 2u);
    // The client restarts its timers from their own events: disable, new interval, enable.
    int events = 0;
    timer.SetOnTimer([&](TThreadedTimer& t) {
        ++events;
        t.SetEnabled(false);
        t.SetInterval(t.Interval() == 1000 ? 700 : 1000);
        t.SetEnabled(true);
    });
    timer.SetEnabled(true);
    // The intervals alternate, so events fall at 1000, 1700, 2700 and 3400 ms, the fourth on the
    // last millisecond of this advance.
    clock.advance(1000ms + 700ms + 1000ms + 700ms);
    EXPECT_EQ(events, 4);
}

TEST_F(TimerFixture, AFreedTimerLeavesNothingBehind) {
    {
        TThreadedTimer local(clock);
        local.SetEnabled(true);
        // The timer is still enabled when its scope ends, so its destructor has to withdraw the
        // pending entry.
        EXPECT_EQ(clock.pending(), 1u);
    }
    EXPECT_EQ(clock.pending(), 0u);
}

// A client with one peer: counts the drops.
struct FakeClient : vt::logic::LivenessSubject {
    TUser peer{"127.0.0.1", 4000};
    bool connected = true;
    std::vector<std::uint32_t> drops;
    TUser* ConnectedPeer() override { return connected ? &peer : nullptr; }
    void DisconnectOnTimeout() override {
        drops.push_back(vt::logic::GetTickCount());
        // From here ConnectedPeer returns null, so one silence is expected to give one drop.
        connected = false;
    }
    void Heartbeat() {
        peer.Config.Retries = 2;
        peer.Config.LastAlive = vt::logic::GetTickCount();
    }
};

// The parameter is the clock's starting tick, so each liveness test also runs across the wrap.
struct LivenessFixture : ::testing::TestWithParam<std::uint32_t> {
    vt::test::ManualTimers clock{GetParam()};
    FakeClient client;
};

TEST_P(LivenessFixture, APeerWithHeartbeatsEvery45SecondsIsNeverDropped) {
    TCheckLivingThread check(clock, client);
    for (int i = 0; i < 40; ++i) {  // half an hour
        clock.advance(45s);
        client.Heartbeat();
    }
    EXPECT_TRUE(client.drops.empty());
}

TEST_P(LivenessFixture, ASilentPeerIsDroppedAtTheSecondCheckThatFindsItSilent) {
    // Wherever the silence starts within the check period, the drop comes 90 to 150 s after it.
    for (auto offset : {0s, 1s, 29s, 31s, 45s, 59s}) {
        SCOPED_TRACE(offset.count());
        // The round before left the client disconnected with Retries at 0. The clock is not reset,
        // but the new check makes the offset count from its own start.
        client = FakeClient{};
        TCheckLivingThread check(clock, client);
        clock.advance(offset);
        client.Heartbeat();
        std::uint32_t silentFrom = vt::logic::GetTickCount();
        clock.advance(200s);
        ASSERT_EQ(client.drops.size(), 1u);
        // Unsigned subtraction stays right across the wrap: from 0xFFFFFFFF - 20000 to tick 99999
        // gives 120000.
        std::uint32_t after = client.drops[0] - silentFrom;
        EXPECT_GE(after, 90000u);
        EXPECT_LE(after, 150500u);
        EXPECT_EQ(client.peer.Config.Retries, 0);
    }
}

TEST_P(LivenessFixture, NoPeerNoCheckAndTerminateStopsIt) {
    client.connected = false;
    TCheckLivingThread check(clock, client);
    clock.advance(300s);
    // No heartbeat ran here, so 2 is the value a fresh peer starts with, and checks without a peer
    // must not lower it.
    EXPECT_EQ(client.peer.Config.Retries, 2);
    // Gives a check that was still running a silent peer to drop, so that the empty list proves
    // Terminate worked.
    client.connected = true;
    check.Terminate();
    clock.advance(300s);
    EXPECT_TRUE(client.drops.empty());
    // The check is still in scope, so Terminate itself must have withdrawn the entry, not the
    // destructor.
    EXPECT_EQ(clock.pending(), 0u);
}

// The second start is 20 s before the 32-bit tick count wraps.
INSTANTIATE_TEST_SUITE_P(TickCounts, LivenessFixture,
                         ::testing::Values(1000000u, 0xFFFFFFFFu - 20000u));

}  // namespace
