#pragma once
// A small append-only diagnosis log: each write opens the file, appends one piece of text and
// closes it again, so the log survives a crash of the host process.
#include <string>

namespace vt::boxes {

class DebugLog {
public:
    // 0, or -1 for 256 characters or more (nothing stored).
    int set_log_file_name(const char* name);
    int set_log_folder(const char* folder);

    // Time-stamped form: "[YYYYMMDD HH:MM:SS.mmm] text". 0; -5 without a file name; -1 when the
    // file cannot be opened for appending; -2 when the text cannot be written or the file not
    // closed (a full disk). No line end is added.
    int write_log(const char* text);
    // Plain form: the text unchanged.
    int write_log_plain(const char* text);
    // printf-style into a 516-byte buffer (longer text is cut there); the text also goes to
    // standard error followed by ": ", the current error number's text and a line end.
    int write_log_fmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string log_path() const;

private:
    int append(const std::string& text);

    std::string name_;
    std::string folder_;
};

}  // namespace vt::boxes
