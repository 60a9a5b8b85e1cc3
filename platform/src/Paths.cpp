#include "platform/Paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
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

std::filesystem::path userRuntimeFolder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        std::error_code ec;
        if (std::filesystem::is_directory(xdg, ec)) return xdg;
    }
    auto folder = std::filesystem::temp_directory_path() / ("veltaro-" + std::to_string(getuid()));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    return folder;
}

}  // namespace vt::paths
