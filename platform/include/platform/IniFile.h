#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An INI file with the desktop semantics: sections and keys compare case-insensitively,
// reads answer a default when the file, section or key is missing, every write goes to the
// file at once and keeps all other lines (comments and lines it cannot read included).
class IniFile {
public:
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // The desktop integer read: decimal or 0x hex; anything else gives the default.
    int readInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // An integer (non-zero is true) or true/false; anything else gives the default.
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> readSection(std::string_view section) const;  // key names
    std::vector<std::string> readSections() const;

    // Throw IniError when the file cannot be read or written, or when a name or value would not
    // read back (line breaks, '=' in a key, ']' in a section); the file on disk is then unchanged.
    // writeBool writes 1 or 0.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int value);
    void writeBool(std::string_view section, std::string_view key, bool value);
    void deleteKey(std::string_view section, std::string_view key);
    void eraseSection(std::string_view section);

    // Lines of the file that are neither a section, a key=value pair, a comment nor blank
    // (1-based line numbers with the text); kept in the file, ignored by reads.
    std::vector<std::string> malformedLines() const;

private:
    std::filesystem::path path_;
};

}  // namespace vt
