#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "RecordStaging.h"

namespace vt::records {

class LegacyReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LegacyColumn {
    std::string name;
    bool binary = false;  // arrives as its raw bytes
};

// Read access to the Access database of the older fitting product.
class LegacyDatabaseReader {
public:
    virtual ~LegacyDatabaseReader() = default;
    // Every row of `table` with the named columns in the order asked (NULL as nullopt).
    // Raises LegacyReadError when the file, the table or a column cannot be read.
    virtual std::vector<RowValues> ReadTable(const std::filesystem::path& file,
                                             const std::string& table,
                                             const std::vector<LegacyColumn>& columns) = 0;
};

// The audiogram JSON of one stored curve, e.g. {"pointType":"ACL_L","items":{"125":20}}.
// `kind` is "ACL", "BCL" or "UCL", `side` 'L' or 'R'.
std::string LegacyCurveJson(const std::optional<std::string>& curve, std::string_view kind,
                            char side);

// The last `count` characters of a UTF-8 text (the old database keeps a customer's id there).
std::string RightChars(std::string_view text, std::size_t count);

// Fills the staging tables from an old Access database.
void ImportLegacyAccess(LegacyDatabaseReader& reader, const std::filesystem::path& file,
                        StagingTables& staging);

}  // namespace vt::records
