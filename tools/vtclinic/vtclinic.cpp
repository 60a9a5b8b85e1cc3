// vtclinic: makes the clinic database VeltaroFit's record actions work on, and shows its contents.
#include <filesystem>
#include <iostream>
#include <string>

#include "RecordSamples.h"
#include "RecordSql.h"
#include "RecordTables.h"

namespace {

namespace fs = std::filesystem;
using vt::records::Database;

int usage() {
    std::cerr << R"(usage: vtclinic create FILE [--samples N]
       vtclinic show FILE

create   makes a new clinic database FILE with the product's tables (customer, session,
         audiogram, fitting_record and their links); with --samples N it also adds N sample
         customers, each with two sessions holding both ears' audiograms and a fitting record.
         An existing FILE is left alone.
show     prints the number of rows of each table and the customers' names.

VeltaroFit opens the database named by its third argument (vtfront --db FILE); the actions
"exportData" and "importData" then write and read the exchange XML file.
)";
    return 2;
}

int create(const fs::path& file, int samples) {
    if (fs::exists(file)) {
        std::cerr << "vtclinic: " << file.string() << " exists; nothing changed\n";
        return 1;
    }
    Database db;
    db.Create(file);
    vt::records::CreateClinicTables(db);
    if (samples > 0) vt::records::AddSampleCustomers(db, samples);
    std::cout << "created " << file.string() << " with " << samples << " sample customers\n";
    return 0;
}

int show(const fs::path& file) {
    if (!fs::exists(file)) {
        std::cerr << "vtclinic: no database " << file.string() << "\n";
        return 1;
    }
    Database db;
    db.Open(file);
    for (const char* table : {"customer", "session", "audiogram", "fitting_record",
                              "session_audiogram", "session_fitting_record"}) {
        auto count = db.Prepare(std::string("SELECT count(*) FROM ") + table);
        count.Step();
        std::cout << table << ": " << count.Int(0) << "\n";
    }
    auto names = db.Prepare("SELECT first_name||' '||last_name FROM customer ORDER BY id LIMIT 20");
    std::string line;
    while (names.Step()) line += (line.empty() ? "" : ", ") + names.Text(0).value_or("");
    if (!line.empty()) std::cout << "customers: " << line << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string command = argc > 2 ? argv[1] : "";
        if (command == "create" && (argc == 3 || argc == 5)) {
            int samples = 0;
            if (argc == 5) {
                if (std::string(argv[3]) != "--samples") return usage();
                samples = std::stoi(argv[4]);
                if (samples < 0 || samples > 1000000) return usage();
            }
            return create(argv[2], samples);
        }
        if (command == "show" && argc == 3) return show(argv[2]);
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "vtclinic: " << e.what() << "\n";
        return 1;
    }
}
