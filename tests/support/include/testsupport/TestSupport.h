#pragma once
#include <filesystem>
#include <string>

namespace vt::test {

// The product folder of this build (build/bin).
std::filesystem::path binDir();
// The source tree.
std::filesystem::path sourceDir();
// A product folder for one test's programs at `to`: the files a run writes (log, settings,
// databases) are copies, the rest links to the build's folder `from`.
void linkProductFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// A fresh folder that is removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// While alive, files larger than `bytes` cannot be written by this process (EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long oldSoft_;
    void (*oldHandler_)(int);
};

// While alive, `path` cannot be read by this thread (as root too: the thread's file-system
// user becomes an unprivileged one).
class UnreadableFile {
public:
    explicit UnreadableFile(std::filesystem::path path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

private:
    std::filesystem::path path_;
    bool droppedRoot_ = false;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace vt::test
