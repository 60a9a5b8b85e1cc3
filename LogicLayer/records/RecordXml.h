#pragma once
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "RecordSql.h"
#include "RecordStaging.h"

namespace vt::records {

class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the record exchange document of the whole database to `target`. The document is
// written beside it first and moved over it only when complete, so a failed export leaves
// the previous file as it was. Raises ExportError, or std::runtime_error for the file.
// Characters XML 1.0 cannot carry (control characters other than tab, line feed and carriage
// return; U+FFFE and U+FFFF) are written as '?', with a line to `log` naming the row.
void WriteRecordExportXml(Database& db, const std::filesystem::path& target,
                          const std::function<void(const std::string&)>& log = {});

// `text` with every character XML 1.0 cannot carry replaced by '?'; true when one was.
bool ReplaceNonXmlCharacters(std::string& text);
bool HasNonXmlCharacters(std::string_view text);

// Reads an exchange document into the staging tables. Raises ImportError for a file that does
// not parse or holds anything but the known tables, "Row" elements and columns.
void LoadRecordExportXml(const std::filesystem::path& file, StagingTables& staging);

}  // namespace vt::records
