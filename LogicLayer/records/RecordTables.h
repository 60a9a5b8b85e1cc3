#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::records {

class Database;

struct ExchangeColumn {
    const char* name;
    bool integer;
};

// One table of the record exchange file: its element, the staging table of the import (same
// name up to letter case), and the clinic table its rows come from or go to.
struct ExchangeTable {
    const char* element;
    const char* staging;
    const char* createStaging;
    const char* exportQuery;  // selects `columns` in order
    std::vector<ExchangeColumn> columns;
};

// The six tables in the order the exchange file lists them.
const std::vector<ExchangeTable>& ExchangeTables();
// Looks a table up by element name, ignoring letter case; nullptr for anything else.
const ExchangeTable* FindExchangeTable(std::string_view element);
// Index of the column named `name` (letter case ignored), or -1.
int FindColumn(const ExchangeTable& table, std::string_view name);

// Positions in ExchangeTables().
enum ExchangeIndex : std::size_t {
    kCustomer = 0,
    kSession = 1,
    kSessionFittingRecord = 2,
    kSessionAudiogram = 3,
    kAudiogram = 4,
    kFittingRecord = 5,
};

// The clinic tables this subsystem reads and writes, as the product creates them.
void CreateClinicTables(Database& db);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
bool ContainsIgnoreCase(std::string_view text, std::string_view part);
// A whole decimal integer ("-12"), nothing else.
std::optional<long long> ParseInteger(std::string_view text);

}  // namespace vt::records
