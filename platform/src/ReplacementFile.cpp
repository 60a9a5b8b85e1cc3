/*
 * Replaces a file by writing a temporary sibling and renaming it over the target, so the target's
 * name leads to the old content or the complete new content. The constructor creates the sibling,
 * write appends to it, and commit flushes, closes and renames it. Nothing may be written after
 * commit, which gives up the descriptor. Destroying the object before the rename deletes the
 * sibling and leaves the target alone.
 */
#include "platform/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vt {

ReplacementFile::ReplacementFile(std::filesystem::path target, Existing existing)
    : target_(std::move(target)) {
    static std::atomic<unsigned> counter{0};
    struct stat old {};
    const bool exists = ::stat(target_.c_str(), &old) == 0;
    if (exists && existing == Existing::MustBeWritable &&
        ((old.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0)) {
        throw std::runtime_error("cannot write " + target_.string() + ": it is read-only");
    }
    // In the target's folder because rename cannot cross file systems. Process id and counter keep
    // names apart: process 812's first file for a.txt is .a.txt.tmp812.0.
    temp_ = target_.parent_path() / ("." + target_.filename().string() + ".tmp" +
                                     std::to_string(getpid()) + "." + std::to_string(counter++));
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw std::runtime_error("cannot write " + target_.string() + ": " + std::strerror(errno));
    }
    // The rename brings in a new inode, so the old permission bits must be copied to it.
    if (exists && ::fchmod(fd_, old.st_mode & 07777) != 0) fail("write", errno);
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void ReplacementFile::fail(const char* what, int err) {
    throw std::runtime_error(std::string("cannot ") + what + " " + target_.string() + ": " +
                             std::strerror(err));
}

void ReplacementFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("write", errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ReplacementFile::commit() {
    if (::fsync(fd_) != 0) fail("write", errno);
    const int closed = ::close(fd_);
    // Cleared even when close failed, so the destructor does not close the same number again.
    fd_ = -1;
    if (closed != 0) fail("write", errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail("replace", errno);
    committed_ = true;
    // Make the rename itself durable; the data is already safe either way.
    const auto folder = target_.parent_path();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace vt
