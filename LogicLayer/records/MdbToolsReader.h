#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "LegacyAccess.h"

namespace vt::records {

// Reads old Access databases with the mdb-export tool of mdbtools.
class MdbToolsReader final : public LegacyDatabaseReader {
public:
    explicit MdbToolsReader(std::filesystem::path program = "/usr/bin/mdb-export");
    std::vector<RowValues> ReadTable(const std::filesystem::path& file, const std::string& table,
                                     const std::vector<LegacyColumn>& columns) override;

private:
    std::filesystem::path program_;
};

// One CSV record as mdb-export writes it: quoted fields double their quotes; an unquoted
// empty field is NULL. Answers the records of the whole text.
std::vector<RowValues> ParseMdbCsv(std::string_view text);

// Hex digits to bytes; nullopt when the text is not hex.
std::optional<std::string> DecodeHex(std::string_view hex);

struct CapturedRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a program with an argument vector (no shell) and collects its output.
CapturedRun RunCapturing(const std::filesystem::path& program,
                         const std::vector<std::string>& args);

}  // namespace vt::records
