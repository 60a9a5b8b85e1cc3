#pragma once
// New content for a file, written to a temporary file beside it and renamed over it only when
// whole, so that readers see the old file or the new one, never a part, and a failed write
// leaves the old one as it was.
#include <filesystem>
#include <string_view>

namespace vt {

class ReplacementFile {
public:
    enum class Existing {
        Replace,         // an existing target is replaced whatever its permissions
        MustBeWritable,  // refused where the user could not write it in place
    };

    // Creates the temporary file; throws std::runtime_error with the reason. Under
    // MustBeWritable a target without any write permission counts as read-only for everyone,
    // as the desktop's read-only attribute does.
    explicit ReplacementFile(std::filesystem::path target,
                             Existing existing = Existing::MustBeWritable);
    ~ReplacementFile();  // removes the temporary file unless it was committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    int fd() const { return fd_; }
    void write(std::string_view bytes);
    // Makes the content durable, gives it the permissions of the file it replaces and renames it
    // over the target; throws std::runtime_error, leaving the target unchanged.
    void commit();

private:
    [[noreturn]] void fail(const char* what, int err);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace vt
