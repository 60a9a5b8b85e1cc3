// Record import: any file into a clinic database. Invariant: all or nothing, so a refused file
// leaves the database exactly as it was.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "RecordSql.h"
#include "RecordTables.h"
#include "UnData.h"

namespace fs = std::filesystem;
using vt::records::Database;

namespace {

// Flattens six tables into one text so that two database states can be compared as strings. A
// change in a table not listed here would go unnoticed.
std::string contents(const fs::path& file) {
    Database db;
    db.Open(file);
    std::string out;
    for (const char* table : {"customer", "session", "audiogram", "fitting_record",
                              "session_audiogram", "session_fitting_record"}) {
        // The fixed row order keeps equal contents from giving different texts.
        auto rows = db.Prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (rows.Step()) {
            for (int i = 0; i < rows.ColumnCount(); ++i)
                out += rows.Text(i).value_or("<null>") + "|";
            out += "\n";
        }
    }
    return out;
}

struct Clinic {
    fs::path pristine = vt::fuzz::scratch() / "pristine.db";
    fs::path db = vt::fuzz::scratch() / "clinic.db";
    std::string before;

    Clinic() {
        Database made;
        made.Create(pristine);
        vt::records::CreateClinicTables(made);
        // One existing customer gives the comparison a row that a refused import must leave alone.
        made.Exec(
            "INSERT INTO customer(first_name,last_name,birthday,sex) "
            "VALUES('Ann','Lee','1950-01-01',1)");
        made.Close();
        before = contents(pristine);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Clinic clinic;
    // Each run starts from a fresh copy, so an accepted import cannot influence the next input.
    fs::copy_file(clinic.pristine, clinic.db, fs::copy_options::overwrite_existing);
    auto file = vt::fuzz::writeScratch("exchange.xml",
                                       std::string_view(reinterpret_cast<const char*>(data), size));
    bool imported = false;
    {
        // The inner block destroys the module before contents() opens the same database again.
        TDataModule1 module;
        module.DataModuleCreate(clinic.db.string());
        auto reply = module.ImportData({{"params", {{{"path", file.string()}}}}});
        imported = reply["result"][0]["success"] == "true";
    }
    // Any reply other than "true" counts as refused; an accepted file may change the database
    // freely.
    if (!imported && contents(clinic.db) != clinic.before) std::abort();  // a partial import
    return 0;
}
