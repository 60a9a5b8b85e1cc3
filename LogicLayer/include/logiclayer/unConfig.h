#pragma once
// Remote configuration: an INI file, and "video/config.xml" under the install root when present.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/IniFile.h"

class TCfgInfo {
public:
    // Creates the INI file empty when it is missing.
    TCfgInfo(std::filesystem::path iniPath, std::filesystem::path installRoot);
    ~TCfgInfo();

    bool UsesXml() const { return !xmlPath_.empty(); }
    std::string ReadString(const std::string& section, const std::string& key) const;
    int ReadInteger(const std::string& section, const std::string& key) const;  // -1 when absent
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    std::string ReadXmlValue(const std::string& name) const;
    void WriteXmlValue(const std::string& name, const std::string& value);

private:
    vt::IniFile ini_;
    std::filesystem::path xmlPath_;
};
