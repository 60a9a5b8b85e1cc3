#include "RecordStaging.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace vt::records {

namespace {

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

std::vector<const char*> columnNames(const ExchangeTable& table, std::size_t from = 0) {
    std::vector<const char*> names;
    for (std::size_t i = from; i < table.columns.size(); ++i) names.push_back(table.columns[i].name);
    return names;
}

std::vector<RowValues> readStaged(Database& db, const ExchangeTable& table) {
    std::string sql = "SELECT ";
    auto names = columnNames(table);
    for (std::size_t i = 0; i < names.size(); ++i) sql += (i > 0 ? "," : "") + std::string(names[i]);
    sql += " FROM " + std::string(table.staging) + " ORDER BY rowid";
    std::vector<RowValues> rows;
    auto query = db.Prepare(sql);
    while (query.Step()) {
        RowValues row;
        for (int i = 0; i < query.ColumnCount(); ++i) row.push_back(query.Text(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::int64_t> idOf(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return ParseInteger(*value);
}

// A customer id as the staging tables hold it: a number, or the text of an old client id.
std::optional<std::string> customerIdOf(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    if (auto number = ParseInteger(*value)) return std::to_string(*number);
    return value;
}

// Appends the row without its first column (the source id) to a clinic table; answers the new id.
// `replace` overrides one column (the re-keyed reference) by position.
std::int64_t CopyWithNewIds(Database& db, Statement& insert, const RowValues& row,
                           std::optional<std::pair<std::size_t, std::int64_t>> replace = std::nullopt) {
    for (std::size_t i = 1; i < row.size(); ++i) {
        int index = static_cast<int>(i);
        if (replace && replace->first == i) {
            insert.Bind(index, replace->second);
        } else {
            insert.Bind(index, row[i]);
        }
    }
    insert.Run();
    return db.LastInsertId();
}

std::string customerKey(const std::optional<std::string>& first, const std::optional<std::string>& last,
                        const std::optional<std::string>& birthday) {
    return std::to_string(first->size()) + ':' + *first + std::to_string(last->size()) + ':' + *last + *birthday;
}

using IdMap = std::unordered_map<std::int64_t, std::int64_t>;

// Copies each record (audiogram or fitting record) that a copied session links to, once.
void copyLinkedRecords(Database& db, const ExchangeTable& table, const char* target,
                       const std::vector<RowValues>& records, const std::vector<RowValues>& links,
                       const IdMap& sessions, IdMap& copied) {
    std::unordered_set<std::int64_t> wanted;
    for (const auto& link : links) {
        auto session = idOf(link[0]);
        auto record = idOf(link[1]);
        if (session && record && sessions.contains(*session)) wanted.insert(*record);
    }
    auto insert = db.Prepare(insertText(target, columnNames(table, 1)));
    for (const auto& row : records) {
        auto old = idOf(row[0]);
        if (!old || !wanted.contains(*old) || copied.contains(*old)) continue;
        copied[*old] = CopyWithNewIds(db, insert, row);
    }
}

void copyLinks(Database& db, const char* target, const char* recordColumn, const std::vector<RowValues>& links,
               const IdMap& sessions, const IdMap& records) {
    auto insert = db.Prepare(std::string("INSERT INTO ") + target + "(session_id," + recordColumn +
                             ",channel) VALUES(?,?,?)");
    for (const auto& link : links) {
        auto session = idOf(link[0]);
        auto record = idOf(link[1]);
        if (!session || !record) continue;
        auto newSession = sessions.find(*session);
        auto newRecord = records.find(*record);
        if (newSession == sessions.end() || newRecord == records.end()) continue;
        insert.Bind(1, newSession->second);
        insert.Bind(2, newRecord->second);
        insert.Bind(3, link[2]);
        insert.Run();
    }
}

}  // namespace

void StagingTables::RecreateTable(const ExchangeTable& table) {
    db_.Exec("DROP TABLE IF EXISTS " + std::string(table.staging));
    db_.Exec(table.createStaging);
}

StagingTables::StagingTables(Database& db) : db_(db) {
    for (const auto& table : ExchangeTables()) {
        RecreateTable(table);
        inserts_.push_back(db_.Prepare(insertText(std::string(table.staging), columnNames(table))));
    }
}

void StagingTables::AddRow(ExchangeIndex index, RowValues values, std::vector<std::size_t> textColumns) {
    const auto& table = ExchangeTables()[index];
    auto& insert = inserts_[index];
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        int position = static_cast<int>(i) + 1;
        const auto& value = i < values.size() ? values[i] : std::nullopt;
        if (!value || (table.columns[i].integer && value->empty())) {
            insert.BindNull(position);
        } else if (table.columns[i].integer) {
            auto number = ParseInteger(*value);
            if (!number && std::find(textColumns.begin(), textColumns.end(), i) != textColumns.end()) {
                insert.Bind(position, std::string_view(*value));
                continue;
            }
            if (!number) {
                throw ImportError(std::string(table.element) + "." + table.columns[i].name + " is not a number: \"" +
                                  *value + "\"");
            }
            insert.Bind(position, static_cast<std::int64_t>(*number));
        } else {
            insert.Bind(position, std::string_view(*value));
        }
    }
    insert.Run();
}

std::size_t MergeStagedRecords(Database& db) {
    const auto& tables = ExchangeTables();
    auto customers = readStaged(db, tables[kCustomer]);
    auto sessions = readStaged(db, tables[kSession]);
    auto fittingLinks = readStaged(db, tables[kSessionFittingRecord]);
    auto audiogramLinks = readStaged(db, tables[kSessionAudiogram]);
    auto audiograms = readStaged(db, tables[kAudiogram]);
    auto fittingRecords = readStaged(db, tables[kFittingRecord]);

    // A customer is known when first name, last name and birthday all match (NULL matches nothing).
    std::unordered_set<std::string> known;
    auto existing = db.Prepare("SELECT first_name,last_name,birthday FROM customer");
    while (existing.Step()) {
        auto first = existing.Text(0), last = existing.Text(1), birthday = existing.Text(2);
        if (first && last && birthday) known.insert(customerKey(first, last, birthday));
    }

    std::unordered_map<std::string, std::vector<std::size_t>> sessionsOfCustomer;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (auto customer = customerIdOf(sessions[i][1])) sessionsOfCustomer[*customer].push_back(i);
    }

    auto insertCustomer = db.Prepare(insertText("customer", columnNames(tables[kCustomer], 1)));
    auto insertSession = db.Prepare(insertText("session", columnNames(tables[kSession], 1)));
    std::unordered_set<std::string> newCustomers;
    IdMap newSessions, newAudiograms, newFittingRecords;
    std::size_t added = 0;
    for (const auto& row : customers) {
        if (row[1] && row[2] && row[3] && known.contains(customerKey(row[1], row[2], row[3]))) continue;
        std::int64_t customerId = CopyWithNewIds(db, insertCustomer, row);
        ++added;
        // Sessions follow the first customer that carries their source customer id.
        auto oldId = customerIdOf(row[0]);
        if (!oldId || newCustomers.contains(*oldId)) continue;
        newCustomers.insert(*oldId);
        for (std::size_t s : sessionsOfCustomer[*oldId]) {
            std::int64_t sessionId = CopyWithNewIds(db, insertSession, sessions[s], std::pair{std::size_t{1}, customerId});
            auto oldSession = idOf(sessions[s][0]);
            if (oldSession && !newSessions.contains(*oldSession)) newSessions[*oldSession] = sessionId;
        }
    }

    copyLinkedRecords(db, tables[kFittingRecord], "fitting_record", fittingRecords, fittingLinks, newSessions,
                      newFittingRecords);
    copyLinkedRecords(db, tables[kAudiogram], "audiogram", audiograms, audiogramLinks, newSessions, newAudiograms);
    copyLinks(db, "session_fitting_record", "fitting_record_id", fittingLinks, newSessions, newFittingRecords);
    copyLinks(db, "session_audiogram", "audiogram_id", audiogramLinks, newSessions, newAudiograms);
    return added;
}

}  // namespace vt::records
