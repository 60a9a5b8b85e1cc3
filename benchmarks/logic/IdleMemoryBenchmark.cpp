// Resident memory of VeltaroFit when idle after start-up: started by a front end on loopback,
// connected, one request answered, then measured.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vtfront/FrontEnd.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// For VmRSS, a line with the value 12345 kB gives 12345: stod skips the leading blanks and stops
// at the unit. The colon keeps a longer field name from matching. Gives 0 when the field or the
// process is not there.
double statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    return 0;
}

void BM_IdleResidentMemory(benchmark::State& state) {
    fs::path folder = fs::temp_directory_path() / "vt-bench-idle";
    // A fresh copy keeps files of an earlier run out of the measurement and the program's own
    // writes out of the build folder.
    fs::remove_all(folder);
    fs::create_directories(folder / "LogicLayer");
    fs::path bin = VT_BIN_DIR;
    for (const char* name : {"VeltaroFit", "Veltaro.dat", "remote.dat", "Limits.xml"})
        fs::copy_file(bin / name, folder / name);
    fs::copy_file(bin / "LogicLayer" / "config", folder / "LogicLayer" / "config");
    double rss = 0, peak = 0;
    for (auto _ : state) {
        vt::front::FrontEnd front;
        front.start(folder / "VeltaroFit", front.programArguments(), folder);
        if (!front.accept(30s)) {
            state.SkipWithError("VeltaroFit did not connect");
            break;
        }
        front.send(R"({"action":"ping","session":"1","params":[]})");
        if (!front.receiveText(30s)) {
            state.SkipWithError("VeltaroFit did not answer");
            break;
        }
        // Read before the link is closed, since the proc entry disappears with the process.
        rss = statusKiB(front.pid(), "VmRSS");
        peak = statusKiB(front.pid(), "VmHWM");
        front.closeLink();
        front.waitExit(30s);
    }
    state.counters["rss_kib"] = rss;
    state.counters["peak_rss_kib"] = peak;
    fs::remove_all(folder);
}
// One iteration is a whole program start, and the counters would keep only the last one's values.
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
