/*
 * Loads imported rows into staging tables and then merges them into the clinic tables with
 * set-based SQL. StagingTables creates the tables and AddRow fills them; MergeStagedRecords
 * afterwards copies customers, sessions, fitting records and audiograms in that order, as each
 * step needs the old-to-new id map of an earlier one. Those maps live in temporary vt_merge_
 * tables on the same connection. No transaction is begun here, so undoing a merge that fails
 * midway is up to the caller.
 */
#include "RecordStaging.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vt::records {

namespace {

// Columns a and b of table T give INSERT INTO T(a,b) VALUES(?,?). The names become part of the SQL
// text, so they must come from the table definitions and never from imported data.
std::string insertText(const std::string& table, const std::vector<const char*>& columns) {
    std::string sql = "INSERT INTO " + table + "(";
    std::string marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            sql += ',';
            marks += ',';
        }
        sql += columns[i];
        marks += '?';
    }
    return sql + ") VALUES(" + marks + ")";
}

// `from` = 1 leaves out the leading id column, which copyRows fills with fresh ids.
std::vector<const char*> columnNames(const ExchangeTable& table, std::size_t from = 0) {
    std::vector<const char*> names;
    for (std::size_t i = from; i < table.columns.size(); ++i)
        names.push_back(table.columns[i].name);
    return names;
}

std::string joined(const std::vector<const char*>& names, const std::string& prefix = "") {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? "," : "") + prefix + names[i];
    return text;
}

// The id the database would give the next row of a clinic table, less one: fresh ids are this
// base plus a row's position, assigned in one statement instead of one round trip per row.
std::int64_t idBase(Database& db, const std::string& table) {
    // An empty table gives 0, so its first new row gets id 1.
    auto last = db.Prepare("SELECT coalesce(max(id),0) FROM " + table);
    last.Step();
    std::int64_t base = last.Int(0);
    // sqlite_sequence exists just in databases that have had an AUTOINCREMENT table; preparing a
    // query on it elsewhere would fail.
    auto sequence =
        db.Prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sqlite_sequence'");
    if (sequence.Step()) {
        auto used = db.Prepare("SELECT coalesce(max(seq),0) FROM sqlite_sequence WHERE name=?");
        used.Bind(1, table);
        used.Step();
        // With a highest id of 10 but a sequence at 14, because later rows were deleted, the base
        // is 14 and the next row gets 15, so deleted ids are not given out again.
        base = std::max(base, used.Int(0));
    }
    return base;
}

// Runs one statement, binding `base` to its ?1 when given. Pass a base exactly when the text
// contains ?1.
void run(Database& db, const std::string& sql, std::optional<std::int64_t> base = std::nullopt) {
    auto statement = db.Prepare(sql);
    if (base) statement.Bind(1, *base);
    statement.Run();
}

// Copies the rows of `positions` (pos, src = staging rowid) into a clinic table with the ids base
// + pos, in order; `replaced` columns take the given expressions instead of the staged values.
void copyRows(Database& db, const ExchangeTable& table, const std::string& target,
              const std::string& positions, std::int64_t base,
              const std::vector<std::pair<std::string, std::string>>& replaced = {}) {
    auto names = columnNames(table, 1);
    std::string values;
    for (const char* name : names) {
        std::string value = std::string("t.") + name;
        // Sessions use this to store the new customer id from the positions table in place of the
        // staged one.
        for (const auto& [column, expression] : replaced)
            if (column == name) value = expression;
        values += "," + value;
    }
    // With base 100 the row at pos 3 gets id 103. Columns are matched by name, so the staging and
    // clinic tables may order them differently but must both have them.
    run(db,
        "INSERT INTO main." + target + "(id," + joined(names) + ") SELECT ?1+n.pos" + values +
            " FROM " + positions + " n JOIN main." + table.staging +
            " t ON t.rowid=n.src ORDER BY n.pos",
        base);
}

