#pragma once
// Values the start-up sets from the command line and "Veltaro.dat", read by several actions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline bool NoahEnabled = false;
inline std::string DatabaseName = "Veltaro.db";
inline std::int32_t ReportLanguage = 0;  // 0 Chinese report template, 1 English
inline std::string ProductKeyName;       // "VeltaroFit6CHS", "VeltaroFit6EN" or empty
inline std::string FrontEndProgram;

namespace vt::logic {

constexpr std::int32_t DefaultFrontEndPort = 1142;

struct CommandLine {
    std::string host = "127.0.0.1";
    std::int32_t port = DefaultFrontEndPort;  // only the low 16 bits reach the socket
    std::string databaseName = "Veltaro.db";
    std::optional<std::string> language;  // fourth argument
    std::string frontEndProgram;
};

// Positional: host, port, database, language letter, front end's program; with one argument it
// is the port. Raises std::invalid_argument when the port is not a 32-bit decimal number.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
// Sets ProductKeyName and ReportLanguage from the first letter of the language argument.
void ApplyLanguage(const std::optional<std::string>& language);
// The desktop's string-to-integer: optional sign, decimal digits, 32 bits; raises otherwise.
std::int32_t StrToInt(const std::string& text);

}  // namespace vt::logic
