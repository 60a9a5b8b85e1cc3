/*
 * Works out where the program finds its own files and where it may keep runtime files. A folder
 * given to setProgramFolder wins over the executable's own location, and moduleFolder and
 * windowsFolder fall back on that same answer. userRuntimeFolder prefers an existing
 * XDG_RUNTIME_DIR; otherwise it uses a per-user folder under the temporary folder, which
 * ensurePrivateFolder must accept first.
 */
#include "platform/Paths.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vt::paths {

namespace {
std::mutex overrideMutex;
std::filesystem::path overrideFolder;
}  // namespace

std::filesystem::path programFolder() {
    {
        std::lock_guard lock(overrideMutex);
        if (!overrideFolder.empty()) return overrideFolder;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

void setProgramFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(overrideMutex);
    // An empty folder clears the override, because programFolder tests for empty.
    overrideFolder = folder;
}

std::filesystem::path moduleFolder(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return programFolder();
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return programFolder();
    return path.parent_path();
}

// Only the separators change: "data\a.txt" becomes "data/a.txt", and a drive letter would stay in
// the text.
std::filesystem::path fromDesktop(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
    return std::filesystem::path(s);
}

std::filesystem::path windowsFolder() {
    if (const char* windows = std::getenv("VELTARO_WINDOWS_DIR"); windows != nullptr && *windows) {
        return windows;
    }
    return programFolder();
}

void ensurePrivateFolder(const std::filesystem::path& folder) {
    // EEXIST passes so that a later run can reuse the folder; the checks below then decide.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + folder.string() + ": " + std::strerror(errno));
    // A name in a shared folder may have been taken first by someone else: only a real folder
    // of ours that nobody else may enter is used.
    struct stat info {};
    // lstat looks at a symbolic link itself, so a link fails the folder test instead of being
    // followed.
    if (::lstat(folder.c_str(), &info) != 0)
        throw std::runtime_error("cannot check " + folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error(folder.string() + " is not a folder; refused");
    if (info.st_uid != ::geteuid())
        throw std::runtime_error(folder.string() + " belongs to another user; refused");
    // Mode 0750 leaves 050 here and is refused; 0700 leaves 0 and passes.
    if ((info.st_mode & 077) != 0)
        throw std::runtime_error(folder.string() + " is open to other users; refused");
}

std::filesystem::path userRuntimeFolder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        std::error_code ec;
        if (std::filesystem::is_directory(xdg, ec)) return xdg;
    }
    auto folder = std::filesystem::temp_directory_path() / ("veltaro-" + std::to_string(getuid()));
    ensurePrivateFolder(folder);
    return folder;
}

}  // namespace vt::paths