// The staged records of one kind that copied sessions link to, each old id once (its first row),
// copied with fresh ids; then the links whose session and record were both copied.
void copyLinkedRecords(Database& db, const ExchangeTable& records, const char* target,
                       const ExchangeTable& links, const char* recordColumn,
                       const char* linkTarget) {
    // These names must also be listed in kMergeTables, or the tables stay behind and the next
    // merge on this connection fails to create them.
    const std::string picked = std::string("vt_merge_") + target;
    const std::string mapped = picked + "_of";
    // `pos` is left for SQLite to fill, which numbers the rows 1, 2, 3 in insertion order; the id
    // arithmetic relies on that.
    db.Exec("CREATE TEMP TABLE " + picked +
            "(pos INTEGER PRIMARY KEY, src INTEGER, old_id INTEGER)");
    // If staging rows 4 and 9 both have id 7, row 4 is taken. A record linked from several
    // sessions is still copied once, and one that no copied session links to is left out.
    db.Exec("INSERT INTO " + picked + "(src,old_id) SELECT min(r.rowid),r.id FROM main." +
            records.staging + " r WHERE r.id IN (SELECT l." + recordColumn + " FROM main." +
            links.staging +
            " l JOIN vt_merge_session_of s ON s.old_id=l.session_id) GROUP BY r.id ORDER BY "
            "min(r.rowid)");
    // Read before copyRows adds rows and then reused for the id map; reading it again afterwards
    // would give ids past the copied ones.
    const std::int64_t base = idBase(db, target);
    copyRows(db, records, target, picked, base);
    db.Exec("CREATE TEMP TABLE " + mapped + "(old_id INTEGER PRIMARY KEY, new_id INTEGER)");
    run(db, "INSERT INTO " + mapped + " SELECT old_id,?1+pos FROM " + picked, base);
    // Both joins are inner, so a link missing either end is dropped. The others keep their channel
    // and staged order.
    db.Exec(std::string("INSERT INTO main.") + linkTarget + "(session_id," + recordColumn +
            ",channel) SELECT s.new_id,r.new_id,l.channel FROM main." + links.staging +
            " l JOIN vt_merge_session_of s ON s.old_id=l.session_id JOIN " + mapped +
            " r ON r.old_id=l." + recordColumn + " ORDER BY l.rowid");
}

const char* const kMergeTables[] = {"vt_merge_known",
                                    "vt_merge_customer",
                                    "vt_merge_customer_of",
                                    "vt_merge_session",
                                    "vt_merge_session_of",
                                    "vt_merge_fitting_record",
                                    "vt_merge_fitting_record_of",
                                    "vt_merge_audiogram",
                                    "vt_merge_audiogram_of"};

// The temp. prefix keeps the drop away from tables of the main database.
void dropMergeTables(Database& db) {
    for (const char* table : kMergeTables)
        db.Exec(std::string("DROP TABLE IF EXISTS temp.") + table);
}

}  // namespace

// Rows staged by an earlier import are discarded here.
void StagingTables::RecreateTable(const ExchangeTable& table) {
    db_.Exec("DROP TABLE IF EXISTS " + std::string(table.staging));
    db_.Exec(table.createStaging);
}

StagingTables::StagingTables(Database& db) : db_(db) {
    // Each table must exist before its insert is prepared, as SQLite compiles against the current
    // schema. Inserts are stored in the order of ExchangeTables, so one ExchangeIndex fits both
    // lists.
    for (const auto& table : ExchangeTables()) {
        RecreateTable(table);
        inserts_.push_back(db_.Prepare(insertText(std::string(table.staging), columnNames(table))));
    }
}

// Values are matched to columns by position, and columns beyond the end of `values` become NULL.
// Empty text is NULL in an integer column but stays an empty string in a text column.
void StagingTables::AddRow(ExchangeIndex index, const RowView& values,
                           const std::vector<std::size_t>& textColumns) {
    const auto& table = ExchangeTables()[index];
    auto& insert = inserts_[index];
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        int position = static_cast<int>(i) + 1;
        const auto& value = i < values.size() ? values[i] : std::nullopt;
        if (!value || (table.columns[i].integer && value->empty())) {
            insert.BindNull(position);
        } else if (table.columns[i].integer) {
            auto number = ParseInteger(*value);
            // Columns listed in `textColumns` may hold text despite being declared integer, such
            // as old client ids; elsewhere a value that does not parse stops the import.
            if (!number &&
                std::find(textColumns.begin(), textColumns.end(), i) != textColumns.end()) {
                insert.BindUncopied(position, *value);
                continue;
            }
            if (!number) {
                throw ImportError(std::string(table.element) + "." + table.columns[i].name +
                                  " is not a number: \"" + std::string(*value) + "\"");
            }
            insert.Bind(position, static_cast<std::int64_t>(*number));
        } else {
            insert.BindUncopied(position, *value);
        }
    }
    // Runs before returning, while the uncopied texts in `values` are still alive. Each column was
    // bound anew above, so nothing carries over from the previous row.
    insert.Run();
}

