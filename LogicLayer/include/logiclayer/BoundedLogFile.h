#pragma once
// A log file that stays open between lines and stays within a bound: past it the file becomes the
// older file beside it ("log.txt" -> "log.old.txt", replacing an older one) and a new file
// begins. It is opened again when another file is asked for or the open one was deleted. Not
// thread-safe: its owner guards it.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vt::logic {

class BoundedLogFile {
public:
    explicit BoundedLogFile(std::uint64_t limit);
    ~BoundedLogFile();
    BoundedLogFile(const BoundedLogFile&) = delete;
    BoundedLogFile& operator=(const BoundedLogFile&) = delete;

    // Appends the bytes to `file`, turning it over first when they would pass the bound; a text
    // longer than the bound is cut to it. Raises std::runtime_error when the file cannot be
    // opened or written.
    void Write(const std::filesystem::path& file, std::string_view text);
    void Close();
    void SetLimit(std::uint64_t limit);

private:
    void open(const std::filesystem::path& file, int extraFlags);
    bool deleted() const;

    std::filesystem::path path_;
    int fd_ = -1;
    bool regular_ = false;  // only a regular file is turned over; /dev/null is written as it is
    std::uint64_t size_ = 0;
    std::uint64_t limit_;
};

// The older file of a log file: "log.txt" -> "log.old.txt".
std::filesystem::path OlderLogFile(const std::filesystem::path& file);

}  // namespace vt::logic
