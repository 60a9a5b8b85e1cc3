// vtclinic: makes the clinic database VeltaroFit's record actions work on, and shows its contents.
#include <filesystem>
#include <iostream>
#include <string>

#include "RecordSamples.h"
#include "RecordSql.h"
#include "RecordTables.h"
#include "platform/CommandLine.h"

namespace {

namespace fs = std::filesystem;
using vt::records::Database;

const char* const kFooter =
    R"(VeltaroFit opens the database named by its third argument (vtfront --db FILE); the actions
"exportData" and "importData" then write and read the exchange XML file.)";

// Refuses an existing file before the database is touched. Errors from the database calls are
// thrown and turned into exit code 1 by main.
int create(const fs::path& file, int samples) {
    if (fs::exists(file)) {
        std::cerr << "vtclinic: " << file.string() << " exists; nothing changed\n";
        return 1;
    }
    Database db;
    db.Create(file);
    // The tables have to exist before sample customers can be added to them.
    vt::records::CreateClinicTables(db);
    if (samples > 0) vt::records::AddSampleCustomers(db, samples);
    std::cout << "created " << file.string() << " with " << samples << " sample customers\n";
    return 0;
}

int show(const fs::path& file) {
    // Tested before Open so that a mistyped path is answered with a plain message.
    if (!fs::exists(file)) {
        std::cerr << "vtclinic: no database " << file.string() << "\n";
        return 1;
    }
    Database db;
    db.Open(file);
    for (const char* table : {"customer", "session", "audiogram", "fitting_record",
                              "session_audiogram", "session_fitting_record"}) {
        // SQL cannot bind a table name as a parameter, so it is joined into the text. That is
        // acceptable only because the names come from the fixed list above.
        auto count = db.Prepare(std::string("SELECT count(*) FROM ") + table);
        count.Step();
        std::cout << table << ": " << count.Int(0) << "\n";
    }
    // In SQL, joining with a NULL name gives NULL, which value_or turns into an empty string, so
    // such a customer leaves a gap between two commas. At most 20 names are listed, while the
    // counts above cover all rows.
    auto names = db.Prepare("SELECT first_name||' '||last_name FROM customer ORDER BY id LIMIT 20");
    std::string line;
    while (names.Step()) line += (line.empty() ? "" : ", ") + names.Text(0).value_or("");
    if (!line.empty()) std::cout << "customers: " << line << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Makes the clinic database VeltaroFit's record actions work on, and shows its "
        "contents.",
        "vtclinic");
    app.footer(kFooter);
    // At most one; a missing one is refused after parsing, so that an unknown word is named
    // (CLI11 checks for a missing subcommand before it looks at unexpected words).
    app.require_subcommand(0, 1);
    // Both subcommands store their FILE here. They cannot collide, as at most one subcommand is
    // accepted. CLI11 keeps references to these variables, so they must live until parsing is
    // done.
    std::string file;
    int samples = 0;
    CLI::App* createCommand = app.add_subcommand(
        "create",
        "makes a new clinic database FILE with the product's tables (customer, session, "
        "audiogram, fitting_record and their links); an existing FILE is left alone");
    createCommand->add_option("FILE", file, "the database to make")->required();
    createCommand
        ->add_option("--samples", samples,
                     "also adds N sample customers, each with two sessions holding both ears' "
                     "audiograms and a fitting record")
        ->type_name("N")
        ->check(CLI::Range(0, 1000000));
    CLI::App* showCommand = app.add_subcommand(
        "show", "prints the number of rows of each table and the customers' names");
    showCommand->add_option("FILE", file, "the database to show")->required();
    // A returned status ends the program with that exit code before either action runs.
    if (auto status = vt::cli::parse(app, argc, argv)) return *status;
    if (!createCommand->parsed() && !showCommand->parsed()) {
        std::cerr << "vtclinic: a subcommand is required: create or show\n"
                  << "run vtclinic --help for the usage\n";
        // 2 marks a wrong command line, while 1 is used when an action fails or refuses.
        return 2;
    }
    // Database and file system errors surface as exceptions. Caught here, they end in a message
    // and exit code 1 instead of an abort.
    try {
        if (createCommand->parsed()) return create(file, samples);
        return show(file);
    } catch (const std::exception& e) {
        std::cerr << "vtclinic: " << e.what() << "\n";
        return 1;
    }
}
