// Wall time of a whole read and a whole load over the simulated HI-PRO, beside two floors
// measured in the same run: the fixed waits the box prescribes (recorded, not slept) and the
// same number of bare frames through the box layer, without page codec or engine. The ratio to
// the bare frames is our own cost on top of the box path.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "TovrekDriver.h"
#include "bench/Bench.h"
#include "bench/TovrekInstrument.h"
#include "platform/Clock.h"

using namespace tovrek;

namespace {

struct HiproSession {
    HiproSession() {
        vt::setSleeper(&waits);
        vt::bench::Bench::instance().reset();
        vt::bench::Bench::instance().insert(0, std::make_shared<vt::bench::TovrekInstrument>());
        vt::bench::Bench::instance().insert(1, std::make_shared<vt::bench::TovrekInstrument>());
        driver.Tovrek_Set_interface_type(0);
        driver.Tovrek_Set_RL_channel(1);
        ok = driver.Tovrek_Initialize() == 0 && driver.Tovrek_Read(readAll) == 0;
    }
    ~HiproSession() {
        driver.Tovrek_Close();
        vt::setSleeper(nullptr);
        vt::bench::Bench::instance().reset();
    }
    // Mean microseconds of `frames` bare read frames through the box layer.
    double bareFrames(int frames) {
        Frame request{}, answer{};
        build_command_frame(request, cmdREAD, 0, {});
        constexpr int rounds = 50;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r) {
            for (int f = 0; f < frames; ++f)
                driver.boxes().exchange(cmdREAD, kFrameBits, request, answer);
        }
        const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
        return spent.count() / rounds;
    }
    TovrekDriver driver;
    vt::RecordingSleeper waits;
    bool ok = false;
};

template <class Op>
void measure(benchmark::State& state, HiproSession& s, int frames, Op op) {
    s.waits.clear();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (op() != 0) return state.SkipWithError("the transfer failed");
    }
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    const double perOp = spent.count() / static_cast<double>(state.iterations());
    const double floor = s.bareFrames(frames);
    state.counters["fixed_waits_ms"] = benchmark::Counter(
        static_cast<double>(s.waits.total().count()), benchmark::Counter::kAvgIterations);
    state.counters["bare_frames_us"] = floor;
    state.counters["ratio_to_bare_frames"] = floor > 0 ? perOp / floor : 0;
}

// Select the ear (the box's side selection) and read all 14 rows.
void WholeReadOverHipro(benchmark::State& state) {
    HiproSession s;
    if (!s.ok) return state.SkipWithError("HI-PRO did not open");
    measure(state, s, 14, [&] {
        s.driver.Tovrek_Set_RL_channel(1);
        return s.driver.Tovrek_Read(readAll);
    });
}

// Write the 13 rows of an ear that was read before.
void WholeLoadOverHipro(benchmark::State& state) {
    HiproSession s;
    if (!s.ok) return state.SkipWithError("HI-PRO did not open");
    measure(state, s, 13, [&] { return s.driver.Tovrek_Load(loadAll); });
}

BENCHMARK(WholeReadOverHipro)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(WholeLoadOverHipro)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
