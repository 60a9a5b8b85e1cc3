// Export and import of a clinic of 10,000 customers, beside the sqlite3 tool dumping the same
// tables as SQL text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "MdbToolsReader.h"
#include "RecordSamples.h"
#include "RecordTables.h"
#include "UnData.h"

namespace {

namespace fs = std::filesystem;
using vt::records::Database;

constexpr int kCustomers = 10000;
constexpr int kSessionsPerCustomer = 2;

struct Clinic {
    fs::path folder;
    fs::path source;
    fs::path exchange;
    fs::path emptyTarget;

    Clinic() {
        std::string pattern = (fs::temp_directory_path() / "vt-records-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        source = folder / "source.db";
        exchange = folder / "exchange.xml";
        emptyTarget = folder / "empty.db";
        {
            Database db;
            db.Create(emptyTarget);
            vt::records::CreateClinicTables(db);
        }
        fs::copy_file(emptyTarget, source);
        Fill();
        TDataModule1 module;
        module.DataModuleCreate(source.string());
        module.ExportData({{"params", {{{"path", exchange.string()}}}}});
    }
    ~Clinic() { fs::remove_all(folder); }

    // Two sessions per customer, each with a left and right audiogram and a fitting record.
    void Fill() {
        Database db;
        db.Open(source);
        vt::records::AddSampleCustomers(db, kCustomers, kSessionsPerCustomer);
    }
};

Clinic& clinic() {
    static Clinic instance;
    return instance;
}

void SetCounters(benchmark::State& state) {
    state.counters["customers/s"] =
        benchmark::Counter(double(kCustomers), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportData(benchmark::State& state) {
    auto& c = clinic();
    TDataModule1 module;
    module.DataModuleCreate(c.source.string());
    auto target = c.folder / "out.xml";
    nlohmann::ordered_json request = {{"params", {{{"path", target.string()}}}}};
    for (auto _ : state) {
        auto reply = module.ExportData(request);
        if (reply["result"][0]["success"] != "true") state.SkipWithError("export failed");
    }
    state.counters["file MB"] = double(fs::file_size(target)) / 1e6;
    SetCounters(state);
}

void BM_ImportData(benchmark::State& state) {
    auto& c = clinic();
    auto target = c.folder / "target.db";
    nlohmann::ordered_json request = {{"params", {{{"path", c.exchange.string()}}}}};
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(c.emptyTarget, target, fs::copy_options::overwrite_existing);
        TDataModule1 module;
        module.DataModuleCreate(target.string());
        state.ResumeTiming();
        auto reply = module.ImportData(request);
        if (reply["result"][0]["success"] != "true") state.SkipWithError("import failed");
    }
    SetCounters(state);
}

void BM_Sqlite3DumpSameTables(benchmark::State& state) {
    auto& c = clinic();
    for (auto _ : state) {
        auto run = vt::records::RunCapturing("/usr/bin/sqlite3",
                                             {c.source.string(), ".dump customer session audiogram fitting_record "
                                                                 "session_audiogram session_fitting_record"});
        if (run.exitCode != 0) state.SkipWithError(("sqlite3 failed: " + run.err).c_str());
        benchmark::DoNotOptimize(run.out.data());
        state.counters["dump MB"] = double(run.out.size()) / 1e6;
    }
    SetCounters(state);
}

BENCHMARK(BM_ExportData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite3DumpSameTables)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
