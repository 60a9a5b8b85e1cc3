// Export and import of a clinic of 10,000 customers, beside the sqlite3 tool dumping the same
// tables as SQL text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "MdbToolsReader.h"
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
        db.Exec("BEGIN");
        auto customer = db.Prepare(
            "INSERT INTO customer(first_name,last_name,birthday,sex,city,telephone,comment,create_time) "
            "VALUES(?,?,?,?,'杭州','0571-5550000','regular check','2024-01-01 09:00:00')");
        auto session = db.Prepare(
            "INSERT INTO session(customer_id,left_product_id,left_product_sn,right_product_id,right_product_sn,comment)"
            " VALUES(?,101,'SN-L-0001',102,'SN-R-0001','fitting')");
        auto audiogram = db.Prepare("INSERT INTO audiogram(type,data) VALUES('ACL',?)");
        auto fitting = db.Prepare("INSERT INTO fitting_record(target_formula,data) VALUES('NAL-R',?)");
        auto linkAudiogram = db.Prepare("INSERT INTO session_audiogram VALUES(?,?,?)");
        auto linkFitting = db.Prepare("INSERT INTO session_fitting_record VALUES(?,?,?)");
        const std::string curve =
            R"({"pointType":"ACL_L","items":{"125":20,"250":25,"500":30,"1000":40,"2000":50,"4000":60,"8000":65}})";
        const std::string gains = R"({"gain50":[10,12,15,18,20,22,25,25,22,20,18],"gain80":[5,6,8,10,12,14,15,15,14,12,10]})";
        for (int c = 0; c < kCustomers; ++c) {
            customer.Bind(1, "名" + std::to_string(c));
            customer.Bind(2, "Customer" + std::to_string(c));
            customer.Bind(3, "19" + std::to_string(40 + c % 60) + "-01-01");
            customer.Bind(4, std::int64_t{c % 2});
            customer.Run();
            std::int64_t customerId = db.LastInsertId();
            for (int s = 0; s < kSessionsPerCustomer; ++s) {
                session.Bind(1, customerId);
                session.Run();
                std::int64_t sessionId = db.LastInsertId();
                for (std::int64_t channel = 0; channel < 2; ++channel) {
                    audiogram.Bind(1, curve);
                    audiogram.Run();
                    linkAudiogram.Bind(1, sessionId);
                    linkAudiogram.Bind(2, db.LastInsertId());
                    linkAudiogram.Bind(3, channel);
                    linkAudiogram.Run();
                }
                fitting.Bind(1, gains);
                fitting.Run();
                linkFitting.Bind(1, sessionId);
                linkFitting.Bind(2, db.LastInsertId());
                linkFitting.Bind(3, std::int64_t{0});
                linkFitting.Run();
            }
        }
        db.Exec("COMMIT");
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
