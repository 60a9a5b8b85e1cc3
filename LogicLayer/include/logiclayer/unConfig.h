#pragma once
// Remote configuration: the INI file "remote.dat", and "video/config.xml" under the install root
// when that file exists. Texts in and out are in the ANSI code page, for both stores.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/IniFile.h"

struct _xmlDoc;

class TCfgInfo {
public:
    // The install root is the folder above the program's folder. Creates the INI file empty when
    // it is missing; a config.xml that cannot be parsed raises.
    explicit TCfgInfo(const std::filesystem::path& iniFileName);
    TCfgInfo(const std::filesystem::path& iniFileName, const std::filesystem::path& installRoot);
    ~TCfgInfo();
    TCfgInfo(const TCfgInfo&) = delete;
    TCfgInfo& operator=(const TCfgInfo&) = delete;

    bool XmlMode = false;
    std::filesystem::path XmlPath;

    std::string ReadString(const std::string& section, const std::string& ident) const;
    int ReadInteger(const std::string& section, const std::string& ident) const;  // -1 when absent
    void WriteString(const std::string& section, const std::string& ident,
                     const std::string& value);
    // The text of the document element's child `name`; empty when absent (or not in XmlMode).
    std::string ReadXmlValue(const std::string& name) const;
    // Sets that child (created when absent) and saves the document; raises when it cannot.
    void WriteXmlValue(const std::string& name, const std::string& value);

private:
    struct DocFree {
        void operator()(_xmlDoc* doc) const;
    };
    vt::IniFile ini_;
    std::unique_ptr<_xmlDoc, DocFree> xmlDoc_;
};
