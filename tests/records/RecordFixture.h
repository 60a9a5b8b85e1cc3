#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordSql.h"
#include "UnData.h"
#include "testsupport/TestSupport.h"

namespace vt::records::test {

// A clinic database file with the product's tables.
std::filesystem::path CreateClinicDatabase(const std::filesystem::path& file);

// Every row of every table in `file` (the staging tables included), as text, for
// "nothing changed" checks.
std::string Snapshot(const std::filesystem::path& file);

// Each customer's records as the clinic sees them, independent of ids (NULL reads as empty
// text, as the exchange file carries it): name, then each
// session with its audiograms and fitting records by channel.
std::vector<std::string> ClinicView(const std::filesystem::path& file);

long long CountRows(const std::filesystem::path& file, const std::string& table);

nlohmann::ordered_json PathRequest(const std::string& path);
std::string Success(const nlohmann::ordered_json& reply);

// Old Access database in memory: table name -> rows of the asked columns, by column name.
class FakeLegacyReader final : public LegacyDatabaseReader {
public:
    using Table = std::vector<std::map<std::string, std::optional<std::string>>>;
    std::map<std::string, Table> tables;
    bool fail = false;

    std::vector<RowValues> ReadTable(const std::filesystem::path& file, const std::string& table,
                                     const std::vector<LegacyColumn>& columns) override;
};

}  // namespace vt::records::test
