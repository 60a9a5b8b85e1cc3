// Wall time of a whole read and a whole load over the simulated HI-PRO, beside the fixed waits
// the driver and box prescribe for them (recorded, not slept: the floor a real box adds). The
// ratio counter is our own cost per operation over that floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "UlmarDriver.h"
#include "bench/Bench.h"
#include "bench/UlmarInstrument.h"
#include "platform/Clock.h"

namespace {

struct HiproSession {
    HiproSession() {
        vt::setSleeper(&waits);
        vt::bench::Bench::instance().reset();
        vt::bench::Bench::instance().insert(1, std::make_shared<vt::bench::UlmarInstrument>());
        driver.Set_interface_type(0);
        driver.Set_RL_channel(1);
        ok = driver.Initialize() == 0;
    }
    ~HiproSession() {
        driver.Close();
        vt::setSleeper(nullptr);
        vt::bench::Bench::instance().reset();
    }
    ulmar::Driver driver{ulmar::ulmar_platform(), vt::boxes::ulmar_profile};
    vt::RecordingSleeper waits;
    bool ok = false;
};

template <class Op>
void run(benchmark::State& state, HiproSession& s, Op op) {
    s.waits.clear();
    std::chrono::nanoseconds spent{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (op() != 0) return state.SkipWithError("the instrument refused");
        spent += std::chrono::steady_clock::now() - start;
    }
    const double n = static_cast<double>(state.iterations());
    const double wait_us =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::microseconds>(s.waits.total()).count()) /
        n;
    const double own_us =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()) /
        1000.0 / n;
    state.counters["fixed_waits_us"] = wait_us;
    state.counters["own_us"] = own_us;
    state.counters["own_over_waits"] = wait_us > 0 ? own_us / wait_us : 0.0;
}

// Thirteen rows read and decoded, the checksum compared, then the pause after a read.
void WholeReadOverHipro(benchmark::State& state) {
    HiproSession s;
    if (!s.ok) return state.SkipWithError("HI-PRO did not open");
    run(state, s, [&] { return s.driver.Read(ulmar::readAll); });
}

// Twelve rows packed and written to an ear that was read before.
void WholeLoadOverHipro(benchmark::State& state) {
    HiproSession s;
    if (!s.ok || s.driver.Read(ulmar::readAll) != 0)
        return state.SkipWithError("no instrument to load");
    run(state, s, [&] { return s.driver.Load(ulmar::loadAll); });
}

BENCHMARK(WholeReadOverHipro)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(WholeLoadOverHipro)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
