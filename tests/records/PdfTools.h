#pragma once
// Reading the report PDFs back with poppler's command-line tools.
#include <cstdio>
#include <filesystem>
#include <string>

namespace vt::records::test {

// Standard output of a command line the test builds from its own paths.
inline std::string runCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::string pdfText(const std::filesystem::path& pdf) {
    return runCommand("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
}

// One field of pdfinfo's answer, without the padding after the colon.
inline std::string pdfInfo(const std::filesystem::path& pdf, const std::string& field) {
    std::string info = "\n" + runCommand("pdfinfo -enc UTF-8 '" + pdf.string() + "'");
    auto at = info.find("\n" + field + ":");
    if (at == std::string::npos) return "(no " + field + ")";
    auto start = info.find_first_not_of(' ', at + field.size() + 2);
    return info.substr(start, info.find('\n', start) - start);
}

}  // namespace vt::records::test
