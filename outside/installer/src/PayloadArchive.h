#pragma once
// The archive a self-extracting payload carries behind its program.
#include <filesystem>
#include <string>

namespace vt::payload {

// Unpacks the tar archive (gzip-compressed or not) appended to the ELF program `program` into
// `folder`, replacing files that exist. Entries are files and folders only, with relative paths
// that stay inside `folder`. False, with `error` set, when the archive is missing or malformed.
bool extractAppendedArchive(const std::filesystem::path& program,
                            const std::filesystem::path& folder, std::string& error);

}  // namespace vt::payload
