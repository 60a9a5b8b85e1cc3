#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file-backed stand-in for the registry. Key paths keep the desktop form
// ("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltaro\\OvrinFit"; "HKLM" is the same hive), compare
// case-insensitively, and live under a root folder: VELTARO_REGISTRY_ROOT, else a folder in
// the user's data folder.
class Registry {
public:
    Registry();  // root from the environment
    explicit Registry(std::filesystem::path root);

    static std::filesystem::path defaultRoot();
    const std::filesystem::path& root() const { return root_; }

    bool keyExists(std::string_view key) const;
    void createKey(std::string_view key);
    bool deleteKey(std::string_view key);  // with its subkeys
    std::vector<std::string> subKeys(std::string_view key) const;
    std::vector<std::string> valueNames(std::string_view key) const;

    // Absent key or value: nullopt. An unreadable store raises RegistryError and is left as is.
    std::optional<std::string> readString(std::string_view key, std::string_view name) const;
    std::optional<std::int32_t> readInteger(std::string_view key, std::string_view name) const;

    // Creates the key as needed; written at once; raises RegistryError on failure.
    void writeString(std::string_view key, std::string_view name, std::string_view value);
    void writeInteger(std::string_view key, std::string_view name, std::int32_t value);
    bool deleteValue(std::string_view key, std::string_view name);

private:
    std::filesystem::path root_;
};

}  // namespace vt
