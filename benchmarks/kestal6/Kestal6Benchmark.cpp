// Wall time of a whole read and a whole load over the simulated HI-PRO, beside the fixed waits
// the driver and box prescribe for them. The waits are recorded, not slept: they are the floor
// a real box adds; the wall time measured here is our own cost on top of it.
#include <benchmark/benchmark.h>

#include <memory>

#include "Kestal6Driver.h"
#include "bench/Bench.h"
#include "bench/Kestal6Instrument.h"
#include "platform/Clock.h"

using namespace kestal6;  // the records' types, pages and constants

namespace {

struct HiproSession {
    HiproSession() {
        vt::setSleeper(&waits);
        vt::bench::Bench::instance().reset();
        vt::bench::Bench::instance().insert(0, std::make_shared<vt::bench::Kestal6Instrument>());
        vt::bench::Bench::instance().insert(1, std::make_shared<vt::bench::Kestal6Instrument>());
        driver.Set_interface_type(0);
        ok = driver.InitializeDriver() == 0;
    }
    ~HiproSession() {
        driver.Close();
        vt::setSleeper(nullptr);
        vt::bench::Bench::instance().reset();
    }
    kestal6::Kestal6Driver& driver = kestal6::driver();
    vt::RecordingSleeper waits;
    bool ok = false;
};

void report(benchmark::State& state, const vt::RecordingSleeper& waits) {
    state.counters["fixed_waits_ms"] = benchmark::Counter(
        static_cast<double>(waits.total().count()), benchmark::Counter::kAvgIterations);
}

// Select the ear (side selection) and read parameters, configuration and manufacturer data.
void WholeReadOverHipro(benchmark::State& state) {
    HiproSession s;
    if (!s.ok) return state.SkipWithError("HI-PRO did not open");
    s.waits.clear();
    for (auto _ : state) {
        s.driver.Set_RL_channel(1);
        if (s.driver.Read(passAll) != 0) return state.SkipWithError("read failed");
    }
    report(state, s.waits);
}

// Write all three pages of an ear that was read before.
void WholeLoadOverHipro(benchmark::State& state) {
    HiproSession s;
    if (!s.ok) return state.SkipWithError("HI-PRO did not open");
    s.driver.Set_RL_channel(1);
    if (s.driver.Read(passAll) != 0) return state.SkipWithError("read failed");
    s.waits.clear();
    for (auto _ : state) {
        if (s.driver.Load(passAll) != 0) return state.SkipWithError("load failed");
    }
    report(state, s.waits);
}

BENCHMARK(WholeReadOverHipro)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(WholeLoadOverHipro)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
