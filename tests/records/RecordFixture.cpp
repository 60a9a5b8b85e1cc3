/*
 * Makes clinic database files for record tests and reads them back as plain text, so a test can
 * compare two states with one equality check. The database helpers each take a path and open their
 * own Database, so the file is all they share from call to call. The JSON helpers cover both ends
 * of an exchange, one building the request and the other pulling the verdict from the reply. The
 * fake reader stands in for the old Access file by answering from a map.
 */
#include "RecordFixture.h"

#include "RecordTables.h"

namespace vt::records::test {

std::filesystem::path CreateClinicDatabase(const std::filesystem::path& file) {
    Database db;
    db.Create(file);
    CreateClinicTables(db);
    return file;
}

std::string Snapshot(const std::filesystem::path& file) {
    Database db;
    db.Open(file);
    std::vector<std::string> tables;
    // Sorting by name keeps the dump independent of the order in which the tables were created.
    auto names = db.Prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    while (names.Step()) tables.push_back(*names.Text(0));
    std::string out;
    for (const auto& table : tables) {
        out += "[" + table + "]\n";
        // A table name cannot be bound as a parameter, so it is spliced in and quoted. Ordering by
        // rowid makes two dumps of unchanged data equal.
        auto rows = db.Prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
        while (rows.Step()) {
            // NULL is spelled out so that it differs from empty text: a row of 1, NULL and ''
            // becomes 1|<null>||.
            for (int i = 0; i < rows.ColumnCount(); ++i)
                out += rows.Text(i).value_or("<null>") + "|";
            out += "\n";
        }
    }
    return out;
}

std::vector<std::string> ClinicView(const std::filesystem::path& file) {
    Database db;
    db.Open(file);
    std::vector<std::string> view;
    // In SQLite one NULL operand makes a whole || chain NULL, hence the ifnull calls. Names and
    // birthday have none and must be set.
    auto customers = db.Prepare(
        "SELECT id, first_name||' '||last_name||' '||birthday||' '||ifnull(telephone,'')||' "
        "'||ifnull(comment,'')"
        " FROM customer ORDER BY first_name, last_name, birthday");
    while (customers.Step()) {
        std::string line = *customers.Text(1);
        // Sorted by comment because ids differ between databases; sessions of one customer need
        // distinct comments for a fixed order.
        auto sessions = db.Prepare(
            "SELECT id, ifnull(comment,'') FROM session WHERE customer_id=? ORDER BY comment");
        sessions.Bind(1, customers.Int(0));
        while (sessions.Step()) {
            line += " / session " + *sessions.Text(1);
            auto audiograms = db.Prepare(
                "SELECT l.channel, a.type, a.data FROM session_audiogram l JOIN audiogram a ON "
                "a.id=l.audiogram_id"
                " WHERE l.session_id=? ORDER BY l.channel, a.data");
            audiograms.Bind(1, sessions.Int(0));
            while (audiograms.Step()) {
                line += " a" + *audiograms.Text(0) + ":" + *audiograms.Text(1) + ":" +
                        *audiograms.Text(2);
            }
            auto fittings = db.Prepare(
                "SELECT l.channel, f.target_formula, f.data FROM session_fitting_record l"
                " JOIN fitting_record f ON f.id=l.fitting_record_id WHERE l.session_id=? ORDER BY "
                "l.channel, f.data");
            fittings.Bind(1, sessions.Int(0));
            while (fittings.Step()) {
                line +=
                    " f" + *fittings.Text(0) + ":" + *fittings.Text(1) + ":" + *fittings.Text(2);
            }
        }
        view.push_back(line);
    }
    return view;
}

long long CountRows(const std::filesystem::path& file, const std::string& table) {
    Database db;
    db.Open(file);
    // The name goes in unquoted, so it must be a plain identifier. A bare count(*) yields exactly
    // one row, even for an empty table.
    auto count = db.Prepare("SELECT count(*) FROM " + table);
    count.Step();
    return count.Int(0);
}

nlohmann::ordered_json PathRequest(const std::string& path) {
    // The params come out as a list holding one object: [{"path":"..."}].
    return {{"action", "x"},
            {"session", "s"},
            {"params", nlohmann::ordered_json::array({{{"path", path}}})}};
}

std::string Success(const nlohmann::ordered_json& reply) {
    // A missing key or an empty result list throws here, which fails the test.
    return reply.at("result").at(0).at("success");
}

std::vector<RowValues> FakeLegacyReader::ReadTable(const std::filesystem::path&,
                                                   const std::string& table,
                                                   const std::vector<LegacyColumn>& columns) {
    if (fail) throw LegacyReadError("cannot open");
    std::vector<RowValues> rows;
    // A table the test did not fill in throws std::out_of_range.
    for (const auto& source : tables.at(table)) {
        RowValues row;
        for (const auto& column : columns) {
            // Values follow the order of the asked columns, and a column the row lacks reads as
            // NULL.
            auto it = source.find(column.name);
            row.push_back(it != source.end() ? it->second : std::nullopt);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vt::records::test
