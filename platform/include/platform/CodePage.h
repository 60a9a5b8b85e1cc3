#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace vt::codepage {

class CodePageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool isValidUtf8(std::string_view text);

// Length of the longest prefix of `text` that does not end inside a UTF-8 sequence
// (a sequence cut at a buffer boundary stays for the next chunk).
std::size_t completeUtf8Prefix(std::string_view text);

// The system code page: the setting VELTARO_CODEPAGE (an iconv name such as "GBK"),
// UTF-8 when unset.
std::string systemCodePage();
void setSystemCodePage(std::string name);  // empty restores the setting

// Conversions through iconv; a character the target cannot hold becomes '?', a byte sequence
// invalid in the source becomes '?'. An unknown code page raises CodePageError.
std::string convert(std::string_view text, const std::string& from, const std::string& to);
std::string utf8ToAnsi(std::string_view text);
std::string ansiToUtf8(std::string_view text);

}  // namespace vt::codepage
