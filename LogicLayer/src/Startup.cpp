/*
 * Turns the start-up arguments into typed settings. ParseCommandLine assigns them by position and
 * leaves the port to StrToInt, whose exception passes to the caller on bad text. ApplyLanguage
 * then writes the global product key name and report language.
 */
#include "logiclayer/Startup.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace vt::logic {

std::int32_t StrToInt(const std::string& text) {
    auto bad = [&] { return std::invalid_argument("'" + text + "' is not a valid integer value"); };
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) throw bad();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) throw bad();
        value = value * 10 + (text[i] - '0');
        // Checking after each digit keeps the 64-bit sum from overflowing. One more than the
        // maximum passes here so that -2147483648 can be read; the check after the sign refuses
        // +2147483648.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) throw bad();
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) throw bad();
    return static_cast<std::int32_t>(value);
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    // A single argument is the port; with two or more, the host comes first.
    if (args.size() == 1) {
        line.port = StrToInt(args[0]);
        return line;
    }
    if (args.size() >= 2) {
        line.host = args[0];
        line.port = StrToInt(args[1]);
    }
    if (args.size() >= 3) line.databaseName = args[2];
    if (args.size() >= 4) line.language = args[3];
    if (args.size() >= 5) line.frontEndProgram = args[4];
    return line;
}

void ApplyLanguage(const std::optional<std::string>& language) {
    // Only the first letter counts, in either case. A missing or empty language becomes the null
    // character and takes the last branch.
    char letter = (language && !language->empty())
                      ? static_cast<char>(std::toupper(static_cast<unsigned char>((*language)[0])))
                      : '\0';
    if (letter == 'C') {
        ProductKeyName = "VeltaroFit6CHS";
        ReportLanguage = 0;
    } else if (letter == 'E') {
        ProductKeyName = "VeltaroFit6EN";
        ReportLanguage = 1;
    } else {
        ProductKeyName.clear();
        ReportLanguage = 0;
    }
}

}  // namespace vt::logic
