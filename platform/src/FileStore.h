#pragma once
// Whole-file reads and crash-safe replacement, shared by the INI and registry stores.
#include <filesystem>
#include <optional>
#include <string>

namespace vt::filestore {

enum class ReadStatus { ok, missing, unreadable };

struct ReadResult {
    ReadStatus status = ReadStatus::missing;
    std::string content;
    std::string error;  // why an existing file could not be read
};

ReadResult readWholeFile(const std::filesystem::path& path);

// Writes `content` to a temporary file beside `path` and renames it over `path`, so readers see
// the old or the new file, never a part. Keeps the mode of an existing file. Throws
// std::runtime_error with the reason; `path` is then unchanged.
void replaceFile(const std::filesystem::path& path, const std::string& content);

// Case-insensitive ASCII comparison, as the desktop stores compare names.
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace vt::filestore