// Adds the staged customers the clinic does not know, with their sessions and linked records, and
// returns how many customers were added. Example: the clinic's highest customer id is 20, staged
// customer 5 is known and 7 is new. Customer 7 gets pos 1 and id 21, and its sessions move to 21;
// the sessions of customer 5 are not copied.
std::size_t MergeStagedRecords(Database& db) {
    const auto& tables = ExchangeTables();
    // Temporary tables last as long as the connection, so a merge that failed earlier may have
    // left some behind.
    dropMergeTables(db);
    // A customer is known when first name, last name and birthday all match (NULL matches nothing),
    // among the customers the clinic had before this import.
    db.Exec(
        "CREATE TEMP TABLE vt_merge_known AS SELECT first_name,last_name,birthday FROM "
        "main.customer"
        " WHERE first_name IS NOT NULL AND last_name IS NOT NULL AND birthday IS NOT NULL");
    db.Exec(
        "CREATE INDEX temp.vt_merge_known_key ON vt_merge_known(first_name,last_name,birthday)");
    db.Exec(
        "CREATE TEMP TABLE vt_merge_customer(pos INTEGER PRIMARY KEY, src INTEGER, old_id "
        "INTEGER)");
    // A staged customer without a name or birthday counts as new. Two identical staged customers
    // are both added, since the comparison is just with those already in the clinic.
    db.Exec(
        "INSERT INTO vt_merge_customer(src,old_id) SELECT t.rowid,t.id FROM main.T_customer t "
        "WHERE NOT EXISTS"
        " (SELECT 1 FROM vt_merge_known k WHERE k.first_name=t.first_name AND "
        "k.last_name=t.last_name"
        " AND k.birthday=t.birthday) ORDER BY t.rowid");
    const std::int64_t customers = idBase(db, "customer");
    copyRows(db, tables[kCustomer], "customer", "vt_merge_customer", customers);

    // Sessions follow the first new customer that carries their source customer id, a number or
    // the text of an old client id: taken in order, a later one with the same id is ignored.
    db.Exec(
        "CREATE TEMP TABLE vt_merge_customer_of(old_id PRIMARY KEY, new_id INTEGER, pos INTEGER)");
    // old_id has no declared type, so the map can hold numbers and text alike. The ids are
    // computed with the same base that copyRows used and so match the copied rows.
    run(db,
        "INSERT OR IGNORE INTO vt_merge_customer_of SELECT old_id,?1+pos,pos FROM vt_merge_customer"
        " WHERE old_id IS NOT NULL ORDER BY pos",
        customers);
    db.Exec(
        "CREATE TEMP TABLE vt_merge_session(pos INTEGER PRIMARY KEY, src INTEGER, old_id INTEGER, "
        "customer INTEGER)");
    // The join leaves out sessions whose customer was not added. Sorting by customer first gives
    // the sessions of one customer consecutive ids.
    db.Exec(
        "INSERT INTO vt_merge_session(src,old_id,customer) SELECT t.rowid,t.id,c.new_id FROM "
        "main.T_session t"
        " JOIN vt_merge_customer_of c ON c.old_id=t.customer_id ORDER BY c.pos,t.rowid");
    const std::int64_t sessions = idBase(db, "session");
    copyRows(db, tables[kSession], "session", "vt_merge_session", sessions,
             {{"customer_id", "n.customer"}});
    db.Exec("CREATE TEMP TABLE vt_merge_session_of(old_id INTEGER PRIMARY KEY, new_id INTEGER)");
    // When two copied sessions share an old id, both stay, but the linked records go to the first.
    run(db,
        "INSERT OR IGNORE INTO vt_merge_session_of SELECT old_id,?1+pos FROM vt_merge_session"
        " WHERE old_id IS NOT NULL ORDER BY pos",
        sessions);

    // Both calls read vt_merge_session_of, so they have to come after it is filled.
    copyLinkedRecords(db, tables[kFittingRecord], "fitting_record", tables[kSessionFittingRecord],
                      "fitting_record_id", "session_fitting_record");
    copyLinkedRecords(db, tables[kAudiogram], "audiogram", tables[kSessionAudiogram],
                      "audiogram_id", "session_audiogram");

    std::size_t added = 0;
    {
        // The inner block finalizes this statement before the tables are dropped; SQLite will not
        // drop a table while a statement is still reading it.
        auto count = db.Prepare("SELECT count(*) FROM vt_merge_customer");
        count.Step();
        added = static_cast<std::size_t>(count.Int(0));
    }
    dropMergeTables(db);
    return added;
}

}  // namespace vt::records
