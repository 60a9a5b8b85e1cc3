// A day's work in one run: VeltaroFit on the simulation box answers 10,000 mixed requests ("get",
// "getDetail", "set", "getResponse"), and its resident memory after them is set beside the
// memory it had once the instruments were detected, and beside the 20 MiB it may reach.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vtfront/FrontEnd.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::front::Json;

constexpr int kRequests = 10000;
constexpr double kGoalMiB = 20.0;

// Scans the status text line by line for the one that starts with "VmRSS:". substr(6) drops that
// label, and stod skips the blanks after it and stops before the unit. The kernel gives the value
// in kB, so "VmRSS:   20480 kB" becomes 20.0. A process that has exited, or a file that does not
// open, gives 0.
double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// i % 4 picks the action, so the four kinds take strict turns and 10,000 requests hold 2,500 of
// each. The session is i as text, different for each request.
Json request(int i) {
    const std::string session = std::to_string(i);
    switch (i % 4) {
        case 0:
            return {
                {"action", "get"},
                {"session", session},
                {"params",
                 {{"channel", 2}, {"program", 1}, {"BasicPA", {"MatrixGain", "BEQGain", "MPO"}}}}};
        case 1:
            return {{"action", "getDetail"},
                    {"session", session},
                    {"params", {{"channel", 0}, {"paName", {"MatrixGain", "BEQGain"}}}}};
        // Only i = 2, 6, 10 and so on come here, so i % 8 is 2 or 6 and MatrixGain alternates
        // between 22 and 26. Each "set" therefore carries another value than the one before it.
        case 2:
            return {{"action", "set"},
                    {"session", session},
                    {"params",
                     {{"channel", 0}, {"program", 1}, {"BasicPA", {{"MatrixGain", 20 + i % 8}}}}}};
        default:
            return {{"action", "getResponse"},
                    {"session", session},
                    {"params", {{"channel", 0}, {"program", 1}, {"inputLevel", {50}}}}};
    }
}

void BM_ResidentMemoryAfterMixedRequests(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "vt-bench-long-run";
    // Leftovers of an earlier run go first, because fs::copy without an overwrite option fails on
    // files that already exist.
    fs::remove_all(folder);
    fs::copy(VT_BIN_DIR, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // A log that came along with the copied folder would otherwise be counted in "log MB".
    fs::remove(folder / "log.txt");
    // The environment is set before start, so that a process started from here inherits it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VELTARO_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
    double before = 0, after = 0, logBytes = 0;
    for (auto _ : state) {
        vt::front::FrontEnd front;
        front.start(folder / "VeltaroFit", front.programArguments("bench.db", "E"), folder);
        if (!front.accept(30s)) {
            state.SkipWithError("VeltaroFit did not connect");
            break;
        }
        front.send(R"({"action":"detectRead","session":"d","params":{"interface":2,"left":8,)"
                   R"("right":8,"left_id":1220,"right_id":1220}})");
        if (!front.receiveText(30s)) {
            state.SkipWithError("no detection");
            break;
        }
        // Taken only after the detection was answered, so what detection itself costs is part of
        // the baseline and not of the growth.
        before = residentMiB(front.pid());
        for (int i = 0; i < kRequests; ++i) {
            front.send(request(i).dump());
            // Each reply is awaited before the next request goes out, so no backlog builds up to
            // distort the memory figure. Whatever text arrives counts as the answer; its action is
            // not compared. The break leaves only this inner loop, so the link is still closed
            // below.
            if (!front.receiveText(30s)) {
                state.SkipWithError("a request was not answered");
                break;
            }
        }
        // Read while the process still runs, since its /proc entry is gone once it has exited and
        // been reaped.
        after = residentMiB(front.pid());
        for (const char* name : {"log.txt", "log.old.txt"}) {
            // With an error_code, file_size reports a missing log through ec instead of throwing,
            // and that log adds nothing.
            std::error_code ec;
            const auto size = fs::file_size(folder / name, ec);
            if (!ec) logBytes += static_cast<double>(size);
        }
        front.closeLink();
        front.waitExit(30s);
    }
    state.counters["rss before MiB"] = before;
    state.counters["rss after MiB"] = after;
    state.counters["after/before"] = before > 0 ? after / before : 0;
    // 15 MiB gives 0.75; a value above 1 means the goal was missed.
    state.counters["after/goal"] = after / kGoalMiB;
    state.counters["log MB"] = logBytes / 1e6;
    fs::remove_all(folder);
}
BENCHMARK(BM_ResidentMemoryAfterMixedRequests)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
