#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "RecordSql.h"
#include "RecordTables.h"

namespace vt::records {

// A file that cannot be imported as it stands (bad element, attribute or value).
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using RowValues = std::vector<std::optional<std::string>>;
// One row to stage: texts owned by the caller, valid for the call.
using RowView = std::vector<std::optional<std::string_view>>;

// The six staging tables of an import (T_customer ...), recreated empty. Rows are checked
// against the known columns and always bound as values.
class StagingTables {
public:
    explicit StagingTables(Database& db);

    // `values` has one entry per column of the table; an empty text in an integer column is NULL.
    // Columns listed in `textColumns` keep a value that is no number as text instead of raising.
    void AddRow(ExchangeIndex table, const RowView& values,
                const std::vector<std::size_t>& textColumns = {});

private:
    void RecreateTable(const ExchangeTable& table);

    Database& db_;
    std::vector<Statement> inserts_;
};

// Copies the staged customers the clinic does not know yet into the clinic tables with fresh ids,
// with their sessions and the audiograms, fitting records and links of those sessions.
// Answers how many customers were added.
std::size_t MergeStagedRecords(Database& db);

}  // namespace vt::records
