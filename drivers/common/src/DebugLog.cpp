/*
 * Appends text to a log file named by the caller, either plain or with a local time stamp in
 * front. The file is opened and closed for each entry, so nothing is held between calls. Until a
 * name is set, writing answers -5.
 */
#include "drivers/common/DebugLog.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"
#include "platform/Paths.h"

namespace vt::boxes {

namespace {
constexpr std::size_t kMaxText = 255;
}  // namespace

// A refused name leaves the old one in use. An empty name is accepted and turns logging off.
int DebugLog::set_log_file_name(const char* name) {
    if (name == nullptr || std::strlen(name) > kMaxText) return -1;
    name_ = name;
    return 0;
}

int DebugLog::set_log_folder(const char* folder) {
    if (folder == nullptr || std::strlen(folder) > kMaxText) return -1;
    folder_ = folder;
    return 0;
}

std::string DebugLog::log_path() const {
    if (folder_.empty()) return name_;
    return (vt::paths::fromDesktop(folder_) / vt::paths::fromDesktop(name_)).string();
}

int DebugLog::append(const std::string& text) {
    if (name_.empty()) return -5;
    std::FILE* file = std::fopen(log_path().c_str(), "a");
    if (file == nullptr) return -1;
    // A full disk shows only here: the text may stay in the buffer until the close.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closed in its own statement so that a short write cannot skip the close and leak the file.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : -2;
}

int DebugLog::write_log(const char* text) {
    if (name_.empty()) return -5;
    const auto now = vt::clock().wallNow();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same reading of the clock as the seconds, so the two parts of the stamp
    // belong to one moment.
    const auto millis = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[128];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d %H:%M:%S", &local);
    char millis_text[8];
    std::snprintf(millis_text, sizeof(millis_text), "%03u", millis);
    return append(std::string("[") + stamp + "." + millis_text + "] " + text);
}

int DebugLog::write_log_plain(const char* text) {
    return append(text);
}

int DebugLog::write_log_fmt(const char* format, ...) {
    // Saved first, because the formatting below may change errno. Its text goes to stderr only;
    // the log gets the message alone.
    const int saved_errno = errno;
    char text[516];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 515 characters and still ends with a null.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", text, std::strerror(saved_errno));
    return write_log(text);
}

}  // namespace vt::boxes
