/*
 * Reads whole files, replaces them through ReplacementFile and compares names without regard to
 * ASCII case. A read reports a missing file apart from an unreadable one, so that callers can
 * start afresh in the first case without overwriting content in the second.
 */
#include "FileStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ReplacementFile.h"

namespace vt::filestore {

namespace {
std::string reason(int err) {
    return std::strerror(err);
}

// Follows a symbolic link so the replacement lands on the file it points at.
std::filesystem::path target(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        // If the link cannot be resolved, the path is used as given.
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}
}  // namespace

ReadResult readWholeFile(const std::filesystem::path& path) {
    ReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The result starts out as `missing`, so a file or folder that does not exist needs no
        // error text.
        if (errno == ENOENT || errno == ENOTDIR) return result;
        result.status = ReadStatus::unreadable;
        result.error = reason(errno);
        return result;
    }
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = ReadStatus::unreadable;
            result.error = reason(errno);
            ::close(fd);
            // Drops what was read before the failure, so no caller takes a part for the whole.
            result.content.clear();
            return result;
        }
        if (n == 0) break;
        result.content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.status = ReadStatus::ok;
    return result;
}

void replaceFile(const std::filesystem::path& path, const std::string& content) {
    ReplacementFile file(target(path), ReplacementFile::Existing::Replace);
    file.write(content);
    file.commit();
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace vt::filestore
