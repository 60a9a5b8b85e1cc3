/*
 * Appends text to a log file and keeps it within a limit by renaming a full file and starting a
 * new one. Write drives it all: it reopens when needed, cuts oversized text, turns the file over
 * and writes. The descriptor stays open between calls, and size_ follows the bytes written through
 * it.
 */
#include "logiclayer/BoundedLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace vt::logic {

namespace {
// A bound below a few lines would turn the file over at every line.
constexpr std::uint64_t kSmallestLimit = 4096;
}  // namespace

std::filesystem::path OlderLogFile(const std::filesystem::path& file) {
    std::filesystem::path older = file;
    // "run.log" becomes "run.old.log".
    older.replace_extension(".old" + file.extension().string());
    return older;
}

BoundedLogFile::BoundedLogFile(std::uint64_t limit) : limit_(std::max(limit, kSmallestLimit)) {}

BoundedLogFile::~BoundedLogFile() {
    Close();
}

void BoundedLogFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void BoundedLogFile::SetLimit(std::uint64_t limit) {
    limit_ = std::max(limit, kSmallestLimit);
}

bool BoundedLogFile::deleted() const {
    // No links left means the file was deleted while open; further lines would go where nobody can
    // read them.
    struct stat info {};
    return ::fstat(fd_, &info) != 0 || info.st_nlink == 0;
}

void BoundedLogFile::open(const std::filesystem::path& file, int extraFlags) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | extraFlags, 0666);
    if (fd_ < 0) throw std::runtime_error("cannot open " + file.string());
    path_ = file;
    struct stat info {};
    // Pipes and devices have no size to bound, so they are never turned over.
    regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    size_ = regular_ ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void BoundedLogFile::Write(const std::filesystem::path& file, std::string_view text) {
    if (fd_ >= 0 && (path_ != file || deleted())) Close();
    if (fd_ < 0) open(file, 0);
    if (text.size() > limit_) text = text.substr(0, static_cast<std::size_t>(limit_));
    // At limit 4096, 4000 bytes plus 100 turn over. An empty file never does.
    if (regular_ && size_ > 0 && size_ + text.size() > limit_) {
        Close();
        std::error_code ignored;
        std::filesystem::rename(file, OlderLogFile(file), ignored);
        // If the rename failed, truncating still keeps the bound.
        open(file, O_TRUNC);
    }
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot write " + file.string());
        text.remove_prefix(static_cast<std::size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
    }
}

}  // namespace vt::logic
