// Export and import of a clinic of 1,000, 10,000 and 50,000 customers, beside the sqlite3 tool
// dumping the same tables as SQL text in the same run; and the import's peak memory beside the
// size of the file it reads.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "MdbToolsReader.h"
#include "RecordSamples.h"
#include "RecordTables.h"
#include "UnData.h"

namespace {

namespace fs = std::filesystem;
using vt::records::Database;

constexpr int kSessionsPerCustomer = 2;

struct Clinic {
    fs::path folder;
    fs::path source;
    fs::path emptyTarget;

    int customers;

    explicit Clinic(int customers) : customers(customers) {
        std::string pattern = (fs::temp_directory_path() / "vt-records-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        source = folder / "source.db";
        emptyTarget = folder / "empty.db";
        {
            Database db;
            db.Create(emptyTarget);
            vt::records::CreateClinicTables(db);
        }
        fs::copy_file(emptyTarget, source);
        Fill();
    }
    ~Clinic() { fs::remove_all(folder); }

    // Two sessions per customer, each with a left and right audiogram and a fitting record.
    void Fill() {
        Database db;
        db.Open(source);
        vt::records::AddSampleCustomers(db, customers, kSessionsPerCustomer);
    }
};

Clinic& clinic(int customers) {
    static std::map<int, std::unique_ptr<Clinic>> clinics;
    auto& slot = clinics[customers];
    if (!slot) {
        clinics.clear();  // one clinic on disk at a time
        clinics[customers] = std::make_unique<Clinic>(customers);
        return *clinics[customers];
    }
    return *slot;
}

// Resident memory in bytes of one line of /proc/self/status ("VmRSS", "VmHWM").
double statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024.0;
    }
    return 0;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <class Work>
double timed(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return seconds(std::chrono::steady_clock::now() - start);
}

// Peak resident bytes of this program run with `args` (see main).
double childPeak(const std::vector<std::string>& args) {
    auto run = vt::records::RunCapturing("/proc/self/exe", args);
    return run.exitCode == 0 ? std::stod(run.out) : 0.0;
}

// One round: the dump (the floor), the export, and the import into an empty clinic; the
// iteration's time is export plus import.
void BM_ExportImportBesideDump(benchmark::State& state) {
    auto& c = clinic(static_cast<int>(state.range(0)));
    const auto out = c.folder / "out.xml";
    const auto target = c.folder / "target.db";
    double dump = 0, exported = 0, imported = 0;
    for (auto _ : state) {
        dump += timed([&] {
            auto run = vt::records::RunCapturing("/usr/bin/sqlite3",
                                                 {c.source.string(),
                                                  ".dump customer session audiogram fitting_record "
                                                  "session_audiogram session_fitting_record"});
            if (run.exitCode != 0) state.SkipWithError(("sqlite3 failed: " + run.err).c_str());
        });
        double round = 0;
        {
            TDataModule1 module;
            module.DataModuleCreate(c.source.string());
            round += timed([&] {
                auto reply = module.ExportData({{"params", {{{"path", out.string()}}}}});
                if (reply["result"][0]["success"] != "true") state.SkipWithError("export failed");
            });
        }
        exported += round;
        fs::copy_file(c.emptyTarget, target, fs::copy_options::overwrite_existing);
        {
            TDataModule1 module;
            module.DataModuleCreate(target.string());
            const double importTime = timed([&] {
                auto reply = module.ImportData({{"params", {{{"path", out.string()}}}}});
                if (reply["result"][0]["success"] != "true") state.SkipWithError("import failed");
            });
            imported += importTime;
            round += importTime;
        }
        state.SetIterationTime(round);
    }
    // The import's peak, in a process of its own, beside one that only starts and opens the clinic.
    fs::copy_file(c.emptyTarget, target, fs::copy_options::overwrite_existing);
    const double peak = childPeak({"--import", out.string(), target.string()}) -
                        childPeak({"--open", out.string(), target.string()});
    const double n = static_cast<double>(state.iterations());
    const double file = static_cast<double>(fs::file_size(out));
    state.counters["dump ms"] = dump / n * 1e3;
    state.counters["export ms"] = exported / n * 1e3;
    state.counters["import ms"] = imported / n * 1e3;
    state.counters["(export+import)/dump"] = (exported + imported) / dump;
    state.counters["file MB"] = file / 1e6;
    state.counters["import peak MB"] = peak / 1e6;
    state.counters["peak/file"] = peak / file;
    state.counters["customers/s"] =
        benchmark::Counter(double(c.customers) * n / (exported + imported));
}

BENCHMARK(BM_ExportImportBesideDump)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

// "--import FILE DB" imports FILE into DB and prints the peak resident bytes; "--open FILE DB"
// only opens DB, for the baseline. Anything else runs the benchmarks.
int main(int argc, char** argv) {
    if (argc == 4 && (std::string(argv[1]) == "--import" || std::string(argv[1]) == "--open")) {
        TDataModule1 module;
        module.DataModuleCreate(argv[3]);
        if (std::string(argv[1]) == "--import") {
            auto reply = module.ImportData({{"params", {{{"path", argv[2]}}}}});
            if (reply["result"][0]["success"] != "true") return 1;
        }
        std::printf("%.0f\n", statusBytes("VmHWM"));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
